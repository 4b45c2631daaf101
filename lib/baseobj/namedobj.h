// Named navigable nodes: NamedObject (an object with an owned name),
// Navigable (an abstract graph of nodes joined by typed relations, with
// generic navigation on top) and EdgeSpec (one step along a relation),
// pooled process-wide in a Recycler<EdgeSpec>.
//
// Relation type: 16 bits, the kind in the low byte (RT_CONTAINMENT ...
// RT_NAMED), the direction in the high byte (RT_OUT 0, RT_IN 0x100). The
// reverse of a relation type flips bit 0x100.
//
// Ownership: NamedObject owns its name (a heap copy; a subclass may take
// over a replaced name's buffer through vnameChanged). An EdgeSpec owns its
// texts and never its attached object. Navigable holds no data; the
// implementing class decides what a link holds.
//
// Walks: ForEach, FirstThat and ForEachThat descend at most kMaxWalkDepth
// levels, so a relation that loops (references, connections) ends the walk
// instead of recursing without end.
//
// Threading: none. The pool is process-wide and unguarded; a node's
// enumeration cursor is shared by every caller of that node.
#pragma once

#include <stdint.h>

#include <palladin/util/createable.h>
#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

// Relation kinds (low byte) and directions (high byte).
inline constexpr int16_t RT_CONTAINMENT = 1;
inline constexpr int16_t RT_CREATION = 2;
inline constexpr int16_t RT_CONNECTION = 4;
inline constexpr int16_t RT_SUMMARY = 8;
inline constexpr int16_t RT_REFERENCE = 32;
inline constexpr int16_t RT_OWNERSHIP = 64;
inline constexpr int16_t RT_NAMED = 128;
inline constexpr int16_t RT_OUT = 0x000;
inline constexpr int16_t RT_IN = 0x100;

// An object with an owned name (null when it has none).
class PALLADIN_API NamedObject : public virtual Createable {
 public:
  NamedObject() : pcName(nullptr) {}
  // The copy gets its own copy of the name.
  NamedObject(const NamedObject& nob);
  NamedObject& operator=(const NamedObject& nob);
  ~NamedObject() override;

  // When szOut is not null copies the name into it ("" without a name).
  // REQUIRES: szOut holds strlen(name) + 1 bytes. Returns the name pointer,
  // or null when there is no name.
  const char* _get_szName(char* szOut) const;
  // Bounded form: at most nOutSize - 1 characters and a terminator.
  const char* _get_szName(char* szOut, size_t nOutSize) const;
  const char* _get_szName() const { return pcName; }
  // Stores a heap copy of szName (null leaves the object without a name).
  // Copies before freeing, so a name taken from this object is safe. Calls
  // vnameChanged once the new name is in place.
  void _set_szName(const char* szName);

 protected:
  // Rename primitive: _set_szName calls it with the previous name buffer
  // (null when there was none) after the new one is stored. A class that
  // keeps pointers to its name elsewhere answers true to take that buffer
  // over (it frees it later with free); the default answers false and the
  // buffer is freed at once. Must not throw.
  virtual bool vnameChanged(char* pcOld) noexcept {
    (void)pcOld;
    return false;
  }

 private:
  char* pcName;  // owned NUL-terminated name (malloc), or null
};

// One step along a relation. Texts of any length are kept (CPString).
class PALLADIN_API EdgeSpec : public virtual Createable, public Recyclable {
 public:
  EdgeSpec();
  EdgeSpec(const EdgeSpec& es);
  EdgeSpec& operator=(const EdgeSpec& es);
  ~EdgeSpec() override = default;

  // Back to the constructed state (the pool calls it on reuse).
  void InitializeObject() override;
  void UnInitializeObject() override {}

  // Name selector: nType 1; nDX keeps its value. Null counts as "".
  void SetName(const char* szName);
  // Index selector: nType 2; the name keeps its value.
  void SetIndex(long lIndex);

  // Copies the name into szOut when not null (REQUIRES room for it).
  const char* _get_szName(char* szOut) const;
  const char* _get_szName(char* szOut, size_t nOutSize) const;
  const char* _get_szName() const { return strName._get_szBuffer(); }
  long _get_nType() const { return nType; }
  int32_t _get_nDX() const { return nDX; }
  void _set_nRelationType(int16_t n) { nRelationType = n; }
  int16_t _get_nRelationType() const { return nRelationType; }
  // The kind (low byte).
  int16_t GetRelationType() const { return static_cast<int16_t>(nRelationType & 0xFF); }
  // 0 outward, 1 inward (high byte).
  int16_t GetRelationDirectedness() const {
    return static_cast<int16_t>((static_cast<uint16_t>(nRelationType) >> 8) & 0xFF);
  }
  void _set_bDirectSpec(int16_t b) { bDirectSpec = b; }
  int16_t _get_bDirectSpec() const { return bDirectSpec; }
  void _set_szSupplemental(const char* sz) { strSupplemental = sz != nullptr ? sz : ""; }
  const char* _get_szSupplemental() const { return strSupplemental._get_szBuffer(); }
  void _set_pvAttachedObject(void* pv) { pvAttachedObject = pv; }
  void* _get_pvAttachedObject() const { return pvAttachedObject; }

