// CrKeyedAdapter: the one implementation of the keyed Cr collections'
// members (CrDictionary over a CPDictionary, CrTree over a CPTree). The
// reference-taking adds, the releasing removes and the plain forwards to
// the held collection live here once; PALLADIN_CRKEYED_MEMBERS spells them
// as the members of a public class. Internal: built with the library, not
// installed.
//
// Counting: an add takes one reference on the element only when the
// collection took the element (an add the collection refuses takes none);
// a remove releases the collection's reference (itReleaseCreateable).
//
// Threading: none; see cpcoll/iterate.h.
#pragma once

#include <stdint.h>

#include <palladin/cpcoll/crdict.h>
#include <palladin/util/createable.h>
#include <palladin/util/pstring.h>

namespace palladin {

// Coll: CPDictionary or CPTree (the keyed collection interface of
// cpcoll/cpcollec.h with FindKeyString/ExistsKeyString/Detach*).
// Ownership: borrows the collection; the public class holds its reference.
template <class Coll>
class CrKeyedAdapter {
 public:
  // REQUIRES: pcoll not null.
  explicit CrKeyedAdapter(Coll* pcoll) : pcollThe(pcoll) {}

  // 1 when added (one reference taken), 0 when the key is present or the
  // collection refused the key (no reference taken).
  // REQUIRES: pcrEntry counted (the caller checked it).
  int16_t AddKeyNum(unsigned long ulKey, Createable* pcrEntry) {
    if (pcollThe->ExistsKeyNum(ulKey)) return 0;
    return Taken(pcrEntry, pcollThe->AddKeyNum(ulKey, pcrEntry));
  }
  int16_t AddKeyString(const char* szKey, Createable* pcrEntry) {
    if (pcollThe->ExistsKeyString(szKey)) return 0;
    return Taken(pcrEntry, pcollThe->AddKeyString(szKey, pcrEntry));
  }
  int16_t AddKeyString(CPString* pstrKey, Createable* pcrEntry) {
    if (pcollThe->ExistsKeyString(pstrKey)) return 0;
    return Taken(pcrEntry, pcollThe->AddKeyString(pstrKey, pcrEntry));
  }

  // 1 when an element was found, removed and released; 0 otherwise.
  int16_t RemoveKeyString(const char* szKey, unsigned long* pulHash) {
    if (pcollThe->FindKeyString(szKey, pulHash) == nullptr) return 0;
    return pcollThe->DestroyKeyString(szKey, CrCollection::itReleaseCreateable, pulHash);
  }
  int16_t RemoveKeyString(CPString* pstrKey) {
    if (pcollThe->FindKeyString(pstrKey) == nullptr) return 0;
    return pcollThe->DestroyKeyString(pstrKey, CrCollection::itReleaseCreateable);
  }
  int16_t RemoveKeyNum(unsigned long ulKey) {
    if (pcollThe->FindKeyNum(ulKey) == nullptr) return 0;
    return pcollThe->DestroyKeyNum(ulKey, CrCollection::itReleaseCreateable);
  }
  int16_t RemoveAll() { return pcollThe->DestroyAll(CrCollection::itReleaseCreateable); }

 private:
  // The reference the collection now holds, taken after the add so that a
  // refused add leaves the count as it was.
  static int16_t Taken(Createable* pcrEntry, int16_t nAdded) {
    if (nAdded) pcrEntry->AddRef();
    return nAdded;
  }

  Coll* pcollThe;  // the held collection (borrowed)
};

}  // namespace palladin

