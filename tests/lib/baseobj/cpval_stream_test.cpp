// CPValue byte record: a golden record, round trips of random trees, the
// older bare-token form, and the reader's refusals (each leaving the target
// as it was).
#include <palladin/baseobj/cpval.h>

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cpval_text_fixture.h"

using namespace palladin;
using value_text_test::CodeOf;
using value_text_test::T;
using value_text_test::Val;

namespace {

using CPValueStreamTest = ValueTextTest;

std::string Bytes(std::initializer_list<int> il) {
  std::string str;
  for (int n : il) str += static_cast<char>(n);
  return str;
}

// The record of a collection "root" (selector 0) holding the long 42 named
// "n" in m, written out field by field.
std::string GoldenRecord() {
  return Bytes({
      0xFF, 0x01,                                      // marker, version
      0x3A, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x00,        // token: collection, no position, radix 10
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //   value bytes
      0x01, 0x00, 0x00, 0x00,                          // one sub-value
      0xFF, 0x01,                                      //   marker, version
      0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x00,        //   token: long
      0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //     42
      0xFF, 0x00, 0x02, 0x00, 0x00, 0x00, 'm',  0x00,  //   units "m"
      0xC1, 0xED,                                      //     CRC-16 of "m"
      0xFF, 0x00, 0x02, 0x00, 0x00, 0x00, 'n',  0x00,  //   name "n"
      0x81, 0xEC,                                      //     CRC-16 of "n"
      0xFF, 0xFF, 0xFF, 0xFF,                          //   selector -1
      0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,              // no units
      0xFF, 0x00, 0x05, 0x00, 0x00, 0x00,              // name "root"
      'r',  'o',  'o',  't',  0x00, 0x06, 0xB2,        //   with its CRC-16
      0x00, 0x00, 0x00, 0x00,                          // selector 0
  });
}

CPValue* NewCollection() {
  CPValue* p = new CPValue();
  p->AddRef();
  p->PromoteToCollection(0);
  return p;
}

std::string Write(const CPValue& val) {
  std::ostringstream os;
  os << val;
  return os.str();
}

// Reads str into val; the Exception code (0 when none).
int16_t ReadInto(CPValue& val, const std::string& str) {
  std::istringstream is(str);
  return CodeOf([&] { is >> val; });
}

std::string Text(const char* sz) {
  return sz != nullptr ? sz : "";
}

// Type, raw value or text, radix, position, units, name, selector and the
// sub-values, compared exactly.
void ExpectSameTree(CPValue* pa, CPValue* pb, const std::string& strPath) {
  SCOPED_TRACE(strPath);
  ASSERT_EQ(pa->FetchType(), pb->FetchType());
  EXPECT_EQ(pa->_get_nRadix(), pb->_get_nRadix());
  EXPECT_EQ(pa->_get_nRow(), pb->_get_nRow());
  EXPECT_EQ(pa->_get_nCol(), pb->_get_nCol());
  if (pa->FetchType() == TY_STRING || pa->FetchType() == TY_COMMENT)
    EXPECT_EQ(Text(pa->FetchStringPointer()), Text(pb->FetchStringPointer()));
  else
    EXPECT_EQ(memcmp(pa->_get_Value().rgb, pb->_get_Value().rgb, 8), 0);
  EXPECT_EQ(Text(pa->_get_szUnits()), Text(pb->_get_szUnits()));
  EXPECT_EQ(Text(pa->_get_szName()), Text(pb->_get_szName()));
  EXPECT_EQ(pa->_get_nSelector(), pb->_get_nSelector());
  ASSERT_EQ(pa->GetSubvalueCount(), pb->GetSubvalueCount());
  for (uint32_t i = 0; i < pa->GetSubvalueCount(); ++i)
    ExpectSameTree(pa->GetSubvalueByIndex(i), pb->GetSubvalueByIndex(i),
                   strPath + "/" + std::to_string(i));
}

// A random value: every type, radix, position, units, names (repeated
// ones too), both sub-value forms, selectors, nesting up to nDepth.
CPValue* RandomValue(std::mt19937& rng, int nDepth) {
  auto Pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  static const uint16_t kTypes[] = {TY_UNDEFINED, TY_CHAR,  TY_BOOL,      TY_SHORT,
                                    TY_LONG,      TY_FLOAT, TY_DOUBLE,    TY_STRING,
                                    TY_COMMENT,   TY_TOKEN, TY_COLLECTION};
  static const char* const kUnits[] = {nullptr, "m", "kPa", "m*s^-2", ""};
  static const char* const kNames[] = {
      nullptr, "", "a", "a", "b", "with space", "\xC3\xA9t\xC3\xA9"};
  CPValue* p = new CPValue();
  p->AddRef();
  uint16_t nType = kTypes[Pick(nDepth > 0 ? 11 : 10)];
  p->_set_nRow(static_cast<uint16_t>(rng()));
  p->_set_nCol(static_cast<uint16_t>(rng()));
  switch (nType) {
    case TY_CHAR:
      p->SetValue(static_cast<char>(rng()), static_cast<int16_t>(Pick(4)));
      break;
    case TY_BOOL:
      p->SetValueBool(static_cast<int16_t>(Pick(2)));
      break;
    case TY_SHORT:
      p->SetValue(static_cast<int16_t>(rng()), static_cast<int16_t>(Pick(4)));
      break;
    case TY_LONG:
      p->SetValue(static_cast<int32_t>(rng()), static_cast<int16_t>(Pick(2)));
      break;
    case TY_FLOAT: {
      uint32_t ul = static_cast<uint32_t>(rng());
      float f;
      memcpy(&f, &ul, 4);
      p->SetValue(f, static_cast<int16_t>(Pick(2)));
      break;
    }
    case TY_DOUBLE: {
      uint64_t ull = (static_cast<uint64_t>(rng()) << 32) | rng();
      double db;
      memcpy(&db, &ull, 8);
      p->SetValue(db);
      break;
    }
    case TY_STRING:
    case TY_COMMENT: {
      std::string str;
      const int n = Pick(3) == 0 ? 0 : Pick(40);
      for (int i = 0; i < n; ++i) str += static_cast<char>(1 + Pick(255));
      p->SetText(str.data(), str.size(), nType);
      break;
    }
    case TY_TOKEN:
      p->SetValueToken(31500 + Pick(200));
      break;
    case TY_COLLECTION: {
      if (Pick(3) == 0) p->ConvertSublistRepresentation(1);
      p->PromoteToCollection(0);
      const int nSubs = Pick(6);
      for (int i = 0; i < nSubs; ++i) {
        CPValue* psub = RandomValue(rng, nDepth - 1);
        // Named once held, so that repeated names stay repeated.
        const char* szName = psub->_get_szName();
        const std::string strName = Text(szName);
        const bool bNamed = szName != nullptr;
        psub->_set_szName(nullptr);
        p->AddSubvalue(psub, nullptr, 0);
        if (bNamed) psub->_set_szName(strName.c_str());
      }
      if (nSubs > 0 && Pick(2) == 0) p->_set_nSelector(static_cast<int16_t>(Pick(nSubs)), 0);
      break;
    }
    default:
      break;
  }
  if (nType != TY_COLLECTION || Pick(2) == 0) p->_set_nRadix(static_cast<uint8_t>(Pick(20)));
  if (const char* sz = kUnits[Pick(5)]) p->_set_szUnits(sz);
  if (const char* sz = kNames[Pick(7)]) p->_set_szName(sz);
  return p;
}

}  // namespace

