// The reference-holding collections: the CrCollection family and CrList.
//
// A Cr collection is a thin owner built on a plain collection (CPList,
// CPDictionary, CPTree) for elements that are Createable objects: adding an
// element takes one reference on it, removing it releases that reference,
// and destroying the collection releases them all. Elements are stored as
// Createable* (so classes with Createable as a virtual base work).
//
// Counting rule: an element must already be counted (count >= 1, owned by
// someone) when it is added; an absent element is reported as "pcrEntry",
// an uncounted one (count 0: a local, a member, or a new object nobody
// holds yet) as "pcrEntry->_get_nRefCount() > 0". Lookups and walks hand
// out borrowed pointers: no reference is taken for the caller.
//
// Ownership: each Cr collection holds its plain collection through one
// reference and releases it when destroyed (after RemoveAll).
//
// Threading: none; see cpcoll/iterate.h.
#pragma once

#include <stdint.h>

#include <palladin/cpcoll/cplist.h>
#include <palladin/util/createable.h>
#include <palladin/util/export.h>

namespace palladin {

class PALLADIN_API CrCollection : public Createable {
 public:
  CrCollection() = default;
  ~CrCollection() override;
  CrCollection(const CrCollection&) = delete;
  CrCollection& operator=(const CrCollection&) = delete;

  virtual uint32_t Length() = 0;
  // Releases every element and empties the collection.
  virtual int16_t RemoveAll() = 0;
  // Calls pfn (element, pvData) for every element; no references taken.
  virtual void ForEach(PFNITERATE pfn, void* pvData) = 0;
  virtual int16_t GotoTop() = 0;
  virtual int16_t GotoBottom() = 0;
  virtual long Next() = 0;
  virtual long Prev() = 0;
  // The element at the cursor (borrowed), null past the end.
  virtual void* Retrieve() = 0;

  // The kill function of the Cr collections: Release on the element
  // (stored as Createable*).
  static void itReleaseCreateable(void* pvItem, void* pvData);

 protected:
  // Reports an absent or uncounted element.
  static void CheckEntry(Createable* pcrEntry);
};

class PALLADIN_API CrFlatCollection : public CrCollection {
 public:
  CrFlatCollection() = default;
  ~CrFlatCollection() override;

  virtual int16_t Add(Createable* pcrEntry) = 0;
  virtual int16_t Remove(Createable* pcrEntry) = 0;
};

class PALLADIN_API CrList : public CrFlatCollection {
 public:
  // Creates the CPList (reported as "plstThe" when it cannot be made).
  CrList();
  // RemoveAll, then releases the list.
  ~CrList() override;

  // Appends and takes one reference. Returns 1. REQUIRES: a counted
  // element (see the counting rule).
  int16_t Add(Createable* pcrEntry) override;
  // When present, the element leaves the list and is released. Returns 1
  // (also when it was not present).
  int16_t Remove(Createable* pcrEntry) override;
  int16_t RemoveAll() override;

  uint32_t Length() override { return plstThe->Length(); }
  void ForEach(PFNITERATE pfn, void* pvData) override;
  void* FirstThat(PFNCOND pfnTest, void* pvData) { return plstThe->FirstThat(pfnTest, pvData); }
  void* NextThat(PFNCOND pfnTest, void* pvData) { return plstThe->NextThat(pfnTest, pvData); }
  int16_t GotoTop() override { return plstThe->GotoTop(); }
  int16_t GotoBottom() override { return plstThe->GotoBottom(); }
  long Next() override { return plstThe->Next(); }
  long Prev() override { return plstThe->Prev(); }
  void* Retrieve() override { return plstThe->Retrieve(); }
  // The element at the index (borrowed), null past the end.
  void* RetrieveIDX(unsigned long ulIndex) { return plstThe->RetrieveIDX(ulIndex); }
  // The element as a Createable (borrowed), null past the end.
  Createable* RetrieveCreateableIDX(unsigned long ulIndex) {
    return static_cast<Createable*>(plstThe->RetrieveIDX(ulIndex));
  }

  CPList* _get_plstThe() const { return plstThe; }

 private:
  CPList* plstThe;  // one reference
};

}  // namespace palladin
