// CrTree: the reference-holding collection over a CPTree. The counting
// rule and the borrowed results of cpcoll/crlist.h apply, and the key kind
// rules of cpcoll/btree.h (mixing kinds is reported and ends the process).
// Keys are pointer-sized, so a tree keyed by address (AddKeyNum with a
// uintptr_t) keeps the whole address.
//
// Adding under a key that is already present returns 0 and takes no
// reference. Remove* releases the element; the Detach* forms take it out
// and the caller takes over the tree's reference.
//
// Threading: none; see cpcoll/iterate.h.
#pragma once

#include <stdint.h>

#include <palladin/cpcoll/btree.h>
#include <palladin/cpcoll/crdict.h>
#include <palladin/util/export.h>

namespace palladin {

class PALLADIN_API CrTree : public CrKeyedCollection {
 public:
  // Creates the CPTree ("ptreeThe" when it cannot be made).
  CrTree();
  // RemoveAll, then releases the tree.
  ~CrTree() override;

  int16_t AddKeyNum(unsigned long ulKey, Createable* pcrEntry) override;
  int16_t AddKeyString(const char* szKey, Createable* pcrEntry,
                       unsigned long* pulHash = nullptr) override;
  int16_t AddKeyString(CPString* pstrKey, Createable* pcrEntry) override;
  int16_t RemoveKeyString(const char* szKey, unsigned long* pulHash = nullptr) override;
  int16_t RemoveKeyString(CPString* pstrKey) override;
  int16_t RemoveKeyNum(unsigned long ulKey) override;
  int16_t RemoveAll() override;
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
  CPInternalContainer* NextThatInternalContainer(PFNCONDIC pfnTest, void* pvData) override;
  // Not supported: reported as "1==0".
  void ForEach(PFNITERATEKEY pfn, void* pvData) override;
  void ForEach(PFNITERATE pfn, void* pvData) override;
  int16_t GotoTop() override;
  int16_t GotoBottom() override;
  long Next() override;
  long Prev() override;
  void* Retrieve() override;
  // The leaf at the cursor, null when none.
  CPInternalContainer* RetrieveInternalContainer();
  // FindKeyNum (ulIndex), as CPTree::RetrieveIDX.
  void* operator[](unsigned long ulIndex);
  void* FirstThat(PFNCOND pfnTest, void* pvData);
  void* NextThat(PFNCOND pfnTest, void* pvData);
  uint32_t Length() override;

  CPTree* _get_ptreeThe() const { return ptreeThe; }

 private:
  CPTree* ptreeThe;  // one reference
};

}  // namespace palladin
