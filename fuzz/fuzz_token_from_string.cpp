// Fuzz target for the token's readers of text: SetValueFromString under
// every type, SetValue of a text, a text token changed to every type, and
// the type-name form of the byte-stream reader (a name line and a value
// line).
//
// Every result must format within its reported length, and numbers must
// convert without undefined behaviour (the sanitizers watch the casts).

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <sstream>
#include <string>

#include <palladin/baseobj/token.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

const uint16_t kTypes[] = {TY_UNDEFINED, TY_CHAR,   TY_BOOL,    TY_SHORT, TY_LONG,      TY_FLOAT,
                           TY_DOUBLE,    TY_STRING, TY_COMMENT, TY_TOKEN, TY_COLLECTION};
const char* kNames[] = {"Float64", "Int16", "String", "Int32", "Float32", "Char", "Boolean"};

void Exercise(const Token& tok) {
  for (int8_t p : {int8_t{6}, int8_t{-12}, int8_t{0}, int8_t{-128}, int8_t{127}}) {
    size_t n = tok.TextLength(p);
    std::string str(n, '\0');
    Check(tok.FetchAsString(str.data(), n + 1, p) == n);
    Check(strlen(str.c_str()) <= n);
  }
  (void)tok.FetchChar(0);
  (void)tok.FetchShort(0);
  (void)tok.FetchLong(0);
  (void)tok.FetchFloat(0);
  (void)tok.FetchDouble();
  (void)tok.FetchBool();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  static bool bInit = [] {
    Exception::_set_bDisableMessageBoxes(1);
    return true;
  }();
  (void)bInit;
  std::string strText(reinterpret_cast<const char*>(pbData), nSize);
  const char* szText = strText.c_str();  // stops at the first NUL

  for (uint16_t nType : kTypes) {
    Token tok;
    tok._set_nDataType(nType);
    tok.SetValueFromString(szText);
    Exercise(tok);
    for (uint8_t nRadix : {2, 8, 16}) {
      tok._set_nRadix(nRadix);
      Exercise(tok);
    }
  }
  {
    Token tok;
    tok.SetValue(szText);
    Exercise(tok);
    Check(tok._get_nDataType() == TY_UNDEFINED || tok.TextLength(6) == strlen(szText));
  }
  // The text changed to every type: read by the conversion rules, then freed.
  for (uint16_t nType : kTypes) {
    Token tok;
    tok.SetText(szText, strlen(szText), TY_STRING);
    const double dbBefore = tok.FetchDouble();
    const int32_t lBefore = tok.FetchLong();
    tok._set_nDataType(nType);
    Check(tok._get_nDataType() == nType);
    Exercise(tok);
    if (nType == TY_DOUBLE) Check(tok.FetchDouble() == dbBefore || dbBefore != dbBefore);
    if (nType == TY_LONG) Check(tok.FetchLong() == lBefore);
    if (nType == TY_STRING) Check(tok.TextLength(6) == strlen(szText));
  }
  for (const char* szName : kNames) {
    std::istringstream is(std::string(szName) + "\r\n" + strText);
    Token tok;
    try {
      is >> tok;
    } catch (uint32_t ul) {
      Check(ul == ulPalladinAbort);
      continue;
    }
    Exercise(tok);
  }
  return 0;
}
