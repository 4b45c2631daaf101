// Fuzz target for ZLibWrap::UnCompress.
//
// The first two bytes choose the destination capacity (0 to 65535 bytes);
// the rest is the stream. Any input must answer 0 or 1 without writing past
// the capacity; a stream that decompresses must compress and decompress
// again to the same bytes.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include <palladin/compress/zlibwrap.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  if (nSize < 2) return 0;
  const unsigned long ulCapacity = static_cast<unsigned long>(pbData[0] | (pbData[1] << 8));
  const uint8_t* pbStream = pbData + 2;
  const unsigned long ulStream = nSize - 2;

  // Exactly the capacity, so that AddressSanitizer sees any write past it.
  std::vector<unsigned char> vecOut(ulCapacity);
  unsigned long ulOut = ulCapacity;
  int nOk = ZLibWrap::UnCompress(vecOut.data(), &ulOut, pbStream, ulStream);
  Check(nOk == 0 || nOk == 1);
  if (!nOk) return 0;
  Check(ulOut <= ulCapacity);
  Check(ulOut <= ZLibWrap::MaxExpandedLength(ulStream));

  unsigned long ulPacked = ZLibWrap::MaxCompressedLength(ulOut);
  std::vector<unsigned char> vecPacked(ulPacked);
  Check(ZLibWrap::Compress(vecPacked.data(), &ulPacked, vecOut.data(), ulOut) == 1);
  std::vector<unsigned char> vecAgain(ulOut + 1);
  unsigned long ulAgain = vecAgain.size();
  Check(ZLibWrap::UnCompress(vecAgain.data(), &ulAgain, vecPacked.data(), ulPacked) == 1);
  Check(ulAgain == ulOut);
  Check(ulOut == 0 || memcmp(vecAgain.data(), vecOut.data(), ulOut) == 0);
  return 0;
}
