/*
 * Implements CPString, a handle to a reference-counted DynaBuffer. Copy and copy construction
 * share the buffer through AddRef and Release. Edits first call MakeUnique, which creates a buffer
 * for an absent handle or takes the one DynaBuffer::Unique returns, and then invalidate the
 * buffer's CRC. A null pdybufThe is an absent string: it reads as "", but it compares unequal to
 * everything. The buffer's stored length counts the terminating zero byte, which is why edits set
 * it to the text length + 1. Searches and rewrites build the result in a std::string and store it
 * back through Copy, because the source bytes live in the buffer being replaced.
 */
#include <palladin/util/pstring.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <charconv>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace palladin {

namespace {

const char kModule[] = "util/pstring";

// Target of operator[] for an index out of range; it is zeroed on each such call and shared by all
// strings.
char cScratch;

// Classification and case mapping of the "C" locale, defined for every byte
// value (bytes from 0x80 are neither space, punctuation nor letters).
bool IsSpace(unsigned char c) {
  // The range '\t'..'\r' covers tab, LF, VT, FF and CR.
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsPunct(unsigned char c) {
  // These are the four ASCII punctuation runs: '!'..'/', ':'..'@', '['..'`' and '{'..'~'.
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool IsUpper(unsigned char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLower(unsigned char c) {
  return c >= 'a' && c <= 'z';
}
char ToUpper(char c) {
  // 32 is the ASCII distance from 'a' to 'A'.
  return IsLower(static_cast<unsigned char>(c)) ? static_cast<char>(c - 32) : c;
}
char ToLower(char c) {
  return IsUpper(static_cast<unsigned char>(c)) ? static_cast<char>(c + 32) : c;
}

template <class T>
std::string FormatInt(T n) {
  char rgc[32];
  auto res = std::to_chars(rgc, rgc + sizeof rgc, n);
  return std::string(rgc, res.ptr);
}

std::string FormatFixed(double d, int nPrecision) {
  // The fixed form of the largest double has 309 integer digits, so 400 bytes hold it with sign,
  // point and decimals. An error gives an empty text.
  char rgc[400];
  auto res = std::to_chars(rgc, rgc + sizeof rgc, d, std::chars_format::fixed, nPrecision);
  if (res.ec != std::errc()) return std::string();
  return std::string(rgc, res.ptr);
}

constexpr size_t kNotFound = static_cast<size_t>(-1);

size_t FindFirst(const char* pc, size_t n, const char* szPattern) {
  size_t nPat = strlen(szPattern);
  if (nPat > n) return kNotFound;
  const void* p = memmem(pc, n, szPattern, nPat);
  return p ? static_cast<size_t>(static_cast<const char*>(p) - pc) : kNotFound;
}

size_t FindLast(const char* pc, size_t n, const char* szPattern) {
  size_t nPat = strlen(szPattern);
  if (nPat > n) return kNotFound;
  // The post-decrement makes the first test fall at the last possible start, n - nPat; with n 5
  // and nPat 2 the starts tested are 3, 2, 1 and 0.
  for (size_t i = n - nPat + 1; i-- > 0;)
    if (memcmp(pc + i, szPattern, nPat) == 0) return i;
  return kNotFound;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and assignment

CPString::CPString() : pdybufThe(nullptr) {}

CPString::CPString(unsigned long ulSize) : pdybufThe(nullptr) {
  AllocBuffer();
  // The size is clamped to 0xFFFFFFFE to fit the buffer's 32-bit sizes.
  pdybufThe->GrowTo(ulSize > 0xFFFFFFFEul ? 0xFFFFFFFEu : static_cast<uint32_t>(ulSize));
  DynaBuffer::_set_nDeltaSize(64);
}

// A null text leaves the string absent, not empty.
CPString::CPString(const char* sz) : pdybufThe(nullptr) {
  if (sz != nullptr) {
    AllocBuffer();
    pdybufThe->Copy(sz, DynaBuffer::kulAll);
  }
}

CPString& CPString::Copy(const CPString& str) {
  // AddRef comes before Release, so self-assignment (str is *this) does not drop the last
  // reference before the buffer is taken back.
  if (str.pdybufThe != nullptr) str.pdybufThe->AddRef();
  if (pdybufThe != nullptr) pdybufThe->Release();
  pdybufThe = str.pdybufThe;
  return *this;
}

CPString& CPString::nvCopy(const CPString& str) {
  return CPString::Copy(str);
}

// The two uint32_t arguments are ignored and the whole text is copied. A null text gives an empty,
// present string.
CPString& CPString::Copy(const char* sz, uint32_t, uint32_t) {
  MakeUnique();
  if (sz == nullptr)
    pdybufThe->Clear();
  else
    pdybufThe->Copy(sz, DynaBuffer::kulAll);  // copies through a temporary when sz is ours
  return *this;
}

CPString& CPString::operator=(const CPString& str) {
  return Copy(str);
}
CPString& CPString::operator=(const char* sz) {
  return Copy(sz);
}

CPString& CPString::operator=(char c) {
  char rgc[2] = {c, '\0'};
  return Copy(rgc);
}
CPString& CPString::operator=(int n) {
  return Copy(FormatInt(n).c_str());
}
CPString& CPString::operator=(long n) {
  return Copy(FormatInt(n).c_str());
}
CPString& CPString::operator=(short n) {
  return Copy(FormatInt(static_cast<int>(n)).c_str());
}
CPString& CPString::operator=(float f) {
  // Floats get 5 decimals and doubles 6; 1.5 as a double becomes "1.500000".
  return Copy(FormatFixed(f, 5).c_str());
}
CPString& CPString::operator=(double d) {
  return Copy(FormatFixed(d, 6).c_str());
}

// The array passes to a new buffer. When the last counted byte is not zero, the length grows by
// one for a terminator: "abc" adopted as 3 bytes ends up stored as 4.
void CPString::Adopt(char* sz, long lBufferSize, char bOwned) {
  Clear();
  AllocBuffer();
  pdybufThe->Adopt(sz, lBufferSize, DynaBuffer::kulAll, bOwned);
  uint32_t n = pdybufThe->_get_nLength();
  if (n > 0 && pdybufThe->GetBuffer()[n - 1] != '\0') {
    // No terminator within the array: move to own storage with one.
    pdybufThe->GrowTo(n + 1);
    pdybufThe->GetBuffer()[n] = '\0';
    pdybufThe->_set_nLength(n + 1);
  }
}

void CPString::Clear() {
  // Clear makes the string absent, not empty.
  if (pdybufThe != nullptr) pdybufThe->Release();
  pdybufThe = nullptr;
}

DynaBuffer* CPString::MakeUnique(uint32_t nMinimumSize) {
  if (pdybufThe == nullptr)
    AllocBuffer();
  else
    pdybufThe = pdybufThe->Unique(nMinimumSize);
  // Growing happens after MakeUnique, so the buffer grown is the one this handle now holds.
  if (nMinimumSize > 0) pdybufThe->GrowTo(nMinimumSize);
  return pdybufThe;
}

void CPString::AllocBuffer() {
  if (pdybufThe != nullptr) return;
  pdybufThe = new DynaBuffer();
  pdybufThe->AddRef();
}

// ---------------------------------------------------------------------------
// Reading

uint32_t CPString::Size() const {
  // The capacity of the buffer, not the text length; 0 for an absent string.
  return pdybufThe ? pdybufThe->_get_nBufferSize() : 0;
}

char* CPString::GetBuffer() {
  // An absent string gets an empty buffer here, so a pointer is always returned.
  AllocBuffer();
  return pdybufThe->GetBuffer();
}

const char* CPString::_get_szBuffer() const {
  // An absent string reads as the static "".
  return pdybufThe != nullptr ? static_cast<const DynaBuffer*>(pdybufThe)->GetBuffer() : "";
}

char& CPString::operator[](long lIndex) {
  // An absent string or an index outside the text gives the zeroed scratch byte, so writes through
  // it change no string.
  if (pdybufThe == nullptr || lIndex < 0 || static_cast<uint64_t>(lIndex) >= Length()) {
    cScratch = '\0';
    return cScratch;
  }
  MakeUnique();
  // The CRC is invalidated because the caller may write through the reference.
  pdybufThe->InvalidateCRC();
  return pdybufThe->GetBuffer()[lIndex];
}

char CPString::operator[](long lIndex) const {
  if (lIndex < 0 || static_cast<uint64_t>(lIndex) >= Length()) return '\0';
  return _get_szBuffer()[lIndex];
}

void CPString::StrCpy(char* szOut, uint32_t ulSize) const {
  if (szOut == nullptr || ulSize == 0) return;
  uint32_t n = Length();
  // The copy is cut to fit: with ulSize 4, "hello" is copied as "hel".
  if (n >= ulSize) n = ulSize - 1;
  memcpy(szOut, _get_szBuffer(), n);
  szOut[n] = '\0';
}

int CPString::StrCmp(const char* sz) const {
  // An absent string orders before every text, "" included.
  if (pdybufThe == nullptr) return -1;
  return strcmp(_get_szBuffer(), sz ? sz : "");
}

void CPString::StrCat(char* szOut) const {
  if (szOut == nullptr || Length() == 0) return;
  size_t nUsed = strlen(szOut);
  memcpy(szOut + nUsed, _get_szBuffer(), Length());
  szOut[nUsed + Length()] = '\0';
}

void CPString::StrCat(char* szOut, uint32_t ulSize) const {
  if (szOut == nullptr || ulSize == 0) return;
  size_t nUsed = strnlen(szOut, ulSize);
  if (nUsed >= ulSize) return;  // not terminated within its room: leave it alone
  // Appends as much as fits: with ulSize 10, "abcd" in szOut and "xyz12" here, nAdd is min(5, 10 -
  // 1 - 4) = 5, giving "abcdxyz12".
  size_t nAdd = std::min<size_t>(Length(), ulSize - 1 - nUsed);
  memcpy(szOut + nUsed, _get_szBuffer(), nAdd);
  szOut[nUsed + nAdd] = '\0';
}

uint16_t CPString::_get_nCRC() {
  return pdybufThe ? pdybufThe->_get_nCRC() : 0;
}

// The length is clamped to the capacity, and a zero is written at its last counted byte; length 1
// gives an empty text. An absent string is left unchanged.
void CPString::_set_nLength(uint32_t ulLength) {
  if (pdybufThe == nullptr) return;
  MakeUnique();
  uint32_t nCap = pdybufThe->_get_nBufferSize();
  if (ulLength > nCap) ulLength = nCap;
  pdybufThe->_set_nLength(ulLength);
  if (ulLength > 0) pdybufThe->GetBuffer()[ulLength - 1] = '\0';
}

void CPString::_set_nDeltaSize(int16_t nDelta) {
  MakeUnique();
  DynaBuffer::_set_nDeltaSize(nDelta);
}

int16_t CPString::GrowTo(long lSize) {
  MakeUnique();
  // Sizes of zero or less succeed without growing, though MakeUnique has already given an absent
  // string a buffer.
  if (lSize <= 0) return 1;
  return pdybufThe->GrowTo(lSize > 0xFFFFFFFEl ? 0xFFFFFFFEu : static_cast<uint32_t>(lSize));
}

int16_t CPString::GrowBy(long lAmount) {
  MakeUnique();
  if (lAmount < 0) return 1;
  return pdybufThe->GrowBy(lAmount > 0xFFFFFFFEl ? 0xFFFFFFFEu : static_cast<uint32_t>(lAmount));
}

// ---------------------------------------------------------------------------
// Appending

void CPString::Append(const char* pc, uint32_t nCount) {
  if (pc == nullptr || nCount == 0) return;
  // The old length is read before MakeUnique swaps the buffer.
  uint32_t nOld = Length();
  MakeUnique();
  // AddBuffer copies through a temporary when pc lies in our own storage.
  pdybufThe->AddBuffer(pc, nCount, nOld);
  // The + 1 counts the terminator.
  pdybufThe->_set_nLength(nOld + nCount + 1);
}

void CPString::AppendChar(char c) {
  Append(&c, 1);
}

CPString& CPString::operator+=(const char* sz) {
  if (sz != nullptr) Append(sz, static_cast<uint32_t>(strlen(sz)));
  return *this;
}

CPString& CPString::operator+=(const CPString& str) {
  // Hold the other buffer while appending: it may be our own.
  DynaBuffer* pdybufOther = str.pdybufThe;
  if (pdybufOther == nullptr || str.Length() == 0) return *this;
  pdybufOther->AddRef();
  Append(static_cast<const DynaBuffer*>(pdybufOther)->GetBuffer(), str.Length());
  pdybufOther->Release();
  return *this;
}

CPString& CPString::operator+=(int n) {
  return *this += FormatInt(n).c_str();
}
CPString& CPString::operator+=(long n) {
  return *this += FormatInt(n).c_str();
}
CPString& CPString::operator+=(short n) {
  return *this += FormatInt(static_cast<int>(n)).c_str();
}
CPString& CPString::operator+=(float f) {
  return *this += FormatFixed(f, 5).c_str();
}
CPString& CPString::operator+=(double d) {
  return *this += FormatFixed(d, 6).c_str();
}

CPString CPString::operator+(int n) const {
  return CPString(*this) += n;
}
CPString CPString::operator+(long n) const {
  return CPString(*this) += n;
}
CPString CPString::operator+(char c) const {
  return CPString(*this) += c;
}
CPString CPString::operator+(short n) const {
  return CPString(*this) += n;
}
CPString CPString::operator+(float f) const {
  return CPString(*this) += f;
}
CPString CPString::operator+(double d) const {
  return CPString(*this) += d;
}

CPString operator+(const CPString& a, const CPString& b) {
  CPString str(a);
  str += b;
  return str;
}

CPString operator+(const CPString& a, const char* sz) {
  // A null text yields a copy of a that shares its buffer.
  if (sz == nullptr) return CPString(a);
  if (a.Length() == 0) return CPString(sz);
  CPString str(a);
  str += sz;
  return str;
}

CPString operator+(const char* sz, const CPString& a) {
  if (sz == nullptr) return CPString(a);
  CPString str(sz);
  if (a.Length() == 0) return str;
  str += a;
  return str;
}

// ---------------------------------------------------------------------------
// Comparison

bool operator==(const CPString& a, const CPString& b) {
  DynaBuffer* pa = a._get_pdybuf();
  DynaBuffer* pb = b._get_pdybuf();
  // An absent string on either side is never equal, even to another absent string.
  if (pa == nullptr || pb == nullptr) return false;
  return pa->EqualityOperator(pb) != 0;
}

bool operator==(const CPString& a, const char* sz) {
  if (a._get_pdybuf() == nullptr || sz == nullptr) return false;
  return strcmp(a._get_szBuffer(), sz) == 0;
}

bool operator==(const char* sz, const CPString& a) {
  return a == sz;
}
bool operator!=(const CPString& a, const CPString& b) {
  return !(a == b);
}
bool operator!=(const CPString& a, const char* sz) {
  return !(a == sz);
}
bool operator!=(const char* sz, const CPString& a) {
  return !(a == sz);
}

bool operator<(const CPString& a, const CPString& b) {
  uint32_t n = a.Length();
  return n < b.Length() && memcmp(a._get_szBuffer(), b._get_szBuffer(), n) == 0;
}

// ---------------------------------------------------------------------------
// Searching and editing

int16_t CPString::FindChar(char c, int16_t bFromEnd) const {
  uint32_t n = Length();
  if (n == 0) return -1;
  const char* pc = _get_szBuffer();
  const void* p = bFromEnd ? memrchr(pc, c, n) : memchr(pc, c, n);
  if (p == nullptr) return -1;
  size_t i = static_cast<size_t>(static_cast<const char*>(p) - pc);
  // A position beyond 32767 does not fit the return type and is reported as -1, like a miss.
  return i <= INT16_MAX ? static_cast<int16_t>(i) : -1;
}

int16_t CPString::ContainsChar(char c, long* plPosition) const {
  uint32_t n = Length();
  const char* pc = _get_szBuffer();
  const void* p = n ? memchr(pc, c, n) : nullptr;
  if (p == nullptr) return 0;
  // Unlike FindChar, the position is returned as a long, with no 16-bit limit.
  if (plPosition != nullptr) *plPosition = static_cast<const char*>(p) - pc;
  return 1;
}

int16_t CPString::ContainsSubString(const char* szPattern, long* plPosition,
                                    int16_t bFromEnd) const {
  uint32_t n = Length();
  if (n == 0 || szPattern == nullptr) return 0;
  size_t i =
      bFromEnd ? FindLast(_get_szBuffer(), n, szPattern) : FindFirst(_get_szBuffer(), n, szPattern);
  if (i == kNotFound) return 0;
  if (plPosition != nullptr) *plPosition = static_cast<long>(i);
  return 1;
}

int16_t CPString::TerminateAfterSubString(const char* szPattern) {
  if (szPattern == nullptr) return 0;
  size_t i = FindFirst(_get_szBuffer(), Length(), szPattern);
  if (i == kNotFound) return 0;
  // The pattern is kept: "path/to/file" with "to/" gives i 5 and a stored length of 5 + 3 + 1 = 9,
  // which is "path/to/".
  _set_nLength(static_cast<uint32_t>(i + strlen(szPattern) + 1));
  return 1;
}

int16_t CPString::ReplaceSubString(const char* szOld, const char* szNew, int16_t bFromEnd) {
  if (szOld == nullptr || *szOld == '\0') return 0;
  if (szNew == nullptr) szNew = "";
  uint64_t nLen = Length(), nOld = strlen(szOld), nNew = strlen(szNew);
  // The second test is the result length nLen - nOld + nNew <= kMaxReplaceLength, rearranged so
  // the unsigned values cannot underflow.
  if (nLen > kMaxReplaceLength || nNew + nLen > kMaxReplaceLength + nOld) {
    _get_gexeptnsThe()->Message("String length exceeded in ReplaceSubString");
    return 0;
  }
  const char* pc = _get_szBuffer();
  // Only one occurrence is replaced, the first or the last.
  size_t i = bFromEnd ? FindLast(pc, nLen, szOld) : FindFirst(pc, nLen, szOld);
  if (i == kNotFound) return 0;
  std::string str(pc, i);
  str += szNew;
  str.append(pc + i + nOld, nLen - i - nOld);
  Copy(str.c_str());
  return 1;
}

int16_t CPString::Substitute(const char* szPattern, const CPString& strReplacement) {
  if (szPattern == nullptr) return 0;
  const char* pc = _get_szBuffer();
  uint32_t nLen = Length();
  size_t i = FindFirst(pc, nLen, szPattern);
  if (i == kNotFound) return 0;
  std::string str(pc, i);
  str.append(strReplacement._get_szBuffer(), strReplacement.Length());
  size_t nPat = strlen(szPattern);
  str.append(pc + i + nPat, nLen - i - nPat);
  Copy(str.c_str());
  return 1;
}

int16_t CPString::MassagePathSeparators(int16_t bToForward) {
  char cFrom = bToForward ? '\\' : '/';
  char cTo = bToForward ? '/' : '\\';
  uint32_t n = Length();
  // With no separator to change, the method answers 1 without making the buffer unique.
  if (n == 0 || memchr(_get_szBuffer(), cFrom, n) == nullptr) return 1;
  char* pc = MakeUnique()->GetBuffer();
  std::replace(pc, pc + n, cFrom, cTo);
  pdybufThe->InvalidateCRC();
  return 1;
}

int16_t CPString::ExtractSubString(CPString* pstrOut, int16_t nFrom, int16_t nTo) const {
  if (pstrOut == nullptr) return 0;
  if (nTo < nFrom) {
    pstrOut->Copy("");
    return 1;
  }
  long lLen = static_cast<long>(Length());
  long lTo = nTo;
  // nTo is clamped to the last character: "hello" from 1 to 99 gives "ello". nFrom equal to the
  // length gives an empty result.
  if (lTo > lLen - 1) lTo = lLen - 1;
  if (nFrom < 0 || nFrom > lLen) return 0;
  long lCount = lTo - nFrom + 1;
  std::string str;
  if (lCount > 0) str.assign(_get_szBuffer() + nFrom, static_cast<size_t>(lCount));
  pstrOut->Copy(str.c_str());
  return 1;
}

int16_t CPString::ExtractBetweenDelimiters(CPString* pstrOut, char cOpen, char cClose) const {
  int16_t nOpen = FindChar(cOpen, 0);
  int16_t nClose = FindChar(cClose, 0);
  if (nOpen < 0 || nClose < 0 || !(nOpen + 1 < nClose - 1)) return 0;
  return ExtractSubString(pstrOut, static_cast<int16_t>(nOpen + 1),
                          static_cast<int16_t>(nClose - 1));
}

namespace {

// Field bounds of pc[0..n) split at cSeparator, as positions.
std::vector<size_t> SplitBounds(const char* pc, size_t n, char cSeparator, bool bAfter) {
  // The bounds start at 0 and end at n, with one entry per separator, placed at or after it. "a,b"
  // gives {0,1,3}, or {0,2,3} with bAfter; the field count is size - 1.
  std::vector<size_t> v{0};
  for (size_t i = 0; i < n; ++i)
    if (pc[i] == cSeparator) v.push_back(bAfter ? i + 1 : i);
  v.push_back(n);
  return v;
}

}  // namespace

int16_t CPString::Split(char cSeparator, int16_t* pnBounds, int16_t bAfterSeparator) const {
  return Split(cSeparator, pnBounds, INT16_MAX, bAfterSeparator);
}

int16_t CPString::Split(char cSeparator, int16_t* pnBounds, int16_t nRoom,
                        int16_t bAfterSeparator) const {
  // Texts over 32767 bytes are refused because bounds are stored as int16_t.
  if (pnBounds == nullptr || nRoom <= 0 || Length() > static_cast<uint32_t>(INT16_MAX)) return 0;
  std::vector<size_t> v = SplitBounds(_get_szBuffer(), Length(), cSeparator, bAfterSeparator);
  if (v.size() - 1 > static_cast<size_t>(INT16_MAX)) return 0;
  // At most nRoom bounds are written, but the full field count is returned, so a caller can see
  // that bounds were cut.
  size_t nWrite = std::min(v.size(), static_cast<size_t>(nRoom));
  for (size_t k = 0; k < nWrite; ++k) pnBounds[k] = static_cast<int16_t>(v[k]);
  return static_cast<int16_t>(v.size() - 1);
}

int16_t CPString::Split(char cSeparator, CPString* pstr1, CPString* pstr2, CPString* pstr3,
                        CPString* pstr4, CPString* pstr5, CPString* pstr6, CPString* pstr7,
                        CPString* pstr8) const {
  // Work on a copy: an output may be this string.
  std::string strText(_get_szBuffer(), Length());
  std::vector<size_t> v = SplitBounds(strText.data(), strText.size(), cSeparator, false);
  CPString* rgpstr[8] = {pstr1, pstr2, pstr3, pstr4, pstr5, pstr6, pstr7, pstr8};
  CPString* pstrLast = nullptr;
  size_t nFields = v.size() - 1;
  for (size_t k = 0; k < nFields; ++k) {
    std::string strField = strText.substr(v[k], v[k + 1] - v[k]);
    // Fields beyond the eighth, or aimed at a null output, are appended to the last output filled,
    // without the separator: "a,b,c" with only pstr1 given yields "abc".
    CPString* pstrOut = k < 8 ? rgpstr[k] : nullptr;
    if (pstrOut != nullptr) {
      pstrOut->Copy(strField.c_str());
      pstrLast = pstrOut;
    } else if (pstrLast != nullptr) {
      *pstrLast += strField.c_str();
    }
  }
  return nFields > static_cast<size_t>(INT16_MAX) ? INT16_MAX : static_cast<int16_t>(nFields);
}

// ---------------------------------------------------------------------------
// Conversion and filtering

long CPString::AsInt() const {
  const char* pc = _get_szBuffer();
  while (IsSpace(static_cast<unsigned char>(*pc))) ++pc;
  // strtol rather than a scan: defined (clamped) on overflow.
  char* pcEnd = nullptr;
  long l = strtol(pc, &pcEnd, 10);
  // Text with no digits gives 0; anything after the number is ignored.
  return pcEnd == pc ? 0 : l;
}

double CPString::AsFloat() const {
  const char* pc = _get_szBuffer();
  while (IsSpace(static_cast<unsigned char>(*pc))) ++pc;
  const char* pcEnd = pc + strlen(pc);
  bool bNegative = false;
  // The sign is taken here because from_chars accepts no leading '+'; with this step both signs
  // work.
  if (*pc == '+' || *pc == '-') {
    bNegative = *pc == '-';
    ++pc;
  }
  double d = 0.0;
  auto res = std::from_chars(pc, pcEnd, d, std::chars_format::general);
  if (res.ec == std::errc::invalid_argument) return 0.0;
  return bNegative ? -d : d;
}

int16_t CPString::IsNumeric() const {
  // Only the character counts are checked: digits, whitespace and 'e' pass, with at most one '.',
  // one '^' and two signs. "1.5e+3" gives 1, "1.2.3" gives 0, and an empty string gives 1.
  int nDots = 0, nCarets = 0, nSigns = 0;
  const char* pc = _get_szBuffer();
  for (uint32_t i = 0, n = Length(); i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(pc[i]);
    if (c == '.') {
      ++nDots;
    } else if (c == '^') {
      ++nCarets;
    } else if (c == '+' || c == '-') {
      ++nSigns;
    } else if (!IsDigit(c) && !IsSpace(c) && c != 'e') {
      return 0;
    }
  }
  return (nDots <= 1 && nCarets <= 1 && nSigns <= 2) ? 1 : 0;
}

int16_t CPString::IsWhitespace() const {
  // An empty or absent string counts as whitespace.
  const char* pc = _get_szBuffer();
  for (uint32_t i = 0, n = Length(); i < n; ++i)
    if (!IsSpace(static_cast<unsigned char>(pc[i]))) return 0;
  return 1;
}

void CPString::UpperCase() {
  uint32_t n = Length();
  if (n == 0) return;
  char* pc = MakeUnique()->GetBuffer();
  std::transform(pc, pc + n, pc, ToUpper);
  pdybufThe->InvalidateCRC();
}

void CPString::LowerCase() {
  uint32_t n = Length();
  if (n == 0) return;
  char* pc = MakeUnique()->GetBuffer();
  std::transform(pc, pc + n, pc, ToLower);
  pdybufThe->InvalidateCRC();
}

void CPString::Reverse() {
  uint32_t n = Length();
  if (n == 0) return;
  char* pc = MakeUnique()->GetBuffer();
  std::reverse(pc, pc + n);
  pdybufThe->InvalidateCRC();
}

int16_t CPString::RemoveSpaces() {
  return Filter(7);
}

int16_t CPString::Filter(long lFlags) {
  uint32_t n = Length();
  if (n == 0) return 1;
  // Word splitting ignores every other flag. It puts a space between a lowercase letter and the
  // uppercase letter after it, so "camelCase" becomes "camel Case".
  if (lFlags & kFilterSplitWords) {
    std::string str;
    str.reserve(n + n / 2);
    const char* pc = _get_szBuffer();
    for (uint32_t i = 0; i < n; ++i) {
      if (i > 0 && IsUpper(static_cast<unsigned char>(pc[i])) &&
          IsLower(static_cast<unsigned char>(pc[i - 1])))
        str += ' ';
      str += pc[i];
    }
    Copy(str.c_str());
    return 1;
  }

  char* pc = MakeUnique()->GetBuffer();
  auto bWsOrPunct = [](unsigned char c) { return IsSpace(c) || IsPunct(c); };
  // nTail is the index of the last character that is neither space nor punctuation; from there on
  // the tail rules apply. When no such character exists, it is 0 and the whole text is tail.
  // Without the trailing flags it stays kNotFound and the tail is never reached.
  size_t nTail = kNotFound;
  if (lFlags & (kFilterTrailingSpace | kFilterTrailingPunct)) {
    nTail = 0;
    for (size_t i = n; i-- > 0;) {
      if (!bWsOrPunct(static_cast<unsigned char>(pc[i]))) {
        nTail = i;
        break;
      }
    }
  }
  enum { kLeading, kMiddle, kTail } nState = kLeading;
  bool bWordStart = true;
  // In capitalise mode, the first letter after whitespace is uppercased and the rest are
  // lowercased.
  auto CaseRule = [&](char c) {
    if (lFlags & kFilterCapitalise) {
      if (bWordStart) {
        bWordStart = false;
        return ToUpper(c);
      }
      return ToLower(c);
    }
    if (lFlags & kFilterUpperCase) return ToUpper(c);
    if (lFlags & kFilterLowerCase) return ToLower(c);
    return c;
  };
  size_t nOut = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = pc[i];
    unsigned char uc = static_cast<unsigned char>(c);
    if (i >= nTail) nState = kTail;
    if (nState == kLeading) {
      // Leading spaces are dropped whatever the flags: "  hi" becomes "hi".
      if (IsSpace(uc)) continue;
      if (IsPunct(uc)) {
        if (lFlags & kFilterLeadingPunct) continue;
      } else if (lFlags & (kFilterCapitalise | kFilterUpperCase)) {
        c = ToUpper(c);
        bWordStart = false;
      } else if (lFlags & kFilterLowerCase) {
        c = ToLower(c);
      }
      pc[nOut++] = c;
      // The first character kept ends the leading state.
      nState = kMiddle;
    } else if (nState == kMiddle) {
      if (IsSpace(uc)) {
        bWordStart = true;
        if (lFlags & kFilterInnerSpace) continue;
      } else if (IsPunct(uc)) {
        if (lFlags & kFilterInnerPunct) continue;
      } else {
        c = CaseRule(c);
      }
      pc[nOut++] = c;
    } else {
      if (IsSpace(uc)) {
        if (lFlags & kFilterTrailingSpace) continue;
      } else if (IsPunct(uc)) {
        if (lFlags & kFilterTrailingPunct) continue;
      } else {
        c = CaseRule(c);
      }
      pc[nOut++] = c;
    }
  }
  // The compaction works in place with nOut <= i. The terminator follows, and the stored length
  // counts it.
  pc[nOut] = '\0';
  pdybufThe->_set_nLength(static_cast<uint32_t>(nOut + 1));
  return 1;
}

int CPString::SPrintF(const char* szFormat, ...) {
  va_list args;
  va_start(args, szFormat);
  int n = VSPrintF(szFormat, args);
  va_end(args);
  return n;
}

int CPString::VSPrintF(const char* szFormat, va_list args) {
  if (szFormat == nullptr) _get_gexeptnsThe()->Assert(kModule, __LINE__, "szFormat");
  // MakeUnique with lMaxSprintfSize gives room for the largest output before vsnprintf writes.
  char* pc = MakeUnique(lMaxSprintfSize)->GetBuffer();
  // Bounded: the result is cut at the buffer, then the length is checked.
  int retValue = vsnprintf(pc, lMaxSprintfSize, szFormat, args);
  // A negative result, an output error, gives an empty text.
  if (retValue < 0) retValue = 0;
  if (retValue >= lMaxSprintfSize)
    _get_gexeptnsThe()->Assert(kModule, __LINE__, "retValue < lMaxSprintfSize");
  pc[retValue] = '\0';
  pdybufThe->_set_nLength(static_cast<uint32_t>(retValue) + 1);
  return retValue;
}

int16_t CPString::MatchRegularExpression(const char*) {
  // Always answers 0, whatever the pattern.
  return 0;
}

int16_t CPString::SubstituteRegularExpression(const char*, const char*, char) {
  return 0;
}

// ---------------------------------------------------------------------------
// Streams

std::ostream& operator<<(std::ostream& os, CPString& str) {
  // An absent string gets a buffer so there is content to stream.
  str.AllocBuffer();
  return os << *str.pdybufThe;
}

std::istream& operator>>(std::istream& is, CPString& str) {
  // Clear before AllocBuffer gives a fresh buffer, so copies that shared the old one are not
  // changed by the read.
  str.Clear();
  str.AllocBuffer();
  is >> *str.pdybufThe;
  return is;
}

long CPString::ReadIStream(std::istream& is) {
  std::streambuf* psb = is.rdbuf();
  // in_avail counts only characters the stream buffer can give without blocking. A result of 0 or
  // -1 yields an empty string and 0.
  std::streamsize nAvail = psb != nullptr ? psb->in_avail() : -1;
  if (nAvail <= 0) {
    Copy("");
    return 0;
  }
  if (nAvail > static_cast<std::streamsize>(DynaBuffer::kulMaxStreamLength))
    nAvail = DynaBuffer::kulMaxStreamLength;
  std::string str(static_cast<size_t>(nAvail), '\0');
  is.read(str.data(), nAvail);
  // gcount gives the bytes actually read, which may be fewer than requested.
  str.resize(static_cast<size_t>(is.gcount()));
  MakeUnique();
  pdybufThe->Copy(str.data(), static_cast<uint32_t>(str.size()));
  pdybufThe->_set_nLength(static_cast<uint32_t>(str.size()) + 1);
  return static_cast<long>(str.size());
}

}  // namespace palladin