// Defines the members CrDictionary and CrTree share, for Class holding its
// collection in the data member `member`. The members that differ between
// the two (construction, the three-argument ForEach, AllThat/NextThat,
// RetrieveInternalContainer) stay in each class's own file.
#define PALLADIN_CRKEYED_MEMBERS(Class, member)                                             \
  int16_t Class::AddKeyNum(unsigned long ulKey, Createable* pcrEntry) {                     \
    CheckEntry(pcrEntry);                                                                   \
    return CrKeyedAdapter(member).AddKeyNum(ulKey, pcrEntry);                               \
  }                                                                                         \
  /* The hash is not passed on: the collection hashes the text itself. */                   \
  int16_t Class::AddKeyString(const char* szKey, Createable* pcrEntry, unsigned long*) {    \
    CheckEntry(pcrEntry);                                                                   \
    return CrKeyedAdapter(member).AddKeyString(szKey, pcrEntry);                            \
  }                                                                                         \
  int16_t Class::AddKeyString(CPString* pstrKey, Createable* pcrEntry) {                    \
    CheckEntry(pcrEntry);                                                                   \
    return CrKeyedAdapter(member).AddKeyString(pstrKey, pcrEntry);                          \
  }                                                                                         \
  int16_t Class::RemoveKeyString(const char* szKey, unsigned long* pulHash) {               \
    return CrKeyedAdapter(member).RemoveKeyString(szKey, pulHash);                          \
  }                                                                                         \
  int16_t Class::RemoveKeyString(CPString* pstrKey) {                                       \
    return CrKeyedAdapter(member).RemoveKeyString(pstrKey);                                 \
  }                                                                                         \
  int16_t Class::RemoveKeyNum(unsigned long ulKey) {                                        \
    return CrKeyedAdapter(member).RemoveKeyNum(ulKey);                                      \
  }                                                                                         \
  int16_t Class::RemoveAll() {                                                              \
    return CrKeyedAdapter(member).RemoveAll();                                              \
  }                                                                                         \
  int16_t Class::DetachKeyString(const char* szKey, unsigned long* pulHash) {               \
    return member->DetachKeyString(szKey, pulHash);                                         \
  }                                                                                         \
  int16_t Class::DetachKeyString(CPString* pstrKey) {                                       \
    return member->DetachKeyString(pstrKey);                                                \
  }                                                                                         \
  int16_t Class::DetachKeyNum(unsigned long ulKey) {                                        \
    return member->DetachKeyNum(ulKey);                                                     \
  }                                                                                         \
  void* Class::FindKeyNum(unsigned long ulKey) {                                            \
    return member->FindKeyNum(ulKey);                                                       \
  }                                                                                         \
  void* Class::FindKeyString(const char* szKey, unsigned long* pulHash) {                   \
    return member->FindKeyString(szKey, pulHash);                                           \
  }                                                                                         \
  void* Class::FindKeyString(CPString* pstrKey) {                                           \
    return member->FindKeyString(pstrKey);                                                  \
  }                                                                                         \
  int16_t Class::ExistsKeyNum(unsigned long ulKey) {                                        \
    return member->ExistsKeyNum(ulKey);                                                     \
  }                                                                                         \
  int16_t Class::ExistsKeyString(CPString* pstrKey) {                                       \
    return member->ExistsKeyString(pstrKey);                                                \
  }                                                                                         \
  int16_t Class::ExistsKeyString(const char* szKey, unsigned long* pulHash) {               \
    return member->ExistsKeyString(szKey, pulHash);                                         \
  }                                                                                         \
  void Class::ForEachInternalContainer(PFNITERATEIC pfn, void* pvData) {                    \
    member->ForEachInternalContainer(pfn, pvData);                                          \
  }                                                                                         \
  CPInternalContainer* Class::FirstThatInternalContainer(PFNCONDIC pfnTest, void* pvData) { \
    return member->FirstThatInternalContainer(pfnTest, pvData);                             \
  }                                                                                         \
  CPInternalContainer* Class::NextThatInternalContainer(PFNCONDIC pfnTest, void* pvData) {  \
    return member->NextThatInternalContainer(pfnTest, pvData);                              \
  }                                                                                         \
  void Class::ForEach(PFNITERATE pfn, void* pvData) {                                       \
    member->ForEach(pfn, pvData);                                                           \
  }                                                                                         \
  int16_t Class::GotoTop() {                                                                \
    return member->GotoTop();                                                               \
  }                                                                                         \
  int16_t Class::GotoBottom() {                                                             \
    return member->GotoBottom();                                                            \
  }                                                                                         \
  long Class::Next() {                                                                      \
    return member->Next();                                                                  \
  }                                                                                         \
  long Class::Prev() {                                                                      \
    return member->Prev();                                                                  \
  }                                                                                         \
  void* Class::Retrieve() {                                                                 \
    return member->Retrieve();                                                              \
  }                                                                                         \
  void* Class::operator[](unsigned long ulIndex) {                                          \
    return member->RetrieveIDX(ulIndex);                                                    \
  }                                                                                         \
  void* Class::FirstThat(PFNCOND pfnTest, void* pvData) {                                   \
    return member->FirstThat(pfnTest, pvData);                                              \
  }                                                                                         \
  uint32_t Class::Length() {                                                                \
    return member->Length();                                                                \
  }
