// Token: storage, setters, conversions, text forms, comparisons and class
// operations.
//
// Map of the token files: token.cpp (this), tokenwords.cpp (the reserved
// words and the symbol-text table), tokenbytes.cpp (byte forms, Print and
// Exception's constructor with a token), tokennum.cpp (number texts in the
// "C" locale).

#include <palladin/baseobj/token.h>

#include <malloc.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <bit>
#include <charconv>

#include <palladin/baseobj/tokennum.h>

namespace palladin {

namespace {

// Module name passed to PALLADIN_ASSERT in SetText.
constexpr const char* kModule = "baseobj/token";
// Marker text for an undefined token. FormatInto prints it for TY_UNDEFINED, Match(const char*)
// accepts it for such a token, and SetValue(const char*) and SetValueFromString read it back as a
// reset. FormatInto writes it with a fixed length of 7, so the text and that count must change
// together.
constexpr const char* kEmptyText = "<empty>";

// Shared empty text for GetBuffer.
const char szSharedEmpty[1] = "";

// The only two types whose Value holds a text pointer (szVal) that the token frees. Every path
// that frees, copies or reuses the text checks this first.
bool IsTextType(uint16_t nType) {
  return nType == TY_STRING || nType == TY_COMMENT;
}

// Index clamps: past the last element reads/writes the last one; negative
// indexes use element 0.
inline int Clamp4(int16_t n) {
  // Bounds an index to 0..3, so SetValue('x', 9) writes element 3 and SetValue('x', -2) writes
  // element 0.
  return n < 0 ? 0 : (n > 3 ? 3 : n);
}
inline int Clamp2(int16_t n) {
  // Bounds an index to 0..1: index 5 reaches element 1.
  return n < 0 ? 0 : (n > 1 ? 1 : n);
}

// Bounded text builder: keeps the whole length, writes what fits.
struct Out {
  // Caller's buffer. It may be null only with nSize 0, because every write checks nLen + 1 < nSize
  // and Finish checks nSize > 0.
  char* pc;
  size_t nSize;  // bytes available at pc (terminator included)
  size_t nLen;   // characters produced so far (may exceed nSize)

