// CPTree: the ordered keyed collection of the library. A height-balanced
// binary search tree (AVL: every leaf's balance, the height of its right
// subtree minus the height of its left one, stays within -1..+1) whose
// leaves are also threaded, in key order, on a doubly linked list. The tree
// gives ordered lookup; the thread gives ordered walks, the smallest and
// largest element in constant time, and a cursor.
//
// Keys are pointer-sized (uintptr_t). One tree holds one key kind, fixed by
// its first keyed operation:
//   - etreeNumber: keys compared as unsigned numbers (addresses included).
//   - etreeString: keys are terminated texts compared with strcmp. The text
//     of AddKeyString (const char*) is stored as given: the caller keeps it
//     alive and unchanged while its leaf is in the tree. AddKeyString
//     (CPString*) gives the leaf its own string sharing the caller's text
//     (one counted reference, copy on write), so that text lives as long as
//     the leaf.
// Mixing kinds in the keyed operations is a broken invariant (reported,
// the process ends); the Exists forms answer 0 instead.
//
// Data as key: Add (data) keys the element by its own address; Add (data,
// key) does the same when the key is kDataIsKey (all bits set). AddKeyNum
// stores every key as given, kDataIsKey included.
//
// Ownership: the tree never owns its values (see cpcoll/cpcollec.h). Leaves
// are counted containers: the tree holds one reference on each linked leaf
// and releases it when the leaf leaves, unless bDeleteLeaves is 0, in which
// case the leaf is only unlinked and whoever cleared the switch takes over
// that reference. A leaf that is released for the last time is deleted.
// CreateInstance and AllThat return trees with count 0 (the caller deletes
// them); AllThatInternalContainer returns its tree holding one reference.
//
// Cursor: GotoTop/GotoBottom/Next/Prev move plfCursor along the thread. A
// removal of the cursor's leaf moves the cursor to the following leaf.
// FirstThat and NextThat leave the cursor on the leaf after the match, so a
// NextThat continues behind it.
//
// Walks with callbacks: ForEachLeaf and ForEachInternalContainer let the
// callback remove the leaf it is given; removing another leaf (or adding)
// during those walks aborts them with ulPalladinAbort, as does any change of
// the length during ForEach (function or action).
//
// Threading: none; see cpcoll/iterate.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <palladin/cpcoll/cpcollec.h>
#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

class CPTree;

// One node of a CPTree: key, element, tree links and thread links. There
// is no parent link: the tree rebalances from the path its descent
// recorded. Leaves of string trees are a larger kind (defined with the
// tree) that also keeps the key's prefix and the string owning the text.
class PALLADIN_API Leaf : public CPInternalContainer {
 public:
  Leaf(uintptr_t ulKeyIn, void* pvValueIn) : CPInternalContainer(pvValueIn), ulKey(ulKeyIn) {}
  ~Leaf() override;

  // Leaves come from the block pools (cpcoll/nodepool.h): numeric-key
  // leaves from the leaf class, string-key leaves from the large one.
  static void* operator new(size_t nSize);
  static void operator delete(void* p, size_t nSize) noexcept;

  uintptr_t _get_pvKey() const { return ulKey; }
  // The key text of a string tree's leaf.
  const char* _get_szKey() const { return reinterpret_cast<const char*>(ulKey); }
  // String trees: the first 8 bytes of the key text (zero-padded) as a
  // big-endian number; 0 in numeric trees.
  uint64_t _get_ulPrefix() const;
  // The string owning the key text, null when the caller keeps the text
  // (and in numeric trees).
  CPString* _get_pstrKey() const;
  void* _get_pvValue() const { return pvTheData; }
  void _set_pvValue(void* pv) { pvTheData = pv; }
  Leaf* _get_plfLeft() const { return rgplfChild[0]; }
  Leaf* _get_plfRight() const { return rgplfChild[1]; }
  Leaf* _get_plfNext() const { return plfNext; }
  Leaf* _get_plfPrev() const { return plfPrev; }
  int16_t _get_nBalance() const { return nBalance; }
  // 1 while the leaf is linked into a tree.
  uint8_t _get_bLinked() const { return bLinked; }
  // 1 for a string tree's leaf.
  uint8_t _get_bText() const { return bText; }

 private:
  friend class CPTree;
  // 72 bytes with the counted header. A walk reads the value (just
  // before) and plfNext; a descent reads the key and both children.
  Leaf* plfNext = nullptr;   // thread: next greater key
  uintptr_t ulKey;           // number, or address of the key text
  Leaf* rgplfChild[2] = {};  // [0] smaller keys, [1] greater keys
  Leaf* plfPrev = nullptr;   // thread: next smaller key
  int16_t nBalance = 0;      // right height - left height
  uint8_t bLinked = 0;       // 1 while in a tree
  uint8_t bText = 0;         // 1: a string tree's leaf (the larger kind)
};

