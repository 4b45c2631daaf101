// CrKeyedCollection and CrDictionary. The members CrDictionary shares with
// CrTree come from cpcoll/crkeyed.h.

#include <palladin/cpcoll/crdict.h>

#include <palladin/util/pstring.h>
#include <palladin/util/reporter.h>

#include "crkeyed.h"

namespace palladin {

namespace {
const char kModule[] = "cpcoll/crdict";
}  // namespace

CrKeyedCollection::~CrKeyedCollection() = default;

CrDictionary::CrDictionary() : pdctThe(new CPDictionary()) {
  PALLADIN_FAIL_IF_NIL_TEXT(kModule, pdctThe, "pdctThe");
  // Takes the one reference pdctThe holds, released in the destructor.
  pdctThe->AddRef();
}

CrDictionary::~CrDictionary() {
  // Runs first so each element's reference is released through itReleaseCreateable while the
  // dictionary still exists.
  RemoveAll();
  pdctThe->Release();
}

// Expands the adds, removes and forwards shared with CrTree, each acting on pdctThe.
PALLADIN_CRKEYED_MEMBERS(CrDictionary, pdctThe)

CPCollection* CrDictionary::AllThatInternalContainer(PFNCONDIC, void*) {
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1==0");
}

void CrDictionary::ForEach(PFNITERATEKEY pfn, void* pvData) {
  pdctThe->ForEach(pfn, pvData);
}

CPInternalContainer* CrDictionary::RetrieveInternalContainer() {
  // The entry at the dictionary's own cursor.
  return pdctThe->RetrieveInternalContainer();
}

}  // namespace palladin
