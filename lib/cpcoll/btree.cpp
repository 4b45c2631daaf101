// CPTree, Leaf and TreeIterationState.
//
// Map of this file: leaves and the walk state; key kinds and comparison;
// insertion with the thread and the upward rebalance; rotations; removal;
// cursor and callback walks; AllThat; Merge and BuildTree; checks.
//
// Invariants (checked by CheckInvariants, asserted by the tests after every
// step of a model run):
//   - In-order over the tree links gives strictly increasing keys, and the
//     thread (plfHead .. plfTail through plfNext, back through plfPrev)
//     holds exactly the same leaves in the same order.
//   - Every leaf's nBalance is the true height difference (right - left)
//     and lies within -1..+1.
//   - nLength is the number of linked leaves; each linked leaf carries the
//     tree's reference and bLinked = 1; bText is 1 exactly in string trees.
//
// Leaves have no parent link. Every change of the tree's shape descends
// from the root first and records the path (the links passed, see Path);
// balancing walks that path back up, so insertion and removal stay
// proportional to the height. Rotations return the new top of the rotated
// subtree and the caller stores it into the link the path holds.

#include <palladin/cpcoll/btree.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#include <palladin/cpcoll/nodepool.h>
#include <palladin/util/reporter.h>

namespace palladin {

namespace {
const char kModule[] = "cpcoll/btree";

// The first 8 bytes of a text (zero-padded after its terminator) as a
// big-endian number: comparing two prefixes as numbers orders them as
// strcmp orders the texts, so most comparisons of a descent never read the
// key texts themselves.
inline uint64_t TextPrefix(const char* sz) {
  uint64_t w = 0;
  memcpy(&w, sz, strnlen(sz, 8));
  return __builtin_bswap64(w);
}

// A string tree's leaf: the key's prefix for quick comparison and the
// string owning the key text. 88 bytes, from the large block class.
class TextLeaf final : public Leaf {
 public:
  TextLeaf(uintptr_t ulKeyIn, void* pvValueIn, uint64_t ulPrefixIn)
      : Leaf(ulKeyIn, pvValueIn), ulPrefix(ulPrefixIn) {}
  ~TextLeaf() override {
    if (pstrKey != nullptr) pstrKey->Release();
  }