// A walk over a tree along its thread.
class PALLADIN_API TreeIterationState : public IterationState {
 public:
  explicit TreeIterationState(CPTree* ptree);
  ~TreeIterationState() override;
  Leaf* _get_plfCursor() const { return plfCursor; }

 protected:
  int16_t vgotoTop() override;     // head; 1 also on an empty tree
  int16_t vgotoBottom() override;  // tail; 1 also on an empty tree
  int16_t vgotoNext() override;    // 0 at the end
  int16_t vgotoPrev() override;    // 0 at the start
  void* vretrieve() override;      // the leaf's value, null off the thread
  CPInternalContainer* vretrieveInternalContainer() override;  // the leaf

 private:
  CPTree* ptreeThe;
  Leaf* plfCursor;
};

class PALLADIN_API CPTree : public CPKeyedCollection {
 public:
  enum enumTreeDataState : int16_t {
    etreeUnset = 0,
    etreeNumber = 1,
    etreeString = 2,
  };
  // The key of Add (data, key) that means "the data pointer is the key".
  static constexpr uintptr_t kDataIsKey = ~static_cast<uintptr_t>(0);

  CPTree();
  // DetachAll.
  ~CPTree() override;

  // --- Key comparison (by the tree's key kind)
  int16_t IsGreaterThan(uintptr_t a, uintptr_t b) const;
  int16_t IsEqualTo(uintptr_t a, uintptr_t b) const;

  // --- Adding. An equal key replaces the value (length unchanged).
  // Returns 1.
  // Numeric key; kDataIsKey means the address of pvData. Fixes the kind to
  // etreeNumber; REQUIRES: not a string tree ("etdsState == etreeNumber").
  int16_t Add(void* pvData, uintptr_t ulKey);
  // Keyed by the element's own address (numeric kind rule as above).
  int16_t Add(void* pvData) override;
  // The key as given. REQUIRES: not a string tree.
  int16_t AddKeyNum(unsigned long ulKey, void* pvData) override;
  // The text pointer is stored; the hash is not used. REQUIRES: szKey, and
  // not a numeric tree ("etdsState == etreeString").
  int16_t AddKeyString(const char* szKey, void* pvData, unsigned long* pulHash = nullptr) override;
  // The leaf keeps its own string sharing pstrKey's text. Nothing (0) for
  // an absent string. REQUIRES: not a numeric tree.
  int16_t AddKeyString(CPString* pstrKey, void* pvData) override;
  // Does nothing; answers 0.
  int16_t AddInternalContainer(CPInternalContainer* pic) override;

  // --- Finding. The kind is checked like the adds (a mismatch is
  // reported); the Exists forms fix an unset kind and answer 0 on a
  // mismatch.
  // The leaf with an equal key, or null. The flag is not used.
  Leaf* FindLeaf(uintptr_t ulKey, int16_t bFlag = 0) const;
  // The value of FindLeaf, or null.
  void* Find(uintptr_t ulKey) const;
  void* FindKeyNum(unsigned long ulKey) override;
  void* FindKeyString(const char* szKey, unsigned long* pulHash = nullptr) override;
  void* FindKeyString(CPString* pstrKey) override;
  // 1 when Find gives a non-null value.
  int16_t ExistsKeyNum(unsigned long ulKey) override;
  int16_t ExistsKeyString(CPString* pstrKey) override;
  int16_t ExistsKeyString(const char* szKey, unsigned long* pulHash = nullptr) override;
  // The value of the head or tail leaf; null when empty.
  void* Smallest() const { return plfHead != nullptr ? plfHead->pvTheData : nullptr; }
  void* Largest() const { return plfTail != nullptr ? plfTail->pvTheData : nullptr; }
  // FindKeyNum (ulIndex): a numeric key lookup, not a position.
  void* RetrieveIDX(unsigned long ulIndex) override;

