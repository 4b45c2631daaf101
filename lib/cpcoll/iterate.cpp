// Iteration protocol: IterationState wrappers and the Iterator walks.

#include <palladin/cpcoll/iterate.h>

#include <palladin/cpcoll/cpcollec.h>
#include <palladin/util/reporter.h>

namespace palladin {

namespace {
// Module name passed to the reporter with every assertion and nil check in this file.
const char kModule[] = "cpcoll/iterate";
}  // namespace

// ---------------------------------------------------------------------------
// IterationState

IterationState::IterationState(CPCollection* pcl)
    : nXACT(pcl != nullptr ? pcl->_get_nXACT() : 0), pclAssociated(pcl) {}

IterationState::~IterationState() = default;

// Taking the snapshot from the new collection keeps the first step from failing against the old
// collection's counter; a null collection gives a snapshot of 0.
void IterationState::_set_pclAssociated(CPCollection* pcl) {
  pclAssociated = pcl;
  nXACT = pcl != nullptr ? pcl->_get_nXACT() : 0;
}

// Dereferences pclAssociated without a check, so every caller tests it for null first.
void IterationState::CheckXACT() const {
  if (nXACT != pclAssociated->_get_nXACT()) throw ulPalladinAbort;
}

// The snapshot is taken before positioning, so changes made before this call are forgiven. For
// example, a state made when the counter was 5, after one Add that makes it 6, would throw on
// gotoNext; gotoTop first resets the snapshot to 6.
int16_t IterationState::gotoTop() {
  if (pclAssociated == nullptr) return 0;
  nXACT = pclAssociated->_get_nXACT();
  return vgotoTop();
}

int16_t IterationState::gotoBottom() {
  if (pclAssociated == nullptr) return 0;
  nXACT = pclAssociated->_get_nXACT();
  return vgotoBottom();
}

int16_t IterationState::gotoIDX(unsigned long ulIndex) {
  if (pclAssociated == nullptr) return 0;
  nXACT = pclAssociated->_get_nXACT();
  return vgotoIDX(ulIndex);
}

// Stepping never refreshes the snapshot; only gotoTop, gotoBottom, gotoIDX and _set_pclAssociated
// do.
int16_t IterationState::gotoNext() {
  if (pclAssociated == nullptr) return 0;
  CheckXACT();
  return vgotoNext();
}

int16_t IterationState::gotoPrev() {
  if (pclAssociated == nullptr) return 0;
  CheckXACT();
  return vgotoPrev();
}

void* IterationState::retrieve() {
  if (pclAssociated == nullptr) return nullptr;
  CheckXACT();
  return vretrieve();
}

CPInternalContainer* IterationState::retrieveInternalContainer() {
  if (pclAssociated == nullptr) return nullptr;
  CheckXACT();
  return vretrieveInternalContainer();
}

// The element is read before stepping, so repeated get calls return each element once from the
// current position. Both calls check the snapshot.
void* IterationState::get() {
  void* pv = retrieve();
  gotoNext();
  return pv;
}

// Uses the primitives directly, so no snapshot check runs inside. Cost grows with ulIndex, and 1
// comes back even when the index lies past the end. With ulIndex 3 the state goes to the top and
// steps three times, landing on the fourth element.
int16_t IterationState::vgotoIDX(unsigned long ulIndex) {
  vgotoTop();
  for (unsigned long i = 0; i < ulIndex; ++i) vgotoNext();
  return 1;
}

// ---------------------------------------------------------------------------
// Iterator

// Marks the iterator busy for one walk and leaves it idle however the walk
// ends (normally, by an abort, or by a callback that throws).
class Iterator::BusyGuard {
 public:
  // The throw comes before bBusy is set, and a constructor that throws runs no destructor, so a
  // nested walk aborts without clearing the outer walk's flag.
  explicit BusyGuard(Iterator* pit) : pitThe(pit) {
    if (pit->bBusy) throw ulPalladinAbort;
    pit->bBusy = 1;
  }
  ~BusyGuard() { pitThe->bBusy = 0; }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

