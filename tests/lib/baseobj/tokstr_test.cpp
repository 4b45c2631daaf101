/*
 * Tests the token stream library through scanned text: scanning, reading with look-ahead and reset
 * points, placeholder substitution, the byte form and the rebuilt source text. Each test builds
 * streams with Held so reference counts return to their start, and reads them back through helpers
 * such as Text, ReadAll, Raw and Items. Tables of cases check each behaviour, and CodeOf turns a
 * thrown Exception into its code so that refusals compare as plain numbers.
 */
#include <palladin/baseobj/tokstr.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <palladin/baseobj/lex.h>

#include "tests/lib/util/instance_guard.h"

using namespace palladin;

namespace {

using palladin_test::InstanceGuardTest;

// Every test leaves the number of live library objects (tokens, buckets,
// streams) where it found it.
class TokenStreamTest : public InstanceGuardTest {
 protected:
  // Exception::_set_bDisableMessageBoxes(1) is set before any test body and reset in TearDown, so
  // a refused call only throws and every test can check its code.
  void SetUp() override {
    InstanceGuardTest::SetUp();
    Exception::_set_bDisableMessageBoxes(1);
  }
  void TearDown() override {
    Exception::_set_bDisableMessageBoxes(0);
    InstanceGuardTest::TearDown();
  }
};

// A counted stream released at the end of the scope.
struct Held {
  TokenStream* pts;
  // The stream starts with the one reference taken here, and the destructor's Release drops it, so
  // the stream is freed at scope end unless another stream still holds it.
  Held() : pts(new TokenStream()) { pts->AddRef(); }
  ~Held() { pts->Release(); }
  TokenStream* operator->() const { return pts; }
  // Copying is deleted because two Held objects sharing pts would each Release it once, which is
  // one release too many.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

// A null token reads as "<null>", so tables can compare "no token" as a string too.
std::string Text(const Token* ptok) {
  if (ptok == nullptr) return "<null>";
  std::string str(ptok->TextLength(6), '\0');
  // The buffer gets one byte more than the text length, so the terminator fits behind the text
  // that the std::string already holds.
  ptok->FetchAsString(str.data(), str.size() + 1, 6);
  return str;
}

// The texts GetToken gives until the end, separated by spaces.
std::string ReadAll(TokenStream* pts) {
  std::string str;
  // GetToken answers null at the end; it also follows placeholder substitutions, so templates read
  // as their expanded text.
  for (Token* ptok; (ptok = pts->GetToken()) != nullptr;) {
    if (!str.empty()) str += ' ';
    str += Text(ptok);
  }
  return str;
}

std::string Raw(TokenStream* pts) {
  CPString str;
  // These flags lay the tokens on one line with single spaces and no indenting, as DumpTextTable
  // shows: "a { b ; }" stays "a { b ; }".
  pts->DumpText(&str, 1, 0);
  return str._get_szBuffer();
}

std::string Produced(TokenStream* pts) {
  CPString str;
  // ProduceBuffer may throw 307 when the layout is too large; Produced lets that propagate to the
  // caller.
  pts->ProduceBuffer(&str);
  return str._get_szBuffer();
}

// Type and text of every token, comments after the tokens.
struct Item {
  uint16_t nType;
  std::string strText;
  bool operator==(const Item& o) const { return nType == o.nType && strText == o.strText; }
};

std::vector<Item> Items(TokenStream* pts) {
  std::vector<Item> v;
  // Tokens come first, then comments, so two streams compare equal only when both lists match in
  // order.
  for (const CPList* plst : {&pts->_get_lstTokens(), &pts->_get_lstComments()})
    for (CPBucket* pbkt = plst->_get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext) {
      const Token* ptok = static_cast<const Token*>(pbkt->_get_pvData());
      v.push_back({ptok->_get_nDataType(), Text(ptok)});
    }
  return v;
}

// Only Exception is caught; it answers 0 when fn returns normally, and any other exception type
// passes through to the test.
int CodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (Exception& e) {
    return e._get_nException();
  }
  return 0;
}

// --------------------------------------------------------------------------
// Scanning and reading

TEST_F(TokenStreamTest, ScanBufferKeepsTokensAndCommentsApart) {
  Held ts;
  EXPECT_EQ(ts->ScanBuffer("a = 1; // one\n/* two */ b\n"), 1);
  EXPECT_EQ(ts->Length(), 5);
  EXPECT_EQ(ts->CommentCount(), 2);
  EXPECT_EQ(Raw(ts.pts), "a = 1 ; b");
  const CPBucket* pbkt = ts->_get_lstComments()._get_pbktHead();
  // The stored comment text keeps its own // marker.
  EXPECT_EQ(Text(static_cast<Token*>(pbkt->_get_pvData())), "// one");
  // Every token holds exactly the stream's reference.
  for (pbkt = ts->_get_lstTokens()._get_pbktHead(); pbkt; pbkt = pbkt->pbktNext)
    EXPECT_EQ(static_cast<Token*>(pbkt->_get_pvData())->_get_nRefCount(), 1);
  // A second scan appends tokens and replaces the comments.
  ts->ScanBuffer("c /* three */");
  EXPECT_EQ(Raw(ts.pts), "a = 1 ; b c");
  ASSERT_EQ(ts->CommentCount(), 1);
  EXPECT_EQ(Text(static_cast<Token*>(ts->_get_lstComments()._get_pbktHead()->_get_pvData())),
            "/* three */");
  // The backslash continues words.
  Held ts2;
  // Both backslashes sit inside the word, so the whole text is a single token.
  ts2->ScanBuffer("a\\\\b");
  EXPECT_EQ(ts2->Length(), 1);
}

TEST_F(TokenStreamTest, ScanBufferErrorLeavesTheStreamAsItWas) {
  Held ts;
  ts->ScanBuffer("a b // c");
  const std::vector<Item> vBefore = Items(ts.pts);
  // The failed scans here answer 292 and leave everything as before, including the comments, which
  // a successful scan would have replaced.
  EXPECT_EQ(CodeOf([&] { ts->ScanBuffer("d e \"unterminated\n"); }), 292);
  EXPECT_EQ(CodeOf([&] { ts->ScanBuffer("x /* open"); }), 292);
  EXPECT_EQ(Items(ts.pts), vBefore);
  // String literals off: the quote is a character.
  ts->ScanBuffer("\"q", 0);
  EXPECT_EQ(Raw(ts.pts), "a b \" q");
}

TEST_F(TokenStreamTest, ReadingWithLookAheadAndResetPoint) {
  Held ts;
  ts->ScanBuffer("a b c d");
  EXPECT_EQ(Text(ts->PeekToken()), "a");
  EXPECT_EQ(Text(ts->PeekNextToken()), "b");
  EXPECT_EQ(Text(ts->GetToken()), "a");
  // With b peeked, ConsumePeekedToken passes over it and answers c, which stays next: FetchToken
  // after the reset point still gives c.
  EXPECT_EQ(Text(ts->ConsumePeekedToken()), "c");
  ts->SetResetPoint();
  EXPECT_EQ(Text(ts->FetchToken()), "c");
  EXPECT_EQ(Text(ts->GetToken()), "d");
  EXPECT_EQ(ts->GetToken(), nullptr);
  EXPECT_EQ(ts->PeekToken(), nullptr);
  // With a reset point set, Reset goes back to it, not to the start.
  ts->Reset();
  EXPECT_EQ(Text(ts->GetToken()), "c");
  ts->ClearResetPoint();
  // Once the reset point is cleared, Reset goes back to the first token.
  ts->Reset();
  EXPECT_EQ(ReadAll(ts.pts), "a b c d");
  // A stream read to its end goes on with tokens appended later.
  EXPECT_EQ(ts->GetToken(), nullptr);
  Token* ptok = new Token();
  ptok->SetValue("f");
  ts->AddToken(ptok);
  EXPECT_EQ(Text(ts->GetToken()), "f");
}

TEST_F(TokenStreamTest, AdvanceAnswersOneOnlyWhenEveryMoveFoundAToken) {
  struct Case {
    int32_t n;
    int16_t nAnswer;
    const char* szNext;  // what GetToken gives afterwards
  };
  // With three tokens, Advance(3) makes three moves that each find a token (a, b, c) and answers
  // 1; Advance(4) has a fourth move that finds none and answers 0. Zero and negative counts move
  // nothing and answer 1.
  const Case kCases[] = {
      {0, 1, "a"},      {-2, 1, "a"},     {1, 1, "b"},
      {3, 1, "<null>"}, {4, 0, "<null>"},  // exactly n - 1 moves found a token
      {9, 0, "<null>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.n);
    Held ts;
    ts->ScanBuffer("a b c");
    EXPECT_EQ(ts->Advance(c.n), c.nAnswer);
    EXPECT_EQ(Text(ts->GetToken()), c.szNext);
  }
}

TEST_F(TokenStreamTest, DeletingTokens) {
  Held ts;
  ts->ScanBuffer("a b c d");
  ts->DeleteFirstToken();
  EXPECT_EQ(Raw(ts.pts), "b c d");
  ts->Reset();
  ts->GetToken();
  ts->DeleteRemainingTokens();
  // DeleteRemainingTokens removes only the tokens after the read position, here c and d behind b.
  EXPECT_EQ(Raw(ts.pts), "b");
  EXPECT_EQ(ts->GetToken(), nullptr);
  ts->DeleteFirstToken();
  // Deleting from an empty stream is not an error; the length just stays 0.
  ts->DeleteFirstToken();
  EXPECT_EQ(ts->Length(), 0);
  // A token shared with another stream survives its removal from one.
  Held ts2;
  ts2->ScanBuffer("x");
  // Copy makes both streams hold token x, so ts2's Clear drops one reference and ts keeps the
  // token alive.
  ts->Copy(ts2.pts);
  ts2->Clear();
  EXPECT_EQ(Raw(ts.pts), "x");
}

// --------------------------------------------------------------------------
// Templates

TEST_F(TokenStreamTest, TemplateSubstitutionTable) {
  struct Case {
    const char* szTemplate;
    const char* szSubstitute;  // null: no substitute stream
    const char* szRead;
  };
  const Case kCases[] = {
      {"print %s ;", "x y", "print x y ;"},
      {"print %s ;", nullptr, "print ;"},
      {"print %s ;", "", "print ;"},
      {"%s", "x", "x"},
      {"%s %s end", "x", "x end"},  // the substitute is exhausted by the first
      {"a %s", "%s", "a"},          // a substitute's own placeholder reads as nothing
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szTemplate);
    Held ts;
    ts->ScanBuffer(c.szTemplate);
    if (c.szSubstitute != nullptr) {
      Held tsSub;
      tsSub->ScanBuffer(c.szSubstitute);
      ts->_set_ptsSubstitute(tsSub.pts);
    }
    EXPECT_EQ(ReadAll(ts.pts), c.szRead);
    // Reset also rewinds the substitute, so a second reading gives the same expansion.
    ts->Reset();
    EXPECT_EQ(ReadAll(ts.pts), c.szRead) << "after Reset";
  }
}

TEST_F(TokenStreamTest, PeekingThroughASubstitution) {
  Held ts;
  ts->ScanBuffer("a %s b");
  Held tsSub;
  tsSub->ScanBuffer("x y");
  ts->_set_ptsSubstitute(tsSub.pts);
  ts->GetToken();
  EXPECT_EQ(Text(ts->PeekToken()), "x");
  // While reading inside the substitute the stream keeps a substitution bucket; it is cleared once
  // reading leaves the substitute, as the check after b shows.
  EXPECT_NE(ts->_get_pbktSubstitution(), nullptr);
  EXPECT_EQ(Text(ts->PeekNextToken()), "y");
  EXPECT_EQ(Text(ts->GetToken()), "x");
  // Peeking past the substitute's last token goes back into the template, giving b.
  EXPECT_EQ(Text(ts->PeekNextToken()), "b");
  EXPECT_EQ(Text(ts->GetToken()), "y");
  EXPECT_EQ(Text(ts->PeekToken()), "b");
  EXPECT_EQ(Text(ts->GetToken()), "b");
  EXPECT_EQ(ts->_get_pbktSubstitution(), nullptr);
  // FetchToken gives the list's own tokens, the placeholder included.
  ts->Reset();
  ts->FetchToken();
  EXPECT_EQ(ts->FetchToken()->MatchToken(kFormatPlaceholderId), 1);
}

TEST_F(TokenStreamTest, SubstituteThatReachesTheStreamIsRefused) {
  Held a, b, c;
  a->ScanBuffer("a %s");
  b->ScanBuffer("b %s");
  c->ScanBuffer("c");
  // Code 101 refuses any substitute chain that leads back to the stream itself, including the
  // direct case.
  EXPECT_EQ(CodeOf([&] { a->_set_ptsSubstitute(a.pts); }), 101);
  b->_set_ptsSubstitute(c.pts);
  a->_set_ptsSubstitute(b.pts);
  // c -> a -> b -> c and b -> a -> b would never end.
  EXPECT_EQ(CodeOf([&] { c->_set_ptsSubstitute(a.pts); }), 101);
  EXPECT_EQ(CodeOf([&] { b->_set_ptsSubstitute(a.pts); }), 101);
  // The refused call changed nothing.
  EXPECT_EQ(b->_get_ptsSubstitute(), c.pts);
  EXPECT_EQ(c->_get_ptsSubstitute(), nullptr);
  EXPECT_EQ(ReadAll(a.pts), "a b c");
  a->_set_ptsSubstitute(nullptr);
  // Only Held's reference is left on b, so clearing a's substitute released the reference a had
  // taken.
  EXPECT_EQ(b->_get_nRefCount(), 1);
}

TEST_F(TokenStreamTest, AddTokenFromATemplateKeepsItsShape) {
  Held ts;
  ts->ScanBuffer("print %s ; end");
  Held tsSub;
  tsSub->ScanBuffer("x y");
  ts->_set_ptsSubstitute(tsSub.pts);
  Held tsOut;
  // Passing the source stream lets AddToken see that a token came through a substitution, so the
  // placeholder is kept and the substituted tokens are placed in an inner stream.
  for (Token* ptok; (ptok = ts->GetToken()) != nullptr;) tsOut->AddToken(ptok, ts.pts);
  // print, the placeholder, ;, end; the substituted tokens in an inner stream.
  EXPECT_EQ(tsOut->Length(), 4);
  TokenStream* ptsInner = tsOut->_get_ptsSubstitute();
  ASSERT_NE(ptsInner, nullptr);
  EXPECT_EQ(Raw(ptsInner), "x y");
  tsOut->Reset();
  EXPECT_EQ(ReadAll(tsOut.pts), "print x y ; end");
  // Each moved token holds one more reference.
  EXPECT_EQ(
      static_cast<Token*>(tsSub->_get_lstTokens()._get_pbktHead()->_get_pvData())->_get_nRefCount(),
      2);
  // The inner stream knows where the parent goes on after it.
  tsOut->Reset();
  // AdvancePastThisStream moves the parent past the part the inner stream supplies, so the next
  // token is the ";" that follows the placeholder.
  tsOut->AdvancePastThisStream(ptsInner);
  EXPECT_EQ(Text(tsOut->GetToken()), ";");
}

// --------------------------------------------------------------------------
// Byte form

TEST_F(TokenStreamTest, ByteFormLayoutAndRoundTrip) {
  Held ts;
  ts->ScanBuffer("x 0x1F \"s\\tq\" // note\n2.5");
  ASSERT_EQ(ts->Length(), 4);
  std::ostringstream os;
  EXPECT_EQ(ts->StreamOut(os), 1);
  const std::string str = os.str();
  ASSERT_GE(str.size(), 6u);
  // The byte form starts with the mark 0xFF and a version byte 2, then a four-byte count with its
  // low byte first: four tokens as 04 00 00 00.
  EXPECT_EQ(static_cast<uint8_t>(str[0]), 0xFF);
  EXPECT_EQ(str[1], 2);
  EXPECT_EQ(str.substr(2, 4), std::string("\x04\0\0\0", 4));
  // The comment count follows the four tokens.
  std::ostringstream osTokens;
  for (CPBucket* pbkt = ts->_get_lstTokens()._get_pbktHead(); pbkt; pbkt = pbkt->pbktNext)
    osTokens << *static_cast<Token*>(pbkt->_get_pvData());
  // Each token is written in its own operator<< form, so the comment count starts right after the
  // mark, the version, the count and those bytes.
  const size_t nAt = 6 + osTokens.str().size();
  EXPECT_EQ(str.substr(6, osTokens.str().size()), osTokens.str());
  EXPECT_EQ(str.substr(nAt, 4), std::string("\x01\0\0\0", 4));

  Held ts2;
  ts2->ScanBuffer("old tokens");
  std::istringstream is(str);
  // StreamIn replaces the "old tokens" instead of appending to them.
  EXPECT_EQ(ts2->StreamIn(is), 1);
  EXPECT_EQ(Items(ts2.pts), Items(ts.pts));
  std::ostringstream os2;
  ts2->StreamOut(os2);
  EXPECT_EQ(os2.str(), str);
  // Read back as text, 0x1F reads as 1f, the \t escape becomes a real tab, and 2.5 is printed with
  // six decimals.
  EXPECT_EQ(ReadAll(ts2.pts), "x 1f \"s\tq\" 2.500000");
}

TEST_F(TokenStreamTest, StreamInVersions) {
  Held ts;
  ts->ScanBuffer("a // c");
  std::ostringstream os;
  ts->StreamOut(os);
  std::string str = os.str();
  struct Case {
    char cVersion;
    int nTokens;
    int nComments;
  };
  // Versions 2 and 1 read the comment too, version 0 reads the token without the comment, and 0x80
  // reads nothing yet still answers 1.
  const Case kCases[] = {{2, 1, 1}, {1, 1, 1}, {0, 1, 0}, {static_cast<char>(0x80), 0, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.cVersion));
    std::string strIn = str;
    strIn[1] = c.cVersion;
    Held ts2;
    std::istringstream is(strIn);
    EXPECT_EQ(ts2->StreamIn(is), 1);
    EXPECT_EQ(ts2->Length(), c.nTokens);
    EXPECT_EQ(ts2->CommentCount(), c.nComments);
  }
}