  // --- Removing
  // Removes the leaf with the key and returns its value; null when none.
  void* DeleteBalance(uintptr_t ulKey);
  // Removes a leaf of this tree (see the ownership rule above).
  // REQUIRES: plf is linked into this tree.
  void DetachLeaf(Leaf* plf);
  // Removes the element: on a numeric tree the leaf keyed by the element's
  // address (as Add (data) stores it) when there is one, otherwise the
  // first leaf in key order holding the element. 1 when a leaf with a
  // non-null value was removed.
  int16_t Detach(void* pvData) override;
  // As Detach, then pfnKill (value, 0) for a non-null value. Returns 1.
  // REQUIRES: pfnKill ("pfnKillFunc!=0").
  int16_t Destroy(void* pvData, PFNKILL pfnKill) override;
  // 1 when a leaf was removed.
  int16_t DetachKeyNum(unsigned long ulKey) override;
  int16_t DetachKeyString(const char* szKey, unsigned long* pulHash = nullptr) override;
  int16_t DetachKeyString(CPString* pstrKey) override;
  // As the detach forms; pfnKill (when given) is called with (value, 0)
  // for a non-null value after the leaf left the tree.
  int16_t DestroyKeyNum(unsigned long ulKey, PFNKILL pfnKill) override;
  int16_t DestroyKeyString(const char* szKey, PFNKILL pfnKill,
                           unsigned long* pulHash = nullptr) override;
  int16_t DestroyKeyString(CPString* pstrKey, PFNKILL pfnKill) override;
  // Empties the tree (leaves released unless bDeleteLeaves is 0). The key
  // kind stays fixed. Returns 1.
  int16_t DetachAll() override;
  // Empties the tree first, then calls pfnKill (value, 0) for every former
  // leaf in key order (no calls when bDeleteLeaves is 0). REQUIRES: pfnKill ("pfnKillFunc !=0").
  // Returns 1.
  int16_t DestroyAll(PFNKILL pfnKill) override;

  // --- Walking with the cursor, in key order
  // 1 when the cursor is now on a leaf.
  int16_t GotoTop() override {
    plfCursor = plfHead;
    return plfCursor != nullptr ? 1 : 0;
  }
  int16_t GotoBottom() override {
    plfCursor = plfTail;
    return plfCursor != nullptr ? 1 : 0;
  }
  // 0 when the cursor is null; otherwise it moves along the thread and the
  // answer is 1 when it is now on a leaf.
  long Next() override {
    if (plfCursor == nullptr) return 0;
    plfCursor = plfCursor->plfNext;
    return plfCursor != nullptr ? 1 : 0;
  }
  long Prev() override {
    if (plfCursor == nullptr) return 0;
    plfCursor = plfCursor->plfPrev;
    return plfCursor != nullptr ? 1 : 0;
  }
  void* Retrieve() override { return plfCursor != nullptr ? plfCursor->pvTheData : nullptr; }
  Leaf* RetrieveLeaf() const { return plfCursor; }
  // Always null (the cursor's leaf is RetrieveLeaf).
  CPInternalContainer* RetrieveInternalContainer() override;

  // --- Walking with callbacks, in key order
  void ForEach(PFNITERATE pfn, void* pvData) override;
  // Sets the action's item and numeric key for each leaf, then Execute.
  void ForEach(IteratorAction* pact) override;
  // Not supported: reported as "1==0".
  void ForEach(void (*pfn)(void* pvValue, void* pvData, void* pvKey), void* pvData);
  void ForEachLeaf(void (*pfn)(Leaf* plf, void* pvData), void* pvData);
  void ForEachInternalContainer(PFNITERATEIC pfn, void* pvData) override;
  // From the head: the first value the test accepts; the cursor is left on
  // the leaf after it (null when none matched). REQUIRES: pfnTest
  // ("pfnCondFunc !=0").
  void* FirstThat(PFNCOND pfnTest, void* pvData) override;
  // As FirstThat, from the cursor onwards.
  void* NextThat(PFNCOND pfnTest, void* pvData) override;
  CPInternalContainer* FirstThatInternalContainer(PFNCONDIC pfnTest, void* pvData) override;
  CPInternalContainer* NextThatInternalContainer(PFNCONDIC pfnTest, void* pvData) override;
  // A new tree (count 0) with every element the test accepts, under its key
  // (a leaf owning its key string gives the new leaf a string of its own).
  // REQUIRES: pfnTest.
  CPCollection* AllThat(PFNCOND pfnTest, void* pvData) override;
  // The same testing leaves; the new tree holds one reference.
  CPCollection* AllThatInternalContainer(PFNCONDIC pfnTest, void* pvData) override;

  // Moves every leaf of ptreeFrom into this tree, in linear time, and
  // rebuilds this tree with minimal height. For equal keys this tree's leaf
  // is kept and the source's leaf released (its value is dropped without a
  // call). ptreeFrom ends empty. REQUIRES: ptreeFrom ("ptreeFrom !=0"),
  // not this tree ("ptreeFrom != this"), and the same key kind when both
  // are fixed ("etdsState == ptreeFrom->etdsState").
  void Merge(CPTree* ptreeFrom);

  // Do nothing.
  void PrintBranch(Leaf*) const {}
  void Print() const {}
  // Returns 1.
  int16_t ValidateTree() const { return 1; }
  // Checks every leaf: order, parent links, true balances within -1..+1,
  // the thread, head, tail and length. 1 when all hold, else 0.
  int16_t CheckInvariants() const;
  // Height of the tree (0 when empty).
  int32_t Height() const;

