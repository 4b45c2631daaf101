// Fuzz target for TokenStream::ScanBuffer and ProduceBuffer: the rebuilt
// source scans back to the same tokens and comments (types and texts).
//
// The first input byte picks string-literal recognition; the rest is the
// text (cut at its first NUL, as ScanBuffer reads it). Scanning may throw
// only the scanner's 274 and 292, rebuilding only 307 (a layout step past
// 200 rows or columns); the rebuilt text must scan without any exception.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <palladin/baseobj/tokstr.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

struct Item {
  uint16_t nType;
  std::string strText;
  bool operator==(const Item& o) const { return nType == o.nType && strText == o.strText; }
};

std::vector<Item> Items(const TokenStream& ts) {
  std::vector<Item> v;
  for (const CPList* plst : {&ts._get_lstTokens(), &ts._get_lstComments()})
    for (CPBucket* pbkt = plst->_get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext) {
      const Token* ptok = static_cast<const Token*>(pbkt->_get_pvData());
      std::string str(ptok->TextLength(6), '\0');
      ptok->FetchAsString(str.data(), str.size() + 1, 6);
      v.push_back({ptok->_get_nDataType(), str});
    }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  static bool bInit = [] {
    Exception::_set_bDisableMessageBoxes(1);
    return true;
  }();
  (void)bInit;
  if (nSize == 0) return 0;
  const char bLiterals = (pbData[0] & 1) == 0 ? 1 : 0;
  const std::string strText(reinterpret_cast<const char*>(pbData + 1), nSize - 1);
  const uint32_t ulLive = Createable::ulInstanceCount;
  {
    TokenStream ts;
    try {
      ts.ScanBuffer(strText.c_str(), bLiterals);
    } catch (Exception& e) {
      Check(e._get_nException() == 274 || e._get_nException() == 292);
      Check(ts.Length() == 0 && ts.CommentCount() == 0);
      return 0;
    }
    CPString str;
    try {
      Check(ts.ProduceBuffer(&str) == 1);
    } catch (Exception& e) {
      Check(e._get_nException() == 307);
      return 0;
    }
    TokenStream ts2;
    ts2.ScanBuffer(str._get_szBuffer(), bLiterals);
    Check(Items(ts2) == Items(ts));
  }
  Check(Createable::ulInstanceCount == ulLive);
  return 0;
}
