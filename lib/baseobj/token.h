// Token: the library's small typed value. One scalar (or a short run of
// scalars of one type), an owned text, or a symbol identifier, with the row
// and column at which it was read and a radix for printing integers.
//
// Type codes are single bits so that a set of types is tested with one mask
// (MatchType). The value lives in an 8-byte union:
//   TY_CHAR     up to 4 chars          (elements 0-3)
//   TY_BOOL     one 16-bit 0 or 1      (element 0 of the shorts)
//   TY_SHORT    up to 4 int16_t        (elements 0-3)
//   TY_LONG     up to 2 int32_t        (elements 0-1)
//   TY_FLOAT    up to 2 IEEE singles   (elements 0-1)
//   TY_DOUBLE   one IEEE double
//   TY_TOKEN    one int32_t symbol identifier (reserved word)
//   TY_STRING, TY_COMMENT   szVal, an owned NUL-terminated text
//   TY_COLLECTION           a pointer to a collection owned elsewhere
// Elements other than the one written keep what the union held before.
//
// Ownership: a TY_STRING or TY_COMMENT token owns its text, a block from
// malloc(); every setter frees (or reuses) it before storing the new value,
// and the destructor frees it. A failed allocation throws std::bad_alloc.
// A null text behaves as an empty text everywhere. Texts handed over with
// AdoptValue must come from malloc(); DonateString hands the text to the
// caller, who frees it with free().
//
// Conversions between the scalar types and to text follow fixed rules (see
// the Fetch* operations). Conversions that C leaves undefined are defined
// here: a floating value converted to a 32-bit integer saturates at the
// int32_t bounds (NaN gives 0); converted to a narrower integer it is first
// truncated toward zero to 64 bits (saturating, NaN 0) and the low bits are
// kept. Whole numbers read from texts saturate at the int32_t bounds.
// Numbers are formatted and read in the "C" locale whatever the locale.
//
// Byte form (the only form written; fields little-endian whatever the host):
//   0   1  0x30 + stream code ('1'..'9', ':' for 10, ';' for 11)
//   1   2  nRow
//   3   2  nCol
//   5   2  nRadix in the low byte, 0 in the high byte
//   7   8  the value's 8 bytes; for TY_STRING/TY_COMMENT the text length
//          as a 64-bit count (0 without text)
//   15  n  text types only: the characters, no terminator
// The reader also takes the older forms (see operator>>). It never trusts a
// length: a text longer than kMaxStreamTextLength, or one the stream does not
// hold, and any stream that ends early, throw ulPalladinAbort (uint32_t)
// and leave the token TY_UNDEFINED.
//
// Threading: none. The symbol-text table and the FetchStringPointer buffer
// are class-wide (the buffer is per thread); use a token from one thread at
// a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <iosfwd>
#include <string>

#include <palladin/baseobj/exception.h>
#include <palladin/util/createable.h>
#include <palladin/util/export.h>

namespace palladin {

class CPDictionary;
class Scanner;

// Type codes.
inline constexpr uint16_t TY_UNDEFINED = 0;
inline constexpr uint16_t TY_CHAR = 1;
inline constexpr uint16_t TY_BOOL = 2;
inline constexpr uint16_t TY_SHORT = 4;
inline constexpr uint16_t TY_LONG = 8;
inline constexpr uint16_t TY_FLOAT = 16;
inline constexpr uint16_t TY_DOUBLE = 32;
inline constexpr uint16_t TY_STRING = 64;
inline constexpr uint16_t TY_COMMENT = 128;
inline constexpr uint16_t TY_TOKEN = 256;
inline constexpr uint16_t TY_COLLECTION = 0x8000;

// Identifier the scanner gives the format placeholder "%s".
inline constexpr int32_t kFormatPlaceholderId = 31700;

class PALLADIN_API Token : public virtual Createable {
 public:
  // Longest text the scanner puts in one token, and the longest text the
  // byte-form reader takes without growing its buffer as bytes arrive.
  static constexpr size_t kMaxTextLength = 32766;
  // Longest text a token carries through its byte form (256 MiB); the
  // writer fails the stream for a longer one rather than write a record
  // the reader refuses.
  static constexpr size_t kMaxStreamTextLength = 256u * 1024u * 1024u;
  // Room that FetchAsString needs for any type but the text types
  // (numbers, booleans, symbol texts), terminator included.
  static constexpr size_t kMaxScalarText = 192;
  // Row and column of a token whose position is not set.
  static constexpr uint16_t kNoPosition = 0xFFFF;

