// CPString: the library's 8-bit text type, a handle on a shared, reference-
// counted DynaBuffer with copy on write; W32String adds wide text (wchar_t,
// UTF-32 here), UTF-16 "BSTR" strings and GUID texts.
//
// Representation: the buffer's nLength counts the terminating zero byte, so
// a string of n characters has a buffer of length n + 1; an empty string has
// no buffer or a buffer of length 0 or 1. Characters are bytes (UTF-8 is
// the 8-bit code page here); there is no multi-byte awareness.
//
// Sharing: copying a string shares its buffer (one more reference); every
// change first makes the buffer private to the changing string.
//
// Results: operations answer the 16-bit values 1 (true/success) and 0.
// Positions are 0-based character indexes. Operations with 16-bit position
// results report "not found" (-1 or 0) when the position does not fit.
//
// Numbers are formatted and read in the "C" locale, whatever the process
// locale is.
//
// Threading: none; a string and all its copies must be used from one thread
// at a time.
#pragma once

#include <palladin/util/export.h>
#include <stdarg.h>
#include <stdint.h>

#include <iosfwd>

#include <palladin/util/createable.h>
#include <palladin/util/dynabuf.h>

namespace palladin {

class PALLADIN_API CPString : public Createable {
 public:
  // Filter flags.
  enum : long {
    kFilterLeadingSpace = 0x1,
    kFilterTrailingSpace = 0x2,
    kFilterInnerSpace = 0x4,
    kFilterLowerCase = 0x10,
    kFilterUpperCase = 0x20,
    kFilterCapitalise = 0x40,
    kFilterLeadingPunct = 0x100,
    kFilterTrailingPunct = 0x200,
    kFilterInnerPunct = 0x400,
    kFilterSplitWords = 0x1000,
  };
  // SPrintF's limit: results must stay below this many characters.
  static constexpr long lMaxSprintfSize = 4096;
  // ReplaceSubString's limit on the string and its result.
  static constexpr uint32_t kMaxReplaceLength = 1024;
  // StrCpy's "no limit" size.
  static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

  // No buffer.
  CPString();
  // A buffer of at least ulSize bytes; sets the class-wide increment to 64.
  explicit CPString(unsigned long ulSize);
  // Shares the source's buffer.
  CPString(const CPString& str) : Createable(str), pdybufThe(str.pdybufThe) {
    if (pdybufThe != nullptr) pdybufThe->AddRef();
  }
  // A copy of the text (absent: no buffer).
  CPString(const char* sz);
  ~CPString() override {
    if (pdybufThe != nullptr) pdybufThe->Release();
  }

  // Shares the source's buffer (releasing the own one).
  virtual CPString& Copy(const CPString& str);
  // Copies the text with its terminator; an absent text empties the string.
  // sz may point into this string. The numeric arguments are not used.
  virtual CPString& Copy(const char* sz, uint32_t ulUnused1 = 0, uint32_t ulUnused2 = 0);
  virtual CPString& operator=(const CPString& str);
  virtual CPString& operator=(const char* sz);
  // Non-virtual form of Copy(const CPString&).
  CPString& nvCopy(const CPString& str);
  void _set_szBuffer(const char* sz) { Copy(sz); }

  CPString& operator=(char c);
  CPString& operator=(int n);     // "%d"
  CPString& operator=(long n);    // "%ld"
  CPString& operator=(short n);   // "%d"
  CPString& operator=(float f);   // "%.5f"
  CPString& operator=(double d);  // "%.6f"

  // Takes over the caller's array of lBufferSize bytes as storage; the
  // length is the text length + 1 (searched within lBufferSize bytes). With
  // bOwned the array is freed (free()) with the buffer.
  void Adopt(char* sz, long lBufferSize, char bOwned);
  // Releases the buffer; the string has none afterwards.
  void Clear();

  // Number of characters (a field read: the buffer's length less its
  // terminator).
  uint32_t Length() const {
    const uint32_t n = pdybufThe != nullptr ? pdybufThe->_get_nLength() : 0;
    return n != 0 ? n - 1 : 0;
  }
  uint32_t _get_nLength() const { return Length(); }
  // Capacity of the buffer in bytes, 0 without a buffer.
  uint32_t Size() const;
  uint32_t _get_nBufferSize() const { return Size(); }
  // The characters (creating an empty buffer when there is none); valid
  // until the next change of the string.
  char* GetBuffer();
  // The characters, or "" without a buffer; never creates a buffer.
  const char* _get_szBuffer() const;

