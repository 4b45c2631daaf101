// ProxyValue's base behaviour and text conversions; TokenProxyValue over a
// counted Token.
#include <palladin/baseobj/proxyval.h>

#include <stdlib.h>
#include <string.h>

#include <string>

namespace palladin {

namespace {

// Writes str into szOut bounded by nOutSize; answers str's length.
size_t CopyBounded(const char* sz, size_t nLength, char* szOut, size_t nOutSize) {
  // A null or zero-size buffer gets nothing written; otherwise the text is cut to nOutSize - 1
  // chars plus a terminator. The full length is always answered, so text of length 10 into size 4
  // copies 3 chars and answers 10, telling the caller it was cut.
  if (szOut != nullptr && nOutSize > 0) {
    const size_t n = nLength < nOutSize - 1 ? nLength : nOutSize - 1;
    memcpy(szOut, sz, n);
    szOut[n] = '\0';
  }
  return nLength;
}

// The whole text of a bounded reader.
template <typename Reader>
std::string ReadAll(Reader read) {
  // First try with kMaxScalarText + 1 bytes; a reader answering a length at least the buffer size
  // has truncated, so the read is repeated with length + 1 bytes, room for the text and its
  // terminator.
  std::string s(Token::kMaxScalarText + 1, '\0');
  size_t n = read(s.data(), s.size());
  if (n >= s.size()) {
    s.assign(n + 1, '\0');
    n = read(s.data(), s.size());
  }
  // Keeps the reported length, or size - 1 when the second read still reports more than fits.
  s.resize(n < s.size() ? n : s.size() - 1);
  return s;
}

}  // namespace

size_t ProxyValue::FetchStringLiteral(char* szOut, size_t nOutSize) {
  // The base value has no text: an empty string and length 0.
  return CopyBounded("", 0, szOut, nOutSize);
}

size_t ProxyValue::FetchAsString(char* szOut, size_t nOutSize) {
  return CopyBounded("", 0, szOut, nOutSize);
}

int16_t ProxyValue::SetFromToken(const Token& tok) {
  // The type is set first so SetFromString below parses the text for the token's type; the answer
  // is 1 whatever the parse gives.
  SetDataType(static_cast<int16_t>(tok._get_nDataType()));
  const std::string s = ReadAll([&](char* sz, size_t n) { return tok.FetchAsString(sz, n, 6); });
  SetFromString(s.c_str());
  return 1;
}

int16_t ProxyValue::SetFromString(const char* szText) {
  if (szText == nullptr) return 0;
  // Text containing "<empty>" anywhere makes the value undefined instead of being parsed.
  if (strstr(szText, "<empty>") != nullptr) {
    SetDataType(TY_UNDEFINED);
    return 0;
  }
  // Parsing follows the current type with no error check: digits that cannot be read give 0,
  // TY_CHAR keeps only the first char, and TY_LONG and any other type not listed are read as
  // 32-bit integers.
  switch (GetDataType()) {
    case TY_CHAR:
      SetValue(szText[0]);
      break;
    case TY_BOOL:
      // Any nonzero number gives 1: "2" gives 1, while "true" gives 0 because strtol reads no
      // digits.
      SetValueBool(strtol(szText, nullptr, 10) != 0 ? 1 : 0);
      break;
    case TY_SHORT:
      SetValue(static_cast<int16_t>(strtol(szText, nullptr, 10)));
      break;
    case TY_FLOAT:
      SetValue(strtof(szText, nullptr));
      break;
    case TY_DOUBLE:
      SetValue(strtod(szText, nullptr));
      break;
    case TY_STRING:
      SetValue(szText);
      break;
    default:
      SetValue(static_cast<int32_t>(strtol(szText, nullptr, 10)));
      break;
  }
  return 0;
}

int16_t ProxyValue::IsStringLiteral() {
  if (GetDataType() != TY_STRING) return 0;
  char sz[2];
  // A two-byte buffer is enough to read the first char, and a leading double quote marks a
  // literal.
  FetchAsString(sz, sizeof sz);
  return sz[0] == '"' ? 1 : 0;
}

int16_t ProxyValue::CopyToToken(Token* ptokOut) {
  if (ptokOut == nullptr) return 0;
  // The token is cleared first, so a type not listed leaves it cleared while still answering 1.
  ptokOut->UnInitialize();
  switch (GetDataType()) {
    case TY_CHAR:
      ptokOut->SetValue(FetchChar(), 0);
      break;
    case TY_BOOL:
      ptokOut->SetValueBool(FetchBool());
      break;
    case TY_SHORT:
      ptokOut->SetValue(FetchShort(), 0);
      break;
    case TY_LONG:
      ptokOut->SetValue(FetchLong(), 0);
      break;
    case TY_FLOAT:
      ptokOut->SetValue(FetchFloat(), 0);
      break;
    case TY_DOUBLE:
      ptokOut->SetValue(FetchDouble());
      break;
    case TY_STRING: {
      // Strings go through ReadAll so text longer than one buffer is copied whole.
      const std::string s = ReadAll([&](char* sz, size_t n) { return FetchAsString(sz, n); });
      ptokOut->SetValue(s.c_str());
      break;
    }
    default:
      break;
  }
  return 1;
}

TokenProxyValue::~TokenProxyValue() {
  if (ptok != nullptr) ptok->Release();
}

void TokenProxyValue::CreateToken() {
  Token* ptokNew = new Token();
  // The new token's reference is taken before the old one is given back.
  ptokNew->AddRef();
  if (ptok != nullptr) ptok->Release();
  ptok = ptokNew;
}

void TokenProxyValue::SetToken(Token* ptokNew) {
  // Adding before releasing keeps the token alive when it is the one already held.
  if (ptokNew != nullptr) ptokNew->AddRef();
  if (ptok != nullptr) ptok->Release();
  ptok = ptokNew;
}

uint16_t TokenProxyValue::GetDataType() {
  return ptok != nullptr ? ptok->_get_nDataType() : 0;
}

int16_t TokenProxyValue::SetDataType(int16_t nType) {
  if (ptok == nullptr) return 0;
  ptok->_set_nDataType(static_cast<uint16_t>(nType));
  return 1;
}

// Each generated setter answers 0 and does nothing when no token is held.
#define PROXY_SET(ARG, CALL)                 \
  int16_t TokenProxyValue::SetValue(ARG v) { \
    if (ptok == nullptr) return 0;           \
    CALL;                                    \
    return 1;                                \
  }
PROXY_SET(const char*, ptok->SetValue(v))
PROXY_SET(double, ptok->SetValue(v))
PROXY_SET(float, ptok->SetValue(v, 0))
PROXY_SET(int32_t, ptok->SetValue(v, 0))
PROXY_SET(int16_t, ptok->SetValue(v, 0))
PROXY_SET(char, ptok->SetValue(v, 0))
#undef PROXY_SET

int16_t TokenProxyValue::SetValueBool(int16_t b) {
  if (ptok == nullptr) return 0;
  ptok->SetValueBool(b);
  return 1;
}

char TokenProxyValue::FetchChar() {
  return ptok != nullptr ? ptok->FetchChar(0) : 0;
}
int16_t TokenProxyValue::FetchShort() {
  return ptok != nullptr ? ptok->FetchShort(0) : 0;
}
int16_t TokenProxyValue::FetchBool() {
  return ptok != nullptr ? ptok->FetchBool() : 0;
}
int32_t TokenProxyValue::FetchLong() {
  return ptok != nullptr ? ptok->FetchLong(0) : 0;
}
float TokenProxyValue::FetchFloat() {
  return ptok != nullptr ? ptok->FetchFloat(0) : 0.0f;
}
double TokenProxyValue::FetchDouble() {
  return ptok != nullptr ? ptok->FetchDouble() : 0.0;
}

size_t TokenProxyValue::FetchStringLiteral(char* szOut, size_t nOutSize) {
  // With no token the base answer is used: empty text, length 0.
  if (ptok == nullptr) return ProxyValue::FetchStringLiteral(szOut, nOutSize);
  return ptok->FetchStringLiteral(szOut, nOutSize);
}

size_t TokenProxyValue::FetchAsString(char* szOut, size_t nOutSize) {
  if (ptok == nullptr) return ProxyValue::FetchAsString(szOut, nOutSize);
  return ptok->FetchAsString(szOut, nOutSize, 6);
}

}  // namespace palladin
