// CrTree.

#include <palladin/cpcoll/crtree.h>

#include <palladin/util/pstring.h>
#include <palladin/util/reporter.h>

namespace palladin {

namespace {
const char kModule[] = "cpcoll/crtree";
}  // namespace

CrTree::CrTree() : ptreeThe(new CPTree()) {
  PALLADIN_FAIL_IF_NIL_TEXT(kModule, ptreeThe, "ptreeThe");
  ptreeThe->AddRef();
}

CrTree::~CrTree() {
  RemoveAll();
  ptreeThe->Release();
}

int16_t CrTree::AddKeyNum(unsigned long ulKey, Createable* pcrEntry) {
  CheckEntry(pcrEntry);
  if (ptreeThe->ExistsKeyNum(ulKey)) return 0;
  pcrEntry->AddRef();
  return ptreeThe->AddKeyNum(ulKey, pcrEntry);
}

int16_t CrTree::AddKeyString(const char* szKey, Createable* pcrEntry, unsigned long*) {
  CheckEntry(pcrEntry);
  if (ptreeThe->ExistsKeyString(szKey)) return 0;
  pcrEntry->AddRef();
  return ptreeThe->AddKeyString(szKey, pcrEntry);
}

int16_t CrTree::AddKeyString(CPString* pstrKey, Createable* pcrEntry) {
  CheckEntry(pcrEntry);
  if (pstrKey == nullptr || ptreeThe->ExistsKeyString(pstrKey)) return 0;
  pcrEntry->AddRef();
  return ptreeThe->AddKeyString(pstrKey, pcrEntry);
}

int16_t CrTree::RemoveKeyString(const char* szKey, unsigned long* pulHash) {
  if (ptreeThe->FindKeyString(szKey, pulHash) == nullptr) return 0;
  return ptreeThe->DestroyKeyString(szKey, itReleaseCreateable, pulHash);
}

int16_t CrTree::RemoveKeyString(CPString* pstrKey) {
  if (ptreeThe->FindKeyString(pstrKey) == nullptr) return 0;
  return ptreeThe->DestroyKeyString(pstrKey, itReleaseCreateable);
}

int16_t CrTree::RemoveKeyNum(unsigned long ulKey) {
  if (ptreeThe->FindKeyNum(ulKey) == nullptr) return 0;
  return ptreeThe->DestroyKeyNum(ulKey, itReleaseCreateable);
}

int16_t CrTree::RemoveAll() {
  return ptreeThe->DestroyAll(itReleaseCreateable);
}

int16_t CrTree::DetachKeyString(const char* szKey, unsigned long* pulHash) {
  return ptreeThe->DetachKeyString(szKey, pulHash);
}

int16_t CrTree::DetachKeyString(CPString* pstrKey) {
  return ptreeThe->DetachKeyString(pstrKey);
}

int16_t CrTree::DetachKeyNum(unsigned long ulKey) {
  return ptreeThe->DetachKeyNum(ulKey);
}

void CrTree::ForEachInternalContainer(PFNITERATEIC pfn, void* pvData) {
  ptreeThe->ForEachInternalContainer(pfn, pvData);
}

CPCollection* CrTree::AllThatInternalContainer(PFNCONDIC, void*) {
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1==0");
}

CPInternalContainer* CrTree::FirstThatInternalContainer(PFNCONDIC pfnTest, void* pvData) {
  return ptreeThe->FirstThatInternalContainer(pfnTest, pvData);
}

CPInternalContainer* CrTree::NextThatInternalContainer(PFNCONDIC pfnTest, void* pvData) {
  return ptreeThe->NextThatInternalContainer(pfnTest, pvData);
}

void CrTree::ForEach(PFNITERATEKEY, void*) {
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1==0");
}

void CrTree::ForEach(PFNITERATE pfn, void* pvData) {
  ptreeThe->ForEach(pfn, pvData);
}

}  // namespace palladin