TEST_F(CPValueStreamTest, GoldenRecordReadsAndIsWrittenAgain) {
  Val v;
  ASSERT_EQ(ReadInto(*v, GoldenRecord()), 0);
  EXPECT_EQ(v->FetchType(), TY_COLLECTION);
  EXPECT_STREQ(v->_get_szName(), "root");
  EXPECT_EQ(v->_get_szUnits(), nullptr);
  EXPECT_EQ(v->_get_nSelector(), 0);
  ASSERT_EQ(v->GetSubvalueCount(), 1u);
  CPValue* pn = v->GetSubvalueByName("n");
  ASSERT_NE(pn, nullptr);
  EXPECT_EQ(pn->_get_pvalParent(), v.p);
  EXPECT_EQ(pn->FetchType(), TY_LONG);
  EXPECT_EQ(pn->FetchLong(0), 42);
  EXPECT_STREQ(pn->_get_szUnits(), "m");
  EXPECT_EQ(pn->_get_nSelector(), -1);
  EXPECT_EQ(Write(*v), GoldenRecord());

  // The same tree made through the interface writes the same bytes.
  CPValue* proot = NewCollection();
  proot->_set_szName("root");
  proot->AddSubvalue(int32_t{42}, "n", 0)->_set_szUnits("m");
  proot->_set_nSelector(0, 0);
  EXPECT_EQ(Write(*proot), GoldenRecord());
  proot->Release();
}

