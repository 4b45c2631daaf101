/*
 * Converts between the UTF-8 text a CPString holds and three other forms: wide text (one wchar_t
 * per code point), UTF-16 and braced GUID text. DecodeUtf8 is the single decoder. Utf8ToUtf32
 * walks a byte range through it, and Utf8ToUtf16 and GetAsBSTR split code points above U+FFFF into
 * surrogate pairs. The reverse direction goes through AppendUtf8, which WideToUtf8 calls once per
 * wide character before the result is copied into the buffer. Wide and BSTR results are malloc'd
 * and must be freed by the matching Destroy call.
 */
#include <palladin/util/w32string.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <palladin/util/reporter.h>

namespace palladin {

// ---------------------------------------------------------------------------
// W32String: UTF-8 <-> UTF-32 (wchar_t) and UTF-16 (BSTR), GUID texts

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// Lead bytes 0xC2-0xDF, 0xE0-0xEF and 0xF0-0xF4 announce 1, 2 or 3 continuation bytes. 0x80-0xC1
// and 0xF5-0xFF are never leads, so two-byte overlong forms fail here. Example E2 82 AC: cp starts
// at 0x2, becomes 0x82, then 0x20AC.
char32_t DecodeUtf8(const unsigned char* pc, size_t n, size_t* pnUsed) {
  unsigned char c = pc[0];
  *pnUsed = 1;
  if (c < 0x80) return c;
  int nMore;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    nMore = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    nMore = 2;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    nMore = 3;
    cp = c & 0x07;
  } else {
    return kReplacement;
  }
  // A sequence cut off by the end of the range yields U+FFFD with one byte used, so the caller
  // resumes at the next byte.
  if (static_cast<size_t>(nMore) >= n) return kReplacement;
  for (int k = 1; k <= nMore; ++k) {
    if ((pc[k] & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (pc[k] & 0x3F);
  }
  // Smallest code point each length may encode. E0 80 80 decodes to 0, which is below 0x800, and
  // is refused as overlong; surrogates and values past U+10FFFF are refused too.
  static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[nMore] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  *pnUsed = static_cast<size_t>(nMore) + 1;
  return cp;
}

std::u32string Utf8ToUtf32(const char* sz, size_t n) {
  std::u32string str;
  // There are never more code points than bytes, so n is always enough.
  str.reserve(n);
  const unsigned char* pc = reinterpret_cast<const unsigned char*>(sz);
  size_t i = 0;
  while (i < n) {
    size_t nUsed;
    str += DecodeUtf8(pc + i, n - i, &nUsed);
    i += nUsed;
  }
  return str;
}

std::u16string Utf8ToUtf16(const char* sz, size_t n) {
  std::u16string str;
  str.reserve(n);
  for (char32_t cp : Utf8ToUtf32(sz, n)) {
    // U+1F600 is 0xF600 after the subtraction, giving high unit 0xD800+0x3D = 0xD83D and low unit
    // 0xDC00+0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      str += static_cast<char16_t>(0xD800 + (cp >> 10));
      str += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      str += static_cast<char16_t>(cp);
    }
  }
  return str;
}

namespace {

void AppendUtf8(std::string* pstr, char32_t cp) {
  // Invalid values become U+FFFD first, so the branches below always see an encodable code point;
  // the four-byte branch only gets 0x10000-0x10FFFF.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    *pstr += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *pstr += static_cast<char>(0xC0 | (cp >> 6));
    *pstr += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *pstr += static_cast<char>(0xE0 | (cp >> 12));
    *pstr += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *pstr += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *pstr += static_cast<char>(0xF0 | (cp >> 18));
    *pstr += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *pstr += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *pstr += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string WideToUtf8(const wchar_t* pwsz) {
  std::string str;
  // Each wchar_t is taken as one code point, with no surrogate pairing.
  for (; *pwsz != L'\0'; ++pwsz) AppendUtf8(&str, static_cast<char32_t>(*pwsz));
  return str;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

W32String::W32String() {}

W32String::W32String(wchar_t** ppwszText) {
  if (ppwszText == nullptr || *ppwszText == nullptr) {
    _get_gexeptnsThe()->Comment("util/pstring", __LINE__, "String constructor failed.");
    return;
  }
  std::string str = WideToUtf8(*ppwszText);
  // The buffer is at least 1024 bytes, or the encoded length plus its terminator when that is
  // larger.
  GrowTo(std::max<long>(1024, static_cast<long>(str.size()) + 1));
  Copy(str.c_str());
}

int16_t W32String::ConvertToUniCode(const char* szText, wchar_t** ppwszOut) {
  if (ppwszOut == nullptr) return 0;
  *ppwszOut = nullptr;
  if (szText == nullptr) return 0;
  size_t n = strlen(szText);
  std::u32string str = Utf8ToUtf32(szText, n);
  // n+5 wide characters always fit: Utf8ToUtf32 yields at most one code point per byte, so
  // str.size() <= n and the terminator has room.
  wchar_t* pwsz = static_cast<wchar_t*>(malloc((n + 5) * sizeof(wchar_t)));
  if (pwsz == nullptr) return 0;
  for (size_t i = 0; i < str.size(); ++i) pwsz[i] = static_cast<wchar_t>(str[i]);
  pwsz[str.size()] = L'\0';
  *ppwszOut = pwsz;
  return 1;
}

void W32String::DestroyUniCodeString(wchar_t* pwsz) {
  free(pwsz);
}

// The allocation starts at the 4-byte length prefix that GetAsBSTR puts before the returned
// pointer, so free must get that start, not pbstr.
void W32String::DestroyBSTRString(char16_t* pbstr) {
  if (pbstr != nullptr) free(reinterpret_cast<char*>(pbstr) - sizeof(uint32_t));
}

int16_t W32String::GetAsUniCode(wchar_t** ppwszOut) const {
  if (ppwszOut == nullptr) return 0;
  // An empty text gives success with no allocation, so callers must accept a null result here.
  if (Length() == 0) {
    *ppwszOut = nullptr;
    return 1;
  }
  return ConvertToUniCode(_get_szBuffer(), ppwszOut);
}

int16_t W32String::SetFromUniCode(wchar_t** ppwszText) {
  if (ppwszText == nullptr || *ppwszText == nullptr) return 0;
  // UTF-8 may need up to four bytes per wide character: size from the
  // encoded text, not from the wide length.
  std::string str = WideToUtf8(*ppwszText);
  MakeUnique(static_cast<uint32_t>(str.size()) + 7);
  Copy(str.c_str());
  return 1;
}

char16_t* W32String::GetAsBSTR() const {
  // Decodes exactly Length() bytes, so embedded NULs are carried over; the UTF-16 is then built as
  // in Utf8ToUtf16.
  std::u32string str = Utf8ToUtf32(_get_szBuffer(), Length());
  std::u16string str16;
  str16.reserve(str.size());
  for (char32_t cp : str) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      str16 += static_cast<char16_t>(0xD800 + (cp >> 10));
      str16 += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      str16 += static_cast<char16_t>(cp);
    }
  }
  size_t nBytes = str16.size() * sizeof(char16_t);
  // Byte counts too large for the 32-bit prefix give nullptr.
  if (nBytes > 0xFFFFFFF0u) return nullptr;
  char* pc = static_cast<char*>(malloc(sizeof(uint32_t) + nBytes + sizeof(char16_t)));
  if (pc == nullptr) return nullptr;
  // The prefix counts bytes, not characters, and leaves out the terminator: "ab" gives 4.
  uint32_t nPrefix = static_cast<uint32_t>(nBytes);
  memcpy(pc, &nPrefix, sizeof nPrefix);
  char16_t* pbstr = reinterpret_cast<char16_t*>(pc + sizeof(uint32_t));
  memcpy(pbstr, str16.data(), nBytes);
  pbstr[str16.size()] = u'\0';
  return pbstr;
}

int16_t W32String::SetFromGUID(const GUID& guid) {
  char sz[40];
  // sz holds the 38 characters of the braced form plus the terminator.
  snprintf(sz, sizeof sz, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
           static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
           static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
           guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  Copy(sz);
  return 1;
}

int16_t W32String::GetAsGUID(GUID* pguid) const {
  // 38 = two braces + 32 hex digits + 4 dashes; the dash positions 9, 14, 19 and 24 and the digit
  // offsets below follow from that layout.
  if (pguid == nullptr || Length() != 38) return 0;
  const char* pc = _get_szBuffer();
  if (pc[0] != '{' || pc[37] != '}' || pc[9] != '-' || pc[14] != '-' || pc[19] != '-' ||
      pc[24] != '-')
    return 0;
  // Reads nDigits hexadecimal digits starting at pc[i].
  auto Hex = [pc](int i, int nDigits, uint32_t* pul) {
    uint32_t ul = 0;
    for (int k = 0; k < nDigits; ++k) {
      int v = HexValue(pc[i + k]);
      if (v < 0) return false;
      ul = (ul << 4) | static_cast<uint32_t>(v);
    }
    *pul = ul;
    return true;
  };
  GUID guid;
  uint32_t ul;
  if (!Hex(1, 8, &ul)) return 0;
  guid.Data1 = ul;
  if (!Hex(10, 4, &ul)) return 0;
  guid.Data2 = static_cast<uint16_t>(ul);
  if (!Hex(15, 4, &ul)) return 0;
  guid.Data3 = static_cast<uint16_t>(ul);
  // Data4 is two digit pairs at 20 and 22, then, past the dash at 24, six pairs from 25 to 35.
  static const int kPos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int k = 0; k < 8; ++k) {
    if (!Hex(kPos[k], 2, &ul)) return 0;
    guid.Data4[k] = static_cast<uint8_t>(ul);
  }
  *pguid = guid;
  return 1;
}

// Fields are compared one by one, with Data4 compared bytewise.
bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

}  // namespace palladin