  // Writes only while a byte stays free for the terminator, but always counts. With nSize 4,
  // characters go to bytes 0 to 2; a fourth is counted, not written.
  void Put(char c) {
    if (nLen + 1 < nSize) pc[nLen] = c;
    ++nLen;
  }
  // Copies what fits and counts all n. With nSize 5, nLen 2 and n 6: nRoom is 2, two bytes are
  // copied, and nLen becomes 8.
  void Put(const char* pcText, size_t n) {
    if (nLen + 1 < nSize) {
      size_t nRoom = nSize - 1 - nLen;
      memcpy(pc + nLen, pcText, n < nRoom ? n : nRoom);
    }
    nLen += n;
  }
  // Ends the text at nLen, or in the last byte when the text was cut. It returns the full length,
  // so a result of nOutSize or more tells the caller to retry with a larger area.
  size_t Finish() {
    if (nSize > 0) pc[nLen < nSize ? nLen : nSize - 1] = '\0';
    return nLen;
  }
};

// "0b" and the bits of nWidth from the top, leading zeros left out.
void PutBinary(Out& out, uint32_t ul, int nWidth) {
  // The prefix is written even for zero, which prints just "0b".
  out.Put("0b", 2);
  // Keeps only nWidth bits, so a char of -1 at width 8 prints eight ones rather than 32. The guard
  // avoids shifting by 32.
  if (nWidth < 32) ul &= (1u << nWidth) - 1u;
  if (ul == 0) return;
  // Index of the highest set bit. For 5, countl_zero is 29, so nTop is 2 and the output is "101".
  int nTop = 31 - std::countl_zero(ul);
  for (int i = nTop; i >= 0; --i) out.Put((ul >> i) & 1u ? '1' : '0');
}

// A 32-bit integer in the token's radix: 8 and 16 print the 32-bit pattern,
// 2 prints nWidth bits, anything else signed decimal.
void PutInteger(Out& out, int32_t l, uint8_t nRadix, int nWidth) {
  char rgc[40];
  std::to_chars_result r;
  switch (nRadix) {
    case 2:
      PutBinary(out, static_cast<uint32_t>(l), nWidth);
      return;
    case 8:
      // Octal and hex print the unsigned 32-bit pattern in lowercase, without prefix: -1 in radix
      // 16 gives "ffffffff".
      r = std::to_chars(rgc, rgc + sizeof rgc, static_cast<uint32_t>(l), 8);
      break;
    case 16:
      r = std::to_chars(rgc, rgc + sizeof rgc, static_cast<uint32_t>(l), 16);
      break;
    default:
      // Radix 10 and any other radix value: signed decimal.
      r = std::to_chars(rgc, rgc + sizeof rgc, l);
      break;
  }
  out.Put(rgc, static_cast<size_t>(r.ptr - rgc));
}

// "%.12g" of the value, then the decimal trimming with precision p:
// mantissa and exponent part split at the first 'e'; a '.' appended when
// missing; zeros appended up to |p| digits after the '.'; p >= 0 keeps
// exactly p digits (cut, not rounded), p < 0 keeps at most |p| and removes
// trailing zeros down to one digit; the exponent part appended unchanged.
void PutReal(Out& out, double db, int8_t nPrecision) {
  char rgc[64];
  // Locale-independent shortest form with 12 significant digits, e.g. 0.1 gives "0.1" and 1e20
  // gives "1e+20".
  std::to_chars_result r = std::to_chars(rgc, rgc + sizeof rgc, db, std::chars_format::general, 12);
  const char* pcEnd = r.ptr;
  const char* pcE = static_cast<const char*>(memchr(rgc, 'e', static_cast<size_t>(pcEnd - rgc)));
  const char* pcMantEnd = pcE != nullptr ? pcE : pcEnd;
  const char* pcDot =
      static_cast<const char*>(memchr(rgc, '.', static_cast<size_t>(pcMantEnd - rgc)));
  // The cast to int before negating lets -128 become 128. rgcDigits has room for that padding.
  const int nAbs = nPrecision < 0 ? -static_cast<int>(nPrecision) : nPrecision;
  // Whole part and the '.'.
  const char* pcWholeEnd = pcDot != nullptr ? pcDot : pcMantEnd;
  // Worked cases. 3.5 with p 2: "3", ".", digits "5" padded to "50", giving "3.50". 100 with p 0:
  // "100." with no digits. 1e20 with p -1: "1.0e+20".
  out.Put(rgc, static_cast<size_t>(pcWholeEnd - rgc));
  out.Put('.');
  const char* pcFrac = pcDot != nullptr ? pcDot + 1 : pcMantEnd;
  int nFrac = static_cast<int>(pcMantEnd - pcFrac);
  // Digits after the '.', padded with zeros to |p|, then cut.
  char rgcDigits[160];
  int nDigits = 0;
  for (int i = 0; i < nFrac && nDigits < static_cast<int>(sizeof rgcDigits); ++i)
    rgcDigits[nDigits++] = pcFrac[i];
  while (nDigits < nAbs) rgcDigits[nDigits++] = '0';
  // Exactly |p| digits, cut without rounding: 3.149 with p 2 gives "3.14".
  if (nPrecision >= 0) {
    nDigits = nAbs;
  } else {
    // At most |p| digits, then trailing zeros go but one digit stays: 3.5 with p -4 pads to "5000"
    // and trims back to "3.5".
    if (nDigits > nAbs) nDigits = nAbs;
    while (nDigits > 1 && rgcDigits[nDigits - 1] == '0') --nDigits;
    if (nDigits == 0) rgcDigits[nDigits++] = '0';
  }
  out.Put(rgcDigits, static_cast<size_t>(nDigits));
  // The exponent text follows the trimmed digits unchanged.
  if (pcE != nullptr) out.Put(pcE, static_cast<size_t>(pcEnd - pcE));
}

// The per-thread buffer of FetchStringPointer.
thread_local char szStringPointerBuffer[1024];

}  // namespace

// Counts tokens made by the default constructor.
uint32_t Token::nInstanceCount = 0;

// --------------------------------------------------------------------------
// Lifetime

Token::Token()
    : nRow(kNoPosition), nCol(kNoPosition), nDataType(TY_UNDEFINED), nRadix(10), nTextRoom8(0) {
  // Zeroes every byte, so each view of the value reads 0 until a setter runs.
  memset(Value.rgb, 0, sizeof Value.rgb);
  ++nInstanceCount;
  // The shared token-string table is built by the first Token constructed.
  if (pdctTokenStrings == nullptr) InitTokenStrings();
}

// Starts from an undefined, text-free state before Copy. Otherwise Copy would treat an
// uninitialised szVal as an old block to reuse or free. Row and column are not copied: the copy
// keeps kNoPosition.
Token::Token(const Token& tok)
    : Createable(tok),
      nRow(kNoPosition),
      nCol(kNoPosition),
      nDataType(TY_UNDEFINED),
      nRadix(10),
      nTextRoom8(0) {
  memset(Value.rgb, 0, sizeof Value.rgb);
  Copy(tok);
}

// Releases an owned text.
Token::~Token() {
  FreeText();
}

Token& Token::operator=(const Token& tok) {
  Copy(tok);
  return *this;
}

// Deep copy: a text type gets its own heap copy (a null text stays null), and other types take the
// raw value bytes. The radix is copied; row and column are not. The self-check keeps FreeText from
// releasing the text about to be copied.
void Token::Copy(const Token& tok) {
  if (&tok == this) return;
  if (IsTextType(tok.nDataType)) {
    if (tok.Value.szVal != nullptr) {
      // May reuse this token's existing block when it is large enough.
      StoreText(tok.Value.szVal, strlen(tok.Value.szVal), tok.nDataType);
    } else {
      FreeText();
      nDataType = tok.nDataType;
      Value.szVal = nullptr;
    }
  } else {
    FreeText();
    nDataType = tok.nDataType;
    Value = tok.Value;
  }
  nRadix = tok.nRadix;
}

// Does not free. Callers release any text first, as UnInitialize does, or the block leaks.
void Token::Initialize() {
  nDataType = TY_UNDEFINED;
  memset(Value.rgb, 0, sizeof Value.rgb);  // all 8 bytes: no stale pointer half
  nRadix = 10;
  nTextRoom8 = 0;
}

void Token::UnInitialize() {
  FreeText();
  Initialize();
}

// Clears the pointer and the recorded room together, so no later reuse test sees a freed block.
void Token::FreeTextSlow() {
  free(Value.szVal);
  Value.szVal = nullptr;
  nTextRoom8 = 0;
}

// Replaces the text with nLength bytes from pcText plus a terminator. It chooses one of three
// cases by where the source lies and how large the old block is.
void Token::StoreText(const char* pcText, size_t nLength, uint16_t nType) {
  char* pcOld = IsTextType(nDataType) ? Value.szVal : nullptr;
  char* pc;
  size_t nRoom = nLength + 1;  // usable bytes of the block stored
  // The block's real usable size, which can exceed what was asked for. It decides both the overlap
  // test and the reuse test.
  const size_t nOldRoom = pcOld != nullptr ? malloc_usable_size(pcOld) : 0;
  // The source may lie inside the old block, e.g. storing a suffix of the token's own text.
  // Copying in place could overlap, and the third case would free the source before reading it.
  if (pcOld != nullptr && pcText >= pcOld && pcText < pcOld + nOldRoom) {
    // The source lies in the block being replaced: copy first.
    pc = static_cast<char*>(malloc(nLength + 1));
    if (pc == nullptr) throw std::bad_alloc();
    memcpy(pc, pcText, nLength);
    free(pcOld);
  } else if (pcOld != nullptr && nOldRoom > nLength) {
    pc = pcOld;  // reuse the block the token already owns
    // Records the reused block's real room, not the new text's size.
    nRoom = nOldRoom;
    memcpy(pc, pcText, nLength);
  } else {
    if (pcOld != nullptr) {
      // No pointer to the freed block stays behind if the allocation fails.
      free(pcOld);
      Value.szVal = nullptr;
      nTextRoom8 = 0;
    }
    pc = static_cast<char*>(malloc(nLength + 1));
    if (pc == nullptr) throw std::bad_alloc();
    memcpy(pc, pcText, nLength);
  }
  // Terminates the text in all three cases.
  pc[nLength] = '\0';
  nDataType = nType;
  Value.szVal = pc;
  nTextRoom8 = TextRoom8(nRoom);
}

// --------------------------------------------------------------------------
// Accessors and predicates

void Token::_set_nDataType(uint16_t nType) {
  // Text to non-text converts the text to its value under the new type, e.g. "42" to TY_LONG
  // stores 42. Types without a case get zero bytes. Non-text to text drops the value and leaves a
  // null text. Text to text keeps the text and changes only the type.
  const bool bWasText = IsTextType(nDataType);
  const bool bToText = IsTextType(nType);
  if (bWasText && !bToText) {
    // The text gives way to its value under the new type, read by the
    // conversion rules while the token is still a text.
    TokenValue valNew;
    memset(valNew.rgb, 0, sizeof valNew.rgb);
    switch (nType) {
      case TY_CHAR:
        valNew.cVal[0] = FetchChar(0);
        break;
      case TY_BOOL:
        valNew.nVal[0] = FetchBool();
        break;
      case TY_SHORT:
        valNew.nVal[0] = FetchShort(0);
        break;
      case TY_LONG:
        valNew.lVal[0] = FetchLong(0);
        break;
      case TY_FLOAT:
        valNew.fVal[0] = FetchFloat(0);
        break;
      case TY_DOUBLE:
        valNew.dbVal = FetchDouble();
        break;
      default:
        break;
    }
    // Freed only after the conversion, because the Fetch calls read szVal.
    free(Value.szVal);
    Value = valNew;
    nTextRoom8 = 0;
  } else if (bToText && !bWasText) {
    // Otherwise the old value bytes would be read as a pointer and later freed.
    Value.szVal = nullptr;
    nTextRoom8 = 0;
  }
  nDataType = nType;
}

// Only TY_STRING shows its text, which may be null. A comment or any other type gets the shared
// "".
const char* Token::GetBuffer() const {
  return nDataType == TY_STRING ? Value.szVal : szSharedEmpty;
}

// The caller takes the block and must free it. The token keeps its text type with a null text.
char* Token::DonateString() {
  if (!IsTextType(nDataType)) return nullptr;
  char* pc = Value.szVal;
  Value.szVal = nullptr;
  nTextRoom8 = 0;
  return pc;
}

// Literal means the text starts with a double quote; FetchStringLiteral strips that quote and the
// last character.
int16_t Token::IsStringLiteral() const {
  return (nDataType == TY_STRING && Value.szVal != nullptr && Value.szVal[0] == '"') ? 1 : 0;
}

// --------------------------------------------------------------------------
// Setters

void Token::SetValue(char c, int16_t nIndex) {
  // Each setter frees a text first, because the value bytes are about to be overwritten. The other
  // elements keep whatever bytes were there.
  FreeText();
  nDataType = TY_CHAR;
  Value.cVal[Clamp4(nIndex)] = c;
}

void Token::SetValue(int16_t n, int16_t nIndex) {
  FreeText();
  nDataType = TY_SHORT;
  Value.nVal[Clamp4(nIndex)] = n;
}

void Token::SetValue(int32_t l, int16_t nIndex) {
  FreeText();
  nDataType = TY_LONG;
  Value.lVal[Clamp2(nIndex)] = l;
}

void Token::SetValue(float f, int16_t nIndex) {
  FreeText();
  nDataType = TY_FLOAT;
  Value.fVal[Clamp2(nIndex)] = f;
}

// Exactly "<empty>" resets the token to TY_UNDEFINED. Null gives TY_STRING with a null text, which
// differs from "": FetchBool gives 0 for null and 1 for "".
void Token::SetValue(const char* szText) {
  if (szText != nullptr && strcmp(szText, kEmptyText) == 0) {
    UnInitialize();
    return;
  }
  if (szText == nullptr) {
    FreeText();
    nDataType = TY_STRING;
    Value.szVal = nullptr;
    return;
  }
  StoreText(szText, strlen(szText), TY_STRING);
}

// Copies exactly nLength bytes, so pcText need not be terminated. Null is stored as "".
void Token::SetText(const char* pcText, size_t nLength, uint16_t nType) {
  PALLADIN_ASSERT(kModule, nType == TY_STRING || nType == TY_COMMENT);
  if (pcText == nullptr) nLength = 0;
  StoreText(pcText != nullptr ? pcText : "", nLength, nType);
}

// Takes szText without copying. When it is already the token's own text, only the type changes, so
// the text is not freed while it is being adopted. The room is unknown, so it is recorded as 0.
// The second argument is ignored.
void Token::AdoptValue(char* szText, int16_t) {
  if (IsTextType(nDataType) && Value.szVal == szText) {
    nDataType = TY_STRING;
    return;
  }
  FreeText();
  nDataType = TY_STRING;
  Value.szVal = szText;
  nTextRoom8 = 0;
}

void Token::SetValueBool(int16_t b) {
  FreeText();
  nDataType = TY_BOOL;
  // Only positive values give true: -1 stores 0.
  Value.nVal[0] = b > 0 ? 1 : 0;
}

void Token::SetValueToken(int32_t lId) {
  FreeText();
  nDataType = TY_TOKEN;
  Value.lSymbol = lId;
}

namespace {
// The text holds "<empty>" somewhere.
bool HasEmptyMarker(const char* sz) {
  // Checks every '<' in turn, so "a<b<empty>" is found at the second one.
  for (const char* pc = strchr(sz, '<'); pc != nullptr; pc = strchr(pc + 1, '<'))
    if (strncmp(pc, kEmptyText, 7) == 0) return true;
  return false;
}
}  // namespace

void Token::SetValueFromString(const char* szText) {
  // Whole numbers first: a marker can only follow the digits.
  if (nDataType == TY_LONG) {
    int32_t l = 0;
    // Only the rest after the number is searched. "12<empty>" resets the token, while "12abc"
    // stores 12 and keeps TY_LONG.
    const char* pcEnd = numtext::ParseInt32Until(szText, &l);
    if (pcEnd != nullptr && *pcEnd != '\0' && HasEmptyMarker(pcEnd)) {
      UnInitialize();
      return;
    }
    Value.lVal[0] = l;
    return;
  }
  // For every other type, a marker anywhere in the text resets the token.
  if (szText != nullptr && HasEmptyMarker(szText)) {
    UnInitialize();
    return;
  }
  switch (nDataType) {
    case TY_UNDEFINED: {
      // An undefined token picks its type from the text. "" gives double 0, "7" gives long 7,
      // "2.0" gives long 2, "2.5" gives double 2.5, and "5000000000.0" gives a double because it
      // is out of the 32-bit range.
      if (szText == nullptr || szText[0] == '\0') {
        SetValue(0.0);
      } else if (strchr(szText, '.') != nullptr) {
        double db = 0;
        if (!numtext::ParseDouble(szText, &db)) db = 0;
        double dbWhole = trunc(db);
        if (db - dbWhole == 0 && dbWhole >= INT32_MIN && dbWhole <= INT32_MAX)
          SetValue(static_cast<int32_t>(dbWhole));
        else
          SetValue(db);
      } else {
        int32_t l = 0;
        numtext::ParseInt32(szText, &l);
        SetValue(l);
      }
      break;
    }
    case TY_CHAR:
      // Keeps only the first character: "abc" gives 'a'.
      SetValue(szText != nullptr ? szText[0] : '\0');
      break;
    case TY_BOOL: {
      int32_t l = 0;
      numtext::ParseInt32(szText, &l);
      SetValueBool(l != 0 ? 1 : 0);
      break;
    }
    case TY_SHORT: {
      int32_t l = 0;
      numtext::ParseInt32(szText, &l);
      nDataType = TY_SHORT;
      // Keeps the low 16 bits: "70000" gives 4464.
      Value.nVal[0] = static_cast<int16_t>(l);
      break;
    }
    case TY_FLOAT: {
      float f = 0;
      // A text that does not parse stores 0; the type stays TY_FLOAT.
      if (!numtext::ParseFloat(szText, &f)) f = 0;
      Value.fVal[0] = f;
      break;
    }
    case TY_DOUBLE: {
      double db = 0;
      if (!numtext::ParseDouble(szText, &db)) db = 0;
      Value.dbVal = db;
      break;
    }
    case TY_STRING:
      SetValue(szText);
      break;
    default: {  // TY_LONG, TY_COMMENT, TY_TOKEN, TY_COLLECTION and other codes
      // The remaining types become TY_LONG, and a comment's text is freed first.
      int32_t l = 0;
      numtext::ParseInt32(szText, &l);
      FreeText();
      nDataType = TY_LONG;
      Value.lVal[0] = l;
      break;
    }
  }
}

// --------------------------------------------------------------------------
// Conversions, by source type (columns: FetchChar / FetchShort / FetchLong /
// FetchFloat and FetchDouble / FetchBool):
//   TY_CHAR    element (>=4: 0) / sign-extended / sign-extended / signed
//              value / not 0
//   TY_BOOL    0 or 1 throughout / not 0
//   TY_SHORT   low 8 of element 0 / element (>=2: 1) / element 0 /
//              element 0 / not 0
//   TY_LONG    low 8 / low 16 / element (>=2: 1) / value / not 0
//   TY_FLOAT   trunc, low 8 / trunc, low 16 / trunc, saturated /
//              element (>=2: 1), FetchDouble element 0 / not 0.0
//   TY_DOUBLE  trunc, low 8 / trunc, low 16 / trunc, saturated /
//              value (narrowed) / not 0.0
//   text types first char / whole number / whole number / real /
//              text present
//   other      low 8 of bytes 0-3 / low 16 / low 16 sign-extended /
//              first 32 bits / first 32 bits not 0

namespace {

// Truncation toward zero to 64 bits, saturating; NaN gives 0.
int64_t TruncTo64(double db) {
  // NaN is the only value unequal to itself.
  if (db != db) return 0;
  // Converting a value outside the target range is undefined, so both ends saturate before the
  // cast.
  if (db >= 9223372036854775808.0) return INT64_MAX;
  if (db <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(db);
}

// Truncation toward zero to 32 bits, saturating; NaN gives 0.
int32_t TruncTo32(double db) {
  if (db != db) return 0;
  if (db >= 2147483647.0) return INT32_MAX;
  if (db <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(db);
}

// First four value bytes as an int32, whatever the type. memcpy avoids reading through another
// union member.
int32_t First32(const Token::TokenValue& v) {
  int32_t l;
  memcpy(&l, v.rgb, 4);
  return l;
}

}  // namespace

char Token::FetchChar(int16_t nIndex) const {
  switch (nDataType) {
    case TY_CHAR:
      // Out-of-range indexes read element 0, not the nearest one: SetValue(c, 5) writes element 3,
      // but FetchChar(5) reads element 0.
      return Value.cVal[(nIndex >= 0 && nIndex < 4) ? nIndex : 0];
    case TY_BOOL:
      return Value.nVal[0] != 0 ? 1 : 0;
    case TY_SHORT:
      return static_cast<char>(Value.nVal[0]);
    case TY_LONG:
      return static_cast<char>(Value.lVal[0]);
    case TY_FLOAT:
      // Truncated, then its low 8 bits: 300.7 gives 300 and then 44.
      return static_cast<char>(TruncTo64(Value.fVal[0]));
    case TY_DOUBLE:
      return static_cast<char>(TruncTo64(Value.dbVal));
    case TY_STRING:
    case TY_COMMENT:
      return Value.szVal != nullptr ? Value.szVal[0] : 0;
    default:
      // Undefined, token and collection values: their raw first byte.
      return static_cast<char>(Value.rgb[0]);
  }
}

int16_t Token::FetchShort(int16_t nIndex) const {
  switch (nDataType) {
    case TY_CHAR:
      return static_cast<int16_t>(Value.cVal[0]);
    case TY_BOOL:
      return Value.nVal[0] != 0 ? 1 : 0;
    case TY_SHORT:
      // Clamped: index 3 reads element 1.
      return Value.nVal[Clamp2(nIndex)];
    case TY_LONG:
      return static_cast<int16_t>(Value.lVal[0]);
    case TY_FLOAT:
      return static_cast<int16_t>(TruncTo64(Value.fVal[0]));
    case TY_DOUBLE:
      // Wraps rather than saturates: 70000.9 gives 4464.
      return static_cast<int16_t>(TruncTo64(Value.dbVal));
    case TY_STRING:
    case TY_COMMENT: {
      int32_t l = 0;
      if (Value.szVal != nullptr) numtext::ParseInt32(Value.szVal, &l);
      return static_cast<int16_t>(l);
    }
    default:
      return Value.nVal[0];
  }
}

int32_t Token::FetchLong(int16_t nIndex) const {
  switch (nDataType) {
    case TY_CHAR:
      return Value.cVal[0];
    case TY_BOOL:
      return Value.nVal[0] != 0 ? 1 : 0;
    case TY_SHORT:
      return Value.nVal[0];
    case TY_LONG:
      return Value.lVal[Clamp2(nIndex)];
    case TY_FLOAT:
      // Saturates at 32 bits: 3e9 gives INT32_MAX.
      return TruncTo32(Value.fVal[0]);
    case TY_DOUBLE:
      return TruncTo32(Value.dbVal);
    case TY_STRING:
    case TY_COMMENT: {
      int32_t l = 0;
      if (Value.szVal != nullptr) numtext::ParseInt32(Value.szVal, &l);
      return l;
    }
    default:
      // Other types: the first 16 bits, sign-extended.
      return Value.nVal[0];
  }
}

float Token::FetchFloat(int16_t nIndex) const {
  switch (nDataType) {
    case TY_FLOAT:
      return Value.fVal[Clamp2(nIndex)];
    case TY_DOUBLE:
      return static_cast<float>(Value.dbVal);
    default:
      // Every type other than float and double goes through FetchDouble's rules.
      return static_cast<float>(FetchDouble());
  }
}

double Token::FetchDouble() const {
  switch (nDataType) {
    case TY_CHAR:
      return Value.cVal[0];
    case TY_BOOL:
      return Value.nVal[0] != 0 ? 1.0 : 0.0;
    case TY_SHORT:
      return Value.nVal[0];
    case TY_LONG:
      return Value.lVal[0];
    case TY_FLOAT:
      return Value.fVal[0];
    case TY_DOUBLE:
      return Value.dbVal;
    case TY_STRING:
    case TY_COMMENT: {
      double db = 0;
      // A null text or one that does not parse gives 0.0.
      if (Value.szVal == nullptr || !numtext::ParseDouble(Value.szVal, &db)) return 0.0;
      return db;
    }
    default:
      return First32(Value);
  }
}

int16_t Token::FetchBool() const {
  switch (nDataType) {
    case TY_CHAR:
      return Value.cVal[0] != 0 ? 1 : 0;
    case TY_BOOL:
      return Value.nVal[0] != 0 ? 1 : 0;
    case TY_SHORT:
      return Value.nVal[0] != 0 ? 1 : 0;
    case TY_LONG:
      return Value.lVal[0] != 0 ? 1 : 0;
    case TY_FLOAT:
      return Value.fVal[0] != 0.0f ? 1 : 0;
    case TY_DOUBLE:
      return Value.dbVal != 0.0 ? 1 : 0;
    case TY_STRING:
    case TY_COMMENT:
      // True for any present text, even "" or "0".
      return Value.szVal != nullptr ? 1 : 0;
    default:
      return First32(Value) != 0 ? 1 : 0;
  }
}

// --------------------------------------------------------------------------
// Text forms

size_t Token::FormatInto(char* szOut, size_t nOutSize, int8_t nPrecision) const {
  // The single printer behind every text form; it returns the full length even when szOut is
  // smaller.
  Out out{szOut, nOutSize, 0};
  switch (nDataType) {
    case TY_UNDEFINED:
      out.Put(kEmptyText, 7);
      break;
    case TY_CHAR: {
      char c = Value.cVal[0];
      // In radix 2, 8 or 16 a char prints its number: 'A' gives "41" in radix 16. In radix 10 a
      // NUL char prints nothing.
      if (nRadix == 2 || nRadix == 8 || nRadix == 16)
        PutInteger(out, static_cast<int32_t>(c), nRadix, 8);
      else if (c != '\0')
        out.Put(c);
      break;
    }
    case TY_BOOL:
      out.Put(Value.nVal[0] != 0 ? '1' : '0');
      break;
    case TY_SHORT:
      // Width 16 affects only binary: -1 gives sixteen ones in radix 2, but "ffffffff" in radix
      // 16.
      PutInteger(out, static_cast<int32_t>(Value.nVal[0]), nRadix, 16);
      break;
    case TY_FLOAT:
      PutReal(out, static_cast<double>(Value.fVal[0]), nPrecision);
      break;
    case TY_DOUBLE:
      PutReal(out, Value.dbVal, nPrecision);
      break;
    case TY_STRING:
    case TY_COMMENT:
      if (Value.szVal != nullptr) out.Put(Value.szVal, strlen(Value.szVal));
      break;
    case TY_TOKEN: {
      const char* sz = SymbolText(Value.lSymbol);
      // A symbol without text prints nothing.
      if (sz != nullptr) out.Put(sz, strlen(sz));
      break;
    }
    default:  // TY_LONG and any code not listed
      // Also prints unlisted codes' first four bytes as a long.
      PutInteger(out, Value.lVal[0], nRadix, 32);
      break;
  }
  return out.Finish();
}

void Token::FetchAsString(char* szOut, int8_t nPrecision) const {
  if (szOut == nullptr) return;
  // Decimal integers, the most common case, straight into the caller's room.
  if (nRadix != 2 && nRadix != 8 && nRadix != 16 &&
      (nDataType == TY_LONG || nDataType == TY_SHORT)) {
    // "-2147483648" is 11 characters, so the bound of 12 plus the terminator means the caller
    // needs 13 bytes here.
    const int32_t l = nDataType == TY_LONG ? Value.lVal[0] : Value.nVal[0];
    *std::to_chars(szOut, szOut + 12, l).ptr = '\0';
    return;
  }
  // No bound: the caller's buffer must hold the whole text.
  FormatInto(szOut, SIZE_MAX, nPrecision);
}

size_t Token::FetchAsString(char* szOut, size_t nOutSize, int8_t nPrecision) const {
  // A null buffer only measures the text.
  return FormatInto(szOut, szOut != nullptr ? nOutSize : 0, nPrecision);
}

size_t Token::TextLength(int8_t nPrecision) const {
  if (IsTextType(nDataType)) return Value.szVal != nullptr ? strlen(Value.szVal) : 0;
  char rgc[kMaxScalarText];
  // Out keeps counting past the local buffer, so a scalar's full length comes back even when it
  // does not fit.
  return FormatInto(rgc, sizeof rgc, nPrecision);
}

size_t Token::FetchAsStringWithEscapeCharacters(char* szOut, size_t nOutSize,
                                                int8_t nPrecision) const {
  if (szOut == nullptr) nOutSize = 0;
  // Comments are printed without escapes.
  if (nDataType == TY_COMMENT) return FormatInto(szOut, nOutSize, nPrecision);
  // The plain text: the token's own text, or a formatted scalar.
  char rgc[kMaxScalarText];
  const char* pcText;
  size_t nLen;
  if (IsTextType(nDataType)) {
    pcText = Value.szVal != nullptr ? Value.szVal : "";
    nLen = strlen(pcText);
  } else {
    nLen = FormatInto(rgc, sizeof rgc, nPrecision);
    pcText = rgc;
  }
  Out out{szOut, nOutSize, 0};
  for (size_t i = 0; i < nLen; ++i) {
    char c = pcText[i];
    switch (c) {
      case '"':
        // A quote at the first or last position stays bare; inner ones get a backslash: `"x"y"`
        // gives `"x\"y"`.
        if (i != 0 && i + 1 != nLen) out.Put('\\');
        out.Put('"');
        break;
      case '\\':
        out.Put("\\\\", 2);
        break;
      case '\t':
        out.Put("\\t", 2);
        break;
      case '\n':
        out.Put("\\n", 2);
        break;
      case '\r':
        out.Put("\\r", 2);
        break;
      default:
        out.Put(c);
        break;
    }
  }
  return out.Finish();
}

void Token::FetchAsStringWithEscapeCharacters(char* szOut, int8_t nPrecision) const {
  if (szOut == nullptr) return;
  FetchAsStringWithEscapeCharacters(szOut, SIZE_MAX, nPrecision);
}

size_t Token::FetchStringLiteral(char* szOut, size_t nOutSize) const {
  if (szOut == nullptr) nOutSize = 0;
  if (IsTextType(nDataType) && Value.szVal == nullptr) {
    Out out{szOut, nOutSize, 0};
    return out.Finish();
  }
  // Safe to read szVal: a null text returned above.
  if (nDataType == TY_STRING && Value.szVal[0] == '"') {
    size_t nLen = strlen(Value.szVal);
    Out out{szOut, nOutSize, 0};
    // Drops the first and last character whatever the last one is: `"ab"` gives ab, and a lone `"`
    // gives "".
    if (nLen >= 2) out.Put(Value.szVal + 1, nLen - 2);
    return out.Finish();
  }
  return FormatInto(szOut, nOutSize, 6);
}

void Token::FetchStringLiteral(char* szOut) const {
  if (szOut == nullptr) return;
  FetchStringLiteral(szOut, SIZE_MAX);
}

// Text types return their own pointer, which may be null. Other types are formatted into the
// per-thread buffer, so the result is valid until the next call on the same thread and is cut at
// 1023 characters.
const char* Token::FetchStringPointer() const {
  if (IsTextType(nDataType)) return Value.szVal;
  FormatInto(szStringPointerBuffer, sizeof szStringPointerBuffer, 6);
  return szStringPointerBuffer;
}

// --------------------------------------------------------------------------
// Comparisons

int16_t Token::Match(char c, int16_t nIndex) const {
  // Each Match requires the exact type; no conversion takes place. The index follows the Fetch
  // rules.
  return (nDataType == TY_CHAR && FetchChar(nIndex) == c) ? 1 : 0;
}

int16_t Token::Match(int16_t n, int16_t nIndex) const {
  return (nDataType == TY_SHORT && FetchShort(nIndex) == n) ? 1 : 0;
}

int16_t Token::Match(int32_t l) const {
  return (nDataType == TY_LONG && Value.lVal[0] == l) ? 1 : 0;
}

int16_t Token::Match(float f, int16_t nIndex) const {
  return (nDataType == TY_FLOAT && FetchFloat(nIndex) == f) ? 1 : 0;
}

int16_t Token::Match(double db) const {
  return (nDataType == TY_DOUBLE && Value.dbVal == db) ? 1 : 0;
}

int16_t Token::Match(const char* szText) const {
  if (szText == nullptr) return 0;
  // An undefined token matches only "<empty>".
  if (nDataType == TY_UNDEFINED) return strcmp(szText, kEmptyText) == 0 ? 1 : 0;
  if (nDataType != TY_STRING) return 0;
  const char* szMine = Value.szVal != nullptr ? Value.szVal : "";
  return strcmp(szMine, szText) == 0 ? 1 : 0;
}

int16_t Token::MatchBool(int16_t b) const {
  return (nDataType == TY_BOOL && Value.nVal[0] == b) ? 1 : 0;
}

int16_t Token::MatchToken(int32_t lId) const {
  return (nDataType == TY_TOKEN && Value.lSymbol == lId) ? 1 : 0;
}

int16_t Token::MatchString(char c) const {
  if (nDataType != TY_STRING) return 0;
  // A null text, like "", matches any c.
  if (Value.szVal == nullptr) return 1;
  for (const char* pc = Value.szVal; *pc != '\0'; ++pc)
    if (*pc != c) return 0;
  return 1;
}

int16_t Token::MatchPrefix(const char* szPrefix) const {
  if (szPrefix == nullptr || nDataType != TY_STRING || Value.szVal == nullptr) return 0;
  // An empty prefix matches any present text.
  return strncmp(Value.szVal, szPrefix, strlen(szPrefix)) == 0 ? 1 : 0;
}

// --------------------------------------------------------------------------
// Class operations

namespace {
struct TypeName {
  uint16_t nType;
  const char* szName;
};
constexpr TypeName kTypeNames[] = {
    {TY_UNDEFINED, "TY_UNDEFINED"},
    {TY_CHAR, "TY_CHAR"},
    {TY_BOOL, "TY_BOOL"},
    {TY_SHORT, "TY_SHORT"},
    {TY_LONG, "TY_LONG"},
    {TY_FLOAT, "TY_FLOAT"},
    {TY_DOUBLE, "TY_DOUBLE"},
    {TY_STRING, "TY_STRING"},
    {TY_COMMENT, "TY_COMMENT"},
    {TY_TOKEN, "TY_TOKEN"},
    {TY_COLLECTION, "TY_COLLECTION"},
};
// Aliases are read only by MapStringToType. "int" maps to the 16-bit TY_SHORT.
constexpr TypeName kTypeAliases[] = {
    {TY_SHORT, "int"},   {TY_SHORT, "short"},   {TY_LONG, "long"},
    {TY_FLOAT, "float"}, {TY_DOUBLE, "double"}, {TY_CHAR, "char"},
};
}  // namespace

// Unknown codes give "TY_UNDEFINED". szOut needs room for "TY_COLLECTION" and its terminator, 14
// bytes.
const char* Token::MapTypeToString(int16_t nType, char* szOut) {
  const char* szName = "TY_UNDEFINED";
  for (const TypeName& t : kTypeNames) {
    if (t.nType == static_cast<uint16_t>(nType)) {
      szName = t.szName;
      break;
    }
  }
  if (szOut != nullptr) strcpy(szOut, szName);
  return szName;
}

// Exact, case-sensitive match; full names are checked before aliases. Null or unknown names give
// TY_UNDEFINED.
uint16_t Token::MapStringToType(const char* szName) {
  if (szName == nullptr) return TY_UNDEFINED;
  for (const TypeName& t : kTypeNames)
    if (strcmp(t.szName, szName) == 0) return t.nType;
  for (const TypeName& t : kTypeAliases)
    if (strcmp(t.szName, szName) == 0) return t.nType;
  return TY_UNDEFINED;
}

// Undefined, collection and unknown codes give "".
const char* Token::DisplayName(uint16_t nType) {
  switch (nType) {
    case TY_CHAR:
      return "Char";
    case TY_BOOL:
      return "Bool";
    case TY_SHORT:
      return "Int16";
    case TY_LONG:
      return "Int32";
    case TY_FLOAT:
      return "Float32";
    case TY_DOUBLE:
      return "Float64";
    case TY_STRING:
      return "String";
    case TY_COMMENT:
      return "Comment";
    case TY_TOKEN:
      return "Token";
    default:
      return "";
  }
}

}  // namespace palladin