TEST_F(CPValueStreamTest, RandomTreesRoundTripExactly) {
  std::mt19937 rng(20261213);
  for (int nTree = 0; nTree < 300; ++nTree) {
    SCOPED_TRACE(nTree);
    CPValue* p = RandomValue(rng, 4);
    const std::string str = Write(*p);
    Val v;
    ASSERT_EQ(ReadInto(*v, str), 0);
    // Units are written as the value shows them, inherited ones included.
    ExpectSameTree(p, v.p, "");
    EXPECT_EQ(Write(*v), str);
    p->Release();
  }
}

TEST_F(CPValueStreamTest, RecordsFollowEachOtherInOneStream) {
  Val a, b;
  a->SetFromString("1.5|m");
  a->_set_szName("first");
  b->SetValue("second");
  std::stringstream ss;
  ss << *a << *b;
  Val ra, rb;
  ss >> *ra >> *rb;
  ASSERT_TRUE(ss.good());
  EXPECT_EQ(ra->FetchDouble(), 1.5);
  EXPECT_STREQ(ra->_get_szName(), "first");
  EXPECT_STREQ(rb->_get_szVal(), "second");
}

TEST_F(CPValueStreamTest, OlderFormsRead) {
  struct Case {
    std::string strBytes;
    uint16_t nType;
    const char* szText;
  };
  Val tok;
  tok->SetValue(int32_t{42});
  std::ostringstream os;
  os << static_cast<const Token&>(*tok);
  const Case cases[] = {
      {os.str(), TY_LONG, "42"},                        // a bare token
      {"Int32\n42\n", TY_LONG, "42"},                   // a bare token by type name
      {Bytes({0xFF, 0x00}) + os.str(), TY_LONG, "42"},  // version 0: no trailer
  };
  for (const Case& c : cases) {
    Val v;
    v->_set_szName("kept");
    v->_set_szUnits("s");
    ASSERT_EQ(ReadInto(*v, c.strBytes), 0);
    EXPECT_EQ(v->FetchType(), c.nType);
    EXPECT_EQ(T(v->GetAsString()), c.szText);
    // Nothing in the record for these: name and units stay.
    EXPECT_STREQ(v->_get_szName(), "kept");
    EXPECT_STREQ(v->_get_szUnits(), "s");
  }
}

