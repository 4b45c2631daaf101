/*
 * Tests ZLibWrap's in-memory calls: Compress and UnCompress return 1 on success and 0 on failure,
 * and the length argument carries the capacity in and the written byte count out.
 * MaxCompressedLength sizes a destination for Compress, and MaxExpandedLength gives an upper bound
 * on expansion. CompressOrDie is the shared helper that produces a valid stream for the other
 * tests. The cases cover empty and large blocks, too-small destinations, damaged, truncated and
 * foreign input, a highly compressible stream against a small buffer, trailing bytes, null
 * pointers, the saturating bound and another zlib client.
 */
#include <palladin/compress/zlibwrap.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "compress_helpers.h"
#include "scoped_env.h"

namespace {

using namespace palladin;
using compress_test::MixedData;

// Sizes the buffer with MaxCompressedLength so Compress should succeed; ul goes in as capacity,
// comes back as the stream length, and resize trims to it.
std::vector<unsigned char> CompressOrDie(const std::string& str) {
  unsigned long ul = ZLibWrap::MaxCompressedLength(str.size());
  std::vector<unsigned char> vec(ul);
  EXPECT_EQ(ZLibWrap::Compress(vec.data(), &ul, reinterpret_cast<const unsigned char*>(str.data()),
                               str.size()),
            1);
  vec.resize(ul);
  return vec;
}

TEST(ZLibWrapTest, RoundTripsBlocksOfEveryShape) {
  const std::string rgCases[] = {
      std::string(),
      "abc",
      std::string(1, '\0'),
      MixedData(100000),
      std::string(1 << 20, '\0'),
      MixedData(3 << 20, 7),
  };
  for (const std::string& str : rgCases) {
    std::vector<unsigned char> vec = CompressOrDie(str);
    // One zlib stream (RFC 1950): CMF 0x78 (deflate, 32K window).
    ASSERT_GE(vec.size(), 2u);
    EXPECT_EQ(vec[0], 0x78);
    // Filled with 'x' so any byte left unwritten shows as a mismatch, including for the all-zero
    // inputs.
    std::string strBack(str.size(), 'x');
    unsigned long ulBack = strBack.size();
    ASSERT_EQ(ZLibWrap::UnCompress(reinterpret_cast<unsigned char*>(strBack.data()), &ulBack,
                                   vec.data(), vec.size()),
              1)
        << "size " << str.size();
    EXPECT_EQ(ulBack, str.size());
    EXPECT_TRUE(strBack == str) << "size " << str.size();
  }
}

TEST(ZLibWrapTest, CompressIntoTooSmallDestinationAnswersZero) {
  std::string str = MixedData(10000);
  // Sixteen bytes cannot hold the stream for 10000 mixed bytes, so Compress answers 0.
  std::vector<unsigned char> vec(16);
  unsigned long ul = vec.size();
  EXPECT_EQ(ZLibWrap::Compress(vec.data(), &ul, reinterpret_cast<const unsigned char*>(str.data()),
                               str.size()),
            0);
}

TEST(ZLibWrapTest, UnCompressRejectsBadInput) {
  const std::string strText = MixedData(50000, 3);
  std::vector<unsigned char> vecGood = CompressOrDie(strText);
  // Cutting the last 10 bytes removes the stream's end, including its checksum.
  std::vector<unsigned char> vecTruncated(vecGood.begin(), vecGood.end() - 10);
  std::vector<unsigned char> vecDamaged = vecGood;
  vecDamaged[vecDamaged.size() / 2] ^= 0x55;
  vecDamaged[vecDamaged.size() - 1] ^= 0x55;  // the checksum
  const std::vector<unsigned char> vecNotZlib = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l'};
  struct Case {
    const char* szName;
    const std::vector<unsigned char>* pvec;
    unsigned long ulCapacity;
  } rgCases[] = {
      {"truncated", &vecTruncated, 60000},
      {"damaged", &vecDamaged, 60000},
      {"not zlib", &vecNotZlib, 60000},
      {"destination too small", &vecGood, 49999},
  };
  // One shared 60000-byte buffer; ulCapacity, not the buffer size, limits each call, so the 49999
  // row is one byte short of the 50000-byte text.
  std::vector<unsigned char> vecOut(60000);
  for (const Case& c : rgCases) {
    unsigned long ul = c.ulCapacity;
    EXPECT_EQ(ZLibWrap::UnCompress(vecOut.data(), &ul, c.pvec->data(), c.pvec->size()), 0)
        << c.szName;
  }
}

TEST(ZLibWrapTest, BombStopsAtTheCapacity) {
  // 256 MiB of zeros compress to about 256 KiB; a 4 KiB destination stops
  // the expansion at once.
  z_stream zs{};
  ASSERT_EQ(deflateInit(&zs, 9), Z_OK);
  std::vector<unsigned char> vecZeros(1 << 20, 0);
  std::vector<unsigned char> vecOut(1 << 20);
  std::vector<unsigned char> vecBomb;
  // Feeds 256 blocks of 1 MiB of zeros, finishing on the last; the inner loop drains output until
  // deflate leaves vecOut space, since one call may fill it.
  for (int i = 0; i < 256; ++i) {
    zs.next_in = vecZeros.data();
    zs.avail_in = static_cast<uInt>(vecZeros.size());
    do {
      zs.next_out = vecOut.data();
      zs.avail_out = static_cast<uInt>(vecOut.size());
      deflate(&zs, i == 255 ? Z_FINISH : Z_NO_FLUSH);
      vecBomb.insert(vecBomb.end(), vecOut.data(), zs.next_out);
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  // The whole 256 MiB must compress to under 1 MiB.
  ASSERT_LT(vecBomb.size(), 1u << 20);
  std::vector<unsigned char> vecSmall(4096);
  unsigned long ul = vecSmall.size();
  EXPECT_EQ(ZLibWrap::UnCompress(vecSmall.data(), &ul, vecBomb.data(), vecBomb.size()), 0);
  // The bound on expansion holds for this most compressible stream.
  EXPECT_GE(ZLibWrap::MaxExpandedLength(vecBomb.size()), 256ull << 20);
}

TEST(ZLibWrapTest, BytesAfterTheStreamAreIgnored) {
  std::vector<unsigned char> vec = CompressOrDie("abc");
  vec.insert(vec.end(), {'j', 'u', 'n', 'k'});
  // Eight bytes hold "abc", and ul comes back as 3 despite the junk after the stream.
  unsigned char rgb[8];
  unsigned long ul = sizeof rgb;
  EXPECT_EQ(ZLibWrap::UnCompress(rgb, &ul, vec.data(), vec.size()), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rgb), ul), "abc");
}

TEST(ZLibWrapTest, AbsentBuffersAnswerZero) {
  unsigned char rgb[64] = {};
  unsigned long ul = sizeof rgb;
  const unsigned char* pbNull = nullptr;
  // A null destination, length pointer or source makes Compress answer 0, and UnCompress does the
  // same for a null source or length.
  EXPECT_EQ(ZLibWrap::Compress(nullptr, &ul, rgb, 1), 0);
  EXPECT_EQ(ZLibWrap::Compress(rgb, nullptr, rgb, 1), 0);
  EXPECT_EQ(ZLibWrap::Compress(rgb, &ul, pbNull, 1), 0);
  EXPECT_EQ(ZLibWrap::UnCompress(rgb, &ul, pbNull, 1), 0);
  EXPECT_EQ(ZLibWrap::UnCompress(rgb, nullptr, rgb, 1), 0);
  // An empty stream into no destination is fine.
  std::vector<unsigned char> vecEmpty = CompressOrDie("");
  ul = 0;
  // A null destination is accepted with a capacity of 0 when the stream holds nothing, and ul
  // stays 0.
  EXPECT_EQ(ZLibWrap::UnCompress(nullptr, &ul, vecEmpty.data(), vecEmpty.size()), 1);
  EXPECT_EQ(ul, 0u);
}

TEST(ZLibWrapTest, MaxExpandedLengthSaturates) {
  // The bound is 1032 * n + 4096, so 1000 gives 1036096; for UINT64_MAX / 2 the product overflows
  // and the result clamps to UINT64_MAX.
  EXPECT_EQ(ZLibWrap::MaxExpandedLength(0), 4096u);
  EXPECT_EQ(ZLibWrap::MaxExpandedLength(1000), 1032u * 1000 + 4096);
  EXPECT_EQ(ZLibWrap::MaxExpandedLength(UINT64_MAX / 2), UINT64_MAX);
}

TEST(ZLibWrapTest, InteroperatesWithAnotherZlibClient) {
  if (!compress_test::HaveZlibFlate()) GTEST_SKIP() << "zlib-flate (qpdf) is not installed";
  corvane_test::TempDir dir;
  const std::string strText = MixedData(300000, 11);
  // Ours -> theirs.
  std::vector<unsigned char> vec = CompressOrDie(strText);
  compress_test::WriteFile(dir.str() + "/ours.z", std::string(vec.begin(), vec.end()));
  ASSERT_TRUE(compress_test::ZlibFlate("-uncompress", dir.str() + "/ours.z", dir.str() + "/back"));
  EXPECT_TRUE(compress_test::ReadFile(dir.str() + "/back") == strText);
  // Theirs -> ours.
  compress_test::WriteFile(dir.str() + "/plain", strText);
  ASSERT_TRUE(compress_test::ZlibFlate("-compress", dir.str() + "/plain", dir.str() + "/theirs.z"));
  std::string strTheirs = compress_test::ReadFile(dir.str() + "/theirs.z");
  // The buffer is sized to the known text length, so UnCompress must fill exactly that capacity.
  std::string strBack(strText.size(), '\0');
  unsigned long ul = strBack.size();
  ASSERT_EQ(ZLibWrap::UnCompress(reinterpret_cast<unsigned char*>(strBack.data()), &ul,
                                 reinterpret_cast<const unsigned char*>(strTheirs.data()),
                                 strTheirs.size()),
            1);
  EXPECT_TRUE(strBack == strText);
}

}  // namespace