TEST_F(TokenStreamTest, StreamInRefusesBrokenData) {
  Held tsGood;
  tsGood->ScanBuffer("alpha 12 // c");
  std::ostringstream os;
  tsGood->StreamOut(os);
  const std::string str = os.str();
  struct Case {
    const char* szWhat;
    std::string strData;
  };
  // Here the token count becomes 0x7FFFFFFF, far more tokens than the data holds.
  std::string strHuge = str.substr(0, 2) + std::string("\xff\xff\xff\x7f", 4) + str.substr(6);
  // Here the count claims three tokens where two were written, so the bytes of the comment count
  // are taken for a third token.
  std::string strOneMore = str.substr(0, 2) + std::string("\x03\0\0\0", 4) + str.substr(6);
  const Case kCases[] = {
      {"empty", ""},
      {"other first byte", "\x30" + str.substr(1)},
      {"mark only", str.substr(0, 1)},
      {"inside the token count", str.substr(0, 4)},
      {"inside a token", str.substr(0, 12)},
      {"inside a text", str.substr(0, 25)},
      {"without the comment count", str.substr(0, str.size() - 19)},
      {"count beyond the data", strHuge},
      {"one token more than written", strOneMore},
      {"inside the comment", str.substr(0, str.size() - 1)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szWhat);
    Held ts;
    ts->ScanBuffer("kept // kept");
    const std::vector<Item> vBefore = Items(ts.pts);
    std::istringstream is(c.strData);
    // Every broken input throws 402, and the tokens and comments scanned before stay as they were.
    EXPECT_EQ(CodeOf([&] { ts->StreamIn(is); }), 402);
    EXPECT_EQ(Items(ts.pts), vBefore);
  }
  // The counts are not trusted on a stream that cannot tell its size either.
  struct OneWay : std::streambuf {
    std::string str;
    size_t n = 0;
    explicit OneWay(std::string s) : str(std::move(s)) {}
    // underflow looks at the next byte without taking it and uflow takes it; no seek is provided,
    // so the stream's size cannot be found.
    int_type underflow() override {
      return n < str.size() ? traits_type::to_int_type(str[n]) : traits_type::eof();
    }
    int_type uflow() override {
      return n < str.size() ? traits_type::to_int_type(str[n++]) : traits_type::eof();
    }
  } sb(strHuge);
  std::istream is(&sb);
  Held ts;
  // Even with the huge count and no known size, reading stops with 402 and adds no token.
  EXPECT_EQ(CodeOf([&] { ts->StreamIn(is); }), 402);
  EXPECT_EQ(ts->Length(), 0);
}

