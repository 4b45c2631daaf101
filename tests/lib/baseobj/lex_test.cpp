#include <palladin/baseobj/lex.h>

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lib/util/instance_guard.h"

using namespace palladin;

namespace {

using palladin_test::InstanceGuardTest;

class ScannerTest : public InstanceGuardTest {
 protected:
  void SetUp() override {
    InstanceGuardTest::SetUp();
    Exception::_set_bDisableMessageBoxes(1);
  }
  void TearDown() override {
    Exception::_set_bDisableMessageBoxes(0);
    InstanceGuardTest::TearDown();
  }
};

std::string Text(const Token& tok) {
  std::string str(tok.TextLength(6), '\0');
  tok.FetchAsString(str.data(), str.size() + 1, 6);
  return str;
}

// One scanned token, flattened for comparison.
struct Scanned {
  uint16_t nType;
  std::string strText;
  int nRow;
  int nCol;
  int nRadix;
};

std::vector<Scanned> ScanAll(Scanner& scan) {
  std::vector<Scanned> v;
  for (;;) {
    std::unique_ptr<Token> ptok(scan.BuildToken());
    if (!ptok) break;
    v.push_back({ptok->_get_nDataType(), Text(*ptok), ptok->_get_nRow(), ptok->_get_nCol(),
                 ptok->_get_nRadix()});
  }
  return v;
}

std::vector<Scanned> ScanText(const char* szText) {
  Scanner scan(nullptr);
  scan._set_pcBuffer(szText);
  return ScanAll(scan);
}

std::unique_ptr<Token> First(const char* szText) {
  Scanner scan(nullptr);
  scan._set_pcBuffer(szText);
  return std::unique_ptr<Token>(scan.BuildToken());
}

// Scans and returns the exception code (0 when none was thrown).
int ScanCode(const char* szText, std::string* pstrMessage = nullptr) {
  Scanner scan(nullptr);
  scan._set_pcBuffer(szText);
  try {
    ScanAll(scan);
  } catch (Exception& e) {
    if (pstrMessage) *pstrMessage = e._get_szError();
    return e._get_nException();
  }
  return 0;
}

// --------------------------------------------------------------------------
// Token classes

TEST_F(ScannerTest, TokenClassesInOneSource) {
  const char* szSource =
      "abc_1 if \"x\\\"y\" 0x1F 0b101 12 70000 -3 2.5e2 .5 -.5 %s % // tail comment\n";
  std::vector<Scanned> v = ScanText(szSource);
  const Scanned kExpected[] = {
      {TY_STRING, "abc_1", 1, 1, 10},
      {TY_TOKEN, "if", 1, 7, 10},
      {TY_STRING, "\"x\"y\"", 1, 10, 10},
      {TY_SHORT, "1f", 1, 17, 16},
      {TY_SHORT, "0b101", 1, 22, 2},
      {TY_SHORT, "12", 1, 28, 10},
      {TY_LONG, "70000", 1, 31, 10},
      {TY_LONG, "-3", 1, 37, 10},
      {TY_DOUBLE, "250.000000", 1, 40, 10},
      {TY_DOUBLE, "0.500000", 1, 46, 10},
      {TY_DOUBLE, "-0.500000", 1, 49, 10},
      {TY_TOKEN, "%s", 1, 53, 10},
      {TY_CHAR, "%", 1, 56, 10},
      {TY_COMMENT, "// tail comment", 1, 58, 10},
  };
  ASSERT_EQ(v.size(), sizeof kExpected / sizeof kExpected[0]);
  for (size_t i = 0; i < v.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].nType, kExpected[i].nType);
    EXPECT_EQ(v[i].strText, kExpected[i].strText);
    EXPECT_EQ(v[i].nRow, kExpected[i].nRow);
    EXPECT_EQ(v[i].nCol, kExpected[i].nCol);
    EXPECT_EQ(v[i].nRadix, kExpected[i].nRadix);
  }
  std::unique_ptr<Token> ptok = First("if");
  EXPECT_EQ(ptok->MatchToken(31602), 1);
  ptok = First("0x1F");
  EXPECT_EQ(ptok->FetchShort(), 31);
}

TEST_F(ScannerTest, RestartReadsANewTextAsANewScannerWould) {
  // A scanner left in the middle of a text, with look-ahead tokens, a
  // peeked field and characters read ahead.
  Scanner scan(nullptr);
  scan.AugmentStringSpec('-');
  scan._set_pcBuffer("first-word\n  second 12 third");
  std::unique_ptr<Token> ptok(scan.GetTokenPtr());
  ASSERT_NE(scan.PeekToken2AheadPtr(), nullptr);
  (void)scan.PeekChar();
  (void)scan.PeekNextChar();
  const char* szNew = "\n a-b 0x1F \"q\"";
  scan.Restart(szNew);
  std::vector<Scanned> vRestarted = ScanAll(scan);
  // The same tokens and positions as a fresh scanner with the same classes.
  Scanner scanFresh(nullptr);
  scanFresh.AugmentStringSpec('-');
  scanFresh._set_pcBuffer(szNew);
  std::vector<Scanned> vFresh = ScanAll(scanFresh);
  ASSERT_EQ(vRestarted.size(), 3u);
  ASSERT_EQ(vFresh.size(), vRestarted.size());
  for (size_t i = 0; i < vFresh.size(); ++i) {
    EXPECT_EQ(vRestarted[i].nType, vFresh[i].nType);
    EXPECT_EQ(vRestarted[i].strText, vFresh[i].strText);
    EXPECT_EQ(vRestarted[i].nRow, vFresh[i].nRow);
    EXPECT_EQ(vRestarted[i].nCol, vFresh[i].nCol);
  }
  EXPECT_EQ(vRestarted[0].strText, "a-b");
  EXPECT_EQ(vRestarted[0].nRow, 2);
  // A restart in the middle of a word or after the end.
  scan.Restart("abc def");
  EXPECT_EQ(scan.NextChar(), 'a');
  scan.Restart("xyz");
  EXPECT_EQ(ScanAll(scan).size(), 1u);
  scan.Restart(nullptr);
  EXPECT_EQ(std::unique_ptr<Token>(scan.GetTokenPtr()), nullptr);
}

