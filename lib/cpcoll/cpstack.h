// CPStack: a fixed-capacity stack of element pointers held in one array.
// Index 0 of the array is the bottom (first pushed), index nDepth - 1 the
// top. The stack joins the collection framework for walking and counting
// but supports only the operations that suit a stack: ForEach with an
// action, FirstThat, NextThat and AllThat are reported as broken invariants
// ("1==0").
//
// Ownership: the stack never owns its elements (see cpcoll/cpcollec.h).
// Capacity never changes; a Push beyond it is refused with 0.
//
// Threading: none; see cpcoll/iterate.h.
#pragma once

#include <palladin/util/export.h>
#include <stdint.h>

#include <palladin/cpcoll/cpcollec.h>

namespace palladin {

class CPStack;

// A walk over a stack by array index (0 = bottom).
class PALLADIN_API StackIterationState : public IterationState {
 public:
  explicit StackIterationState(CPStack* pstk);
  ~StackIterationState() override;
  uint32_t _get_nIndex() const { return nIndex; }

 protected:
  int16_t vgotoTop() override;     // index 0 (the bottom element)
  int16_t vgotoBottom() override;  // depth - 1 (0 when empty)
  // n counts from the top: index = depth - n - 1. 0 when n >= depth.
  int16_t vgotoIDX(unsigned long n) override;
  // Increments while below the depth, else wraps to 0; answers 1.
  int16_t vgotoNext() override;
  // Decrements unless at 0; answers 1.
  int16_t vgotoPrev() override;
  // The element at the index, null at or beyond the depth.
  void* vretrieve() override;
  // Always null: a stack has no internal containers.
  CPInternalContainer* vretrieveInternalContainer() override;

 private:
  CPStack* pstkThe;
  uint32_t nIndex;
};

class PALLADIN_API CPStack : public CPCollection {
 public:
  // REQUIRES: the array of ulCapacity pointers can be allocated (else
  // "ppvStack" is reported).
  explicit CPStack(unsigned long ulCapacity = 255);
  ~CPStack() override;

  // 0 (and no change) when full; else 1.
  int16_t Push(void* pvData);
  int16_t Add(void* pvData) override { return Push(pvData); }
  // The former top, null when empty.
  void* Pop();
  void* Top() const { return nDepth > 0 ? ppvStack[nDepth - 1] : nullptr; }
  void* Bottom() const { return nDepth > 0 ? ppvStack[0] : nullptr; }
  // The n-th element from the top (0 = top), null when n >= depth.
  void* operator[](unsigned long n) const {
    return n < nDepth ? ppvStack[nDepth - 1 - n] : nullptr;
  }
  void* RetrieveIDX(unsigned long n) override { return (*this)[n]; }

  // When the element is on the stack, pops elements down to and including
  // it (those above it without any call) and answers 1; otherwise changes
  // nothing and answers 0.
  int16_t Detach(void* pvData) override;
  // As Detach, then calls pfnKill (element, 0). REQUIRES: pfnKill.
  int16_t Destroy(void* pvData, PFNKILL pfnKill) override;
  int16_t DetachAll() override;
  // Empties the stack, then calls pfnKill (element, 0) for every former
  // element from bottom to top. REQUIRES: pfnKill.
  int16_t DestroyAll(PFNKILL pfnKill) override;
  // Bottom to top.
  void ForEach(PFNITERATE pfn, void* pvData) override;

  // Cursor: GotoTop = index 0 (the bottom element); GotoBottom = depth - 1.
  int16_t GotoTop() override;
  int16_t GotoBottom() override;
  // Increments the cursor while below the depth, else wraps to 0; answers
  // the new cursor.
  long Next() override;
  // Decrements unless 0; answers the cursor.
  long Prev() override;
  void* Retrieve() override { return nCursor < nDepth ? ppvStack[nCursor] : nullptr; }

  // Not supported on a stack: reported as "1==0".
  void ForEach(IteratorAction* pact) override;
  void* FirstThat(PFNCOND pfnTest, void* pvData) override;
  void* NextThat(PFNCOND pfnTest, void* pvData) override;
  CPCollection* AllThat(PFNCOND pfnTest, void* pvData) override;

  // Does nothing; answers 0.
  int16_t AddInternalContainer(CPInternalContainer* pic) override;
  // A new empty stack of capacity 255.
  CPCollection* CreateInstance() override;
  IterationState* CreateIterationState() override;

  uint32_t _get_nMaxDepth() const { return nMaxDepth; }
  uint32_t _get_nDepth() const { return nDepth; }
  uint32_t _get_nCursor() const { return nCursor; }

 private:
  friend class StackIterationState;
  // Index of the topmost slot holding pv, or -1.
  long FindFromTop(void* pv) const;

  void** ppvStack;
  uint32_t nMaxDepth;
  uint32_t nDepth;
  uint32_t nCursor;
};

}  // namespace palladin