  // The 8-byte value storage.
  union TokenValue {
    char cVal[4];     // TY_CHAR
    int16_t nVal[4];  // TY_BOOL (element 0), TY_SHORT
    int32_t lVal[2];  // TY_LONG
    float fVal[2];    // TY_FLOAT
    double dbVal;     // TY_DOUBLE
    int32_t lSymbol;  // TY_TOKEN
    char* szVal;      // TY_STRING, TY_COMMENT (owned), TY_COLLECTION (not owned)
    uint8_t rgb[8];   // the raw bytes
  };
  static_assert(sizeof(TokenValue) == 8, "the value union is 8 bytes");

  // TY_UNDEFINED, all value bytes zero, radix 10, position unset. Counts in
  // nInstanceCount and builds the symbol-text table when it is missing.
  Token();
  // Copy of type, radix and value; the position is left unset.
  Token(const Token& tok);
  ~Token() override;
  // Copy; the target keeps its own row and column.
  Token& operator=(const Token& tok);
  // Frees the owned text, takes type, radix and value (a text is
  // duplicated). Row and column are not copied. Self-copy changes nothing.
  void Copy(const Token& tok);

  // TY_UNDEFINED, all 8 value bytes zero, radix 10. Frees nothing (for
  // fresh storage).
  void Initialize();
  // Frees an owned text, then Initialize.
  void UnInitialize();

  uint16_t _get_nDataType() const { return nDataType; }
  // Changes the type code. Between two non-text types only the code
  // changes (the value bytes are kept as they are), and between TY_STRING
  // and TY_COMMENT the text is kept. A non-text type changed to TY_STRING or
  // TY_COMMENT clears the value bytes (a null text), so that no number is
  // ever freed as a text. A text changed to a non-text type is converted and
  // freed: TY_CHAR, TY_BOOL, TY_SHORT, TY_LONG, TY_FLOAT and TY_DOUBLE get,
  // in element 0, what the Fetch operation of that type read from the text
  // (first character, text present, whole number, real); every other code
  // gets all value bytes zero.
  void _set_nDataType(uint16_t nType);
  uint16_t _get_nRow() const { return nRow; }
  void _set_nRow(uint16_t n) { nRow = n; }
  uint16_t _get_nCol() const { return nCol; }
  void _set_nCol(uint16_t n) { nCol = n; }
  uint8_t _get_nRadix() const { return nRadix; }
  // 2, 8 and 16 print integers in that base; any other value in base 10.
  void _set_nRadix(uint8_t n) { nRadix = n; }
  // The raw value storage.
  const TokenValue& _get_Value() const { return Value; }

  // The text for TY_STRING, else null.
  char* _get_szVal() const { return nDataType == TY_STRING ? Value.szVal : nullptr; }
  // The text for TY_STRING (possibly null), else a shared empty text.
  const char* GetBuffer() const;
  // Hands the text pointer to the caller (who frees it with free()) and
  // clears it in the token; the type is unchanged. Null for non-text types
  // (their value is left alone).
  char* DonateString();

  // --- Predicates (1 or 0)
  // TY_BOOL, TY_SHORT, TY_LONG, TY_FLOAT, TY_DOUBLE (codes 2 to 63).
  int16_t IsNumericType() const { return (nDataType >= 2 && nDataType <= 63) ? 1 : 0; }
  int16_t IsToken() const { return nDataType == TY_TOKEN ? 1 : 0; }
  // TY_STRING whose text begins with a double quote.
  int16_t IsStringLiteral() const;
  // The mask and the type code share a bit.
  int16_t MatchType(uint16_t nMask) const { return (nMask & nDataType) != 0 ? 1 : 0; }

  // --- Setters (each frees an owned text first)
  // An index of 4 or more stores at element 3, a negative index at 0.
  void SetValue(char c, int16_t nIndex = 0);
  // An index of 4 or more stores at element 3, a negative index at 0.
  void SetValue(int16_t n, int16_t nIndex = 0);
  // An index of 2 or more stores at element 1, a negative index at 0.
  void SetValue(int32_t l, int16_t nIndex = 0);
  // An index of 2 or more stores at element 1, a negative index at 0.
  void SetValue(float f, int16_t nIndex = 0);
  void SetValue(double db) {
    FreeText();
    nDataType = TY_DOUBLE;
    Value.dbVal = db;
  }
  // "<empty>" exactly gives TY_UNDEFINED; anything else (null included)
  // TY_STRING with a private copy (null stays a null text).
  void SetValue(const char* szText);
  // TY_STRING (or nType, which must be TY_STRING or TY_COMMENT) holding a
  // copy of nLength bytes of pcText and a terminator; no "<empty>" rule.
  // REQUIRES: nType is TY_STRING or TY_COMMENT.
  void SetText(const char* pcText, size_t nLength, uint16_t nType = TY_STRING);
  // TY_STRING taking ownership of szText (from malloc(); not copied). The
  // second argument has no effect.
  void AdoptValue(char* szText, int16_t nUnused = 0);
  // TY_BOOL: 1 when b > 0, else 0.
  void SetValueBool(int16_t b);
  // TY_TOKEN with the identifier.
  void SetValueToken(int32_t lId);
  // Parses the text under the current type:
  //   text containing "<empty>" anywhere -> TY_UNDEFINED;
  //   TY_UNDEFINED: null or "" -> double 0.0; a text with '.' is read as a
  //     double and stored as TY_LONG when it is whole and within int32_t,
  //     else as TY_DOUBLE; without '.' a whole number -> TY_LONG;
  //   TY_CHAR: the first character (0 for null or "");
  //   TY_BOOL: a whole number, 1 when it is not 0;
  //   TY_SHORT: a whole number, its low 16 bits;
  //   TY_FLOAT / TY_DOUBLE: a real (null or "" -> 0.0);
  //   TY_STRING: SetValue(szText);
  //   any other type: a whole number -> TY_LONG.
  // Leading white space is skipped; a text that does not parse stores 0.
  void SetValueFromString(const char* szText);

