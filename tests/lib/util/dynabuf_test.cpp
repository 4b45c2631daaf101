/*
 * Checks crc16, the table-driven CRC-16 that DynaBuffer uses, and DynaBuffer, a reference-counted
 * byte buffer that grows in steps of 32 and caches its checksum. crc16 results are compared with
 * known values and with a bit-by-bit reference. The buffer tests cover the growth arithmetic,
 * copying and appending (including from the buffer's own storage), adopting owned or borrowed
 * storage, equality, indexing bounds and Unique. They also cover writing and reading the stream
 * form, both the tagged form and an older untagged one. Every bad stream makes the read throw
 * 0xDEADF0CC and leaves the buffer empty.
 */
#include <palladin/util/dynabuf.h>

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lib/util/instance_guard.h"

using namespace palladin;

namespace {

using palladin_test::InstanceGuardTest;
using DynaBufferTest = InstanceGuardTest;
using Crc16Test = InstanceGuardTest;

// Bit-by-bit CRC-16/ARC, the reference the table-driven code must match.
uint16_t ReferenceCrc(const std::string& str) {
  // Each byte is XORed into the low bits, then eight right shifts follow, each XORing in 0xA001
  // when a 1 bit falls out. The start value is 0 and there is no final XOR.
  uint16_t crc = 0;
  for (unsigned char c : str) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// Building from integers lets expected streams contain 0x00 and 0xFF bytes.
std::string Bytes(std::initializer_list<int> rgn) {
  std::string str;
  for (int n : rgn) str += static_cast<char>(n);
  return str;
}

// Calc reads up to the terminator and reports the length through lLength, while lCalc takes an
// explicit length. Both return 1, and the seeds 1 and -1 show that nCRC and lLength are pure
// outputs. The empty string gives 0.
TEST_F(Crc16Test, KnownValues) {
  struct Case {
    const char* sz;
    uint16_t nCRC;
  } rgCases[] = {{"123456789", 0xBB3D}, {"abc", 0x9738}, {"", 0}};
  for (const Case& c : rgCases) {
    unsigned short nCRC = 1;
    long lLength = -1;
    EXPECT_EQ(crc16::Calc(c.sz, &nCRC, &lLength), 1);
    EXPECT_EQ(nCRC, c.nCRC) << c.sz;
    EXPECT_EQ(lLength, static_cast<long>(strlen(c.sz)));
    EXPECT_EQ(crc16::lCalc(c.sz, &nCRC, static_cast<long>(strlen(c.sz))), 1);
    EXPECT_EQ(nCRC, c.nCRC) << c.sz;
  }
}

// Entry i is the reference CRC of the single byte i. For 128, seven shifts move the bit to
// position 0 and the eighth shift XORs in 0xA001.
TEST_F(Crc16Test, TableEntries) {
  EXPECT_EQ(crc16::TableEntry(0), 0);
  EXPECT_EQ(crc16::TableEntry(1), 0xC0C1);
  EXPECT_EQ(crc16::TableEntry(2), 0xC181);
  EXPECT_EQ(crc16::TableEntry(128), 0xA001);
}

// Null data returns 0 and zeroes the CRC, even when lCalc is given a non-zero length.
TEST_F(Crc16Test, AbsentDataFailsAndZeroes) {
  unsigned short nCRC = 7;
  EXPECT_EQ(crc16::Calc(nullptr, &nCRC), 0);
  EXPECT_EQ(nCRC, 0);
  nCRC = 7;
  EXPECT_EQ(crc16::lCalc(nullptr, &nCRC, 3), 0);
  EXPECT_EQ(nCRC, 0);
}

// The fixed seed makes the data reproducible. Lengths step by 7, so they pass through every
// remainder modulo 8.
TEST_F(Crc16Test, SlicedComputationMatchesBitwiseAtEveryLengthAndOffset) {
  std::mt19937 rng(12345);
  std::string strData(300, '\0');
  for (char& c : strData) c = static_cast<char>(rng());
  for (size_t nOffset = 0; nOffset < 8; ++nOffset) {
    for (size_t n = 0; n + nOffset <= strData.size(); n += 7) {
      std::string strPart = strData.substr(nOffset, n);
      unsigned short nCRC;
      crc16::lCalc(strPart.data(), &nCRC, static_cast<long>(n));
      ASSERT_EQ(nCRC, ReferenceCrc(strPart)) << "offset " << nOffset << " length " << n;
    }
  }
}

// crc16 keeps its own instance counter, separate from the Createable count.
TEST_F(Crc16Test, InstancesAreCounted) {
  uint16_t nBefore = crc16::nInstanceCount;
  {
    crc16 a, b;
    EXPECT_EQ(crc16::nInstanceCount, nBefore + 2);
  }
  EXPECT_EQ(crc16::nInstanceCount, nBefore);
}

// GrowTo adds whole steps of 32 until the capacity exceeds the request, and does nothing if the
// capacity already covers it. For example 32→64 gives 96, because 64 is not above 64, and 0→100
// gives 128.
TEST_F(DynaBufferTest, GrowthInWholeIncrements) {
  struct Case {
    uint32_t nFrom;  // starting capacity (0: none)
    uint32_t nTo;    // GrowTo argument
    uint32_t nExpected;
  } rgCases[] = {{0, 1, 32}, {32, 32, 32}, {32, 33, 64}, {32, 64, 96}, {0, 0, 0}, {0, 100, 128}};
  for (const Case& c : rgCases) {
    DynaBuffer dybuf;
    if (c.nFrom) dybuf.GrowTo(c.nFrom - 31);  // from 0, GrowTo(1) gives 32, GrowTo(33) 64
    ASSERT_EQ(dybuf._get_nBufferSize(), c.nFrom);
    dybuf.GrowTo(c.nTo);
    EXPECT_EQ(dybuf._get_nBufferSize(), c.nExpected) << c.nFrom << " -> " << c.nTo;
  }
}

// A zero amount stands for one whole increment. The request is the current size plus the amount
// plus one, which then goes through GrowTo's rounding.
TEST_F(DynaBufferTest, GrowByAddsAmountPlusOneOrTheIncrement) {
  DynaBuffer dybuf;
  dybuf.GrowBy(0);  // GrowTo(0 + 32 + 1) -> 64
  EXPECT_EQ(dybuf._get_nBufferSize(), 64u);
  dybuf.GrowBy(10);  // GrowTo(75) from 64 -> 96
  EXPECT_EQ(dybuf._get_nBufferSize(), 96u);
}

// The increment is static, and each construction sets it back to 32, so a value set beforehand
// does not survive.
TEST_F(DynaBufferTest, ConstructionResetsTheIncrement) {
  DynaBuffer::_set_nDeltaSize(64);
  DynaBuffer dybuf;
  EXPECT_EQ(DynaBuffer::_get_nDeltaSize(), 32);
}

// kulAll takes the text up to and including its terminator, so "ab" has length 3. A null source
// with a count returns 0 and keeps the old content.
TEST_F(DynaBufferTest, CopyOfTextCountsTerminator) {
  DynaBuffer dybuf;
  EXPECT_EQ(dybuf.Copy("ab", DynaBuffer::kulAll), 1);
  EXPECT_EQ(dybuf._get_nLength(), 3u);
  EXPECT_GE(dybuf._get_nBufferSize(), 4u);
  EXPECT_STREQ(dybuf.GetBuffer(), "ab");
  EXPECT_EQ(dybuf.Copy(nullptr, 3), 0);
  EXPECT_STREQ(dybuf.GetBuffer(), "ab");
}

TEST_F(DynaBufferTest, CopyFromOwnStorage) {
  DynaBuffer dybuf("hello world", DynaBuffer::kulAll);
  // Needs more room than the buffer has: the source would move while growing.
  std::string strLong(100, 'x');
  dybuf.Copy(strLong.c_str(), DynaBuffer::kulAll);
  // The source is position 50 of the 101 stored bytes (100 'x' plus terminator), so 50 'x' and the
  // terminator remain, a length of 51.
  dybuf.Copy(dybuf.GetBuffer() + 50, DynaBuffer::kulAll);
  EXPECT_EQ(dybuf._get_nLength(), 51u);
  EXPECT_EQ(std::string(dybuf.GetBuffer()), std::string(50, 'x'));
}

// The new length is the position plus the count, so a write can extend or cut the content. For
// example "cd" with its terminator at position 2 gives 2+3=5, and one byte at 0 gives length 1.
// Position kulAll appends after the terminator, so the text still reads "ab". A position beyond
// nLength, absent data or a zero count return 0 and change nothing.
TEST_F(DynaBufferTest, AddBufferCases) {
  struct Case {
    const char* szStart;  // nullptr: empty buffer
    const char* szAdd;
    uint32_t nCount;
    uint32_t nPosition;
    int16_t nResult;
    const char* szExpected;
    uint32_t nExpectedLength;
  } rgCases[] = {
      {"ab", "cd", 3, 2, 1, "abcd", 5},                 // text append over the terminator
      {"ab", "cd", 3, DynaBuffer::kulAll, 1, "ab", 6},  // at nLength: after the terminator
      {"ab", "x", 1, 0, 1, "x", 1},                     // overwrite at 0
      {"ab", "cd", 2, 4, 0, "ab", 3},                   // beyond nLength: no change
      {"ab", nullptr, 2, 0, 0, "ab", 3},                // absent data
      {"ab", "cd", 0, 0, 0, "ab", 3},                   // nothing to add
      {nullptr, "cd", 3, 0, 1, "cd", 3},                // empty buffer: Copy
  };
  for (const Case& c : rgCases) {
    DynaBuffer dybuf;
    if (c.szStart) dybuf.Copy(c.szStart, DynaBuffer::kulAll);
    EXPECT_EQ(dybuf.AddBuffer(c.szAdd, c.nCount, c.nPosition), c.nResult);
    EXPECT_STREQ(dybuf.GetBuffer(), c.szExpected);
    EXPECT_EQ(dybuf._get_nLength(), c.nExpectedLength);
  }
}

// Each pass appends the whole content at the terminator, so the length becomes (n-1)+n: 9, 17, 33,
// 65, 129, 257. The source lies in storage that moves while the buffer grows.
TEST_F(DynaBufferTest, AddBufferFromOwnStorage) {
  DynaBuffer dybuf("abcdefgh", DynaBuffer::kulAll);
  for (int i = 0; i < 5; ++i)
    dybuf.AddBuffer(dybuf.GetBuffer(), dybuf._get_nLength(), dybuf._get_nLength() - 1);
  EXPECT_EQ(dybuf._get_nLength(), 8u * 32 + 1);
  EXPECT_EQ(std::string(dybuf.GetBuffer(), 16), "abcdefghabcdefgh");
}

// After 5000 one-byte appends the capacity is still a multiple of 32 and at most one increment
// above the length.
TEST_F(DynaBufferTest, ReportedCapacityKeepsIncrementsWhileAppending) {
  DynaBuffer dybuf;
  for (int i = 0; i < 5000; ++i) dybuf.AddBuffer("x", 1, DynaBuffer::kulAll);
  EXPECT_EQ(dybuf._get_nLength(), 5000u);
  EXPECT_EQ(dybuf._get_nBufferSize() % 32, 0u);
  EXPECT_GT(dybuf._get_nBufferSize(), 5000u);
  EXPECT_LE(dybuf._get_nBufferSize(), 5000u + 32);
}

TEST_F(DynaBufferTest, AdoptOwnedAndBorrowedStorage) {
  char* pc = static_cast<char*>(malloc(16));
  strcpy(pc, "abc");
  DynaBuffer dybuf;
  // The last argument 1 hands over the malloc'd block, which the test never frees. kulAll counts
  // "abc" up to its terminator, giving 4.
  dybuf.Adopt(pc, 16, DynaBuffer::kulAll, 1);
  EXPECT_EQ(dybuf._get_nLength(), 4u);
  EXPECT_EQ(dybuf._get_nBufferSize(), 16u);
  EXPECT_EQ(dybuf.GetBuffer(), pc);
  // Borrowed storage: growing moves to own storage and leaves the caller's
  // array alone (ASan reports a free of this stack array).
  char rgc[8] = "xyz";
  dybuf.Adopt(rgc, sizeof rgc, DynaBuffer::kulAll, 0);
  EXPECT_EQ(dybuf._get_bOwnsBuffer(), 0);
  dybuf.GrowTo(100);
  EXPECT_NE(dybuf.GetBuffer(), rgc);
  EXPECT_EQ(dybuf._get_bOwnsBuffer(), 1);
  EXPECT_STREQ(dybuf.GetBuffer(), "xyz");
  EXPECT_STREQ(rgc, "xyz");
}

// With no terminator inside the storage, kulAll stops at the storage size, and equality compares
// exactly those four bytes.
TEST_F(DynaBufferTest, AdoptWithoutTerminatorStaysWithinStorage) {
  char rgc[4] = {'a', 'b', 'c', 'd'};
  DynaBuffer dybuf;
  dybuf.Adopt(rgc, sizeof rgc, DynaBuffer::kulAll, 0);
  EXPECT_EQ(dybuf._get_nLength(), 4u);
  EXPECT_EQ(dybuf.EqualityOperator("abcd", DynaBuffer::kulAll), 1);
  EXPECT_EQ(dybuf.EqualityOperator("abcde", DynaBuffer::kulAll), 0);
  EXPECT_EQ(dybuf.EqualityOperator("abc", DynaBuffer::kulAll), 0);
  dybuf.Adopt(rgc, sizeof rgc, 99, 0);  // a length beyond the storage is cut
  EXPECT_EQ(dybuf._get_nLength(), 4u);
}

// kulAll counts the terminator, so "ab" equals a 3-byte buffer but not a 2-byte count. An empty
// buffer equals null data with count 0, and a null DynaBuffer pointer equals only an empty buffer.
TEST_F(DynaBufferTest, EqualityCases) {
  DynaBuffer empty, ab("ab", DynaBuffer::kulAll), ab2("ab", DynaBuffer::kulAll),
      ac("ac", DynaBuffer::kulAll);
  EXPECT_EQ(empty.EqualityOperator(nullptr, 0), 1);
  EXPECT_EQ(empty.EqualityOperator("ab", DynaBuffer::kulAll), 0);
  EXPECT_EQ(ab.EqualityOperator(nullptr, 3), 0);
  EXPECT_EQ(ab.EqualityOperator("ab", 3), 1);
  EXPECT_EQ(ab.EqualityOperator("ab", 2), 0);
  EXPECT_EQ(ab.EqualityOperator("ab", DynaBuffer::kulAll), 1);
  EXPECT_EQ(ab.EqualityOperator(&ab2), 1);
  EXPECT_EQ(ab.EqualityOperator(&ac), 0);
  EXPECT_EQ(ab.EqualityOperator(&ab), 1);
  EXPECT_EQ(empty.EqualityOperator(static_cast<const DynaBuffer*>(nullptr)), 1);
  EXPECT_EQ(ab.EqualityOperator(static_cast<const DynaBuffer*>(nullptr)), 0);
}

// The cached CRC equals the Calc value of the nine characters, even though nLength is 10. Copy
// recomputes it, and Clear zeroes the CRC, length and capacity.
TEST_F(DynaBufferTest, CrcIsCachedAndInvalidatedByChanges) {
  DynaBuffer dybuf("123456789", DynaBuffer::kulAll);
  EXPECT_EQ(dybuf._get_nCRC(), 0xBB3D);
  dybuf.Copy("abc", DynaBuffer::kulAll);
  EXPECT_EQ(dybuf._get_nCRC(), 0x9738);
  dybuf.Clear();
  EXPECT_EQ(dybuf._get_nCRC(), 0);
  EXPECT_EQ(dybuf._get_nLength(), 0u);
  EXPECT_EQ(dybuf._get_nBufferSize(), 0u);
}

// With one holder Unique returns the buffer itself. With two it returns an equal copy of at least
// the given size holding one reference, and drops one reference from the original.
TEST_F(DynaBufferTest, UniqueClonesASharedBuffer) {
  DynaBuffer* pdybuf = new DynaBuffer("abc", DynaBuffer::kulAll);
  pdybuf->AddRef();
  EXPECT_EQ(pdybuf->Unique(0), pdybuf);  // sole holder: unchanged
  pdybuf->AddRef();
  DynaBuffer* pdybufOwn = pdybuf->Unique(100);
  ASSERT_NE(pdybufOwn, pdybuf);
  EXPECT_EQ(pdybuf->_get_nRefCount(), 1);
  EXPECT_EQ(pdybufOwn->_get_nRefCount(), 1);
  EXPECT_EQ(pdybufOwn->EqualityOperator(pdybuf), 1);
  EXPECT_GE(pdybufOwn->_get_nBufferSize(), 100u);
  pdybufOwn->Release();
  pdybuf->Release();
}

// An index past the storage gives a reference to a zero char outside the buffer, and _set_nLength
// caps at the capacity. An empty buffer with no storage still yields "" and a zero char.
TEST_F(DynaBufferTest, IndexAndLengthStayInBounds) {
  DynaBuffer dybuf("ab", DynaBuffer::kulAll);
  EXPECT_EQ(dybuf[0], 'a');
  EXPECT_EQ(dybuf[2], '\0');
  char& rc = dybuf[1000];
  EXPECT_NE(&rc, dybuf.GetBuffer() + 1000);
  EXPECT_EQ(rc, '\0');
  dybuf._set_nLength(1000);
  EXPECT_EQ(dybuf._get_nLength(), dybuf._get_nBufferSize());
  DynaBuffer empty;
  EXPECT_STREQ(empty.GetBuffer(), "");
  EXPECT_EQ(empty[0], '\0');
}

TEST_F(DynaBufferTest, WritesTheTaggedStreamFormat) {
  DynaBuffer dybuf("ab", DynaBuffer::kulAll);
  uint16_t nCRC = dybuf._get_nCRC();
  std::ostringstream os;
  os << dybuf;
  // The expected bytes are marker 0xFF, version 0, the length 3 as four little-endian bytes, then
  // the data with its terminator. The CRC follows, low byte first.
  std::string strExpected = Bytes({0xFF, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 0x00});
  strExpected += static_cast<char>(nCRC & 0xFF);
  strExpected += static_cast<char>(nCRC >> 8);
  EXPECT_EQ(os.str(), strExpected);

  std::istringstream is(os.str());
  DynaBuffer dybufRead;
  is >> dybufRead;
  EXPECT_EQ(dybufRead._get_nLength(), 3u);
  EXPECT_STREQ(dybufRead.GetBuffer(), "ab");
  EXPECT_EQ(dybufRead._get_nCRC(), nCRC);
}

// With a zero length only the six header bytes are written, with no CRC. Reading them replaces the
// old content with nothing.
TEST_F(DynaBufferTest, EmptyBufferStreamsAsBareHeader) {
  DynaBuffer dybuf;
  std::ostringstream os;
  os << dybuf;
  EXPECT_EQ(os.str(), Bytes({0xFF, 0, 0, 0, 0, 0}));
  std::istringstream is(os.str());
  DynaBuffer dybufRead("old", DynaBuffer::kulAll);
  is >> dybufRead;
  EXPECT_EQ(dybufRead._get_nLength(), 0u);
}

TEST_F(DynaBufferTest, ReadsTheOlderUntaggedFormat) {
  // A first byte other than 0xFF selects the older form: a four-byte length and the data, with no
  // marker, version or CRC.
  std::istringstream is(Bytes({0x03, 0, 0, 0, 'x', 'y', 0, '!'}));
  DynaBuffer dybuf;
  is >> dybuf;
  EXPECT_EQ(dybuf._get_nLength(), 3u);
  EXPECT_STREQ(dybuf.GetBuffer(), "xy");
  EXPECT_EQ(is.get(), '!');  // nothing more was consumed
}

// The cases cover an unknown version, short headers, lengths beyond the data or above the maximum,
// and a missing CRC. Each one throws the uint32_t 0xDEADF0CC, and the buffer that held "before"
// ends empty.
TEST_F(DynaBufferTest, BadStreamsAbortTheRead) {
  struct Case {
    const char* szName;
    std::string strBytes;
  } rgCases[] = {
      {"version 1", Bytes({0xFF, 0x01, 0x03, 0, 0, 0, 'a', 'b', 0, 0, 0})},
      {"empty stream", ""},
      {"marker only", Bytes({0xFF})},
      {"short length", Bytes({0xFF, 0x00, 0x03, 0x00})},
      {"length beyond the stream", Bytes({0xFF, 0x00, 0x10, 0, 0, 0, 'a', 'b'})},
      {"length 4 GiB - 1", Bytes({0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 'a'})},
      {"length above the maximum", Bytes({0xFF, 0x00, 0x01, 0x00, 0x00, 0x10, 'a'})},
      {"missing CRC", Bytes({0xFF, 0x00, 0x02, 0, 0, 0, 'a', 0})},
      {"old form, length beyond the stream", Bytes({0x40, 0x00, 0x00, 0x00, 'a', 'b'})},
      {"old form, huge length", Bytes({0x01, 0xFF, 0xFF, 0x7F, 'a'})},
  };
  for (const Case& c : rgCases) {
    std::istringstream is(c.strBytes);
    DynaBuffer dybuf("before", DynaBuffer::kulAll);
    try {
      is >> dybuf;
      ADD_FAILURE() << c.szName << ": no abort";
    } catch (uint32_t ul) {
      EXPECT_EQ(ul, 0xDEADF0CCu) << c.szName;
    }
    EXPECT_EQ(dybuf._get_nLength(), 0u) << c.szName;
  }
}

TEST_F(DynaBufferTest, LargeBufferRoundTrip) {
  std::string strData(200000, '\0');
  // i*7 wraps through every byte value, zero included, so the length is passed explicitly rather
  // than read up to a terminator.
  for (size_t i = 0; i < strData.size(); ++i) strData[i] = static_cast<char>(i * 7);
  DynaBuffer dybuf(strData.data(), static_cast<uint32_t>(strData.size()));
  std::stringstream ss;
  ss << dybuf;
  DynaBuffer dybufRead;
  ss >> dybufRead;
  ASSERT_EQ(dybufRead._get_nLength(), strData.size());
  EXPECT_EQ(memcmp(dybufRead.GetBuffer(), strData.data(), strData.size()), 0);
}

}  // namespace
