// CPList: a doubly linked list of element pointers with a built-in cursor,
// an optional reset point, a peek cursor for look-ahead and index access
// that remembers the cursor's index, so that RetrieveIDX (0), (1), ... costs
// one step per call.
//
// Ownership: the list never owns its elements (see cpcoll/cpcollec.h). Each
// linked bucket holds one reference, taken when it is linked in and released
// when it leaves the list. The destructor detaches every element.
//
// Cursor rules: nDXCursor is the cursor's index or -1 when unknown. It is
// set by GotoTop, GotoBottom, RetrieveIDX and FindBucket, and forgotten by
// Next, Prev, the reset-point operations and every structural change that
// may shift the cursor (Insert, any unlinking). The reset point is cleared by
// every add and removal. FindBucket, Exists, Intern, AllThat, Detach,
// Destroy and the action-driven walks move the list's own cursor.
//
// Callbacks given to the cursor walks (actions, tests) may remove the
// element they are called for; the walk then goes on from where the removal
// left the cursor. Walks done with an IterationState (ForEach with a
// function, FirstThat/NextThat with a test) abort with ulPalladinAbort when
// the callback changes the list's length.
//
// The hot cursor operations (GotoTop, Next, Retrieve, RetrieveIDX) are
// final and inline, so walks over a CPList compile to pointer steps.
//
// Threading: none; see cpcoll/iterate.h.
#pragma once

#include <palladin/util/export.h>
#include <stdint.h>

#include <palladin/cpcoll/cpcollec.h>

namespace palladin {

class CPList;

// A walk over a CPList that leaves the list's own cursor alone. The same
// cursor rules apply to its fields as to the list's.
class PALLADIN_API ListIterationState : public IterationState {
 public:
  explicit ListIterationState(CPList* plst);
  ~ListIterationState() override;

  // The element at the position (remembered as last-retrieved); the
  // position does not move. Null when there is none.
  void* peek();
  void setResetPoint();
  void clearResetPoint();
  // Back to the reset point (the top when none is set).
  int16_t gotoResetPoint();
  // Null for the head (or an absent bucket), else the bucket's predecessor.
  CPBucket* getPredecessor(CPBucket* pbkt);
  CPBucket* I_get_pbktGot() const { return pbktGot; }
  CPBucket* _get_pbktCursor() const { return pbktCursor; }
  int32_t _get_nIndex() const { return nIndex; }

 protected:
  int16_t vgotoTop() override;
  int16_t vgotoBottom() override;
  // 0 when ulIndex >= length.
  int16_t vgotoIDX(unsigned long ulIndex) override;
  int16_t vgotoNext() override;
  int16_t vgotoPrev() override;
  void* vretrieve() override;
  CPInternalContainer* vretrieveInternalContainer() override;

 private:
  CPList* plstThe;
  CPBucket* pbktCursor;
  CPBucket* pbktReset;
  int32_t nIndex;
  CPBucket* pbktGot;
  CPBucket* pbktPeek;
};

class PALLADIN_API CPList : public CPFlatCollection {
 public:
  CPList();
  ~CPList() override;

