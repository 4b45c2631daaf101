// The keyed reference-holding collections: CrKeyedCollection and
// CrDictionary (over a CPDictionary). The counting rule and the borrowed
// results of cpcoll/crlist.h apply.
//
// Adding under a key that is already present returns 0 and takes no
// reference: the caller keeps its own. Remove* releases the element; the
// Detach* forms take the entry out without releasing, and the caller takes
// over the collection's reference.
//
// Threading: none; see cpcoll/iterate.h.
#pragma once

#include <stdint.h>

#include <palladin/cpcoll/cpdict.h>
#include <palladin/cpcoll/crlist.h>
#include <palladin/util/export.h>

namespace palladin {

class PALLADIN_API CrKeyedCollection : public CrCollection {
 public:
  CrKeyedCollection() = default;
  ~CrKeyedCollection() override;

  // 1 when added (one reference taken), 0 when the key is present.
  // REQUIRES: a counted element.
  virtual int16_t AddKeyNum(unsigned long ulKey, Createable* pcrEntry) = 0;
  virtual int16_t AddKeyString(const char* szKey, Createable* pcrEntry,
                               unsigned long* pulHash = nullptr) = 0;
  virtual int16_t AddKeyString(CPString* pstrKey, Createable* pcrEntry) = 0;
  // 1 when an element was found, removed and released; 0 otherwise.
  virtual int16_t RemoveKeyString(const char* szKey, unsigned long* pulHash = nullptr) = 0;
  virtual int16_t RemoveKeyString(CPString* pstrKey) = 0;
  virtual int16_t RemoveKeyNum(unsigned long ulKey) = 0;
  // Borrowed element, or null.
  virtual void* FindKeyNum(unsigned long ulKey) = 0;
  virtual void* FindKeyString(const char* szKey, unsigned long* pulHash = nullptr) = 0;
  virtual void* FindKeyString(CPString* pstrKey) = 0;
  virtual int16_t ExistsKeyNum(unsigned long ulKey) = 0;
  virtual int16_t ExistsKeyString(CPString* pstrKey) = 0;
  virtual int16_t ExistsKeyString(const char* szKey, unsigned long* pulHash = nullptr) = 0;
  virtual void ForEachInternalContainer(PFNITERATEIC pfn, void* pvData) = 0;
  virtual CPCollection* AllThatInternalContainer(PFNCONDIC pfnTest, void* pvData) = 0;
  virtual CPInternalContainer* FirstThatInternalContainer(PFNCONDIC pfnTest, void* pvData) = 0;
  virtual CPInternalContainer* NextThatInternalContainer(PFNCONDIC pfnTest, void* pvData) = 0;
  // (element, data, key) per element; see the concrete classes.
  virtual void ForEach(PFNITERATEKEY pfn, void* pvData) = 0;
  using CrCollection::ForEach;
};

class PALLADIN_API CrDictionary : public CrKeyedCollection {
 public:
  // Creates the CPDictionary ("pdctThe" when it cannot be made).
  CrDictionary();
  // RemoveAll, then releases the dictionary.
  ~CrDictionary() override;

  int16_t AddKeyNum(unsigned long ulKey, Createable* pcrEntry) override;
  // The hash is not passed on: the dictionary hashes the text itself.
  int16_t AddKeyString(const char* szKey, Createable* pcrEntry,
                       unsigned long* pulHash = nullptr) override;
  int16_t AddKeyString(CPString* pstrKey, Createable* pcrEntry) override;
  int16_t RemoveKeyString(const char* szKey, unsigned long* pulHash = nullptr) override;
  int16_t RemoveKeyString(CPString* pstrKey) override;
  int16_t RemoveKeyNum(unsigned long ulKey) override;
  int16_t RemoveAll() override;
  // Take the entry out without releasing: the caller owns the reference
  // the dictionary held. 1 when an entry was taken out.
  int16_t DetachKeyString(const char* szKey, unsigned long* pulHash = nullptr);
  int16_t DetachKeyString(CPString* pstrKey);
  int16_t DetachKeyNum(unsigned long ulKey);

  void* FindKeyNum(unsigned long ulKey) override;
  void* FindKeyString(const char* szKey, unsigned long* pulHash = nullptr) override;
  void* FindKeyString(CPString* pstrKey) override;
  int16_t ExistsKeyNum(unsigned long ulKey) override;
  int16_t ExistsKeyString(CPString* pstrKey) override;
  int16_t ExistsKeyString(const char* szKey, unsigned long* pulHash = nullptr) override;
  void ForEachInternalContainer(PFNITERATEIC pfn, void* pvData) override;
  // Not supported: reported as "1==0".
  CPCollection* AllThatInternalContainer(PFNCONDIC pfnTest, void* pvData) override;
  CPInternalContainer* FirstThatInternalContainer(PFNCONDIC pfnTest, void* pvData) override;
  // Not supported by the dictionary underneath: reported as "1==0".
  CPInternalContainer* NextThatInternalContainer(PFNCONDIC pfnTest, void* pvData) override;
  // (element, data, key): the key's CPString* for string keys, the number
  // otherwise.
  void ForEach(PFNITERATEKEY pfn, void* pvData) override;
  void ForEach(PFNITERATE pfn, void* pvData) override;
  int16_t GotoTop() override;
  int16_t GotoBottom() override;
  long Next() override;
  long Prev() override;
  void* Retrieve() override;
  // The dictionary entry at the cursor, null when none.
  CPInternalContainer* RetrieveInternalContainer();
  // The element at the index in iteration order (borrowed), null past the
  // end.
  void* operator[](unsigned long ulIndex);
  void* FirstThat(PFNCOND pfnTest, void* pvData);
  uint32_t Length() override;

  CPDictionary* _get_pdctThe() const { return pdctThe; }

 private:
  CPDictionary* pdctThe;  // one reference
};

}  // namespace palladin
