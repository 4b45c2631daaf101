/*
 * Tests a fixed-size character queue in which each character carries a tag and the queue carries a
 * cookie and a peek position. The queue stores at most kMaxChars (8095) characters in kQueueSize
 * slots, and head and tail indices wrap around the array, so several tests place them near the end
 * before adding characters. The tests cover putting at the tail and inserting at the head, what a
 * full queue drops, peeking without taking, whole-text get and set with their bounds, copying, and
 * the dump format.
 */
#include <palladin/baseobj/charcq.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "tests/lib/util/instance_guard.h"

using namespace palladin;

namespace {

using CharCQTest = palladin_test::InstanceGuardTest;

// Copies the queued characters into a buffer of the full queue size and keeps only the count
// GetQueue returns.
std::string Contents(CharCQ& cq) {
  std::string str(CharCQ::kQueueSize, '\0');
  int n = cq.GetQueue(str.data(), str.size());
  str.resize(static_cast<size_t>(n));
  return str;
}

TEST_F(CharCQTest, PutGetInsertAndTags) {
  auto pcq = std::make_unique<CharCQ>(7);
  CharCQ& cq = *pcq;
  EXPECT_EQ(cq.IsMT(), 1);
  EXPECT_EQ(cq.GetCookie(), 7);
  EXPECT_EQ(cq._get_nPeek(), -1);
  EXPECT_EQ(cq.GetChar(), 0);
  // Each character of the string gets tag 2, while e gets tag 5; the two inserts then go in front,
  // xy ahead of a.
  cq.PutString("bcd", 2);
  cq.PutChar('e', 5);
  cq.InsertChar('a');
  cq.InsertString("xy");
  EXPECT_EQ(cq.QSize(), 7);
  EXPECT_EQ(Contents(cq), "xyabcde");
  EXPECT_EQ(cq[3], 'b');
  // Indexing counts from the head, so index 0 is the first character taken.
  EXPECT_EQ(cq[-1 + 1], 'x');
  int nTag = -1;
  EXPECT_EQ(cq.GetChar(), 'x');
  EXPECT_EQ(cq.GetChar(), 'y');
  EXPECT_EQ(cq.GetChar(), 'a');
  EXPECT_EQ(cq.GetChar(&nTag), 'b');
  EXPECT_EQ(nTag, 2);
  EXPECT_EQ(cq.PeekChar(&nTag), 'c');
  // PeekNextChar moves the peek position on without taking anything, so the size stays 3 after
  // four GetChar calls.
  EXPECT_EQ(cq.PeekNextChar(&nTag), 'd');
  EXPECT_EQ(cq.PeekNextChar(&nTag), 'e');
  EXPECT_EQ(nTag, 5);
  EXPECT_EQ(cq.PeekNextChar(&nTag), 0);  // never past the queued characters
  EXPECT_EQ(cq.QSize(), 3);
  EXPECT_EQ(cq.IsInSet('d'), 1);
  EXPECT_EQ(cq.IsInSet('a'), 0);
  cq.Clear(9);
  EXPECT_EQ(cq.IsMT(), 1);
  EXPECT_EQ(cq._get_nCookie(), 9);
}

TEST_F(CharCQTest, FullQueueDropsOldestOrNewest) {
  auto pcq = std::make_unique<CharCQ>(0);
  CharCQ& cq = *pcq;
  for (int i = 0; i < CharCQ::kMaxChars; ++i) cq.PutChar(static_cast<char>('a' + i % 26));
  EXPECT_EQ(cq.QSize(), 8095);
  // On a full queue PutChar drops the oldest character to make room.
  cq.PutChar('!');
  EXPECT_EQ(cq.QSize(), 8095);
  EXPECT_EQ(cq.PeekChar(), 'b');  // 'a' was dropped
  EXPECT_EQ(cq[8094], '!');
  // On a full queue InsertChar drops the newest character instead.
  cq.InsertChar('<');
  EXPECT_EQ(cq.QSize(), 8095);
  EXPECT_EQ(cq.PeekChar(), '<');
  // The last slot now holds what was index 8093 before the insert, the character put at i = 8094,
  // which is a + 8 = i.
  EXPECT_EQ(cq[8094], 'a' + 8094 % 26);  // '!' was dropped
}

TEST_F(CharCQTest, SizeAfterWrappingIsNeverNegative) {
  auto pcq = std::make_unique<CharCQ>(0);
  CharCQ& cq = *pcq;
  // Starting at 8000, 200 puts carry the head past the end to 104, below the tail, and the size
  // must still come out as 200.
  cq._set_nT(8000);
  cq._set_nH(8000);
  for (int i = 0; i < 200; ++i) cq.PutChar('w');
  EXPECT_LT(cq._get_nH(), cq._get_nT());
  EXPECT_EQ(cq.QSize(), 200);
  // Setters reduce indices into range: -1 wraps to 8095, 8096*3+5 to 5, and any negative peek
  // becomes -1, meaning no peek.
  cq._set_nH(-1);
  EXPECT_EQ(cq._get_nH(), 8095);
  cq._set_nT(8096 * 3 + 5);
  EXPECT_EQ(cq._get_nT(), 5);
  cq._set_nPeek(-9);
  EXPECT_EQ(cq._get_nPeek(), -1);
}

TEST_F(CharCQTest, RemoveFromSetPacksTheQueue) {
  auto pcq = std::make_unique<CharCQ>(0);
  CharCQ& cq = *pcq;
  // The seven characters wrap from 8090 to 0; removing the dashes packs abcd to the start, so the
  // tail is 0 and the head is 4.
  cq._set_nT(8090);
  cq._set_nH(8090);
  cq.PutString("a-b-c-d", 0);
  cq.RemoveFromSet('-');
  EXPECT_EQ(cq._get_nT(), 0);
  EXPECT_EQ(cq._get_nH(), 4);
  EXPECT_EQ(Contents(cq), "abcd");
}

TEST_F(CharCQTest, QueueTextsAreBounded) {
  auto pcq = std::make_unique<CharCQ>(0);
  CharCQ& cq = *pcq;
  std::string strLong(20000, 'L');
  cq.SetQueue(strLong.c_str());
  EXPECT_EQ(cq.QSize(), CharCQ::kMaxChars);
  char rgc[8];
  // GetQueue returns the full count even when the buffer holds only 7 characters and a terminator.
  EXPECT_EQ(cq.GetQueue(rgc, sizeof rgc), CharCQ::kMaxChars);
  EXPECT_STREQ(rgc, "LLLLLLL");
  std::string strAll(CharCQ::kQueueSize, '\0');
  cq.GetQueue(strAll.data());
  EXPECT_EQ(strlen(strAll.c_str()), static_cast<size_t>(CharCQ::kMaxChars));
  cq.SetQueue("short");
  EXPECT_EQ(Contents(cq), "short");
  cq.SetQueue(nullptr);
  EXPECT_EQ(cq.IsMT(), 1);

  // The array setters read no further than they are told.
  auto pcqRaw = std::make_unique<CharCQ>(0);
  // The text setter copies up to the terminator or up to kQueueSize characters, whichever comes
  // first.
  pcqRaw->_set_szQ("xyz");  // a short text: no read past its terminator
  EXPECT_STREQ(pcqRaw->_get_szQ(), "xyz");
  pcqRaw->_set_szQ(strLong.c_str());
  EXPECT_EQ(pcqRaw->_get_szQ()[CharCQ::kQueueSize - 1], 'L');
  const char rgcTags[3] = {1, 2, 3};
  pcqRaw->_set_arcDirection(rgcTags, sizeof rgcTags);
  EXPECT_EQ(pcqRaw->_get_arcDirection()[2], 3);
  pcqRaw->_set_szQ(strLong.data(), strLong.size());
}

TEST_F(CharCQTest, CopiesCarryEveryField) {
  auto pcq = std::make_unique<CharCQ>(3);
  pcq->PutString("abc", 1);
  pcq->PeekChar();
  // Both the copy constructor and assignment carry the contents, the cookie and the peek position.
  auto pcopy = std::make_unique<CharCQ>(*pcq);
  EXPECT_EQ(Contents(*pcopy), "abc");
  EXPECT_EQ(pcopy->_get_nCookie(), 3);
  auto pother = std::make_unique<CharCQ>(0);
  *pother = *pcq;
  EXPECT_EQ(pother->_get_nPeek(), pcq->_get_nPeek());
  EXPECT_EQ(Contents(*pother), "abc");
}

TEST_F(CharCQTest, DumpSetFormat) {
  auto pcq = std::make_unique<CharCQ>(0);
  pcq->PutString("abcdefg", 0);
  std::ostringstream os;
  pcq->DumpSet(&os);
  // Each character prints as index and character; after six pairs a line break follows, and a null
  // stream is accepted without output.
  EXPECT_EQ(os.str(),
            "CharCQ Contents: (length 7)\n{\n (0, a),  (1, b),  (2, c),  (3, d),  (4, e),  (5, f), "
            "\n (6, g), \n}\n");
  pcq->DumpSet(nullptr);
}

}  // namespace