// --------------------------------------------------------------------------
// Source text

TEST_F(TokenStreamTest, ProduceBufferRestoresTheLayout) {
  struct Case {
    const char* szSource;
    const char* szProduced;
  };
  // The cases show the rebuilt text: newlines come out as \r\n, 2.50 comes out as "2.5 " so the
  // ")" keeps its column, and hex digits are lowercased.
  const Case kCases[] = {
      {"a = 1;", "a = 1;"},
      {"a\n\n  b", "a\r\n\r\n  b"},
      {"x                 y", "x\t\t y"},  // 17 columns: two tabs and a space
      {"f(1, 2.50); // c\n/* d\ne */ g", "f(1, 2.5 ); // c\r\n/* d\ne */ g"},
      {"0x1F 0xffffffff 0b101", "0x1f 0xffffffff 0b101"},
      {"\"a\\\\b\\\"c\\t\"", "\"a\\\\b\\\"c\\t\""},
      {"#define X \\\n  y", "#define X \\\r\n  y"},
      {"a\\ b", "a\\ b"},  // a word holding a space
      {"traverse_relation", "traverse_relation"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szSource);
    Held ts;
    ts->ScanBuffer(c.szSource);
    EXPECT_EQ(Produced(ts.pts), c.szProduced);
    Held ts2;
    // The rebuilt text must scan back to the same types and texts, not just look alike.
    ts2->ScanBuffer(Produced(ts.pts).c_str());
    EXPECT_EQ(Items(ts2.pts), Items(ts.pts));
  }
}

