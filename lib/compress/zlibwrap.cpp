/*
 * Wraps zlib's one-call compress, uncompress2 and compressBound, turning any zlib failure into 0
 * and success into 1, and adds a saturating bound on how far a compressed stream can expand.
 */
#include <palladin/compress/zlibwrap.h>

#include <zlib.h>

namespace palladin {

int ZLibWrap::Compress(unsigned char* dest, unsigned long* destLen, const unsigned char* src,
                       unsigned long srcLen) {
  if (dest == nullptr || destLen == nullptr || (src == nullptr && srcLen != 0)) return 0;
  static const unsigned char kEmpty = 0;
  // A null source is allowed only for length 0; zlib is then given a real one-byte address instead
  // of null.
  if (src == nullptr) src = &kEmpty;
  uLongf ulDest = *destLen;
  int nResult = ::compress(dest, &ulDest, src, srcLen);
  if (nResult != Z_OK) return 0;
  *destLen = ulDest;
  return 1;
}

int ZLibWrap::UnCompress(unsigned char* dest, unsigned long* destLen, const unsigned char* src,
                         unsigned long srcLen) {
  if (destLen == nullptr || src == nullptr) return 0;
  if (dest == nullptr && *destLen != 0) return 0;
  // zlib's uncompress takes a null destination of capacity 0 as a 1-byte
  // scratch area, so an empty result is detected as such.
  unsigned char scratch = 0;
  uLongf ulDest = *destLen;
  uLong ulSrc = srcLen;
  int nResult = ::uncompress2(dest != nullptr ? dest : &scratch, &ulDest, src, &ulSrc);
  if (nResult != Z_OK) return 0;
  *destLen = ulDest;
  return 1;
}

unsigned long ZLibWrap::MaxCompressedLength(unsigned long srcLen) {
  return ::compressBound(srcLen);
}

uint64_t ZLibWrap::MaxExpandedLength(uint64_t ulCompressed) {
  constexpr uint64_t kRatio = 1032;
  constexpr uint64_t kAllowance = 4096;
  // Saturates where ulCompressed * 1032 + 4096 would pass UINT64_MAX; otherwise 1000 bytes give
  // 1,032,000 + 4096 = 1,036,096.
  if (ulCompressed > (UINT64_MAX - kAllowance) / kRatio) return UINT64_MAX;
  return ulCompressed * kRatio + kAllowance;
}

}  // namespace palladin