  Leaf* _get_plfRoot() const { return plfRoot; }
  void _set_plfRoot(Leaf* plf) { plfRoot = plf; }
  Leaf* _get_plfHead() const { return plfHead; }
  void _set_plfHead(Leaf* plf) { plfHead = plf; }
  Leaf* _get_plfTail() const { return plfTail; }
  void _set_plfTail(Leaf* plf) { plfTail = plf; }
  enumTreeDataState _get_etdsState() const { return etdsState; }
  void _set_etdsState(enumTreeDataState e) { etdsState = e; }
  int16_t _get_bDeleteLeaves() const { return bDeleteLeaves; }
  void _set_bDeleteLeaves(int16_t b) { bDeleteLeaves = b; }

  CPCollection* CreateInstance() override;
  IterationState* CreateIterationState() override;

 protected:
  // Links plfNew on the thread next to plfPos: before it when plfPos's key
  // is greater, otherwise after it. With plfPos null the tree must be
  // empty (else "plfPos != 0" is reported): plfNew becomes head and tail.
  virtual void ListInsert(Leaf* plfNew, Leaf* plfPos);
  // Unlinks the leaf from the thread; head, tail and cursor follow.
  virtual void ListRemove(Leaf* plf);

  // The links from the root down to a leaf: rgpplf[0] is &plfRoot and
  // rgpplf[i] the child field of the leaf at level i - 1 that points at the
  // leaf at level i. An AVL tree of fewer than 2^32 leaves is at most 46
  // levels high, so kMaxDepth always suffices.
  static constexpr int kMaxDepth = 64;
  struct Path {
    Leaf** rgpplf[kMaxDepth];
    int nDepth;  // number of links held
  };

  // Rotations; each returns the new root of the rotated subtree, which the
  // caller links where plf was. Balances afterwards are the true height
  // differences.
  Leaf* RotateLeft(Leaf* plf);   // at +2 (double when the right child is -1)
  Leaf* RotateRight(Leaf* plf);  // at -2 (double when the left child is +1)
  // RotateLeft when nDirection is negative, RotateRight otherwise.
  Leaf* Rotate(Leaf* plf, int16_t nDirection);
  // Walks up the path from its link nLevel, below which a subtree became
  // one level shorter, correcting balances and rotating.
  // REQUIRES: 1 <= nLevel < ppath->nDepth.
  void HelpDeleteBalance(Path* ppath, int nLevel);

 private:
  template <class Cmp>
  int16_t InsertLeaf(uintptr_t ulKey, void* pvData, CPString* pstrShare, Cmp cmp);
  template <class Cmp>
  Leaf* FindWith(Cmp cmp) const;
  // Descends to the key, recording the path; the leaf found (the last
  // link's target) or null.
  template <class Cmp>
  Leaf* FindPath(Cmp cmp, Path* ppath);
  int16_t InsertNumber(uintptr_t ulKey, void* pvData);
  // The child link on the side a comparison's result n points to.
  static Leaf** Side(Leaf* plf, int n);
  // After an insertion below the path's last link: balances upwards.
  void UpdateBalance(Path* ppath);
  // Removes the leaf the path ends at (see DetachLeaf).
  void RemoveAt(Path* ppath);
  // The path to a linked leaf, by its own key. REQUIRES: plf in this tree.
  void PathTo(Leaf* plf, Path* ppath);
  // RemoveAt when the path ends at a leaf; its value (null when it does
  // not, or when the value is null). *pbRemoved: whether a leaf went.
  void* RemoveFound(Leaf* plf, Path* ppath, bool* pbRemoved);
  static Leaf* SingleLeft(Leaf* plf);
  static Leaf* SingleRight(Leaf* plf);
  // Makes a tree of minimal height from rgplf[0..n) (threaded in order);
  // returns its root and its height in *pnHeight.
  static Leaf* BuildTree(Leaf** rgplf, size_t n, int32_t* pnHeight);
  // Unlinks everything and hands back the head of the former thread.
  Leaf* TakeThread();
  // Drops the tree's reference on a leaf that left it (or keeps it when
  // bDeleteLeaves is 0).
  void LetGo(Leaf* plf);
  Leaf* LeafOfElement(void* pvData) const;
  void RequireKind(enumTreeDataState e);
  bool KindIs(enumTreeDataState e);
  void* TakeValue(Leaf* plf);
  template <class F>
  void WalkLeaves(F&& fn);
  template <class F>
  void WalkValues(F&& fn);
  Leaf* ScanFrom(Leaf* plf, PFNCOND pfnTest, PFNCONDIC pfnTestIC, void* pvData);
  CPTree* AllThatImpl(PFNCOND pfnTest, PFNCONDIC pfnTestIC, void* pvData);

  Leaf* plfRoot;
  Leaf* plfHead;
  Leaf* plfTail;
  Leaf* plfCursor;
  enumTreeDataState etdsState;
  int16_t bDeleteLeaves;  // 1: removed leaves are released
};

}  // namespace palladin