TEST_F(ScannerTest, NumberTable) {
  struct Case {
    const char* szText;
    uint16_t nType;
    double db;  // FetchDouble of the first token
    int nRadix;
  };
  const Case kCases[] = {
      {"0", TY_SHORT, 0, 10},
      {"007", TY_SHORT, 7, 10},
      {"32767", TY_SHORT, 32767, 10},
      {"32768", TY_LONG, 32768, 10},
      {"2147483647", TY_LONG, 2147483647.0, 10},
      {"-0", TY_LONG, 0, 10},
      {"-2147483648", TY_LONG, -2147483648.0, 10},
      // Beyond the 32-bit range: the nearest double, never a wrapped value.
      {"2147483648", TY_DOUBLE, 2147483648.0, 10},
      {"3000000000", TY_DOUBLE, 3e9, 10},
      {"-2147483649", TY_DOUBLE, -2147483649.0, 10},
      {"99999999999999999999999", TY_DOUBLE, 1e23, 10},
      {"0xFFFFFFFF", TY_LONG, -1, 16},  // a 32-bit pattern
      {"0x7fff", TY_SHORT, 32767, 16},
      {"0x80000000", TY_LONG, -2147483648.0, 16},
      {"-0x80000000", TY_LONG, -2147483648.0, 16},
      {"0x100000000", TY_DOUBLE, 4294967296.0, 16},
      {"0x", TY_SHORT, 0, 16},
      {"0b", TY_SHORT, 0, 2},
      {"0b11111111111111111111111111111111", TY_LONG, -1, 2},
      {"0X1", TY_SHORT, 0, 10},  // prefixes are lower-case only
      {"1e3", TY_SHORT, 1000, 10},
      {"5e-1", TY_SHORT, 0, 10},
      {"123e-2", TY_SHORT, 1, 10},
      {"1e10", TY_DOUBLE, 1e10, 10},
      {"12345678901e-5", TY_SHORT, 0, 10},  // 123456.78901 truncated -> long below
      {"1e2000000000", TY_DOUBLE, HUGE_VAL, 10},
      {"-1e2000000000", TY_DOUBLE, -HUGE_VAL, 10},
      {"1e-2000000000", TY_SHORT, 0, 10},
      {"1.0e2000000000", TY_DOUBLE, HUGE_VAL, 10},
      {"1.0e-2000000000", TY_DOUBLE, 0, 10},
      {"0.0e999", TY_DOUBLE, 0, 10},
      // Reals are the nearest double to their text.
      {"0.3", TY_DOUBLE, 0.3, 10},
      {"0.1", TY_DOUBLE, 0.1, 10},
      {"-0.7", TY_DOUBLE, -0.7, 10},
      {"123456.789e-3", TY_DOUBLE, 123.456789, 10},
      {"1.7976931348623157e308", TY_DOUBLE, 1.7976931348623157e308, 10},
      {"2.2250738585072014e-308", TY_DOUBLE, 2.2250738585072014e-308, 10},
      {"4.9e-324", TY_DOUBLE, 4.9e-324, 10},
      {"3.", TY_DOUBLE, 3, 10},
      {".25e1", TY_DOUBLE, 2.5, 10},
      {"0x1F.5", TY_DOUBLE, 31.5, 16},
      {"1.5e2.7", TY_DOUBLE, 150, 10},  // digits after a '.' in the exponent are dropped
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.szText);
    std::unique_ptr<Token> ptok = First(k.szText);
    ASSERT_TRUE(ptok);
    if (std::string(k.szText) == "12345678901e-5") {
      EXPECT_EQ(ptok->_get_nDataType(), TY_LONG);
      EXPECT_EQ(ptok->FetchLong(), 123456);
      continue;
    }
    EXPECT_EQ(ptok->_get_nDataType(), k.nType);
    EXPECT_EQ(ptok->FetchDouble(), k.db);
    EXPECT_EQ(ptok->_get_nRadix(), k.nRadix);
  }
}

TEST_F(ScannerTest, HugeExponentsEndAtOnce) {
  // An exponent accumulated digit by digit and applied in one step.
  std::string str = "1." + std::string(5000, '0') + "1e" + std::string(3000, '9');
  std::unique_ptr<Token> ptok = First(str.c_str());
  ASSERT_TRUE(ptok);
  EXPECT_EQ(ptok->FetchDouble(), HUGE_VAL);
  std::string strLong = "0." + std::string(100000, '0') + "1e100000";
  ptok = First(strLong.c_str());
  EXPECT_EQ(ptok->FetchDouble(), 1e-1);
}

TEST_F(ScannerTest, ExponentMarkersThatAreNotExponents) {
  std::vector<Scanned> v = ScanText("5ex");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].nType, TY_SHORT);
  EXPECT_EQ(v[0].strText, "5");
  EXPECT_EQ(v[1].nType, TY_STRING);
  EXPECT_EQ(v[1].strText, "x");
  EXPECT_EQ(v[1].nCol, 3);  // the given-back character keeps its own column

  v = ScanText("7e+y");  // the 'e' and the sign stay consumed
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].strText, "7");
  EXPECT_EQ(v[1].strText, "y");
  EXPECT_EQ(v[1].nCol, 4);

  v = ScanText("-.b");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].nType, TY_CHAR);
  EXPECT_EQ(v[0].strText, "-");
  EXPECT_EQ(v[1].nType, TY_CHAR);
  EXPECT_EQ(v[1].strText, ".");
  EXPECT_EQ(v[1].nCol, 2);
  EXPECT_EQ(v[2].strText, "b");
  EXPECT_EQ(v[2].nCol, 3);

  v = ScanText(". - x");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].strText, ".");
  EXPECT_EQ(v[1].strText, "-");
}

TEST_F(ScannerTest, WordLengthLimit) {
  std::string str253(253, 'w');
  std::unique_ptr<Token> ptok = First(str253.c_str());
  ASSERT_TRUE(ptok);
  EXPECT_EQ(Text(*ptok), str253);
  std::string strMessage;
  std::string str254(254, 'w');
  EXPECT_EQ(ScanCode(str254.c_str(), &strMessage), 274);
  EXPECT_NE(strMessage.find(str253), std::string::npos);
  EXPECT_EQ(strMessage.find(str254), std::string::npos);
  // A quoted string of 253 characters (quotes included) scans; 254 throws.
  std::string strQ = "\"" + std::string(251, 'q') + "\"";
  EXPECT_EQ(ScanCode(strQ.c_str()), 0);
  strQ = "\"" + std::string(252, 'q') + "\"";
  EXPECT_EQ(ScanCode(strQ.c_str()), 274);
}

TEST_F(ScannerTest, QuotedStrings) {
  std::unique_ptr<Token> ptok = First("\"a\\tb\\nc\\rd\\\\e\\qf\"");
  ASSERT_TRUE(ptok);
  EXPECT_EQ(Text(*ptok), "\"a\tb\nc\rd\\eqf\"");
  EXPECT_EQ(ptok->IsStringLiteral(), 1);
  std::string strMessage;
  EXPECT_EQ(ScanCode("\"open\nx", &strMessage), 292);
  EXPECT_NE(strMessage.find("Unterminated String"), std::string::npos);
  EXPECT_EQ(ScanCode("\"open\rx"), 292);
  EXPECT_EQ(ScanCode("\"open"), 292);
  EXPECT_EQ(ScanCode("\"open\\"), 292);
}

