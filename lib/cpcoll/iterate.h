// Iteration protocol of the collections: Iterator, Iterable, IterationState,
// the internal container base and the callback shapes.
//
// An IterationState walks one collection without touching the collection's
// own cursor. It is positioned by gotoTop, gotoBottom or gotoIDX, which take
// a snapshot of the collection's change counter (nXACT). Every later step or
// read compares the snapshot with the counter; when the element count has
// changed since the walk was positioned, the walk is aborted by throwing
// ulPalladinAbort (uint32_t 0xDEADF0CC, see baseobj/exception.h). Positioning
// again makes the state valid again. The counter is 16 bits wide and wraps:
// a state left unused across exactly 65,536 changes is not detected.
//
// An Iterator owns one IterationState (pitsThe) and offers the walks
// forEach, forEachThat, allThat, firstThat and nextThat over it.
//
// Ownership: an Iterator deletes its state when the state is replaced and
// when the iterator is destroyed. A state never owns its collection. The
// collection must outlive every state that walks it.
//
// Threading: none; a collection and its iterators are used from one thread
// at a time.
#pragma once

#include <palladin/util/export.h>
#include <stddef.h>
#include <stdint.h>

#include <palladin/util/createable.h>

namespace palladin {

class CPCollection;
class CPInternalContainer;
class IterationState;

// An element function: called with (element, user data).
typedef void (*PFNITERATE)(void* pvItem, void* pvData);
// A test: non-zero for a match.
typedef int16_t (*PFNCOND)(void* pvItem, void* pvData);
// A kill function: called with (element, 0) for an element that leaves a
// collection through Destroy or DestroyAll.
typedef void (*PFNKILL)(void* pvItem, void* pvData);
// A comparison for Sort, in the shape qsort passes: pointers to two element
// slots (each a void*), answering negative, zero or positive.
typedef int (*PFNCOMPARE)(const void* ppv1, const void* ppv2);
// Container forms of the element function and the test.
typedef void (*PFNITERATEIC)(CPInternalContainer* pic, void* pvData);
typedef int16_t (*PFNCONDIC)(CPInternalContainer* pic, void* pvData);

// The node that holds one element inside a collection (list bucket, tree
// leaf, dictionary entry). Internal containers are reference counted: a
// collection creates each with one reference and releases it when the
// element leaves. They are never combined with other library classes, so
// they derive from Createable directly (one count, smaller nodes).
class PALLADIN_API CPInternalContainer : public Createable {
 public:
  CPInternalContainer() : pvTheData(nullptr) {}
  explicit CPInternalContainer(void* pv) : pvTheData(pv) {}
  ~CPInternalContainer() override = default;
  CPInternalContainer(const CPInternalContainer&) = delete;
  CPInternalContainer& operator=(const CPInternalContainer&) = delete;

  void* _get_pvTheData() const { return pvTheData; }
  // Virtual so that a container whose collection caches the element (the
  // dictionary's lookup index) hears of the change.
  virtual void _set_pvTheData(void* pv) { pvTheData = pv; }

 protected:
  void* pvTheData;
};

// The state of one walk over a collection. Subclasses implement the v*
// primitives for one collection kind; callers use the non-virtual wrappers.
class PALLADIN_API IterationState : public virtual Createable {
 public:
  explicit IterationState(CPCollection* pcl = nullptr);
  ~IterationState() override;
  IterationState(const IterationState&) = delete;
  IterationState& operator=(const IterationState&) = delete;

  // Take the snapshot of the collection's counter, then position. Return the
  // primitive's result (1 positioned, 0 not); 0 without a collection.
  int16_t gotoTop();
  int16_t gotoBottom();
  int16_t gotoIDX(unsigned long ulIndex);

  // Throw ulPalladinAbort when the collection's element count changed since
  // the walk was positioned (or, before any positioning, since the state was
  // made); otherwise step or read.
  int16_t gotoNext();
  int16_t gotoPrev();
  void* retrieve();
  CPInternalContainer* retrieveInternalContainer();
  // retrieve, then gotoNext; returns the element retrieved.
  void* get();

  CPCollection* _get_pclAssociated() const { return pclAssociated; }
  // Walks pcl from now on; the snapshot is taken anew.
  void _set_pclAssociated(CPCollection* pcl);
  uint16_t _get_nXACT() const { return nXACT; }

