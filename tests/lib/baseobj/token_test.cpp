/*
 * Tests Token, a typed value that holds either scalars in an eight-byte union (readable as chars,
 * shorts, longs, floats or a double by element index) or a text it owns, together with a type
 * code, row, column and radix. The cases cover default state and Initialize, what changing the
 * type does to a held text or number, copying and text ownership, and the full matrix of Fetch
 * conversions. They also cover typing by SetValueFromString, printing per radix and precision
 * under another locale, escaping and bounded text forms, comparisons and type names, Print, and
 * the byte stream form: round trips of every type, the older forms the reader still takes, and the
 * bad lengths and short streams it rejects. The helper functions measure a token's text first and
 * then fetch it into a string of that size.
 */
#include <palladin/baseobj/token.h>

#include <gtest/gtest.h>
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lib/util/instance_guard.h"

using namespace palladin;

namespace {

using palladin_test::InstanceGuardTest;

// Turns off Exception's message boxes after the base fixture's setup and turns them back on before
// its teardown, so every test runs with them off.
class TokenTest : public InstanceGuardTest {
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

// TextLength gives the exact printed length at this precision. The string is sized to it, and the
// fetch is told one byte more for the terminator.
std::string Text(const Token& tok, int8_t nPrecision = 6) {
  std::string str(tok.TextLength(nPrecision), '\0');
  tok.FetchAsString(str.data(), str.size() + 1, nPrecision);
  return str;
}

std::string Escaped(const Token& tok) {
  // A null buffer of size 0 only measures the escaped length; the second call fills a string of
  // that size.
  size_t n = tok.FetchAsStringWithEscapeCharacters(nullptr, 0, 6);
  std::string str(n, '\0');
  tok.FetchAsStringWithEscapeCharacters(str.data(), n + 1, 6);
  return str;
}

std::string Bytes(const Token& tok) {
  std::ostringstream os;
  // The stream insertion operator writes the token's byte form, the same form the extraction
  // operator reads back in the later cases.
  os << tok;
  return os.str();
}

// --------------------------------------------------------------------------
// Construction and storage

TEST_F(TokenTest, DefaultTokenIsEmptyAndConvertsToZero) {
  Token tok;
  EXPECT_EQ(tok._get_nDataType(), TY_UNDEFINED);
  // Row and column 0xFFFF mean "no position"; copies reset to it, and Print shows it as -1.
  EXPECT_EQ(tok._get_nRow(), 0xFFFF);
  EXPECT_EQ(tok._get_nCol(), 0xFFFF);
  EXPECT_EQ(tok._get_nRadix(), 10);
  EXPECT_EQ(Text(tok), "<empty>");
  EXPECT_EQ(tok.FetchChar(), 0);
  EXPECT_EQ(tok.FetchShort(), 0);
  EXPECT_EQ(tok.FetchLong(), 0);
  EXPECT_EQ(tok.FetchFloat(), 0.0f);
  EXPECT_EQ(tok.FetchDouble(), 0.0);
  EXPECT_EQ(tok.FetchBool(), 0);
  EXPECT_EQ(tok.Match("<empty>"), 1);
  EXPECT_EQ(tok.Match("x"), 0);
  for (uint8_t b : tok._get_Value().rgb) EXPECT_EQ(b, 0);
}

TEST_F(TokenTest, InitializeClearsAllEightValueBytes) {
  Token tok;
  // A double this large sets bytes across all eight bytes of the union, so the checks below prove
  // every byte is cleared, not just the first four.
  tok.SetValue(-1.5e300);  // both halves of the union non-zero
  tok.Initialize();
  for (uint8_t b : tok._get_Value().rgb) EXPECT_EQ(b, 0);
  tok.SetValue(int32_t{-1}, 1);
  tok.UnInitialize();
  for (uint8_t b : tok._get_Value().rgb) EXPECT_EQ(b, 0);
  // The cleared storage is a null text when the type becomes a text type.
  tok._set_nDataType(TY_STRING);
  EXPECT_EQ(tok._get_szVal(), nullptr);
  tok.SetValue("x");  // frees nothing stale
  EXPECT_STREQ(tok._get_szVal(), "x");
}

TEST_F(TokenTest, ChangingANumberToATextTypeNeverFreesTheNumber) {
  Token tok;
  tok.SetValue(int32_t{12345}, 0);
  tok.SetValue(int32_t{678}, 1);
  // The bytes of the two longs are not taken as an address when the type becomes a comment: the
  // text pointer reads null. SetValueFromString on a comment-typed token then stores a long, as
  // the table in SetValueFromStringByCurrentType also expects.
  tok._set_nDataType(TY_COMMENT);
  EXPECT_EQ(tok._get_Value().szVal, nullptr);
  tok.SetValueFromString("5");  // a setter frees the (null) text
  EXPECT_EQ(tok._get_nDataType(), TY_LONG);
  EXPECT_EQ(tok.FetchLong(), 5);
  // Text to text keeps the text.
  tok.SetValue("abc");
  tok._set_nDataType(TY_COMMENT);
  EXPECT_EQ(Text(tok), "abc");
}

// A text changed to another type is read by the conversion rules and then
// freed (the leak checker sees a text left behind); the value never holds
// the text's address.
TEST_F(TokenTest, ChangingATextToAnotherTypeConvertsAndFreesIt) {
  struct Case {
    uint16_t nFrom;
    const char* szText;  // null: a null text
    uint16_t nTo;
    double db;  // FetchDouble after the change
  };
  // Examples: "2.5" as TY_LONG gives 2 and "xyz" as TY_CHAR gives 'x'. An empty text becomes a
  // true bool, while a null text becomes false. Targets without a scalar value (undefined, token,
  // collection) leave all eight bytes zero.
  const Case kCases[] = {
      {TY_STRING, "42", TY_LONG, 42},      {TY_STRING, "-7", TY_SHORT, -7},
      {TY_STRING, "2.5", TY_DOUBLE, 2.5},  {TY_STRING, "2.5", TY_FLOAT, 2.5},
      {TY_STRING, "2.5", TY_LONG, 2},      {TY_STRING, "xyz", TY_CHAR, 'x'},
      {TY_STRING, "", TY_BOOL, 1},         {TY_STRING, nullptr, TY_BOOL, 0},
      {TY_STRING, nullptr, TY_LONG, 0},    {TY_COMMENT, "17", TY_LONG, 17},
      {TY_STRING, "abc", TY_UNDEFINED, 0}, {TY_STRING, "31600", TY_TOKEN, 0},
      {TY_STRING, "5", TY_COLLECTION, 0},  {TY_COMMENT, "junk", TY_DOUBLE, 0},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(std::string(k.szText != nullptr ? k.szText : "(null)") + " -> " +
                 Token::MapTypeToString(static_cast<int16_t>(k.nTo), nullptr));
    Token tok;
    // A null text is made by changing only the type, which leaves the zeroed storage as a null
    // pointer. The value fetched as the target type while still a text is then kept, to check that
    // the change gives the same number as the fetch.
    if (k.szText != nullptr)
      tok.SetText(k.szText, strlen(k.szText), k.nFrom);
    else
      tok._set_nDataType(k.nFrom);
    // What the token reads as the new type while it is still a text.
    const double dbBefore = k.nTo == TY_CHAR    ? tok.FetchChar()
                            : k.nTo == TY_BOOL  ? tok.FetchBool()
                            : k.nTo == TY_SHORT ? tok.FetchShort()
                            : k.nTo == TY_LONG  ? tok.FetchLong()
                            : k.nTo == TY_FLOAT ? tok.FetchFloat()
                                                : tok.FetchDouble();
    tok._set_nDataType(k.nTo);
    EXPECT_EQ(tok._get_nDataType(), k.nTo);
    EXPECT_EQ(tok._get_szVal(), nullptr);
    // DonateString answering null shows the token no longer owns a text after the change.
    EXPECT_EQ(tok.DonateString(), nullptr);
    if (k.nTo == TY_UNDEFINED || k.nTo == TY_TOKEN || k.nTo == TY_COLLECTION) {
      for (uint8_t b : tok._get_Value().rgb) EXPECT_EQ(b, 0);
    } else {
      EXPECT_EQ(tok.FetchDouble(), k.db);
      // Only changes from TY_STRING compare against the earlier fetch; the comment rows check just
      // the final value.
      if (k.nFrom == TY_STRING) {
        EXPECT_EQ(tok.FetchDouble(), dbBefore);
      }
      // Only element 0 is written; the rest of the storage is zero.
      const size_t nElement = k.nTo == TY_CHAR                        ? 1
                              : k.nTo == TY_DOUBLE                    ? 8
                              : k.nTo == TY_BOOL || k.nTo == TY_SHORT ? 2
                                                                      : 4;
      // The width of element 0 by target type: char 1 byte, bool and short 2, long and float 4,
      // double 8. Every byte past it must be zero.
      for (size_t i = nElement; i < 8; ++i) EXPECT_EQ(tok._get_Value().rgb[i], 0) << i;
    }
  }
}

// The type changed back and forth: a text again after a number starts as a
// null text, and the token's copy and destruction free nothing twice.
TEST_F(TokenTest, TextToNumberToTextHoldsNoStalePointer) {
  Token tok;
  tok.SetValue("123");
  // Text to long converts "123" and frees it. Back to a text type, the token starts from a null
  // pointer and prints "", instead of reusing the freed address.
  tok._set_nDataType(TY_LONG);
  EXPECT_EQ(tok.FetchLong(), 123);
  tok._set_nDataType(TY_STRING);
  EXPECT_EQ(tok._get_szVal(), nullptr);
  EXPECT_EQ(Text(tok), "");
  tok.SetValue("456");
  // The copy owns its own text. Changing the copy to a double converts and frees that text, while
  // the original still reads "456", and destroying both frees nothing twice.
  Token tokCopy(tok);
  tokCopy._set_nDataType(TY_DOUBLE);
  EXPECT_EQ(tokCopy.FetchDouble(), 456);
  EXPECT_STREQ(tok._get_szVal(), "456");
}

TEST_F(TokenTest, CopyTakesTypeRadixAndValueButNotThePosition) {
  Token src;
  src.SetValue("hello");
  src._set_nRadix(16);
  src._set_nRow(3);
  src._set_nCol(4);
  // Copy construction takes type, radix and value, with the text in a new allocation, but not the
  // position. Assignment keeps the destination's row and column (7 and 8).
  Token copy(src);
  EXPECT_EQ(copy._get_nRow(), 0xFFFF);
  EXPECT_EQ(copy._get_nCol(), 0xFFFF);
  EXPECT_EQ(copy._get_nRadix(), 16);
  EXPECT_STREQ(copy._get_szVal(), "hello");
  EXPECT_NE(copy._get_szVal(), src._get_szVal());

  Token dst;
  dst._set_nRow(7);
  dst._set_nCol(8);
  dst = src;
  EXPECT_EQ(dst._get_nRow(), 7);
  EXPECT_EQ(dst._get_nCol(), 8);
  EXPECT_STREQ(dst._get_szVal(), "hello");

  const char* szBefore = dst._get_szVal();
  // Copying a token onto itself leaves the same text pointer and content, so the text is not freed
  // before it is read.
  dst.Copy(dst);
  EXPECT_EQ(dst._get_szVal(), szBefore);
  EXPECT_STREQ(dst._get_szVal(), "hello");
}

TEST_F(TokenTest, TextOwnershipDonateAndAdopt) {
  Token tok;
  // AdoptValue takes ownership of the strdup'd pointer. DonateString hands it back to the caller,
  // who frees it with free, and leaves the token a TY_STRING with a null text.
  tok.AdoptValue(strdup("adopted"), 5);
  EXPECT_STREQ(tok._get_szVal(), "adopted");
  char* sz = tok.DonateString();
  EXPECT_STREQ(sz, "adopted");
  EXPECT_EQ(tok._get_nDataType(), TY_STRING);
  EXPECT_EQ(tok._get_szVal(), nullptr);
  EXPECT_STREQ(tok.GetBuffer(), nullptr);
  free(sz);
  // A null text behaves as empty.
  EXPECT_EQ(Text(tok), "");
  EXPECT_EQ(tok.Match(""), 1);
  EXPECT_EQ(tok.MatchString('x'), 1);
  // For a non-text type, GetBuffer gives "" and DonateString gives null, without touching the
  // number.
  tok.SetValue(int16_t{1});
  EXPECT_STREQ(tok.GetBuffer(), "");
  EXPECT_EQ(tok.DonateString(), nullptr);
  EXPECT_EQ(tok.FetchShort(), 1);
}

TEST_F(TokenTest, ElementIndexesAreClampedInsideTheUnion) {
  Token tok;
  tok.SetValue(int16_t{11}, 0);
  tok.SetValue(int16_t{22}, 1);
  // Setting clamps the element index into the union: 9 writes short element 3, and -7 writes
  // element 0. Fetching clamps differently: FetchShort(9) reads element 1 (22), and negative
  // indexes read element 0.
  tok.SetValue(int16_t{44}, 9);   // element 3
  tok.SetValue(int16_t{55}, -7);  // element 0
  EXPECT_EQ(tok._get_Value().nVal[3], 44);
  EXPECT_EQ(tok.FetchShort(0), 55);
  EXPECT_EQ(tok.FetchShort(9), 22);   // an index of 2 or more reads element 1
  EXPECT_EQ(tok.FetchShort(-3), 55);  // negative reads element 0

  // For chars, index 4 writes element 3, so FetchChar(3) reads 'd'. FetchChar(4) and FetchChar(-1)
  // read element 0 ('a').
  tok.SetValue('a', 0);
  tok.SetValue('d', 4);
  EXPECT_EQ(tok.FetchChar(3), 'd');
  EXPECT_EQ(tok.FetchChar(4), 'a');
  EXPECT_EQ(tok.FetchChar(-1), 'a');

  tok.SetValue(int32_t{1}, 0);
  // Index 5 writes long element 1, and FetchLong(7) reads element 1 as well. Floats behave the
  // same way, and FetchDouble converts float element 0 (1.5).
  tok.SetValue(int32_t{2}, 5);
  EXPECT_EQ(tok.FetchLong(1), 2);
  EXPECT_EQ(tok.FetchLong(7), 2);
  EXPECT_EQ(tok.FetchLong(-1), 1);

  tok.SetValue(1.5f, 0);
  tok.SetValue(2.5f, 3);
  EXPECT_EQ(tok.FetchFloat(1), 2.5f);
  EXPECT_EQ(tok.FetchFloat(-2), 1.5f);
  EXPECT_EQ(tok.FetchDouble(), 1.5);
}

// --------------------------------------------------------------------------
// The conversion matrix

struct ConvCase {
  // The expected result of each fetch at index 0 after set runs on a fresh token; b is FetchBool.
  const char* szName;
  std::function<void(Token&)> set;
  char c;
  int16_t n;
  int32_t l;
  double db;  // FetchDouble; NaN compares as NaN
  int16_t b;
};

TEST_F(TokenTest, ConversionMatrix) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Worked wraps: short 300 as a char is 300 - 256 = 44. Long 70000 as a short is 70000 - 65536 =
  // 4464, and as a char it is the low byte 0x70. Float 1e20 saturates to INT32_MAX as a long, but
  // its char and short are the low bits of the 64-bit saturated value, all ones, so -1. NaN gives
  // 0 for every integer fetch yet a true bool. -0.0 is false. SetValueBool(-1) stores false. An
  // empty text is true, while a null text is false.
  const ConvCase kCases[] = {
      {"undefined", [](Token&) {}, 0, 0, 0, 0.0, 0},
      {"char A", [](Token& t) { t.SetValue('A'); }, 'A', 65, 65, 65.0, 1},
      {"char -1", [](Token& t) { t.SetValue(static_cast<char>(-1)); }, -1, -1, -1, -1.0, 1},
      {"char 0", [](Token& t) { t.SetValue('\0'); }, 0, 0, 0, 0.0, 0},
      {"bool true", [](Token& t) { t.SetValueBool(5); }, 1, 1, 1, 1.0, 1},
      {"bool -1 is false", [](Token& t) { t.SetValueBool(-1); }, 0, 0, 0, 0.0, 0},
      {"short -2", [](Token& t) { t.SetValue(int16_t{-2}); }, -2, -2, -2, -2.0, 1},
      {"short 300", [](Token& t) { t.SetValue(int16_t{300}); }, 44, 300, 300, 300.0, 1},
      {"short min", [](Token& t) { t.SetValue(int16_t{-32768}); }, 0, -32768, -32768, -32768.0, 1},
      {"long 70000", [](Token& t) { t.SetValue(int32_t{70000}); }, 0x70, 4464, 70000, 70000.0, 1},
      {"long min", [](Token& t) { t.SetValue(INT32_MIN); }, 0, 0, INT32_MIN, -2147483648.0, 1},
      {"long 0", [](Token& t) { t.SetValue(int32_t{0}); }, 0, 0, 0, 0.0, 0},
      {"float 3.9", [](Token& t) { t.SetValue(3.9f); }, 3, 3, 3, static_cast<double>(3.9f), 1},
      {"float -3.9", [](Token& t) { t.SetValue(-3.9f); }, -3, -3, -3, static_cast<double>(-3.9f),
       1},
      // Out of range: 64-bit saturation then low bits; 32-bit saturation.
      {"float 1e20", [](Token& t) { t.SetValue(1e20f); }, -1, -1, INT32_MAX,
       static_cast<double>(1e20f), 1},
      {"double 70000.7", [](Token& t) { t.SetValue(70000.7); }, 0x70, 4464, 70000, 70000.7, 1},
      {"double -1e10", [](Token& t) { t.SetValue(-1e10); },
       static_cast<char>(static_cast<int64_t>(-10000000000LL)),
       static_cast<int16_t>(static_cast<int64_t>(-10000000000LL)), INT32_MIN, -1e10, 1},
      {"double 3e9", [](Token& t) { t.SetValue(3e9); },
       static_cast<char>(static_cast<int64_t>(3000000000LL)),
       static_cast<int16_t>(static_cast<int64_t>(3000000000LL)), INT32_MAX, 3e9, 1},
      {"double NaN", [kNaN](Token& t) { t.SetValue(kNaN); }, 0, 0, 0, kNaN, 1},
      {"double -inf", [](Token& t) { t.SetValue(-HUGE_VAL); }, 0, 0, INT32_MIN, -HUGE_VAL, 1},
      {"double -0.0", [](Token& t) { t.SetValue(-0.0); }, 0, 0, 0, -0.0, 0},
      {"string 42abc", [](Token& t) { t.SetValue("42abc"); }, '4', 42, 42, 42.0, 1},
      {"string -7.5", [](Token& t) { t.SetValue("  -7.5"); }, ' ', -7, -7, -7.5, 1},
      {"string huge", [](Token& t) { t.SetValue("99999999999"); }, '9', -1, INT32_MAX,
       99999999999.0, 1},
      {"string empty", [](Token& t) { t.SetValue(""); }, 0, 0, 0, 0.0, 1},
      {"string null", [](Token& t) { t.SetValue(static_cast<const char*>(nullptr)); }, 0, 0, 0, 0.0,
       0},
      {"comment", [](Token& t) { t.SetText("12", 2, TY_COMMENT); }, '1', 12, 12, 12.0, 1},
      // Other codes: the first value bytes.
      {"token 31600", [](Token& t) { t.SetValueToken(31600); }, 0x70, 31600, 31600, 31600.0, 1},
      {"token 70000", [](Token& t) { t.SetValueToken(70000); }, 0x70, 4464, 4464, 70000.0, 1},
  };
  for (const ConvCase& k : kCases) {
    SCOPED_TRACE(k.szName);
    Token tok;
    k.set(tok);
    EXPECT_EQ(tok.FetchChar(), k.c);
    EXPECT_EQ(tok.FetchShort(), k.n);
    EXPECT_EQ(tok.FetchLong(), k.l);
    // NaN never compares equal, even to itself, so both the double and the float fetch are checked
    // with isnan.
    if (isnan(k.db)) {
      EXPECT_TRUE(isnan(tok.FetchDouble()));
      EXPECT_TRUE(isnan(tok.FetchFloat()));
    } else {
      EXPECT_EQ(tok.FetchDouble(), k.db);
      EXPECT_EQ(tok.FetchFloat(), static_cast<float>(k.db));
    }
    EXPECT_EQ(tok.FetchBool(), k.b);
    // The conversion operators are the fetches at index 0.
    EXPECT_EQ(static_cast<int32_t>(tok), k.l);
    EXPECT_EQ(static_cast<int16_t>(tok), k.n);
    EXPECT_EQ(static_cast<char>(tok), k.c);
  }
}

TEST_F(TokenTest, NumericAndTypePredicates) {
  const struct {
    uint16_t nType;
    int16_t bNumeric;
  } kCases[] = {{TY_UNDEFINED, 0}, {TY_CHAR, 0},  {TY_BOOL, 1},      {TY_SHORT, 1},
                {TY_LONG, 1},      {TY_FLOAT, 1}, {TY_DOUBLE, 1},    {TY_STRING, 0},
                {TY_COMMENT, 0},   {TY_TOKEN, 0}, {TY_COLLECTION, 0}};
  for (const auto& k : kCases) {
    Token tok;
    tok._set_nDataType(k.nType);
    EXPECT_EQ(tok.IsNumericType(), k.bNumeric) << k.nType;
    EXPECT_EQ(tok.IsToken(), k.nType == TY_TOKEN ? 1 : 0);
    // The mask TY_SHORT | TY_LONG must match exactly the short and long tokens and nothing else.
    EXPECT_EQ(tok.MatchType(TY_SHORT | TY_LONG),
              (k.nType == TY_SHORT || k.nType == TY_LONG) ? 1 : 0);
  }
}

// --------------------------------------------------------------------------
// Setting from text

TEST_F(TokenTest, SetValueFromStringByCurrentType) {
  struct Case {
    uint16_t nType;
    const char* szText;
    uint16_t nResultType;
    double db;  // FetchDouble of the result
  };
  // An undefined token takes TY_LONG for a whole number within int32_t ("12.0", "-3.") and
  // TY_DOUBLE otherwise ("12.5", "1.0e300", an empty or null text). A non-number ("abc") gives
  // long 0, and "99999999999" saturates to INT32_MAX. A typed token keeps its type: short 70000
  // wraps to 4464, while a bool reads the full value, so 65536 is true. TY_TOKEN and TY_COMMENT
  // become TY_LONG. Long reading is decimal only ("0x10" gives 0), but a hexadecimal double is
  // read ("0x1.8p1" gives 3).
  const Case kCases[] = {
      {TY_UNDEFINED, "12.0", TY_LONG, 12},
      {TY_UNDEFINED, "12.5", TY_DOUBLE, 12.5},
      {TY_UNDEFINED, "12", TY_LONG, 12},
      {TY_UNDEFINED, "", TY_DOUBLE, 0},
      {TY_UNDEFINED, nullptr, TY_DOUBLE, 0},
      {TY_UNDEFINED, "-3.", TY_LONG, -3},
      {TY_UNDEFINED, "1.0e300", TY_DOUBLE, 1e300},  // whole, but beyond int32_t
      {TY_UNDEFINED, "abc", TY_LONG, 0},
      {TY_UNDEFINED, "99999999999", TY_LONG, INT32_MAX},
      {TY_CHAR, "xyz", TY_CHAR, 'x'},
      {TY_CHAR, "", TY_CHAR, 0},
      {TY_BOOL, "0", TY_BOOL, 0},
      {TY_BOOL, "7", TY_BOOL, 1},
      {TY_BOOL, "-1", TY_BOOL, 1},
      {TY_BOOL, "65536", TY_BOOL, 1},  // not cut to 16 bits first
      {TY_BOOL, "99999999999999999999", TY_BOOL, 1},
      {TY_BOOL, "no", TY_BOOL, 0},
      {TY_SHORT, "70000", TY_SHORT, 4464},
      {TY_SHORT, " -12", TY_SHORT, -12},
      {TY_SHORT, "+5", TY_SHORT, 5},
      {TY_LONG, "-2147483649", TY_LONG, INT32_MIN},
      {TY_LONG, "0x10", TY_LONG, 0},  // decimal only
      {TY_FLOAT, "1.5", TY_FLOAT, 1.5},
      {TY_FLOAT, "1e50", TY_FLOAT, HUGE_VAL},
      {TY_DOUBLE, "0.3", TY_DOUBLE, 0.3},
      {TY_DOUBLE, " 1e999", TY_DOUBLE, HUGE_VAL},
      {TY_DOUBLE, "1e-999", TY_DOUBLE, 0},
      {TY_DOUBLE, "0x1.8p1", TY_DOUBLE, 3},
      {TY_DOUBLE, "", TY_DOUBLE, 0},
      {TY_DOUBLE, "junk", TY_DOUBLE, 0},
      {TY_TOKEN, "31600", TY_LONG, 31600},
      {TY_COMMENT, "17", TY_LONG, 17},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(std::string(Token::MapTypeToString(static_cast<int16_t>(k.nType), nullptr)) +
                 " <- " + (k.szText ? k.szText : "(null)"));
    Token tok;
    tok._set_nDataType(k.nType);
    tok.SetValueFromString(k.szText);
    EXPECT_EQ(tok._get_nDataType(), k.nResultType);
    EXPECT_EQ(tok.FetchDouble(), k.db);
  }
}

TEST_F(TokenTest, EmptyMarkerMakesTheTokenUndefined) {
  Token tok;
  // SetValue treats only the exact text "<empty>" as the marker. SetValueFromString treats any
  // text containing it as the marker, whatever the token's type was before.
  tok.SetValue("<empty>");
  EXPECT_EQ(tok._get_nDataType(), TY_UNDEFINED);
  tok.SetValue("x<empty>");  // SetValue needs the exact text
  EXPECT_EQ(tok._get_nDataType(), TY_STRING);
  tok.SetValueFromString("ab<empty>cd");  // SetValueFromString any occurrence
  EXPECT_EQ(tok._get_nDataType(), TY_UNDEFINED);
  tok.SetValue(int16_t{3});
  tok.SetValueFromString("<empty>");
  EXPECT_EQ(tok._get_nDataType(), TY_UNDEFINED);
  tok._set_nDataType(TY_STRING);
  tok.SetValueFromString("plain");
  EXPECT_STREQ(tok._get_szVal(), "plain");
}

// Switches LC_NUMERIC to a locale with a decimal comma, compiling one into
// a scratch folder when the system has none installed. False when neither
// works.
bool UseDecimalCommaLocale() {
  // Tries the installed locale first. Otherwise it makes the scratch folder, runs localedef only
  // if the compiled locale folder is not already there, points LOCPATH at the folder and tries
  // again. Any failed step answers false, and the test then skips.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) return true;
  const char* szDir = "/tmp/palladin_test_locales";
  std::string strCmd =
      std::string("localedef -i de_DE -f UTF-8 ") + szDir + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (system(("mkdir -p " + std::string(szDir)).c_str()) != 0) return false;
  if (system(("test -d " + std::string(szDir) + "/de_DE.UTF-8 || " + strCmd).c_str()) != 0)
    return false;
  // LOCPATH is overwritten (last argument 1) for the whole process before the second setlocale,
  // which reads it.
  setenv("LOCPATH", szDir, 1);
  return setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST_F(TokenTest, NumbersReadAndPrintTheSameUnderAnotherLocale) {
  const char* szOld = setlocale(LC_NUMERIC, nullptr);
  // setlocale's result may be overwritten by the next setlocale call, so the old name is copied
  // into a string before the switch.
  std::string strOld = szOld != nullptr ? szOld : "C";
  if (!UseDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma";
  char rgcLocal[16];
  snprintf(rgcLocal, sizeof rgcLocal, "%.1f", 2.5);
  // snprintf printing "2,5" proves the comma locale is in effect. The token must still read "2.5"
  // as 2.5 and print "2.500000" with a point.
  EXPECT_STREQ(rgcLocal, "2,5");  // the locale is in effect
  Token tok;
  tok._set_nDataType(TY_DOUBLE);
  tok.SetValueFromString("2.5");
  EXPECT_EQ(tok.FetchDouble(), 2.5);
  EXPECT_EQ(Text(tok), "2.500000");
  tok._set_nDataType(TY_UNDEFINED);
  tok.SetValueFromString("12.5");
  EXPECT_EQ(tok._get_nDataType(), TY_DOUBLE);
  tok.SetValue("0.75");
  EXPECT_EQ(tok.FetchDouble(), 0.75);
  // The old locale is restored only on this path; a skip returns earlier, but only after every
  // setlocale has failed and left the locale unchanged.
  setlocale(LC_NUMERIC, strOld.c_str());
}

// --------------------------------------------------------------------------
// Text forms

TEST_F(TokenTest, PrintingPerRadixAndPrecision) {
  struct Case {
    std::function<void(Token&)> set;
    uint8_t nRadix;
    int8_t nPrecision;
    const char* szExpected;
  };
  auto shortv = [](int16_t n) { return [n](Token& t) { t.SetValue(n); }; };
  auto longv = [](int32_t n) { return [n](Token& t) { t.SetValue(n); }; };
  auto charv = [](char c) { return [c](Token& t) { t.SetValue(c); }; };
  auto dbl = [](double d) { return [d](Token& t) { t.SetValue(d); }; };
  // The radix applies to integers only: a negative short or char prints as 32 bits in hex and
  // octal. In binary, a short prints 16 digits, a char 8 and a long 32, with a "0b" prefix ("0b"
  // alone for 0). Radix 3 prints decimal, and doubles ignore the radix. A positive precision cuts
  // digits without rounding (3.789 to "3.78"), and 0 leaves "3.". A negative precision trims
  // trailing zeros but keeps one ("2.0"); at -20 it stops at 12 digits. Large magnitudes switch to
  // exponent form.
  const Case kCases[] = {
      {shortv(-1), 16, 6, "ffffffff"},
      {shortv(-1), 8, 6, "37777777777"},
      {shortv(-1), 2, 6, "0b1111111111111111"},
      {shortv(-1), 10, 6, "-1"},
      {shortv(300), 3, 6, "300"},
      {charv('A'), 10, 6, "A"},
      {charv('A'), 16, 6, "41"},
      {charv('A'), 8, 6, "101"},
      {charv('A'), 2, 6, "0b1000001"},
      {charv(static_cast<char>(-1)), 2, 6, "0b11111111"},
      {charv(static_cast<char>(-1)), 16, 6, "ffffffff"},
      {charv('\0'), 10, 6, ""},
      {longv(5), 2, 6, "0b101"},
      {longv(0), 2, 6, "0b"},
      {longv(-1), 16, 6, "ffffffff"},
      {longv(-1), 2, 6, "0b11111111111111111111111111111111"},
      {longv(INT32_MIN), 10, 6, "-2147483648"},
      {longv(8), 8, 6, "10"},
      {[](Token& t) { t.SetValueBool(1); }, 16, 6, "1"},
      {dbl(3.14159), 10, 6, "3.141590"},
      {dbl(3.14159), 10, -12, "3.14159"},
      {dbl(2), 10, 6, "2.000000"},
      {dbl(2), 10, -12, "2.0"},
      {dbl(3.7), 10, 0, "3."},
      {dbl(3.789), 10, 2, "3.78"},  // cut, not rounded
      {dbl(1e20), 10, 6, "1.000000e+20"},
      {dbl(1e20), 10, -6, "1.0e+20"},
      {dbl(-0.25), 16, 6, "-0.250000"},
      {dbl(123456789012345.0), 10, 6, "1.234567e+14"},
      {dbl(1.0 / 3.0), 10, -20, "0.333333333333"},
      {[](Token& t) { t.SetValue(0.5f); }, 10, 6, "0.500000"},
      {[](Token& t) { t.SetValueToken(31600); }, 10, 6, "for"},
      {[](Token& t) { t.SetValueToken(31527); }, 10, 6, ""},
      {[](Token& t) { t.SetValueToken(31700); }, 10, 6, "%s"},
      {[](Token& t) { t.SetValueToken(31509); }, 10, 6, "InvokeMethod"},
      {[](Token& t) { t.SetValueToken(31621); }, 10, 6, "InvokeMethod"},
      {[](Token& t) { t.SetValueToken(31634); }, 10, 6, "GetObject"},
      {[](Token& t) { t.SetValueToken(1); }, 10, 6, ""},
      {[](Token& t) { t.SetValue("txt"); }, 16, 6, "txt"},
      {[](Token& t) { t.SetText("/* c */", 7, TY_COMMENT); }, 10, 6, "/* c */"},
      {[](Token&) {}, 10, 6, "<empty>"},
      {[](Token& t) {
         t.SetValue(int32_t{26});
         t._set_nDataType(0x4000);  // an unknown code prints as a long
       },
       16, 6, "1a"},
  };
  for (const Case& k : kCases) {
    Token tok;
    k.set(tok);
    tok._set_nRadix(k.nRadix);
    EXPECT_EQ(Text(tok, k.nPrecision), k.szExpected)
        << "radix " << int{k.nRadix} << " precision " << int{k.nPrecision};
    // The unbounded form writes into a kMaxScalarText array, so it is tried only for non-text
    // types; a text can be longer than that.
    char rgc[Token::kMaxScalarText];
    if (tok._get_nDataType() != TY_STRING && tok._get_nDataType() != TY_COMMENT) {
      tok.FetchAsString(rgc, k.nPrecision);
      EXPECT_STREQ(rgc, k.szExpected);
    }
  }
  Token tok;
  tok.SetValue(3.14159);
  char rgc[Token::kMaxScalarText];
  // GetAsString prints at the default precision of 6, so it gives the same "3.141590".
  tok.GetAsString(rgc);
  EXPECT_STREQ(rgc, "3.141590");
}

TEST_F(TokenTest, ExtremePrecisionsStayWithinTheScalarRoom) {
  Token tok;
  tok.SetValue(-1.2345678901234567e-300);
  // Even at the lowest and highest int8_t precisions, the printed length of this tiny double stays
  // under kMaxScalarText and keeps its "e-300" exponent.
  for (int p : {-128, -1, 0, 1, 127}) {
    size_t n = tok.TextLength(static_cast<int8_t>(p));
    EXPECT_LT(n, Token::kMaxScalarText) << p;
    std::string str = Text(tok, static_cast<int8_t>(p));
    EXPECT_EQ(str.size(), n);
    EXPECT_NE(str.find("e-300"), std::string::npos);
  }
}

TEST_F(TokenTest, LongTextsFormatWholeAndBoundedFormsCut) {
  std::string strLong(70000, 'q');
  strLong[69999] = 'z';
  Token tok;
  tok.SetValue(strLong.c_str());
  EXPECT_EQ(tok.TextLength(6), 70000u);
  std::vector<char> v(70001);
  // The two-argument form copies the whole 70000 characters; the vector has one byte more for the
  // terminator.
  tok.FetchAsString(v.data(), 6);  // no report, copied whole
  EXPECT_EQ(std::string(v.data()), strLong);

  char rgc[5];
  // The bounded form copies 4 characters and a terminator into 5 bytes and still answers 70000. A
  // size of 0 or a null buffer only measures.
  EXPECT_EQ(tok.FetchAsString(rgc, sizeof rgc, 6), 70000u);
  EXPECT_STREQ(rgc, "qqqq");
  EXPECT_EQ(tok.FetchAsString(rgc, 0, 6), 70000u);
  EXPECT_EQ(tok.FetchAsString(nullptr, 10, 6), 70000u);
}

TEST_F(TokenTest, EscapeForm) {
  Token tok;
  tok.SetValue("\"a\"b\"");
  // The outer quotes stay as they are and only the inner quote gains a backslash. Tab, newline,
  // carriage return and backslash each become a two-character escape, a comment is not escaped at
  // all, and numbers print as in the plain form.
  EXPECT_EQ(Escaped(tok), "\"a\\\"b\"");
  tok.SetValue("x\ty\nz\r\\");
  EXPECT_EQ(Escaped(tok), "x\\ty\\nz\\r\\\\");
  tok.SetText("/* \"q\" \t */", 11, TY_COMMENT);
  EXPECT_EQ(Escaped(tok), "/* \"q\" \t */");
  tok.SetValue(int16_t{-1});
  tok._set_nRadix(16);
  EXPECT_EQ(Escaped(tok), "ffffffff");

  // Escaping doubles a text of backslashes: far past any fixed area.
  std::string strSlashes(20000, '\\');
  tok.SetValue(strSlashes.c_str());
  // 20000 backslashes escape to 40000 characters, which the measuring call reports before anything
  // is written. A 4-byte buffer gets the first three.
  EXPECT_EQ(tok.FetchAsStringWithEscapeCharacters(nullptr, 0, 6), 40000u);
  std::vector<char> v(40001);
  tok.FetchAsStringWithEscapeCharacters(v.data(), 6);
  EXPECT_EQ(std::string(v.data()), std::string(40000, '\\'));
  char rgc[4];
  EXPECT_EQ(tok.FetchAsStringWithEscapeCharacters(rgc, sizeof rgc, 6), 40000u);
  EXPECT_STREQ(rgc, "\\\\\\");
}

TEST_F(TokenTest, StringLiteralAndStringPointer) {
  struct Case {
    std::function<void(Token&)> set;
    const char* szLiteral;
    int16_t bIsLiteral;
  };
  // FetchStringLiteral strips the surrounding quotes, and IsStringLiteral is 1 only for a quoted
  // text. A lone quote character counts as a literal with an empty inside. Null texts and comments
  // give "" and 0, and a double prints its text form.
  const Case kCases[] = {
      {[](Token& t) { t.SetValue("\"abc\""); }, "abc", 1},
      {[](Token& t) { t.SetValue("abc"); }, "abc", 0},
      {[](Token& t) { t.SetValue("\""); }, "", 1},
      {[](Token& t) { t.SetValue(static_cast<const char*>(nullptr)); }, "", 0},
      {[](Token& t) { t.SetText(nullptr, 0, TY_COMMENT); }, "", 0},
      {[](Token& t) { t.SetValue(2.0); }, "2.000000", 0},
  };
  for (const Case& k : kCases) {
    Token tok;
    k.set(tok);
    char rgc[Token::kMaxScalarText];
    tok.FetchStringLiteral(rgc);
    EXPECT_STREQ(rgc, k.szLiteral);
    EXPECT_EQ(tok.IsStringLiteral(), k.bIsLiteral);
  }
  Token tok;
  tok.SetValue("own");
  // For a text, FetchStringPointer answers the token's own text. For any other type it prints into
  // one buffer shared by all tokens, so sz taken from tok reads "Z" after other's call.
  EXPECT_EQ(tok.FetchStringPointer(), tok._get_szVal());
  tok.SetValue(int32_t{42});
  EXPECT_STREQ(tok.FetchStringPointer(), "42");
  Token other;
  other.SetValue('Z');
  const char* sz = tok.FetchStringPointer();
  other.FetchStringPointer();
  EXPECT_STREQ(sz, "Z");  // one shared buffer: the next call overwrites it
}

// --------------------------------------------------------------------------
// Comparisons and class operations

TEST_F(TokenTest, Comparisons) {
  Token tok;
  tok.SetValueBool(1);
  EXPECT_EQ(tok.MatchBool(1), 1);
  EXPECT_EQ(tok.MatchBool(2), 0);
  // Match needs the stored type and the value both to agree: a bool does not match a short 1, a
  // short does not match an int32_t 7, and a float does not match a double 0.5.
  EXPECT_EQ(tok.Match(int16_t{1}), 0);  // type differs
  tok.SetValue(int16_t{7}, 1);
  EXPECT_EQ(tok.Match(int16_t{7}, 1), 1);
  EXPECT_EQ(tok.Match(int32_t{7}), 0);
  tok.SetValue(int32_t{7});
  EXPECT_EQ(tok.Match(int32_t{7}), 1);
  tok.SetValue(0.5f);
  EXPECT_EQ(tok.Match(0.5f), 1);
  EXPECT_EQ(tok.Match(0.5), 0);
  tok.SetValue(0.5);
  EXPECT_EQ(tok.Match(0.5), 1);
  tok.SetValue('c');
  EXPECT_EQ(tok.Match('c'), 1);
  tok.SetValueToken(31602);
  EXPECT_EQ(tok.MatchToken(31602), 1);
  EXPECT_EQ(tok.MatchToken(31603), 0);
  tok.SetValue("aaa");
  EXPECT_EQ(tok.MatchString('a'), 1);
  EXPECT_EQ(tok.MatchString('b'), 0);
  EXPECT_EQ(tok.Match("aaa"), 1);
  EXPECT_EQ(tok.Match("AAA"), 0);
  EXPECT_EQ(tok.Match(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(tok.MatchPrefix("aa"), 1);
  EXPECT_EQ(tok.MatchPrefix("ab"), 0);
  EXPECT_EQ(tok.MatchPrefix(nullptr), 0);
  // Text comparisons are case-sensitive and never match a null argument. Match and MatchPrefix
  // answer 0 for a comment even when its text is equal.
  tok.SetText("aaa", 3, TY_COMMENT);
  EXPECT_EQ(tok.Match("aaa"), 0);
  EXPECT_EQ(tok.MatchPrefix("a"), 0);
}

TEST_F(TokenTest, TypeNames) {
  // Names map case-sensitively ("Int" is undefined), "int" and "short" both give TY_SHORT, and a
  // null name gives TY_UNDEFINED.
  EXPECT_EQ(Token::MapStringToType("int"), TY_SHORT);
  EXPECT_EQ(Token::MapStringToType("short"), TY_SHORT);
  EXPECT_EQ(Token::MapStringToType("long"), TY_LONG);
  EXPECT_EQ(Token::MapStringToType("float"), TY_FLOAT);
  EXPECT_EQ(Token::MapStringToType("double"), TY_DOUBLE);
  EXPECT_EQ(Token::MapStringToType("char"), TY_CHAR);
  EXPECT_EQ(Token::MapStringToType("TY_COLLECTION"), TY_COLLECTION);
  EXPECT_EQ(Token::MapStringToType("TY_TOKEN"), TY_TOKEN);
  EXPECT_EQ(Token::MapStringToType("Int"), TY_UNDEFINED);
  EXPECT_EQ(Token::MapStringToType(nullptr), TY_UNDEFINED);
  EXPECT_STREQ(Token::MapTypeToString(3, nullptr), "TY_UNDEFINED");
  char rgc[32];
  // Given a buffer, MapTypeToString writes the name into it and answers it; given null, it answers
  // a name of its own.
  EXPECT_STREQ(Token::MapTypeToString(TY_COMMENT, rgc), "TY_COMMENT");
  EXPECT_STREQ(rgc, "TY_COMMENT");
  EXPECT_STREQ(Token::MapTypeToString(static_cast<int16_t>(TY_COLLECTION), nullptr),
               "TY_COLLECTION");
  EXPECT_EQ(Token::ReservedWordCount(), 93u);
}

TEST_F(TokenTest, PrintWritesPositionNameAndValue) {
  struct Case {
    std::function<void(Token&)> set;
    const char* szExpected;
  };
  std::string strLong(5000, 'w');
  // Each line reads "R row C col: typename", then the value on its own line. The unset 0xFFFF
  // position shows as -1. Undefined and collection tokens have an empty type name, and a
  // collection's value prints as 0.
  const Case kCases[] = {
      {[](Token&) {}, "R -1 C -1: \n<empty>\n"},
      {[](Token& t) {
         t.SetValue(int32_t{42});
         t._set_nRow(3);
         t._set_nCol(4);
       },
       "R 3 C 4: Int32\n42\n"},
      {[](Token& t) { t.SetValue(2.0); }, "R -1 C -1: Float64\n2.000000\n"},
      {[](Token& t) { t.SetValueToken(31600); }, "R -1 C -1: Token\nfor\n"},
      {[](Token& t) { t._set_nDataType(TY_COLLECTION); }, "R -1 C -1: \n0\n"},
  };
  for (const Case& k : kCases) {
    Token tok;
    k.set(tok);
    std::ostringstream os;
    tok.Print(os);
    EXPECT_EQ(os.str(), k.szExpected);
  }
  // A text longer than any scratch area prints whole.
  Token tok;
  tok.SetValue(strLong.c_str());
  std::ostringstream os;
  tok.Print(os);
  EXPECT_EQ(os.str(), "R -1 C -1: String\n" + strLong + "\n");
}

// --------------------------------------------------------------------------
// Byte forms

TEST_F(TokenTest, WrittenFormIsLittleEndianFieldByField) {
  Token tok;
  tok.SetValue(int32_t{0x01020304});
  tok._set_nRow(0x0102);
  tok._set_nCol(0xFFFF);
  tok._set_nRadix(16);
  // The fixed part is 15 bytes. A text writes its characters after those 15 with no terminator, so
  // "hi" gives 17.
  const std::string strExpected("4\x02\x01\xFF\xFF\x10\x00\x04\x03\x02\x01\x00\x00\x00\x00", 15);
  EXPECT_EQ(Bytes(tok), strExpected);

  tok.SetValue("hi");
  tok._set_nRadix(10);
  const std::string strText("7\x02\x01\xFF\xFF\x0A\x00\x02\x00\x00\x00\x00\x00\x00\x00hi", 17);
  EXPECT_EQ(Bytes(tok), strText);

  Token undef;
  // Only the first byte, the type code, is compared for an undefined token, a collection and an
  // unknown code.
  EXPECT_EQ(Bytes(undef)[0], ';');
  undef._set_nDataType(TY_COLLECTION);
  EXPECT_EQ(Bytes(undef)[0], ':');
  undef._set_nDataType(0x4000);
  EXPECT_EQ(Bytes(undef)[0], '3');
}

TEST_F(TokenTest, ByteRoundTripOfEveryType) {
  std::vector<std::function<void(Token&)>> vSet = {
      [](Token&) {},
      [](Token& t) {
        t.SetValue('x', 0);
        t.SetValue('y', 3);
      },
      [](Token& t) { t.SetValueBool(1); },
      [](Token& t) {
        t.SetValue(int16_t{-2}, 0);
        t.SetValue(int16_t{77}, 3);
      },
      [](Token& t) {
        t.SetValue(INT32_MIN, 0);
        t.SetValue(int32_t{5}, 1);
      },
      [](Token& t) {
        t.SetValue(-1.25f, 0);
        t.SetValue(3e38f, 1);
      },
      [](Token& t) { t.SetValue(-1.2345678901234567e-300); },
      [](Token& t) { t.SetValue("text with \"quotes\" and \xC3\xA9"); },
      [](Token& t) { t.SetValue(""); },
      [](Token& t) { t.SetValue(static_cast<const char*>(nullptr)); },
      [](Token& t) { t.SetText("// note", 7, TY_COMMENT); },
      [](Token& t) { t.SetValueToken(31658); },
      [](Token& t) { t.SetValue(std::string(Token::kMaxTextLength, 'L').c_str()); },
      [](Token& t) { t.SetValue(std::string(Token::kMaxTextLength + 1, 'M').c_str()); },
      [](Token& t) { t.SetValue(std::string(200000, 'N').c_str()); },
  };
  for (size_t i = 0; i < vSet.size(); ++i) {
    SCOPED_TRACE(i);
    Token tok;
    vSet[i](tok);
    tok._set_nRow(static_cast<uint16_t>(10 + i));
    tok._set_nCol(static_cast<uint16_t>(20 + i));
    tok._set_nRadix(static_cast<uint8_t>(i % 2 ? 16 : 2));
    std::stringstream ss;
    // Two tokens back to back prove each read stops at the end of its own record. Reading into a
    // token that already holds "previous" checks that the old text is replaced.
    ss << tok << tok;  // two in a row
    for (int k = 0; k < 2; ++k) {
      Token back;
      back.SetValue("previous");
      ss >> back;
      EXPECT_EQ(back._get_nDataType(), tok._get_nDataType());
      EXPECT_EQ(back._get_nRow(), tok._get_nRow());
      EXPECT_EQ(back._get_nCol(), tok._get_nCol());
      EXPECT_EQ(back._get_nRadix(), tok._get_nRadix());
      EXPECT_EQ(Text(back), Text(tok));
      // Scalars must come back byte for byte. An empty or null text reads back as a non-null "",
      // so only the pointer is checked there.
      if (tok._get_nDataType() != TY_STRING && tok._get_nDataType() != TY_COMMENT)
        EXPECT_EQ(memcmp(back._get_Value().rgb, tok._get_Value().rgb, 8), 0);
      else
        EXPECT_NE(back._get_Value().szVal, nullptr);  // length 0 reads back as ""
    }
  }
}

// Reads one token from the bytes; returns the exception code, 0 for a clean
// read, -1 for the stream failure.
int ReadToken(const std::string& strBytes, Token& tok) {
  // The reader reports stream failures by throwing the uint32_t ulPalladinAbort, mapped to -1, and
  // other errors as an Exception, mapped to its code; 0 means the read did not throw.
  std::istringstream is(strBytes);
  try {
    is >> tok;
  } catch (uint32_t ul) {
    EXPECT_EQ(ul, ulPalladinAbort);
    return -1;
  } catch (Exception& e) {
    return e._get_nException();
  }
  return 0;
}

TEST_F(TokenTest, ReaderTakesEveryOlderForm) {
  struct Case {
    std::string strBytes;
    uint16_t nType;
    const char* szText;
    int nRow;
  };
  // The formatted forms skip leading spaces and stop at the first character that is not part of
  // the value ("-42 rest", "-2.5e-1x"). A text stops at the line end, a short saturates (99999
  // reads as 32767), and a bool is true for any non-zero value. A type-name line is followed by a
  // value line, and "<empty>" there makes the token undefined. Only the forms that carry a
  // position set a row other than 0xFFFF.
  const Case kCases[] = {
      // H = 1: type and value only.
      {std::string("\x14\x2A\x00\x00\x00\x00\x00\x00\x00", 9), TY_LONG, "42", 0xFFFF},
      {std::string("\x17\x03\x00\x00\x00\x00\x00\x00\x00"
                   "abc",
                   12),
       TY_STRING, "abc", 0xFFFF},
      // H = 2: with the position.
      {std::string("\x23\x05\x00\x06\x00\xF9\xFF\x00\x00\x00\x00\x00\x00", 13), TY_SHORT, "-7", 5},
      {std::string("\x20\x05\x00\x06\x00\x01\x00\x00\x00\x00\x00\x00\x00", 13), TY_SHORT, "1", 5},
      {std::string("\x2F\x05\x00\x06\x00\x01\x00\x00\x00\x00\x00\x00\x00", 13), TY_SHORT, "1", 5},
      // Stream code and a formatted value.
      {"\x04  -42 rest", TY_LONG, "-42", 0xFFFF},
      {"\x01 q", TY_CHAR, "q", 0xFFFF},
      {"\x02 7", TY_BOOL, "1", 0xFFFF},
      {"\x02 0", TY_BOOL, "0", 0xFFFF},
      {"\x05 1.5", TY_FLOAT, "1.500000", 0xFFFF},
      {"\x06 -2.5e-1x", TY_DOUBLE, "-0.250000", 0xFFFF},
      {"\x07"
       "a line\r\nnext",
       TY_STRING, "a line", 0xFFFF},
      {"\x03 99999", TY_SHORT, "32767", 0xFFFF},
      {std::string("\x00 12", 4), TY_SHORT, "12", 0xFFFF},
      {"\x08 31600", TY_SHORT, "31600", 0xFFFF},
      // Type-name lines.
      {"Int32\r\n42\r\n", TY_LONG, "42", 0xFFFF},
      {"Float64\n2.5\n", TY_DOUBLE, "2.500000", 0xFFFF},
      {"Int16\n-3\n", TY_SHORT, "-3", 0xFFFF},
      {"String\nsome words\n", TY_STRING, "some words", 0xFFFF},
      {"Float32\n0.5", TY_FLOAT, "0.500000", 0xFFFF},
      {"Char\nxy\n", TY_CHAR, "x", 0xFFFF},
      {"Boolean\n3\n", TY_BOOL, "1", 0xFFFF},
      {"String\n<empty>\n", TY_UNDEFINED, "<empty>", 0xFFFF},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.strBytes);
    Token tok;
    ASSERT_EQ(ReadToken(k.strBytes, tok), 0);
    EXPECT_EQ(tok._get_nDataType(), k.nType);
    EXPECT_EQ(Text(tok), k.szText);
    EXPECT_EQ(tok._get_nRow(), k.nRow);
  }
  // A collection read has its pointer cleared.
  Token tok;
  // The eight value bytes read for a collection are not kept as a pointer: it reads back null.
  ASSERT_EQ(ReadToken(std::string("\x1A\x01\x02\x03\x04\x05\x06\x07\x08", 9), tok), 0);
  EXPECT_EQ(tok._get_nDataType(), TY_COLLECTION);
  EXPECT_EQ(tok._get_Value().szVal, nullptr);
}

TEST_F(TokenTest, ReaderRejectsBadLengthsAndShortStreams) {
  struct Case {
    const char* szName;
    std::string strBytes;
  };
  // 256 MiB + 1, above the longest text the byte form carries.
  std::string strHuge("7\x00\x00\x00\x00\x0A\x00\x01\x00\x00\x10\x00\x00\x00\x00", 15);
  // A long text (read as it arrives) that the stream holds only in part.
  std::string strLongPast("7\x00\x00\x00\x00\x0A\x00\xA0\x86\x01\x00\x00\x00\x00\x00",
                          15);  // 100,000
  strLongPast += std::string(70000, 'p');
  std::string strWrap("7\x00\x00\x00\x00\x0A\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00",
                      15);  // n + 1 wraps
  std::string strPast(
      "7\x00\x00\x00\x00\x0A\x00\x10\x00\x00\x00\x00\x00\x00\x00"
      "short",
      20);
  const Case kCases[] = {
      {"empty stream", ""},
      {"header cut", std::string("4\x01\x00\x02", 4)},
      {"value cut", std::string("4\x01\x00\x02\x00\x0A\x00\x01\x02", 9)},
      {"text above the limit", strHuge},
      {"length that wraps", strWrap},
      {"text past the end", strPast},
      {"long text past the end", strLongPast},
      {"formatted value missing", "\x04   "},
      {"formatted value not a number", "\x06 x"},
      {"char missing", "\x01"},
      {"line missing", "\x07"},
      {"value line missing", "Int32\n"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.szName);
    Token tok;
    tok.SetValue("kept?");
    // Every case throws the abort and leaves the token undefined, with its earlier text "kept?"
    // gone.
    EXPECT_EQ(ReadToken(k.strBytes, tok), -1);
    EXPECT_EQ(tok._get_nDataType(), TY_UNDEFINED);
  }
  // Exactly the limit reads; the upper half of the 64-bit count is ignored.
  std::string strMax("7\x00\x00\x00\x00\x0A\x00\xFE\x7F\x00\x00\x01\x02\x03\x04", 15);
  strMax += std::string(Token::kMaxTextLength, 'm');
  Token tok;
  // The text that was read is exactly kMaxTextLength characters long.
  ASSERT_EQ(ReadToken(strMax, tok), 0);
  EXPECT_EQ(tok.TextLength(6), Token::kMaxTextLength);
}

TEST_F(TokenTest, ReaderRejectsUnknownTypeNames) {
  Token tok;
  tok.SetValue(int16_t{1});
  // An unknown type name, an overlong one and a non-ASCII one each give exception code 402, and
  // the token is left undefined.
  EXPECT_EQ(ReadToken("Int64\n5\n", tok), 402);
  EXPECT_EQ(tok._get_nDataType(), TY_UNDEFINED);
  EXPECT_EQ(ReadToken(std::string(300, 'F') + "\n1\n", tok), 402);
  EXPECT_EQ(ReadToken("\xC3\xA9\n1\n", tok), 402);
}

TEST_F(TokenTest, ExceptionWithTokenNamesItsPositionAndText) {
  Token tok;
  tok.SetValue("word");
  tok._set_nRow(2);
  tok._set_nCol(5);
  // An exception built with a token takes its row and column and puts "(row:col): \"text\" detail"
  // into its message. A null token leaves the row at 0.
  Exception e(264, &tok, "detail");
  EXPECT_EQ(e._get_nErrorRow(), 2);
  EXPECT_EQ(e._get_nErrorCol(), 5);
  EXPECT_NE(std::string(e._get_szError()).find("(2:5): \"word\" detail"), std::string::npos);
  Exception eNull(264, static_cast<Token*>(nullptr), "d");
  EXPECT_EQ(eNull._get_nErrorRow(), 0);
}

}  // namespace
