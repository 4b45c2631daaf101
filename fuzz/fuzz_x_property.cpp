// PropertyHoldsItem over property values as an X server could return them:
// any length, any format, any item limit. The value bytes sit in a buffer
// of exactly their length, so a read past them is caught; the answer is
// checked against a byte-by-byte reading of the little-endian items.
//
// Input: format (1 byte), flags (1 byte, bit 0: first item only), the
// wanted item (4 bytes, little-endian), the item limit (2 bytes,
// little-endian), then the value bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/view/x_property.h"

using namespace corvane::vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 8) return 0;
  const uint8_t nFormat = pData[0];
  const bool bFirstOnly = (pData[1] & 1) != 0;
  const uint32_t nWanted = uint32_t{pData[2]} | uint32_t{pData[3]} << 8 | uint32_t{pData[4]} << 16 |
                           uint32_t{pData[5]} << 24;
  const size_t nMaxItems = size_t{pData[6]} | size_t{pData[7]} << 8;
  const std::vector<uint8_t> vValue(pData + 8, pData + nSize);
  const bool bAnswer = PropertyHoldsItem(vValue.empty() ? nullptr : vValue.data(), vValue.size(),
                                         nFormat, nWanted, bFirstOnly, nMaxItems);

  bool bExpected = false;
  if (nFormat == 32) {
    size_t nItems = vValue.size() / 4;
    if (nItems > nMaxItems) nItems = nMaxItems;
    if (bFirstOnly && nItems > 1) nItems = 1;
    for (size_t i = 0; i < nItems && !bExpected; ++i) {
      const uint8_t* p = &vValue[i * 4];
      bExpected = (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                   uint32_t{p[3]} << 24) == nWanted;
    }
  }
  if (bAnswer != bExpected) abort();
  return 0;
}