TEST_F(TokenStreamTest, ProduceBufferKeepsRebuiltTokensApart) {
  // Texts that come out longer than their source, tokens without position,
  // and a line comment ended by a carriage return.
  const char* kSources[] = {
      ".5 7",        "1e4 7",   "a %\\s",
      "// c\rx",     "1e999 x", "- .5",
      "-0 -0x0 -0b", "x\\ .5",  "-0xFFFFFFFF -0b11111111111111111111111111111110",
  };
  for (const char* sz : kSources) {
    SCOPED_TRACE(sz);
    Held ts;
    ts->ScanBuffer(sz);
    Held ts2;
    ts2->ScanBuffer(Produced(ts.pts).c_str());
    EXPECT_EQ(Items(ts2.pts), Items(ts.pts)) << Produced(ts.pts);
  }
  Held ts;
  // These tokens have no position, so they are written with one space between each; written
  // together, "/ /" would rescan as a // comment.
  const char* kWords[] = {"a", "b", "/", "/", "-", "5"};
  for (const char* sz : kWords) {
    Token* ptok = new Token();
    ptok->SetValue(sz);
    ts->AddToken(ptok);
  }
  EXPECT_EQ(Produced(ts.pts), "a b / / - 5");
}

TEST_F(TokenStreamTest, ProduceBufferLimits) {
  struct Case {
    int nRows;
    int nCols;
    int nCode;
  };
  // 200 rows or columns are accepted and 201 throws 307.
  const Case kCases[] = {{200, 0, 0}, {201, 0, 307}, {0, 200, 0}, {0, 201, 307}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.nRows * 1000 + c.nCols);
    std::string str = "a" + std::string(static_cast<size_t>(c.nRows), '\n') +
                      std::string(static_cast<size_t>(c.nCols), ' ') + "b";
    Held ts;
    ts->ScanBuffer(str.c_str());
    std::string strMessage;
    int nCode = 0;
    try {
      Produced(ts.pts);
    } catch (Exception& e) {
      nCode = e._get_nException();
      strMessage = e._get_szError();
    }
    EXPECT_EQ(nCode, c.nCode);
    if (c.nCode != 0) {
      // The message position counts from 1: 201 newlines put b on row 202, and a followed by 201
      // spaces puts b in column 203.
      const std::string strWant = c.nRows ? "Token at <<202>>,1" : "Token at 1,<<203>>";
      EXPECT_NE(strMessage.find(strWant), std::string::npos) << strMessage;
    }
  }
}

