// CPList and ListIterationState.

#include <palladin/cpcoll/cplist.h>

#include <palladin/util/reporter.h>

namespace palladin {

namespace {
// Module name passed to every PALLADIN_ASSERT_TEXT in this file.
const char kModule[] = "cpcoll/cplist";

// Releases one reference on a bucket when it goes out of scope.
class BucketRef {
 public:
  // Takes the extra reference at construction and gives it back in the destructor. Copying is
  // deleted, so each AddRef is matched by exactly one Release.
  explicit BucketRef(CPBucket* pbkt) : pbktThe(pbkt) { pbkt->AddRef(); }
  ~BucketRef() { pbktThe->Release(); }
  BucketRef(const BucketRef&) = delete;
  BucketRef& operator=(const BucketRef&) = delete;

 private:
  CPBucket* pbktThe;
};
}  // namespace

// ---------------------------------------------------------------------------
// ListIterationState

ListIterationState::ListIterationState(CPList* plst)
    : IterationState(plst),
      plstThe(plst),
      pbktCursor(nullptr),
      pbktReset(nullptr),
      nIndex(-1),
      pbktGot(nullptr),
      pbktPeek(nullptr) {}

ListIterationState::~ListIterationState() = default;

// Returns 1 even on an empty list, where the cursor is left null.
int16_t ListIterationState::vgotoTop() {
  pbktCursor = plstThe->pbktHead;
  nIndex = 0;
  pbktPeek = nullptr;
  return 1;
}

int16_t ListIterationState::vgotoBottom() {
  pbktCursor = plstThe->pbktTail;
  // On an empty list the length 0 gives index -1, matching the null cursor, and the call still
  // returns 1.
  nIndex = static_cast<int32_t>(plstThe->nLength) - 1;
  pbktPeek = nullptr;
  return 1;
}

int16_t ListIterationState::vgotoIDX(unsigned long ulIndex) {
  if (ulIndex >= plstThe->nLength) return 0;
  // Seek gets the current index only when the cursor is on a bucket; otherwise -1 makes it start
  // from the nearer end.
  pbktCursor = plstThe->Seek(ulIndex, pbktCursor != nullptr ? nIndex : -1, pbktCursor);
  nIndex = static_cast<int32_t>(ulIndex);
  pbktPeek = nullptr;
  return 1;
}

int16_t ListIterationState::vgotoNext() {
  // Stepping forgets the index, because only explicit positioning calls keep it known.
  nIndex = -1;
  if (pbktCursor == nullptr) return 0;
  pbktCursor = pbktCursor->pbktNext;
  return pbktCursor != nullptr ? 1 : 0;
}

int16_t ListIterationState::vgotoPrev() {
  nIndex = -1;
  // Stepping back from the head leaves the cursor null rather than on the head, so a backward walk
  // ends the same way a forward one does.
  if (pbktCursor != nullptr && pbktCursor != plstThe->pbktHead) {
    pbktCursor = pbktCursor->pbktPrev;
    return 1;
  }
  pbktCursor = nullptr;
  return 0;
}

void* ListIterationState::vretrieve() {
  // Records the bucket as last-retrieved even when the cursor is null, which clears the record.
  pbktGot = pbktCursor;
  return pbktCursor != nullptr ? pbktCursor->_get_pvData() : nullptr;
}

CPInternalContainer* ListIterationState::vretrieveInternalContainer() {
  pbktGot = pbktCursor;
  return pbktCursor;
}

void* ListIterationState::peek() {
  CheckXACT();
  // The peek position starts at the cursor, so the next peek-ahead steps from here.
  pbktPeek = pbktGot = pbktCursor;
  return pbktCursor != nullptr ? pbktCursor->_get_pvData() : nullptr;
}

void ListIterationState::setResetPoint() {
  pbktReset = pbktCursor;
}

void ListIterationState::clearResetPoint() {
  pbktReset = nullptr;
  // Clearing the reset point also forgets the index, as the list's ClearResetPoint does.
  nIndex = -1;
}

int16_t ListIterationState::gotoResetPoint() {
  // With no reset point this is the same as gotoTop, including its return value.
  if (pbktReset == nullptr) return gotoTop();
  CheckXACT();
  pbktCursor = pbktReset;
  nIndex = -1;
  pbktPeek = nullptr;
  return 1;
}

CPBucket* ListIterationState::getPredecessor(CPBucket* pbkt) {
  CheckXACT();
  return plstThe->GetPredecessor(pbkt);
}

// ---------------------------------------------------------------------------
// CPList: cursor

CPList::CPList()
    : pbktHead(nullptr),
      pbktCursor(nullptr),
      nDXCursor(-1),
      pbktTail(nullptr),
      pbktReset(nullptr),
      pbktGot(nullptr),
      pbktPeek(nullptr) {}

CPList::~CPList() {
  DetachAll();
}

int16_t CPList::GotoBottom() {
  pbktCursor = pbktTail;
  nDXCursor = static_cast<int32_t>(nLength) - 1;
  pbktPeek = nullptr;
  return pbktCursor != nullptr ? 1 : 0;
}

long CPList::Prev() {
  nDXCursor = -1;
  if (pbktCursor != nullptr && pbktCursor != pbktHead) {
    pbktCursor = pbktCursor->pbktPrev;
    return 1;
  }
  pbktCursor = nullptr;
  return 0;
}

CPBucket* CPList::Seek(unsigned long ulIndex, int32_t nKnown, CPBucket* pbktKnown) const {
  // Candidate starts: the head (index 0), the tail and the known position.
  unsigned long ulFromTop = ulIndex;
  // Cannot underflow, because every caller has already rejected ulIndex >= nLength.
  unsigned long ulFromBottom = nLength - 1 - ulIndex;
  // Unknown position counts as the largest distance, so it is chosen only when a known index is
  // given.
  unsigned long ulFromKnown = ~0ul;
  if (nKnown >= 0 && pbktKnown != nullptr) {
    unsigned long ulKnown = static_cast<unsigned long>(nKnown);
    ulFromKnown = ulKnown > ulIndex ? ulKnown - ulIndex : ulIndex - ulKnown;
  }
  CPBucket* pbkt;
  // Ties go to the known position, then to the head. For example, with length 10, known index 6
  // and target 8, the distances are 8 from the head, 1 from the tail and 2 from the known index,
  // so the walk takes 1 step back from the tail.
  if (ulFromKnown <= ulFromTop && ulFromKnown <= ulFromBottom) {
    pbkt = pbktKnown;
    // Only one of these two loops runs; it steps forwards or backwards to close the gap to the
    // target.
    for (unsigned long i = static_cast<unsigned long>(nKnown); i < ulIndex; ++i)
      pbkt = pbkt->pbktNext;
    for (unsigned long i = static_cast<unsigned long>(nKnown); i > ulIndex; --i)
      pbkt = pbkt->pbktPrev;
  } else if (ulFromTop <= ulFromBottom) {
    pbkt = pbktHead;
    for (unsigned long i = 0; i < ulIndex; ++i) pbkt = pbkt->pbktNext;
  } else {
    pbkt = pbktTail;
    for (unsigned long i = 0; i < ulFromBottom; ++i) pbkt = pbkt->pbktPrev;
  }
  return pbkt;
}

void* CPList::RetrieveIDXSlow(unsigned long ulIndex) {
  if (ulIndex >= nLength) return nullptr;
  // After this the cursor's index is known again, so a following RetrieveIDX(ulIndex + 1) takes
  // the inline one-step path.
  pbktCursor = Seek(ulIndex, pbktCursor != nullptr ? nDXCursor : -1, pbktCursor);
  nDXCursor = static_cast<int32_t>(ulIndex);
  pbktGot = pbktCursor;
  return pbktCursor->_get_pvData();
}

void* CPList::operator[](int nIndex) {
  long lIndex = nIndex;
  // A negative index counts from the end. With length 5, -1 becomes 4, while -6 becomes -1 and
  // yields null.
  if (lIndex < 0) lIndex += static_cast<long>(nLength);
  if (lIndex < 0) return nullptr;
  return RetrieveIDX(static_cast<unsigned long>(lIndex));
}

void CPList::GotoResetPoint() {
  if (pbktReset == nullptr) {
    GotoTop();
    return;
  }
  pbktCursor = pbktReset;
  // The reset point's index is not stored, so the index is forgotten here.
  nDXCursor = -1;
  pbktPeek = nullptr;
}

void* CPList::Peek() {
  pbktPeek = pbktGot = pbktCursor;
  return pbktCursor != nullptr ? pbktCursor->_get_pvData() : nullptr;
}

void* CPList::PeekNext() {
  if (pbktPeek == nullptr) return Peek();
  // The peek position never goes past the tail, so repeated calls at the end keep returning null.
  if (pbktPeek == pbktTail) return nullptr;
  pbktPeek = pbktPeek->pbktNext;
  pbktGot = pbktPeek;
  return pbktPeek->_get_pvData();
}

void* CPList::Get() {
  // Clears the peek position so that a later PeekNext starts again from the cursor.
  pbktPeek = nullptr;
  void* pv = Retrieve();
  Next();
  return pv;
}

// ---------------------------------------------------------------------------
// CPList: adding

int16_t CPList::Add(void* pvData) {
  CPBucket* pbktNew = new CPBucket(pvData);
  PALLADIN_ASSERT_TEXT(kModule, pbktNew != nullptr, "pbktNew !=0");
  pbktNew->AddRef();
  // Every add clears the reset point.
  pbktReset = nullptr;
  // An empty list has a null tail; the new bucket then becomes both head and tail.
  if (pbktTail == nullptr) {
    pbktHead = pbktTail = pbktNew;
  } else {
    pbktNew->pbktPrev = pbktTail;
    pbktTail->pbktNext = pbktNew;
    pbktTail = pbktNew;
  }
  IncrementLength();
  return 1;
}

int16_t CPList::Insert(void* pvData) {
  pbktReset = nullptr;
  CPBucket* pbktNew = new CPBucket(pvData);
  pbktNew->AddRef();
  // The new bucket goes before the cursor, so the cursor's index shifts.
  nDXCursor = -1;
  // With no cursor the insertion point is the head, and the cursor stays on the old head.
  if (pbktCursor == nullptr) pbktCursor = pbktHead;
  if (pbktCursor == nullptr) {
    pbktHead = pbktTail = pbktCursor = pbktNew;
  } else {
    CPBucket* pbktBefore = pbktCursor->pbktPrev;
    pbktNew->pbktPrev = pbktBefore;
    pbktNew->pbktNext = pbktCursor;
    pbktCursor->pbktPrev = pbktNew;
    if (pbktBefore != nullptr)
      pbktBefore->pbktNext = pbktNew;
    else
      pbktHead = pbktNew;
  }
  IncrementLength();
  return 1;
}

int16_t CPList::InsertAfter(void* pvData) {
  // Nothing is changed, not even the reset point, when there is no cursor.
  if (pbktCursor == nullptr) return 0;
  pbktReset = nullptr;
  CPBucket* pbktNew = new CPBucket(pvData);
  pbktNew->AddRef();
  // Inserting after the cursor does not change the cursor's index, so nDXCursor is kept.
  CPBucket* pbktAfter = pbktCursor->pbktNext;
  pbktNew->pbktPrev = pbktCursor;
  pbktNew->pbktNext = pbktAfter;
  pbktCursor->pbktNext = pbktNew;
  if (pbktAfter != nullptr)
    pbktAfter->pbktPrev = pbktNew;
  else
    pbktTail = pbktNew;
  IncrementLength();
  return 1;
}

void CPList::AddBucket(CPBucket* pbkt) {
  PALLADIN_ASSERT_TEXT(kModule, pbkt != nullptr, "pbktA !=0");
  pbkt->AddRef();
  pbktReset = nullptr;
  // Only the head and tail pointers are set here; the caller must already have set the bucket's
  // own links.
  if (pbktHead == nullptr) pbktHead = pbkt;
  pbktTail = pbkt;
  IncrementLength();
}

int16_t CPList::Intern(void* pvData) {
  // Exists goes through FindBucket, so the list's cursor moves even when the element is then
  // added.
  if (Exists(pvData)) return 0;
  return Add(pvData);
}

int16_t CPList::AddInternalContainer(CPInternalContainer*) {
  return 0;
}

// ---------------------------------------------------------------------------
// CPList: finding and walking

CPBucket* CPList::FindBucket(void* pvItem) {
  PALLADIN_ASSERT_TEXT(kModule, pvItem != nullptr, "pvItem2Find !=0");
  int32_t nIndex = 0;
  // The list's own cursor is the loop variable. On a miss it ends null and the index is set to -1.
  for (pbktCursor = pbktHead; pbktCursor != nullptr; pbktCursor = pbktCursor->pbktNext, ++nIndex) {
    if (pbktCursor->_get_pvData() == pvItem) {
      nDXCursor = nIndex;
      return pbktCursor;
    }
  }
  nDXCursor = -1;
  return nullptr;
}

CPBucket* CPList::GetPredecessor(CPBucket* pbkt) {
  // The head has a null predecessor in any case; the explicit check also covers a null bucket.
  if (pbkt == nullptr || pbkt == pbktHead) return nullptr;
  return pbkt->pbktPrev;
}

void* CPList::FirstThat(PFNCOND pfnTest, void* pvData) {
  if (pfnTest == nullptr || nLength == 0) return nullptr;
  ListIterationState* pits = new ListIterationState(this);
  _set_pitsThe(pits);
  void* pv = firstThat(pfnTest, pvData);
  // The cursor is copied back only when the search left the same iteration state in place.
  if (pitsThe == pits) {
    pbktCursor = pits->_get_pbktCursor();
    nDXCursor = -1;
  }
  return pv;
}

void* CPList::NextThat(PFNCOND pfnTest, void* pvData) {
  PALLADIN_ASSERT_TEXT(kModule, pfnTest != nullptr, "pfnCondFunc !=0");
  // Continues with the state FirstThat installed, so it relies on that call having been made
  // first.
  ListIterationState* pits = static_cast<ListIterationState*>(pitsThe);
  if (pits == nullptr) return nullptr;
  void* pv = nextThat(pfnTest, pvData);
  if (pitsThe == pits) {
    pbktCursor = pits->_get_pbktCursor();
    nDXCursor = -1;
  }
  return pv;
}

// Walks from the cursor to the end, calling fn (bucket) for each bucket.
// While fn runs the bucket holds an extra reference, so a callback that
// removes it cannot free it under the walk. After fn the cursor goes back to
// the bucket when it is still linked (and the walk steps on), or stays where
// the callback left it when the bucket was removed. The walk stops at the
// first bucket for which fn answers non-zero: *ppvMatch gets its element and
// *ppbktMatch the bucket (null when the callback removed it).
template <class F>
bool CPList::WalkCursor(F&& fn, void** ppvMatch, CPBucket** ppbktMatch) {
  while (pbktCursor != nullptr) {
    CPBucket* pbkt = pbktCursor;
    // The extra reference keeps the bucket's memory valid while fn runs and while it is checked
    // afterwards, even when fn removes it.
    BucketRef ref(pbkt);
    int16_t bMatch = fn(pbkt);
    // Linkage is checked after fn, because fn may have removed the bucket; UnlinkBucket then
    // already moved the cursor to its successor.
    bool bLinked = IsLinked(pbkt);
    if (bLinked) {
      pbktCursor = pbkt;
      nDXCursor = -1;
    }
    if (bMatch != 0) {
      if (ppvMatch != nullptr) *ppvMatch = pbkt->_get_pvData();
      if (ppbktMatch != nullptr) *ppbktMatch = bLinked ? pbkt : nullptr;
      return true;
    }
    // A removed bucket gets no Next, since the cursor is already on its successor. Stepping again
    // would skip one element.
    if (bLinked) Next();
  }
  return false;
}

void* CPList::FirstThat(IteratorAction* pact) {
  if (pact == nullptr) return nullptr;
  GotoTop();
  void* pvMatch = nullptr;
  WalkCursor(
      [pact](CPBucket* pbkt) {
        pact->_set_pvCurrentItem(pbkt->_get_pvData());
        return pact->Execute();
      },
      &pvMatch, nullptr);
  return pvMatch;
}

void* CPList::NextThat(IteratorAction* pact) {
  if (pact == nullptr) return nullptr;
  // Steps past the previous match first, so the same element is not reported twice.
  Next();
  void* pvMatch = nullptr;
  WalkCursor(
      [pact](CPBucket* pbkt) {
        pact->_set_pvCurrentItem(pbkt->_get_pvData());
        return pact->Execute();
      },
      &pvMatch, nullptr);
  return pvMatch;
}

CPBucket* CPList::FirstInternalContainerThat(PFNCONDIC pfnTest, void* pvData) {
  if (pfnTest == nullptr) return nullptr;
  GotoTop();
  CPBucket* pbktMatch = nullptr;
  WalkCursor([pfnTest, pvData](CPBucket* pbkt) { return pfnTest(pbkt, pvData); }, nullptr,
             &pbktMatch);
  return pbktMatch;
}

CPCollection* CPList::AllThat(PFNCOND pfnTest, void* pvData) {
  PALLADIN_ASSERT_TEXT(kModule, pfnTest != nullptr, "pfnCondFunc !=0");
  CPList* plstNew = new CPList();
  try {
    GotoTop();
    WalkCursor(
        [pfnTest, pvData, plstNew](CPBucket* pbkt) -> int16_t {
          void* pv = pbkt->_get_pvData();
          // Only an answer of exactly 1 selects the element. The callback returns 0, so the walk
          // visits every element.
          if (pfnTest(pv, pvData) == 1) plstNew->Add(pv);
          return 0;
        },
        nullptr, nullptr);
  } catch (...) {
    // The partly filled result list is freed before the exception goes on to the caller.
    delete plstNew;
    throw;
  }
  return plstNew;
}

void CPList::ForEach(PFNITERATE pfn, void* pvData) {
  if (nLength == 0 || pfn == nullptr) return;
  ListIterationState* pits = new ListIterationState(this);
  // The Iterator runs the walk on the new state, so the list's own cursor does not move.
  Iterator iter(pits);
  iter.forEach(pfn, pvData);
}

void CPList::ForEach(IteratorAction* pact) {
  if (pact == nullptr) return;
  GotoTop();
  WalkCursor(
      [pact](CPBucket* pbkt) -> int16_t {
        pact->_set_pvCurrentItem(pbkt->_get_pvData());
        pact->Execute();
        return 0;
      },
      nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// CPList: removing

void CPList::UnlinkBucket(CPBucket* pbkt) {
  if (pbkt == nullptr) return;
  pbktReset = nullptr;
  // Any unlinking may shift the cursor's index.
  nDXCursor = -1;
  // Moving the cursor to the successor lets a cursor walk go on after its current bucket is
  // removed.
  if (pbktCursor == pbkt) pbktCursor = pbkt->pbktNext;
  if (pbktGot == pbkt) pbktGot = nullptr;
  if (pbktPeek == pbkt) pbktPeek = nullptr;
  CPBucket* pbktBefore = pbkt->pbktPrev;
  CPBucket* pbktAfter = pbkt->pbktNext;
  if (pbktBefore != nullptr) pbktBefore->pbktNext = pbktAfter;
  if (pbktAfter != nullptr) pbktAfter->pbktPrev = pbktBefore;
  if (pbktHead == pbkt) pbktHead = pbktAfter;
  if (pbktTail == pbkt) pbktTail = pbktBefore;
  // Clearing the links makes IsLinked false for this bucket, since it is no longer the head
  // either.
  pbkt->pbktPrev = pbkt->pbktNext = nullptr;
  BumpXACT();
}

void CPList::UnlinkTopBucket() {
  pbktReset = nullptr;
  if (pbktHead == nullptr) return;
  UnlinkBucket(pbktHead);
}

void CPList::RemoveBucket(CPBucket* pbkt) {
  UnlinkBucket(pbkt);
  // Unlinking comes before Release, because Release may free the bucket.
  DecrementLength();
  pbkt->Release();
}

void CPList::DetachBucket(CPBucket* pbkt) {
  PALLADIN_ASSERT_TEXT(kModule, pbkt != nullptr, "pvBucket2Kill");
  UnlinkBucket(pbkt);
  pbkt->Release();
}

int16_t CPList::Detach(void* pvData) {
  pbktReset = nullptr;
  CPBucket* pbkt = FindBucket(pvData);
  if (pbkt == nullptr) return 0;
  RemoveBucket(pbkt);
  return 1;
}

int16_t CPList::Destroy(void* pvData, PFNKILL pfnKill) {
  PALLADIN_ASSERT_TEXT(kModule, pfnKill != nullptr, "pfnKillFunc!=0");
  pbktReset = nullptr;
  CPBucket* pbkt = FindBucket(pvData);
  // A missing element still counts as success.
  if (pbkt == nullptr) return 1;
  // Unlinked before the kill function runs, so the function sees a
  // consistent list without the element.
  UnlinkBucket(pbkt);
  DecrementLength();
  // The extra reference keeps the bucket alive after the list's reference is dropped, so the
  // element can still be read for pfnKill.
  BucketRef ref(pbkt);
  pbkt->Release();
  pfnKill(pbkt->_get_pvData(), nullptr);
  return 1;
}

CPBucket* CPList::TakeChain() {
  CPBucket* pbktChain = pbktHead;
  // Every cursor, the reset point, the peek position and the length are cleared before any bucket
  // is released. No field is left pointing at a freed bucket.
  pbktHead = pbktTail = pbktCursor = pbktReset = pbktGot = pbktPeek = nullptr;
  nDXCursor = -1;
  ClearLength();
  return pbktChain;
}

int16_t CPList::DetachAll() {
  CPBucket* pbkt = TakeChain();
  while (pbkt != nullptr) {
    CPBucket* pbktNext = pbkt->pbktNext;
    // The links are cleared before Release, so the bucket carries no pointers into the old chain.
    pbkt->pbktPrev = pbkt->pbktNext = nullptr;
    pbkt->Release();
    pbkt = pbktNext;
  }
  return 1;
}

int16_t CPList::DestroyAll(PFNKILL pfnKill) {
  PALLADIN_ASSERT_TEXT(kModule, pfnKill != nullptr, "pfnKillFunc !=0");
  // The list is empty before the first kill call; a kill function that
  // throws still leaves every bucket released.
  CPBucket* pbkt = TakeChain();
  while (pbkt != nullptr) {
    CPBucket* pbktThis = pbkt;
    pbkt = pbkt->pbktNext;
    pbktThis->pbktPrev = pbktThis->pbktNext = nullptr;
    // The element is read before Release, because the bucket may be freed by it.
    void* pv = pbktThis->_get_pvData();
    pbktThis->Release();
    try {
      pfnKill(pv, nullptr);
    } catch (...) {
      // When pfnKill throws, the rest of the chain is released without calling the kill function,
      // and then the exception is rethrown.
      while (pbkt != nullptr) {
        CPBucket* pbktNext = pbkt->pbktNext;
        pbkt->Release();
        pbkt = pbktNext;
      }
      throw;
    }
  }
  return 1;
}

void* CPList::RetrieveAndDetachTop() {
  // The cursor moves to the head even when the list turns out to be empty.
  GotoTop();
  if (pbktHead == nullptr) return nullptr;
  CPBucket* pbkt = pbktHead;
  void* pv = pbkt->_get_pvData();
  RemoveBucket(pbkt);
  return pv;
}

void CPList::DetachAllThat(PFNCOND pfnTest, void* pvData) {
  PALLADIN_ASSERT_TEXT(kModule, pfnTest != nullptr, "pfnCondFunc !=0");
  pbktReset = nullptr;
  GotoTop();
  WalkCursor(
      [this, pfnTest, pvData](CPBucket* pbkt) -> int16_t {
        // The test may already have removed the bucket itself. The IsLinked check stops it from
        // being removed and released twice.
        if (pfnTest(pbkt->_get_pvData(), pvData) == 0 && IsLinked(pbkt)) RemoveBucket(pbkt);
        return 0;
      },
      nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// CPList: kind

CPCollection* CPList::CreateInstance() {
  return new CPList();
}

// The new state walks this list without touching the list's cursor.
IterationState* CPList::CreateIterationState() {
  return new ListIterationState(this);
}

}  // namespace palladin
