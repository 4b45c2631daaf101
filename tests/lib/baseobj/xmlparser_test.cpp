// The XML reader (CXMLParser, XMLReader) and writer (XMLEmitter).
#include <palladin/baseobj/xmlparser.h>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scoped_env.h"

using namespace palladin;

namespace {

// Readable pages, each followed by an inaccessible one, so that a read past
// the end of a readable page faults. Unmapped when destroyed.
class GuardedPages {
 public:
  explicit GuardedPages(int nReadable)
      : nPage_(sysconf(_SC_PAGESIZE)), nBytes_(2 * static_cast<size_t>(nReadable) * nPage_) {
    void* pv = mmap(nullptr, nBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    pcMap_ = pv == MAP_FAILED ? nullptr : static_cast<char*>(pv);
    for (int i = 0; pcMap_ != nullptr && i < nReadable; ++i) {
      if (mprotect(End(i), nPage_, PROT_NONE) != 0) {
        munmap(pcMap_, nBytes_);
        pcMap_ = nullptr;
      }
    }
  }
  ~GuardedPages() {
    if (pcMap_ != nullptr) munmap(pcMap_, nBytes_);
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  // False when the pages could not be mapped or protected.
  bool Ok() const { return pcMap_ != nullptr; }
  // The end of readable page i (the first byte of the inaccessible one).
  // REQUIRES: Ok(), i < nReadable.
  char* End(int i) const { return pcMap_ + (2 * static_cast<size_t>(i) + 1) * nPage_; }

 private:
  size_t nPage_;   // bytes per page
  size_t nBytes_;  // the whole mapping
  char* pcMap_;    // the mapping; null when it failed
};

// Records events as compact texts: "S:name[a=1,b=]", "T:text/len", "E:name".
struct Recorder {
  std::vector<std::string> v;
  std::string Joined() const {
    std::string s;
    for (const std::string& e : v) {
      if (!s.empty()) s += ' ';
      s += e;
    }
    return s;
  }
};

void OnStart(void* pv, const char* szName, const char** ppsz) {
  std::string s = std::string("S:") + szName + "[";
  for (int k = 0; ppsz[k] != nullptr; k += 2) {
    if (k > 0) s += ',';
    s += std::string(ppsz[k]) + "=" + ppsz[k + 1];
  }
  static_cast<Recorder*>(pv)->v.push_back(s + "]");
}
void OnEnd(void* pv, const char* szName) {
  static_cast<Recorder*>(pv)->v.push_back(std::string("E:") + szName);
}
void OnText(void* pv, const char* szText, int32_t nLength) {
  static_cast<Recorder*>(pv)->v.push_back(std::string("T:") + szText + "/" +
                                          std::to_string(nLength));
}

// Parses a copy of sz (without a terminator after it: the copy is exactly
// as long as the text, in its own heap block, so ASan sees any overrun) and
// returns the events; *pnRest receives ParseBuffer's result.
std::string Parse(const std::string& str, uint32_t* pnRest = nullptr,
                  std::string* pstrAfter = nullptr) {
  Recorder rec;
  CXMLParser xmlp;
  xmlp.SetUserData(&rec);
  xmlp.SetElementHandler(OnStart, OnEnd);
  xmlp.SetDefaultHandler(OnText);
  char* pc = static_cast<char*>(malloc(str.size() + 1));
  memcpy(pc, str.data(), str.size());
  const uint32_t nRest = xmlp.ParseBuffer(pc, static_cast<uint32_t>(str.size()));
  if (pnRest != nullptr) *pnRest = nRest;
  if (pstrAfter != nullptr) pstrAfter->assign(pc + str.size() - nRest, nRest);
  free(pc);
  return rec.Joined();
}

struct ParseCase {
  const char* szName;
  std::string strInput;
  const char* szEvents;
};

class ReaderTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ReaderTable, DeliversEvents) {
  const ParseCase& c = GetParam();
  uint32_t nRest = 99;
  EXPECT_EQ(Parse(c.strInput, &nRest), c.szEvents);
  // The same bytes with a terminator and a final newline give the same
  // events.
  EXPECT_EQ(Parse(c.strInput + "\n"), c.szEvents);
}

const ParseCase kReaderCases[] = {
    // The delivery rules, one by one.
    {"AttributesAndText", "<a b=\"1\" c=\"\">hi</a>", "S:a[b=1,c=] T:hi/2 E:a"},
    {"LeadingBlanksSkippedTrailingKept", "<a>  x  </a>", "S:a[] T:x  /3 E:a"},
    {"EntitiesDecodedLengthBefore", "<a>&lt;b&gt;</a>", "S:a[] T:<b>/9 E:a"},
    {"SelfClosingWithBlank", "<a x=\"1\" />", "S:a[x=1] E:/>"},
    {"SelfClosingWithoutBlank", "<a/><b>t</b>", "S:a/[] S:b[] T:t/1 E:b"},
    {"SelfClosingWithoutBlankAtEnd", "<a/>", "S:a/[]"},
    {"CommentNoEvent", "<!-- note --><a/>", "S:a/[]"},
    {"CommentWithoutBlank", "<!--x--><a>t</a>", "S:a[] T:t/1 E:a"},
    {"CommentHoldingMarkup", "<r><!-- <dir>x</dir> --></r>", "S:r[] E:r"},
    {"DoctypeWithSubset", "<!DOCTYPE r [ <!ENTITY e \"a>b\"> ]><r/>", "S:r/[]"},
    {"DoctypeSubsetComment", "<!DOCTYPE r [ <!-- it's --> <?pi 'x?> ]><r/>", "S:r/[]"},
    {"CdataSkipped", "<a><![CDATA[x<y>]]></a>", "S:a[] E:a"},
    {"DeclarationIsStartEvent", "<?xml version=\"1.0\"?><r/>", "S:?xml[version=1.0] S:r/[]"},
    {"TextAfterEndTagDropped", "<a><b>x</b>tail</a>", "S:a[] S:b[] T:x/1 E:b E:a"},
    {"TextAfterSelfClosingDropped", "<a><b /> tail</a>", "S:a[] S:b[] E:/> E:a"},
    {"TextBeforeChildDelivered", "<a>head<b/>tail</a>", "S:a[] T:head/4 S:b/[] T:tail/4 E:a"},
    {"TextOutsideElementsDropped", "junk<a>x</a>more", "S:a[] T:x/1 E:a"},
    {"BlankBeforeEqualsInName", "<a x =\"1\"/>", "S:a[x =1] E:/>"},
    {"BlanksBetweenEqualsAndQuote", "<a x= \"1\">", "S:a[x=1]"},
    {"SingleQuoteInsideDoubleQuotes", "<a x=\"it's\">", "S:a[x=it's]"},
    {"SingleQuotedValue", "<a x='say \"hi\"' y=''>", "S:a[x=say \"hi\",y=]"},
    {"AttributeWithoutValueDropped", "<a x>t</a>", "S:a[] T:t/1 E:a"},
    {"LineEndsBecomeBlanks", "<a\r\nx=\"1\r\n2\">p\r\nq</a>", "S:a[x=1  2] T:p  q/4 E:a"},
    {"TabInNameEndsIt", "<a\tx=\"1\">", "S:a[x=1]"},
    {"WhitespaceOnlyTextNoEvent", "<a> \t </a>", "S:a[] E:a"},
    {"EntitiesInNamesAndValues", "<a&amp;b x&lt;=\"&quot;&apos;\">", "S:a&b[x<=\"']"},
    {"NumericReferenceKept", "<a>&#233;</a>", "S:a[] T:&#233;/6 E:a"},
    {"NameStartsAtAnyByte", "<>x</>", "S:>x</[]"},
    // UTF-8: bytes 0x80..0xFF are letters of names and texts.
    {"Utf8NameKept", "<caf\xC3\xA9 r\xC3\xB4le=\"\xC3\xA9t\xC3\xA9\">\xC3\xA9lan</caf\xC3\xA9>",
     "S:caf\xC3\xA9[r\xC3\xB4le=\xC3\xA9t\xC3\xA9] T:\xC3\xA9lan/5 E:caf\xC3\xA9"},
    // More than 50 attributes: the list grows.
    {"SixtyAttributes",
     [] {
       std::string s = "<a";
       for (int k = 0; k < 60; ++k)
         s += " n" + std::to_string(k) + "=\"" + std::to_string(k) + "\"";
       return s + "/>";
     }(),
     nullptr},
};

// The generated case's expected text.
std::string SixtyExpected() {
  std::string s = "S:a[";
  for (int k = 0; k < 60; ++k)
    s += (k ? "," : "") + ("n" + std::to_string(k)) + "=" + std::to_string(k);
  return s + "] E:/>";
}

std::vector<ParseCase> ReaderCases() {
  std::vector<ParseCase> v(std::begin(kReaderCases), std::end(kReaderCases));
  static const std::string strSixty = SixtyExpected();
  for (ParseCase& c : v)
    if (c.szEvents == nullptr) c.szEvents = strSixty.c_str();
  return v;
}

INSTANTIATE_TEST_SUITE_P(Xml, ReaderTable, testing::ValuesIn(ReaderCases()),
                         [](const testing::TestParamInfo<ParseCase>& i) {
                           return std::string(i.param.szName);
                         });

TEST(XmlReader, TextIsTerminatedWhereTheTagWas) {
  // The text handed out is terminated in place, entities decoded, within
  // the caller's buffer.
  char sz[] = "<a>&lt;b&gt;</a>";
  struct Seen {
    const char* pc = nullptr;
    std::string s;
  } seen;
  CXMLParser xmlp;
  xmlp.SetUserData(&seen);
  xmlp.SetDefaultHandler([](void* pv, const char* szText, int32_t) {
    static_cast<Seen*>(pv)->pc = szText;
    static_cast<Seen*>(pv)->s = szText;
  });
  EXPECT_EQ(xmlp.ParseBuffer(sz, sizeof(sz) - 1), 0u);
  EXPECT_EQ(seen.pc, sz + 3);
  EXPECT_EQ(seen.s, "<b>");
}

TEST(XmlReader, NullHandlersDropEvents) {
  char sz[] = "<a x=\"1\">t</a><b />";
  CXMLParser xmlp;
  EXPECT_EQ(xmlp.ParseBuffer(sz, sizeof(sz) - 1), 0u);
  EXPECT_EQ(xmlp.ParseBuffer(nullptr, 5), 0u);
  EXPECT_EQ(xmlp.ParseBuffer(sz, 0), 0u);
}

TEST(XmlReader, CopyTakesHandlersAndUserPointer) {
  Recorder rec;
  CXMLParser xmlp;
  xmlp.SetUserData(&rec);
  xmlp.SetElementHandler(OnStart, OnEnd);
  xmlp.SetDefaultHandler(OnText);
  CXMLParser xmlpCopy(xmlp);
  CXMLParser xmlpAssigned;
  xmlpAssigned = xmlp;
  char sz1[] = "<a>t</a>";
  char sz2[] = "<b/>";
  xmlpCopy.ParseBuffer(sz1, sizeof(sz1) - 1);
  xmlpAssigned.ParseBuffer(sz2, sizeof(sz2) - 1);
  EXPECT_EQ(rec.Joined(), "S:a[] T:t/1 E:a S:b/[]");
}

// Incomplete constructs at the end: the count from one byte before the "<"
// (clamped at the buffer's start), the bytes given back as they were.
struct RestCase {
  const char* szName;
  const char* szInput;
  const char* szEvents;
  const char* szRest;
};

class ReaderRest : public testing::TestWithParam<RestCase> {};

TEST_P(ReaderRest, GivesBackIncompleteTag) {
  const RestCase& c = GetParam();
  uint32_t nRest = 0;
  std::string strAfter;
  EXPECT_EQ(Parse(c.szInput, &nRest, &strAfter), c.szEvents);
  EXPECT_EQ(nRest, strlen(c.szRest));
  EXPECT_EQ(strAfter, c.szRest);
}

const RestCase kRestCases[] = {
    {"TagAtOffsetZero", "<a x=\"1", "", "<a x=\"1"},
    {"OnlyALessThan", "<", "", "<"},
    {"AfterText", "<a>t</a> <b c='2' d=", "S:a[] T:t/1 E:a", " <b c='2' d="},
    {"AfterComplete", "<a>t<b", "S:a[] T:t/1", "t<b"},
    {"SelfClosingWithoutGt", "<a x=\"1\" /", "", "<a x=\"1\" /"},
    {"EmptyValueKept", "<a><b x=\"\" y", "S:a[]", "><b x=\"\" y"},
    {"LineEndsGiveBackAsBlanks", "<a\nx=\"1\"", "", "<a x=\"1\""},
    {"OpenComment", "<a/><!-- x <b>", "S:a/[]", "><!-- x <b>"},
    {"CommentStartCut", "<!-", "", "<!-"},
    {"OpenDoctype", "<!DOCTYPE r [ <!ENTITY e 'x'>", "", "<!DOCTYPE r [ <!ENTITY e 'x'>"},
    {"AfterEndTag", "<a></a><b", "S:a[] E:a", "><b"},
    {"AfterStartTag", "<a><b c", "S:a[]", "><b c"},
    {"AfterAttributes", "<a x='1'><b", "S:a[x=1]", "><b"},
    {"AfterADroppedAttributeName", "<a x><b", "S:a[]", "><b"},
    {"TextAfterSelfClosing", "<a b=\"1\" />x<b", "S:a[b=1] E:/>", "x<b"},
    {"AfterSelfClosing", "<a b=\"1\" /><b", "S:a[b=1] E:/>", "><b"},
};

INSTANTIATE_TEST_SUITE_P(Xml, ReaderRest, testing::ValuesIn(kRestCases),
                         [](const testing::TestParamInfo<RestCase>& i) {
                           return std::string(i.param.szName);
                         });

TEST(XmlReader, GivenBackBytesHoldNoZeroByte) {
  // A name ended by a zero byte of the input: the byte comes back as a
  // blank, like the zero bytes the scanner wrote.
  uint32_t nRest = 0;
  std::string strAfter;
  EXPECT_EQ(Parse(std::string("<a\0x=\"1", 7), &nRest, &strAfter), "");
  EXPECT_EQ(strAfter, "<a x=\"1");
}

TEST(XmlReader, GivenBackBytesParseAgainWithMoreInput) {
  // A chunked feed split inside a tag: the tail fed again in front of the
  // rest gives the same events as the whole.
  const std::string strDoc = "<r><item name=\"a&amp;b\" v='1'>x</item><e /></r>";
  const std::string strWhole = Parse(strDoc);
  int nCuts = 0;
  for (size_t nCut = 1; nCut < strDoc.size(); ++nCut) {
    // Only cuts inside a tag (the last bracket before the cut opens one).
    const size_t nBracket = strDoc.find_last_of("<>", nCut - 1);
    if (nBracket == std::string::npos || strDoc[nBracket] != '<') continue;
    ++nCuts;
    uint32_t nRest = 0;
    std::string strAfter;
    const std::string strFirst = Parse(strDoc.substr(0, nCut), &nRest, &strAfter);
    EXPECT_GT(nRest, 0u);
    const std::string strSecond = Parse(strAfter + strDoc.substr(nCut));
    const std::string strBoth = strFirst.empty() ? strSecond : strFirst + " " + strSecond;
    EXPECT_EQ(strBoth, strWhole) << "cut at " << nCut;
  }
  EXPECT_GT(nCuts, 20);
}

struct EntityCase {
  const char* szIn;
  const char* szOut;
};

class Entities : public testing::TestWithParam<EntityCase> {};

TEST_P(Entities, DecodesOnlyCompleteReferences) {
  std::string s = GetParam().szIn;
  // Exactly the text and its terminator, so ASan sees a read past it.
  char* pc = static_cast<char*>(malloc(s.size() + 1));
  memcpy(pc, s.c_str(), s.size() + 1);
  CXMLParser::RemoveSpecialSymbols(pc);
  EXPECT_STREQ(pc, GetParam().szOut);
  free(pc);
}

INSTANTIATE_TEST_SUITE_P(
    Xml, Entities,
    testing::Values(EntityCase{"a&amp;b", "a&b"}, EntityCase{"&apos;&quot;&lt;&gt;", "'\"<>"},
                    EntityCase{"&amp;lt;", "&lt;"}, EntityCase{"&g", "&g"}, EntityCase{"x&", "x&"},
                    EntityCase{"&a", "&a"}, EntityCase{"&ap", "&ap"}, EntityCase{"&quo", "&quo"},
                    EntityCase{"&lt", "&lt"}, EntityCase{"&gx;", "&gx;"},
                    EntityCase{"&nbsp;", "&nbsp;"}, EntityCase{"&#60;", "&#60;"},
                    EntityCase{"", ""}, EntityCase{"&&amp;&", "&&&"}));

TEST(XmlReader, RemoveSpecialSymbolsIgnoresNull) {
  CXMLParser::RemoveSpecialSymbols(nullptr);
}

// A plain model of one text event: leading blanks skipped, line ends as
// blanks, the five references decoded left to right; "T:text/length" or ""
// when nothing is delivered.
std::string ModelText(const std::string& strRun) {
  size_t k = 0;
  while (k < strRun.size() && static_cast<unsigned char>(strRun[k]) <= 32) ++k;
  if (k == strRun.size()) return "";
  static const char* const krgszRef[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
  static const char krgc[] = {'&', '<', '>', '"', '\''};
  std::string s;
  for (size_t j = k; j < strRun.size();) {
    bool bRef = false;
    for (int r = 0; r < 5 && !bRef; ++r) {
      if (strRun.compare(j, strlen(krgszRef[r]), krgszRef[r]) == 0) {
        s += krgc[r];
        j += strlen(krgszRef[r]);
        bRef = true;
      }
    }
    if (!bRef) {
      const char c = strRun[j++];
      s += (c == '\r' || c == '\n') ? ' ' : c;
    }
  }
  return "T:" + s + "/" + std::to_string(strRun.size() - k);
}

// Texts of every length around the scanner's sixteen-byte blocks, with
// references, near misses and line ends at every offset, closed by an end
// tag or cut by the buffer's end: the events match the model.
TEST(XmlReader, TextsDecodedAcrossBlocks) {
  const char* const krgszPiece[] = {"&lt;", "&gt;",  "&amp;", "&quot;", "&apos;", "&amp;lt;",
                                    "&am",  "&lt",   "&",     "&ampx",  "\r\n",   "&q<",
                                    "&&",   "&apo;", "\n",    "&g",     "&#60;"};
  int nCases = 0;
  for (const char* szPiece : krgszPiece) {
    for (size_t nBefore = 0; nBefore <= 36; ++nBefore) {
      for (size_t nAfter : {0, 1, 7, 15, 16, 17, 33}) {
        std::string strRun(nBefore, 'x');
        strRun += szPiece;
        for (size_t k = 0; k < nAfter; ++k) strRun += static_cast<char>('a' + k % 26);
        // A second piece further on, so that decoded text moves again.
        strRun += szPiece;
        const std::string strPiece = szPiece;
        const size_t nLt = strPiece.find('<');
        // The run ends at its first "<" (a piece may hold one).
        const std::string strText =
            nLt == std::string::npos ? strRun : strRun.substr(0, strRun.find('<'));
        const std::string strModel = ModelText(strText);
        const std::string strStart = "S:a[]";
        const std::string strExpected = strModel.empty() ? strStart : strStart + " " + strModel;
        if (nLt == std::string::npos) {
          EXPECT_EQ(Parse("<a>" + strRun + "</a>"), strExpected + " E:a") << strRun;
          EXPECT_EQ(Parse("<a>" + strRun), strExpected) << strRun;
        } else {
          EXPECT_EQ(Parse("<a>" + strRun + "/>").substr(0, strExpected.size()), strExpected)
              << strRun;
        }
        ++nCases;
      }
    }
  }
  EXPECT_GT(nCases, 4000);
}

// Documents that end at the very end of a readable page (the next page is
// inaccessible): the scanner reads nothing past the buffer, whatever part
// of a tag or text the end falls in, and gives the same events as over a
// heap copy.
TEST(XmlReader, DocumentsEndingAtAPageEnd) {
  GuardedPages pages(1);
  ASSERT_TRUE(pages.Ok());
  const std::string strDoc =
      "<r>\n\t<item id=\"12\" name=\"x &amp; y\" v='a&lt;b'>some text &lt;b&gt; and "
      "more text\r\n to cross blocks &quot;q&quot;</item>\n\t<e x=\"1\" />\n</r>";
  int nCases = 0;
  for (size_t nCut = 1; nCut <= strDoc.size(); ++nCut) {
    const std::string strPart = strDoc.substr(0, nCut);
    uint32_t nRestHeap = 0;
    std::string strAfterHeap;
    const std::string strEvents = Parse(strPart, &nRestHeap, &strAfterHeap);
    Recorder rec;
    CXMLParser xmlp;
    xmlp.SetUserData(&rec);
    xmlp.SetElementHandler(OnStart, OnEnd);
    xmlp.SetDefaultHandler(OnText);
    char* pc = pages.End(0) - nCut;
    memcpy(pc, strPart.data(), nCut);
    const uint32_t nRest = xmlp.ParseBuffer(pc, static_cast<uint32_t>(nCut));
    EXPECT_EQ(rec.Joined(), strEvents) << "cut at " << nCut;
    EXPECT_EQ(nRest, nRestHeap) << "cut at " << nCut;
    EXPECT_EQ(std::string(pc + nCut - nRest, nRest), strAfterHeap) << "cut at " << nCut;
    ++nCases;
  }
  EXPECT_EQ(nCases, static_cast<int>(strDoc.size()));
}

// ---------------------------------------------------------------------------
// XMLReader: files and streams

class XmlFiles : public testing::Test {
 protected:
  std::string Write(const std::string& strName, const std::string& strBytes) {
    std::string strPath = strDir + "/" + strName;
    std::ofstream os(strPath, std::ios::binary);
    os << strBytes;
    return strPath;
  }
  corvane_test::TempDir dir_;             // removed with the fixture
  const std::string strDir = dir_.str();  // the fixture's folder
};

TEST_F(XmlFiles, ReadXMLFileDeliversAndAnswers1) {
  const std::string strPath = Write("a.xml", "<?xml version=\"1.0\"?>\n<a b=\"1\">hi</a>\n");
  Recorder rec;
  XMLReader xmlr;
  EXPECT_EQ(xmlr.ReadXMLFile(strPath.c_str(), 0, OnStart, OnEnd, OnText, &rec), 1);
  EXPECT_EQ(rec.Joined(), "S:?xml[version=1.0] S:a[b=1] T:hi/2 E:a");
}

TEST_F(XmlFiles, MissingFileAnswers0WithoutEvents) {
  Recorder rec;
  XMLReader xmlr;
  EXPECT_EQ(xmlr.ReadXMLFile((strDir + "/none.xml").c_str(), 0, OnStart, OnEnd, OnText, &rec), 0);
  EXPECT_EQ(xmlr.ReadXMLFile(strDir.c_str(), 0, OnStart, OnEnd, OnText, &rec), 0);
  EXPECT_EQ(xmlr.ReadXMLFile(nullptr, 0, OnStart, OnEnd, OnText, &rec), 0);
  EXPECT_TRUE(rec.v.empty());
}

TEST_F(XmlFiles, EmptyFileIsAnEmptyDocument) {
  Recorder rec;
  XMLReader xmlr;
  EXPECT_EQ(xmlr.ReadXMLFile(Write("e.xml", "").c_str(), 0, OnStart, OnEnd, OnText, &rec), 1);
  EXPECT_TRUE(rec.v.empty());
}

TEST_F(XmlFiles, HandlerExceptionAnswers0) {
  const std::string strPath = Write("a.xml", "<a><b/></a>");
  XMLReader xmlr;
  int nCalls = 0;
  EXPECT_EQ(xmlr.ReadXMLFile(
                strPath.c_str(), 0,
                [](void* pv, const char*, const char**) {
                  ++*static_cast<int*>(pv);
                  throw 5;
                },
                nullptr, nullptr, &nCalls),
            0);
  EXPECT_EQ(nCalls, 1);
}

TEST_F(XmlFiles, CompressedMode) {
  const std::string strText = "<a x=\"1\">compressed</a>";
  uLongf nOut = compressBound(strText.size());
  std::string strZ(nOut, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(strZ.data()), &nOut,
                     reinterpret_cast<const Bytef*>(strText.data()), strText.size()),
            Z_OK);
  strZ.resize(nOut);
  const uint32_t n = static_cast<uint32_t>(strText.size());
  std::string strFile = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                         static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
  strFile += strZ;
  Recorder rec;
  XMLReader xmlr;
  EXPECT_EQ(xmlr.ReadXMLFile(Write("z.xml", strFile).c_str(), 1, OnStart, OnEnd, OnText, &rec), 1);
  EXPECT_EQ(rec.Joined(), "S:a[x=1] T:compressed/10 E:a");
  // A body that is not a zlib stream, a file shorter than its header, and a
  // header claiming more than the limit are not readable.
  rec.v.clear();
  EXPECT_EQ(xmlr.ReadXMLFile(Write("bad.xml", std::string("\x05\0\0\0junk", 8)).c_str(), 1, OnStart,
                             OnEnd, OnText, &rec),
            0);
  EXPECT_EQ(xmlr.ReadXMLFile(Write("short.xml", "ab").c_str(), 1, OnStart, OnEnd, OnText, &rec), 0);
  EXPECT_EQ(xmlr.ReadXMLFile(Write("huge.xml", std::string("\xff\xff\xff\x7f", 4) + strZ).c_str(),
                             1, OnStart, OnEnd, OnText, &rec),
            0);
  EXPECT_TRUE(rec.v.empty());
}

// A stream buffer that reports nothing as available, as pipes and sockets
// may: the reader must still read to the end.
class TrickleBuf : public std::streambuf {
 public:
  explicit TrickleBuf(std::string s) : str(std::move(s)) {}

