// ZLibWrap: one-call compression and decompression of memory blocks with
// zlib (one zlib stream, RFC 1950, at zlib's default level).
//
// Ownership: no data; the caller owns every buffer passed in.
// Threading: every operation is reentrant; zlib keeps no shared state.
// Errors: as values. Operations answer 1 for success and 0 for any failure
// (a destination too small, a damaged or truncated stream, absent buffers);
// they never throw.
#pragma once

#include <stdint.h>

#include <palladin/util/export.h>

namespace palladin {

class PALLADIN_API ZLibWrap {
 public:
  // Compresses srcLen bytes at src into dest. On entry *destLen is the
  // capacity of dest; on success it receives the compressed length. On
  // failure *destLen is unspecified. MaxCompressedLength(srcLen) is always
  // a large enough capacity.
  // REQUIRES: dest and src do not overlap.
  static int Compress(unsigned char* dest, unsigned long* destLen, const unsigned char* src,
                      unsigned long srcLen);

  // Decompresses the zlib stream in the srcLen bytes at src into dest. On
  // entry *destLen is the capacity of dest: decompression never writes past
  // it, so a stream that would expand further (a decompression bomb) fails
  // with 0 instead of growing. On success *destLen receives the number of
  // bytes produced. Bytes after the end of the stream are ignored. On
  // failure the contents of dest and *destLen are unspecified.
  // REQUIRES: dest and src do not overlap.
  static int UnCompress(unsigned char* dest, unsigned long* destLen, const unsigned char* src,
                        unsigned long srcLen);

  // The largest compressed length of srcLen bytes (zlib's bound).
  static unsigned long MaxCompressedLength(unsigned long srcLen);

  // The most any zlib stream of ulCompressed bytes can expand to: deflate
  // never encodes more than 1032 output bytes per input byte, plus a small
  // fixed allowance for short streams. Saturates instead of wrapping.
  static uint64_t MaxExpandedLength(uint64_t ulCompressed);
};

}  // namespace palladin