TEST_F(ScannerTest, BackslashAtTheEndOfAWord) {
  // The backslash escapes nothing at the end of the text: the word ends
  // before it, its text holds no terminator and reserved words still count.
  const struct {
    const char* szText;
    uint16_t nType;
    const char* szWord;
  } kCases[] = {{"abc\\", TY_STRING, "abc"}, {"return\\", TY_TOKEN, "return"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.szText);
    Scanner scan(nullptr);
    scan.AugmentStringSpec('\\');
    scan._set_pcBuffer(c.szText);
    std::vector<Scanned> v = ScanAll(scan);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].nType, c.nType);
    EXPECT_EQ(v[0].strText, c.szWord);
    EXPECT_EQ(v[0].strText.size(), strlen(c.szWord));
  }
}

TEST_F(ScannerTest, ReservedWords) {
  struct Case {
    const char* szWord;
    int32_t lId;
  };
  const Case kCases[] = {{"not", 31500},
                         {"if", 31602},
                         {"else", 31629},
                         {"InvokeMethod", 31509},
                         {"GetObject", 31520},
                         {"return", 31658},
                         {"traverse_relation", 31527},
                         {"promote_to_collection", 31633},
                         {"CreateClassScriptObject", 31649}};
  Scanner scan(nullptr);
  for (const Case& k : kCases) {
    EXPECT_EQ(scan.IsReservedSymbol(k.szWord), k.lId) << k.szWord;
    std::unique_ptr<Token> ptok = First(k.szWord);
    EXPECT_EQ(ptok->MatchToken(k.lId), 1) << k.szWord;
  }
  EXPECT_EQ(scan.IsReservedSymbol("If"), 0);
  EXPECT_EQ(scan.IsReservedSymbol("iff"), 0);
  EXPECT_EQ(scan.IsReservedSymbol(""), 0);
  EXPECT_EQ(scan.IsReservedSymbol(nullptr), 0);
  // 93 registrations, two words twice: 91 words scan as reserved. The ids
  // are those printed back (except 31527, which has no text).
  Scanner scanAll(nullptr);
  std::string strAll;
  int nTokens = 0;
  const char* kWords[] = {"not",
                          "exists",
                          "exists_item",
                          "display",
                          "valtype",
                          "valcount",
                          "valname",
                          "minvalue",
                          "maxvalue",
                          "sum",
                          "minvalue_index",
                          "maxvalue_index",
                          "classname",
                          "phasename",
                          "selector",
                          "atindex",
                          "GetProperty",
                          "InvokeMethod",
                          "smart_expr",
                          "typecast",
                          "matchtype",
                          "GetObject",
                          "GetCaseObject",
                          "this",
                          "GetAssociatedItem",
                          "query",
                          "traverse_relation",
                          "default",
                          "case",
                          "item_progeny",
                          "item_lineage",
                          "item_methods",
                          "GetCellText",
                          "ValueRange",
                          "for",
                          "while",
                          "if",
                          "else",
                          "switch",
                          "smart_switch",
                          "function",
                          "class",
                          "print",
                          "dprint",
                          "runlevel",
                          "input",
                          "branch",
                          "evaluate_table",
                          "execute_script",
                          "execute_function",
                          "display_table",
                          "lock",
                          "unlock",
                          "setselector",
                          "addvalue",
                          "addnamedvalue",
                          "namevalue",
                          "create_item",
                          "clone_item",
                          "delete_item",
                          "delete_variable",
                          "CreateCORBAObject",
                          "CreateItemScriptObject",
                          "CreateClassScriptObject",
                          "CreateAutomationObject",
                          "CreateScriptObject",
                          "DeleteObject",
                          "SetProperty",
                          "foreach",
                          "convert_units",
                          "local",
                          "promote_to_collection",
                          "define",
                          "ifdef",
                          "ifndef",
                          "include",
                          "add_relation",
                          "remove_relation",
                          "init",
                          "nochangeprop",
                          "specialize",
                          "generalize",
                          "LoadModel",
                          "RevertModel",
                          "SetCellText",
                          "DeleteCell",
                          "SetCellAttribute",
                          "SetValueRange",
                          "break",
                          "next",
                          "return"};
  EXPECT_EQ(sizeof kWords / sizeof kWords[0], 91u);
  for (const char* sz : kWords) strAll += std::string(sz) + "\n";
  scanAll._set_pcBuffer(strAll.c_str());
  for (const char* sz : kWords) {
    std::unique_ptr<Token> ptok(scanAll.BuildToken());
    ASSERT_TRUE(ptok);
    ASSERT_EQ(ptok->_get_nDataType(), TY_TOKEN) << sz;
    ++nTokens;
    if (ptok->FetchLong() != 31527) {
      EXPECT_EQ(Text(*ptok), sz);
    }
  }
  EXPECT_EQ(nTokens, 91);
  // Turned off, a reserved word is a plain word.
  Scanner scanOff(nullptr);
  scanOff._set_bDisableReservedWords(1);
  scanOff._set_pcBuffer("if");
  std::unique_ptr<Token> ptok(scanOff.BuildToken());
  EXPECT_EQ(ptok->_get_nDataType(), TY_STRING);
  EXPECT_EQ(scanOff.IsReservedSymbol("if"), 0);
}

// Adds to the process-wide dictionary for good: no instance guard.
TEST(ScannerWordsTest, AddedReservedWordKeepsItsFirstIdentifier) {
  Scanner scan(nullptr);
  scan.AddReservedSymbol("zz_added_word", 40001);
  scan.AddReservedSymbol("zz_added_word", 40002);
  scan.AddReservedSymbol("if", 1);
  EXPECT_EQ(scan.IsReservedSymbol("zz_added_word"), 40001);
  EXPECT_EQ(scan.IsReservedSymbol("if"), 31602);
  scan._set_pcBuffer("zz_added_word");
  std::unique_ptr<Token> ptok(scan.BuildToken());
  EXPECT_EQ(ptok->MatchToken(40001), 1);
}

