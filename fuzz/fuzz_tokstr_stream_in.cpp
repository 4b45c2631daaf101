// Fuzz target for TokenStream::StreamIn over arbitrary bytes.
//
// Any input must load or throw Exception 402 (its own or a token's); a
// failed load leaves the stream as it was. A load must write back to bytes
// that load to the same stream, and those bytes must write back unchanged.
// Every token and stream is released at the end (the count of live library
// objects returns to where it was).

#include <stddef.h>
#include <stdint.h>

#include <sstream>
#include <string>

#include <palladin/baseobj/tokstr.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

std::string Bytes(const TokenStream& ts) {
  std::ostringstream os;
  Check(ts.StreamOut(os) == 1);
  return os.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  static bool bInit = [] {
    Exception::_set_bDisableMessageBoxes(1);
    return true;
  }();
  (void)bInit;
  const uint32_t ulLive = Createable::ulInstanceCount;
  {
    TokenStream ts;
    ts.ScanBuffer("kept // kept");
    const std::string strBefore = Bytes(ts);
    std::istringstream is(std::string(reinterpret_cast<const char*>(pbData), nSize));
    bool bLoaded = false;
    try {
      bLoaded = ts.StreamIn(is) == 1;
    } catch (Exception& e) {
      Check(e._get_nException() == 402);
    }
    if (!bLoaded) {
      Check(Bytes(ts) == strBefore);
    } else {
      const std::string strOut = Bytes(ts);
      TokenStream ts2;
      std::istringstream is2(strOut);
      Check(ts2.StreamIn(is2) == 1);
      Check(ts2.Length() == ts.Length());
      Check(ts2.CommentCount() == ts.CommentCount());
      Check(Bytes(ts2) == strOut);
      // Reading and the text forms work on whatever was loaded.
      CPString str;
      ts.DumpText(&str, 0, 0, 0);
      ts.DumpText(&str, 1, 1, 0);
      while (ts.GetToken() != nullptr) {
      }
      try {
        ts.ProduceBuffer(&str);
      } catch (Exception& e) {
        Check(e._get_nException() == 307);
      }
    }
  }
  Check(Createable::ulInstanceCount == ulLive);
  return 0;
}
