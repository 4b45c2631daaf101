#include <palladin/cpcoll/nodepool.h>

#include <stdint.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <new>

#include <palladin/util/anonmap.h>

#if PALLADIN_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#define CPCOLL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define CPCOLL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define CPCOLL_POISON(p, n) ((void)(p), (void)(n))
#define CPCOLL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace palladin {

// Chunks are aligned to their size, so a block finds its chunk by masking
// its address. A chunk's live count covers every block not yet freed (all
// blocks count from the start) plus one while a thread still carves the
// chunk; the free that brings it to zero recycles the whole chunk. Freed
// blocks are not reused one by one: the next lists and dictionaries are
// carved from fresh or recycled chunks in address order, which keeps the
// nodes of one structure close together whatever order the previous one
// was freed in.
//
// A thread's frees into the same chunk are counted in plain thread-local
// fields and applied to the chunk's shared count in one step when the
// thread frees into another chunk of the class, or when it ends: a
// structure freed in the order it was built then costs one shared update
// per chunk instead of one per block. Pending frees only delay a chunk's
// recycling; they never let a count reach zero early.
//
// Chunks of the leaf class, once more than kLeafChunksOnHeap of them are
// in use, come from 2 MiB regions mapped for the purpose and marked for
// transparent huge pages: a large tree is walked and searched in key
// order, which has nothing to do with the order its leaves were made in,
// and with 4 KiB pages nearly every step of a big tree misses the TLB. A
// region hands out its chunks in address order and takes them back on its
// own free list; a region whose chunks are all free is unmapped. Small
// users of the class never map a region.

