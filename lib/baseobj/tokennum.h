// Number texts in the "C" locale, whatever the process locale: the readers
// behind Token's conversions from text and the scanner's literals.
//
// Every reader skips leading white space (space, tab, line feed, vertical
// tab, form feed, carriage return), takes the longest number at the start
// of the text and ignores what follows. None allocates; all are reentrant.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace palladin::numtext {

// The six white-space characters of the "C" locale.
inline bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A decimal whole number with an optional sign, saturated at the int32_t
// bounds. Returns false (storing 0) when no digit follows the white space
// and sign. A null text gives false.
// ParseInt32Until: the same, returning where the number ended (szText
// itself when there was none; null for a null text).
inline const char* ParseInt32Until(const char* szText, int32_t* pl) {
  *pl = 0;
  if (szText == nullptr) return nullptr;
  const char* pc = szText;
  while (IsSpace(*pc)) ++pc;
  bool bNeg = false;
  if (*pc == '+' || *pc == '-') {
    bNeg = *pc == '-';
    ++pc;
  }
  if (*pc < '0' || *pc > '9') return szText;
  // The magnitude stops growing past 2^31, so it never overflows.
  int64_t ll = 0;
  for (; *pc >= '0' && *pc <= '9'; ++pc) {
    if (ll <= 2147483648LL) ll = ll * 10 + (*pc - '0');
  }
  if (bNeg) {
    ll = -ll;
    *pl = ll < INT32_MIN ? INT32_MIN : static_cast<int32_t>(ll);
  } else {
    *pl = ll > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ll);
  }
  return pc;
}

inline bool ParseInt32(const char* szText, int32_t* pl) {
  const char* pc = ParseInt32Until(szText, pl);
  return pc != nullptr && pc != szText;
}

// A real as strtod reads it (decimal or 0x hexadecimal, "inf", "nan"),
// rounded to nearest; magnitudes beyond the range give +-infinity, below it
// +-0 or a subnormal. Returns false (storing 0) when there is no number.
bool ParseDouble(const char* szText, double* pdb);
// As ParseDouble, rounded once to the nearest float.
bool ParseFloat(const char* szText, float* pf);

// n limited to the int16_t range.
inline int16_t SaturateInt16(int32_t n) {
  return static_cast<int16_t>(n > 32767 ? 32767 : (n < -32768 ? -32768 : n));
}

}  // namespace palladin::numtext