  // --- Conversions (see the table in token.cpp). Indexes past the last
  // element read the last (TY_CHAR: element 0); negative indexes read 0.
  char FetchChar(int16_t nIndex = 0) const;
  int16_t FetchShort(int16_t nIndex = 0) const;
  int16_t FetchBool() const;
  int32_t FetchLong(int16_t nIndex = 0) const;
  float FetchFloat(int16_t nIndex = 0) const;
  double FetchDouble() const;
  operator char() const { return FetchChar(0); }
  operator int16_t() const { return FetchShort(0); }
  operator int32_t() const { return FetchLong(0); }
  operator float() const { return FetchFloat(0); }
  operator double() const { return FetchDouble(); }

  // --- Text forms
  // The value as text into szOut; nPrecision trims reals (see token.cpp).
  // REQUIRES: szOut holds TextLength(nPrecision) + 1 bytes (for
  // non-text types kMaxScalarText always suffices).
  void FetchAsString(char* szOut, int8_t nPrecision) const;
  // Bounded form: writes at most nOutSize - 1 characters and a terminator
  // (nothing when nOutSize is 0) and returns the whole text's length.
  size_t FetchAsString(char* szOut, size_t nOutSize, int8_t nPrecision) const;
  // Length of the FetchAsString text.
  size_t TextLength(int8_t nPrecision) const;
  // FetchAsString(szOut, 6).
  void GetAsString(char* szOut) const { FetchAsString(szOut, 6); }
  // FetchAsString with escapes for a quoted form: a double quote that is
  // neither the first nor the last character becomes \", a backslash \\,
  // tab, line feed and carriage return \t, \n, \r. Comments are not
  // escaped. REQUIRES: room for 2 * TextLength(nPrecision) + 1 bytes.
  void FetchAsStringWithEscapeCharacters(char* szOut, int8_t nPrecision) const;
  // Bounded form, as the bounded FetchAsString.
  size_t FetchAsStringWithEscapeCharacters(char* szOut, size_t nOutSize, int8_t nPrecision) const;
  // A TY_STRING literal without its quotes; "" for a text type without
  // text; otherwise FetchAsString(szOut, 6). REQUIRES: room as FetchAsString.
  void FetchStringLiteral(char* szOut) const;
  size_t FetchStringLiteral(char* szOut, size_t nOutSize) const;
  // The text itself for TY_STRING/TY_COMMENT (possibly null); otherwise the
  // value formatted with precision 6 into a per-thread buffer of 1,024
  // characters that the next call overwrites.
  const char* FetchStringPointer() const;

  // --- Comparisons (1 or 0; 0 whenever the type differs)
  int16_t Match(char c, int16_t nIndex = 0) const;
  int16_t Match(int16_t n, int16_t nIndex = 0) const;
  // Element 0.
  int16_t Match(int32_t l) const;
  int16_t Match(float f, int16_t nIndex = 0) const;
  int16_t Match(double db) const;
  // TY_UNDEFINED against "<empty>", or TY_STRING with an equal text
  // (case-sensitive); 0 for a null szText.
  int16_t Match(const char* szText) const;
  // TY_BOOL and the stored 0/1 equals b exactly.
  int16_t MatchBool(int16_t b) const;
  int16_t MatchToken(int32_t lId) const;
  // TY_STRING whose every character is c (an empty text matches).
  int16_t MatchString(char c) const;
  // TY_STRING with a text that begins with szPrefix (not null).
  int16_t MatchPrefix(const char* szPrefix) const;