  // Throws when the walk was aborted during a callback.
  void Check() const {
    // _set_pitsThe clears bBusy while a callback runs, which is how a replaced state is noticed
    // here.
    if (!pitThe->bBusy) throw ulPalladinAbort;
  }

 private:
  Iterator* pitThe;
};

Iterator::Iterator() : pitsThe(nullptr), bBusy(0) {}

Iterator::Iterator(IterationState* pits) : pitsThe(pits), bBusy(0) {}

// Deleting a null state does nothing, so an iterator without a state is destroyed without a
// special case.
Iterator::~Iterator() {
  delete pitsThe;
}

void Iterator::_set_pitsThe(IterationState* pits) {
  // Returning early on the same pointer avoids deleting the state that is about to be stored, and
  // leaves a running walk undisturbed.
  if (pits == pitsThe) return;
  delete pitsThe;
  pitsThe = pits;
  bBusy = 0;  // a running walk sees this and aborts
}

int16_t Iterator::gotoTop() {
  return pitsThe != nullptr ? pitsThe->gotoTop() : 0;
}
int16_t Iterator::gotoBottom() {
  return pitsThe != nullptr ? pitsThe->gotoBottom() : 0;
}
int16_t Iterator::gotoIDX(unsigned long ulIndex) {
  return pitsThe != nullptr ? pitsThe->gotoIDX(ulIndex) : 0;
}
int16_t Iterator::gotoNext() {
  return pitsThe != nullptr ? pitsThe->gotoNext() : 0;
}
int16_t Iterator::gotoPrev() {
  return pitsThe != nullptr ? pitsThe->gotoPrev() : 0;
}
void* Iterator::retrieve() {
  return pitsThe != nullptr ? pitsThe->retrieve() : nullptr;
}
CPInternalContainer* Iterator::retrieveInternalContainer() {
  return pitsThe != nullptr ? pitsThe->retrieveInternalContainer() : nullptr;
}
void* Iterator::get() {
  return pitsThe != nullptr ? pitsThe->get() : nullptr;
}

int16_t Iterator::forEach(PFNITERATE pfn, void* pvData) {
  // The guard is made before the null checks, so even a call that returns 0 marks the iterator
  // busy, and a nested call throws.
  BusyGuard guard(this);
  if (pitsThe == nullptr || pfn == nullptr) return 0;
  IterationState* pits = pitsThe;
  pits->gotoTop();
  // The loop ends at the first null element, so an element stored as null ends the walk early.
  for (void* pv = pits->retrieve(); pv != nullptr; pv = pits->retrieve()) {
    pfn(pv, pvData);
    // The check must come before gotoNext. If the callback replaced the state, pits points to a
    // deleted object, and only this throw keeps it from being used. A callback that changed the
    // element count is caught instead by gotoNext's snapshot check.
    guard.Check();
    pits->gotoNext();
  }
  return 1;
}

int16_t Iterator::forEach(PFNITERATEIC pfn, void* pvData) {
  BusyGuard guard(this);
  if (pitsThe == nullptr || pfn == nullptr) return 0;
  IterationState* pits = pitsThe;
  pits->gotoTop();
  for (CPInternalContainer* pic = pits->retrieveInternalContainer(); pic != nullptr;
       pic = pits->retrieveInternalContainer()) {
    pfn(pic, pvData);
    guard.Check();
    pits->gotoNext();
  }
  return 1;
}

int16_t Iterator::forEachThat(PFNCOND pfnTest, void* pvTestData, PFNITERATE pfnAction,
                              void* pvActionData) {
  BusyGuard guard(this);
  if (pitsThe == nullptr || pfnTest == nullptr || pfnAction == nullptr) return 0;
  IterationState* pits = pitsThe;
  pits->gotoTop();
  for (void* pv = pits->retrieve(); pv != nullptr; pv = pits->retrieve()) {
    if (pfnTest(pv, pvTestData) != 0) {
      // Checked between the test and the action, so a test that replaced the state stops the walk
      // before the action runs.
      guard.Check();
      pfnAction(pv, pvActionData);
    }
    guard.Check();
    pits->gotoNext();
  }
  return 1;
}

int16_t Iterator::forEachThat(PFNCONDIC pfnTest, void* pvTestData, PFNITERATEIC pfnAction,
                              void* pvActionData) {
  BusyGuard guard(this);
  if (pitsThe == nullptr || pfnTest == nullptr || pfnAction == nullptr) return 0;
  IterationState* pits = pitsThe;
  pits->gotoTop();
  for (CPInternalContainer* pic = pits->retrieveInternalContainer(); pic != nullptr;
       pic = pits->retrieveInternalContainer()) {
    if (pfnTest(pic, pvTestData) != 0) {
      guard.Check();
      pfnAction(pic, pvActionData);
    }
    guard.Check();
    pits->gotoNext();
  }
  return 1;
}

// No BusyGuard here; a replaced state is noticed instead by comparing the saved pointer with
// pitsThe after each test.
CPCollection* Iterator::allThat(PFNCOND pfnTest, void* pvData) {
  if (pitsThe == nullptr || pfnTest == nullptr || pitsThe->_get_pclAssociated() == nullptr)
    return nullptr;
  // The result starts as an empty collection of the walked collection's kind; a null one is
  // reported.
  CPCollection* pclNew = pitsThe->_get_pclAssociated()->CreateInstance();
  PALLADIN_FAIL_IF_NIL(kModule, pclNew);
  try {
    IterationState* pits = pitsThe;
    pits->gotoTop();
    for (void* pv = pits->retrieve(); pv != nullptr; pv = pits->retrieve()) {
      if (pfnTest(pv, pvData) != 0) pclNew->Add(pv);
      if (pits != pitsThe) throw ulPalladinAbort;
      pits->gotoNext();
    }
  } catch (...) {
    delete pclNew;
    throw;
  }
  return pclNew;
}

CPCollection* Iterator::allThat(PFNCONDIC pfnTest, void* pvData) {
  if (pitsThe == nullptr || pfnTest == nullptr || pitsThe->_get_pclAssociated() == nullptr)
    return nullptr;
  CPCollection* pclNew = pitsThe->_get_pclAssociated()->CreateInstance();
  PALLADIN_FAIL_IF_NIL(kModule, pclNew);
  try {
    IterationState* pits = pitsThe;
    pits->gotoTop();
    for (CPInternalContainer* pic = pits->retrieveInternalContainer(); pic != nullptr;
         pic = pits->retrieveInternalContainer()) {
      if (pfnTest(pic, pvData) != 0) pclNew->AddInternalContainer(pic);
      if (pits != pitsThe) throw ulPalladinAbort;
      pits->gotoNext();
    }
  } catch (...) {
    delete pclNew;
    throw;
  }
  return pclNew;
}

// Scans from the current position; returns the first matching container
// (element tests get the element at the same position). The state stays on
// the match.
CPInternalContainer* Iterator::ScanContainers(PFNCOND pfnTest, PFNCONDIC pfnTestIC, void* pvData) {
  // Each call site passes exactly one of the two tests. The loop returns with the state still on
  // the match, so the next-that forms continue after it.
  IterationState* pits = pitsThe;
  for (;;) {
    CPInternalContainer* pic = pits->retrieveInternalContainer();
    if (pic == nullptr) return nullptr;
    int16_t bMatch =
        pfnTest != nullptr ? pfnTest(pits->retrieve(), pvData) : pfnTestIC(pic, pvData);
    if (pits != pitsThe) throw ulPalladinAbort;
    if (bMatch != 0) return pic;
    pits->gotoNext();
  }
}

void* Iterator::firstThat(PFNCOND pfnTest, void* pvData) {
  if (pitsThe == nullptr || pfnTest == nullptr) return nullptr;
  // A gotoTop that gives 0 (no collection or nothing to position on) returns null without calling
  // the test.
  if (!pitsThe->gotoTop()) return nullptr;
  return nextThatFromHere(pfnTest, pvData);
}

// pitsThe is not checked here; both callers test it for null first.
void* Iterator::nextThatFromHere(PFNCOND pfnTest, void* pvData) {
  IterationState* pits = pitsThe;
  for (void* pv = pits->retrieve(); pv != nullptr; pv = pits->retrieve()) {
    int16_t bMatch = pfnTest(pv, pvData);
    if (pits != pitsThe) throw ulPalladinAbort;
    // The state stays on the match, so nextThat steps past it. With elements A, B, C where A and C
    // match, firstThat returns A. nextThat then steps to B, rejects it, steps to C and returns C.
    if (bMatch != 0) return pv;
    pits->gotoNext();
  }
  return nullptr;
}

void* Iterator::firstThat(PFNCONDIC pfnTest, void* pvData) {
  if (pitsThe == nullptr || pfnTest == nullptr) return nullptr;
  if (!pitsThe->gotoTop()) return nullptr;
  CPInternalContainer* pic = ScanContainers(nullptr, pfnTest, pvData);
  // Only the element is returned, so a matching container holding null looks the same as no match.
  return pic != nullptr ? pic->_get_pvTheData() : nullptr;
}

CPInternalContainer* Iterator::firstinternalcontainerThat(PFNCOND pfnTest, void* pvData) {
  if (pitsThe == nullptr || pfnTest == nullptr) return nullptr;
  if (!pitsThe->gotoTop()) return nullptr;
  return ScanContainers(pfnTest, nullptr, pvData);
}

CPInternalContainer* Iterator::firstinternalcontainerThat(PFNCONDIC pfnTest, void* pvData) {
  if (pitsThe == nullptr || pfnTest == nullptr) return nullptr;
  if (!pitsThe->gotoTop()) return nullptr;
  return ScanContainers(nullptr, pfnTest, pvData);
}

void* Iterator::nextThat(PFNCOND pfnTest, void* pvData) {
  if (pitsThe == nullptr || pfnTest == nullptr) return nullptr;
  // The result of gotoNext is ignored; past the end, retrieve gives null and so does the whole
  // search.
  pitsThe->gotoNext();
  return nextThatFromHere(pfnTest, pvData);
}

void* Iterator::nextThat(PFNCONDIC pfnTest, void* pvData) {
  if (pitsThe == nullptr || pfnTest == nullptr) return nullptr;
  pitsThe->gotoNext();
  CPInternalContainer* pic = ScanContainers(nullptr, pfnTest, pvData);
  return pic != nullptr ? pic->_get_pvTheData() : nullptr;
}

CPInternalContainer* Iterator::nextinternalcontainerThat(PFNCOND pfnTest, void* pvData) {
  if (pitsThe == nullptr || pfnTest == nullptr) return nullptr;
  pitsThe->gotoNext();
  return ScanContainers(pfnTest, nullptr, pvData);
}

CPInternalContainer* Iterator::nextinternalcontainerThat(PFNCONDIC pfnTest, void* pvData) {
  if (pitsThe == nullptr || pfnTest == nullptr) return nullptr;
  pitsThe->gotoNext();
  return ScanContainers(nullptr, pfnTest, pvData);
}

// ---------------------------------------------------------------------------
// Iterable

Iterable::~Iterable() = default;

// The default makes no state, so GetIterator on an object that does not override this reports
// "pitsA".
IterationState* Iterable::CreateIterationState() {
  return nullptr;
}

Iterator* Iterable::GetIterator() {
  Iterator* piterA = new Iterator();
  IterationState* pitsA = CreateIterationState();
  if (pitsA == nullptr) {
    // The iterator is deleted before the report, so it does not outlive a failed call.
    delete piterA;
    _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pitsA");
  }
  // The new iterator has no state yet, so nothing is deleted; from here on the iterator owns
  // pitsA.
  piterA->_set_pitsThe(pitsA);
  return piterA;
}

}  // namespace palladin
