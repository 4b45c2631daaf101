// Internal to the CPValue sources (not installed): the module name for the
// reporter, the depth limit of parent chains, and the walk over sub-values
// that every file of the value uses.
//
// Threading: none.
#pragma once

#include <palladin/baseobj/cpval.h>
#include <palladin/cpcoll/btree.h>
#include <palladin/cpcoll/cplist.h>

namespace palladin {
namespace cpval_detail {

// Source module reported to Exceptions.
inline constexpr const char* kModule = "baseobj/cpval";

// The longest chain of parents accepted; deeper trees are refused as if
// they were cycles (a broken chain would otherwise never end).
inline constexpr int kMaxDepth = 1 << 20;

// What the vector slot of the optional-field store points to: the owned
// array and the value's type and sub-value count when it was stored.
struct VectorCache {
  void* pvBlock;     // owned (malloc), never null while the slot exists
  uint16_t nType;    // FetchType of the value when stored
  uint32_t ulCount;  // GetSubvalueCount of the value when stored
};

}  // namespace cpval_detail

template <class F>
void CPValue::ForEachSub(F&& fn) const {
  if (pclValues == nullptr) return;
  // Follows the chains directly: the collections' cursors stay where the
  // caller's walk left them.
  if (!IsTreeForm()) {
    for (CPBucket* pbkt = static_cast<CPList*>(pclValues)->_get_pbktHead(); pbkt != nullptr;
         pbkt = pbkt->pbktNext)
      if (fn(static_cast<CPValue*>(pbkt->_get_pvData()))) return;
    return;
  }
  for (Leaf* plf = static_cast<CPTree*>(pclValues)->_get_plfHead(); plf != nullptr;
       plf = plf->_get_plfNext())
    if (fn(static_cast<CPValue*>(plf->_get_pvValue()))) return;
}

}  // namespace palladin
