// Reading the values of an X window property as the server returned them
// (the value bytes of a GetProperty reply), without trusting their length
// or format. Kept free of X and Qt headers, so it can be tested and fuzzed
// on its own.
//
// Threading. Pure function; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::vantrel {

// Whether the property value of nBytes bytes at pData, in the reply's
// format nFormat (8, 16 or 32 bits per item), holds the 32-bit item
// nWanted: only format 32 counts, only whole items are read (a trailing
// part of an item is ignored), never more than nMaxItems of them; with
// bFirstOnly only the first item counts. Items are in the byte order of the
// machine (the X library's byte swapping is done). pData may be null when
// nBytes is 0.
bool PropertyHoldsItem(const void* pData, size_t nBytes, uint8_t nFormat, uint32_t nWanted,
                       bool bFirstOnly, size_t nMaxItems);

}  // namespace corvane::vantrel
