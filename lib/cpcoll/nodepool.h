// Block pools for the small counted nodes of the collections (CPBucket,
// CPDictionaryAssociation, the numeric-key Leaf of CPTree, CacheObject):
// building a list, a dictionary or a tree makes one or two such nodes per
// element, and freeing them one by one through malloc costs more than the
// rest of the work.
//
// A pool hands out blocks of one size carved in address order from 16 KiB
// chunks. A freed block only lowers its chunk's live count (a thread's run
// of frees into one chunk is counted locally and applied at once); the chunk is
// reused (or given back to the system) once all its blocks are free, so
// the nodes of a structure built later lie together in memory. A thread
// keeps a few empty chunks for reuse and gives everything back when it
// ends. Chunks come from 96 KiB heap slabs shared by all threads (one heap
// request per six chunks); a slab whose chunks are all free goes back to
// the heap, except for a few kept for the next structure. Blocks may be
// freed by another thread than the allocating one.
// The price: one long-lived block keeps its whole chunk in memory.

// Objects keep their counting: ulInstanceCount and reference counts are
// unaffected; only where the bytes come from changes.
//
// Threading: every function may be called from any thread.
//
// Internal to the library (not installed): the functions are not exported
// from libpalladin (hidden like everything not marked PALLADIN_API).
#pragma once

#include <stddef.h>

namespace palladin {

namespace cpcoll_pool {

// Block classes. REQUIRES: a class's objects fit its block size.
enum PoolClass : int {
  kPoolSmall = 0,  // up to 48 bytes: list buckets
  kPoolLarge = 1,  // up to 112 bytes: dictionary entries
  kPoolLeaf = 2,   // up to 72 bytes (8-byte aligned): numeric-key tree leaves, cache entries
};

// A block of the class (never null: failure to get memory is reported
// like any allocation failure, with std::bad_alloc).
void* Allocate(int nClass);
// Returns a block obtained from Allocate of the same class. Null is ignored.
// The block a thread was handed last, freed by that thread before it asks
// for another of the class, is the next one Allocate hands out there (an
// allocation undone at once costs no memory).
void Free(void* pv, int nClass) noexcept;
// Size in bytes of the blocks of a class.
size_t BlockSize(int nClass);

}  // namespace cpcoll_pool

}  // namespace palladin