  // The process-wide pool (created on first use, destroyed at exit).
  static Recycler<EdgeSpec>* Pool();

 private:
  int16_t bDirectSpec;       // direct step marker (monikers)
  int16_t nType;             // selector kind: 0 none, 1 name, 2 index
  int16_t nRelationType;     // kind | direction; RT_CONTAINMENT after init
  int32_t nDX;               // index selector
  CPString strName;          // name selector
  CPString strSupplemental;  // supplemental text
  void* pvAttachedObject;    // carried along, not owned
};

// A pooled EdgeSpec for the length of a scope.
class PALLADIN_API PooledEdgeSpec {
 public:
  PooledEdgeSpec() : pes(EdgeSpec::Pool()->Obtain()) {}
  ~PooledEdgeSpec() { EdgeSpec::Pool()->Recycle(pes); }
  PooledEdgeSpec(const PooledEdgeSpec&) = delete;
  PooledEdgeSpec& operator=(const PooledEdgeSpec&) = delete;
  EdgeSpec* operator->() const { return pes; }
  EdgeSpec* get() const { return pes; }

 private:
  EdgeSpec* pes;  // one reference, handed back to the pool
};

class PMoniker;

// A node of the graph. The relation primitives are supplied by the
// implementing class; the navigation below is built on them.
class PALLADIN_API Navigable : public virtual NamedObject {
 public:
  using PFNVISIT = void (*)(void*, void*);
  using PFNTEST = int (*)(void*, void*);

  // Deepest level the generic walks descend to.
  static constexpr int kMaxWalkDepth = 256;
  // Steps of FollowDirectPath / InternDirectPath.
  static constexpr int kMaxDirectSteps = 10;
  // Step values below this are indexes, others name pointers.
  static constexpr intptr_t kFirstNameStep = 1000;
  // A step that ends the list.
  static constexpr intptr_t kEndOfSteps = -1;

  Navigable() = default;
  ~Navigable() override = default;

  // --- Relation primitives (1 on success, null / 0 when nothing found)
  virtual int16_t AddRelation(Navigable* pnvg, EdgeSpec* pes) = 0;
  virtual int16_t RemoveRelation(Navigable* pnvg, EdgeSpec* pes) = 0;
  virtual int16_t RemoveRelation(EdgeSpec* pes) = 0;
  virtual Navigable* TraverseRelation(EdgeSpec* pes) = 0;
  virtual int16_t GetRelatedNodeCount(int16_t nRelationType, const char* szName) = 0;
  virtual Navigable* GetFirstRelatedNode(int16_t nRelationType, const char* szName) = 0;
  virtual Navigable* GetNextRelatedNode() = 0;
  // Sets *pstrOut to "X".
  virtual void WhoAmI(CPString* pstrOut);
  virtual long GetClass() { return 0; }
  virtual long GetSubClass() { return 0; }
  // A new unlinked node of the same class (count 1 for the caller), or null.
  virtual Navigable* CreateInstance() = 0;
  // CreateInstance, then AddRelation (node, edge); the node or null.
  virtual Navigable* CreateRelatedNode(EdgeSpec* pes);
  virtual void* GetRoot() = 0;
  virtual void* TraverseStep(void* pvNode, EdgeSpec* pes) = 0;
  virtual void* CreateNode(void* pvNode, EdgeSpec* pes) = 0;
  virtual void ReleaseNode(void* pvNode) = 0;
  // The node behind an opaque handle of GetRoot, TraverseStep or
  // CreateNode, converted from the handle's exact type; null for a null
  // handle and in classes whose handles are not Navigable nodes (the
  // default).
  virtual Navigable* NavigableOf(void* pvNode) {
    (void)pvNode;
    return nullptr;
  }

  // --- Generic navigation
  // Modes: 0 this level, 1 pre-order, 2 post-order; other modes visit none.
  void ForEach(PFNVISIT pfn, void* pvUser, int16_t nMode, int16_t nRelationType, const char* szName,
               PFNVISIT pfnBefore = nullptr, PFNVISIT pfnAfter = nullptr,
               PFNVISIT pfnBetween = nullptr);
  void ForEach(PFNTEST pfn, void* pvUser, int16_t nMode, int16_t nRelationType, const char* szName,
               PFNTEST pfnBefore = nullptr, PFNTEST pfnAfter = nullptr,
               PFNTEST pfnBetween = nullptr);
  // The first node found, or null.
  Navigable* FirstThat(PFNTEST pfn, void* pvUser, int16_t nMode, int16_t nRelationType,
                       const char* szName, PFNTEST pfnExclude = nullptr,
                       void* pvExcludeData = nullptr);
  void ForEachThat(PFNVISIT pfn, void* pvUser, PFNTEST pfnTest, void* pvTestData, int16_t nMode,
                   int16_t nRelationType, const char* szName);

