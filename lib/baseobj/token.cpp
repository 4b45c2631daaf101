// Token: storage, conversions, text forms and byte forms.
//
// Map: number parsing helpers (C locale) - symbol tables - lifetime and
// setters - conversions - text forms - comparisons - class operations -
// Print - byte forms - Exception's token constructor.

#include <palladin/baseobj/token.h>

#include <limits.h>
#include <locale.h>
#include <malloc.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <bit>
#include <charconv>
#include <istream>
#include <new>
#include <ostream>
#include <string>

#include <palladin/baseobj/lex.h>
#include <palladin/baseobj/tokennum.h>
#include <palladin/cpcoll/cpdict.h>

namespace palladin {

namespace {

constexpr const char* kModule = "baseobj/token";
constexpr const char* kEmptyText = "<empty>";

// --------------------------------------------------------------------------
// Reserved words, in the order they are registered with a scanner. Two
// words appear twice; a scanner keeps the first identifier of each.
struct WordId {
  const char* szWord;
  int32_t lId;
};

constexpr WordId kReservedWords[] = {
    {"not", 31500},
    {"exists", 31501},
    {"exists_item", 31515},
    {"display", 31528},
    {"valtype", 31503},
    {"valcount", 31504},
    {"valname", 31525},
    {"minvalue", 31512},
    {"maxvalue", 31511},
    {"sum", 31519},
    {"minvalue_index", 31514},
    {"maxvalue_index", 31513},
    {"classname", 31505},
    {"phasename", 31521},
    {"selector", 31506},
    {"atindex", 31507},
    {"GetProperty", 31508},
    {"InvokeMethod", 31509},
    {"smart_expr", 31510},
    {"typecast", 31518},
    {"matchtype", 31522},
    {"GetObject", 31520},
    {"GetCaseObject", 31523},
    {"this", 31534},
    {"GetAssociatedItem", 31526},
    {"query", 31524},
    {"traverse_relation", 31527},
    {"default", 31529},
    {"case", 31530},
    {"item_progeny", 31532},
    {"item_lineage", 31531},
    {"item_methods", 31533},
    {"GetCellText", 31535},
    {"ValueRange", 31536},
    {"for", 31600},
    {"while", 31601},
    {"if", 31602},
    {"else", 31629},
    {"switch", 31603},
    {"smart_switch", 31604},
    {"function", 31605},
    {"class", 31640},
    {"print", 31606},
    {"dprint", 31642},
    {"runlevel", 31643},
    {"input", 31607},
    {"branch", 31608},
    {"evaluate_table", 31609},
    {"execute_script", 31610},
    {"execute_function", 31635},
    {"display_table", 31637},
    {"lock", 31611},
    {"unlock", 31612},
    {"setselector", 31613},
    {"addvalue", 31614},
    {"addnamedvalue", 31615},
    {"namevalue", 31636},
    {"create_item", 31616},
    {"clone_item", 31625},
    {"delete_item", 31623},
    {"delete_variable", 31624},
    {"CreateCORBAObject", 31617},
    {"CreateItemScriptObject", 31646},
    {"CreateClassScriptObject", 31649},
    {"CreateAutomationObject", 31618},
    {"CreateScriptObject", 31641},
    {"DeleteObject", 31619},
    {"SetProperty", 31620},
    {"InvokeMethod", 31621},
    {"foreach", 31622},
    {"convert_units", 31626},
    {"local", 31632},
    {"promote_to_collection", 31633},
    {"define", 31631},
    {"ifdef", 31516},
    {"ifndef", 31517},
    {"include", 31630},
    {"GetObject", 31634},
    {"add_relation", 31638},
    {"remove_relation", 31639},
    {"init", 31644},
    {"nochangeprop", 31645},
    {"specialize", 31647},
    {"generalize", 31648},
    {"LoadModel", 31650},
    {"RevertModel", 31651},
    {"SetCellText", 31652},
    {"DeleteCell", 31653},
    {"SetCellAttribute", 31654},
    {"SetValueRange", 31655},
    {"break", 31656},
    {"next", 31657},
    {"return", 31658},
};
static_assert(sizeof kReservedWords / sizeof kReservedWords[0] == 93, "93 registrations");

// Identifier of the one reserved word the symbol-text table leaves out.
constexpr int32_t kUnprintedWordId = 31527;

// Shared empty text for GetBuffer.
const char szSharedEmpty[1] = "";

// Stream codes by type, and types by stream code.
uint8_t StreamCodeOf(uint16_t nType) {
  switch (nType) {
    case TY_UNDEFINED:
      return 11;
    case TY_CHAR:
      return 1;
    case TY_BOOL:
      return 2;
    case TY_SHORT:
      return 3;
    case TY_LONG:
      return 4;
    case TY_FLOAT:
      return 5;
    case TY_DOUBLE:
      return 6;
    case TY_STRING:
      return 7;
    case TY_COMMENT:
      return 9;
    case TY_TOKEN:
      return 8;
    case TY_COLLECTION:
      return 10;
    default:
      return 3;
  }
}

uint16_t TypeOfStreamCode(uint8_t nCode) {
  switch (nCode) {
    case 1:
      return TY_CHAR;
    case 2:
      return TY_BOOL;
    case 3:
      return TY_SHORT;
    case 4:
      return TY_LONG;
    case 5:
      return TY_FLOAT;
    case 6:
      return TY_DOUBLE;
    case 7:
      return TY_STRING;
    case 8:
      return TY_TOKEN;
    case 9:
      return TY_COMMENT;
    case 10:
      return TY_COLLECTION;
    case 11:
      return TY_UNDEFINED;
    default:
      return TY_SHORT;  // 0 and 12 to 15
  }
}

bool IsTextType(uint16_t nType) {
  return nType == TY_STRING || nType == TY_COMMENT;
}

// Index clamps: past the last element reads/writes the last one; negative
// indexes use element 0.
inline int Clamp4(int16_t n) {
  return n < 0 ? 0 : (n > 3 ? 3 : n);
}
inline int Clamp2(int16_t n) {
  return n < 0 ? 0 : (n > 1 ? 1 : n);
}

// Bounded text builder: keeps the whole length, writes what fits.
struct Out {
  char* pc;
  size_t nSize;  // bytes available at pc (terminator included)
  size_t nLen;   // characters produced so far (may exceed nSize)