namespace cpcoll_pool {
namespace {

constexpr int kClasses = 3;
constexpr size_t kBlockSize[kClasses] = {48, 112, 72};
constexpr size_t kChunkSize = 16 * 1024;
constexpr size_t kHeaderSize = 64;
constexpr int kMaxCachedChunks = 16;  // empty chunks a thread keeps per class

struct SlabHeader;

struct ChunkHeader {
  std::atomic<uint32_t> nLive;
  ChunkHeader* pNextCached;
  SlabHeader* pslb;  // the heap slab holding the chunk, or null
  bool bInRegion;    // from a huge-page region (else from a heap slab)
};
static_assert(sizeof(ChunkHeader) <= kHeaderSize, "chunk header too large");

constexpr uint32_t BlocksPerChunk(int c) {
  return static_cast<uint32_t>((kChunkSize - kHeaderSize) / kBlockSize[c]);
}

// Per thread and class: the chunk being carved and the empty chunks kept
// for reuse. Plain data, usable at any point of a thread's life.
struct ThreadPool {
  char* pCarve;
  char* pCarveEnd;
  ChunkHeader* pChunk;  // the chunk being carved, or null
  ChunkHeader* pCached;
  int nCached;
  ChunkHeader* pFreeChunk;  // chunk of the thread's pending frees, or null
  uint32_t nFreePending;    // frees into pFreeChunk not yet in its count
};

__attribute__((tls_model("initial-exec"))) thread_local ThreadPool tlsPool[kClasses];
__attribute__((tls_model("initial-exec"))) thread_local bool tlsReaped;

// ---------------------------------------------------------------------------
// Huge-page regions for the leaf class

constexpr size_t kRegionSize = 2 * 1024 * 1024;
// Chunk 0 of a region holds its header.
constexpr uint32_t kChunksPerRegion = static_cast<uint32_t>(kRegionSize / kChunkSize);
constexpr uint32_t kLeafChunksOnHeap = 64;  // 1 MiB of leaves before regions are used

struct RegionHeader {
  RegionHeader* prgnPrev;  // regions with chunks to hand out
  RegionHeader* prgnNext;
  ChunkHeader* pchFree;  // chunks given back, linked through pNextCached
  uint32_t nCarved;      // chunks 1 .. nCarved - 1 have been handed out once
  uint32_t nAvailable;   // chunks on pchFree plus those never handed out
};
static_assert(sizeof(RegionHeader) <= kChunkSize, "region header too large");

std::mutex g_mtxRegions;
RegionHeader* g_prgnAvailable;  // guarded by g_mtxRegions
std::atomic<uint32_t> g_nLeafChunksOnHeap{0};

void LinkRegion(RegionHeader* prgn) {
  prgn->prgnPrev = nullptr;
  prgn->prgnNext = g_prgnAvailable;
  if (g_prgnAvailable != nullptr) g_prgnAvailable->prgnPrev = prgn;
  g_prgnAvailable = prgn;
}

void UnlinkRegion(RegionHeader* prgn) {
  if (prgn->prgnPrev != nullptr)
    prgn->prgnPrev->prgnNext = prgn->prgnNext;
  else
    g_prgnAvailable = prgn->prgnNext;
  if (prgn->prgnNext != nullptr) prgn->prgnNext->prgnPrev = prgn->prgnPrev;
  prgn->prgnPrev = prgn->prgnNext = nullptr;
}

// A new region aligned to its size, or null when none can be mapped.
RegionHeader* MapRegion() {
  void* pvRegion = anonmap::Map(kRegionSize, kRegionSize);
  if (pvRegion == nullptr) return nullptr;
  RegionHeader* prgn = new (pvRegion) RegionHeader{};
  prgn->nCarved = 1;
  prgn->nAvailable = kChunksPerRegion - 1;
  return prgn;
}

// A chunk from a region, or null when no region can be mapped.
ChunkHeader* RegionChunk() {
  std::lock_guard<std::mutex> lock(g_mtxRegions);
  RegionHeader* prgn = g_prgnAvailable;
  if (prgn == nullptr) {
    prgn = MapRegion();
    if (prgn == nullptr) return nullptr;
    LinkRegion(prgn);
  }
  char* pch;
  if (prgn->pchFree != nullptr) {
    pch = reinterpret_cast<char*>(prgn->pchFree);
    prgn->pchFree = prgn->pchFree->pNextCached;
  } else {
    pch = reinterpret_cast<char*>(prgn) + size_t(prgn->nCarved++) * kChunkSize;
  }
  if (--prgn->nAvailable == 0) UnlinkRegion(prgn);
  ChunkHeader* pchNew = new (pch) ChunkHeader{};
  pchNew->bInRegion = true;
  return pchNew;
}

void RegionFree(ChunkHeader* pch) {
  RegionHeader* prgn = reinterpret_cast<RegionHeader*>(reinterpret_cast<uintptr_t>(pch) &
                                                       ~(uintptr_t{kRegionSize} - 1));
  std::lock_guard<std::mutex> lock(g_mtxRegions);
  pch->pNextCached = prgn->pchFree;
  prgn->pchFree = pch;
  if (++prgn->nAvailable == 1) LinkRegion(prgn);
  if (prgn->nAvailable == kChunksPerRegion - 1) {
    UnlinkRegion(prgn);
    CPCOLL_UNPOISON(prgn, kRegionSize);  // the range may be mapped again
    anonmap::Unmap(prgn, kRegionSize);
  }
}

// ---------------------------------------------------------------------------
// Heap slabs for every class

// A slab is kChunksPerSlab chunks taken from the heap in one request. It
// hands out its chunks in address order and takes them back on its own
// free list; the process keeps up to kMaxEmptySlabs slabs whose chunks are
// all free and gives any further one back to the heap. One request per
// six chunks instead of one aligned request per chunk: with millions of
// small blocks in the heap, every aligned request makes the allocator
// merge and split its free lists. A slab stays below the size the
// allocator serves with a mapping of its own (128 KiB by default), so a
// slab given back stays in the heap for the next one instead of being
// unmapped and faulted in again.
constexpr uint32_t kChunksPerSlab = 6;  // 96 KiB
constexpr int kMaxEmptySlabs = 11;      // about 1 MiB kept for the next structure

struct SlabHeader {
  SlabHeader* pslbPrev;  // slabs with chunks to hand out
  SlabHeader* pslbNext;
  char* pcBase;          // first chunk
  ChunkHeader* pchFree;  // chunks given back, linked through pNextCached
  uint32_t nCarved;      // chunks 0 .. nCarved - 1 have been handed out once
  uint32_t nAvailable;   // chunks on pchFree plus those never handed out
};

std::mutex g_mtxSlabs;
SlabHeader* g_pslbAvailable;  // guarded by g_mtxSlabs
int g_nEmptySlabs;            // slabs on the list with every chunk free; guarded

void LinkSlab(SlabHeader* pslb) {
  pslb->pslbPrev = nullptr;
  pslb->pslbNext = g_pslbAvailable;
  if (g_pslbAvailable != nullptr) g_pslbAvailable->pslbPrev = pslb;
  g_pslbAvailable = pslb;
}

void UnlinkSlab(SlabHeader* pslb) {
  if (pslb->pslbPrev != nullptr)
    pslb->pslbPrev->pslbNext = pslb->pslbNext;
  else
    g_pslbAvailable = pslb->pslbNext;
  if (pslb->pslbNext != nullptr) pslb->pslbNext->pslbPrev = pslb->pslbPrev;
  pslb->pslbPrev = pslb->pslbNext = nullptr;
}

// A chunk from a heap slab (a new slab when none has a chunk to spare).
ChunkHeader* SlabChunk() {
  std::lock_guard<std::mutex> lock(g_mtxSlabs);
  SlabHeader* pslb = g_pslbAvailable;
  if (pslb == nullptr) {
    void* pv = aligned_alloc(kChunkSize, size_t(kChunksPerSlab) * kChunkSize);
    if (pv == nullptr) throw std::bad_alloc();
    pslb = new (std::nothrow) SlabHeader{};
    if (pslb == nullptr) {
      free(pv);
      throw std::bad_alloc();
    }
    pslb->pcBase = static_cast<char*>(pv);
    pslb->nAvailable = kChunksPerSlab;
    LinkSlab(pslb);
    ++g_nEmptySlabs;
  }
  if (pslb->nAvailable == kChunksPerSlab) --g_nEmptySlabs;
  char* pch;
  if (pslb->pchFree != nullptr) {
    pch = reinterpret_cast<char*>(pslb->pchFree);
    pslb->pchFree = pslb->pchFree->pNextCached;
  } else {
    pch = pslb->pcBase + size_t(pslb->nCarved++) * kChunkSize;
  }
  if (--pslb->nAvailable == 0) UnlinkSlab(pslb);
  ChunkHeader* pchNew = new (pch) ChunkHeader{};
  pchNew->pslb = pslb;
  return pchNew;
}

// Unlinks an empty slab and gives its memory back to the heap.
void ReleaseSlab(SlabHeader* pslb) {
  UnlinkSlab(pslb);
  CPCOLL_UNPOISON(pslb->pcBase, size_t(kChunksPerSlab) * kChunkSize);
  free(pslb->pcBase);
  delete pslb;
}

void SlabFree(ChunkHeader* pch) {
  SlabHeader* pslb = pch->pslb;
  std::lock_guard<std::mutex> lock(g_mtxSlabs);
  pch->pNextCached = pslb->pchFree;
  pslb->pchFree = pch;
  if (++pslb->nAvailable == 1) LinkSlab(pslb);
  if (pslb->nAvailable != kChunksPerSlab) return;
  if (g_nEmptySlabs < kMaxEmptySlabs) {
    ++g_nEmptySlabs;
    return;
  }
  // Over the limit: the empty slab at the lowest address goes. Keeping the
  // highest ones keeps the heap from shrinking under the slabs given back,
  // so the next structure reuses that memory instead of faulting in fresh
  // pages.
  SlabHeader* pslbLowest = pslb;
  for (SlabHeader* p = g_pslbAvailable; p != nullptr; p = p->pslbNext)
    if (p->nAvailable == kChunksPerSlab && p->pcBase < pslbLowest->pcBase) pslbLowest = p;
  ReleaseSlab(pslbLowest);
}

// Gives the empty slabs kept for reuse back to the heap at exit.
struct SlabReaper {
  ~SlabReaper() {
    std::lock_guard<std::mutex> lock(g_mtxSlabs);
    for (SlabHeader* pslb = g_pslbAvailable; pslb != nullptr;) {
      SlabHeader* pslbNext = pslb->pslbNext;
      if (pslb->nAvailable == kChunksPerSlab) {
        --g_nEmptySlabs;
        ReleaseSlab(pslb);
      }
      pslb = pslbNext;
    }
  }
};
SlabReaper g_slabReaper;

// ---------------------------------------------------------------------------

// A new chunk of class c (not yet counted or carved).
ChunkHeader* NewChunk(int c) {
  if (c == kPoolLeaf && g_nLeafChunksOnHeap.load(std::memory_order_relaxed) >= kLeafChunksOnHeap) {
    ChunkHeader* pch = RegionChunk();
    if (pch != nullptr) return pch;
  }
  ChunkHeader* pch = SlabChunk();
  if (c == kPoolLeaf) g_nLeafChunksOnHeap.fetch_add(1, std::memory_order_relaxed);
  return pch;
}

// Gives an empty chunk back to where it came from.
void DeleteChunk(ChunkHeader* pch, int c) {
  if (pch->bInRegion) {
    RegionFree(pch);
    return;
  }
  if (c == kPoolLeaf) g_nLeafChunksOnHeap.fetch_sub(1, std::memory_order_relaxed);
  SlabFree(pch);
}

// ---------------------------------------------------------------------------

inline ChunkHeader* ChunkOf(void* pv) {
  return reinterpret_cast<ChunkHeader*>(reinterpret_cast<uintptr_t>(pv) & ~(kChunkSize - 1));
}

void RegisterReaper();

void RecycleChunk(ChunkHeader* pch, int c) {
  ThreadPool& tp = tlsPool[c];
  if (tlsReaped || tp.nCached >= kMaxCachedChunks) {
    DeleteChunk(pch, c);
    return;
  }
  RegisterReaper();  // a thread may free without ever allocating
  pch->pNextCached = tp.pCached;
  tp.pCached = pch;
  ++tp.nCached;
}

// Gives up the chunk being carved: its uncarved blocks and the carver's
// hold leave the live count.
void RetireChunk(int c) {
  ThreadPool& tp = tlsPool[c];
  ChunkHeader* pch = tp.pChunk;
  if (pch == nullptr) return;
  uint32_t nDrop = static_cast<uint32_t>((tp.pCarveEnd - tp.pCarve) / kBlockSize[c]) + 1;
  tp.pChunk = nullptr;
  tp.pCarve = tp.pCarveEnd = nullptr;
  if (pch->nLive.fetch_sub(nDrop, std::memory_order_acq_rel) == nDrop) RecycleChunk(pch, c);
}

// Applies the thread's pending frees of the class to their chunk.
void FlushFrees(int c) {
  ThreadPool& tp = tlsPool[c];
  ChunkHeader* pch = tp.pFreeChunk;
  if (pch == nullptr) return;
  uint32_t n = tp.nFreePending;
  tp.pFreeChunk = nullptr;
  tp.nFreePending = 0;
  if (pch->nLive.fetch_sub(n, std::memory_order_acq_rel) == n) RecycleChunk(pch, c);
}

// Returns the thread's chunks to the system when it ends.
struct ThreadReaper {
  ~ThreadReaper() {
    tlsReaped = true;
    for (int c = 0; c < kClasses; ++c) {
      FlushFrees(c);
      RetireChunk(c);
      ThreadPool& tp = tlsPool[c];
      while (tp.pCached != nullptr) {
        ChunkHeader* pch = tp.pCached;
        tp.pCached = pch->pNextCached;
        DeleteChunk(pch, c);
      }
      tp.nCached = 0;
    }
  }
};
thread_local ThreadReaper tlsReaper;

void RegisterReaper() {
  if (!tlsReaped) (void)&tlsReaper;
}

__attribute__((noinline)) void* Refill(int c) {
  ThreadPool& tp = tlsPool[c];
  RegisterReaper();
  RetireChunk(c);
  ChunkHeader* pch = tp.pCached;
  if (pch != nullptr) {
    tp.pCached = pch->pNextCached;
    --tp.nCached;
  } else {
    pch = NewChunk(c);
  }
  const uint32_t nBlocks = BlocksPerChunk(c);
  pch->nLive.store(nBlocks + 1, std::memory_order_relaxed);
  pch->pNextCached = nullptr;
  tp.pChunk = pch;
  tp.pCarve = reinterpret_cast<char*>(pch) + kHeaderSize;
  tp.pCarveEnd = tp.pCarve + size_t(nBlocks) * kBlockSize[c];
  CPCOLL_POISON(tp.pCarve, tp.pCarveEnd - tp.pCarve);
  void* pv = tp.pCarve;
  tp.pCarve += kBlockSize[c];
  CPCOLL_UNPOISON(pv, kBlockSize[c]);
  return pv;
}

// A free into another chunk than the pending one: the pending frees are
// applied and this chunk's begin (once the thread's reaper is in place;
// after it ran, frees go straight to the chunk).
__attribute__((noinline)) void FreeElsewhere(ChunkHeader* pch, int c) {
  FlushFrees(c);
  if (tlsReaped) {
    if (pch->nLive.fetch_sub(1, std::memory_order_acq_rel) == 1) RecycleChunk(pch, c);
    return;
  }
  RegisterReaper();
  ThreadPool& tp = tlsPool[c];
  tp.pFreeChunk = pch;
  tp.nFreePending = 1;
}

}  // namespace

void* Allocate(int nClass) {
  ThreadPool& tp = tlsPool[nClass];
  char* p = tp.pCarve;
  if (__builtin_expect(p != tp.pCarveEnd, 1)) {
    tp.pCarve = p + kBlockSize[nClass];
    CPCOLL_UNPOISON(p, kBlockSize[nClass]);
    return p;
  }
  return Refill(nClass);
}

void Free(void* pv, int nClass) noexcept {
  if (pv == nullptr) return;
  CPCOLL_POISON(pv, kBlockSize[nClass]);
  ThreadPool& tp = tlsPool[nClass];
  // The block this thread carved last (an allocation undone before any
  // other of its class): back to the carving, to be handed out next. The
  // chunk's count never dropped it (a chunk counts all its blocks while it
  // is carved).
  if (static_cast<char*>(pv) + kBlockSize[nClass] == tp.pCarve) {
    tp.pCarve = static_cast<char*>(pv);
    return;
  }
  ChunkHeader* pch = ChunkOf(pv);
  if (__builtin_expect(pch == tp.pFreeChunk, 1)) {
    ++tp.nFreePending;
    return;
  }
  FreeElsewhere(pch, nClass);
}

size_t BlockSize(int nClass) {
  return kBlockSize[nClass];
}

}  // namespace cpcoll_pool

}  // namespace palladin