// Adds to the process-wide dictionary for good: no instance guard. First
// fewer words than the scanner's own reserved-word table takes, then more,
// so that the later ones are answered by the dictionary: every added word
// is found where it lies in a text (buffer) and through the general path
// (stream), and words one character off are not.
TEST(ScannerWordsTest, ManyAddedReservedWordsAreFoundInPlace) {
  struct Case {
    const char* szText;
    int32_t lId;  // 0: a plain word
    int nNeeds;   // words that must have been added for lId to hold
  };
  const Case kCases[] = {
      {"zq_w0", 41000, 1},     {"zq_w1", 41001, 2},     {"zq_w299", 41299, 300},
      {"zq_w511", 41511, 512}, {"zq_w699", 41699, 700}, {"zq_w700", 0, 0},
      {"zq_w", 0, 0},          {"zq_w00", 0, 0},        {"Zq_w1", 0, 0},
      {"zq_w1x", 0, 0},        {"if", 31602, 0},        {"iff", 0, 0},
      {"zq_w12", 41012, 13},
  };
  Scanner scan(nullptr);
  int nAdded = 0;
  for (int nUpTo : {300, 700}) {
    for (; nAdded < nUpTo; ++nAdded)
      scan.AddReservedSymbol(("zq_w" + std::to_string(nAdded)).c_str(), 41000 + nAdded);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.szText) + " after " + std::to_string(nAdded));
      const int32_t lId = nAdded >= c.nNeeds ? c.lId : 0;
      EXPECT_EQ(scan.IsReservedSymbol(c.szText), lId);
      // Followed by other text, so the word is not terminated in the buffer.
      const std::string strText = std::string(c.szText) + "(zq_w3)";
      Scanner scanBuf(nullptr);
      scanBuf._set_pcBuffer(strText.c_str());
      std::istringstream is(strText);
      Scanner scanStream(&is);
      for (Scanner* pscan : {&scanBuf, &scanStream}) {
        std::unique_ptr<Token> ptok(pscan->BuildToken());
        ASSERT_TRUE(ptok);
        if (lId != 0) {
          EXPECT_EQ(ptok->MatchToken(lId), 1);
        } else {
          EXPECT_EQ(ptok->_get_nDataType(), TY_STRING);
          EXPECT_STREQ(ptok->FetchStringPointer(), c.szText);
        }
        ptok.reset(pscan->BuildToken());
        EXPECT_EQ(ptok->Match('('), 1);
        ptok.reset(pscan->BuildToken());
        EXPECT_EQ(ptok->MatchToken(41003), 1);
      }
    }
  }
  // Off means off for every word.
  Scanner scanOff(nullptr);
  scanOff._set_bDisableReservedWords(1);
  scanOff._set_pcBuffer("zq_w5 zq_w650");
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<Token> ptok(scanOff.BuildToken());
    ASSERT_TRUE(ptok);
    EXPECT_EQ(ptok->_get_nDataType(), TY_STRING);
  }
}

TEST_F(ScannerTest, Comments) {
  std::vector<Scanned> v = ScanText("a /* one\n two **/ b // three\r\nc");
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[1].nType, TY_COMMENT);
  EXPECT_EQ(v[1].strText, "/* one\n two **/");
  EXPECT_EQ(v[2].strText, "b");
  EXPECT_EQ(v[2].nRow, 2);
  EXPECT_EQ(v[3].strText, "// three");
  EXPECT_EQ(v[4].strText, "c");
  EXPECT_EQ(v[4].nRow, 3);
  EXPECT_EQ(ScanCode("/* open"), 292);
  EXPECT_EQ(ScanCode("/* open *"), 292);
  EXPECT_EQ(ScanCode("/*/"), 292);
  v = ScanText("/**/x");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].strText, "/**/");

  Scanner scan(nullptr);
  scan._set_bIgnoreComments(1);
  scan._set_pcBuffer("/* a */ // b\n x /* c */");
  v = ScanAll(scan);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].strText, "x");
}

// Comments at the start of the text, right after a character given back
// (the 'e' of "1e" takes the '/' and gives it back) and empty ones: the
// same text from the buffer and from a stream.
TEST_F(ScannerTest, CommentTextsWhereverTheyStart) {
  struct Case {
    const char* szText;
    size_t nComment;        // index of the comment among the tokens
    const char* szComment;  // its text
  };
  const Case kCases[] = {
      {"//a", 0, "//a"},        {"/*b*/", 0, "/*b*/"}, {"1e//x\ny", 1, "//x"},
      {"1e/*c*/z", 1, "/*c*/"}, {"x/**/", 1, "/**/"},  {"y//\r\nz", 1, "//"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szText);
    std::vector<Scanned> vBuf = ScanText(c.szText);
    std::istringstream is(c.szText);
    Scanner scan(&is);
    std::vector<Scanned> vStream = ScanAll(scan);
    ASSERT_GT(vBuf.size(), c.nComment);
    EXPECT_EQ(vBuf[c.nComment].nType, TY_COMMENT);
    EXPECT_EQ(vBuf[c.nComment].strText, c.szComment);
    ASSERT_EQ(vBuf.size(), vStream.size());
    for (size_t i = 0; i < vBuf.size(); ++i) {
      EXPECT_EQ(vBuf[i].nType, vStream[i].nType);
      EXPECT_EQ(vBuf[i].strText, vStream[i].strText);
      EXPECT_EQ(vBuf[i].nRow, vStream[i].nRow);
      EXPECT_EQ(vBuf[i].nCol, vStream[i].nCol);
    }
  }
}

TEST_F(ScannerTest, LongCommentsAreCutAndScanningGoesOn) {
  std::string str = "/*" + std::string(100000, 'c') + "*/ after";
  std::vector<Scanned> v = ScanText(str.c_str());
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].nType, TY_COMMENT);
  EXPECT_EQ(v[0].strText.size(), Token::kMaxTextLength);
  EXPECT_EQ(v[1].strText, "after");
  str = "//" + std::string(70000, 'l') + "\nnext";
  v = ScanText(str.c_str());
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].strText.size(), Token::kMaxTextLength);
  EXPECT_EQ(v[1].strText, "next");
}

TEST_F(ScannerTest, PositionsTabsAndLines) {
  std::vector<Scanned> v = ScanText("\t\tx\n  y\r\n\tz\f w");
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].nCol, 17);
  EXPECT_EQ(v[0].nRow, 1);
  EXPECT_EQ(v[1].nRow, 2);
  EXPECT_EQ(v[1].nCol, 3);
  EXPECT_EQ(v[2].nRow, 3);
  EXPECT_EQ(v[2].nCol, 9);
  EXPECT_EQ(v[3].nRow, 4);  // a form feed starts a new row
  EXPECT_EQ(v[3].nCol, 2);
  // Tab stops: column 8 goes to 17, column 9 to 17.
  v = ScanText("1234567\tx");
  EXPECT_EQ(v[1].nCol, 17);
  v = ScanText("12345678\tx");
  EXPECT_EQ(v[1].nCol, 17);
}