TEST_F(CPValueStreamTest, BadRecordsAreRefusedAndLeaveTheValue) {
  const std::string strGolden = GoldenRecord();
  std::vector<std::pair<std::string, std::string>> vBad;
  // Every truncation.
  for (size_t n = 0; n < strGolden.size(); ++n)
    vBad.push_back({"cut at " + std::to_string(n), strGolden.substr(0, n)});
  // Counts beyond the bytes left: refused before a sub-value is made.
  for (uint32_t ul : {2u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    std::string str = strGolden;
    for (int i = 0; i < 4; ++i) str[17 + i] = static_cast<char>(ul >> (8 * i));
    vBad.push_back({"count " + std::to_string(ul), str});
  }
  // Versions of 128 and more.
  for (int nVersion : {128, 200, 255}) {
    std::string str = strGolden;
    str[1] = static_cast<char>(nVersion);
    vBad.push_back({"version " + std::to_string(nVersion), str});
  }
  // A name longer than the bytes that follow.
  {
    std::string str = strGolden;
    str[strGolden.size() - 15] = 0x7F;
    vBad.push_back({"long name", str});
  }
  for (const auto& bad : vBad) {
    SCOPED_TRACE(bad.first);
    Val v;
    v->SetFromString("7|s(Keep)");
    v->_set_szName("keep");
    std::istringstream is(bad.second);
    EXPECT_EQ(CodeOf([&] { is >> *v; }), 401);
    EXPECT_TRUE(is.fail());
    EXPECT_EQ(v->FetchType(), TY_LONG);
    EXPECT_EQ(v->FetchLong(0), 7);
    EXPECT_STREQ(v->_get_szUnits(), "s");
    EXPECT_STREQ(v->_get_szName(), "keep");
    EXPECT_STREQ(v->_get_szPurpose(), "Keep");
    EXPECT_EQ(v->GetSubvalueCount(), 0u);
  }
}

namespace {

// A stream buffer that cannot seek and hands out one byte at a time.
class TrickleBuf : public std::streambuf {
 public:
  explicit TrickleBuf(std::string str) : str_(std::move(str)) {}

 protected:
  int_type underflow() override {
    return nPos_ < str_.size() ? traits_type::to_int_type(str_[nPos_]) : traits_type::eof();
  }
  int_type uflow() override {
    return nPos_ < str_.size() ? traits_type::to_int_type(str_[nPos_++]) : traits_type::eof();
  }

 private:
  std::string str_;
  size_t nPos_ = 0;
};

// The record of a chain of nLevels nested collections (the innermost
// empty), written out by hand.
std::string NestedRecord(int nLevels) {
  const std::string strColl =
      Bytes({0xFF, 0x01, 0x3A, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string strTrailer =
      Bytes({0xFF, 0x00, 0, 0, 0, 0, 0xFF, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  std::string str;
  for (int i = 0; i < nLevels; ++i) str += strColl + Bytes({i + 1 < nLevels ? 1 : 0, 0, 0, 0});
  for (int i = 0; i < nLevels; ++i) str += strTrailer;
  return str;
}

}  // namespace

namespace {

// A stream buffer that is no string stream: it collects what it is given.
class CollectBuf : public std::streambuf {
 public:
  std::string str;

 protected:
  int_type overflow(int_type ch) override {
    if (ch != traits_type::eof()) str += traits_type::to_char_type(ch);
    return traits_type::not_eof(ch);
  }
  std::streamsize xsputn(const char* pc, std::streamsize n) override {
    str.append(pc, static_cast<size_t>(n));
    return n;
  }
};

}  // namespace

TEST_F(CPValueStreamTest, StringStreamsAndOtherStreamsGetTheSameBytes) {
  struct Case {
    const char* szLabel;
    CPValue* pval;  // one reference, released here
  };
  std::mt19937 rng(7);
  CPValue* pcolLarge = NewCollection();
  // Past the writer's 64 KiB: texts longer than a chunk and many values.
  pcolLarge->AddSubvalue(std::string(70000, 't').c_str(), "long", 0);
  for (int i = 0; i < 3000; ++i)
    pcolLarge->AddSubvalue(i * 0.5, ("v" + std::to_string(i)).c_str(), 0);
  CPValue* pscalar = new CPValue();
  pscalar->AddRef();
  pscalar->SetFromString("1.5|m");
  const Case cases[] = {
      {"random 1", RandomValue(rng, 4)},
      {"random 2", RandomValue(rng, 4)},
      {"scalar with units", pscalar},
      {"large", pcolLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szLabel);
    CollectBuf buf;
    std::ostream osOther(&buf);
    osOther << *c.pval;
    ASSERT_TRUE(osOther.good());
    EXPECT_EQ(Write(*c.pval), buf.str);
    // Appended after what a string stream holds; its read position stays.
    std::stringstream ss;
    ss << "head";
    char rgc[2];
    ss.read(rgc, 2);
    ss << *c.pval;
    EXPECT_EQ(ss.str(), "head" + buf.str);
    EXPECT_EQ(ss.tellp(), static_cast<std::streamoff>(4 + buf.str.size()));
    EXPECT_EQ(ss.get(), 'a');
    ss << "tail";
    EXPECT_EQ(ss.str(), "head" + buf.str + "tail");
    // Written over the middle of a string stream's text.
    std::ostringstream osMid;
    osMid << "0123456789";
    osMid.seekp(2);
    osMid << *c.pval;
    EXPECT_EQ(osMid.str(), "01" + buf.str);
    c.pval->Release();
  }
}

TEST_F(CPValueStreamTest, NestingIsLimitedTo256Levels) {
  Val ok;
  ASSERT_EQ(ReadInto(*ok, NestedRecord(256)), 0);
  CPValue* p = ok.p;
  int nLevels = 1;
  while (p->GetSubvalueCount() == 1) {
    p = p->GetSubvalueByIndex(0);
    ++nLevels;
  }
  EXPECT_EQ(nLevels, 256);
  // The writer gives the same bytes back.
  EXPECT_EQ(Write(*ok), NestedRecord(256));
  Val deep;
  EXPECT_EQ(ReadInto(*deep, NestedRecord(257)), 401);
  EXPECT_EQ(deep->FetchType(), TY_UNDEFINED);
  // A tree deeper than the reader takes is not written at all.
  p->AddSubvalue(int32_t{1}, nullptr, 0);
  std::ostringstream os;
  EXPECT_EQ(CodeOf([&] { os << *ok; }), 401);
  EXPECT_TRUE(os.str().empty());
  EXPECT_TRUE(os.fail());
  // A string stream keeps what it held.
  std::stringstream ss;
  ss << "head";
  EXPECT_EQ(CodeOf([&] { ss << *ok; }), 401);
  EXPECT_EQ(ss.str(), "head");
  EXPECT_TRUE(ss.fail());
}

TEST_F(CPValueStreamTest, LimitsAndStreamsThatCannotSeek) {
  const std::string strGolden = GoldenRecord();
  {
    TrickleBuf buf(strGolden);
    std::istream is(&buf);
    Val v;
    EXPECT_EQ(CodeOf([&] { is >> *v; }), 0);
    EXPECT_EQ(Write(*v), strGolden);
  }
  {
    TrickleBuf buf(strGolden.substr(0, strGolden.size() - 1));
    std::istream is(&buf);
    Val v;
    EXPECT_EQ(CodeOf([&] { is >> *v; }), 401);
    EXPECT_EQ(v->FetchType(), TY_UNDEFINED);
  }
  // The caller's limit: one byte short fails, the exact size reads and
  // leaves what follows in the stream.
  std::istringstream isShort(strGolden + "tail");
  Val v;
  EXPECT_EQ(CodeOf([&] { v->ReadRecord(isShort, strGolden.size() - 1); }), 401);
  std::istringstream isExact(strGolden + "tail");
  EXPECT_EQ(CodeOf([&] { v->ReadRecord(isExact, strGolden.size()); }), 0);
  std::string strRest;
  isExact >> strRest;
  EXPECT_EQ(strRest, "tail");
}

TEST_F(CPValueStreamTest, LargeRecordsReadAcrossChunksAndLeaveTheRest) {
  // Over 200 KiB: the reader's chunks end inside tokens and texts.
  CPValue* pcol = NewCollection();
  for (int i = 0; i < 5000; ++i)
    pcol->AddSubvalue((std::string(30, 'a' + i % 26) + std::to_string(i)).c_str(),
                      ("n" + std::to_string(i)).c_str(), 0);
  const std::string str = Write(*pcol);
  ASSERT_GT(str.size(), 200000u);
  for (const bool bSeekable : {true, false}) {
    SCOPED_TRACE(bSeekable);
    std::istringstream isSeek(str + "tail");
    TrickleBuf buf(str + "tail");
    std::istream isTrickle(&buf);
    std::istream& is = bSeekable ? static_cast<std::istream&>(isSeek) : isTrickle;
    Val v;
    ASSERT_EQ(CodeOf([&] { is >> *v; }), 0);
    ExpectSameTree(pcol, v.p, "");
    std::string strRest;
    is >> strRest;
    EXPECT_EQ(strRest, "tail");
  }
  pcol->Release();
}

TEST_F(CPValueStreamTest, TextsLongerThanAScannedTokenRoundTrip) {
  // A value whose text is longer than any scanned token (32,766) was
  // written but refused when read back.
  for (const size_t nLen : {size_t{32766}, size_t{32767}, size_t{100000}}) {
    SCOPED_TRACE(nLen);
    CPValue* pcol = NewCollection();
    const std::string strText(nLen, 'x');
    pcol->AddSubvalue(strText.c_str(), "long", 0);
    const std::string str = Write(*pcol);
    for (const bool bSeekable : {true, false}) {
      SCOPED_TRACE(bSeekable);
      std::istringstream isSeek(str);
      TrickleBuf buf(str);
      std::istream isTrickle(&buf);
      std::istream& is = bSeekable ? static_cast<std::istream&>(isSeek) : isTrickle;
      Val v;
      ASSERT_EQ(CodeOf([&] { is >> *v; }), 0);
      ExpectSameTree(pcol, v.p, "");
    }
    // Cut inside the long text: refused, as any record the stream holds in part.
    std::istringstream isCut(str.substr(0, str.size() / 2));
    Val vCut;
    EXPECT_NE(CodeOf([&] { isCut >> *vCut; }), 0);
    pcol->Release();
  }
}
