// CrTree. The members CrTree shares with CrDictionary come from
// cpcoll/crkeyed.h.

#include <palladin/cpcoll/crtree.h>

#include <palladin/util/pstring.h>
#include <palladin/util/reporter.h>

#include "crkeyed.h"

namespace palladin {

namespace {
const char kModule[] = "cpcoll/crtree";
}  // namespace

// The tree is created uncounted; after the nil check, AddRef takes the single reference that the
// destructor's Release later gives back.
CrTree::CrTree() : ptreeThe(new CPTree()) {
  PALLADIN_FAIL_IF_NIL_TEXT(kModule, ptreeThe, "ptreeThe");
  ptreeThe->AddRef();
}

CrTree::~CrTree() {
  // RemoveAll runs while ptreeThe is still held, so each element's reference is released before
  // the tree itself goes.
  RemoveAll();
  ptreeThe->Release();
}

PALLADIN_CRKEYED_MEMBERS(CrTree, ptreeThe)

CPCollection* CrTree::AllThatInternalContainer(PFNCONDIC, void*) {
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1==0");
}

void CrTree::ForEach(PFNITERATEKEY, void*) {
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1==0");
}

CPInternalContainer* CrTree::RetrieveInternalContainer() {
  return ptreeThe->RetrieveLeaf();
}

void* CrTree::NextThat(PFNCOND pfnTest, void* pvData) {
  return ptreeThe->NextThat(pfnTest, pvData);
}

}  // namespace palladin
