// CrCollection, CrFlatCollection and CrList.

#include <palladin/cpcoll/crlist.h>

#include <palladin/util/reporter.h>

namespace palladin {

namespace {
const char kModule[] = "cpcoll/crlist";
}  // namespace

CrCollection::~CrCollection() = default;

void CrCollection::itReleaseCreateable(void* pvItem, void*) {
  if (pvItem != nullptr) static_cast<Createable*>(pvItem)->Release();
}

void CrCollection::CheckEntry(Createable* pcrEntry) {
  PALLADIN_ASSERT_TEXT(kModule, pcrEntry != nullptr, "pcrEntry");
  // An uncounted object has no owner whose reference could be shared; a
  // reference taken here would be the only one and delete it on removal.
  PALLADIN_ASSERT_TEXT(kModule, pcrEntry->_get_nRefCount() > 0, "pcrEntry->_get_nRefCount() > 0");
}

CrFlatCollection::~CrFlatCollection() = default;

CrList::CrList() : plstThe(new CPList()) {
  PALLADIN_FAIL_IF_NIL_TEXT(kModule, plstThe, "plstThe");
  plstThe->AddRef();
}

CrList::~CrList() {
  RemoveAll();
  plstThe->Release();
}

int16_t CrList::Add(Createable* pcrEntry) {
  CheckEntry(pcrEntry);
  pcrEntry->AddRef();
  return plstThe->Add(pcrEntry);
}

int16_t CrList::Remove(Createable* pcrEntry) {
  return plstThe->Destroy(pcrEntry, itReleaseCreateable);
}

int16_t CrList::RemoveAll() {
  return plstThe->DestroyAll(itReleaseCreateable);
}

void CrList::ForEach(PFNITERATE pfn, void* pvData) {
  plstThe->ForEach(pfn, pvData);
}

}  // namespace palladin
