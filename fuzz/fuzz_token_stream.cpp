// Fuzz target for the token byte-stream reader, every form it accepts.
//
// Any input must read cleanly, abort with ulPalladinAbort or throw
// Exception 402; after an abort or an exception the token is undefined. A
// clean read must write and read back to the same token.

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

std::string Text(const Token& tok) {
  std::string str(tok.TextLength(6), '\0');
  Check(tok.FetchAsString(str.data(), str.size() + 1, 6) == str.size());
  return str;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  static bool bInit = [] {
    Exception::_set_bDisableMessageBoxes(1);
    return true;
  }();
  (void)bInit;
  std::istringstream is(std::string(reinterpret_cast<const char*>(pbData), nSize));
  for (int i = 0; i < 8; ++i) {
    Token tok;
    try {
      is >> tok;
    } catch (uint32_t ul) {
      Check(ul == ulPalladinAbort);
      Check(tok._get_nDataType() == TY_UNDEFINED);
      break;
    } catch (Exception& e) {
      Check(e._get_nException() == 402);
      Check(tok._get_nDataType() == TY_UNDEFINED);
      break;
    }
    uint16_t nType = tok._get_nDataType();
    if (nType == TY_STRING || nType == TY_COMMENT)
      Check(tok._get_Value().szVal == nullptr ||
            strlen(tok._get_Value().szVal) <= Token::kMaxTextLength);
    // Every text form stays within its reported length.
    std::string strText = Text(tok);
    size_t nEsc = tok.FetchAsStringWithEscapeCharacters(nullptr, 0, -12);
    std::string strEsc(nEsc, '\0');
    Check(tok.FetchAsStringWithEscapeCharacters(strEsc.data(), nEsc + 1, -12) == nEsc);
    Check(nEsc <= 2 * tok.TextLength(-12));
    char rgc[16];
    tok.FetchStringLiteral(rgc, sizeof rgc);
    (void)tok.FetchDouble();
    (void)tok.FetchLong(1);
    (void)tok.FetchShort(3);
    (void)tok.FetchChar(2);
    std::ostringstream osPrint;
    tok.Print(osPrint);
    // Written and read again: the same token.
    std::stringstream ss;
    ss << tok;
    Token back;
    ss >> back;
    Check(back._get_nDataType() == nType);
    Check(back._get_nRow() == tok._get_nRow() && back._get_nCol() == tok._get_nCol());
    Check(back._get_nRadix() == tok._get_nRadix());
    Check(Text(back) == strText);
  }
  return 0;
}