  // --- Class operations
  // The name of a type code ("TY_CHAR", ...; "TY_UNDEFINED" for codes not
  // in the table); copied to szOut too when it is not null.
  static const char* MapTypeToString(int16_t nType, char* szOut);
  // The code of a type name: the eleven TY_ names, and "int", "short",
  // "long", "float", "double", "char"; TY_UNDEFINED for anything else.
  static uint16_t MapStringToType(const char* szName);
  // Registers the 93 reserved words with the scanner (AddReservedSymbol).
  static void SetupReservedSymbols(Scanner* pscan);
  // Number of reserved-word registrations SetupReservedSymbols makes.
  static size_t ReservedWordCount();
  // The display name used by Print ("Int32", ...); "" for TY_UNDEFINED,
  // TY_COLLECTION and unknown codes.
  static const char* DisplayName(uint16_t nType);

  // "R <row> C <col>: <display name>\n<GetAsString text>\n", row and
  // column as signed 16-bit numbers (unset prints -1).
  void Print(std::ostream& os) const;

  // Size of the byte form without the text.
  static constexpr size_t kByteHead = 15;
  // Writes the first kByteHead bytes of the byte form to pcOut and returns
  // the length of the text that follows them (0 for non-text types; the
  // text is GetBuffer() for TY_STRING, FetchStringPointer() for comments).
  size_t ByteHead(char* pcOut) const;
  // Appends the byte form to str (what operator<< writes).
  void AppendBytes(std::string& str) const;
  // Writes the byte form.
  PALLADIN_API friend std::ostream& operator<<(std::ostream& os, const Token& tok);
  // Reads one token into tok (first UnInitialize). The first byte B picks
  // the form, with H = (signed B) / 16 and L = B & 15 (a stream code):
  //   H = 1: type from L, the 8 value bytes;
  //   H = 2: type from L, nRow, nCol, the 8 value bytes;
  //   H = 3: the written form. For text types in these three forms the
  //     first 4 value bytes are the text length and the text follows;
  //   B negative or above 9: B starts a type-name line ("Float64",
  //     "Int16", "String", "Int32", "Float32", "Char", "Boolean"; an
  //     unknown name throws Exception 402 "Unable to determine token data
  //     type"); the next line (up to 254 characters, cut at a carriage
  //     return) goes to SetValueFromString;
  //   B = 0..9: B is the stream code and the value follows as text.
  // A TY_COLLECTION read has its pointer cleared. Throws ulPalladinAbort on
  // a stream that ends early or a text length above kMaxTextLength.
  PALLADIN_API friend std::istream& operator>>(std::istream& is, Token& tok);

  // Count of default-constructed tokens (never decremented).
  static uint32_t nInstanceCount;

 private:
  friend class TokenStringsLifetime;
  friend class Scanner;

  // Stores a copy of the text, reusing the current owned block when it is
  // large enough. The type becomes nType.
  void StoreText(const char* pcText, size_t nLength, uint16_t nType);
  // Frees an owned text (leaves the type and value bytes alone).
  void FreeText() {
    if ((nDataType == TY_STRING || nDataType == TY_COMMENT) && Value.szVal != nullptr)
      FreeTextSlow();
  }
  // nTextRoom8 for a block of nSize usable bytes.
  static uint8_t TextRoom8(size_t nSize) {
    return static_cast<uint8_t>(nSize / 8 < 255 ? nSize / 8 : 255);
  }
  void FreeTextSlow();
  // The bounded text form without the escapes (see FetchAsString).
  size_t FormatInto(char* szOut, size_t nOutSize, int8_t nPrecision) const;

  static void InitTokenStrings();
  static void UninitTokenStrings();
  // Copies the symbol's text into szOut (at most nOutSize - 1 characters)
  // and returns 1, or sets szOut to "" and returns 0.
  static int16_t MapSymbolID2String(int32_t lId, char* szOut, size_t nOutSize);
  // The symbol's text, or null.
  static const char* SymbolText(int32_t lId);

  static CPDictionary* pdctTokenStrings;

  uint16_t nRow;       // source row of the first character; kNoPosition when unset
  uint16_t nCol;       // source column of the first character; kNoPosition when unset
  uint16_t nDataType;  // one of the TY_ codes (other codes are kept as given)
  uint8_t nRadix;      // 2, 8, 16, else printed in base 10
  // The owned text block holds at least 8 * nTextRoom8 bytes; 0 when that
  // is not known. Invariant: not 0 only while the type is a text type and
  // Value.szVal is the block it describes, so every operation that frees,
  // gives away or replaces the text sets it again or clears it. Lets the
  // scanner refill a token's block without asking the allocator its size.
  uint8_t nTextRoom8;
  TokenValue Value;  // see the union above
};

}  // namespace palladin
