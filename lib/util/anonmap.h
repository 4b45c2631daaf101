// Anonymous memory mappings for the library's own allocators (the node
// pool's leaf regions, the dictionaries' large index tables).
// Internal: built with the library, not installed and not exported.
//
// Memory obtained with mmap is not heap memory, so the leak checker of a
// sanitizer build would neither scan it for pointers nor see the heap
// blocks that only such memory points to as reachable (a key string held
// by a pooled tree leaf, for example, would be reported as leaked). In
// those builds every mapping made here is registered as a root region for
// as long as it exists; in other builds the registration compiles away.
//
// Threading: no shared state beyond the sanitizer's own (thread-safe).
#pragma once

#include <stddef.h>

// 1 in builds with AddressSanitizer (GCC says so with __SANITIZE_ADDRESS__,
// Clang 14 only through __has_feature), else 0. The one test the library's
// allocators use to poison their free blocks and to register mappings.
#if defined(__SANITIZE_ADDRESS__)
#define PALLADIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PALLADIN_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef PALLADIN_ADDRESS_SANITIZER
#define PALLADIN_ADDRESS_SANITIZER 0
#endif

namespace palladin {

namespace anonmap {

// A new read-write mapping of nBytes, aligned to nAlign and advised for
// huge pages (a hint the kernel may refuse). Null when nothing can be
// mapped. REQUIRES: nAlign is a power of two; nBytes > 0.
void* Map(size_t nBytes, size_t nAlign);

// Gives back a mapping from Map. REQUIRES: pv and nBytes are exactly those
// of one Map call (or pv is null, which does nothing).
void Unmap(void* pv, size_t nBytes);

}  // namespace anonmap

}  // namespace palladin
