// ResourceMoniker: scanning container parts, drives and path nodes, and
// printing in both string forms.
#include <palladin/baseobj/resmnkr.h>

#include <gtest/gtest.h>

#include <palladin/baseobj/exception.h>

#include <string.h>

#include <string>
#include <vector>

#include "moniker_fixture.h"

using namespace palladin;

namespace {

using ResourceMonikerTest = MonikerTest;

// Joins the names of the moniker's steps with '|' in the order ForEachStep visits them, so one
// string can be compared per case. Each step arrives as an EdgeSpec behind a void pointer, and the
// output string comes through the second pointer. A moniker without steps gives "".
std::string Steps(const PMoniker& mnk) {
  std::string str;
  mnk.ForEachStep(
      [](void* pvStep, void* pvOut) {
        auto* pstr = static_cast<std::string*>(pvOut);
        // The separator goes before every name except the first, so the result never starts or
        // ends with '|'.
        if (!pstr->empty()) *pstr += '|';
        *pstr += static_cast<EdgeSpec*>(pvStep)->_get_szName();
      },
      &str, 0);
  return str;
}

// Each row gives the text to scan, the expected steps, the printed default form and the printed
// form 2; a null column skips that check. The rows show that a text without a bracketed container
// part starts with the steps "volume|dos", and that a single-node last part such as "x" prints
// with a trailing ':'.
TEST_F(ResourceMonikerTest, ScanAndPrint) {
  const struct {
    const char* szText;
    const char* szSteps;
    const char* szPrinted;
    const char* szForm2;
  } rg[] = {
      {"[FlatText@c:\\a.txt]c:\\dir\\f.txt", "flattext|dos flattext|c|dir|f.txt",
       "[flattext@dos flattext]c:\\dir\\f.txt", "<flattext>->dos flattextc:\\dir\\f.txt"},
      {"[odbc]x", "volume|dos|x", "[volume@dos]x:", "<volume>->dosx:"},
      // The container part as written: type, then the path after '@'.
      {"[user@example.com]x", "user|example.com|x",
       "[user@example.com]x:", "<user>->example.comx:"},
      {"[ODBC@c:db.mdb]", "ODBC|c:db.mdb", "[ODBC@c:db.mdb]", "<ODBC>->c:db.mdb"},
      {"c:\\dir\\f.txt", "volume|dos|c|dir|f.txt", "[volume@dos]c:\\dir\\f.txt",
       "<volume>->dosc:\\dir\\f.txt"},
      {"d:\\My Docs\\a (1)-b&c.txt", "volume|dos|d|My Docs|a (1)-b&c.txt",
       "[volume@dos]d:\\My Docs\\a (1)-b&c.txt", nullptr},
      // A last node that is no word.
      {"c:\\12", "volume|dos|c|err", "[volume@dos]c:\\err", nullptr},
      {"c:\\a\\12", "volume|dos|c|a|err", nullptr, nullptr},
      {"\\\\a\\b", "volume|dos|a|b", "[volume@dos]a:\\b", nullptr},
      {"if:\\while", "volume|dos|if|while", nullptr, nullptr},  // no reserved words
  };
  for (const auto& c : rg) {
    SCOPED_TRACE(c.szText);
    ResourceMoniker mnk;
    // Every row scans with 1, even "c:\\12": a last node that is no word becomes the step "err"
    // instead of failing the scan.
    ASSERT_EQ(mnk.Scan(c.szText), 1);
    EXPECT_EQ(Steps(mnk), c.szSteps);
    if (c.szPrinted != nullptr) {
      EXPECT_STREQ(mnk.BuildMonikerString()._get_szBuffer(), c.szPrinted);
    }
    if (c.szForm2 != nullptr) {
      // The moniker is made fresh in each pass, so form 2 set here never reaches the next row's
      // default-form check.
      mnk._set_nStringForm(2);
      EXPECT_STREQ(mnk.BuildMonikerString()._get_szBuffer(), c.szForm2);
    }
  }
}

TEST_F(ResourceMonikerTest, BadTextsAnswerZero) {
  for (const char* sz : {"[x", "[x@", "[x@y", "[x@y)", "[x y", "[", "[x@y]"}) {
    SCOPED_TRACE(sz);
    ResourceMoniker mnk;
    // Only "[x@y]", which closes the container part with a path and no node, answers 1; every
    // unclosed or malformed bracket answers 0.
    EXPECT_EQ(mnk.Scan(sz), std::string(sz) == "[x@y]" ? 1 : 0);
  }
  // A text that ends inside the container path leaves ':' and '\' separators.
  ResourceMoniker mnkDrive;
  // After the failed scan of "[t@" the same moniker still reads a drive text normally: ':' and '\'
  // keep working as separators, and the steps come out as for a fresh moniker.
  EXPECT_EQ(mnkDrive.Scan("[t@"), 0);
  EXPECT_EQ(mnkDrive.Scan("c:\\d"), 1);
  EXPECT_EQ(Steps(mnkDrive), "volume|dos|c|d");
  // An empty text leaves the moniker as it was.
  ResourceMoniker mnk;
  mnk.Scan("c:\\a");
  // An empty text, one of spaces only, and a null pointer each answer 0 and keep the steps from
  // "c:\\a".
  for (const char* sz : {static_cast<const char*>(""), "   ", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(mnk.Scan(sz), 0);
    EXPECT_EQ(Steps(mnk), "volume|dos|c|a");
  }
}

TEST_F(ResourceMonikerTest, PartsAndLastNode) {
  ResourceMoniker mnk;
  CPString str("kept");
  // On an empty moniker the getter leaves the out string as it was ("kept"), and the last node
  // prints as "".
  mnk._get_strContainerType(&str);
  EXPECT_STREQ(str._get_szBuffer(), "kept");
  EXPECT_STREQ(mnk.BuildLastNodeInMonikerString()._get_szBuffer(), "");

  mnk.Scan("[FlatText@c:\\a.txt]c:\\dir\\f.txt");
  mnk._get_strContainerType(&str);
  EXPECT_STREQ(str._get_szBuffer(), "flattext");
  mnk._get_strContainerFilePath(&str);
  EXPECT_STREQ(str._get_szBuffer(), "dos flattext");
  EXPECT_STREQ(mnk.BuildFirstPartOfMonikerString()._get_szBuffer(), "[flattext@dos flattext]");
  EXPECT_STREQ(mnk.BuildLastPartOfMonikerString()._get_szBuffer(), "c:\\dir\\f.txt");
  EXPECT_STREQ(mnk.BuildLastNodeInMonikerString()._get_szBuffer(), "\\f.txt");

  char rgc[8];
  // The bounded forms copy at most size-1 characters plus a terminator and answer the full length.
  // "c:\\dir\\f.txt" is 12 characters, so 8 bytes hold "c:\\dir\\". "\\f.txt" is 6, so 3 bytes
  // hold "\\f". A null buffer of size 0 only measures: "[flattext@dos flattext]" is 23.
  EXPECT_EQ(mnk.BuildLastPartOfMonikerString(rgc, sizeof rgc), 12u);
  EXPECT_STREQ(rgc, "c:\\dir\\");
  EXPECT_EQ(mnk.BuildLastNodeInMonikerString(rgc, 3), 6u);
  EXPECT_STREQ(rgc, "\\f");
  EXPECT_EQ(mnk.BuildFirstPartOfMonikerString(nullptr, 0), 23u);

  // A cached text wins until the moniker is emptied.
  mnk.ScanBuffer("[odbc]  x", 1);
  // ScanBuffer keeps the text as written, two spaces included, and prints it verbatim. It is 9
  // characters, so 8 bytes hold "[odbc] ". Clear drops both the kept text and the steps, leaving
  // "[]".
  EXPECT_STREQ(mnk.BuildMonikerString()._get_szBuffer(), "[odbc]  x");
  EXPECT_EQ(mnk.BuildMonikerString(rgc, sizeof rgc), 9u);
  EXPECT_STREQ(rgc, "[odbc] ");
  mnk.Clear();
  EXPECT_STREQ(mnk.BuildMonikerString()._get_szBuffer(), "[]");

  // Copies are deep.
  mnk.Scan("[t@p]d:\\n");
  // Clearing the source after the copy shows the steps were copied deeply. The copy also reports
  // string form 1.
  ResourceMoniker mnkCopy(mnk);
  mnk.Clear();
  EXPECT_EQ(Steps(mnkCopy), "t|p|d|n");
  EXPECT_EQ(mnkCopy._get_nStringForm(), 1);
}

// Common texts are read without the scanner; every text, common or near
// one, gives the same answer, steps and printed text both ways, also into
// a moniker that holds steps already.
TEST_F(ResourceMonikerTest, DirectReaderAgreesWithScanner) {
  // A node of 253 characters is still read by both readers. One of 254 makes Scan throw an
  // Exception, which is checked at the end.
  const std::string strLong(253, 'w');
  const std::string strTooLong(254, 'w');
  const std::vector<std::string> vstr = {
      "[archive@bench:small.par]d:\\set\\r0",
      "[Archive@work:sub.dir/a.par]c:\\e1",
      "[volume@work]c:\\dir\\bytes",
      "[FLATTEXT@work]c:\\notes",
      "[odbc]x",
      "[t@p]",
      "c:\\dir\\f.txt",
      "dir\\name",
      "\\\\a\\b\\",
      "c:",
      "a-b.c_d:\\e.f-",
      "c:\\" + strLong,
      "[t@" + strLong + "]x",
      // Near misses: the scanner reads these.
      "",
      "c:\\" + strTooLong,
      "[t@p:\\q]c:\\x",
      "c:x\\y",
      "c::\\x",
      "c:\\12\\a",
      "c:\\a b",
      " c:\\a",
      "c:\\a\"q\"",
      "[t@p c:\\x",
      "[t:u@p]x",
      "c:\\a/b",
      "c:\\\xc3\xa9",
  };
  for (const std::string& str : vstr) {
    for (bool bFilled : {false, true}) {
      SCOPED_TRACE(str + (bFilled ? " (filled)" : ""));
      std::string rgstrSteps[2];
      std::string rgstrPrinted[2];
      int rgnResult[2] = {};
      // Pass 0 uses the scanner and pass 1 the direct reader, each on a fresh moniker or on one
      // already holding "[old@p]x:\\y". A thrown Exception is recorded as minus its code, so a
      // throw on one path and not the other shows up as a mismatch.
      for (int nDirect = 0; nDirect < 2; ++nDirect) {
        ResourceMoniker::_set_bDirectScan(nDirect == 1);
        ResourceMoniker mnk;
        if (bFilled) {
          ASSERT_EQ(mnk.Scan("[old@p]x:\\y"), 1);
        }
        try {
          rgnResult[nDirect] = mnk.Scan(str.c_str());
        } catch (const Exception& e) {
          rgnResult[nDirect] = -e._get_nException();
        }
        rgstrSteps[nDirect] = Steps(mnk);
        rgstrPrinted[nDirect] = mnk.BuildMonikerString()._get_szBuffer();
      }
      // The direct-scan switch is static. Setting it after each pair leaves direct scanning on for
      // everything that follows.
      ResourceMoniker::_set_bDirectScan(true);
      EXPECT_EQ(rgnResult[1], rgnResult[0]);
      EXPECT_EQ(rgstrSteps[1], rgstrSteps[0]);
      EXPECT_EQ(rgstrPrinted[1], rgstrPrinted[0]);
    }
  }
  // The answers themselves, for a few of them.
  ResourceMoniker mnk;
  // The direct reader keeps a container path containing ':' whole ("bench:small.par") and accepts
  // '-', '.' and '_' inside a drive word and a node.
  ASSERT_EQ(mnk.Scan("[archive@bench:small.par]d:\\set\\r0"), 1);
  EXPECT_EQ(Steps(mnk), "archive|bench:small.par|d|set|r0");
  ASSERT_EQ(mnk.Scan("a-b.c_d:\\e.f-"), 1);
  EXPECT_EQ(Steps(mnk), "volume|dos|a-b.c_d|e.f-");
  EXPECT_THROW(mnk.Scan(("c:\\" + strTooLong).c_str()), Exception);
}

}  // namespace
