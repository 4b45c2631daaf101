/*
 * Maps anonymous read-write memory at an alignment above the page size by mapping nAlign - 4096
 * extra bytes and then returning to the kernel the unused head and the tail beyond nBytes rounded
 * up to whole pages. In sanitizer builds the kept range is registered with the leak checker as a
 * root, and Unmap unregisters it before unmapping.
 */
#include <palladin/util/anonmap.h>

#include <stdint.h>

#include <sys/mman.h>

#if PALLADIN_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#define ANONMAP_ROOT(p, n) __lsan_register_root_region((p), (n))
#define ANONMAP_UNROOT(p, n) __lsan_unregister_root_region((p), (n))
#else
#define ANONMAP_ROOT(p, n) ((void)(p), (void)(n))
#define ANONMAP_UNROOT(p, n) ((void)(p), (void)(n))
#endif

namespace palladin {

namespace anonmap {

void* Map(size_t nBytes, size_t nAlign) {
  if (nAlign < 4096) nAlign = 4096;  // a page at least: mmap's own alignment
  if (nBytes > SIZE_MAX - nAlign) return nullptr;
  // With nAlign at 2 MiB, a 2 MiB-aligned address always lies within the first 2 MiB - 4 KiB of
  // any page-aligned start.
  const size_t nOver = nBytes + nAlign - 4096;
  void* pv = mmap(nullptr, nOver, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pv == MAP_FAILED) return nullptr;
  const uintptr_t u = reinterpret_cast<uintptr_t>(pv);
  const uintptr_t uAligned = (u + nAlign - 1) & ~(uintptr_t{nAlign} - 1);
  if (uAligned > u) munmap(pv, uAligned - u);
  const uintptr_t uEnd = uAligned + ((nBytes + 4095) & ~size_t{4095});
  if (uEnd < u + nOver) munmap(reinterpret_cast<void*>(uEnd), u + nOver - uEnd);
  void* pvAligned = reinterpret_cast<void*>(uAligned);
  (void)madvise(pvAligned, nBytes, MADV_HUGEPAGE);  // a hint; fine when refused
  ANONMAP_ROOT(pvAligned, nBytes);
  return pvAligned;
}

void Unmap(void* pv, size_t nBytes) {
  if (pv == nullptr) return;
  ANONMAP_UNROOT(pv, nBytes);
  munmap(pv, nBytes);
}

}  // namespace anonmap

}  // namespace palladin