  Navigable* TraverseRelation(const char* szName, int16_t nRelationType);
  Navigable* TraverseRelation(int16_t nIndex, int16_t nRelationType);
  int16_t RemoveRelation(Navigable* pnvg, int16_t nRelationType, const char* szSupplemental);
  // Returns 1 when the links were made (0 when the implementing class
  // refused one, such as a link that would close a containment cycle).
  int16_t AddRelatedNode(Navigable* pnvg, int16_t nRelationType, int16_t bBothWays,
                         const char* szName, const char* szReverseName);
  int16_t ForgeRelation(Navigable* pnvg, int16_t nRelationType, const char* szSupplemental);
  int16_t UnlinkRelatedNode(Navigable* pnvg, int16_t nRelationType);

  // Steps: a value below 1000 is an index, 1000 or more a name pointer, -1
  // ends the list; at most ten steps. The node reached, or null.
  Navigable* FollowDirectPath(intptr_t step1, intptr_t step2 = kEndOfSteps,
                              intptr_t step3 = kEndOfSteps, intptr_t step4 = kEndOfSteps,
                              intptr_t step5 = kEndOfSteps, intptr_t step6 = kEndOfSteps,
                              intptr_t step7 = kEndOfSteps, intptr_t step8 = kEndOfSteps,
                              intptr_t step9 = kEndOfSteps, intptr_t step10 = kEndOfSteps);
  // As FollowDirectPath, creating missing nodes with CreateRelatedNode.
  Navigable* InternDirectPath(intptr_t step1, intptr_t step2 = kEndOfSteps,
                              intptr_t step3 = kEndOfSteps, intptr_t step4 = kEndOfSteps,
                              intptr_t step5 = kEndOfSteps, intptr_t step6 = kEndOfSteps,
                              intptr_t step7 = kEndOfSteps, intptr_t step8 = kEndOfSteps,
                              intptr_t step9 = kEndOfSteps, intptr_t step10 = kEndOfSteps);
  // Array form of the two (nSteps values, at most ten are used; bCreate
  // creates missing nodes).
  Navigable* FollowDirectSteps(const intptr_t* rgSteps, int nSteps, bool bCreate);

  // Follows a path text (PMoniker::ScanPath with this node as context)
  // from this node: mode 0 finds, -1 finds and detaches the last node (the
  // caller owns one reference to a non-null answer), any other mode creates
  // missing nodes; nSkip steps are passed over. Null when a step found
  // nothing. Throws the path scanner's Exception (214, 274, 292).
  Navigable* FollowPath(const char* szPath, int16_t nMode, int16_t nSkip);
  // The same with a scanned moniker (PMoniker::FollowPath from this node).
  Navigable* FollowPath(PMoniker* pmnk, int16_t nMode, int16_t nSkip);

  // Text form of a relation type. Returns 1 and the text, or 0 and "".
  // REQUIRES: szOut holds 32 bytes (the longest text is 24 characters).
  static int16_t ConvertRelation2String(int16_t nRelationType, char* szOut);
  static int16_t ConvertRelation2String(int16_t nRelationType, CPString* pstrOut);
  // Case-insensitive parse; *pnOut (when not null) gets kind | direction.
  static int16_t ConvertString2Relation(const char* szText, int16_t* pnOut);

 private:
  void ForEachVisit(PFNVISIT pfn, void* pvUser, int16_t nMode, int16_t nRelationType,
                    const char* szName, PFNVISIT pfnBefore, PFNVISIT pfnAfter, PFNVISIT pfnBetween,
                    int nDepth);
  void ForEachTest(PFNTEST pfn, void* pvUser, int16_t nMode, int16_t nRelationType,
                   const char* szName, PFNTEST pfnBefore, PFNTEST pfnAfter, PFNTEST pfnBetween,
                   int nDepth);
  Navigable* FirstThatAt(PFNTEST pfn, void* pvUser, int16_t nMode, int16_t nRelationType,
                         const char* szName, PFNTEST pfnExclude, void* pvExcludeData, int nDepth);
  void ForEachThatAt(PFNVISIT pfn, void* pvUser, PFNTEST pfnTest, void* pvTestData, int16_t nMode,
                     int16_t nRelationType, const char* szName, int nDepth);
};

}  // namespace palladin
