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

// The type a value takes part in arithmetic with: TY_UNDEFINED, TY_CHAR,
// TY_BOOL, TY_SHORT, TY_LONG, TY_FLOAT, TY_DOUBLE, TY_STRING (also for
// TY_COMMENT) or TY_COLLECTION; any other code (a symbol, a code that is
// no single type bit) counts as TY_LONG. A value bound to a proxy has the
// proxy's type.
uint16_t ArithType(const CPValue* pval);

// Copies str into szOut, at most nOutSize - 1 characters and a terminator
// (nothing when szOut is null or nOutSize is 0); returns str's whole length,
// so a caller sees when its buffer was too small.
size_t CopyBounded(const CPString& str, char* szOut, size_t nOutSize);

}  // namespace cpval_detail

// One prepared operand of the arithmetic: the applicable value and, when
// its number was converted into base units, that number (a double).
struct CPValue::SIOperand {
  CPValue* pval = nullptr;  // the applicable value (not counted)
  uint16_t nType = 0;       // cpval_detail::ArithType, TY_DOUBLE when converted
  bool bConverted = false;  // db holds the number in base units
  double db = 0.0;          // the converted number

  // The number read in a type. A converted operand is only ever read as a
  // double (the larger type of an operation with it is at least TY_DOUBLE).
  char Char() const { return pval->FetchChar(0); }
  int16_t Bool() const { return pval->FetchBool(); }
  int16_t Short() const { return pval->FetchShort(0); }
  int32_t Long() const { return pval->FetchLong(0); }
  float Float() const { return bConverted ? static_cast<float>(db) : pval->FetchFloat(0); }
  double Double() const { return bConverted ? db : pval->FetchDouble(); }
};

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
