/*
 * Checks CPString and W32String. CPString is a reference-counted string whose text lives in a
 * DynaBuffer; copies share that buffer, and a change to a shared string makes a private copy
 * first. W32String converts the same text to and from wide strings, length-prefixed UTF-16 and
 * GUID text. Text() reads the stored length rather than stopping at a zero byte, while the
 * buffer's own length counts the terminator. Several tests change the class-wide DynaBuffer
 * increment and set it back to 32. Every fixture is InstanceGuardTest, so each test must leave the
 * number of live Createable objects unchanged.
 */
#include <palladin/util/pstring.h>
#include <palladin/util/w32string.h>

#include <gtest/gtest.h>
#include <string.h>

#include <sstream>
#include <string>

#include <palladin/baseobj/exception.h>
#include <palladin/util/logobj.h>

#include "scoped_env.h"
#include "tests/lib/util/instance_guard.h"

using namespace palladin;

namespace {

using palladin_test::InstanceGuardTest;
using CPStringTest = InstanceGuardTest;
using CPStringDeathTest = InstanceGuardTest;
using W32StringTest = InstanceGuardTest;

// Uses Length rather than the terminator, so missing or extra bytes show up as a mismatch.
std::string Text(const CPString& str) {
  return std::string(str._get_szBuffer(), str.Length());
}

// Copies share one buffer with a count of 2 until one side writes. The writer then gets its own
// buffer and the other side keeps the old text.
TEST_F(CPStringTest, CopyOnWrite) {
  CPString a("hello");
  CPString b(a);
  EXPECT_EQ(a._get_pdybuf(), b._get_pdybuf());
  EXPECT_EQ(a._get_pdybuf()->_get_nRefCount(), 2);
  b += '!';
  EXPECT_NE(a._get_pdybuf(), b._get_pdybuf());
  EXPECT_EQ(Text(a), "hello");
  EXPECT_EQ(Text(b), "hello!");
  CPString c;
  c = a;
  c.UpperCase();
  EXPECT_EQ(Text(a), "hello");
  EXPECT_EQ(Text(c), "HELLO");
}

// A default string owns no buffer. "abc" stores 4 bytes, counting its terminator, in 32 bytes of
// room, and a request for 100 bytes rounds up to 128.
TEST_F(CPStringTest, RepresentationCountsTerminator) {
  CPString empty, s("abc");
  EXPECT_EQ(empty._get_pdybuf(), nullptr);
  EXPECT_EQ(empty.Length(), 0u);
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_EQ(s.Length(), 3u);
  EXPECT_EQ(s._get_pdybuf()->_get_nLength(), 4u);
  EXPECT_EQ(s.Size(), 32u);
  CPString sized(100ul);
  EXPECT_EQ(sized.Size(), 128u);
  EXPECT_EQ(DynaBuffer::_get_nDeltaSize(), 64);
  // Puts the class-wide increment back to 32 for the tests that follow.
  DynaBuffer::_set_nDeltaSize(32);
}

TEST_F(CPStringTest, EqualityAndOrder) {
  CPString a, b;
  EXPECT_FALSE(a == b);  // neither has a buffer
  a.GetBuffer();
  EXPECT_TRUE(a == a);
  struct Case {
    const char* szA;
    const char* szB;
    bool bEqual;
    bool bLess;
  } rgCases[] = {
      {"ab", "abc", false, true}, {"ab", "ac", false, false}, {"abc", "ab", false, false},
      {"ab", "ab", true, false},  {"", "a", false, true},
  };
  for (const Case& c : rgCases) {
    CPString x(c.szA), y(c.szB);
    EXPECT_EQ(x == y, c.bEqual) << c.szA << " " << c.szB;
    EXPECT_EQ(x != y, !c.bEqual);
    EXPECT_EQ(x < y, c.bLess) << c.szA << " < " << c.szB;
    EXPECT_EQ(x == c.szB, c.bEqual);
    EXPECT_EQ(c.szB == x, c.bEqual);
  }
  // A string without a buffer is not equal even to an empty literal, and no string equals a null
  // pointer.
  CPString none;
  EXPECT_FALSE(none == "");
  EXPECT_FALSE(CPString("a") == static_cast<const char*>(nullptr));
}

// Floats are written with five decimals and doubles with six; integers and chars are written as
// plain text.
TEST_F(CPStringTest, AssignAndAppendNumbers) {
  struct Case {
    std::string strGot;
    const char* szExpected;
  } rgCases[] = {
      {Text(CPString() = 'x'), "x"},
      {Text(CPString() = 42), "42"},
      {Text(CPString() = -7L), "-7"},
      {Text(CPString() = static_cast<short>(-3)), "-3"},
      {Text(CPString() = 1.5f), "1.50000"},
      {Text(CPString() = 2.25), "2.250000"},
      {Text(CPString("n=") + 5), "n=5"},
      {Text(CPString("n=") + 5L), "n=5"},
      {Text(CPString("n=") + 'c'), "n=c"},
      {Text(CPString("n=") + static_cast<short>(6)), "n=6"},
      {Text(CPString("n=") + 0.5f), "n=0.50000"},
      {Text(CPString("n=") + 0.25), "n=0.250000"},
  };
  for (const Case& c : rgCases) EXPECT_EQ(c.strGot, c.szExpected);
}

TEST_F(CPStringTest, NumbersIgnoreTheProcessLocale) {
  // A locale with a decimal comma, when the system has one.
  const char* szOld = setlocale(LC_ALL, nullptr);
  // setlocale may return null, and "C" is then the locale restored at the end.
  std::string strOld = szOld ? szOld : "C";
  // If this locale is not installed the call fails and the test runs under the old locale, still
  // checking that a point is used.
  setlocale(LC_ALL, "de_DE.UTF-8");
  CPString s;
  s = 2.5;
  EXPECT_EQ(Text(s), "2.500000");
  EXPECT_DOUBLE_EQ(CPString("3.25").AsFloat(), 3.25);
  setlocale(LC_ALL, strOld.c_str());
}

TEST_F(CPStringTest, ConcatenationForms) {
  CPString empty, ab("ab");
  EXPECT_EQ(Text(ab + CPString("cd")), "abcd");
  EXPECT_EQ(Text(ab + "cd"), "abcd");
  EXPECT_EQ(Text("cd" + ab), "cdab");
  EXPECT_EQ(Text(ab + static_cast<const char*>(nullptr)), "ab");
  EXPECT_EQ(Text(empty + "x"), "x");
  EXPECT_EQ(Text("x" + empty), "x");
  CPString s("abc");
  s += s;  // appending itself
  EXPECT_EQ(Text(s), "abcabc");
  s += static_cast<const char*>(nullptr);
  EXPECT_EQ(Text(s), "abcabc");
}

TEST_F(CPStringTest, CopyFromOwnBuffer) {
  CPString s("hello world");
  // The source "world" points into s's own buffer, so it must be read before that buffer changes.
  s = s.GetBuffer() + 6;
  EXPECT_EQ(Text(s), "world");
  s.Copy(static_cast<const char*>(nullptr));
  EXPECT_EQ(s.Length(), 0u);
}

// A million single-character appends must leave room no more than one increment above what the
// text needs.
TEST_F(CPStringTest, AppendingOneMegabyteStaysCheap) {
  CPString s;
  const uint32_t n = 1u << 20;
  for (uint32_t i = 0; i < n; ++i) s += 'x';
  EXPECT_EQ(s.Length(), n);
  EXPECT_EQ(s.Size() % 32, 0u);  // reported capacity keeps its increments
  EXPECT_LE(s.Size(), n + 1 + 32);
}

// Appending one character at a time from various starting buffers: after
// every character the text, its terminator, the cached CRC and the reported
// capacity (grown by one increment whenever the text no longer fits) must be
// what a plain model says, and copies taken on the way must keep their text.
TEST_F(CPStringTest, AppendCharMatchesModel) {
  struct Case {
    const char* szName;
    const char* szStart;  // nullptr: no buffer
    int nAdopt;           // 0: Copy; 1: adopt malloc'd storage; 2: borrow storage
    uint32_t nAdoptSize;  // storage bytes when adopting
    int16_t nDelta;       // class-wide increment while appending
  };
  const Case rgCase[] = {
      {"no buffer", nullptr, 0, 0, 32},
      {"text", "abc", 0, 0, 32},
      {"31 chars fill 32", "0123456789012345678901234567890", 0, 0, 32},
      {"delta 64", "abc", 0, 0, 64},
      {"delta 2", "abc", 0, 0, 2},
      {"owned storage, full", "abcdefg", 1, 8, 32},
      {"owned storage, odd size", "ab", 1, 5, 32},
      {"borrowed storage, full", "abcdefg", 2, 8, 32},
  };
  for (const Case& c : rgCase) {
    SCOPED_TRACE(c.szName);
    char rgcBorrowed[16] = {};
    CPString s;
    std::string strModel = c.szStart != nullptr ? c.szStart : "";
    // With 1, Adopt takes the malloc'd block as the string's storage. With 0, it borrows the
    // array, which must still hold its start text at the end.
    if (c.nAdopt == 1) {
      char* pc = static_cast<char*>(malloc(c.nAdoptSize));
      ASSERT_NE(pc, nullptr);
      memcpy(pc, c.szStart, strlen(c.szStart) + 1);
      s.Adopt(pc, c.nAdoptSize, 1);
    } else if (c.nAdopt == 2) {
      ASSERT_LE(c.nAdoptSize, sizeof rgcBorrowed);
      memcpy(rgcBorrowed, c.szStart, strlen(c.szStart) + 1);
      s.Adopt(rgcBorrowed, c.nAdoptSize, 0);
    } else if (c.szStart != nullptr) {
      s = c.szStart;
    }
    // Set after the start text is in place, so only the appends use this increment.
    DynaBuffer::_set_nDeltaSize(c.nDelta);
    CPString strSnapshot;
    std::string strSnapshotModel;
    for (int i = 0; i < 300; ++i) {
      const uint32_t nSizeBefore = s.Size();
      const char ch = static_cast<char>('A' + i % 26);
      s += ch;
      strModel += ch;
      ASSERT_EQ(Text(s), strModel) << "after " << i + 1;
      ASSERT_EQ(s._get_szBuffer()[s.Length()], '\0');
      ASSERT_EQ(s._get_pdybuf()->_get_nLength(), s.Length() + 1);
      uint16_t nExpectedCRC = 0;
      // The expected CRC covers the whole model text from a zero seed, so s must keep its cached
      // CRC current after every append.
      crc16::lCalc(strModel.data(), &nExpectedCRC, static_cast<long>(strModel.size()));
      ASSERT_EQ(s._get_nCRC(), nExpectedCRC) << "after " << i + 1;
      // Skipped only when the string had no buffer before this append.
      if (nSizeBefore != 0) {
        // Room for the text and its terminator, grown only when needed, and
        // then by exactly one increment (copying a shared buffer makes a new
        // one, which puts the class-wide increment back to 32 first).
        const uint32_t nNeed = static_cast<uint32_t>(strModel.size()) + 1;
        // Read after the append. For example, "31 chars fill 32" has 32 bytes of room and its
        // first append needs 33, so the room grows to 64. "ab" adopted in 5 bytes grows to 37 when
        // the text reaches 5 characters and needs 6.
        const uint32_t nDelta = DynaBuffer::_get_nDeltaSize();
        const uint32_t nExpected = nNeed <= nSizeBefore ? nSizeBefore : nSizeBefore + nDelta;
        ASSERT_EQ(s.Size(), nExpected) << "after " << i + 1;
      }
      if (i == 40) {
        strSnapshot = s;  // shared from here: the next append must copy
        strSnapshotModel = strModel;
      }
    }
    EXPECT_EQ(Text(strSnapshot), strSnapshotModel);
    EXPECT_NE(strSnapshot._get_pdybuf(), s._get_pdybuf());
    if (c.nAdopt == 2) {
      EXPECT_EQ(std::string(rgcBorrowed), c.szStart);
    }  // caller's array untouched
  }
  DynaBuffer::_set_nDeltaSize(32);
}

// Writing through [] on a shared string makes a private copy first, and the CRC becomes the same
// as that of a fresh "aXc".
TEST_F(CPStringTest, IndexIsBoundedAndWritesArePrivate) {
  CPString a("abc");
  CPString b(a);
  uint16_t nCRC = a._get_nCRC();
  b[1] = 'X';
  EXPECT_EQ(Text(a), "abc");
  EXPECT_EQ(Text(b), "aXc");
  EXPECT_NE(b._get_nCRC(), nCRC);
  EXPECT_EQ(b._get_nCRC(), CPString("aXc")._get_nCRC());
  // For indexes out of range, including the terminator's index 3, the returned reference takes
  // writes that never reach the text.
  for (long lIndex : {-1L, 3L, 4L, 1000L}) {
    char& rc = b[lIndex];
    rc = 'Z';
    EXPECT_EQ(Text(b), "aXc") << lIndex;
  }
  const CPString& cb = b;
  EXPECT_EQ(cb[0], 'a');
  // The const form reads the terminator at index 3 and gives '\0' for a negative index.
  EXPECT_EQ(cb[3], '\0');
  EXPECT_EQ(cb[-5], '\0');
}

// The size counts the terminator: size 5 gives "hell", size 0 writes nothing, and no byte past the
// size changes.
TEST_F(CPStringTest, StrCpyAndStrCat) {
  CPString s("hello"), empty;
  char rgc[16];
  struct Case {
    uint32_t nSize;
    const char* szExpected;
  } rgCases[] = {{16, "hello"}, {6, "hello"}, {5, "hell"}, {1, ""}};
  for (const Case& c : rgCases) {
    memset(rgc, '#', sizeof rgc);
    s.StrCpy(rgc, c.nSize);
    EXPECT_STREQ(rgc, c.szExpected) << c.nSize;
    if (c.nSize < sizeof rgc) {
      EXPECT_EQ(rgc[c.nSize], '#');
    }  // nothing written beyond
  }
  memset(rgc, '#', sizeof rgc);
  s.StrCpy(rgc, 0);
  EXPECT_EQ(rgc[0], '#');
  empty.StrCpy(rgc, sizeof rgc);
  EXPECT_STREQ(rgc, "");
  strcpy(rgc, "ab");
  s.StrCat(rgc);
  EXPECT_STREQ(rgc, "abhello");
  char rgcSmall[6] = "ab";
  rgcSmall[5] = '#';
  // The limit covers the whole buffer: "ab" plus "he" plus the terminator fill 5 bytes, and index
  // 5 keeps its '#'.
  s.StrCat(rgcSmall, 5);
  EXPECT_STREQ(rgcSmall, "abhe");
  EXPECT_EQ(rgcSmall[5], '#');
  // A string without a buffer compares below any text.
  EXPECT_EQ(empty.StrCmp("a"), -1);
  EXPECT_EQ(s.StrCmp("hello"), 0);
  EXPECT_LT(s.StrCmp("i"), 0);
}

// The stored length counts the terminator, so 3 leaves "ab". A length past the room is clamped to
// Size with a terminator in the last byte, and the shared copy keeps "abcdef".
TEST_F(CPStringTest, SetLengthStaysInStorageAndTerminates) {
  CPString s("abcdef");
  CPString shared(s);
  s._set_nLength(3);
  EXPECT_EQ(Text(s), "ab");
  EXPECT_EQ(Text(shared), "abcdef");
  s._set_nLength(100000);
  EXPECT_EQ(s._get_pdybuf()->_get_nLength(), s.Size());
  EXPECT_EQ(s.GetBuffer()[s.Size() - 1], '\0');
}

// With a second argument of 1 the result is the last match: '.' at 3 in "a.b.c" and 'a' at 0 in
// "abc". A result of -1 means not found, which is also what an empty string gives.
TEST_F(CPStringTest, FindChar) {
  CPString s("a.b.c"), empty;
  EXPECT_EQ(s.FindChar('.', 0), 1);
  EXPECT_EQ(s.FindChar('.', 1), 3);
  EXPECT_EQ(CPString("abc").FindChar('a', 1), 0);
  EXPECT_EQ(s.FindChar('x', 0), -1);
  EXPECT_EQ(empty.FindChar('a', 0), -1);
  long lPos = -1;
  // ContainsChar answers 1 or 0 and, when the character is found, puts its position in lPos.
  EXPECT_EQ(s.ContainsChar('b', &lPos), 1);
  EXPECT_EQ(lPos, 2);
  EXPECT_EQ(s.ContainsChar('z', &lPos), 0);
}

TEST_F(CPStringTest, PositionsBeyond16BitsAreNotWrapped) {
  std::string strLong(40000, 'a');
  strLong += 'x';
  CPString s(strLong.c_str());
  EXPECT_EQ(s.FindChar('x', 0), -1);  // index 40000 does not fit: not found
  long lPos = 0;
  // ContainsSubString is not limited to 16 bits: "ax" starts at 39999, and that is also the
  // position of the last "a" when searching from the end.
  EXPECT_EQ(s.ContainsSubString("ax", &lPos, 0), 1);
  EXPECT_EQ(lPos, 39999);
  EXPECT_EQ(s.ContainsSubString("a", &lPos, 1), 1);
  EXPECT_EQ(lPos, 39999);
  int16_t rgn[4];
  // Split gives 0 fields for a text this long.
  EXPECT_EQ(s.Split(',', rgn, 0), 0);
}

// lPos starts at -9, so each case shows that it stays untouched when nothing matches, including a
// pattern longer than the text.
TEST_F(CPStringTest, ContainsSubString) {
  CPString s("abcabc");
  struct Case {
    const char* szPattern;
    int16_t bFromEnd;
    int16_t nResult;
    long lPos;
  } rgCases[] = {{"bc", 0, 1, 1}, {"bc", 1, 1, 4}, {"abc", 1, 1, 3},
                 {"x", 0, 0, -9}, {"x", 1, 0, -9}, {"abcabcd", 0, 0, -9}};
  for (const Case& c : rgCases) {
    long lPos = -9;
    EXPECT_EQ(s.ContainsSubString(c.szPattern, &lPos, c.bFromEnd), c.nResult) << c.szPattern;
    EXPECT_EQ(lPos, c.lPos) << c.szPattern << " " << c.bFromEnd;
  }
  long lPos = -9;
  EXPECT_EQ(CPString().ContainsSubString("a", &lPos), 0);
  EXPECT_EQ(s.ContainsSubString(nullptr, &lPos), 0);
  EXPECT_EQ(lPos, -9);
}

TEST_F(CPStringTest, TerminateReplaceSubstitute) {
  CPString s("path/to/file");
  // TerminateAfterSubString cuts the text right after the first match of "to". A pattern that is
  // not found answers 0 and keeps the text.
  EXPECT_EQ(s.TerminateAfterSubString("to"), 1);
  EXPECT_EQ(Text(s), "path/to");
  EXPECT_EQ(s.TerminateAfterSubString("zz"), 0);
  EXPECT_EQ(Text(s), "path/to");

  CPString r("a-b-c");
  EXPECT_EQ(r.ReplaceSubString("-", "+", 0), 1);
  EXPECT_EQ(Text(r), "a+b-c");
  EXPECT_EQ(r.ReplaceSubString("-", "==", 1), 1);
  EXPECT_EQ(Text(r), "a+b==c");
  EXPECT_EQ(r.ReplaceSubString("q", "x", 0), 0);

  CPString t("one two one");
  // Substitute changes only the first match. When the string is its own replacement, "two" in "1
  // two one" is replaced by "1 two one", which gives "1 1 two one one".
  EXPECT_EQ(t.Substitute("one", CPString("1")), 1);
  EXPECT_EQ(Text(t), "1 two one");
  EXPECT_EQ(t.Substitute("three", CPString("3")), 0);
  EXPECT_EQ(t.Substitute("two", t), 1);  // the replacement may be the string itself
  EXPECT_EQ(Text(t), "1 1 two one one");
}

// Results longer than 1024 are refused. Replacing the "-" after 1000 a's with 25 b's would reach
// 1025, so the call answers 0 and keeps the text; 24 b's reach exactly 1024 and pass.
TEST_F(CPStringTest, ReplaceBeyondLimitLogsAndKeepsText) {
  corvane_test::TempDir dir;
  std::string strLog = dir.str() + "/replace.log";
  _get_gexeptnsThe()->_set_szFilePath(strLog.c_str());
  CPString s(std::string(1000, 'a').c_str());
  s += "-";
  EXPECT_EQ(s.ReplaceSubString("-", std::string(25, 'b').c_str(), 0), 0);
  EXPECT_EQ(s.Length(), 1001u);
  EXPECT_EQ(s.ReplaceSubString("-", std::string(24, 'b').c_str(), 0), 1);  // exactly 1024
  EXPECT_EQ(s.Length(), 1024u);
  CPString big(std::string(1025, 'a').c_str());
  // A string that is already 1025 long is refused even for a replacement of the same length.
  EXPECT_EQ(big.ReplaceSubString("a", "b", 0), 0);
  // The log must hold at least two length messages. Reading stops at 4095 bytes, which leaves room
  // for the terminator.
  FILE* pf = fopen(strLog.c_str(), "r");
  ASSERT_NE(pf, nullptr);
  char rgc[4096];
  size_t n = fread(rgc, 1, sizeof rgc - 1, pf);
  rgc[n] = '\0';
  fclose(pf);
  std::string strText(rgc);
  size_t nFirst = strText.find("Message: \"String length exceeded in ReplaceSubString\n");
  ASSERT_NE(nFirst, std::string::npos);
  EXPECT_NE(strText.find("Message: \"String length exceeded", nFirst + 1), std::string::npos);
}

// An argument of 1 turns backslashes into slashes and 0 turns them back.
TEST_F(CPStringTest, MassagePathSeparators) {
  CPString s("a\\b\\c");
  s.MassagePathSeparators(1);
  EXPECT_EQ(Text(s), "a/b/c");
  s.MassagePathSeparators(0);
  EXPECT_EQ(Text(s), "a\\b\\c");
  std::string strLong;
  for (int i = 0; i < 600; ++i) strLong += "ab\\";
  CPString l(strLong.c_str());
  l.MassagePathSeparators(1);  // longer than 1024: still converted, and it ends
  EXPECT_EQ(l.FindChar('\\', 0), -1);
  EXPECT_EQ(l.Length(), strLong.size());
}

TEST_F(CPStringTest, ExtractSubString) {
  CPString s("hello");
  struct Case {
    int16_t nFrom, nTo;
    int16_t nResult;
    const char* szOut;
  } rgCases[] = {{1, 99, 1, "ello"}, {3, 2, 1, ""}, {9, 12, 0, "untouched"},
                 {0, 0, 1, "h"},     {5, 9, 1, ""}, {-1, 2, 0, "untouched"}};
  for (const Case& c : rgCases) {
    CPString out("untouched");
    EXPECT_EQ(s.ExtractSubString(&out, c.nFrom, c.nTo), c.nResult) << c.nFrom << ".." << c.nTo;
    EXPECT_EQ(Text(out), c.szOut) << c.nFrom << ".." << c.nTo;
  }
  // The output may be the source string itself.
  CPString self("hello");
  self.ExtractSubString(&self, 1, 3);
  EXPECT_EQ(Text(self), "ell");
}

TEST_F(CPStringTest, ExtractBetweenDelimiters) {
  struct Case {
    const char* sz;
    int16_t nResult;
    const char* szOut;
  } rgCases[] = {
      {"(ab)", 1, "ab"}, {"(a)", 0, "-"}, {"x(abc)y", 1, "abc"}, {"ab)", 0, "-"}, {")ab(", 0, "-"}};
  for (const Case& c : rgCases) {
    CPString out("-");
    EXPECT_EQ(CPString(c.sz).ExtractBetweenDelimiters(&out, '(', ')'), c.nResult) << c.sz;
    EXPECT_EQ(Text(out), c.szOut) << c.sz;
  }
}

// The bounds array has one entry per field plus one for the end. It holds the delimiter positions
// when bAfter is 0 and the positions just past them when it is 1. An empty text is one empty
// field, and "," is two fields.
TEST_F(CPStringTest, SplitBounds) {
  struct Case {
    const char* sz;
    int16_t bAfter;
    int16_t nFields;
    std::vector<int16_t> vBounds;
  } rgCases[] = {{"a,b,c", 0, 3, {0, 1, 3, 5}},
                 {"a,b,c", 1, 3, {0, 2, 4, 5}},
                 {"", 0, 1, {0, 0}},
                 {",", 0, 2, {0, 0, 1}}};
  for (const Case& c : rgCases) {
    int16_t rgn[8] = {};
    EXPECT_EQ(CPString(c.sz).Split(',', rgn, c.bAfter), c.nFields) << c.sz;
    EXPECT_EQ(std::vector<int16_t>(rgn, rgn + c.vBounds.size()), c.vBounds) << c.sz;
  }
  int16_t rgnSmall[3] = {-1, -1, -1};
  // Given room for only 2 bounds, Split writes two entries yet still returns the full count of 4
  // fields.
  EXPECT_EQ(CPString("a,b,c,d").Split(',', rgnSmall, 2, 0), 4);
  EXPECT_EQ(rgnSmall[1], 1);
  EXPECT_EQ(rgnSmall[2], -1);  // beyond the given room: untouched
}

// Every field after the first keeps its leading delimiter, and a null output's field is joined to
// the field before it.
TEST_F(CPStringTest, SplitIntoStrings) {
  CPString a, b, c;
  EXPECT_EQ(CPString("x,y,z").Split(',', &a, &b, &c), 3);
  EXPECT_EQ(Text(a), "x");
  EXPECT_EQ(Text(b), ",y");
  EXPECT_EQ(Text(c), ",z");
  CPString d, e;
  EXPECT_EQ(CPString("1,2,3,4").Split(',', &d, nullptr, &e), 4);
  EXPECT_EQ(Text(d), "1,2");  // the absent second output's field joins the first
  EXPECT_EQ(Text(e), ",3,4");
}

// AsInt stops at the first non-digit and clamps overflow to LONG_MAX, while AsFloat reads
// exponents. So "2.5e2" is 2 as an integer and 250 as a float.
TEST_F(CPStringTest, NumericConversion) {
  struct Case {
    const char* sz;
    long lInt;
    double dbFloat;
  } rgCases[] = {{"42abc", 42, 42.0},
                 {"", 0, 0.0},
                 {"  -17", -17, -17.0},
                 {"x1", 0, 0.0},
                 {"2.5e2", 2, 250.0},
                 {"+8", 8, 8.0},
                 {"99999999999999999999999", LONG_MAX, 1e23}};
  for (const Case& c : rgCases) {
    EXPECT_EQ(CPString(c.sz).AsInt(), c.lInt) << c.sz;
    EXPECT_DOUBLE_EQ(CPString(c.sz).AsFloat(), c.dbFloat) << c.sz;
  }
  EXPECT_EQ(CPString().AsInt(), 0);
}

TEST_F(CPStringTest, IsNumericAndIsWhitespace) {
  struct Case {
    const char* sz;
    int16_t bNumeric;
  } rgCases[] = {{"", 1},     {"1.5e-3", 1}, {"+-2", 1},   {"1.2.3", 0}, {"1E5", 0},
                 {"+-+1", 0}, {"2^3", 1},    {"2^3^4", 0}, {" 12 ", 1},  {"\xc3\xa9", 0}};
  // Accepted: an empty text, a lowercase exponent, one '^' and surrounding spaces. Rejected: a
  // second point, an uppercase E, a third sign, a second '^' and bytes above 0x7F.
  for (const Case& c : rgCases) EXPECT_EQ(CPString(c.sz).IsNumeric(), c.bNumeric) << c.sz;
  EXPECT_EQ(CPString("").IsWhitespace(), 1);
  EXPECT_EQ(CPString(" \t\n").IsWhitespace(), 1);
  EXPECT_EQ(CPString(" a ").IsWhitespace(), 0);
  // Byte 0xA0 does not count as whitespace.
  EXPECT_EQ(CPString("\xa0").IsWhitespace(), 0);
}

// Case changes touch only ASCII letters, and bytes above 0x7F stay as they were.
TEST_F(CPStringTest, CaseAndReverseLeaveHighBytesAlone) {
  CPString s("Ab\xc3\xa9z");
  s.UpperCase();
  EXPECT_EQ(Text(s), "AB\xc3\xa9Z");
  s.LowerCase();
  EXPECT_EQ(Text(s), "ab\xc3\xa9z");
  CPString r("abc");
  r.Reverse();
  EXPECT_EQ(Text(r), "cba");
}

TEST_F(CPStringTest, Filter) {
  struct Case {
    const char* sz;
    long lFlags;
    const char* szExpected;
  } rgCases[] = {
      {"  ab c  ", 0x27, "ABC"},
      {" a b ", 7, "ab"},
      {"hello wORLD", 0x40, "Hello World"},
      {"fooBarBAZ", 0x1000, "foo Bar BAZ"},
      {"  x y  ", 0, "x y  "},            // leading space always goes
      {"..a.b..", 0x100 | 0x200, "a.b"},  // leading and trailing punctuation
      {"a.b,c", 0x400, "abc"},            // inner punctuation
      {"MiXeD", 0x10, "mixed"},
      {"", 0x27, ""},
      {"  \xc3\xa9t\xc3\xa9  ", 0x22,
       "\xc3\xa9T\xc3\xa9"},  // high bytes are neither space nor letters
      {" ;; ", 0x202, ""},
  };
  for (const Case& c : rgCases) {
    CPString s(c.sz);
    // Each row pins the output of one flag combination, and Filter answers 1 in every case.
    EXPECT_EQ(s.Filter(c.lFlags), 1);
    EXPECT_EQ(Text(s), c.szExpected) << "'" << c.sz << "' 0x" << std::hex << c.lFlags;
  }
  CPString s(" a b ");
  EXPECT_EQ(s.RemoveSpaces(), 1);
  EXPECT_EQ(Text(s), "ab");
}

// SPrintF returns the length it wrote, makes a private copy of a shared buffer before writing, and
// leaves at least 4096 bytes of room.
TEST_F(CPStringTest, SPrintF) {
  CPString s("old");
  EXPECT_EQ(s.SPrintF("%s=%d", "x", 5), 3);
  EXPECT_EQ(Text(s), "x=5");
  CPString shared(s);
  s.SPrintF("%ld", 123456789L);
  EXPECT_EQ(Text(shared), "x=5");
  EXPECT_EQ(Text(s), "123456789");
  EXPECT_GE(s.Size(), 4096u);
}

// A 5000-byte result, or a null format, must end the process with exit code 204 and a message
// naming the check that failed.
TEST_F(CPStringDeathTest, SPrintFChecks) {
  std::string strBig(5000, 'x');
  EXPECT_EXIT(
      {
        CPString s;
        s.SPrintF("%s", strBig.c_str());
      },
      ::testing::ExitedWithCode(204), "util/pstring  Line [0-9]+ : retValue < lMaxSprintfSize");
  EXPECT_EXIT(
      {
        CPString s;
        const char* szNone = nullptr;
        s.SPrintF(szNone);
      },
      ::testing::ExitedWithCode(204), "util/pstring  Line [0-9]+ : szFormat");
}

// Both regular-expression calls answer 0 and leave the text unchanged.
TEST_F(CPStringTest, RegularExpressionsChangeNothing) {
  CPString s("abc");
  EXPECT_EQ(s.MatchRegularExpression("a.*"), 0);
  EXPECT_EQ(s.SubstituteRegularExpression("a", "b", 0), 0);
  EXPECT_EQ(Text(s), "abc");
}

TEST_F(CPStringTest, AdoptTakesStorage) {
  char* pc = static_cast<char*>(malloc(10));
  strcpy(pc, "abc");
  CPString s;
  // With 1, Adopt keeps the given malloc'd block as the buffer. For the borrowed three-byte array
  // with no terminator, index 3 lies past the array, so the text must be held in other storage.
  s.Adopt(pc, 10, 1);
  EXPECT_EQ(Text(s), "abc");
  EXPECT_EQ(s.GetBuffer(), pc);
  char rgc[3] = {'x', 'y', 'z'};  // no terminator within the array
  s.Adopt(rgc, sizeof rgc, 0);
  EXPECT_EQ(Text(s), "xyz");
  EXPECT_EQ(s.GetBuffer()[3], '\0');
}

// An empty string is written in a form that reads back with length 0. Malformed input throws
// ulPalladinAbort as a uint32_t instead of returning.
TEST_F(CPStringTest, StreamRoundTrip) {
  CPString s("text"), none;
  std::stringstream ss;
  ss << s << none;
  CPString a("x"), b("y");
  ss >> a >> b;
  EXPECT_EQ(Text(a), "text");
  EXPECT_EQ(b.Length(), 0u);
  std::istringstream bad(std::string("\xff\x01", 2));
  try {
    bad >> a;
    ADD_FAILURE() << "no abort";
  } catch (uint32_t ul) {
    EXPECT_EQ(ul, ulPalladinAbort);
  }
}

// A stream buffer that reports -1 characters available.
class NothingAvailable : public std::streambuf {
 protected:
  // A result of -1 tells the stream that no characters can be read.
  std::streamsize showmanyc() override { return -1; }
};

// ReadIStream replaces the text with what the stream holds and returns its length. With nothing
// available it answers 0 and leaves the string empty.
TEST_F(CPStringTest, ReadIStream) {
  std::istringstream is("abcdef");
  CPString s("old");
  EXPECT_EQ(s.ReadIStream(is), 6);
  EXPECT_EQ(Text(s), "abcdef");
  NothingAvailable sb;
  std::istream isNone(&sb);
  EXPECT_EQ(s.ReadIStream(isNone), 0);
  EXPECT_EQ(s.Length(), 0u);
}

// UTF-8 to wide and back must give the same bytes, including for a four-byte character. The wide
// constructor leaves at least 1024 bytes of room.
TEST_F(W32StringTest, WideRoundTrip) {
  W32String s;
  s = "h\xc3\xa9llo \xf0\x9f\x98\x80";
  wchar_t* pwsz = nullptr;
  ASSERT_EQ(s.GetAsUniCode(&pwsz), 1);
  ASSERT_NE(pwsz, nullptr);
  EXPECT_EQ(std::wstring(pwsz), std::wstring(L"h\u00e9llo \U0001F600"));
  W32String t(&pwsz);
  EXPECT_EQ(Text(t), Text(s));
  EXPECT_GE(t.Size(), 1024u);
  W32String u;
  EXPECT_EQ(u.SetFromUniCode(&pwsz), 1);
  EXPECT_EQ(Text(u), Text(s));
  W32String::DestroyUniCodeString(pwsz);
  W32String empty;
  // A non-null marker value shows that GetAsUniCode sets the pointer to null for an empty string.
  pwsz = reinterpret_cast<wchar_t*>(1);
  EXPECT_EQ(empty.GetAsUniCode(&pwsz), 1);
  EXPECT_EQ(pwsz, nullptr);
  wchar_t* pwszNone = nullptr;
  W32String fromNone(&pwszNone);
  EXPECT_EQ(fromNone.Length(), 0u);
}

TEST_F(W32StringTest, LongWideTextIsSizedByItsEncoding) {
  // 1000 characters of three bytes each make 3000 bytes, more than a 1024-byte room, so both the
  // setter and the constructor must size by the encoded length.
  std::wstring wstr(1000, L'\u20ac');  // three bytes each in UTF-8
  wchar_t* pwsz = wstr.data();
  W32String s;
  EXPECT_EQ(s.SetFromUniCode(&pwsz), 1);
  EXPECT_EQ(s.Length(), 3000u);
  W32String t(&pwsz);
  EXPECT_EQ(t.Length(), 3000u);
}

// The four bytes before the returned pointer hold the byte length: "a" plus a surrogate pair is 3
// UTF-16 units, so 6 bytes. Destroying a null pointer is allowed.
TEST_F(W32StringTest, Bstr) {
  W32String s;
  s = "a\xf0\x9f\x98\x80";
  char16_t* pbstr = s.GetAsBSTR();
  ASSERT_NE(pbstr, nullptr);
  EXPECT_EQ(std::u16string(pbstr), std::u16string(u"a\U0001F600"));
  uint32_t nBytes;
  memcpy(&nBytes, reinterpret_cast<char*>(pbstr) - 4, 4);
  EXPECT_EQ(nBytes, 6u);
  W32String::DestroyBSTRString(pbstr);
  W32String::DestroyBSTRString(nullptr);
}

// Formats in uppercase inside braces and parses either case. A missing brace, a non-hex digit or a
// wrong separator makes the parse answer 0.
TEST_F(W32StringTest, GuidText) {
  GUID guid = {0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
  W32String s;
  EXPECT_EQ(s.SetFromGUID(guid), 1);
  EXPECT_EQ(Text(s), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  GUID back = {};
  EXPECT_EQ(s.GetAsGUID(&back), 1);
  EXPECT_TRUE(back == guid);
  s = "{12345678-9abc-def0-0123-456789abcdef}";
  EXPECT_EQ(s.GetAsGUID(&back), 1);
  EXPECT_TRUE(back == guid);
  for (const char* sz :
       {"", "12345678-9ABC-DEF0-0123-456789ABCDEF", "{12345678-9ABC-DEF0-0123-456789ABCDEG}",
        "{12345678+9ABC-DEF0-0123-456789ABCDEF}", "{12345678-9ABC-DEF0-0123-456789ABCDEF"}) {
    s = sz;
    EXPECT_EQ(s.GetAsGUID(&back), 0) << sz;
  }
}

}  // namespace

// Each invalid byte becomes U+FFFD. This covers a stray 0xFF, a cut-off two-byte lead, and each of
// the three bytes of an encoded surrogate.
TEST(Utf8ToUtf16Test, ConvertsAndReplacesBadBytes) {
  struct Case {
    std::string strIn;
    std::u16string strOut;
  } cases[] = {
      {"abc", u"abc"},
      {"\xC3\xBC", u"\u00FC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
  };
  for (const Case& c : cases)
    EXPECT_EQ(palladin::Utf8ToUtf16(c.strIn.data(), c.strIn.size()), c.strOut);
}
