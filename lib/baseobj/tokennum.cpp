// Number texts in the "C" locale.

#include <palladin/baseobj/tokennum.h>

#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <system_error>

namespace palladin::numtext {

namespace {

// The "C" locale for the rare fallback through strtod_l (results out of
// range, where from_chars reports instead of rounding to infinity or 0).
locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

template <class T>
bool ParseReal(const char* szText, T* pv) {
  *pv = 0;
  if (szText == nullptr) return false;
  const char* pc = szText;
  while (IsSpace(*pc)) ++pc;
  const char* pcStart = pc;
  bool bNeg = false;
  if (*pc == '+' || *pc == '-') {
    bNeg = *pc == '-';
    ++pc;
  }
  const char* pcEnd = pc + strlen(pc);
  std::chars_format fmt = std::chars_format::general;
  const char* pcNum = pc;
  if (pc[0] == '0' && (pc[1] == 'x' || pc[1] == 'X')) {
    fmt = std::chars_format::hex;
    pcNum = pc + 2;
  }
  T v = 0;
  std::from_chars_result r = std::from_chars(pcNum, pcEnd, v, fmt);
  if (r.ec == std::errc::invalid_argument) {
    if (fmt == std::chars_format::hex) {  // "0x" alone reads as 0
      *pv = bNeg ? -T(0) : T(0);
      return true;
    }
    return false;
  }
  if (r.ec == std::errc::result_out_of_range) {
    locale_t loc = CLocale();
    if (loc == static_cast<locale_t>(0)) return false;
    double db = strtod_l(pcStart, nullptr, loc);
    *pv = static_cast<T>(db);
    if constexpr (sizeof(T) == sizeof(float)) *pv = strtof_l(pcStart, nullptr, loc);
    return true;
  }
  *pv = bNeg ? -v : v;
  return true;
}

}  // namespace

bool ParseDouble(const char* szText, double* pdb) {
  return ParseReal(szText, pdb);
}

bool ParseFloat(const char* szText, float* pf) {
  return ParseReal(szText, pf);
}

}  // namespace palladin::numtext
