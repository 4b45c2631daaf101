// ResourceMoniker: scanning container parts, drives and path nodes, and
// printing in both string forms.
#include <palladin/baseobj/resmnkr.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "moniker_fixture.h"

using namespace palladin;

namespace {

using ResourceMonikerTest = MonikerTest;

std::string Steps(const PMoniker& mnk) {
  std::string str;
  mnk.ForEachStep(
      [](void* pvStep, void* pvOut) {
        auto* pstr = static_cast<std::string*>(pvOut);
        if (!pstr->empty()) *pstr += '|';
        *pstr += static_cast<EdgeSpec*>(pvStep)->_get_szName();
      },
      &str, 0);
  return str;
}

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
    ASSERT_EQ(mnk.Scan(c.szText), 1);
    EXPECT_EQ(Steps(mnk), c.szSteps);
    if (c.szPrinted != nullptr) {
      EXPECT_STREQ(mnk.BuildMonikerString()._get_szBuffer(), c.szPrinted);
    }
    if (c.szForm2 != nullptr) {
      mnk._set_nStringForm(2);
      EXPECT_STREQ(mnk.BuildMonikerString()._get_szBuffer(), c.szForm2);
    }
  }
}

TEST_F(ResourceMonikerTest, BadTextsAnswerZero) {
  for (const char* sz : {"[x", "[x@", "[x@y", "[x@y)", "[x y", "[", "[x@y]"}) {
    SCOPED_TRACE(sz);
    ResourceMoniker mnk;
    EXPECT_EQ(mnk.Scan(sz), std::string(sz) == "[x@y]" ? 1 : 0);
  }
  // A text that ends inside the container path leaves ':' and '\' separators.
  ResourceMoniker mnkDrive;
  EXPECT_EQ(mnkDrive.Scan("[t@"), 0);
  EXPECT_EQ(mnkDrive.Scan("c:\\d"), 1);
  EXPECT_EQ(Steps(mnkDrive), "volume|dos|c|d");
  // An empty text leaves the moniker as it was.
  ResourceMoniker mnk;
  mnk.Scan("c:\\a");
  for (const char* sz : {static_cast<const char*>(""), "   ", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(mnk.Scan(sz), 0);
    EXPECT_EQ(Steps(mnk), "volume|dos|c|a");
  }
}

TEST_F(ResourceMonikerTest, PartsAndLastNode) {
  ResourceMoniker mnk;
  CPString str("kept");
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
  EXPECT_EQ(mnk.BuildLastPartOfMonikerString(rgc, sizeof rgc), 12u);
  EXPECT_STREQ(rgc, "c:\\dir\\");
  EXPECT_EQ(mnk.BuildLastNodeInMonikerString(rgc, 3), 6u);
  EXPECT_STREQ(rgc, "\\f");
  EXPECT_EQ(mnk.BuildFirstPartOfMonikerString(nullptr, 0), 23u);

  // A cached text wins until the moniker is emptied.
  mnk.ScanBuffer("[odbc]  x", 1);
  EXPECT_STREQ(mnk.BuildMonikerString()._get_szBuffer(), "[odbc]  x");
  EXPECT_EQ(mnk.BuildMonikerString(rgc, sizeof rgc), 9u);
  EXPECT_STREQ(rgc, "[odbc] ");
  mnk.Clear();
  EXPECT_STREQ(mnk.BuildMonikerString()._get_szBuffer(), "[]");

  // Copies are deep.
  mnk.Scan("[t@p]d:\\n");
  ResourceMoniker mnkCopy(mnk);
  mnk.Clear();
  EXPECT_EQ(Steps(mnkCopy), "t|p|d|n");
  EXPECT_EQ(mnkCopy._get_nStringForm(), 1);
}

}  // namespace