TEST_F(ScannerTest, StringLiteralsOffAndCharacterClasses) {
  Scanner scan(nullptr);
  EXPECT_EQ(scan._get_bRecognizeStringLiterals(), 1);
  scan._set_bRecognizeStringLiterals(0);
  EXPECT_EQ(scan._get_bRecognizeStringLiterals(), 0);
  scan._set_pcBuffer("\"q\"");
  std::vector<Scanned> v = ScanAll(scan);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].nType, TY_CHAR);
  EXPECT_EQ(v[0].strText, "\"");

  Scanner scanDot(nullptr);
  scanDot.AugmentStringSpec('.');
  scanDot._set_pcBuffer("a.b a_b");
  v = ScanAll(scanDot);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].strText, "a.b");

  Scanner scanUnd(nullptr);
  scanUnd.DiminishStringSpec('_');
  scanUnd._set_pcBuffer("a_b");
  v = ScanAll(scanUnd);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].strText, "a");
  EXPECT_EQ(v[1].nType, TY_CHAR);
  EXPECT_EQ(v[1].strText, "_");
  EXPECT_EQ(v[2].strText, "b");
  scanUnd.ResetStringSpec();
  scanUnd._set_pcBuffer("a_b");
  EXPECT_EQ(ScanAll(scanUnd).size(), 1u);

  Scanner scanStart(nullptr);
  scanStart.AugmentStringStartSpec('$');
  scanStart._set_pcBuffer("$x1 $");
  v = ScanAll(scanStart);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].strText, "$x1");
  EXPECT_EQ(v[1].nType, TY_STRING);
  scanStart.DiminishStringStartSpec('x');
  scanStart._set_pcBuffer("x");
  v = ScanAll(scanStart);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].nType, TY_CHAR);
}

TEST_F(ScannerTest, BytesAbove0x7FInWordsAndStrings) {
  // By default a UTF-8 letter is neither a word start nor a word character.
  std::vector<Scanned> v = ScanText("caf\xC3\xA9 \"\xC3\xA9t\xC3\xA9\" \xFE");
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0].strText, "caf");
  EXPECT_EQ(v[1].nType, TY_CHAR);
  EXPECT_EQ(v[1].strText, "\xC3");
  EXPECT_EQ(v[2].strText, "\xA9");
  EXPECT_EQ(v[3].strText, "\"\xC3\xA9t\xC3\xA9\"");
  EXPECT_EQ(v[4].strText, "\xFE");
  // Widened, the classes take them.
  Scanner scan(nullptr);
  for (int c = 0x80; c <= 0xFE; ++c) {
    scan.AugmentStringStartSpec(static_cast<char>(c));
    scan.AugmentStringSpec(static_cast<char>(c));
  }
  scan._set_pcBuffer("caf\xC3\xA9 \xC3\xA9t\xC3\xA9");
  v = ScanAll(scan);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].strText, "caf\xC3\xA9");
  EXPECT_EQ(v[1].strText, "\xC3\xA9t\xC3\xA9");
  // The byte 0xFF ends the scan.
  v = ScanText("a \xFF b");
  EXPECT_EQ(v.size(), 1u);
}

TEST_F(ScannerTest, StreamAndBufferScanAlike) {
  const char* kTexts[] = {"abc_1 if \"x\" 0x1F 0b101 12 -3 2.5e2 .5 -.5 %s % // c\n/* b */ z",
                          "5ex -.y 1e3 5e-1 \t\tq\r\n\f w", "a.b(c)[d]{e};"};
  for (const char* sz : kTexts) {
    std::vector<Scanned> vBuf = ScanText(sz);
    std::istringstream is(sz);
    Scanner scan(&is);
    std::vector<Scanned> vStream = ScanAll(scan);
    ASSERT_EQ(vBuf.size(), vStream.size()) << sz;
    for (size_t i = 0; i < vBuf.size(); ++i) {
      EXPECT_EQ(vBuf[i].nType, vStream[i].nType);
      EXPECT_EQ(vBuf[i].strText, vStream[i].strText);
      EXPECT_EQ(vBuf[i].nRow, vStream[i].nRow);
      EXPECT_EQ(vBuf[i].nCol, vStream[i].nCol);
    }
  }
}

TEST_F(ScannerTest, ZeroByteEndsAStreamAsItEndsABuffer) {
  // The same bytes from a stream and as a text buffer (which ends at its
  // first zero byte): nothing after the zero is read from either.
  const std::string kTexts[] = {std::string("a\0b", 3),        std::string("a \0 b c", 7),
                                std::string("\0abc", 4),       std::string("12\0 34", 6),
                                std::string("x // c\0\ny", 9), std::string("w\0\0z", 4)};
  for (const std::string& str : kTexts) {
    SCOPED_TRACE(testing::PrintToString(str));
    std::vector<Scanned> vBuf = ScanText(str.c_str());
    std::istringstream is(str);
    Scanner scan(&is);
    std::vector<Scanned> vStream = ScanAll(scan);
    ASSERT_EQ(vStream.size(), vBuf.size());
    for (size_t i = 0; i < vBuf.size(); ++i) {
      EXPECT_EQ(vStream[i].nType, vBuf[i].nType);
      EXPECT_EQ(vStream[i].strText, vBuf[i].strText);
    }
    // Asking again reads nothing more, character by character too.
    EXPECT_EQ(scan.BuildToken(), nullptr);
    EXPECT_EQ(scan.PeekChar(), 0);
    EXPECT_EQ(scan.NextChar(), 0);
  }
  // Looking ahead stops at the zero as well.
  std::istringstream is(std::string("ab\0cd", 5));
  Scanner scan(&is);
  EXPECT_EQ(scan.PeekChar(), 'a');
  EXPECT_EQ(scan.PeekNextChar(), 'b');
  EXPECT_EQ(scan.PeekNextChar(), 0);
  EXPECT_EQ(scan.PeekNextChar(), 0);
  EXPECT_EQ(scan.NextChar(), 'a');
  EXPECT_EQ(scan.NextChar(), 'b');
  EXPECT_EQ(scan.NextChar(), 0);
  EXPECT_EQ(scan.NextChar(), 0);
  // A new stream starts over.
  std::istringstream is2("q");
  scan.SetInputStream(&is2);
  EXPECT_EQ(scan.NextChar(), 'q');
}

// --------------------------------------------------------------------------
// Characters