 protected:
  std::streamsize showmanyc() override { return 0; }
  int_type underflow() override {
    if (n >= str.size()) return traits_type::eof();
    c = str[n++];
    setg(&c, &c, &c + 1);
    return traits_type::to_int_type(c);
  }

 private:
  std::string str;
  size_t n = 0;
  char c = 0;
};

TEST(XmlStream, ReadsToTheEndOfTheStream) {
  std::string strDoc = "<r>";
  for (int k = 0; k < 20000; ++k) strDoc += "<i n=\"" + std::to_string(k) + "\"/>";
  strDoc += "</r>";
  TrickleBuf tb(strDoc);
  std::istream is(&tb);
  struct Count {
    int nStarts = 0;
    std::string strLastEnd;
  } cnt;
  XMLReader xmlr;
  EXPECT_EQ(xmlr.ReadXML(
                is, [](void* pv, const char*, const char**) { ++static_cast<Count*>(pv)->nStarts; },
                [](void* pv, const char* sz) { static_cast<Count*>(pv)->strLastEnd = sz; }, nullptr,
                &cnt),
            1);
  EXPECT_EQ(cnt.nStarts, 20001);
  EXPECT_EQ(cnt.strLastEnd, "r");
}

TEST(XmlStream, StringStream) {
  std::istringstream is("<a>x</a>");
  Recorder rec;
  XMLReader xmlr;
  EXPECT_EQ(xmlr.ReadXML(is, OnStart, OnEnd, OnText, &rec), 1);
  EXPECT_EQ(rec.Joined(), "S:a[] T:x/1 E:a");
}

// ---------------------------------------------------------------------------
// XMLEmitter

class Emitter : public XmlFiles {
 protected:
  std::string Read(const std::string& strPath) {
    std::ifstream is(strPath, std::ios::binary);
    std::stringstream ss;
    ss << is.rdbuf();
    return ss.str();
  }
};

TEST_F(Emitter, WritesTheIndentedForm) {
  const std::string strPath = strDir + "/out.xml";
  XMLEmitter xmle;
  ASSERT_EQ(xmle.OpenFile(strPath.c_str()), 1);
  EXPECT_EQ(xmle._get_bOpen(), 1);
  xmle.StartTag("a");
  xmle.Attribute("x", "1");
  xmle.CompleteTextTag("b", "t");
  xmle.StartTag("empty");
  xmle.Attribute("k", "v");
  xmle.EndTag();
  xmle.EndTag();
  EXPECT_EQ(xmle._get_nDepth(), 0u);
  EXPECT_EQ(xmle.CloseFile(), 1);
  EXPECT_EQ(xmle._get_bOpen(), 0);
  EXPECT_EQ(Read(strPath),
            "<?xml version = \"1.0\"?>\n\n<a x=\"1\">\n\t<b>t</b>\n\t<empty k=\"v\"/>\n</a>");
}

TEST_F(Emitter, NothingWrittenWhileClosed) {
  XMLEmitter xmle;
  xmle.StartTag("a");
  xmle.Attribute("x", "1");
  xmle.Text("t", 0);
  xmle.EndTag();
  xmle.EmitHeader();
  EXPECT_EQ(xmle._get_nDepth(), 0u);
  EXPECT_EQ(xmle.CloseFile(), 0);
  EXPECT_EQ(xmle.OpenFile((strDir + "/no/such/dir.xml").c_str()), 0);
  EXPECT_EQ(xmle._get_bOpen(), 0);
}

TEST_F(Emitter, TextContinuationAndAttributeAfterText) {
  const std::string strPath = strDir + "/t.xml";
  XMLEmitter xmle;
  ASSERT_EQ(xmle.OpenFile(strPath.c_str()), 1);
  xmle.StartTag("a");
  xmle.Text("one", 0);
  xmle.Text(" two", 1);
  xmle.Attribute("late", "x");
  xmle.StartTag("c");
  xmle.EndTag();
  xmle.Text("after", 0);  // the start tag is closed once only
  xmle.EndTag();
  EXPECT_EQ(xmle.CloseFile(), 1);
  EXPECT_EQ(Read(strPath),
            "<?xml version = \"1.0\"?>\n\n<a>one two<! ****** XML ERROR: ATTRIBS AFTER TEXT "
            ">\n\t\t late=\"x\"\n\t<c/>after\n</a>");
}

TEST_F(Emitter, EscapesSoTheReaderGivesTextsBack) {
  const std::string strPath = strDir + "/e.xml";
  const char* szValue = "a<b>&\"c'd";
  const char* szText = "x < y && y > \"z\" 'q' &amp;";
  XMLEmitter xmle;
  ASSERT_EQ(xmle.OpenFile(strPath.c_str()), 1);
  xmle.StartTag("r");
  xmle.Attribute("v", szValue);
  xmle.Attribute("s", "it's");
  xmle.Text(szText, 0);
  xmle.EndTag();
  ASSERT_EQ(xmle.CloseFile(), 1);
  Recorder rec;
  XMLReader xmlr;
  ASSERT_EQ(xmlr.ReadXMLFile(strPath.c_str(), 0, OnStart, OnEnd, OnText, &rec), 1);
  ASSERT_EQ(rec.v.size(), 4u);
  EXPECT_EQ(rec.v[1], std::string("S:r[v=") + szValue + ",s=it's]");
  EXPECT_EQ(rec.v[2].substr(0, 2 + strlen(szText)), std::string("T:") + szText);
  EXPECT_EQ(rec.v[3], "E:r");
}

TEST_F(Emitter, LongTextsEscapedAcrossBlocksAndPieces) {
  // Texts and values of every length up to a few blocks, and one longer
  // than the writer's pieces, with the five characters at every position.
  const std::string strPath = strDir + "/long.xml";
  const char kszAlphabet[] = "ab<c&d>e\"f'g h\xC3\xA9";
  std::vector<std::string> vTexts;
  for (size_t n = 1; n < 70; ++n) {
    std::string s;
    for (size_t k = 0; k < n; ++k) s += kszAlphabet[(k * 7 + n) % (sizeof(kszAlphabet) - 1)];
    s[0] = 'x';  // no leading blank
    vTexts.push_back(s);
  }
  std::string strHuge = "y";
  for (int k = 0; k < 5000; ++k) strHuge += kszAlphabet[k % (sizeof(kszAlphabet) - 1)];
  vTexts.push_back(strHuge);
  XMLEmitter xmle;
  ASSERT_EQ(xmle.OpenFile(strPath.c_str()), 1);
  xmle.StartTag("r");
  for (const std::string& s : vTexts) {
    xmle.StartTag("t");
    xmle.Attribute("v", s.c_str());
    xmle.Text(s.c_str(), 0);
    xmle.EndTag();
  }
  xmle.EndTag();
  ASSERT_EQ(xmle.CloseFile(), 1);
  struct Seen {
    std::vector<std::string> vValues;
    std::vector<std::string> vTexts;
  } seen;
  XMLReader xmlr;
  ASSERT_EQ(xmlr.ReadXMLFile(
                strPath.c_str(), 0,
                [](void* pv, const char* szName, const char** ppsz) {
                  if (strcmp(szName, "t") == 0) static_cast<Seen*>(pv)->vValues.push_back(ppsz[1]);
                },
                nullptr,
                [](void* pv, const char* szText, int32_t) {
                  static_cast<Seen*>(pv)->vTexts.push_back(szText);
                },
                &seen),
            1);
  EXPECT_EQ(seen.vValues, vTexts);
  EXPECT_EQ(seen.vTexts, vTexts);
}

TEST_F(Emitter, LongNamesAndDeepNestingKeptWhole) {
  const std::string strPath = strDir + "/d.xml";
  const std::string strLong(200, 'n');
  XMLEmitter xmle;
  ASSERT_EQ(xmle.OpenFile(strPath.c_str()), 1);
  const int kDepth = 600;  // more than the first 255 records
  for (int k = 0; k < kDepth; ++k) xmle.StartTag((strLong + std::to_string(k)).c_str());
  EXPECT_EQ(xmle._get_nDepth(), static_cast<uint32_t>(kDepth));
  for (int k = 0; k < kDepth; ++k) xmle.EndTag();
  ASSERT_EQ(xmle.CloseFile(), 1);
  // The reader sees every end tag matching its start.
  struct Check {
    std::vector<std::string> vOpen;
    int nMismatch = 0;
    int nEnds = 0;
  } chk;
  XMLReader xmlr;
  ASSERT_EQ(xmlr.ReadXMLFile(
                strPath.c_str(), 0,
                [](void* pv, const char* sz, const char**) {
                  // "<x/>" (slash directly after the name) has no end event.
                  if (sz[0] != '?' && sz[strlen(sz) - 1] != '/')
                    static_cast<Check*>(pv)->vOpen.push_back(sz);
                },
                [](void* pv, const char* sz) {
                  Check* p = static_cast<Check*>(pv);
                  ++p->nEnds;
                  std::string strExpected = p->vOpen.empty() ? "" : p->vOpen.back();
                  if (!p->vOpen.empty()) p->vOpen.pop_back();
                  if (sz != strExpected) ++p->nMismatch;
                },
                nullptr, &chk),
            1);
  EXPECT_EQ(chk.nMismatch, 0);
  EXPECT_EQ(chk.nEnds, kDepth - 1);  // the innermost "<x/>" gives a start "x/" only
}

// The writer's output over many buffer fills, against the same document
// formatted here by the rules, element by element.
TEST_F(Emitter, ManyElementsMatchTheFormByteForByte) {
  const std::string strPath = strDir + "/many.xml";
  auto escape = [](const std::string& s) {
    std::string r;
    for (char c : s) {
      switch (c) {
        case '&':
          r += "&amp;";
          break;
        case '<':
          r += "&lt;";
          break;
        case '>':
          r += "&gt;";
          break;
        case '"':
          r += "&quot;";
          break;
        case '\'':
          r += "&apos;";
          break;
        default:
          r += c;
      }
    }
    return r;
  };
  const char* const kszWords[] = {
      "alpha", "x < y", "\"q\"", "it's", "a&b", "", "long-word-of-text"};
  std::string strExpected = "<?xml version = \"1.0\"?>\n\n<root>";
  XMLEmitter xmle;
  ASSERT_EQ(xmle.OpenFile(strPath.c_str()), 1);
  xmle.StartTag("root");
  uint32_t nSeed = 7;
  auto rnd = [&]() {
    nSeed = nSeed * 1103515245u + 12345u;
    return (nSeed >> 16) & 0x7FFF;
  };
  for (int nGroup = 0; nGroup < 300; ++nGroup) {
    const std::string strGroup = "group" + std::to_string(nGroup);
    xmle.StartTag(strGroup.c_str());
    strExpected += "\n\t<" + strGroup + ">";
    for (int nItem = 0; nItem < 20; ++nItem) {
      std::string strValue = kszWords[rnd() % 7];
      std::string strText;
      for (unsigned k = rnd() % 12; k > 0; --k) strText += kszWords[rnd() % 7];
      xmle.StartTag("item");
      xmle.Attribute("v", strValue.c_str());
      strExpected += "\n\t\t<item v=\"" + escape(strValue) + "\"";
      switch (nItem % 3) {
        case 0:
          xmle.Text(strText.c_str(), 0);
          strExpected += ">" + escape(strText) + "</item>";
          break;
        case 1:
          strExpected += "/>";
          break;
        case 2:
          xmle.CompleteTextTag("sub", strText.c_str());
          strExpected += ">\n\t\t\t<sub>" + escape(strText) + "</sub>\n\t\t</item>";
          break;
      }
      xmle.EndTag();
    }
    xmle.EndTag();
    strExpected += "\n\t</" + strGroup + ">";
  }
  xmle.EndTag();
  strExpected += "\n</root>";
  ASSERT_EQ(xmle.CloseFile(), 1);
  ASSERT_GT(strExpected.size(), 4u * 64u * 1024u);  // several fills of the output buffer
  const std::string strRead = Read(strPath);
  ASSERT_EQ(strRead.size(), strExpected.size());
  EXPECT_TRUE(strRead == strExpected);
}

// Texts and values made only of characters written as references (each
// block of them grows sixfold at most), over many flushes of the writer's
// buffer: the file holds exactly the escaped form.
TEST_F(Emitter, TextsOfOnlyEscapedCharacters) {
  const std::string strPath = strDir + "/special.xml";
  const char kszSpecial[] = "<&>\"'\"\"&";
  std::string strExpected = "<?xml version = \"1.0\"?>\n\n<r>";
  XMLEmitter xmle;
  ASSERT_EQ(xmle.OpenFile(strPath.c_str()), 1);
  xmle.StartTag("r");
  for (size_t nElement = 0; nElement < 4000; ++nElement) {
    const size_t n = 1 + nElement % 40;
    std::string strText, strEscaped;
    for (size_t k = 0; k < n; ++k) {
      const char c = kszSpecial[(k + nElement) % (sizeof(kszSpecial) - 1)];
      strText += c;
      strEscaped += c == '<'   ? "&lt;"
                    : c == '>' ? "&gt;"
                    : c == '&' ? "&amp;"
                    : c == '"' ? "&quot;"
                               : "&apos;";
    }
    xmle.StartTag("t");
    xmle.Attribute("v", strText.c_str());
    xmle.Text(strText.c_str(), 0);
    xmle.EndTag();
    strExpected += "\n\t<t v=\"" + strEscaped + "\">" + strEscaped + "</t>";
  }
  xmle.EndTag();
  strExpected += "\n</r>";
  ASSERT_EQ(xmle.CloseFile(), 1);
  const std::string strRead = Read(strPath);
  ASSERT_GT(strRead.size(), 4u * 65536u);
  EXPECT_TRUE(strRead == strExpected);
}

// Names, values and texts that end at the very end of a readable page (the
// next page is inaccessible) are written whole and nothing past their
// terminator is touched.
TEST_F(Emitter, TextsEndingAtAPageEnd) {
  // Two readable pages, each followed by an inaccessible one.
  GuardedPages pages(2);
  ASSERT_TRUE(pages.Ok());
  char* const rgpcPageEnd[2] = {pages.End(0), pages.End(1)};
  const std::string strPath = strDir + "/page.xml";
  const char kszAlphabet[] = "abc<d&e>f\"g'h";
  std::string strExpected = "<?xml version = \"1.0\"?>\n\n<r>";
  XMLEmitter xmle;
  ASSERT_EQ(xmle.OpenFile(strPath.c_str()), 1);
  xmle.StartTag("r");
  for (size_t n = 0; n <= 40; ++n) {
    std::string strText, strEscaped, strName;
    for (size_t k = 0; k < n; ++k) {
      const char c = kszAlphabet[(k + n) % (sizeof(kszAlphabet) - 1)];
      strText += c;
      strName += static_cast<char>('a' + (k + n) % 26);
      switch (c) {
        case '&':
          strEscaped += "&amp;";
          break;
        case '<':
          strEscaped += "&lt;";
          break;
        case '>':
          strEscaped += "&gt;";
          break;
        case '"':
          strEscaped += "&quot;";
          break;
        case '\'':
          strEscaped += "&apos;";
          break;
        default:
          strEscaped += c;
      }
    }
    // Each string is copied so that its terminator is the page's last byte.
    auto at_end = [&](const std::string& s, int nWhich) {
      char* pc = rgpcPageEnd[nWhich] - s.size() - 1;
      memcpy(pc, s.c_str(), s.size() + 1);
      return pc;
    };
    xmle.StartTag(at_end(strName, 0));
    const char* szAttribute = at_end(strName, 0);
    xmle.Attribute(szAttribute, at_end(strText, 1));
    xmle.Text(at_end(strText, 0), 0);
    xmle.EndTag();
    strExpected += "\n\t<" + strName + " " + strName + "=\"" + strEscaped + "\">" + strEscaped +
                   "</" + strName + ">";
  }
  xmle.EndTag();
  strExpected += "\n</r>";
  ASSERT_EQ(xmle.CloseFile(), 1);
  EXPECT_EQ(Read(strPath), strExpected);
}

TEST_F(Emitter, ReopeningClosesTheEarlierFile) {
  const std::string strA = strDir + "/a.xml";
  const std::string strB = strDir + "/b.xml";
  XMLEmitter xmle;
  ASSERT_EQ(xmle.OpenFile(strA.c_str()), 1);
  xmle.StartTag("a");
  ASSERT_EQ(xmle.OpenFile(strB.c_str()), 1);
  EXPECT_EQ(xmle._get_nDepth(), 0u);
  xmle.StartTag("b");
  xmle.EndTag();
  EXPECT_EQ(xmle.CloseFile(), 1);
  EXPECT_EQ(Read(strA), "<?xml version = \"1.0\"?>\n\n<a");
  EXPECT_EQ(Read(strB), "<?xml version = \"1.0\"?>\n\n<b/>");
}

TEST_F(Emitter, WriteFailureIsReportedByCloseFile) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  XMLEmitter xmle;
  ASSERT_EQ(xmle.OpenFile("/dev/full"), 1);
  xmle.CompleteTextTag("a", "b");
  EXPECT_EQ(xmle.CloseFile(), 0);
}

using EmitterDeathTest = XmlFiles;

TEST_F(EmitterDeathTest, MisuseWithNothingOpenIsRefused) {
  const std::string strPath = strDir + "/m.xml";
  auto run = [&](int nWhich) {
    XMLEmitter xmle;
    xmle.OpenFile(strPath.c_str());
    if (nWhich == 0) xmle.EndTag();
    if (nWhich == 1) xmle.Attribute("x", "1");
    if (nWhich == 2) xmle.Text("t", 0);
  };
  EXPECT_EXIT(run(0), testing::ExitedWithCode(204), "EndTag: no open element");
  EXPECT_EXIT(run(1), testing::ExitedWithCode(204), "Attribute: no open element");
  EXPECT_EXIT(run(2), testing::ExitedWithCode(204), "Text: no open element");
}

}  // namespace
