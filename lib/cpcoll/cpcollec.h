// The collection framework: CPCollection and its two families,
// CPFlatCollection (no keys) and CPKeyedCollection (keyed), the list node
// CPBucket and the function object IteratorAction.
//
// Elements are untyped pointers. A collection never owns what its elements
// point to: Detach/DetachAll leave the objects alone, Destroy/DestroyAll
// hand each one to a kill function as (element, 0). A collection being
// destroyed detaches its remaining elements; callers that own the elements
// empty it with DestroyAll first.
//
// Keys: the typed entry points add/remove/find fix the key kind (nKeyMode)
// on the first keyed add and refuse other kinds afterwards.
//
// Change counter: nXACT is incremented on every change of the element
// count; IterationStates compare against it (see cpcoll/iterate.h).
//
// New collections returned by CreateInstance and AllThat hold no reference
// (count 0): the caller owns them and deletes them (or takes the first
// reference with AddRef and later Releases it).
//
// Results: 16-bit 1 for success or true, 0 for failure or false.
//
// Threading: none; a collection and its iterators are used from one thread
// at a time.
#pragma once

#include <palladin/util/export.h>
#include <stddef.h>
#include <stdint.h>

#include <palladin/cpcoll/iterate.h>
#include <palladin/util/pstring.h>

namespace palladin {

// Key kinds of CPCollection::nKeyMode.
enum CPKeyMode : uint8_t {
  kKeyModeUnset = 0,
  kKeyModePointer = 1,
  kKeyModeNumeric = 2,
  kKeyModeString = 3,
  kKeyModeNone = 4,
};

// A list node: one element and its two neighbours.
class PALLADIN_API CPBucket : public CPInternalContainer {
 public:
  CPBucket() : pbktPrev(nullptr), pbktNext(nullptr) {}
  explicit CPBucket(void* pv) : CPInternalContainer(pv), pbktPrev(nullptr), pbktNext(nullptr) {}
  ~CPBucket() override = default;

  // Buckets come from a block pool (cpcoll/nodepool.h); larger derived
  // classes fall back to the heap.
  static void* operator new(size_t nSize);
  static void operator delete(void* p, size_t nSize) noexcept;

  void* _get_pvData() const { return pvTheData; }
  void _set_pvData(void* pv) { pvTheData = pv; }

  CPBucket* pbktPrev;
  CPBucket* pbktNext;
};

// A function object called once per element. Keyed collections also set
// the current key before each call.
class PALLADIN_API IteratorAction {
 public:
  IteratorAction() : pvCurrentItem(nullptr), ulCurrentKey(0), bKeyIsString(0) {}
  virtual ~IteratorAction();

  // Called once per item; for searches a non-zero result is a match.
  virtual int16_t Execute() = 0;

  void* _get_pvCurrentItem() const { return pvCurrentItem; }
  void _set_pvCurrentItem(void* pv) { pvCurrentItem = pv; }
  // The key string, or null when the key is numeric.
  CPString* _get_pstrCurrentKey() const { return bKeyIsString ? pstrCurrentKey : nullptr; }
  // The numeric key, 0 when the key is a string.
  unsigned long _get_ulCurrentKey() const { return bKeyIsString ? 0 : ulCurrentKey; }
  uint8_t _get_bKeyIsString() const { return bKeyIsString; }
  void _set_CurrentKey(CPString* pstr) {
    pstrCurrentKey = pstr;
    bKeyIsString = 1;
  }
  void _set_CurrentKey(unsigned long ul) {
    ulCurrentKey = ul;
    bKeyIsString = 0;
  }

 protected:
  void* pvCurrentItem;
  union {
    CPString* pstrCurrentKey;
    unsigned long ulCurrentKey;
  };
  uint8_t bKeyIsString;
};

class PALLADIN_API CPCollection : public Iterable {
 public:
  CPCollection();
  ~CPCollection() override;
  CPCollection(const CPCollection&) = delete;
  CPCollection& operator=(const CPCollection&) = delete;

  // Typed entry points. Each fixes the key kind when it is still unset,
  // refuses (false / null) a different kind, and forwards to the matching
  // virtual primitive.
  int16_t add(void* pvData);                     // no keys
  int16_t add(void* pvData, long lKey);          // numeric keys
  int16_t add(void* pvData, const char* szKey);  // string keys
  int16_t add(void* pvData, CPString* pstrKey);  // string keys
  int16_t add(void* pvData, void* pvKey);        // pointer keys
  void* removeByProbe(void* pvData);
  void* remove(long lKey);
  void* remove(const char* szKey);
  void* remove(CPString* pstrKey);
  void* remove(void* pvKey);
  void* find(long lKey);
  void* find(const char* szKey);
  void* find(CPString* pstrKey);
  void* find(void* pvKey);

  uint32_t Length() const { return nLength; }
  int16_t IsMT() const { return nLength == 0 ? 1 : 0; }
  uint16_t _get_nXACT() const { return nXACT; }
  uint8_t _get_nKeyMode() const { return nKeyMode; }

  // A new empty collection of the same kind (count 0; the caller owns it).
  virtual CPCollection* CreateInstance() = 0;

  // Keyed primitives; the defaults add nothing and find nothing.
  virtual int16_t vadd(void* pvData, void* pvKey);
  virtual int16_t vadd(void* pvData, CPString* pstrKey);
  virtual int16_t vadd(void* pvData, const char* szKey);
  virtual int16_t vadd(void* pvData, long lKey);
  virtual int16_t vadd(void* pvData);
  virtual void* vremoveByProbe(void* pvData);
  virtual void* vremove(void* pvKey);
  virtual void* vremove(CPString* pstrKey);
  virtual void* vremove(const char* szKey);
  virtual void* vremove(long lKey);
  virtual void* vfind(void* pvKey);
  virtual void* vfind(CPString* pstrKey);
  virtual void* vfind(const char* szKey);
  virtual void* vfind(long lKey);

