// W32String: a CPString with conversions to and from wide (UTF-32 wchar_t)
// and UTF-16 texts and GUID texts, and the library's UTF-8 decoder.
//
// The 8-bit text of CPString is UTF-8 on this platform. Malformed UTF-8
// decodes to U+FFFD, one byte at a time; unpaired surrogates and code points
// past U+10FFFF are encoded as U+FFFD.
//
// Threading: as CPString.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

// Decodes one UTF-8 sequence at pc. REQUIRES: n >= 1 bytes readable at pc.
// Sets *pnUsed to the bytes consumed (1 for malformed input, which yields
// U+FFFD).
PALLADIN_API char32_t DecodeUtf8(const unsigned char* pc, size_t n, size_t* pnUsed);
// The code points of the n bytes at sz (sz may hold NULs).
PALLADIN_API std::u32string Utf8ToUtf32(const char* sz, size_t n);
// The UTF-16 form of the n bytes at sz (surrogate pairs above U+FFFF).
PALLADIN_API std::u16string Utf8ToUtf16(const char* sz, size_t n);

// A GUID in its binary layout; text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hexadecimal).
struct PALLADIN_API GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
PALLADIN_API bool operator==(const GUID& a, const GUID& b);

class PALLADIN_API W32String : public CPString {
 public:
  W32String();
  // Converts *ppwszText into a buffer of at least 1024 bytes; on failure
  // the string stays empty and the log comment "String constructor failed."
  // is written.
  explicit W32String(wchar_t** ppwszText);
  using CPString::operator=;

  // Allocates (malloc) a wide copy of szText with room for its length + 5
  // characters into *ppwszOut; 1 on success; on failure *ppwszOut = nullptr
  // and 0. Free with DestroyUniCodeString.
  static int16_t ConvertToUniCode(const char* szText, wchar_t** ppwszOut);
  static void DestroyUniCodeString(wchar_t* pwsz);
  // Frees a string made by GetAsBSTR.
  static void DestroyBSTRString(char16_t* pbstr);

  // Empty string: *ppwszOut = nullptr and 1; otherwise ConvertToUniCode.
  int16_t GetAsUniCode(wchar_t** ppwszOut) const;
  // Replaces the text by the UTF-8 form of *ppwszText; 1 on success.
  int16_t SetFromUniCode(wchar_t** ppwszText);
  // A new UTF-16 string (32-bit byte-length prefix before the returned
  // pointer, terminated) with the text; nullptr on failure. Free with
  // DestroyBSTRString.
  char16_t* GetAsBSTR() const;
  // Sets the text to the GUID's braced upper-case form; returns 1.
  int16_t SetFromGUID(const GUID& guid);
  // Parses the braced form (hex digits of either case); 1 on success.
  int16_t GetAsGUID(GUID* pguid) const;
};

}  // namespace palladin
