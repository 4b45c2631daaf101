// ValueList: the list form of a CPValue's sub-values. A CPList (insertion
// order, the list that _get_plstValues hands out) with a name index that
// finds the first sub-value of a name without walking the list.
//
// Index: an open-addressing table (linear probing, at most 3/4 full, a
// power of two of at least kMinCapacity slots) of the named sub-values,
// keyed by CPValue::NameHash of their names. It is built on the first
// lookup of a list with kIndexFrom or more elements and then kept by the
// calls below, which the holding CPValue makes for every change it makes.
// A lookup scans the probe run of the hash to its end: one match is the
// answer; two or more values of the same name (a rename can make them) are
// settled by walking the list, so the answer is always the first in list
// order.
//
// Positions: an array of the elements in list order, built on the first
// lookup by position of a list with kIndexFrom or more elements, extended
// by Added and dropped by every other change (the next lookup builds it
// again), so GetSubvalueByIndex costs one load instead of a walk.
//
// The index is given up (the lookups walk) when:
//   - the list was handed out (Expose): changes may then bypass the calls
//     below; for good, the CPValue replaces the list when it converts;
//   - a value whose parent link is not the holder was added (Added with
//     bParented false): its renames are not reported; until Cleared;
//   - a held value was renamed (Renamed): rebuilt on the next lookup.
//
// Ownership: the list holds its elements as a CPList does (no counts; the
// holding CPValue counts them); the index is owned and freed with the list.
// Internal to the library (not installed).
//
// Threading: none.
#pragma once

#include <stdint.h>

#include <palladin/cpcoll/cplist.h>

namespace palladin {

class CPValue;

class ValueList final : public CPList {
 public:
  // Lists shorter than this are walked (a short walk beats hashing).
  static constexpr uint32_t kIndexFrom = 8;
  static constexpr uint32_t kMinCapacity = 16;

  ValueList() = default;
  ~ValueList() override;
  ValueList(const ValueList&) = delete;
  ValueList& operator=(const ValueList&) = delete;

  // The first element whose name equals szName, or null. REQUIRES: szName
  // not null, ulHash == CPValue::NameHash (szName). Builds the index when
  // it is due.
  CPValue* FindNamed(const char* szName, uint32_t ulHash);
  // The element at position ul, or null past the end. Builds the position
  // array when it is due. The list's cursor does not move, so a walk with
  // GetFirstSubvalue / GetNextSubvalue may look values up by position.
  CPValue* At(uint32_t ul);

  // --- Bookkeeping of the holder's changes
  // pval was appended. bParented: its parent link is the holder. Without
  // memory for a larger index the index is dropped (lookups walk).
  void Added(CPValue* pval, bool bParented);
  // pval was detached.
  void Removed(CPValue* pval);
  // Every element was detached.
  void Cleared();
  // An element (or a value naming the holder as parent) was renamed.
  void Renamed() noexcept { DropIndex(); }
  // The list is handed out to a caller.
  void Expose() noexcept;

  // For tests: 1 while an index is kept, and its slot count.
  int16_t HasIndex() const { return ppvalSlots != nullptr ? 1 : 0; }
  uint32_t _get_nCapacity() const { return nCapacity; }

 private:
  CPValue* WalkNamed(const char* szName, uint32_t ulHash) const;
  void Build();
  // A new table of nNewCapacity slots holding the current entries; throws
  // std::bad_alloc (the index is unchanged then).
  void Grow(uint32_t nNewCapacity);
  void Place(CPValue* pval, uint32_t ulHash);
  void DropIndex() noexcept;
  void DropPositions() noexcept;
  // Builds the position array; false (none kept) without memory for it.
  bool BuildPositions() noexcept;

  CPValue** ppvalSlots = nullptr;  // nCapacity slots, null when empty; or no index
  uint32_t* pulHashes = nullptr;   // hash of each occupied slot (same block)
  uint32_t nCapacity = 0;          // slots, a power of two; 0 without index
  uint32_t nEntries = 0;           // occupied slots
  CPValue** ppvalByPos = nullptr;  // elements in list order, or null
  uint32_t nPosCapacity = 0;       // slots of ppvalByPos
  uint32_t nPositions = 0;         // filled slots (== Length() while kept)
  bool bExposed = false;           // handed out: never index again
  bool bForeign = false;           // holds a value not parented here: walk
};

}  // namespace palladin
