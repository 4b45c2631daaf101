// Fuzz target for Scanner::GetField / PeekField and Catenate2EOL over
// arbitrary bytes, with the delimiters and limits taken from the input.
//
// Only Exception 274 (and 292 from the line's tokens) may be thrown; a field
// never holds more than maxLen + 1 characters; a line never more than the
// text limit.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <sstream>
#include <string>

#include <palladin/baseobj/lex.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

const uint16_t kTypes[] = {TY_UNDEFINED, TY_CHAR,   TY_BOOL,    TY_SHORT, TY_LONG,       TY_FLOAT,
                           TY_DOUBLE,    TY_STRING, TY_COMMENT, TY_TOKEN, TY_COLLECTION, 0x4000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  static bool bInit = [] {
    Exception::_set_bDisableMessageBoxes(1);
    return true;
  }();
  (void)bInit;
  if (nSize < 4) return 0;
  // Header: maxLen (2 bytes), two delimiters; then the text.
  uint16_t nMaxLen = static_cast<uint16_t>(pbData[0] | (pbData[1] << 8)) % 300;
  std::string strText(reinterpret_cast<const char*>(pbData + 4), nSize - 4);
  size_t nNul = strText.find('\0');
  if (nNul != std::string::npos) strText.resize(nNul);

  {
    Scanner scan(nullptr);
    scan.AugmentFieldDelimiterSet(static_cast<char>(pbData[2]));
    scan.AugmentFieldDelimiterSet(static_cast<char>(pbData[3]));
    scan._set_pcBuffer(strText.c_str());
    for (int i = 0; i < 100000; ++i) {
      uint16_t nType = kTypes[i % (sizeof kTypes / sizeof kTypes[0])];
      std::unique_ptr<Token> ptok;
      try {
        if (i % 4 == 1) {
          Token* pPeek = scan.PeekField(static_cast<int16_t>(nType), nMaxLen);
          Token* pAgain = scan.PeekField(static_cast<int16_t>(nType), nMaxLen);
          Check(pPeek == pAgain);
        }
        ptok.reset(scan.GetField(static_cast<int16_t>(nType), nMaxLen));
      } catch (Exception& e) {
        Check(e._get_nException() == 274);
        Check(nMaxLen > 255 || strlen(e._get_szError()) > 0);
        break;
      }
      if (!ptok) break;
      if (ptok->_get_nDataType() == TY_STRING && ptok->_get_szVal() != nullptr)
        Check(strlen(ptok->_get_szVal()) <= static_cast<size_t>(nMaxLen) + 1u);
      (void)ptok->FetchDouble();
    }
  }

  {
    Scanner scan(nullptr);
    scan._set_pcBuffer(strText.c_str());
    try {
      for (int i = 0; i < 100000; ++i) {
        std::unique_ptr<Token> ptok(scan.Catenate2EOL());
        if (!ptok) break;
        Check(ptok->_get_nDataType() == TY_STRING);
        Check(strlen(ptok->_get_szVal()) <= Token::kMaxTextLength);
        if (i % 3 == 0) scan.Consume2EOL();
      }
    } catch (Exception& e) {
      Check(e._get_nException() == 274 || e._get_nException() == 292);
    }
  }
  return 0;
}