  // The character at lIndex for 0 <= lIndex < Length(); any other index
  // (negative, the terminator's or beyond) gives a static scratch character
  // that reads as '\0'. A valid index makes the buffer private and
  // invalidates its CRC first, so writing through the reference never
  // changes other sharers.
  char& operator[](long lIndex);
  // Read-only access: the character, or '\0' out of range.
  char operator[](long lIndex) const;

  // Copies the text into szOut of ulSize bytes: the whole text when it fits,
  // else ulSize - 1 characters and a terminator; nothing at all when ulSize
  // is 0. kNoLimit means the caller guarantees room.
  void StrCpy(char* szOut, uint32_t ulSize) const;
  // -1 without a buffer; else strcmp(text, sz) (absent sz counts as "").
  int StrCmp(const char* sz) const;
  // Appends the text to the terminated text in szOut. REQUIRES: room.
  void StrCat(char* szOut) const;
  // As StrCat, never writing beyond ulSize bytes of szOut (cuts the text).
  void StrCat(char* szOut, uint32_t ulSize) const;

  // CRC-16 of the text (cached in the buffer), 0 without a buffer.
  uint16_t _get_nCRC();
  // Sets the length including the terminator (kept within the capacity and
  // terminated). Makes the buffer private first.
  void _set_nLength(uint32_t ulLength);
  // Makes the buffer private and sets the class-wide growth increment.
  void _set_nDeltaSize(int16_t nDelta);
  int16_t GrowTo(long lSize);
  int16_t GrowBy(long lAmount);
  // Creates an empty buffer when there is none.
  void AllocBuffer();
  // The buffer (nullptr when there is none). No reference is added.
  DynaBuffer* _get_pdybuf() const { return pdybufThe; }

  CPString& operator+=(const char* sz);
  CPString& operator+=(const CPString& str);
  CPString& operator+=(char c) {
    if (pdybufThe != nullptr && pdybufThe->_get_nRefCount() == 1 && pdybufThe->AppendTextChar(c))
      return *this;
    AppendChar(c);
    return *this;
  }
  CPString& operator+=(int n);
  CPString& operator+=(long n);
  CPString& operator+=(short n);
  CPString& operator+=(float f);
  CPString& operator+=(double d);

  CPString operator+(int n) const;
  CPString operator+(long n) const;
  CPString operator+(char c) const;
  CPString operator+(short n) const;
  CPString operator+(float f) const;
  CPString operator+(double d) const;

  // Index of the first (bFromEnd 0) or last occurrence of c; -1 when not
  // found, for an empty string, or when the index does not fit 16 bits.
  int16_t FindChar(char c, int16_t bFromEnd) const;
  // 1 when c occurs; *plPosition (when given) receives the first index.
  int16_t ContainsChar(char c, long* plPosition) const;
  // 1 when szPattern occurs; *plPosition (when given) receives the start of
  // the first (bFromEnd 0) or last occurrence. 0 (position untouched) for an
  // empty string or an absent pattern.
  int16_t ContainsSubString(const char* szPattern, long* plPosition, int16_t bFromEnd = 0) const;
  // Cuts the string right after the first occurrence of szPattern (1), or
  // changes nothing (0).
  int16_t TerminateAfterSubString(const char* szPattern);
  // Replaces one occurrence of szOld by szNew. 0 when szOld does not occur;
  // 0 and the log message "String length exceeded in ReplaceSubString" when
  // the string or the result would exceed 1024 characters.
  int16_t ReplaceSubString(const char* szOld, const char* szNew, int16_t bFromEnd = 0);
  // Text before the first szPattern + strReplacement + text after it.
  int16_t Substitute(const char* szPattern, const CPString& strReplacement);
  // bToForward: every '\' becomes '/'; otherwise every '/' becomes '\'.
  // Works in place on strings of any length. Returns 1.
  int16_t MassagePathSeparators(int16_t bToForward);
  // Characters nFrom..nTo inclusive into *pstrOut (nTo lowered to the last
  // character). nTo < nFrom: empty result, 1. nFrom beyond the length, or a
  // negative nFrom: *pstrOut untouched, 0.
  int16_t ExtractSubString(CPString* pstrOut, int16_t nFrom, int16_t nTo) const;
  // The characters strictly between the first cOpen and the first cClose
  // when at least two lie between; else 0 and *pstrOut untouched.
  int16_t ExtractBetweenDelimiters(CPString* pstrOut, char cOpen, char cClose) const;
  // Field bounds: bounds[0] = 0, then each separator index (+1 when
  // bAfterSeparator), then the length; returns the number of fields.
  // REQUIRES: room for fields + 1 entries in pnBounds. Returns 0 when a
  // bound does not fit 16 bits.
  int16_t Split(char cSeparator, int16_t* pnBounds, int16_t bAfterSeparator) const;
  // As above, writing at most nRoom entries; the result is still the number
  // of fields (compare with nRoom - 1 to detect a cut).
  int16_t Split(char cSeparator, int16_t* pnBounds, int16_t nRoom, int16_t bAfterSeparator) const;
  // Field k (each after the first starts with its separator) into output k;
  // a field whose output is absent is appended to the last present output.
  int16_t Split(char cSeparator, CPString* pstr1, CPString* pstr2 = nullptr,
                CPString* pstr3 = nullptr, CPString* pstr4 = nullptr, CPString* pstr5 = nullptr,
                CPString* pstr6 = nullptr, CPString* pstr7 = nullptr,
                CPString* pstr8 = nullptr) const;