  // Walks with the collection's cursor from the top, setting the action's
  // item and calling Execute for each element until Retrieve gives null.
  virtual void ForEach(IteratorAction* pact);
  // Walks with the cursor from the top, calling pfn (element, pvData).
  virtual void ForEach(PFNITERATE pfn, void* pvData);
  // From the top: the first element whose test is non-zero, the cursor left
  // on it; null when none.
  virtual void* FirstThat(PFNCOND pfnTest, void* pvData);
  // Next, then as FirstThat from there.
  virtual void* NextThat(PFNCOND pfnTest, void* pvData);
  // A new collection holding the matching elements; the caller owns it.
  virtual CPCollection* AllThat(PFNCOND pfnTest, void* pvData) = 0;
  virtual int16_t Add(void* pvData) = 0;
  virtual int16_t AddInternalContainer(CPInternalContainer* pic) = 0;
  // Removes the element and calls pfnKill (element, 0). REQUIRES: pfnKill.
  virtual int16_t Destroy(void* pvData, PFNKILL pfnKill) = 0;
  // The element at ulIndex (0-based), null when ulIndex >= Length().
  virtual void* RetrieveIDX(unsigned long ulIndex) = 0;
  // Removes the element; false when it is not present.
  virtual int16_t Detach(void* pvData) = 0;
  virtual int16_t DetachAll() = 0;
  // Removes every element, calling pfnKill (element, 0) for each.
  // REQUIRES: pfnKill.
  virtual int16_t DestroyAll(PFNKILL pfnKill) = 0;
  virtual int16_t GotoTop() = 0;
  virtual int16_t GotoBottom() = 0;
  virtual long Next() = 0;
  virtual long Prev() = 0;
  // The element at the cursor, null past the end.
  virtual void* Retrieve() = 0;
  // Null for an empty collection; otherwise a new array (free() it) of
  // exactly Length() element pointers in cursor order. Null elements are
  // kept in place.
  virtual void** BuildVector();

  // When this collection is empty, AddFrom (pclFrom); otherwise nothing.
  void CopyFrom(CPCollection* pclFrom);
  // Adds every element of pclFrom (in its cursor order) with Add. The
  // elements are taken before the first Add, so adding a collection to
  // itself doubles it and ends. REQUIRES: pclFrom.
  void AddFrom(CPCollection* pclFrom);

 protected:
  void IncrementLength() {
    ++nLength;
    ++nXACT;
  }
  // REQUIRES: nLength > 0 (else "nLength >0" is reported).
  void DecrementLength() {
    if (nLength == 0) ReportEmptyDecrement();
    --nLength;
    ++nXACT;
  }
  void ClearLength() {
    nLength = 0;
    ++nXACT;
  }
  // Marks a structural change that the length does not show yet (for
  // example a bucket unlinked whose length the caller adjusts later), so
  // that positioned walks abort instead of reading a freed node.
  void BumpXACT() { ++nXACT; }

  uint16_t nXACT;
  uint32_t nLength;
  uint8_t nKeyMode;

 private:
  // Fixes the key mode; 1 when nMode is (now) the collection's mode.
  bool FixKeyMode(uint8_t nMode);
  [[noreturn]] static void ReportEmptyDecrement();
};

// Collections without keys: CPList, CPHashTable.
class PALLADIN_API CPFlatCollection : public CPCollection {
 public:
  CPFlatCollection() = default;
  ~CPFlatCollection() override;

  // When the collection is empty, ppv is given and ulCount > 0: Add of each
  // entry in order. Otherwise nothing.
  virtual void BuildFromVector(void** ppv, unsigned long ulCount);
  // Reorders the elements by pfnCompare (qsort over the element pointers).
  // Elements keep their identity.
  virtual void Sort(PFNCOMPARE pfnCompare);
  // When pcollFrom is non-empty and this collection is empty: its elements
  // sorted by pfnCompare. REQUIRES: pcollFrom.
  void SortedCopy(CPCollection* pcollFrom, PFNCOMPARE pfnCompare);
};

// Collections with keys: CPDictionary, CPTree. A `pulHash` argument lets a
// caller pass a precomputed string hash (null: hash the text).
class PALLADIN_API CPKeyedCollection : public CPCollection {
 public:
  CPKeyedCollection() = default;
  ~CPKeyedCollection() override;

  virtual int16_t AddKeyNum(unsigned long ulKey, void* pvData) = 0;
  virtual int16_t AddKeyString(const char* szKey, void* pvData,
                               unsigned long* pulHash = nullptr) = 0;
  virtual int16_t AddKeyString(CPString* pstrKey, void* pvData) = 0;
  virtual int16_t DetachKeyString(const char* szKey, unsigned long* pulHash = nullptr) = 0;
  virtual int16_t DetachKeyString(CPString* pstrKey) = 0;
  virtual int16_t DetachKeyNum(unsigned long ulKey) = 0;
  virtual int16_t DestroyKeyNum(unsigned long ulKey, PFNKILL pfnKill) = 0;
  virtual int16_t DestroyKeyString(const char* szKey, PFNKILL pfnKill,
                                   unsigned long* pulHash = nullptr) = 0;
  virtual int16_t DestroyKeyString(CPString* pstrKey, PFNKILL pfnKill) = 0;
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
  virtual CPInternalContainer* RetrieveInternalContainer() = 0;
};

}  // namespace palladin