TEST_F(ScannerTest, PeekingCharactersAheadDeliversThemLater) {
  for (int bStream = 0; bStream < 2; ++bStream) {
    SCOPED_TRACE(bStream);
    std::istringstream is("abcdef");
    Scanner scan(nullptr);
    if (bStream)
      scan.SetInputStream(&is);
    else
      scan._set_pcBuffer("abcdef");
    EXPECT_EQ(scan.PeekChar(), 'a');
    EXPECT_EQ(scan.PeekNextChar(), 'b');
    EXPECT_EQ(scan.PeekNextChar(), 'c');
    EXPECT_EQ(scan.NextChar(), 'a');
    EXPECT_EQ(scan.PeekChar(), 'b');
    EXPECT_EQ(scan.PeekNextChar(), 'c');
    EXPECT_EQ(scan.PeekNextChar(), 'd');
    EXPECT_EQ(scan.PeekNextChar(), 'e');
    EXPECT_EQ(scan.PeekNextChar(), 'f');
    EXPECT_EQ(scan.PeekNextChar(), 0);
    EXPECT_EQ(scan.NextChar(), 'b');
    EXPECT_EQ(scan.NextChar(), 'c');
    EXPECT_EQ(scan.Col(), 4);
    std::unique_ptr<Token> ptok(scan.BuildToken());
    EXPECT_EQ(Text(*ptok), "def");
    EXPECT_EQ(ptok->_get_nCol(), 4);
    EXPECT_EQ(scan.NextChar(), 0);
  }
}

// Runs of blanks, tabs, carriage returns and form feeds between tokens: the
// last token's row and column, the same from the buffer and from a stream.
TEST_F(ScannerTest, PositionsAfterRunsOfWhiteSpace) {
  struct Case {
    std::string strText;
    int nRow;
    int nCol;
  };
  const Case kCases[] = {
      {"        x", 1, 9},
      {"   \t x", 1, 10},        // the tab at column 4 goes to 9
      {"a  \n    \f  b", 3, 3},  // a form feed starts a line too
      {"\r\r  y", 1, 5},         // carriage returns are columns
      {std::string(300, ' ') + "z", 1, 301},
      {"q\n\n\n\t\t  \t r", 4, 26},  // 1 -> 9 -> 17 -> 19 -> 25 -> 26
      {"w \v\v x", 1, 6},            // vertical tabs are columns
      {"/* a\n  b */   c", 2, 10},
      {"// a\r\n   d", 2, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.strText);
    std::vector<Scanned> vBuf = ScanText(c.strText.c_str());
    std::istringstream is(c.strText);
    Scanner scan(&is);
    std::vector<Scanned> vStream = ScanAll(scan);
    ASSERT_FALSE(vBuf.empty());
    ASSERT_EQ(vBuf.size(), vStream.size());
    EXPECT_EQ(vBuf.back().nRow, c.nRow);
    EXPECT_EQ(vBuf.back().nCol, c.nCol);
    EXPECT_EQ(vStream.back().nRow, c.nRow);
    EXPECT_EQ(vStream.back().nCol, c.nCol);
  }
}

// What a scan leaves after each token: the token, the line-feed flag of
// its scan and the scanner's position.
struct Step {
  Scanned scanned;
  int bHitLF;
  int nRow;
  int nCol;
};

std::vector<Step> Steps(Scanner& scan) {
  std::vector<Step> v;
  for (;;) {
    std::unique_ptr<Token> ptok(scan.BuildToken());
    if (!ptok) break;
    v.push_back({{ptok->_get_nDataType(), Text(*ptok), ptok->_get_nRow(), ptok->_get_nCol(),
                  ptok->_get_nRadix()},
                 scan._get_bHitLF(),
                 scan.Row(),
                 scan.Col()});
  }
  return v;
}

// Comments and single characters are read from the buffer in runs; the
// positions and flags they leave must be those of reading the same text
// one character at a time from a stream.
TEST_F(ScannerTest, CommentsAndCharactersLeaveTheStreamsPositions) {
  const std::string kTexts[] = {
      "/*\ta\tb\n\t c*/ x",                    // tabs on the first and the last line
      "/*\f*/ y",                              // a form feed alone: no line feed
      "/* \f \n \f\t*/ z",                     // both, a tab after the last
      "// \t\tone\f two\r\n w",                // a form feed inside a line comment
      "/*\r\r*/ v // \r u",                    // carriage returns are columns
      "/*" + std::string(600, '\n') + "*/ t",  // more new lines than one count holds
      "/*" + std::string(254, 'a') + "\n\t" + std::string(300, 'b') + "*/ s",
      "//" + std::string(1000, '\t') + "\n r",
      "a;b,(c)[d]{e}#f'g'!h?i:j<k>l=m+n*o&p|q^r~s@t$u`v\\w/x%d %s ->y -.z 1e;",
      "/* open \t\n\f",  // unterminated: the error and the end
  };
  for (const std::string& str : kTexts) {
    SCOPED_TRACE(str);
    Scanner scanBuf(nullptr);
    scanBuf._set_pcBuffer(str.c_str());
    std::istringstream is(str);
    Scanner scanStream(&is);
    int nBufCode = 0;
    int nStreamCode = 0;
    std::vector<Step> vBuf;
    std::vector<Step> vStream;
    try {
      vBuf = Steps(scanBuf);
    } catch (Exception& e) {
      nBufCode = e._get_nException();
    }
    try {
      vStream = Steps(scanStream);
    } catch (Exception& e) {
      nStreamCode = e._get_nException();
    }
    EXPECT_EQ(nBufCode, nStreamCode);
    EXPECT_EQ(scanBuf.Row(), scanStream.Row());
    EXPECT_EQ(scanBuf.Col(), scanStream.Col());
    ASSERT_EQ(vBuf.size(), vStream.size());
    for (size_t i = 0; i < vBuf.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(vBuf[i].scanned.nType, vStream[i].scanned.nType);
      EXPECT_EQ(vBuf[i].scanned.strText, vStream[i].scanned.strText);
      EXPECT_EQ(vBuf[i].scanned.nRow, vStream[i].scanned.nRow);
      EXPECT_EQ(vBuf[i].scanned.nCol, vStream[i].scanned.nCol);
      EXPECT_EQ(vBuf[i].bHitLF, vStream[i].bHitLF);
      EXPECT_EQ(vBuf[i].nRow, vStream[i].nRow);
      EXPECT_EQ(vBuf[i].nCol, vStream[i].nCol);
    }
  }
  // Known positions: the token after each comment.
  struct Case {
    std::string strText;
    int nRow;
    int nCol;
    int bHitLF;  // of the comment's scan
  };
  const Case kCases[] = {
      {"/*\ta\tb\n\t c*/ x", 2, 14, 1},  // row 2: the tab to 9, then " c*/ " to 14
      {"/*\f*/ y", 2, 4, 0},
      {"/*" + std::string(600, '\n') + "*/ t", 601, 4, 1},
      {"//" + std::string(3, '\t') + "\n r", 2, 2, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.strText);
    Scanner scan(nullptr);
    scan._set_pcBuffer(c.strText.c_str());
    std::vector<Step> v = Steps(scan);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].scanned.nType, TY_COMMENT);
    EXPECT_EQ(v[0].bHitLF, c.bHitLF);
    EXPECT_EQ(v[1].scanned.nRow, c.nRow);
    EXPECT_EQ(v[1].scanned.nCol, c.nCol);
  }
}

