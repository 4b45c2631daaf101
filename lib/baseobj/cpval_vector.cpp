// CPValue vectors: the numbers of a collection's sub-values as one plain
// array, and the cached array in the value's vector slot.
//
// Map: the vector slot (top), BuildVectorRepresentation.
//
// The slot holds a cpval_detail::VectorCache: the block and the value's
// type and sub-value count when the block was stored. A cached block is
// handed out again only while both are unchanged, so a value that became a
// scalar, or gained or lost sub-values, never answers with an array of the
// wrong length.
#include <palladin/baseobj/cpval.h>

#include <stdlib.h>
#include <string.h>

#include <new>

#include <palladin/baseobj/cpval_internal.h>

namespace palladin {

using cpval_detail::VectorCache;

namespace {

// Bytes per element of a vector type; 0 for a type that has no vector.
size_t VectorWidth(uint16_t nType) {
  switch (nType) {
    case TY_BOOL:
    case TY_SHORT:
      return sizeof(int16_t);
    case TY_LONG:
      return sizeof(int32_t);
    case TY_FLOAT:
      return sizeof(float);
    case TY_DOUBLE:
      return sizeof(double);
    default:
      return 0;
  }
}

}  // namespace

// --- The vector slot

void* CPValue::_get_pvVector() const {
  if (FetchType() == TY_STRING) return _get_szVal();
  auto* pvc = static_cast<VectorCache*>(OptionalAt(kSlotVector));
  return pvc != nullptr ? pvc->pvBlock : nullptr;
}

void CPValue::_set_pvVector(void* pv) {
  auto* pvc = static_cast<VectorCache*>(OptionalAt(kSlotVector));
  if (pv == nullptr) {
    if (pvc == nullptr) return;
    SetOptional(kSlotVector, nullptr);
    free(pvc->pvBlock);
    free(pvc);
    return;
  }
  if (pvc == nullptr) {
    pvc = static_cast<VectorCache*>(malloc(sizeof(VectorCache)));
    if (pvc == nullptr) {
      free(pv);  // the value owns the block from here on
      throw std::bad_alloc();
    }
    pvc->pvBlock = nullptr;
    try {
      SetOptional(kSlotVector, pvc);
    } catch (...) {
      free(pvc);
      free(pv);
      throw;
    }
  }
  if (pvc->pvBlock != pv) free(pvc->pvBlock);
  pvc->pvBlock = pv;
  pvc->nType = FetchType();
  pvc->ulCount = GetSubvalueCount();
}

// --- BuildVectorRepresentation

void* CPValue::BuildVectorRepresentation(uint16_t nType, void* pvBuffer, int32_t nCapacity) {
  if (!IsCollection() || pclValues == nullptr) return nullptr;
  const size_t nWidth = VectorWidth(nType);
  if (nWidth == 0) return nullptr;
  const uint32_t ulCount = GetSubvalueCount();
  const size_t nBytes = nWidth * ulCount;
  void* pvArray = pvBuffer;
  if (pvBuffer != nullptr) {
    if (nCapacity != -1 && (nCapacity < 0 || static_cast<size_t>(nCapacity) < nBytes))
      return nullptr;
  } else {
    auto* pvc = static_cast<VectorCache*>(OptionalAt(kSlotVector));
    if (pvc != nullptr && pvc->nType == FetchType() && pvc->ulCount == ulCount) return pvc->pvBlock;
    pvArray = malloc(nBytes > 0 ? nBytes : 1);
    if (pvArray == nullptr) throw std::bad_alloc();
    _set_pvVector(pvArray);
  }
  size_t i = 0;
  ForEachSub([&](CPValue* pval) {
    switch (nType) {
      case TY_LONG: {
        const int32_t l = pval->GetAsLong();
        memcpy(static_cast<char*>(pvArray) + i * nWidth, &l, nWidth);
        break;
      }
      case TY_FLOAT: {
        const float f = pval->GetAsFloat(0);
        memcpy(static_cast<char*>(pvArray) + i * nWidth, &f, nWidth);
        break;
      }
      case TY_DOUBLE: {
        const double db = pval->GetAsDouble();
        memcpy(static_cast<char*>(pvArray) + i * nWidth, &db, nWidth);
        break;
      }
      default: {
        const int16_t n = pval->GetAsShort(0);
        memcpy(static_cast<char*>(pvArray) + i * nWidth, &n, nWidth);
        break;
      }
    }
    ++i;
    return false;
  });
  return pvArray;
}

}  // namespace palladin