  // --- Cursor
  // Cursor to the head (index 0); peek cleared. 1 when the list is non-empty.
  int16_t GotoTop() final {
    pbktCursor = pbktHead;
    nDXCursor = 0;
    pbktPeek = nullptr;
    return pbktCursor != nullptr ? 1 : 0;
  }
  // Cursor to the tail (index length - 1); peek cleared.
  int16_t GotoBottom() override;
  // Forgets the index; steps forwards. 1 when the cursor is on a bucket.
  long Next() final {
    nDXCursor = -1;
    if (pbktCursor != nullptr) pbktCursor = pbktCursor->pbktNext;
    return pbktCursor != nullptr ? 1 : 0;
  }
  // Forgets the index; steps back. 0 (cursor null) from the head or null.
  long Prev() override;
  // The element at the cursor (remembered as last-retrieved), null when the
  // cursor is null.
  void* Retrieve() final {
    pbktGot = pbktCursor;
    return pbktCursor != nullptr ? pbktCursor->_get_pvData() : nullptr;
  }
  CPBucket* RetrieveBucket() {
    pbktGot = pbktCursor;
    return pbktCursor;
  }
  // The element at ulIndex, null when ulIndex >= length. Steps from the
  // cursor's known index (or from the nearer end) and leaves the cursor
  // there with its index known.
  void* RetrieveIDX(unsigned long ulIndex) final {
    if (nDXCursor >= 0 && pbktCursor != nullptr && ulIndex == (unsigned long)nDXCursor + 1 &&
        pbktCursor->pbktNext != nullptr) {
      pbktCursor = pbktCursor->pbktNext;
      ++nDXCursor;
      pbktGot = pbktCursor;
      return pbktCursor->_get_pvData();
    }
    return RetrieveIDXSlow(ulIndex);
  }
  // A negative index counts from the end; then RetrieveIDX.
  void* operator[](int nIndex);
  void SetResetPoint() { pbktReset = pbktCursor; }
  void ClearResetPoint() {
    pbktReset = nullptr;
    nDXCursor = -1;
  }
  // Cursor to the reset point (GotoTop when none is set); index forgotten,
  // peek cleared.
  void GotoResetPoint();
  // Peek position = last-retrieved = cursor; the cursor's element.
  void* Peek();
  // Acts as Peek when no peek position is set; null when the peek position
  // is the tail; otherwise the next element after the peek position. The
  // cursor does not move.
  void* PeekNext();
  // Clears the peek position, Retrieve, then Next; the element taken.
  void* Get();

  CPBucket* _get_pbktCursor() const { return pbktCursor; }
  void _set_pbktCursor(CPBucket* pbkt) {
    pbktCursor = pbkt;
    nDXCursor = -1;
  }
  CPBucket* _get_pbktHead() const { return pbktHead; }
  void _set_pbktHead(CPBucket* pbkt) { pbktHead = pbkt; }
  CPBucket* _get_pbktTail() const { return pbktTail; }
  void _set_pbktTail(CPBucket* pbkt) { pbktTail = pbkt; }
  CPBucket* _get_pbktGot() const { return pbktGot; }
  CPBucket* _get_pbktReset() const { return pbktReset; }
  CPBucket* _get_pbktPeek() const { return pbktPeek; }
  int32_t _get_nDXCursor() const { return nDXCursor; }

  // --- Adding
  // Appends after the tail; the cursor does not move. Returns 1.
  int16_t Add(void* pvData) override;
  // Links a new bucket just before the cursor; with the cursor null, the
  // cursor goes to the head first and the new bucket becomes the head (in an
  // empty list: head, tail and cursor). Returns 1.
  int16_t Insert(void* pvData);
  // Links a new bucket just after the cursor; 0 when the cursor is null.
  int16_t InsertAfter(void* pvData);
  // For callers that link buckets themselves: takes one reference on pbkt,
  // makes it the head of an empty list and the tail, counts it.
  // REQUIRES: pbkt, already linked after the old tail by the caller.
  void AddBucket(CPBucket* pbkt);
  // Add only when the list does not hold the pointer yet; 1 when added.
  // REQUIRES: pvData.
  int16_t Intern(void* pvData);
  // Does nothing for a list; returns 0.
  int16_t AddInternalContainer(CPInternalContainer* pic) override;

