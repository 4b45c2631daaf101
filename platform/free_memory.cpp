// Freed heap memory given back to the system; see free_memory.h.
#include "platform/free_memory.h"

#include <malloc.h>

namespace corvane::platform {

bool ReturnFreedMemory() {
  return malloc_trim(0) != 0;
}

}  // namespace corvane::platform
