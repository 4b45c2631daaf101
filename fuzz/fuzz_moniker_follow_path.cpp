// Fuzz target for path texts followed over a value tree:
// PMoniker::ScanPath with the tree as context (nested [path] index steps
// included), then FollowPath in the three modes, and
// PalladinMoniker::TraversePath of the same text.
//
// Scanning answers 1 or throws 214, 274 or 292. A node found in mode 0 is
// a value of the tree; mode 1 finds or creates; mode -1 hands a detached
// node to the caller with one reference. Every input ends with the live
// objects and the EdgeSpec pool where they started.

#include <stddef.h>
#include <stdint.h>

#include <string>

#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/mnkr.h>
#include <palladin/util/createable.h>

#include "moniker_setup.h"

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

bool IsPathCode(int16_t n) {
  return n == 214 || n == 274 || n == 292;
}

// root { a { b = 1, c { d = 2 }, i = 0 }, list { 10, 20, 30 }, idx = 2,
//        s = "text" }
CPValue* BuildTree() {
  CPValue* root = new CPValue();
  root->AddRef();
  root->_set_szName("root");
  CPValue* a = root->AddSubvalue(new CPValue(), "a", 0);
  a->AddSubvalue(int32_t{1}, "b", 0);
  a->AddSubvalue(new CPValue(), "c", 0)->AddSubvalue(int32_t{2}, "d", 0);
  a->AddSubvalue(int32_t{0}, "i", 0);
  CPValue* list = root->AddSubvalue(new CPValue(), "list", 0);
  for (int32_t l : {10, 20, 30}) list->AddSubvalue(l, nullptr, 0);
  root->AddSubvalue(int32_t{2}, "idx", 0);
  root->AddSubvalue("text", "s", 0);
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  fuzzsupport::PrepareMonikersOnce();
  if (nSize == 0 || nSize > 2048) return 0;
  // The first byte chooses the skip and whether the path is followed from
  // the root or from its first sub-value.
  const uint8_t bOptions = pbData[0];
  const int16_t nSkip = static_cast<int16_t>(bOptions & 7);
  const std::string strPath(reinterpret_cast<const char*>(pbData + 1), nSize - 1);

  const uint32_t ulInstances = Createable::ulInstanceCount;
  const int nPool = EdgeSpec::Pool()->_get_nFreeCount();
  CPValue* root = BuildTree();
  Navigable* pnvgStart = (bOptions & 8) != 0 ? root->GetSubvalueByIndex(0) : root;
  try {
    PMoniker mnk;
    Check(mnk.ScanPath(strPath.c_str(), root) == 1);
    Navigable* pnvgFound = mnk.FollowPath(pnvgStart, 0, nSkip);
    Check(pnvgFound == nullptr || dynamic_cast<CPValue*>(pnvgFound) != nullptr);
    Navigable* pnvgMade = mnk.FollowPath(pnvgStart, 1, nSkip);
    if (pnvgFound != nullptr) Check(pnvgMade == pnvgFound);
    Navigable* pnvgTaken = mnk.FollowPath(pnvgStart, -1, nSkip);
    if (pnvgTaken != nullptr) {
      Check(pnvgTaken->_get_nRefCount() >= 1);
      pnvgTaken->Release();
    }
    // The same text as the value tree's moniker, walked from the root.
    PalladinMoniker mnkValue;
    mnkValue.ScanPath(strPath.c_str());
    (void)mnkValue.TraversePath(root, 0);
    if (void* pv = mnkValue.TraversePath(root, -1)) static_cast<CPValue*>(pv)->Release();
  } catch (const Exception& e) {
    Check(IsPathCode(e._get_nException()) || e._get_nException() == 270 ||
          e._get_nException() == 271 || e._get_nException() == 1);
  }
  root->Release();
  Check(EdgeSpec::Pool()->_get_nFreeCount() == nPool);
  // Every byte of a short path gives at most one step in one of the live
  // monikers (nested paths included), so they fit in the pool.
  if (nSize < 120)
    Check(Createable::ulInstanceCount == ulInstances);
  else
    fuzzsupport::PrepareMonikers();  // the pool's specs all with their buffers again
  return 0;
}