  // "%ld" read of the text; 0 when empty or unreadable.
  long AsInt() const;
  // "%lf" read of the text; 0.0 when empty or unreadable.
  double AsFloat() const;
  int16_t IsNumeric() const;
  int16_t IsWhitespace() const;
  void UpperCase();
  void LowerCase();
  void Reverse();
  // Filter(7).
  int16_t RemoveSpaces();
  // Rewrites the text according to the kFilter* flags; returns 1.
  int16_t Filter(long lFlags);
  // Replaces the text by the formatted result (no floating-point
  // conversions are expected). An absent format reports "szFormat"; a result
  // of 4096 characters or more reports "retValue < lMaxSprintfSize". Returns
  // the number of characters.
  int SPrintF(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
  int VSPrintF(const char* szFormat, va_list args);
  // Present for interface completeness: change nothing, return 0.
  int16_t MatchRegularExpression(const char* szExpression);
  int16_t SubstituteRegularExpression(const char* szExpression, const char* szReplacement,
                                      char cFlags);

  // Writes the buffer in the DynaBuffer stream format (creating an empty
  // buffer first when there is none).
  friend PALLADIN_API std::ostream& operator<<(std::ostream& os, CPString& str);
  // Clears the string and reads a fresh buffer; throws ulPalladinAbort as
  // the DynaBuffer reader does.
  friend PALLADIN_API std::istream& operator>>(std::istream& is, CPString& str);
  // Replaces the text with the characters the stream has immediately
  // available (nothing when it reports none or -1); returns their number.
  long ReadIStream(std::istream& is);

 protected:
  // Makes the buffer exist and be private with room for nMinimumSize bytes.
  DynaBuffer* MakeUnique(uint32_t nMinimumSize = 0);
  void Append(const char* pc, uint32_t nCount);
  // Append of one character, out of line so that the inline fast path of
  // operator+=(char) keeps the character in a register.
  void AppendChar(char c);

  DynaBuffer* pdybufThe;
};

PALLADIN_API bool operator==(const CPString& a, const CPString& b);
PALLADIN_API bool operator==(const CPString& a, const char* sz);
PALLADIN_API bool operator==(const char* sz, const CPString& a);
PALLADIN_API bool operator!=(const CPString& a, const CPString& b);
PALLADIN_API bool operator!=(const CPString& a, const char* sz);
PALLADIN_API bool operator!=(const char* sz, const CPString& a);
// True exactly when a is a proper prefix of b.
PALLADIN_API bool operator<(const CPString& a, const CPString& b);

PALLADIN_API CPString operator+(const CPString& a, const CPString& b);
PALLADIN_API CPString operator+(const CPString& a, const char* sz);
PALLADIN_API CPString operator+(const char* sz, const CPString& a);

}  // namespace palladin
