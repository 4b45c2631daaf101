// The collection framework: typed entry points, defaults of the virtual
// interface, vectors and sorting.

#include <palladin/cpcoll/cpcollec.h>

#include <stdlib.h>

#include <new>

#include <palladin/cpcoll/nodepool.h>
#include <palladin/util/reporter.h>

namespace palladin {

namespace {
// Module name passed with every assertion and report raised from this file.
const char kModule[] = "cpcoll/cpcollec";
}  // namespace

IteratorAction::~IteratorAction() = default;

// ---------------------------------------------------------------------------
// CPCollection

CPCollection::CPCollection() : nXACT(0), nLength(0), nKeyMode(kKeyModeUnset) {}

CPCollection::~CPCollection() = default;

// The first typed call on a fresh collection decides its key kind for good. For example, add(pv,
// 5L) turns kKeyModeUnset into kKeyModeNumeric, and a later add(pv, "a") then returns 0 without
// reaching vadd.
bool CPCollection::FixKeyMode(uint8_t nMode) {
  if (nKeyMode == kKeyModeUnset) nKeyMode = nMode;
  return nKeyMode == nMode;
}

int16_t CPCollection::add(void* pvData) {
  return FixKeyMode(kKeyModeNone) ? vadd(pvData) : 0;
}
int16_t CPCollection::add(void* pvData, long lKey) {
  return FixKeyMode(kKeyModeNumeric) ? vadd(pvData, lKey) : 0;
}
int16_t CPCollection::add(void* pvData, const char* szKey) {
  return FixKeyMode(kKeyModeString) ? vadd(pvData, szKey) : 0;
}
int16_t CPCollection::add(void* pvData, CPString* pstrKey) {
  return FixKeyMode(kKeyModeString) ? vadd(pvData, pstrKey) : 0;
}
int16_t CPCollection::add(void* pvData, void* pvKey) {
  return FixKeyMode(kKeyModePointer) ? vadd(pvData, pvKey) : 0;
}

// Lookups and removals only compare the mode and never fix it, so on a collection with no typed
// add yet they return null.
void* CPCollection::removeByProbe(void* pvData) {
  return nKeyMode == kKeyModeNone ? vremoveByProbe(pvData) : nullptr;
}
void* CPCollection::remove(long lKey) {
  return nKeyMode == kKeyModeNumeric ? vremove(lKey) : nullptr;
}
void* CPCollection::remove(const char* szKey) {
  return nKeyMode == kKeyModeString ? vremove(szKey) : nullptr;
}
void* CPCollection::remove(CPString* pstrKey) {
  return nKeyMode == kKeyModeString ? vremove(pstrKey) : nullptr;
}
void* CPCollection::remove(void* pvKey) {
  return nKeyMode == kKeyModePointer ? vremove(pvKey) : nullptr;
}

void* CPCollection::find(long lKey) {
  return nKeyMode == kKeyModeNumeric ? vfind(lKey) : nullptr;
}
void* CPCollection::find(const char* szKey) {
  return nKeyMode == kKeyModeString ? vfind(szKey) : nullptr;
}
void* CPCollection::find(CPString* pstrKey) {
  return nKeyMode == kKeyModeString ? vfind(pstrKey) : nullptr;
}
void* CPCollection::find(void* pvKey) {
  return nKeyMode == kKeyModePointer ? vfind(pvKey) : nullptr;
}

// These defaults fail or find nothing. A subclass overrides only the primitives for its own key
// kind and rejects the rest.
int16_t CPCollection::vadd(void*, void*) {
  return 0;
}
int16_t CPCollection::vadd(void*, CPString*) {
  return 0;
}
int16_t CPCollection::vadd(void*, const char*) {
  return 0;
}
int16_t CPCollection::vadd(void*, long) {
  return 0;
}
int16_t CPCollection::vadd(void*) {
  return 0;
}
void* CPCollection::vremoveByProbe(void*) {
  return nullptr;
}
void* CPCollection::vremove(void*) {
  return nullptr;
}
void* CPCollection::vremove(CPString*) {
  return nullptr;
}
void* CPCollection::vremove(const char*) {
  return nullptr;
}
void* CPCollection::vremove(long) {
  return nullptr;
}
void* CPCollection::vfind(void*) {
  return nullptr;
}
void* CPCollection::vfind(CPString*) {
  return nullptr;
}
void* CPCollection::vfind(const char*) {
  return nullptr;
}
void* CPCollection::vfind(long) {
  return nullptr;
}

// Shares the collection's one cursor, so the walk leaves it past the end. The first element
// Retrieve returns as null ends the walk.
void CPCollection::ForEach(IteratorAction* pact) {
  if (pact == nullptr) return;
  GotoTop();
  for (void* pv = Retrieve(); pv != nullptr; pv = Retrieve()) {
    pact->_set_pvCurrentItem(pv);
    pact->Execute();
    Next();
  }
}

void CPCollection::ForEach(PFNITERATE pfn, void* pvData) {
  if (pfn == nullptr) return;
  GotoTop();
  for (void* pv = Retrieve(); pv != nullptr; pv = Retrieve()) {
    pfn(pv, pvData);
    Next();
  }
}

// Leaves the cursor on the match, which is where NextThat resumes.
void* CPCollection::FirstThat(PFNCOND pfnTest, void* pvData) {
  if (pfnTest == nullptr) return nullptr;
  GotoTop();
  for (void* pv = Retrieve(); pv != nullptr; pv = Retrieve()) {
    if (pfnTest(pv, pvData) != 0) return pv;
    Next();
  }
  return nullptr;
}

// Steps past the current element first, so a repeated call after a match does not return the same
// element again.
void* CPCollection::NextThat(PFNCOND pfnTest, void* pvData) {
  if (pfnTest == nullptr) return nullptr;
  Next();
  for (void* pv = Retrieve(); pv != nullptr; pv = Retrieve()) {
    if (pfnTest(pv, pvData) != 0) return pv;
    Next();
  }
  return nullptr;
}

// Reads exactly nLength entries by moving the cursor from the top, and leaves the cursor past the
// last one.
void** CPCollection::BuildVector() {
  const uint32_t n = nLength;
  if (n == 0) return nullptr;
  // One pointer slot per element. For example, 3 elements need 24 bytes where pointers are 8 bytes
  // wide.
  void** ppvVector = static_cast<void**>(malloc(sizeof(void*) * n));
  // A failed malloc is reported the same way a failed new would be.
  if (ppvVector == nullptr) throw std::bad_alloc();
  GotoTop();
  for (uint32_t i = 0; i < n; ++i) {
    ppvVector[i] = Retrieve();
    Next();
  }
  return ppvVector;
}

void CPCollection::CopyFrom(CPCollection* pclFrom) {
  if (nLength == 0) AddFrom(pclFrom);
}

// An empty source gives a null vector, so the loop does nothing and free receives null.
void CPCollection::AddFrom(CPCollection* pclFrom) {
  PALLADIN_ASSERT(kModule, pclFrom);
  const uint32_t n = pclFrom->Length();
  // The snapshot is taken before any Add. With a self-copy of length 2 holding [a,b], n stays 2,
  // so a and b are added once each and the length ends at 4.
  void** ppv = pclFrom->BuildVector();
  for (uint32_t i = 0; i < n; ++i) Add(ppv[i]);
  free(ppv);
}

// Declared noreturn, so DecrementLength never goes on to decrement an empty count.
void CPCollection::ReportEmptyDecrement() {
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "nLength >0");
}

