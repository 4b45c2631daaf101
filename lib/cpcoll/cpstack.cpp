// CPStack and StackIterationState.

#include <palladin/cpcoll/cpstack.h>

#include <new>
#include <vector>

#include <palladin/util/reporter.h>

namespace palladin {

namespace {
// Module name passed to each assertion report from this file.
const char kModule[] = "cpcoll/cpstack";
}  // namespace

// ---------------------------------------------------------------------------
// StackIterationState

StackIterationState::StackIterationState(CPStack* pstk)
    : IterationState(pstk), pstkThe(pstk), nIndex(0) {}

StackIterationState::~StackIterationState() = default;

int16_t StackIterationState::vgotoTop() {
  nIndex = 0;
  return 1;
}

int16_t StackIterationState::vgotoBottom() {
  // An empty stack also lands on index 0, where vretrieve then yields null.
  nIndex = pstkThe->nDepth > 0 ? pstkThe->nDepth - 1 : 0;
  return 1;
}

int16_t StackIterationState::vgotoIDX(unsigned long n) {
  if (n >= pstkThe->nDepth) return 0;
  // n counts down from the top: with depth 3, n = 0 gives index 2 (the top) and n = 2 gives index
  // 0 (the bottom).
  nIndex = static_cast<uint32_t>(pstkThe->nDepth - n - 1);
  return 1;
}

int16_t StackIterationState::vgotoNext() {
  // The index may reach the depth itself before wrapping: with depth 2 it steps 0, 1, 2, 0, and at
  // 2 vretrieve yields null.
  nIndex = nIndex < pstkThe->nDepth ? nIndex + 1 : 0;
  return 1;
}

int16_t StackIterationState::vgotoPrev() {
  if (nIndex > 0) --nIndex;
  return 1;
}

void* StackIterationState::vretrieve() {
  return nIndex < pstkThe->nDepth ? pstkThe->ppvStack[nIndex] : nullptr;
}

CPInternalContainer* StackIterationState::vretrieveInternalContainer() {
  return nullptr;
}

// ---------------------------------------------------------------------------
// CPStack

CPStack::CPStack(unsigned long ulCapacity)
    : ppvStack(nullptr), nMaxDepth(static_cast<uint32_t>(ulCapacity)), nDepth(0), nCursor(0) {
  nKeyMode = kKeyModeUnset;
  // A capacity beyond 32 bits leaves nMaxDepth 0, so every Push is refused.
  if (ulCapacity > 0xFFFFFFFFul) nMaxDepth = 0;
  // At least one slot is allocated, so the array is never of size 0.
  ppvStack = new (std::nothrow) void*[nMaxDepth > 0 ? nMaxDepth : 1];
  if (ppvStack == nullptr) throw std::bad_alloc();
}

CPStack::~CPStack() {
  // Elements get no call here; only the depth, cursor and length are reset before the array goes.
  DetachAll();
  delete[] ppvStack;
}

int16_t CPStack::Push(void* pvData) {
  if (nDepth >= nMaxDepth) return 0;
  // Post-increment: with depth 2 the element goes into slot 2 and the depth becomes 3.
  ppvStack[nDepth++] = pvData;
  IncrementLength();
  return 1;
}

void* CPStack::Pop() {
  if (nDepth == 0) return nullptr;
  void* pv = ppvStack[--nDepth];
  DecrementLength();
  return pv;
}

long CPStack::FindFromTop(void* pv) const {
  // Scans from the top down, so for a pointer pushed twice the higher slot wins.
  for (uint32_t i = nDepth; i > 0; --i)
    if (ppvStack[i - 1] == pv) return static_cast<long>(i - 1);
  return -1;
}

int16_t CPStack::Detach(void* pvData) {
  long lIndex = FindFromTop(pvData);
  if (lIndex < 0) return 0;
  while (nDepth > static_cast<uint32_t>(lIndex)) Pop();
  return 1;
}

int16_t CPStack::Destroy(void* pvData, PFNKILL pfnKill) {
  PALLADIN_ASSERT_TEXT(kModule, pfnKill != nullptr, "pfnKillFunc!=0");
  if (!Detach(pvData)) return 0;
  // Only pvData is killed; the elements Detach popped above it get no call.
  pfnKill(pvData, nullptr);
  return 1;
}

int16_t CPStack::DetachAll() {
  nDepth = 0;
  nCursor = 0;
  ClearLength();
  return 1;
}

int16_t CPStack::DestroyAll(PFNKILL pfnKill) {
  PALLADIN_ASSERT_TEXT(kModule, pfnKill != nullptr, "pfnKillFunc !=0");
  // Taken out first, so a kill function that pushes or pops meets an empty
  // stack rather than half-destroyed slots.
  std::vector<void*> vpv(ppvStack, ppvStack + nDepth);
  DetachAll();
  for (void* pv : vpv) pfnKill(pv, nullptr);
  return 1;
}

void CPStack::ForEach(PFNITERATE pfn, void* pvData) {
  if (pfn == nullptr) return;
  for (uint32_t i = 0; i < nDepth; ++i) pfn(ppvStack[i], pvData);
}

int16_t CPStack::GotoTop() {
  nCursor = 0;
  // The cursor is reset even on an empty stack; the 0 result tells the caller there is nothing to
  // visit.
  return nDepth > 0 ? 1 : 0;
}

int16_t CPStack::GotoBottom() {
  nCursor = nDepth > 0 ? nDepth - 1 : 0;
  return nDepth > 0 ? 1 : 0;
}

long CPStack::Next() {
  // As in vgotoNext, the cursor can rest at the depth, where Retrieve answers null.
  nCursor = nCursor < nDepth ? nCursor + 1 : 0;
  return static_cast<long>(nCursor);
}

long CPStack::Prev() {
  if (nCursor > 0) --nCursor;
  return static_cast<long>(nCursor);
}

void CPStack::ForEach(IteratorAction*) {
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1==0");
}

void* CPStack::FirstThat(PFNCOND, void*) {
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1==0");
}

void* CPStack::NextThat(PFNCOND, void*) {
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1==0");
}

CPCollection* CPStack::AllThat(PFNCOND, void*) {
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1==0");
}

int16_t CPStack::AddInternalContainer(CPInternalContainer*) {
  return 0;
}

CPCollection* CPStack::CreateInstance() {
  // Always capacity 255, whatever this stack's own capacity is.
  return new CPStack(255);
}

IterationState* CPStack::CreateIterationState() {
  return new StackIterationState(this);
}

}  // namespace palladin