TEST_F(TokenStreamTest, BoundedTextForms) {
  Held ts;
  ts->ScanBuffer("abc def");
  char sz[8];
  // "abc def" is seven characters plus the terminator and fits exactly in eight bytes, so the
  // answer is 1.
  EXPECT_EQ(ts->ProduceBuffer(sz, sizeof sz), 1);
  EXPECT_STREQ(sz, "abc def");
  // A buffer too small still gets a terminated prefix, here "abc" in four bytes, and the answer is
  // 0.
  EXPECT_EQ(ts->ProduceBuffer(sz, 4), 0);
  EXPECT_STREQ(sz, "abc");
  EXPECT_EQ(ts->DumpText(sz, sizeof sz, 1, 1), 1);
  EXPECT_STREQ(sz, "abcdef");
  // A one-byte buffer holds only the terminator, so the text is empty and the answer is 0.
  EXPECT_EQ(ts->DumpText(sz, 1, 1, 0), 0);
  EXPECT_STREQ(sz, "");
  EXPECT_EQ(ts->DumpText(sz, 0, 1, 0), 0);
}

// --------------------------------------------------------------------------
// Pretty-printed text

TEST_F(TokenStreamTest, DumpTextTable) {
  struct Case {
    const char* szSource;
    char bRaw;
    char bNoSpace;
    const char* szText;
  };
  // In the pretty form, "{", ";" and "}" end the line and each brace level indents four spaces.
  // "++" scans as two "+" tokens, so it prints as "+ +".
  const Case kCases[] = {
      {"a { b ; }", 0, 0, "a {\n    b ;\n}\n"},
      {"a { b ; }", 1, 0, "a { b ; }"},
      {"a { b ; }", 1, 1, "a{b;}"},
      {"f { if x { y ; } } z", 0, 1, "f{\n    ifx{\n        y;\n    }\n}z\n"},
      {"for ( i = 0 ; i < 3 ; i ++ ) { x ; }", 0, 0,
       "for ( i = 0 ; i < 3 ; i + + ) {\n    x ;\n}\n"},
      {"} } a", 0, 0, "}\n} a\n"},  // never below level 0
      {"", 0, 0, ""},
      {"x \"q\" 2.5", 1, 0, "x \"q\" 2.500000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szSource);
    Held ts;
    ts->ScanBuffer(c.szSource);
    CPString str;
    EXPECT_EQ(ts->DumpText(&str, c.bRaw, c.bNoSpace, 64), 1);
    EXPECT_STREQ(str._get_szBuffer(), c.szText);
  }
}

}  // namespace