  uint64_t ulPrefix;            // first 8 key bytes, big-endian
  CPString* pstrKey = nullptr;  // one reference, owning the key text; or null
};

static_assert(sizeof(Leaf) <= 72, "a numeric-key leaf fits the leaf block class");
static_assert(sizeof(TextLeaf) <= 112, "a string-key leaf fits the large block class");

inline const TextLeaf* AsText(const Leaf* plf) {
  return static_cast<const TextLeaf*>(plf);
}

// Comparators of a query key against a leaf: <0, 0, >0 as the query is
// smaller, equal, greater.
struct NumCmp {
  uintptr_t ulKey;
  int operator()(const Leaf* plf) const {
    const uintptr_t ulHere = plf->_get_pvKey();
    return static_cast<int>(ulKey > ulHere) - static_cast<int>(ulKey < ulHere);
  }
};
// REQUIRES: used on string trees only (every leaf a TextLeaf).
struct TextCmp {
  explicit TextCmp(const char* szIn) : sz(szIn), ulPrefix(TextPrefix(szIn)) {}
  TextCmp(const char* szIn, uint64_t ulPrefixIn) : sz(szIn), ulPrefix(ulPrefixIn) {}
  const char* sz;
  uint64_t ulPrefix;
  int operator()(const Leaf* plf) const {
    uint64_t ulOther = AsText(plf)->ulPrefix;
    if (ulPrefix != ulOther) return ulPrefix < ulOther ? -1 : 1;
    return strcmp(sz, plf->_get_szKey());
  }
};
// Two keys of the tree's kind.
struct StrCmp {
  int operator()(uintptr_t a, uintptr_t b) const {
    return strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
  }
};

// The child on one side. Both links are read before the side is known and
// the choice is a conditional move: a descent waits for one leaf at a time
// even when the leaf's key and its links lie on two cache lines, and no
// branch guesses the side (a random key goes either way).
// (Written as a mask: the compiler turns the plain ternary into a branch.)
inline Leaf* ChildOn(const Leaf* plf, bool bRight) {
  const uintptr_t ulLeft = reinterpret_cast<uintptr_t>(plf->_get_plfLeft());
  const uintptr_t ulRight = reinterpret_cast<uintptr_t>(plf->_get_plfRight());
  const uintptr_t ulMask = static_cast<uintptr_t>(0) - static_cast<uintptr_t>(bRight);
  return reinterpret_cast<Leaf*>(ulLeft ^ ((ulLeft ^ ulRight) & ulMask));
}

// Starts loading both cache lines of a leaf the descent has just reached.
// The comparison needs only the key's line, but an insertion or removal
// goes back up its path afterwards and reads and writes balances, child
// links and thread links, which lie on the leaf's other line for about
// half the leaves (the tree fields fill 72 bytes from the leaf's start, so
// they always span two lines). Fetched here, those lines arrive while the
// descent waits for the levels below;
// fetched on the way back up, each would be a miss of its own, one after
// the other, and the next operation could not start meanwhile. A prefetch
// of a null leaf is harmless (prefetches do not fault); the second line's
// address is computed as a number, since pointer arithmetic on a null
// pointer is undefined.
inline void PrefetchLeaf(const Leaf* plf) {
  const uintptr_t u = reinterpret_cast<uintptr_t>(plf);
  __builtin_prefetch(reinterpret_cast<const void*>(u), 1, 3);
  __builtin_prefetch(reinterpret_cast<const void*>(u + 64), 1, 3);
}

}  // namespace

// ---------------------------------------------------------------------------
// Leaf

Leaf::~Leaf() = default;

uint64_t Leaf::_get_ulPrefix() const {
  return bText ? AsText(this)->ulPrefix : 0;
}

CPString* Leaf::_get_pstrKey() const {
  return bText ? AsText(this)->pstrKey : nullptr;
}

void* Leaf::operator new(size_t nSize) {
  if (nSize <= cpcoll_pool::BlockSize(cpcoll_pool::kPoolLeaf))
    return cpcoll_pool::Allocate(cpcoll_pool::kPoolLeaf);
  if (nSize <= cpcoll_pool::BlockSize(cpcoll_pool::kPoolLarge))
    return cpcoll_pool::Allocate(cpcoll_pool::kPoolLarge);
  return Createable::operator new(nSize);
}

void Leaf::operator delete(void* p, size_t nSize) noexcept {
  if (nSize <= cpcoll_pool::BlockSize(cpcoll_pool::kPoolLeaf))
    cpcoll_pool::Free(p, cpcoll_pool::kPoolLeaf);
  else if (nSize <= cpcoll_pool::BlockSize(cpcoll_pool::kPoolLarge))
    cpcoll_pool::Free(p, cpcoll_pool::kPoolLarge);
  else
    Createable::operator delete(p);
}

// ---------------------------------------------------------------------------
// TreeIterationState

TreeIterationState::TreeIterationState(CPTree* ptree)
    : IterationState(ptree), ptreeThe(ptree), plfCursor(nullptr) {}

TreeIterationState::~TreeIterationState() = default;

int16_t TreeIterationState::vgotoTop() {
  plfCursor = ptreeThe->_get_plfHead();
  return 1;
}

int16_t TreeIterationState::vgotoBottom() {
  plfCursor = ptreeThe->_get_plfTail();
  return 1;
}

int16_t TreeIterationState::vgotoNext() {
  if (plfCursor == nullptr) return 0;
  plfCursor = plfCursor->_get_plfNext();
  return plfCursor != nullptr ? 1 : 0;
}

int16_t TreeIterationState::vgotoPrev() {
  if (plfCursor == nullptr) return 0;
  plfCursor = plfCursor->_get_plfPrev();
  return plfCursor != nullptr ? 1 : 0;
}

void* TreeIterationState::vretrieve() {
  return plfCursor != nullptr ? plfCursor->_get_pvValue() : nullptr;
}

CPInternalContainer* TreeIterationState::vretrieveInternalContainer() {
  return plfCursor;
}

// ---------------------------------------------------------------------------
// CPTree: construction and key kinds

CPTree::CPTree()
    : plfRoot(nullptr),
      plfHead(nullptr),
      plfTail(nullptr),
      plfCursor(nullptr),
      etdsState(etreeUnset),
      bDeleteLeaves(1) {}

CPTree::~CPTree() {
  DetachAll();
}

CPCollection* CPTree::CreateInstance() {
  return new CPTree();
}

IterationState* CPTree::CreateIterationState() {
  return new TreeIterationState(this);
}

void CPTree::RequireKind(enumTreeDataState e) {
  if (etdsState == etreeUnset) etdsState = e;
  if (e == etreeNumber)
    PALLADIN_ASSERT_TEXT(kModule, etdsState == etreeNumber, "etdsState == etreeNumber");
  else
    PALLADIN_ASSERT_TEXT(kModule, etdsState == etreeString, "etdsState == etreeString");
}

bool CPTree::KindIs(enumTreeDataState e) {
  if (etdsState == etreeUnset) etdsState = e;
  return etdsState == e;
}

int16_t CPTree::IsGreaterThan(uintptr_t a, uintptr_t b) const {
  if (etdsState == etreeString) return StrCmp()(a, b) > 0 ? 1 : 0;
  return b < a ? 1 : 0;
}

int16_t CPTree::IsEqualTo(uintptr_t a, uintptr_t b) const {
  if (etdsState == etreeString) return StrCmp()(a, b) == 0 ? 1 : 0;
  return a == b ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Insertion

// Numeric trees make the new leaf before descending: its stores then go out
// while the descent waits for memory, and the next insertion does not queue
// behind them. A leaf made for a key that turns out to be present is
// deleted at once, which gives its block back to the pool's carving (the
// next leaf gets it), so replacing values costs no memory.
template <class Cmp>
int16_t CPTree::InsertLeaf(uintptr_t ulKey, void* pvData, CPString* pstrShare, Cmp cmp) {
  constexpr bool bTextKeys = std::is_same_v<Cmp, TextCmp>;
  Leaf* plfMade = nullptr;
  if constexpr (!bTextKeys) plfMade = new Leaf(ulKey, pvData);
  Path path;
  Leaf** pplf = &plfRoot;
  Leaf* plf = plfRoot;  // *pplf
  Leaf* plfParentOf = nullptr;
  int nDepth = 0;
  if constexpr (bTextKeys) {
    while (plf != nullptr) {
      int n = cmp(plf);
      if (n == 0) {
        plf->pvTheData = pvData;
        return 1;
      }
      PALLADIN_ASSERT_TEXT(kModule, nDepth < kMaxDepth - 1, "nDepth < kMaxDepth");
      path.rgpplf[nDepth++] = pplf;
      plfParentOf = plf;
      pplf = Side(plf, n);
      plf = *pplf;
      PrefetchLeaf(plf);
    }
  } else {
    // As FindWith: the key alone decides the side, and the link taken is
    // computed, not branched on.
    const uintptr_t ulFind = cmp.ulKey;
    while (plf != nullptr) {
      const uintptr_t ulHere = plf->ulKey;
      if (ulHere == ulFind) {
        plf->pvTheData = pvData;
        delete plfMade;  // its block is the next leaf's (cpcoll_pool::Free)
        return 1;
      }
      PALLADIN_ASSERT_TEXT(kModule, nDepth < kMaxDepth - 1, "nDepth < kMaxDepth");
      path.rgpplf[nDepth++] = pplf;
      plfParentOf = plf;
      const bool bRight = ulFind > ulHere;
      pplf = &plf->rgplfChild[bRight ? 1 : 0];
      plf = ChildOn(plf, bRight);
      PrefetchLeaf(plf);
    }
  }
  path.rgpplf[nDepth++] = pplf;
  path.nDepth = nDepth;

  Leaf* plfNew;
  if constexpr (bTextKeys) {
    TextLeaf* ptlf = new TextLeaf(ulKey, pvData, cmp.ulPrefix);
    PALLADIN_FAIL_IF_NIL_TEXT(kModule, ptlf, "plfNew");
    ptlf->bText = 1;
    if (pstrShare != nullptr) {
      // The leaf's own string shares the caller's text (copy on write), so
      // later changes of the caller's string leave the key alone.
      CPString* pstr = new CPString(*pstrShare);
      PALLADIN_FAIL_IF_NIL_TEXT(kModule, pstr, "pstrKey");
      pstr->AddRef();
      ptlf->pstrKey = pstr;
      ptlf->ulKey = reinterpret_cast<uintptr_t>(pstr->_get_szBuffer());
    }
    plfNew = ptlf;
  } else {
    (void)pstrShare;
    plfNew = plfMade;
  }
  plfNew->AddRef();
  plfNew->bLinked = 1;
  *pplf = plfNew;
  ListInsert(plfNew, plfParentOf);
  if (plfParentOf != nullptr) UpdateBalance(&path);
  IncrementLength();
  return 1;
}

void CPTree::ListInsert(Leaf* plfNew, Leaf* plfPos) {
  if (plfPos == nullptr) {
    PALLADIN_ASSERT_TEXT(kModule, plfHead == nullptr, "plfPos != 0");
    plfNew->plfPrev = plfNew->plfNext = nullptr;
    plfHead = plfTail = plfNew;
    return;
  }
  // A leaf just attached below plfPos is its thread neighbour: a left child
  // comes right before its parent, a right child right after it.
  if (plfPos->rgplfChild[0] == plfNew) {
    plfNew->plfNext = plfPos;
    plfNew->plfPrev = plfPos->plfPrev;
    if (plfPos->plfPrev != nullptr)
      plfPos->plfPrev->plfNext = plfNew;
    else
      plfHead = plfNew;
    plfPos->plfPrev = plfNew;
  } else {
    plfNew->plfPrev = plfPos;
    plfNew->plfNext = plfPos->plfNext;
    if (plfPos->plfNext != nullptr)
      plfPos->plfNext->plfPrev = plfNew;
    else
      plfTail = plfNew;
    plfPos->plfNext = plfNew;
  }
}

void CPTree::UpdateBalance(Path* ppath) {
  // The subtree below link i + 1 grew by one level; its owner is the leaf
  // link i points at.
  for (int i = ppath->nDepth - 2; i >= 0; --i) {
    Leaf** pplf = ppath->rgpplf[i];
    Leaf* plf = *pplf;
    plf->nBalance = static_cast<int16_t>(plf->nBalance +
                                         (ppath->rgpplf[i + 1] == &plf->rgplfChild[1] ? 1 : -1));
    if (plf->nBalance == 0) return;
    if (plf->nBalance == 2) {
      *pplf = RotateLeft(plf);
      return;
    }
    if (plf->nBalance == -2) {
      *pplf = RotateRight(plf);
      return;
    }
  }
}

int16_t CPTree::InsertNumber(uintptr_t ulKey, void* pvData) {
  RequireKind(etreeNumber);
  return InsertLeaf(ulKey, pvData, nullptr, NumCmp{ulKey});
}

int16_t CPTree::Add(void* pvData, uintptr_t ulKey) {
  if (ulKey == kDataIsKey) ulKey = reinterpret_cast<uintptr_t>(pvData);
  return InsertNumber(ulKey, pvData);
}

int16_t CPTree::Add(void* pvData) {
  return InsertNumber(reinterpret_cast<uintptr_t>(pvData), pvData);
}

int16_t CPTree::AddKeyNum(unsigned long ulKey, void* pvData) {
  return InsertNumber(ulKey, pvData);
}

int16_t CPTree::AddKeyString(const char* szKey, void* pvData, unsigned long*) {
  RequireKind(etreeString);
  PALLADIN_ASSERT_TEXT(kModule, szKey != nullptr, "szKey");
  return InsertLeaf(reinterpret_cast<uintptr_t>(szKey), pvData, nullptr, TextCmp(szKey));
}

int16_t CPTree::AddKeyString(CPString* pstrKey, void* pvData) {
  RequireKind(etreeString);
  if (pstrKey == nullptr) return 0;
  return InsertLeaf(reinterpret_cast<uintptr_t>(pstrKey->_get_szBuffer()), pvData, pstrKey,
                    TextCmp(pstrKey->_get_szBuffer()));
}

int16_t CPTree::AddInternalContainer(CPInternalContainer*) {
  return 0;
}

// ---------------------------------------------------------------------------
// Rotations

// The right child R takes plf's place; R's left subtree becomes plf's
// right one. With b = balance: b'(plf) = b(plf) - 1 - max(b(R), 0) and
// b'(R) = b(R) - 1 + min(b'(plf), 0), true for any heights.
Leaf* CPTree::SingleLeft(Leaf* plf) {
  Leaf* plfR = plf->rgplfChild[1];
  plf->rgplfChild[1] = plfR->rgplfChild[0];
  plfR->rgplfChild[0] = plf;
  int16_t nR = plfR->nBalance;
  plf->nBalance = static_cast<int16_t>(plf->nBalance - 1 - std::max<int16_t>(nR, 0));
  plfR->nBalance = static_cast<int16_t>(nR - 1 + std::min<int16_t>(plf->nBalance, 0));
  return plfR;
}

// The mirror image: b'(plf) = b(plf) + 1 - min(b(L), 0) and
// b'(L) = b(L) + 1 + max(b'(plf), 0).
Leaf* CPTree::SingleRight(Leaf* plf) {
  Leaf* plfL = plf->rgplfChild[0];
  plf->rgplfChild[0] = plfL->rgplfChild[1];
  plfL->rgplfChild[1] = plf;
  int16_t nL = plfL->nBalance;
  plf->nBalance = static_cast<int16_t>(plf->nBalance + 1 - std::min<int16_t>(nL, 0));
  plfL->nBalance = static_cast<int16_t>(nL + 1 + std::max<int16_t>(plf->nBalance, 0));
  return plfL;
}

Leaf* CPTree::RotateLeft(Leaf* plf) {
  if (plf->rgplfChild[1]->nBalance < 0) plf->rgplfChild[1] = SingleRight(plf->rgplfChild[1]);
  return SingleLeft(plf);
}

Leaf* CPTree::RotateRight(Leaf* plf) {
  if (plf->rgplfChild[0]->nBalance > 0) plf->rgplfChild[0] = SingleLeft(plf->rgplfChild[0]);
  return SingleRight(plf);
}

Leaf* CPTree::Rotate(Leaf* plf, int16_t nDirection) {
  return nDirection < 0 ? RotateLeft(plf) : RotateRight(plf);
}

// ---------------------------------------------------------------------------
// Removal

void CPTree::HelpDeleteBalance(Path* ppath, int nLevel) {
  // The subtree below link i became one level shorter; its owner is the
  // leaf link i - 1 points at.
  for (int i = nLevel; i >= 1; --i) {
    Leaf** pplf = ppath->rgpplf[i - 1];
    Leaf* plf = *pplf;
    int16_t nSide = ppath->rgpplf[i] == &plf->rgplfChild[0] ? -1 : 1;
    plf->nBalance = static_cast<int16_t>(plf->nBalance - nSide);
    if (plf->nBalance == 1 || plf->nBalance == -1) return;  // height unchanged
    if (plf->nBalance != 0) {
      // +2: rotate left; -2: rotate right.
      Leaf* plfTop = Rotate(plf, static_cast<int16_t>(plf->nBalance > 0 ? -1 : 1));
      *pplf = plfTop;
      if (plfTop->nBalance != 0) return;  // height unchanged after rotating
    }
  }
}

void CPTree::ListRemove(Leaf* plf) {
  if (plf->plfPrev != nullptr)
    plf->plfPrev->plfNext = plf->plfNext;
  else
    plfHead = plf->plfNext;
  if (plf->plfNext != nullptr)
    plf->plfNext->plfPrev = plf->plfPrev;
  else
    plfTail = plf->plfPrev;
  if (plfCursor == plf) plfCursor = plf->plfNext;
  plf->plfPrev = plf->plfNext = nullptr;
}

void CPTree::RemoveAt(Path* ppath) {
  const int nAt = ppath->nDepth - 1;  // the link to the leaf
  Leaf** pplfAt = ppath->rgpplf[nAt];
  Leaf* plf = *pplfAt;
  DecrementLength();
  ListRemove(plf);

  if (plf->rgplfChild[0] != nullptr && plf->rgplfChild[1] != nullptr) {
    // Two children: the in-order predecessor replaces a left-heavy leaf,
    // the successor any other. The path goes on down to it.
    const bool bPred = plf->nBalance == -1;
    int n = ppath->nDepth;
    Leaf** pplf = bPred ? &plf->rgplfChild[0] : &plf->rgplfChild[1];
    for (;;) {
      PALLADIN_ASSERT_TEXT(kModule, n < kMaxDepth, "nDepth < kMaxDepth");
      ppath->rgpplf[n++] = pplf;
      Leaf** pplfOn = bPred ? &(*pplf)->rgplfChild[1] : &(*pplf)->rgplfChild[0];
      if (*pplfOn == nullptr) break;
      pplf = pplfOn;
    }
    ppath->nDepth = n;
    Leaf* plfRepl = *pplf;
    // Cut the replacement out (its only child takes its place), then let
    // it take over the removed leaf's place, children and balance.
    *pplf = bPred ? plfRepl->rgplfChild[0] : plfRepl->rgplfChild[1];
    plfRepl->rgplfChild[0] = plf->rgplfChild[0];
    plfRepl->rgplfChild[1] = plf->rgplfChild[1];
    plfRepl->nBalance = plf->nBalance;
    *pplfAt = plfRepl;
    // The first link below now belongs to the replacement.
    ppath->rgpplf[nAt + 1] = bPred ? &plfRepl->rgplfChild[0] : &plfRepl->rgplfChild[1];
    HelpDeleteBalance(ppath, n - 1);
  } else {
    *pplfAt = plf->rgplfChild[0] != nullptr ? plf->rgplfChild[0] : plf->rgplfChild[1];
    if (nAt > 0) HelpDeleteBalance(ppath, nAt);
  }
  plf->rgplfChild[0] = plf->rgplfChild[1] = nullptr;
  plf->nBalance = 0;
  plf->bLinked = 0;
  LetGo(plf);
}

void CPTree::PathTo(Leaf* plf, Path* ppath) {
  Leaf* plfFound = etdsState == etreeString
                       ? FindPath(TextCmp(plf->_get_szKey(), AsText(plf)->ulPrefix), ppath)
                       : FindPath(NumCmp{plf->ulKey}, ppath);
  PALLADIN_ASSERT_TEXT(kModule, plfFound == plf, "plf");
}

void CPTree::DetachLeaf(Leaf* plf) {
  PALLADIN_ASSERT_TEXT(kModule, plf != nullptr && plf->bLinked, "plf");
  Path path;
  PathTo(plf, &path);
  RemoveAt(&path);
}

void CPTree::LetGo(Leaf* plf) {
  if (bDeleteLeaves != 0) plf->Release();
}

void* CPTree::TakeValue(Leaf* plf) {
  void* pv = plf->pvTheData;
  DetachLeaf(plf);
  return pv;
}

void* CPTree::RemoveFound(Leaf* plf, Path* ppath, bool* pbRemoved) {
  *pbRemoved = plf != nullptr;
  if (plf == nullptr) return nullptr;
  void* pv = plf->pvTheData;
  RemoveAt(ppath);
  return pv;
}

void* CPTree::DeleteBalance(uintptr_t ulKey) {
  Path path;
  bool bRemoved;
  if (etdsState == etreeString)
    return RemoveFound(FindPath(TextCmp(reinterpret_cast<const char*>(ulKey)), &path), &path,
                       &bRemoved);
  return RemoveFound(FindPath(NumCmp{ulKey}, &path), &path, &bRemoved);
}

Leaf* CPTree::LeafOfElement(void* pvData) const {
  if (etdsState != etreeString) {
    Leaf* plf = FindWith(NumCmp{reinterpret_cast<uintptr_t>(pvData)});
    if (plf != nullptr) return plf;
  }
  for (Leaf* plf = plfHead; plf != nullptr; plf = plf->plfNext)
    if (plf->pvTheData == pvData) return plf;
  return nullptr;
}

int16_t CPTree::Detach(void* pvData) {
  Leaf* plf = LeafOfElement(pvData);
  if (plf == nullptr) return 0;
  return TakeValue(plf) != nullptr ? 1 : 0;
}

int16_t CPTree::Destroy(void* pvData, PFNKILL pfnKill) {
  PALLADIN_ASSERT_TEXT(kModule, pfnKill != nullptr, "pfnKillFunc!=0");
  if (bDeleteLeaves == 0) return 1;
  Leaf* plf = LeafOfElement(pvData);
  if (plf == nullptr) return 1;
  void* pv = TakeValue(plf);
  if (pv != nullptr) pfnKill(pv, nullptr);
  return 1;
}

int16_t CPTree::DetachKeyNum(unsigned long ulKey) {
  RequireKind(etreeNumber);
  Path path;
  bool bRemoved;
  RemoveFound(FindPath(NumCmp{ulKey}, &path), &path, &bRemoved);
  return bRemoved ? 1 : 0;
}

int16_t CPTree::DetachKeyString(const char* szKey, unsigned long*) {
  RequireKind(etreeString);
  if (szKey == nullptr) return 0;
  Path path;
  bool bRemoved;
  RemoveFound(FindPath(TextCmp(szKey), &path), &path, &bRemoved);
  return bRemoved ? 1 : 0;
}

int16_t CPTree::DetachKeyString(CPString* pstrKey) {
  if (pstrKey == nullptr) {
    RequireKind(etreeString);
    return 0;
  }
  return DetachKeyString(pstrKey->_get_szBuffer());
}

int16_t CPTree::DestroyKeyNum(unsigned long ulKey, PFNKILL pfnKill) {
  RequireKind(etreeNumber);
  Path path;
  bool bRemoved;
  void* pv = RemoveFound(FindPath(NumCmp{ulKey}, &path), &path, &bRemoved);
  if (pv != nullptr && pfnKill != nullptr) pfnKill(pv, nullptr);
  return bRemoved ? 1 : 0;
}

int16_t CPTree::DestroyKeyString(const char* szKey, PFNKILL pfnKill, unsigned long*) {
  RequireKind(etreeString);
  if (szKey == nullptr) return 0;
  Path path;
  bool bRemoved;
  void* pv = RemoveFound(FindPath(TextCmp(szKey), &path), &path, &bRemoved);
  if (pv != nullptr && pfnKill != nullptr) pfnKill(pv, nullptr);
  return bRemoved ? 1 : 0;
}

int16_t CPTree::DestroyKeyString(CPString* pstrKey, PFNKILL pfnKill) {
  if (pstrKey == nullptr) {
    RequireKind(etreeString);
    return 0;
  }
  return DestroyKeyString(pstrKey->_get_szBuffer(), pfnKill);
}

Leaf* CPTree::TakeThread() {
  Leaf* plf = plfHead;
  plfRoot = plfHead = plfTail = plfCursor = nullptr;
  ClearLength();
  return plf;
}

int16_t CPTree::DetachAll() {
  Leaf* plf = TakeThread();
  while (plf != nullptr) {
    Leaf* plfNext = plf->plfNext;
    plf->rgplfChild[0] = plf->rgplfChild[1] = plf->plfPrev = plf->plfNext = nullptr;
    plf->nBalance = 0;
    plf->bLinked = 0;
    LetGo(plf);
    plf = plfNext;
  }
  return 1;
}

int16_t CPTree::DestroyAll(PFNKILL pfnKill) {
  PALLADIN_ASSERT_TEXT(kModule, pfnKill != nullptr, "pfnKillFunc !=0");
  // With bDeleteLeaves 0 the leaves (and their values) go to whoever
  // cleared the switch. Otherwise the tree is empty before the first kill.
  if (bDeleteLeaves == 0) return DetachAll();
  std::vector<void*> vpv;
  vpv.reserve(nLength);
  for (Leaf* plf = plfHead; plf != nullptr; plf = plf->plfNext) vpv.push_back(plf->pvTheData);
  DetachAll();
  for (void* pv : vpv) pfnKill(pv, nullptr);
  return 1;
}

// ---------------------------------------------------------------------------
// Finding

// The link a descent follows after comparing: n > 0 goes right. Left as a
// choice the compiler may branch on: a string tree's comparison waits for
// the key prefix, often on another cache line than the links, and a
// predicted branch starts loading the next leaf meanwhile (right half the
// time), which a side computed from the comparison would not.
inline Leaf** CPTree::Side(Leaf* plf, int n) {
  return n > 0 ? &plf->rgplfChild[1] : &plf->rgplfChild[0];
}

template <class Cmp>
Leaf* CPTree::FindWith(Cmp cmp) const {
  Leaf* plf = plfRoot;
  if constexpr (std::is_same_v<Cmp, NumCmp>) {
    // No branch on the side: which way a random key goes cannot be
    // predicted, and a mispredicted step costs more than the compare.
    const uintptr_t ulKey = cmp.ulKey;
    while (plf != nullptr) {
      const uintptr_t ulHere = plf->ulKey;
      if (ulHere == ulKey) return plf;
      plf = ChildOn(plf, ulKey > ulHere);
    }
    return nullptr;
  }
  while (plf != nullptr) {
    int n = cmp(plf);
    if (n == 0) return plf;
    plf = *Side(plf, n);
  }
  return nullptr;
}

template <class Cmp>
Leaf* CPTree::FindPath(Cmp cmp, Path* ppath) {
  Leaf** pplf = &plfRoot;
  int nDepth = 0;
  for (;;) {
    PALLADIN_ASSERT_TEXT(kModule, nDepth < kMaxDepth, "nDepth < kMaxDepth");
    ppath->rgpplf[nDepth++] = pplf;
    Leaf* plf = *pplf;
    int n = plf != nullptr ? cmp(plf) : 0;
    if (n == 0) {
      ppath->nDepth = nDepth;
      return plf;
    }
    pplf = Side(plf, n);
  }
}

Leaf* CPTree::FindLeaf(uintptr_t ulKey, int16_t) const {
  if (etdsState == etreeString) return FindWith(TextCmp(reinterpret_cast<const char*>(ulKey)));
  return FindWith(NumCmp{ulKey});
}

void* CPTree::Find(uintptr_t ulKey) const {
  Leaf* plf = FindLeaf(ulKey);
  return plf != nullptr ? plf->pvTheData : nullptr;
}

void* CPTree::FindKeyNum(unsigned long ulKey) {
  PALLADIN_ASSERT_TEXT(kModule, etdsState != etreeString, "etdsState == etreeNumber");
  Leaf* plf = FindWith(NumCmp{ulKey});
  return plf != nullptr ? plf->pvTheData : nullptr;
}

void* CPTree::FindKeyString(const char* szKey, unsigned long*) {
  PALLADIN_ASSERT_TEXT(kModule, etdsState != etreeNumber, "etdsState == etreeString");
  if (szKey == nullptr) return nullptr;
  Leaf* plf = FindWith(TextCmp(szKey));
  return plf != nullptr ? plf->pvTheData : nullptr;
}

void* CPTree::FindKeyString(CPString* pstrKey) {
  PALLADIN_ASSERT_TEXT(kModule, etdsState != etreeNumber, "etdsState == etreeString");
  if (pstrKey == nullptr) return nullptr;
  return FindKeyString(pstrKey->_get_szBuffer());
}

int16_t CPTree::ExistsKeyNum(unsigned long ulKey) {
  if (!KindIs(etreeNumber)) return 0;
  Leaf* plf = FindWith(NumCmp{ulKey});
  return plf != nullptr && plf->pvTheData != nullptr ? 1 : 0;
}

int16_t CPTree::ExistsKeyString(const char* szKey, unsigned long*) {
  if (!KindIs(etreeString) || szKey == nullptr) return 0;
  Leaf* plf = FindWith(TextCmp(szKey));
  return plf != nullptr && plf->pvTheData != nullptr ? 1 : 0;
}

int16_t CPTree::ExistsKeyString(CPString* pstrKey) {
  if (pstrKey == nullptr) return 0;
  return ExistsKeyString(pstrKey->_get_szBuffer());
}

void* CPTree::RetrieveIDX(unsigned long ulIndex) {
  return FindKeyNum(ulIndex);
}

// ---------------------------------------------------------------------------
// Walking

CPInternalContainer* CPTree::RetrieveInternalContainer() {
  return nullptr;
}

// Leaf walk that lets fn remove the leaf it is given: the next leaf is
// held (one reference) across the call; when fn removed it, or added or
// removed any other leaf, the walk aborts.
template <class F>
void CPTree::WalkLeaves(F&& fn) {
  Leaf* plf = plfHead;
  if (plf == nullptr) return;
  plf->AddRef();
  while (plf != nullptr) {
    Leaf* plfNext = plf->plfNext;
    if (plfNext != nullptr) plfNext->AddRef();
    uint32_t nBefore = nLength;
    bool bOk = true;
    try {
      fn(plf);
    } catch (...) {
      plf->Release();
      if (plfNext != nullptr) plfNext->Release();
      throw;
    }
    bool bRemovedThis = plf->bLinked == 0;
    plf->Release();
    // Only the given leaf may have gone; nothing may have come.
    if (nLength != nBefore - (bRemovedThis ? 1u : 0u)) bOk = false;
    if (plfNext != nullptr && plfNext->bLinked == 0) bOk = false;
    if (!bOk) {
      if (plfNext != nullptr) plfNext->Release();
      throw ulPalladinAbort;
    }
    plf = plfNext;
  }
}

// Value walk: the callback must not change the length.
template <class F>
void CPTree::WalkValues(F&& fn) {
  uint16_t nXACTBefore = nXACT;
  for (Leaf* plf = plfHead; plf != nullptr;) {
    Leaf* plfNext = plf->plfNext;
    fn(plf);
    if (nXACT != nXACTBefore) throw ulPalladinAbort;
    plf = plfNext;
  }
}

void CPTree::ForEach(PFNITERATE pfn, void* pvData) {
  if (pfn == nullptr) return;
  WalkValues([&](Leaf* plf) { pfn(plf->pvTheData, pvData); });
}

void CPTree::ForEach(IteratorAction* pact) {
  if (pact == nullptr) return;
  WalkValues([&](Leaf* plf) {
    pact->_set_pvCurrentItem(plf->pvTheData);
    pact->_set_CurrentKey(static_cast<unsigned long>(plf->ulKey));
    pact->Execute();
  });
}

void CPTree::ForEach(void (*)(void*, void*, void*), void*) {
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1==0");
}

void CPTree::ForEachLeaf(void (*pfn)(Leaf*, void*), void* pvData) {
  if (pfn == nullptr) return;
  WalkLeaves([&](Leaf* plf) { pfn(plf, pvData); });
}

void CPTree::ForEachInternalContainer(PFNITERATEIC pfn, void* pvData) {
  if (pfn == nullptr) return;
  WalkLeaves([&](Leaf* plf) { pfn(plf, pvData); });
}

// Tests from plf onwards; the first match's leaf, the cursor left on the
// leaf after it (null, and the cursor null, when none matched).
Leaf* CPTree::ScanFrom(Leaf* plf, PFNCOND pfnTest, PFNCONDIC pfnTestIC, void* pvData) {
  uint16_t nXACTBefore = nXACT;
  while (plf != nullptr) {
    int16_t bMatch = pfnTest != nullptr ? pfnTest(plf->pvTheData, pvData) : pfnTestIC(plf, pvData);
    if (nXACT != nXACTBefore) throw ulPalladinAbort;
    if (bMatch != 0) {
      plfCursor = plf->plfNext;
      return plf;
    }
    plf = plf->plfNext;
  }
  plfCursor = nullptr;
  return nullptr;
}

void* CPTree::FirstThat(PFNCOND pfnTest, void* pvData) {
  PALLADIN_ASSERT_TEXT(kModule, pfnTest != nullptr, "pfnCondFunc !=0");
  Leaf* plf = ScanFrom(plfHead, pfnTest, nullptr, pvData);
  return plf != nullptr ? plf->pvTheData : nullptr;
}

void* CPTree::NextThat(PFNCOND pfnTest, void* pvData) {
  PALLADIN_ASSERT_TEXT(kModule, pfnTest != nullptr, "pfnCondFunc !=0");
  Leaf* plf = ScanFrom(plfCursor, pfnTest, nullptr, pvData);
  return plf != nullptr ? plf->pvTheData : nullptr;
}

CPInternalContainer* CPTree::FirstThatInternalContainer(PFNCONDIC pfnTest, void* pvData) {
  PALLADIN_ASSERT_TEXT(kModule, pfnTest != nullptr, "pfnCondFunc !=0");
  return ScanFrom(plfHead, nullptr, pfnTest, pvData);
}

CPInternalContainer* CPTree::NextThatInternalContainer(PFNCONDIC pfnTest, void* pvData) {
  PALLADIN_ASSERT_TEXT(kModule, pfnTest != nullptr, "pfnCondFunc !=0");
  return ScanFrom(plfCursor, nullptr, pfnTest, pvData);
}

CPTree* CPTree::AllThatImpl(PFNCOND pfnTest, PFNCONDIC pfnTestIC, void* pvData) {
  CPTree* ptreeA = new CPTree();
  PALLADIN_FAIL_IF_NIL_TEXT(kModule, ptreeA, "ptreeA");
  uint16_t nXACTBefore = nXACT;
  for (Leaf* plf = plfHead; plf != nullptr; plf = plf->plfNext) {
    int16_t bMatch = pfnTest != nullptr ? pfnTest(plf->pvTheData, pvData) : pfnTestIC(plf, pvData);
    if (nXACT != nXACTBefore) {
      delete ptreeA;
      throw ulPalladinAbort;
    }
    if (bMatch == 0) continue;
    if (etdsState == etreeString) {
      if (AsText(plf)->pstrKey != nullptr)
        ptreeA->AddKeyString(AsText(plf)->pstrKey, plf->pvTheData);
      else
        ptreeA->AddKeyString(plf->_get_szKey(), plf->pvTheData);
    } else {
      ptreeA->AddKeyNum(plf->ulKey, plf->pvTheData);
    }
  }
  return ptreeA;
}

CPCollection* CPTree::AllThat(PFNCOND pfnTest, void* pvData) {
  PALLADIN_ASSERT_TEXT(kModule, pfnTest != nullptr, "pfnCondFunc !=0");
  return AllThatImpl(pfnTest, nullptr, pvData);
}

CPCollection* CPTree::AllThatInternalContainer(PFNCONDIC pfnTest, void* pvData) {
  PALLADIN_ASSERT_TEXT(kModule, pfnTest != nullptr, "pfnCondFunc !=0");
  CPTree* ptreeA = AllThatImpl(nullptr, pfnTest, pvData);
  ptreeA->AddRef();
  return ptreeA;
}

// ---------------------------------------------------------------------------
// Merge and BuildTree

Leaf* CPTree::BuildTree(Leaf** rgplf, size_t n, int32_t* pnHeight) {
  if (n == 0) {
    *pnHeight = 0;
    return nullptr;
  }
  size_t nMid = n / 2;
  Leaf* plf = rgplf[nMid];
  int32_t nLeft = 0;
  int32_t nRight = 0;
  plf->rgplfChild[0] = BuildTree(rgplf, nMid, &nLeft);
  plf->rgplfChild[1] = BuildTree(rgplf + nMid + 1, n - nMid - 1, &nRight);
  // The true height difference of the two halves (n/2 and n - n/2 - 1
  // leaves): -1 or 0.
  plf->nBalance = static_cast<int16_t>(nRight - nLeft);
  *pnHeight = std::max(nLeft, nRight) + 1;
  return plf;
}

void CPTree::Merge(CPTree* ptreeFrom) {
  PALLADIN_ASSERT_TEXT(kModule, ptreeFrom != nullptr, "ptreeFrom !=0");
  PALLADIN_ASSERT_TEXT(kModule, ptreeFrom != this, "ptreeFrom != this");
  PALLADIN_ASSERT_TEXT(kModule,
                       etdsState == etreeUnset || ptreeFrom->etdsState == etreeUnset ||
                           etdsState == ptreeFrom->etdsState,
                       "etdsState == ptreeFrom->etdsState");
  if (etdsState == etreeUnset) etdsState = ptreeFrom->etdsState;

  size_t nTotal = static_cast<size_t>(nLength) + ptreeFrom->nLength;
  Leaf** rgplf = static_cast<Leaf**>(malloc((nTotal > 0 ? nTotal : 1) * sizeof(Leaf*)));
  PALLADIN_FAIL_IF_NIL_TEXT(kModule, rgplf, "rgplf");

  // Take both threads; every leaf keeps the reference its tree held.
  Leaf* plfA = TakeThread();
  Leaf* plfB = ptreeFrom->TakeThread();
  bool bString = etdsState == etreeString;
  size_t n = 0;
  std::vector<Leaf*> vplfDropped;
  while (plfA != nullptr && plfB != nullptr) {
    int nCmp = bString ? TextCmp(plfA->_get_szKey(), AsText(plfA)->ulPrefix)(plfB)
                       : (plfA->ulKey < plfB->ulKey ? -1 : (plfA->ulKey > plfB->ulKey ? 1 : 0));
    if (nCmp <= 0) {
      rgplf[n++] = plfA;
      if (nCmp == 0) {
        vplfDropped.push_back(plfB);
        plfB = plfB->plfNext;
      }
      plfA = plfA->plfNext;
    } else {
      rgplf[n++] = plfB;
      plfB = plfB->plfNext;
    }
  }
  for (; plfA != nullptr; plfA = plfA->plfNext) rgplf[n++] = plfA;
  for (; plfB != nullptr; plfB = plfB->plfNext) rgplf[n++] = plfB;

  // Re-thread in the merged order.
  for (size_t i = 0; i < n; ++i) {
    rgplf[i]->plfPrev = i > 0 ? rgplf[i - 1] : nullptr;
    rgplf[i]->plfNext = i + 1 < n ? rgplf[i + 1] : nullptr;
  }
  int32_t nHeight = 0;
  plfRoot = BuildTree(rgplf, n, &nHeight);
  plfHead = n > 0 ? rgplf[0] : nullptr;
  plfTail = n > 0 ? rgplf[n - 1] : nullptr;
  nLength = static_cast<uint32_t>(n);
  BumpXACT();
  free(rgplf);

  for (Leaf* plf : vplfDropped) {
    plf->rgplfChild[0] = plf->rgplfChild[1] = plf->plfPrev = plf->plfNext = nullptr;
    plf->nBalance = 0;
    plf->bLinked = 0;
    plf->Release();
  }
}

// ---------------------------------------------------------------------------
// Checks

namespace {
// Height of the subtree, or -1 when an invariant fails below plf.
int32_t CheckSubtree(const Leaf* plf, uint8_t bText, std::vector<const Leaf*>* pvOrder) {
  if (plf == nullptr) return 0;
  if (plf->_get_bLinked() != 1 || plf->_get_bText() != bText) return -1;
  int32_t nLeft = CheckSubtree(plf->_get_plfLeft(), bText, pvOrder);
  if (nLeft < 0) return -1;
  pvOrder->push_back(plf);
  int32_t nRight = CheckSubtree(plf->_get_plfRight(), bText, pvOrder);
  if (nRight < 0) return -1;
  if (plf->_get_nBalance() != nRight - nLeft) return -1;
  if (nRight - nLeft > 1 || nLeft - nRight > 1) return -1;
  return std::max(nLeft, nRight) + 1;
}
}  // namespace

int16_t CPTree::CheckInvariants() const {
  std::vector<const Leaf*> vOrder;
  if (CheckSubtree(plfRoot, etdsState == etreeString ? 1 : 0, &vOrder) < 0) return 0;
  if (vOrder.size() != nLength) return 0;
  for (size_t i = 1; i < vOrder.size(); ++i)
    if (!IsGreaterThan(vOrder[i]->ulKey, vOrder[i - 1]->ulKey)) return 0;
  const Leaf* plf = plfHead;
  const Leaf* plfBack = nullptr;
  for (size_t i = 0; i < vOrder.size(); ++i) {
    if (plf != vOrder[i] || plf->plfPrev != plfBack) return 0;
    plfBack = plf;
    plf = plf->plfNext;
  }
  if (plf != nullptr || plfTail != plfBack) return 0;
  return 1;
}

int32_t CPTree::Height() const {
  struct H {
    static int32_t Of(const Leaf* plf) {
      return plf == nullptr ? 0 : std::max(Of(plf->_get_plfLeft()), Of(plf->_get_plfRight())) + 1;
    }
  };
  return H::Of(plfRoot);
}

}  // namespace palladin
