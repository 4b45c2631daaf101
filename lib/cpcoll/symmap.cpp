// MapKeyPair and CPSymmetricMap.

#include <palladin/cpcoll/symmap.h>

#include <palladin/util/reporter.h>

namespace palladin {

namespace {
const char kModule[] = "cpcoll/symmap";

// Adapts the PFNITERATEPAIR callback shape to CrList::Add. pvData must be the CrList being filled,
// which is what GetAllThatMatchKeyA and GetAllThatMatchKeyB pass.
void AddPairToList(MapKeyPair* pmkp, void* pvData) {
  static_cast<CrList*>(pvData)->Add(pmkp);
}
}  // namespace

// ---------------------------------------------------------------------------
// MapKeyPair

MapKeyPair::MapKeyPair(CPString& strAIn, CPString& strBIn, Createable* pcreateableData)
    : strA(strAIn), strB(strBIn), pcreateableTxData(nullptr) {
  // The member starts null and TakeData sets it only for a given data object, so a null argument
  // leaves the pair carrying no data.
  TakeData(pcreateableData);
}

MapKeyPair::MapKeyPair(const char* szA, const char* szB, Createable* pcreateableData)
    : strA(szA), strB(szB), pcreateableTxData(nullptr) {
  TakeData(pcreateableData);
}

void MapKeyPair::TakeData(Createable* pcreateableData) {
  if (pcreateableData == nullptr) return;
  // The count is checked before AddRef, so an uncounted object at 0 is reported instead of being
  // raised to 1.
  PALLADIN_ASSERT_TEXT(kModule, pcreateableData->_get_nRefCount() > 0,
                       "pcreateableData->_get_nRefCount() > 0");
  pcreateableData->AddRef();
  pcreateableTxData = pcreateableData;
}

MapKeyPair::~MapKeyPair() {
  // Drops the single reference TakeData took. A pair without data holds none.
  if (pcreateableTxData != nullptr) pcreateableTxData->Release();
}

// ---------------------------------------------------------------------------
// CPSymmetricMap

CPSymmetricMap::CPSymmetricMap() = default;

CPSymmetricMap::~CPSymmetricMap() {
  // Emptying both indexes drops their holds on pairs and lists.
  Clear();
}

// The case depends on what the index already holds under the key. The first pair under "x" is
// stored alone, the second turns the entry into a list of old then new, and a third is appended to
// that list.
void CPSymmetricMap::Enter(CrDictionary& crdctIndex, CPString& strKey, MapKeyPair* pmkp) {
  Createable* pcr = static_cast<Createable*>(crdctIndex.FindKeyString(&strKey));
  if (pcr == nullptr) {
    crdctIndex.AddKeyString(&strKey, pmkp);
    return;
  }
  if (MapKeyPair* pmkpOld = dynamic_cast<MapKeyPair*>(pcr)) {
    // The old pair moves into the new list before the index lets go of it.
    CrList* pcrlst = new CrList();
    PALLADIN_FAIL_IF_NIL_TEXT(kModule, pcrlst, "pcrlst");
    // The local reference keeps the new list alive while it is entered. The Release at the end
    // leaves the index as its only holder.
    pcrlst->AddRef();
    pcrlst->Add(pmkpOld);
    pcrlst->Add(pmkp);
    // The value under an existing key is replaced by removing the key and entering the list under
    // it.
    crdctIndex.RemoveKeyString(&strKey);
    crdctIndex.AddKeyString(&strKey, pcrlst);
    pcrlst->Release();
    return;
  }
  CrList* pcrlst = dynamic_cast<CrList*>(pcr);
  // Anything under a key other than a pair or a list breaks the storage rule.
  PALLADIN_ASSERT_TEXT(kModule, pcrlst != nullptr, "pcrlst");
  pcrlst->Add(pmkp);
}

int16_t CPSymmetricMap::AddPair(MapKeyPair* pmkp) {
  PALLADIN_FAIL_IF_NIL_TEXT(kModule, pmkp, "pmkp");
  // Holds the pair across both Enter calls. The Release at the end leaves it held only by the two
  // indexes.
  pmkp->AddRef();
  Enter(crdctKeyA, pmkp->_get_strA(), pmkp);
  Enter(crdctKeyB, pmkp->_get_strB(), pmkp);
  pmkp->Release();
  return 1;
}

int16_t CPSymmetricMap::AddMapping(CPString& strAIn, CPString& strBIn,
                                   Createable* pcreateableData) {
  return AddPair(new MapKeyPair(strAIn, strBIn, pcreateableData));
}

int16_t CPSymmetricMap::AddMapping(const char* szA, const char* szB, Createable* pcreateableData) {
  return AddPair(new MapKeyPair(szA, szB, pcreateableData));
}

// Returns either the lone pair or list element 0. Enter only appends, so element 0 is the
// earliest-added pair. An empty list or a non-pair element gives null.
MapKeyPair* CPSymmetricMap::FirstPair(CPString* pstrKey, CrDictionary& crdctIndex) {
  Createable* pcr = static_cast<Createable*>(crdctIndex.FindKeyString(pstrKey));
  if (pcr == nullptr) return nullptr;
  if (MapKeyPair* pmkp = dynamic_cast<MapKeyPair*>(pcr)) return pmkp;
  CrList* pcrlst = dynamic_cast<CrList*>(pcr);
  if (pcrlst == nullptr || pcrlst->Length() == 0) return nullptr;
  return dynamic_cast<MapKeyPair*>(pcrlst->RetrieveCreateableIDX(0));
}

Createable* CPSymmetricMap::RetrieveA(CPString* pstrKeyA, CPString* pstrOutB) {
  if (pstrKeyA == nullptr || pstrOutB == nullptr) return nullptr;
  MapKeyPair* pmkp = FirstPair(pstrKeyA, crdctKeyA);
  if (pmkp == nullptr) return nullptr;
  *pstrOutB = pmkp->_get_strB();
  // The output string is written only after a pair is found.
  return pmkp->_get_pcreateableTxData();
}

Createable* CPSymmetricMap::RetrieveB(CPString* pstrKeyB, CPString* pstrOutA) {
  if (pstrKeyB == nullptr || pstrOutA == nullptr) return nullptr;
  MapKeyPair* pmkp = FirstPair(pstrKeyB, crdctKeyB);
  if (pmkp == nullptr) return nullptr;
  *pstrOutA = pmkp->_get_strA();
  return pmkp->_get_pcreateableTxData();
}

void CPSymmetricMap::Iterate(CPString& strKey, CrDictionary& crdctIndex, PFNITERATEPAIR pfn,
                             void* pvData) {
  Createable* pcr = static_cast<Createable*>(crdctIndex.FindKeyString(&strKey));
  if (pcr == nullptr) return;
  if (MapKeyPair* pmkp = dynamic_cast<MapKeyPair*>(pcr)) {
    pfn(pmkp, pvData);
    return;
  }
  CrList* pcrlst = dynamic_cast<CrList*>(pcr);
  if (pcrlst == nullptr) return;
  // Elements that are not MapKeyPair are skipped. A lone pair takes the branch above and gets
  // exactly one call.
  for (unsigned long i = 0; i < pcrlst->Length(); ++i) {
    MapKeyPair* pmkp = dynamic_cast<MapKeyPair*>(pcrlst->RetrieveCreateableIDX(i));
    if (pmkp != nullptr) pfn(pmkp, pvData);
  }
}

void CPSymmetricMap::GetAllThatMatchKeyA(CPString& strKeyA, CrList& crlOut) {
  // Clearing first keeps earlier results out, so an unmapped key leaves crlOut empty.
  crlOut.RemoveAll();
  Iterate(strKeyA, crdctKeyA, AddPairToList, &crlOut);
}

void CPSymmetricMap::GetAllThatMatchKeyB(CPString& strKeyB, CrList& crlOut) {
  crlOut.RemoveAll();
  Iterate(strKeyB, crdctKeyB, AddPairToList, &crlOut);
}

void CPSymmetricMap::Clear() {
  crdctKeyA.RemoveAll();
  crdctKeyB.RemoveAll();
}

}  // namespace palladin