// ---------------------------------------------------------------------------
// CPFlatCollection

CPFlatCollection::~CPFlatCollection() = default;

void CPFlatCollection::BuildFromVector(void** ppv, unsigned long ulCount) {
  // Only fills an empty collection, which is why Sort empties itself first.
  if (nLength != 0 || ppv == nullptr || ulCount == 0) return;
  for (unsigned long i = 0; i < ulCount; ++i) Add(ppv[i]);
}

void CPFlatCollection::Sort(PFNCOMPARE pfnCompare) {
  const uint32_t n = nLength;
  if (n == 0 || pfnCompare == nullptr) return;
  void** ppv = BuildVector();
  qsort(ppv, n, sizeof(void*), pfnCompare);
  // Only unlinks the elements; the objects stay alive and ppv still points at them. The emptied
  // collection passes BuildFromVector's check that nLength is 0.
  DetachAll();
  // Adding back in qsort order makes the sorted order the new cursor order.
  BuildFromVector(ppv, n);
  free(ppv);
}

void CPFlatCollection::SortedCopy(CPCollection* pcollFrom, PFNCOMPARE pfnCompare) {
  PALLADIN_ASSERT(kModule, pcollFrom);
  const uint32_t n = pcollFrom->Length();
  // Does nothing when this collection already holds elements, so it never merges into existing
  // contents.
  if (n == 0 || nLength != 0 || pfnCompare == nullptr) return;
  void** ppv = pcollFrom->BuildVector();
  qsort(ppv, n, sizeof(void*), pfnCompare);
  BuildFromVector(ppv, n);
  free(ppv);
}

// ---------------------------------------------------------------------------
// CPKeyedCollection

CPKeyedCollection::~CPKeyedCollection() = default;

// ---------------------------------------------------------------------------
// CPBucket

static_assert(sizeof(CPBucket) <= 48, "buckets must fit the small pool blocks");

// Any object that fits a small-pool block comes from the pool. Only larger derived classes reach
// Createable's allocator.
void* CPBucket::operator new(size_t nSize) {
  if (nSize <= cpcoll_pool::BlockSize(cpcoll_pool::kPoolSmall))
    return cpcoll_pool::Allocate(cpcoll_pool::kPoolSmall);
  return Createable::operator new(nSize);
}

// The sized delete repeats the same size test, so each block goes back to the allocator it came
// from.
void CPBucket::operator delete(void* p, size_t nSize) noexcept {
  if (nSize <= cpcoll_pool::BlockSize(cpcoll_pool::kPoolSmall))
    cpcoll_pool::Free(p, cpcoll_pool::kPoolSmall);
  else
    Createable::operator delete(p);
}

}  // namespace palladin
