// CrKeyedCollection and CrDictionary.

#include <palladin/cpcoll/crdict.h>

#include <palladin/util/pstring.h>
#include <palladin/util/reporter.h>

namespace palladin {

namespace {
const char kModule[] = "cpcoll/crdict";
}  // namespace

CrKeyedCollection::~CrKeyedCollection() = default;

CrDictionary::CrDictionary() : pdctThe(new CPDictionary()) {
  PALLADIN_FAIL_IF_NIL_TEXT(kModule, pdctThe, "pdctThe");
  pdctThe->AddRef();
}

CrDictionary::~CrDictionary() {
  RemoveAll();
  pdctThe->Release();
}

int16_t CrDictionary::AddKeyNum(unsigned long ulKey, Createable* pcrEntry) {
  CheckEntry(pcrEntry);
  if (pdctThe->ExistsKeyNum(ulKey)) return 0;
  pcrEntry->AddRef();
  return pdctThe->AddKeyNum(ulKey, pcrEntry);
}

int16_t CrDictionary::AddKeyString(const char* szKey, Createable* pcrEntry, unsigned long*) {
  CheckEntry(pcrEntry);
  if (pdctThe->ExistsKeyString(szKey)) return 0;
  pcrEntry->AddRef();
  return pdctThe->AddKeyString(szKey, pcrEntry);
}

int16_t CrDictionary::AddKeyString(CPString* pstrKey, Createable* pcrEntry) {
  CheckEntry(pcrEntry);
  if (pdctThe->ExistsKeyString(pstrKey)) return 0;
  pcrEntry->AddRef();
  return pdctThe->AddKeyString(pstrKey, pcrEntry);
}

int16_t CrDictionary::RemoveKeyString(const char* szKey, unsigned long* pulHash) {
  if (pdctThe->FindKeyString(szKey, pulHash) == nullptr) return 0;
  return pdctThe->DestroyKeyString(szKey, itReleaseCreateable, pulHash);
}

int16_t CrDictionary::RemoveKeyString(CPString* pstrKey) {
  if (pdctThe->FindKeyString(pstrKey) == nullptr) return 0;
  return pdctThe->DestroyKeyString(pstrKey, itReleaseCreateable);
}

int16_t CrDictionary::RemoveKeyNum(unsigned long ulKey) {
  if (pdctThe->FindKeyNum(ulKey) == nullptr) return 0;
  return pdctThe->DestroyKeyNum(ulKey, itReleaseCreateable);
}

int16_t CrDictionary::RemoveAll() {
  return pdctThe->DestroyAll(itReleaseCreateable);
}

int16_t CrDictionary::DetachKeyString(const char* szKey, unsigned long* pulHash) {
  return pdctThe->DetachKeyString(szKey, pulHash);
}

int16_t CrDictionary::DetachKeyString(CPString* pstrKey) {
  return pdctThe->DetachKeyString(pstrKey);
}

int16_t CrDictionary::DetachKeyNum(unsigned long ulKey) {
  return pdctThe->DetachKeyNum(ulKey);
}

void CrDictionary::ForEachInternalContainer(PFNITERATEIC pfn, void* pvData) {
  pdctThe->ForEachInternalContainer(pfn, pvData);
}

CPCollection* CrDictionary::AllThatInternalContainer(PFNCONDIC, void*) {
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1==0");
}

CPInternalContainer* CrDictionary::FirstThatInternalContainer(PFNCONDIC pfnTest, void* pvData) {
  return pdctThe->FirstThatInternalContainer(pfnTest, pvData);
}

CPInternalContainer* CrDictionary::NextThatInternalContainer(PFNCONDIC pfnTest, void* pvData) {
  return pdctThe->NextThatInternalContainer(pfnTest, pvData);
}

void CrDictionary::ForEach(PFNITERATEKEY pfn, void* pvData) {
  pdctThe->ForEach(pfn, pvData);
}

void CrDictionary::ForEach(PFNITERATE pfn, void* pvData) {
  pdctThe->ForEach(pfn, pvData);
}

}  // namespace palladin
