// Internal (not installed): the reserved-word table of tokenwords.cpp seen
// from the other modules of baseobj.
#pragma once

#include <stdint.h>

namespace palladin::tokenwords {

// The first reserved word registered with lId, or null when none is.
const char* ReservedWord(int32_t lId);

}  // namespace palladin::tokenwords
