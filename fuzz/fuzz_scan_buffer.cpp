// Fuzz target for the scanner over arbitrary bytes: BuildToken over a NUL-
// terminated buffer and over a stream of the same bytes, with and without
// widened character classes and look-ahead.
//
// Scanning must end (every call consumes input), throw only Exception 274 or
// 292, and give the same tokens from the buffer and from the stream (which
// also holds the bytes after the first zero byte, where both end).

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <palladin/baseobj/lex.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

struct Seen {
  uint16_t nType;
  std::string strText;
  uint16_t nRow;
  uint16_t nCol;
};

// Scans everything; returns the exception code (0 when none).
int ScanAll(Scanner& scan, std::vector<Seen>& v, bool bLookAhead) {
  try {
    for (int i = 0; i < 100000; ++i) {
      if (bLookAhead && (i % 3) == 0) {
        (void)scan.PeekTokenPtr();
        (void)scan.PeekToken2AheadPtr();
        (void)scan.PeekNumeric();
      }
      std::unique_ptr<Token> ptok(scan.GetTokenPtr());
      if (!ptok) return 0;
      std::string str(ptok->TextLength(6), '\0');
      ptok->FetchAsString(str.data(), str.size() + 1, 6);
      v.push_back({ptok->_get_nDataType(), str, ptok->_get_nRow(), ptok->_get_nCol()});
    }
    Check(false);  // more tokens than bytes
  } catch (Exception& e) {
    Check(e._get_nException() == 274 || e._get_nException() == 292);
    return e._get_nException();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  static bool bInit = [] {
    Exception::_set_bDisableMessageBoxes(1);
    return true;
  }();
  (void)bInit;
  if (nSize == 0) return 0;
  // The first byte chooses the options.
  const uint8_t bOptions = pbData[0];
  std::string strText(reinterpret_cast<const char*>(pbData + 1), nSize - 1);
  size_t nNul = strText.find('\0');
  std::string strBuffer = strText.substr(0, nNul);  // what the buffer scan sees

  auto configure = [bOptions](Scanner& scan) {
    if (bOptions & 1) scan._set_bIgnoreComments(1);
    if (bOptions & 2) scan._set_bDisableReservedWords(1);
    if (bOptions & 4) scan._set_bRecognizeStringLiterals(0);
    if (bOptions & 8) {
      for (int c = 0x80; c < 0xFF; ++c) {
        scan.AugmentStringStartSpec(static_cast<char>(c));
        scan.AugmentStringSpec(static_cast<char>(c));
      }
    }
    if (bOptions & 16) {
      scan.AugmentStringSpec('.');
      scan.AugmentStringSpec('\\');
      scan.DiminishStringSpec('_');
    }
  };
  const bool bLookAhead = (bOptions & 32) != 0;

  std::vector<Seen> vBuf;
  Scanner scanBuf(nullptr);
  configure(scanBuf);
  scanBuf._set_pcBuffer(strBuffer.c_str());
  int nBuf = ScanAll(scanBuf, vBuf, bLookAhead);

  // The stream gets every byte: a zero byte must end it as it ends the
  // buffer.
  std::vector<Seen> vStream;
  std::istringstream is(strText);
  Scanner scanStream(&is);
  configure(scanStream);
  int nStream = ScanAll(scanStream, vStream, bLookAhead);

  Check(nBuf == nStream);
  Check(vBuf.size() == vStream.size());
  for (size_t i = 0; i < vBuf.size(); ++i) {
    Check(vBuf[i].nType == vStream[i].nType);
    Check(vBuf[i].strText == vStream[i].strText);
    Check(vBuf[i].nRow == vStream[i].nRow && vBuf[i].nCol == vStream[i].nCol);
  }

  // Character-level look-ahead over the same bytes.
  Scanner scanChars(nullptr);
  scanChars._set_pcBuffer(strBuffer.c_str());
  size_t nPos = 0;
  while (nPos < strBuffer.size()) {
    char c = scanChars.PeekChar();
    Check(c == strBuffer[nPos]);
    for (size_t k = 1; k < 4; ++k) {
      char cAhead = scanChars.PeekNextChar();
      Check(cAhead == (nPos + k < strBuffer.size() ? strBuffer[nPos + k] : '\0'));
    }
    Check(scanChars.NextChar() == strBuffer[nPos]);
    ++nPos;
  }
  Check(scanChars.NextChar() == '\0');
  return 0;
}