  void Put(char c) {
    if (nLen + 1 < nSize) pc[nLen] = c;
    ++nLen;
  }
  void Put(const char* pcText, size_t n) {
    if (nLen + 1 < nSize) {
      size_t nRoom = nSize - 1 - nLen;
      memcpy(pc + nLen, pcText, n < nRoom ? n : nRoom);
    }
    nLen += n;
  }
  size_t Finish() {
    if (nSize > 0) pc[nLen < nSize ? nLen : nSize - 1] = '\0';
    return nLen;
  }
};

// "0b" and the bits of nWidth from the top, leading zeros left out.
void PutBinary(Out& out, uint32_t ul, int nWidth) {
  out.Put("0b", 2);
  if (nWidth < 32) ul &= (1u << nWidth) - 1u;
  if (ul == 0) return;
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
      r = std::to_chars(rgc, rgc + sizeof rgc, static_cast<uint32_t>(l), 8);
      break;
    case 16:
      r = std::to_chars(rgc, rgc + sizeof rgc, static_cast<uint32_t>(l), 16);
      break;
    default:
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
  std::to_chars_result r = std::to_chars(rgc, rgc + sizeof rgc, db, std::chars_format::general, 12);
  const char* pcEnd = r.ptr;
  const char* pcE = static_cast<const char*>(memchr(rgc, 'e', static_cast<size_t>(pcEnd - rgc)));
  const char* pcMantEnd = pcE != nullptr ? pcE : pcEnd;
  const char* pcDot =
      static_cast<const char*>(memchr(rgc, '.', static_cast<size_t>(pcMantEnd - rgc)));
  const int nAbs = nPrecision < 0 ? -static_cast<int>(nPrecision) : nPrecision;
  // Whole part and the '.'.
  const char* pcWholeEnd = pcDot != nullptr ? pcDot : pcMantEnd;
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
  if (nPrecision >= 0) {
    nDigits = nAbs;
  } else {
    if (nDigits > nAbs) nDigits = nAbs;
    while (nDigits > 1 && rgcDigits[nDigits - 1] == '0') --nDigits;
    if (nDigits == 0) rgcDigits[nDigits++] = '0';
  }
  out.Put(rgcDigits, static_cast<size_t>(nDigits));
  if (pcE != nullptr) out.Put(pcE, static_cast<size_t>(pcEnd - pcE));
}

// The per-thread buffer of FetchStringPointer.
thread_local char szStringPointerBuffer[1024];

}  // namespace

// --------------------------------------------------------------------------
// Symbol-text table

uint32_t Token::nInstanceCount = 0;
CPDictionary* Token::pdctTokenStrings = nullptr;

void Token::InitTokenStrings() {
  if (pdctTokenStrings != nullptr) return;
  CPDictionary* pdct = new CPDictionary(256);
  auto add = [pdct](int32_t lId, const char* szText) {
    if (pdct->ExistsKeyNum(static_cast<unsigned long>(lId))) return;
    char* pcReturn = strdup(szText);
    if (pcReturn == nullptr) throw std::bad_alloc();
    pdct->AddKeyNum(static_cast<unsigned long>(lId), pcReturn);
  };
  for (const WordId& w : kReservedWords) {
    if (w.lId != kUnprintedWordId) add(w.lId, w.szWord);
  }
  add(kFormatPlaceholderId, "%s");
  pdctTokenStrings = pdct;
}

void Token::UninitTokenStrings() {
  CPDictionary* pdct = pdctTokenStrings;
  if (pdct == nullptr) return;
  pdctTokenStrings = nullptr;
  pdct->DestroyAll([](void* pv, void*) { free(pv); });
  delete pdct;
}

const char* Token::SymbolText(int32_t lId) {
  if (pdctTokenStrings == nullptr) InitTokenStrings();
  return static_cast<const char*>(pdctTokenStrings->FindKeyNum(static_cast<unsigned long>(lId)));
}

int16_t Token::MapSymbolID2String(int32_t lId, char* szOut, size_t nOutSize) {
  const char* sz = SymbolText(lId);
  Out out{szOut, nOutSize, 0};
  if (sz != nullptr) out.Put(sz, strlen(sz));
  out.Finish();
  return sz != nullptr ? 1 : 0;
}

// Builds the symbol-text table at start-up and releases it at exit.
class TokenStringsLifetime {
 public:
  TokenStringsLifetime() { Token::InitTokenStrings(); }
  ~TokenStringsLifetime() { Token::UninitTokenStrings(); }
};
namespace {
TokenStringsLifetime tokenStringsLifetime;
}  // namespace

void Token::SetupReservedSymbols(Scanner* pscan) {
  if (pscan == nullptr) return;
  for (const WordId& w : kReservedWords) pscan->AddReservedSymbol(w.szWord, w.lId);
}

size_t Token::ReservedWordCount() {
  return sizeof kReservedWords / sizeof kReservedWords[0];
}

// --------------------------------------------------------------------------
// Lifetime

Token::Token() : nRow(kNoPosition), nCol(kNoPosition), nDataType(TY_UNDEFINED), nRadix(10) {
  memset(Value.rgb, 0, sizeof Value.rgb);
  ++nInstanceCount;
  if (pdctTokenStrings == nullptr) InitTokenStrings();
}

Token::Token(const Token& tok)
    : Createable(tok), nRow(kNoPosition), nCol(kNoPosition), nDataType(TY_UNDEFINED), nRadix(10) {
  memset(Value.rgb, 0, sizeof Value.rgb);
  Copy(tok);
}

Token::~Token() {
  FreeText();
}

Token& Token::operator=(const Token& tok) {
  Copy(tok);
  return *this;
}

void Token::Copy(const Token& tok) {
  if (&tok == this) return;
  if (IsTextType(tok.nDataType)) {
    if (tok.Value.szVal != nullptr) {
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

void Token::Initialize() {
  nDataType = TY_UNDEFINED;
  memset(Value.rgb, 0, sizeof Value.rgb);  // all 8 bytes: no stale pointer half
  nRadix = 10;
}

void Token::UnInitialize() {
  FreeText();
  Initialize();
}

void Token::FreeTextSlow() {
  free(Value.szVal);
  Value.szVal = nullptr;
}

void Token::StoreText(const char* pcText, size_t nLength, uint16_t nType) {
  char* pcOld = IsTextType(nDataType) ? Value.szVal : nullptr;
  char* pc;
  if (pcOld != nullptr && pcText >= pcOld && pcText < pcOld + malloc_usable_size(pcOld)) {
    // The source lies in the block being replaced: copy first.
    pc = static_cast<char*>(malloc(nLength + 1));
    if (pc == nullptr) throw std::bad_alloc();
    memcpy(pc, pcText, nLength);
    free(pcOld);
  } else if (pcOld != nullptr && malloc_usable_size(pcOld) > nLength) {
    pc = pcOld;  // reuse the block the token already owns
    memcpy(pc, pcText, nLength);
  } else {
    if (pcOld != nullptr) free(pcOld);
    pc = static_cast<char*>(malloc(nLength + 1));
    if (pc == nullptr) throw std::bad_alloc();
    memcpy(pc, pcText, nLength);
  }
  pc[nLength] = '\0';
  nDataType = nType;
  Value.szVal = pc;
}

// --------------------------------------------------------------------------
// Accessors and predicates

const char* Token::GetBuffer() const {
  return nDataType == TY_STRING ? Value.szVal : szSharedEmpty;
}

char* Token::DonateString() {
  if (!IsTextType(nDataType)) return nullptr;
  char* pc = Value.szVal;
  Value.szVal = nullptr;
  return pc;
}

int16_t Token::IsStringLiteral() const {
  return (nDataType == TY_STRING && Value.szVal != nullptr && Value.szVal[0] == '"') ? 1 : 0;
}

// --------------------------------------------------------------------------
// Setters

void Token::SetValue(char c, int16_t nIndex) {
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

void Token::SetValue(double db) {
  FreeText();
  nDataType = TY_DOUBLE;
  Value.dbVal = db;
}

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

void Token::SetText(const char* pcText, size_t nLength, uint16_t nType) {
  PALLADIN_ASSERT(kModule, nType == TY_STRING || nType == TY_COMMENT);
  if (pcText == nullptr) nLength = 0;
  StoreText(pcText != nullptr ? pcText : "", nLength, nType);
}

void Token::AdoptValue(char* szText, int16_t) {
  if (IsTextType(nDataType) && Value.szVal == szText) {
    nDataType = TY_STRING;
    return;
  }
  FreeText();
  nDataType = TY_STRING;
  Value.szVal = szText;
}

void Token::SetValueBool(int16_t b) {
  FreeText();
  nDataType = TY_BOOL;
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
  for (const char* pc = strchr(sz, '<'); pc != nullptr; pc = strchr(pc + 1, '<'))
    if (strncmp(pc, kEmptyText, 7) == 0) return true;
  return false;
}
}  // namespace

void Token::SetValueFromString(const char* szText) {
  // Whole numbers first: a marker can only follow the digits.
  if (nDataType == TY_LONG) {
    int32_t l = 0;
    const char* pcEnd = numtext::ParseInt32Until(szText, &l);
    if (pcEnd != nullptr && *pcEnd != '\0' && HasEmptyMarker(pcEnd)) {
      UnInitialize();
      return;
    }
    Value.lVal[0] = l;
    return;
  }
  if (szText != nullptr && HasEmptyMarker(szText)) {
    UnInitialize();
    return;
  }
  switch (nDataType) {
    case TY_UNDEFINED: {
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
      Value.nVal[0] = static_cast<int16_t>(l);
      break;
    }
    case TY_FLOAT: {
      float f = 0;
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
// Conversions
//
// Source        FetchChar            FetchShort          FetchLong          FetchFloat/Double
// FetchBool TY_CHAR       element (>=4: 0)     sign-extended       sign-extended      signed value
// not 0 TY_BOOL       0/1                  0/1                 0/1                0.0/1.0 not 0
// TY_SHORT      low 8 of element 0   element (>=2: 1)    element 0          element 0           not
// 0 TY_LONG       low 8                low 16              element (>=2: 1)   value not 0 TY_FLOAT
// trunc, low 8         trunc, low 16       trunc, saturated   element/element 0   not 0.0 TY_DOUBLE
// trunc, low 8         trunc, low 16       trunc, saturated   value (narrowed)    not 0.0 text
// types    first char           whole number        whole number       real                text
// present other codes   low 8 of bytes 0-3   low 16              low 16 sign-ext.   first 32 bits
// not 0

namespace {

// Truncation toward zero to 64 bits, saturating; NaN gives 0.
int64_t TruncTo64(double db) {
  if (db != db) return 0;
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

int32_t First32(const Token::TokenValue& v) {
  int32_t l;
  memcpy(&l, v.rgb, 4);
  return l;
}

}  // namespace

char Token::FetchChar(int16_t nIndex) const {
  switch (nDataType) {
    case TY_CHAR:
      return Value.cVal[(nIndex >= 0 && nIndex < 4) ? nIndex : 0];
    case TY_BOOL:
      return Value.nVal[0] != 0 ? 1 : 0;
    case TY_SHORT:
      return static_cast<char>(Value.nVal[0]);
    case TY_LONG:
      return static_cast<char>(Value.lVal[0]);
    case TY_FLOAT:
      return static_cast<char>(TruncTo64(Value.fVal[0]));
    case TY_DOUBLE:
      return static_cast<char>(TruncTo64(Value.dbVal));
    case TY_STRING:
    case TY_COMMENT:
      return Value.szVal != nullptr ? Value.szVal[0] : 0;
    default:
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
      return Value.nVal[Clamp2(nIndex)];
    case TY_LONG:
      return static_cast<int16_t>(Value.lVal[0]);
    case TY_FLOAT:
      return static_cast<int16_t>(TruncTo64(Value.fVal[0]));
    case TY_DOUBLE:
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
      return Value.szVal != nullptr ? 1 : 0;
    default:
      return First32(Value) != 0 ? 1 : 0;
  }
}

// --------------------------------------------------------------------------
// Text forms

size_t Token::FormatInto(char* szOut, size_t nOutSize, int8_t nPrecision) const {
  Out out{szOut, nOutSize, 0};
  switch (nDataType) {
    case TY_UNDEFINED:
      out.Put(kEmptyText, 7);
      break;
    case TY_CHAR: {
      char c = Value.cVal[0];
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
      if (sz != nullptr) out.Put(sz, strlen(sz));
      break;
    }
    default:  // TY_LONG and any code not listed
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
    const int32_t l = nDataType == TY_LONG ? Value.lVal[0] : Value.nVal[0];
    *std::to_chars(szOut, szOut + 12, l).ptr = '\0';
    return;
  }
  FormatInto(szOut, SIZE_MAX, nPrecision);
}

size_t Token::FetchAsString(char* szOut, size_t nOutSize, int8_t nPrecision) const {
  return FormatInto(szOut, szOut != nullptr ? nOutSize : 0, nPrecision);
}

size_t Token::TextLength(int8_t nPrecision) const {
  if (IsTextType(nDataType)) return Value.szVal != nullptr ? strlen(Value.szVal) : 0;
  char rgc[kMaxScalarText];
  return FormatInto(rgc, sizeof rgc, nPrecision);
}

size_t Token::FetchAsStringWithEscapeCharacters(char* szOut, size_t nOutSize,
                                                int8_t nPrecision) const {
  if (szOut == nullptr) nOutSize = 0;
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
  if (nDataType == TY_STRING && Value.szVal[0] == '"') {
    size_t nLen = strlen(Value.szVal);
    Out out{szOut, nOutSize, 0};
    if (nLen >= 2) out.Put(Value.szVal + 1, nLen - 2);
    return out.Finish();
  }
  return FormatInto(szOut, nOutSize, 6);
}

void Token::FetchStringLiteral(char* szOut) const {
  if (szOut == nullptr) return;
  FetchStringLiteral(szOut, SIZE_MAX);
}

const char* Token::FetchStringPointer() const {
  if (IsTextType(nDataType)) return Value.szVal;
  FormatInto(szStringPointerBuffer, sizeof szStringPointerBuffer, 6);
  return szStringPointerBuffer;
}

// --------------------------------------------------------------------------
// Comparisons

int16_t Token::Match(char c, int16_t nIndex) const {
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
  if (Value.szVal == nullptr) return 1;
  for (const char* pc = Value.szVal; *pc != '\0'; ++pc)
    if (*pc != c) return 0;
  return 1;
}

int16_t Token::MatchPrefix(const char* szPrefix) const {
  if (szPrefix == nullptr || nDataType != TY_STRING || Value.szVal == nullptr) return 0;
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
constexpr TypeName kTypeAliases[] = {
    {TY_SHORT, "int"},   {TY_SHORT, "short"},   {TY_LONG, "long"},
    {TY_FLOAT, "float"}, {TY_DOUBLE, "double"}, {TY_CHAR, "char"},
};
}  // namespace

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

uint16_t Token::MapStringToType(const char* szName) {
  if (szName == nullptr) return TY_UNDEFINED;
  for (const TypeName& t : kTypeNames)
    if (strcmp(t.szName, szName) == 0) return t.nType;
  for (const TypeName& t : kTypeAliases)
    if (strcmp(t.szName, szName) == 0) return t.nType;
  return TY_UNDEFINED;
}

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

void Token::Print(std::ostream& os) const {
  os << "R " << static_cast<int16_t>(nRow) << " C " << static_cast<int16_t>(nCol) << ": "
     << DisplayName(nDataType) << '\n';
  char rgc[kMaxScalarText];
  if (IsTextType(nDataType)) {
    if (Value.szVal != nullptr) os << Value.szVal;
  } else {
    FormatInto(rgc, sizeof rgc, 6);
    os << rgc;
  }
  os << '\n';
}

// --------------------------------------------------------------------------
// Byte forms

namespace {

// Width of one element of the value by type, for byte order.
int ElementWidth(uint16_t nType) {
  switch (nType) {
    case TY_BOOL:
    case TY_SHORT:
      return 2;
    case TY_LONG:
    case TY_FLOAT:
    case TY_TOKEN:
      return 4;
    case TY_DOUBLE:
      return 8;
    default:
      return 1;
  }
}

// Converts the 8 value bytes between host order and little-endian.
void SwapValueBytes(uint8_t* pb, uint16_t nType) {
  if constexpr (std::endian::native == std::endian::little) {
    (void)pb;
    (void)nType;
  } else {
    int w = ElementWidth(nType);
    for (int i = 0; i < 8; i += w)
      for (int a = i, b = i + w - 1; a < b; ++a, --b) std::swap(pb[a], pb[b]);
  }
}

void PutLE16(std::ostream& os, uint16_t n) {
  char rgc[2] = {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)};
  os.write(rgc, 2);
}

[[noreturn]] void StreamFailure(std::istream& is) {
  is.setstate(std::ios::failbit);
  throw ulPalladinAbort;
}

// Reads exactly n bytes or fails.
void ReadExact(std::istream& is, void* pv, size_t n) {
  std::streambuf* psb = is.rdbuf();
  if (psb == nullptr || static_cast<size_t>(psb->sgetn(static_cast<char*>(pv),
                                                       static_cast<std::streamsize>(n))) != n) {
    is.setstate(std::ios::eofbit);
    StreamFailure(is);
  }
}

uint16_t ReadLE16(std::istream& is) {
  uint8_t rgb[2];
  ReadExact(is, rgb, 2);
  return static_cast<uint16_t>(rgb[0] | (rgb[1] << 8));
}

// Reads the rest of a line (to a line feed, which is consumed, or to the
// end of the stream), keeping at most nMax characters and cutting at the
// first carriage return. Fails when not even a line end could be read.
std::string ReadLine(std::istream& is, size_t nMax) {
  std::string str;
  std::streambuf* psb = is.rdbuf();
  if (psb == nullptr) StreamFailure(is);
  bool bAny = false;
  for (;;) {
    int ch = psb->sbumpc();
    if (ch == std::char_traits<char>::eof()) {
      is.setstate(std::ios::eofbit);
      break;
    }
    bAny = true;
    if (ch == '\n') break;
    if (str.size() < nMax) str.push_back(static_cast<char>(ch));
  }
  if (!bAny) StreamFailure(is);
  size_t nCR = str.find('\r');
  if (nCR != std::string::npos) str.resize(nCR);
  return str;
}

// Formatted input of one number: white space skipped, then the longest run
// of characters a number can hold (at most 64). Fails at the end of the
// stream or when no character was taken.
std::string ReadNumberWord(std::istream& is, bool bReal) {
  std::streambuf* psb = is.rdbuf();
  if (psb == nullptr) StreamFailure(is);
  int ch = psb->sgetc();
  while (ch != std::char_traits<char>::eof() && numtext::IsSpace(static_cast<char>(ch)))
    ch = psb->snextc();
  std::string str;
  while (ch != std::char_traits<char>::eof() && str.size() < 64) {
    char c = static_cast<char>(ch);
    bool bTake = (c >= '0' && c <= '9') || ((c == '+' || c == '-') && str.empty());
    if (bReal && !bTake) {
      char cPrev = str.empty() ? '\0' : str.back();
      bTake = c == '.' || c == 'e' || c == 'E' || c == 'x' || c == 'X' || c == 'p' || c == 'P' ||
              (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'i' || c == 'n' ||
              c == 't' || c == 'y' || c == 'I' || c == 'N' || c == 'T' || c == 'Y' ||
              ((c == '+' || c == '-') &&
               (cPrev == 'e' || cPrev == 'E' || cPrev == 'p' || cPrev == 'P'));
    }
    if (!bTake) break;
    str.push_back(c);
    ch = psb->snextc();
  }
  if (ch == std::char_traits<char>::eof()) is.setstate(std::ios::eofbit);
  if (str.empty()) StreamFailure(is);
  return str;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Token& tok) {
  os.put(static_cast<char>(0x30 + StreamCodeOf(tok.nDataType)));
  PutLE16(os, tok.nRow);
  PutLE16(os, tok.nCol);
  PutLE16(os, tok.nRadix);
  if (IsTextType(tok.nDataType)) {
    uint64_t ulLen = tok.Value.szVal != nullptr ? strlen(tok.Value.szVal) : 0;
    uint8_t rgb[8];
    for (int i = 0; i < 8; ++i) rgb[i] = static_cast<uint8_t>(ulLen >> (8 * i));
    os.write(reinterpret_cast<const char*>(rgb), 8);
    if (ulLen > 0) os.write(tok.Value.szVal, static_cast<std::streamsize>(ulLen));
  } else {
    uint8_t rgb[8];
    memcpy(rgb, tok.Value.rgb, 8);
    SwapValueBytes(rgb, tok.nDataType);
    os.write(reinterpret_cast<const char*>(rgb), 8);
  }
  return os;
}

std::istream& operator>>(std::istream& is, Token& tok) {
  tok.UnInitialize();
  std::streambuf* psb = is.rdbuf();
  int ch = psb != nullptr ? psb->sbumpc() : std::char_traits<char>::eof();
  if (ch == std::char_traits<char>::eof()) {
    is.setstate(std::ios::eofbit);
    StreamFailure(is);
  }
  const int8_t nB = static_cast<int8_t>(static_cast<uint8_t>(ch));
  const int nH = nB / 16;
  const uint8_t nL = static_cast<uint8_t>(ch) & 0x0F;
  try {
    if (nH >= 1 && nH <= 3) {
      uint16_t nType = TypeOfStreamCode(nL);
      uint16_t nRow = Token::kNoPosition, nCol = Token::kNoPosition;
      uint8_t nRadix = 10;
      if (nH >= 2) {
        nRow = tok.nRow;
        nCol = tok.nCol;
        nRow = ReadLE16(is);
        nCol = ReadLE16(is);
      }
      if (nH == 3) nRadix = static_cast<uint8_t>(ReadLE16(is) & 0xFF);
      uint8_t rgb[8];
      ReadExact(is, rgb, 8);
      if (IsTextType(nType)) {
        uint32_t ulLen = static_cast<uint32_t>(rgb[0]) | (static_cast<uint32_t>(rgb[1]) << 8) |
                         (static_cast<uint32_t>(rgb[2]) << 16) |
                         (static_cast<uint32_t>(rgb[3]) << 24);
        if (ulLen > Token::kMaxTextLength) StreamFailure(is);
        // Bounded by kMaxTextLength, read into a scratch area before the
        // token allocates anything.
        char rgcText[Token::kMaxTextLength + 1];
        ReadExact(is, rgcText, ulLen);
        tok.StoreText(rgcText, ulLen, nType);
      } else {
        SwapValueBytes(rgb, nType);
        memcpy(tok.Value.rgb, rgb, 8);
        tok.nDataType = nType;
      }
      if (nH >= 2) {
        tok.nRow = nRow;
        tok.nCol = nCol;
      }
      if (nH == 3) tok.nRadix = nRadix;
    } else if (nB < 0 || nB > 9) {
      // A type-name line, then a value line.
      std::string strName(1, static_cast<char>(ch));
      strName += ReadLine(is, 79);
      size_t nCR = strName.find('\r');
      if (nCR != std::string::npos) strName.resize(nCR);
      static const struct {
        const char* szName;
        uint16_t nType;
      } kNames[] = {{"Float64", TY_DOUBLE}, {"Int16", TY_SHORT},   {"String", TY_STRING},
                    {"Int32", TY_LONG},     {"Float32", TY_FLOAT}, {"Char", TY_CHAR},
                    {"Boolean", TY_BOOL}};
      uint16_t nType = 0xFFFF;
      for (const auto& n : kNames)
        if (strName == n.szName) nType = n.nType;
      if (nType == 0xFFFF) {
        tok.UnInitialize();
        throw Exception(402, "Unable to determine token data type");
      }
      tok.nDataType = nType;
      std::string strValue = ReadLine(is, 254);
      tok.SetValueFromString(strValue.c_str());
    } else {
      // Stream code and a formatted value.
      tok.nDataType = TypeOfStreamCode(static_cast<uint8_t>(nB));
      switch (nB) {
        case 1: {
          int c = psb->sgetc();
          while (c != std::char_traits<char>::eof() && numtext::IsSpace(static_cast<char>(c)))
            c = psb->snextc();
          if (c == std::char_traits<char>::eof()) {
            is.setstate(std::ios::eofbit);
            StreamFailure(is);
          }
          psb->sbumpc();
          tok.SetValue(static_cast<char>(c));
          break;
        }
        case 2: {
          int32_t l = 0;
          if (!numtext::ParseInt32(ReadNumberWord(is, false).c_str(), &l)) StreamFailure(is);
          tok.SetValueBool(l != 0 ? 1 : 0);
          break;
        }
        case 4: {
          int32_t l = 0;
          if (!numtext::ParseInt32(ReadNumberWord(is, false).c_str(), &l)) StreamFailure(is);
          tok.SetValue(l);
          break;
        }
        case 5: {
          float f = 0;
          if (!numtext::ParseFloat(ReadNumberWord(is, true).c_str(), &f)) StreamFailure(is);
          tok.SetValue(f);
          break;
        }
        case 6: {
          double db = 0;
          if (!numtext::ParseDouble(ReadNumberWord(is, true).c_str(), &db)) StreamFailure(is);
          tok.SetValue(db);
          break;
        }
        case 7: {
          std::string str = ReadLine(is, 254);
          tok.SetValue(str.c_str());
          break;
        }
        default: {  // 0, 3, 8, 9
          int32_t l = 0;
          if (!numtext::ParseInt32(ReadNumberWord(is, false).c_str(), &l)) StreamFailure(is);
          tok.SetValue(numtext::SaturateInt16(l));
          break;
        }
      }
    }
  } catch (...) {
    tok.UnInitialize();
    throw;
  }
  if (tok.nDataType == TY_COLLECTION) memset(tok.Value.rgb, 0, sizeof tok.Value.rgb);
  return is;
}

}  // namespace palladin

// --------------------------------------------------------------------------
// Exception's constructor with the offending token.

namespace palladin {

Exception::Exception(int16_t nCode, Token* ptok, const char* szDetail)
    : Exception(nCode, ptok != nullptr ? static_cast<int16_t>(ptok->_get_nRow()) : 0,
                ptok != nullptr ? static_cast<int16_t>(ptok->_get_nCol()) : 0,
                ptok != nullptr ? ptok->FetchStringPointer() : "", szDetail) {}

}  // namespace palladin
