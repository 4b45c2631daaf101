// X property values; see x_property.h.
#include "app/view/x_property.h"

#include <cstring>

namespace corvane::vantrel {

bool PropertyHoldsItem(const void* pData, size_t nBytes, uint8_t nFormat, uint32_t nWanted,
                       bool bFirstOnly, size_t nMaxItems) {
  if (nFormat != 32 || pData == nullptr) return false;
  size_t nItems = nBytes / sizeof(uint32_t);
  if (nItems > nMaxItems) nItems = nMaxItems;
  if (bFirstOnly && nItems > 1) nItems = 1;
  const auto* pBytes = static_cast<const unsigned char*>(pData);
  for (size_t i = 0; i < nItems; ++i) {
    uint32_t nItem;
    // The reply's buffer need not be aligned for a 32-bit read.
    memcpy(&nItem, pBytes + i * sizeof(uint32_t), sizeof(nItem));
    if (nItem == nWanted) return true;
  }
  return false;
}

}  // namespace corvane::vantrel