TEST_F(ScannerTest, ColumnsLinesAndSpaces) {
  Scanner scan(nullptr);
  scan._set_pcBuffer("   x  y\nabc\n");
  EXPECT_EQ(scan.MatchSpaces(2), 1);
  EXPECT_EQ(scan.MatchSpaces(2), 0);  // the third space, then 'x'
  EXPECT_EQ(scan.Col(), 4);
  EXPECT_EQ(scan.Advance2Column(7), 1);
  EXPECT_EQ(scan.PeekChar(), 'y');
  EXPECT_EQ(scan.Advance2Column(10), 0);  // the line ends first
  EXPECT_EQ(scan.Row(), 2);
  EXPECT_EQ(scan.Consume2EOL(), 1);
  EXPECT_EQ(scan._get_bHitLF(), 1);
  EXPECT_EQ(scan.Row(), 3);
  EXPECT_EQ(scan.Advance2Column(5), 0);  // the input ends
  EXPECT_EQ(scan.Consume2EOL(), 1);
}

// --------------------------------------------------------------------------
// Look-ahead

TEST_F(ScannerTest, LookAheadAndMatching) {
  Scanner scan(nullptr);
  scan._set_pcBuffer("alpha 7 2.5 'x' 70000 if beta");
  Token* p1 = scan.PeekTokenPtr();
  Token* p2 = scan.PeekToken2AheadPtr();
  ASSERT_TRUE(p1 && p2);
  EXPECT_EQ(Text(*p1), "alpha");
  EXPECT_EQ(Text(*p2), "7");
  Token tok;
  EXPECT_EQ(scan.PeekToken2Ahead(&tok), 1);
  EXPECT_EQ(tok.FetchShort(), 7);
  EXPECT_EQ(scan.MatchPeek("alpha"), 1);
  EXPECT_EQ(scan.Match("nope"), 0);
  EXPECT_EQ(scan.Match("alpha"), 1);
  EXPECT_EQ(scan.Match(int32_t{7}), 0);
  EXPECT_EQ(scan.Match(int16_t{7}), 1);
  EXPECT_EQ(scan.Match(2.5), 1);
  EXPECT_EQ(scan.Match('\''), 1);
  EXPECT_EQ(scan.MatchPeek("x"), 1);
  scan.ConsumePeekedToken();
  EXPECT_EQ(scan.Match('\''), 1);
  EXPECT_EQ(scan.Match(int32_t{70000}), 1);
  Token* ptokIf = scan.GetTokenPtr();
  EXPECT_EQ(ptokIf->MatchToken(31602), 1);
  delete ptokIf;
  tok._set_nRow(42);
  EXPECT_EQ(scan.GetToken(&tok), 1);
  EXPECT_EQ(Text(tok), "beta");
  EXPECT_EQ(tok._get_nRow(), 42);  // the target keeps its position
  EXPECT_EQ(scan.GetToken(&tok), 0);
  EXPECT_EQ(scan.PeekTokenPtr(), nullptr);
  EXPECT_EQ(scan.Match('x'), 0);
  EXPECT_EQ(scan.PeekToken(&tok), 0);
}

TEST_F(ScannerTest, GetTokenReusesTheTargetsText) {
  Scanner scan(nullptr);
  scan._set_pcBuffer("second first ; third");
  Token tok;
  ASSERT_EQ(scan.GetToken(&tok), 1);
  const char* szBlock = tok._get_szVal();
  ASSERT_EQ(scan.GetToken(&tok), 1);
  EXPECT_EQ(tok._get_szVal(), szBlock);  // no new block for a text that fits
  EXPECT_STREQ(tok._get_szVal(), "first");
  ASSERT_EQ(scan.GetToken(&tok), 1);
  EXPECT_EQ(tok.FetchChar(), ';');
  ASSERT_EQ(scan.GetToken(&tok), 1);
  EXPECT_STREQ(tok._get_szVal(), "third");
  // A failed scan leaves the target undefined, at its own position.
  tok._set_nRow(7);
  tok._set_nCol(8);
  scan._set_pcBuffer("\"open");
  EXPECT_THROW(scan.GetToken(&tok), Exception);
  EXPECT_EQ(tok._get_nDataType(), TY_UNDEFINED);
  EXPECT_EQ(tok._get_nRow(), 7);
  EXPECT_EQ(tok._get_nCol(), 8);
}

// Between two GetToken calls the caller may replace, take or free the
// target's text; the next scan must then not write past the block the
// target holds (the sanitizers see it), and must give the right text.
TEST_F(ScannerTest, GetTokenAfterTheCallerChangedTheTarget) {
  const std::string strLong(200, 'L');  // leaves a large block in the target
  const std::string strNext(150, 'n');  // needs more than any small block
  struct Case {
    const char* szName;
    void (*pfnChange)(Token& tok);
  };
  const Case kCases[] = {
      {"adopted small block", [](Token& tok) { tok.AdoptValue(strdup("ab")); }},
      {"donated, then a small block adopted",
       [](Token& tok) {
         free(tok.DonateString());
         tok.AdoptValue(strdup("ab"));
       }},
      {"donated and freed", [](Token& tok) { free(tok.DonateString()); }},
      {"set to a number", [](Token& tok) { tok.SetValue(int32_t{5}); }},
      {"set to a short text", [](Token& tok) { tok.SetValue("xy"); }},
      {"number type, then text type",
       [](Token& tok) {
         tok._set_nDataType(TY_LONG);
         tok._set_nDataType(TY_STRING);
       }},
      {"copied from a short text",
       [](Token& tok) {
         Token tokShort;
         tokShort.SetValue("s");
         tok.UnInitialize();
         tok = tokShort;
       }},
      {"unchanged", [](Token&) {}},
  };
  const std::string strText = strLong + " " + strNext + " ; " + strNext;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    Scanner scan(nullptr);
    scan._set_pcBuffer(strText.c_str());
    Token tok;
    ASSERT_EQ(scan.GetToken(&tok), 1);
    EXPECT_EQ(Text(tok), strLong);
    c.pfnChange(tok);
    ASSERT_EQ(scan.GetToken(&tok), 1);
    EXPECT_EQ(Text(tok), strNext);
    c.pfnChange(tok);
    ASSERT_EQ(scan.GetToken(&tok), 1);
    EXPECT_EQ(tok.FetchChar(), ';');
    c.pfnChange(tok);
    ASSERT_EQ(scan.GetToken(&tok), 1);
    EXPECT_EQ(Text(tok), strNext);
  }
}