  // --- Finding
  // Walks from the head with the cursor; the first bucket holding the
  // pointer (cursor left on it, index known) or null. REQUIRES: pvItem.
  CPBucket* FindBucket(void* pvItem);
  int16_t Exists(void* pvItem) { return FindBucket(pvItem) != nullptr ? 1 : 0; }
  CPBucket* GetPredecessor(CPBucket* pbkt);
  // Searches with the list's own Iterator and a new ListIterationState; the
  // cursor follows the match. Null for an absent test or an empty list.
  void* FirstThat(PFNCOND pfnTest, void* pvData) override;
  // Continues the search of FirstThat; null when none was started. Throws
  // ulPalladinAbort when the list's length changed since. REQUIRES: pfnTest.
  void* NextThat(PFNCOND pfnTest, void* pvData) override;
  // Cursor walks calling Execute; the first element for which it answers
  // non-zero (cursor on it), null when none.
  void* FirstThat(IteratorAction* pact);
  void* NextThat(IteratorAction* pact);
  // Walks from the top with the cursor; the first bucket the test accepts.
  CPBucket* FirstInternalContainerThat(PFNCONDIC pfnTest, void* pvData);
  // A new CPList (caller owns it) of the elements whose test answers exactly
  // 1, in order. REQUIRES: pfnTest.
  CPCollection* AllThat(PFNCOND pfnTest, void* pvData) override;
  // Walks with a fresh Iterator; pfn must not change the list's length
  // (the walk aborts with ulPalladinAbort when it does).
  void ForEach(PFNITERATE pfn, void* pvData) override;
  // Cursor walk from the top; the cursor is put back on each element after
  // Execute (unless the action removed it).
  void ForEach(IteratorAction* pact) override;

  // --- Removing
  int16_t Detach(void* pvData) override;
  // Unlinks the element, then calls pfnKill (element, 0). Returns 1 whether
  // or not the element was found. REQUIRES: pfnKill.
  int16_t Destroy(void* pvData, PFNKILL pfnKill) override;
  int16_t DetachAll() override;
  // Empties the list first, then calls pfnKill (element, 0) for each former
  // element in order. REQUIRES: pfnKill.
  int16_t DestroyAll(PFNKILL pfnKill) override;
  // Cursor to the head; removes the head and returns its element, null when
  // the list is empty.
  void* RetrieveAndDetachTop();
  // Removes every element whose test answers 0. REQUIRES: pfnTest.
  void DetachAllThat(PFNCOND pfnTest, void* pvData);
  // Unlinks and releases pbkt; the caller adjusts the length.
  // REQUIRES: pbkt, a bucket of this list.
  void DetachBucket(CPBucket* pbkt);
  // Unlinks pbkt (nothing when absent). The cursor moves to its successor
  // when it was on it; last-retrieved and peek positions on it are cleared;
  // the cursor's index is forgotten. The bucket keeps its reference.
  // REQUIRES: pbkt is a bucket of this list.
  void UnlinkBucket(CPBucket* pbkt);
  // UnlinkBucket of the head (nothing when empty).
  void UnlinkTopBucket();
  // Unlinks pbkt, counts it off the length and releases it.
  // REQUIRES: pbkt is a bucket of this list.
  void RemoveBucket(CPBucket* pbkt);

  CPCollection* CreateInstance() override;
  IterationState* CreateIterationState() override;

 protected:
  // pbktCursor and pbktGot are kept apart: stored together they get merged
  // into one wide store that the next step's load cannot forward from.
  CPBucket* pbktHead;
  CPBucket* pbktCursor;
  int32_t nDXCursor;
  CPBucket* pbktTail;
  CPBucket* pbktReset;
  CPBucket* pbktGot;
  CPBucket* pbktPeek;

 private:
  friend class ListIterationState;
  void* RetrieveIDXSlow(unsigned long ulIndex);
  // Positions pbkt at ulIndex stepping from the nearest of top, bottom and
  // the known index nKnown at pbktKnown (nKnown < 0: unknown).
  CPBucket* Seek(unsigned long ulIndex, int32_t nKnown, CPBucket* pbktKnown) const;
  bool IsLinked(const CPBucket* pbkt) const {
    return pbkt == pbktHead || pbkt->pbktPrev != nullptr;
  }
  // Cursor walk from the current cursor calling fn (bucket); see the .cpp.
  template <class F>
  bool WalkCursor(F&& fn, void** ppvMatch, CPBucket** ppbktMatch);
  // Detaches the whole chain and returns its head.
  CPBucket* TakeChain();
};

}  // namespace palladin