 protected:
  virtual int16_t vgotoTop() = 0;
  virtual int16_t vgotoBottom() = 0;
  // Default: vgotoTop, then vgotoNext ulIndex times; returns 1.
  virtual int16_t vgotoIDX(unsigned long ulIndex);
  virtual int16_t vgotoNext() = 0;
  virtual int16_t vgotoPrev() = 0;
  virtual void* vretrieve() = 0;
  virtual CPInternalContainer* vretrieveInternalContainer() = 0;

  // Throws ulPalladinAbort when the snapshot is stale.
  void CheckXACT() const;

  uint16_t nXACT;
  CPCollection* pclAssociated;
};

// A walker that owns one IterationState.
class PALLADIN_API Iterator : public virtual Createable {
 public:
  Iterator();
  // Takes ownership of pits (may be null).
  explicit Iterator(IterationState* pits);
  ~Iterator() override;
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;

  IterationState* _get_pitsThe() const { return pitsThe; }
  // Stores and owns pits; the previous state, when it is a different
  // object, is deleted. Replacing the state while a forEach walk runs on
  // this iterator aborts that walk (it throws ulPalladinAbort once the
  // current callback returns).
  void _set_pitsThe(IterationState* pits);
  // 1 while a forEach-style walk runs on this iterator.
  int16_t _get_bBusy() const { return bBusy; }

  // Forward to the state; 0 or null without a state.
  int16_t gotoTop();
  int16_t gotoBottom();
  int16_t gotoIDX(unsigned long ulIndex);
  int16_t gotoNext();
  int16_t gotoPrev();
  void* retrieve();
  CPInternalContainer* retrieveInternalContainer();
  void* get();

  // Walk from the top until retrieve gives null, calling pfn with (item,
  // pvData) for each. Throws ulPalladinAbort when a walk on this iterator is
  // already running, or when the walk was aborted during a callback (state
  // replaced); a callback that throws leaves the iterator idle. Returns 1,
  // or 0 without a state or function.
  int16_t forEach(PFNITERATE pfn, void* pvData);
  int16_t forEach(PFNITERATEIC pfn, void* pvData);
  // As forEach, calling pfnAction only for items whose test is non-zero.
  int16_t forEachThat(PFNCOND pfnTest, void* pvTestData, PFNITERATE pfnAction, void* pvActionData);
  int16_t forEachThat(PFNCONDIC pfnTest, void* pvTestData, PFNITERATEIC pfnAction,
                      void* pvActionData);

  // A new, empty collection of the walked collection's kind holding every
  // element whose test is non-zero (the container form adds the containers
  // with AddInternalContainer). The caller owns the result (count 0; delete
  // it). Null without a state, collection or test.
  CPCollection* allThat(PFNCOND pfnTest, void* pvData);
  CPCollection* allThat(PFNCONDIC pfnTest, void* pvData);

  // From the top: the first element whose test is non-zero, null when none.
  // The container form tests each container and returns its element.
  void* firstThat(PFNCOND pfnTest, void* pvData);
  void* firstThat(PFNCONDIC pfnTest, void* pvData);
  // As firstThat, returning the container.
  CPInternalContainer* firstinternalcontainerThat(PFNCOND pfnTest, void* pvData);
  CPInternalContainer* firstinternalcontainerThat(PFNCONDIC pfnTest, void* pvData);
  // gotoNext first, then as the matching first-that operation from there.
  void* nextThat(PFNCOND pfnTest, void* pvData);
  void* nextThat(PFNCONDIC pfnTest, void* pvData);
  CPInternalContainer* nextinternalcontainerThat(PFNCOND pfnTest, void* pvData);
  CPInternalContainer* nextinternalcontainerThat(PFNCONDIC pfnTest, void* pvData);

 protected:
  IterationState* pitsThe;
  int16_t bBusy;

 private:
  class BusyGuard;
  CPInternalContainer* ScanContainers(PFNCOND pfnTest, PFNCONDIC pfnTestIC, void* pvData);
  void* nextThatFromHere(PFNCOND pfnTest, void* pvData);
};

// Something that can be walked: makes states and iterators for itself.
class PALLADIN_API Iterable : public Iterator {
 public:
  Iterable() = default;
  ~Iterable() override;

  // A new state for walking this object, or null. The caller owns it.
  virtual IterationState* CreateIterationState();
  // A new Iterator carrying a new state on this object. The caller deletes
  // the iterator. Reports "piterA" / "pitsA" when either cannot be made.
  Iterator* GetIterator();
};

}  // namespace palladin