TEST_F(ScannerTest, ConsumeToPrefixPageAndNumericPeek) {
  Scanner scan(nullptr);
  scan._set_pcBuffer("a b target c\f d e\f f");
  EXPECT_EQ(scan.Consume2("tar"), 1);
  EXPECT_EQ(scan.MatchPeek("target"), 1);
  EXPECT_EQ(scan.Consume2EOP(), 1);
  EXPECT_EQ(scan.MatchPeek("d"), 1);
  EXPECT_EQ(scan.Consume2EOP(), 1);  // d was scanned before: it is dropped
  EXPECT_EQ(scan.MatchPeek("f"), 1);
  EXPECT_EQ(scan.Consume2EOP(), 0);
  EXPECT_EQ(scan.Consume2("x"), 0);

  struct Case {
    const char* szText;
    int16_t b;
  };
  const Case kCases[] = {{"5", 1},   {"2.5", 1}, {"- 3", 1}, {"- -", 1},
                         {"- x", 0}, {"x", 0},   {"-", 0},   {"", 0}};
  for (const Case& k : kCases) {
    Scanner s(nullptr);
    s._set_pcBuffer(k.szText);
    EXPECT_EQ(s.PeekNumeric(), k.b) << k.szText;
  }
}

TEST_F(ScannerTest, RestOfTheLine) {
  Scanner scan(nullptr);
  scan._set_pcBuffer("  key = \"v 1\"   7.5 if\nnext line");
  Token* ptok = scan.Catenate2EOL();
  ASSERT_TRUE(ptok);
  EXPECT_EQ(ptok->_get_nDataType(), TY_STRING);
  // Each token's text moves the column on by its own length: "7.5" prints
  // longer than it was written, so no space is put before "if".
  EXPECT_STREQ(ptok->_get_szVal(), "key = \"v 1\"   7.500000if");
  delete ptok;
  ptok = scan.Catenate2EOL();
  ASSERT_TRUE(ptok);
  EXPECT_STREQ(ptok->_get_szVal(), "next line");
  delete ptok;
  EXPECT_EQ(scan.Catenate2EOL(), nullptr);

  // A line of many tokens is longer than any fixed area: kept to the limit.
  std::string strLine;
  for (int i = 0; i < 10000; ++i) strLine += "word ";
  strLine += "\nafter";
  scan._set_pcBuffer(strLine.c_str());
  scan.Reset(nullptr);
  ptok = scan.Catenate2EOL();
  ASSERT_TRUE(ptok);
  EXPECT_EQ(strlen(ptok->_get_szVal()), Token::kMaxTextLength);
  delete ptok;
  EXPECT_EQ(scan.MatchPeek("after"), 1);
}

// --------------------------------------------------------------------------
// Fields

TEST_F(ScannerTest, Fields) {
  Scanner scan(nullptr);
  scan.AugmentFieldDelimiterSet(',');
  scan._set_pcBuffer("12345,x");
  Token* ptok = scan.GetField(TY_LONG, 10);
  ASSERT_TRUE(ptok);
  EXPECT_EQ(ptok->_get_nDataType(), TY_LONG);
  EXPECT_EQ(ptok->FetchLong(), 12345);
  delete ptok;
  ptok = scan.BuildToken();
  EXPECT_STREQ(ptok->_get_szVal(), "x");
  delete ptok;
  EXPECT_EQ(scan.GetField(TY_STRING, 10), nullptr);

  // PeekField keeps the field for GetField.
  scan._set_pcBuffer("a b,,c");
  Token* ptokPeek = scan.PeekField(TY_STRING, 20);
  ASSERT_TRUE(ptokPeek);
  EXPECT_STREQ(ptokPeek->_get_szVal(), "a b");
  EXPECT_EQ(scan.PeekField(TY_STRING, 20), ptokPeek);
  ptok = scan.GetField(TY_STRING, 20);
  EXPECT_EQ(ptok, ptokPeek);
  delete ptok;
  ptok = scan.GetField(TY_STRING, 20);  // empty field
  EXPECT_STREQ(ptok->_get_szVal(), "");
  delete ptok;
  ptok = scan.GetField(TY_SHORT, 20);
  EXPECT_EQ(ptok->_get_nDataType(), TY_SHORT);
  delete ptok;

  // Limits: maxLen above 255, and a field of more than maxLen + 1.
  try {
    scan.GetField(TY_STRING, 256);
    ADD_FAILURE() << "no exception";
  } catch (Exception& e) {
    EXPECT_EQ(e._get_nException(), 274);
    EXPECT_NE(std::string(e._get_szError()).find("Specified nMaxLen > 255 in Scanner::GetField"),
              std::string::npos);
  }
  scan._set_pcBuffer("abcd,");
  ptok = scan.GetField(TY_STRING, 3);  // maxLen + 1 characters fit
  EXPECT_STREQ(ptok->_get_szVal(), "abcd");
  delete ptok;
  scan._set_pcBuffer("abcde,");
  EXPECT_THROW(scan.GetField(TY_STRING, 3), Exception);
  std::string strLong(300, 'f');
  scan._set_pcBuffer(strLong.c_str());
  EXPECT_THROW(scan.GetField(TY_STRING, 255), Exception);
}

TEST_F(ScannerTest, ResetAndInputSwitches) {
  std::istringstream is1("one two");
  std::istringstream is2("three");
  Scanner scan(&is1);
  EXPECT_EQ(scan._get_pisThis(), &is1);
  EXPECT_EQ(scan.MatchPeek("one"), 1);
  scan.SetInputStream(&is2);  // look-ahead dropped
  EXPECT_EQ(scan.MatchPeek("three"), 1);
  scan._set_pcBuffer("four");
  scan.Reset(nullptr);
  EXPECT_EQ(scan.Row(), 1);
  EXPECT_EQ(scan.MatchPeek("four"), 1);
  scan.Reset(&is1);  // the earlier stream is the caller's, untouched
  EXPECT_EQ(scan._get_pisThis(), &is1);
  scan.SetInputStream(&is1);
  EXPECT_EQ(scan.MatchPeek("two"), 1);
  EXPECT_GE(Scanner::_get_nScannerCount(), 2);
}

TEST_F(ScannerTest, NoSourceIsReported) {
  EXPECT_EXIT(
      {
        Scanner scan(nullptr);
        delete scan.BuildToken();
      },
      ::testing::ExitedWithCode(204), "pisThis \\|\\| \\(pcBuffer && bUseBuffer\\)");
}

}  // namespace
