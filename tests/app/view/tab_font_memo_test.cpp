// The memo of fitted tab fonts: its file form (a table of texts that are and
// are not memos), remembering and recalling through a real file, and where
// the file lives by default.
#include "app/view/tab_font_memo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scoped_env.h"

using namespace corvane::vantrel;

namespace {

using corvane_test::ReadFile;
using corvane_test::WriteFile;
const std::string kHeader = "vantrel tab font 1\n";

struct ParseCase {
  const char* szName;
  std::string strText;
  bool bMemo;           // ParseTabFontMemo's answer
  size_t nEntries;      // how many entries when it is a memo
  int nFirstStep;       // the first entry's step (when there is one)
  std::string strKey0;  // the first entry's key
};

TEST(TabFontMemoParseTest, TextsThatAreAndAreNotMemos) {
  const std::vector<ParseCase> vCases = {
      {"header only", kHeader, true, 0, 0, ""},
      {"one entry", kHeader + "4\tSans|9\n", true, 1, 4, "Sans|9"},
      {"three-digit step", kHeader + "999\tk\n", true, 1, 999, "k"},
      {"two entries, newest first", kHeader + "2\ta\n0\tb\n", true, 2, 2, "a"},
      {"empty key", kHeader + "1\t\n", true, 1, 1, ""},
      {"empty text", "", false, 0, 0, ""},
      {"other header", "vantrel tab font 2\n4\tk\n", false, 0, 0, ""},
      {"header without its line end", "vantrel tab font 1", false, 0, 0, ""},
      {"last line without its end", kHeader + "4\tk", false, 0, 0, ""},
      {"no tab", kHeader + "4 k\n", false, 0, 0, ""},
      {"no step", kHeader + "\tk\n", false, 0, 0, ""},
      {"four-digit step", kHeader + "1000\tk\n", false, 0, 0, ""},
      {"signed step", kHeader + "-1\tk\n", false, 0, 0, ""},
      {"letter in the step", kHeader + "4a\tk\n", false, 0, 0, ""},
      {"tab in the key", kHeader + "4\tk\tl\n", false, 0, 0, ""},
      {"carriage return in the key", kHeader + "4\tk\r\n", false, 0, 0, ""},
      {"nul in the key", kHeader + std::string("4\tk\0l\n", 6), false, 0, 0, ""},
      {"empty line", kHeader + "\n", false, 0, 0, ""},
  };
  for (const ParseCase& c : vCases) {
    SCOPED_TRACE(c.szName);
    std::vector<TabFontMemoEntry> vEntries = {{7, "left over"}};
    EXPECT_EQ(ParseTabFontMemo(c.strText, &vEntries), c.bMemo);
    ASSERT_EQ(vEntries.size(), c.nEntries) << "a text that is not a memo gives no entries";
    if (c.nEntries > 0) {
      EXPECT_EQ(vEntries[0].nStep, c.nFirstStep);
      EXPECT_EQ(vEntries[0].strKey, c.strKey0);
    }
  }
}

TEST(TabFontMemoParseTest, EntryCountAndSizeLimits) {
  std::string strText = kHeader;
  for (size_t i = 0; i < kTabFontMemoEntries; ++i) strText += "1\tkey" + std::to_string(i) + "\n";
  std::vector<TabFontMemoEntry> vEntries;
  EXPECT_TRUE(ParseTabFontMemo(strText, &vEntries));
  EXPECT_EQ(vEntries.size(), kTabFontMemoEntries);
  EXPECT_FALSE(ParseTabFontMemo(strText + "1\tone more\n", &vEntries)) << "too many entries";
  EXPECT_TRUE(vEntries.empty());

  // Exactly at the byte limit and one byte over it.
  std::string strAtLimit = kHeader + "1\t";
  strAtLimit += std::string(kTabFontMemoMaxBytes - strAtLimit.size() - 1, 'k') + "\n";
  ASSERT_EQ(strAtLimit.size(), kTabFontMemoMaxBytes);
  EXPECT_TRUE(ParseTabFontMemo(strAtLimit, &vEntries));
  EXPECT_FALSE(ParseTabFontMemo(strAtLimit.substr(0, strAtLimit.size() - 1) + "kk\n", &vEntries));
}

TEST(TabFontMemoParseTest, FormatRoundTripsAndKeysHaveNoControlCharacters) {
  const std::string strKey = MakeTabFontKey({"Sans,9", "line\nend\ttab\x7f", "", "Favorites"});
  EXPECT_EQ(strKey, "Sans,9|line?end?tab?||Favorites");
  const std::vector<TabFontMemoEntry> vIn = {{4, strKey}, {0, "other"}, {999, ""}};
  const std::string strText = FormatTabFontMemo(vIn);
  EXPECT_EQ(strText, kHeader + "4\t" + strKey + "\n0\tother\n999\t\n");
  std::vector<TabFontMemoEntry> vOut;
  ASSERT_TRUE(ParseTabFontMemo(strText, &vOut));
  ASSERT_EQ(vOut.size(), vIn.size());
  for (size_t i = 0; i < vIn.size(); ++i) {
    EXPECT_EQ(vOut[i].nStep, vIn[i].nStep);
    EXPECT_EQ(vOut[i].strKey, vIn[i].strKey);
  }
}

class TabFontMemoFileTest : public ::testing::Test {
 protected:
  corvane_test::TempDir dir_;
  // Two folders that do not exist yet: Remember makes them.
  const std::string strPath_ = dir_.str() + "/cache/corvane/vantrel-tab-font";
  const TabFontMemo memo_{strPath_};
};

TEST_F(TabFontMemoFileTest, RemembersAndRecallsNewestFirst) {
  EXPECT_EQ(memo_.Recall("a"), -1) << "no file";
  ASSERT_TRUE(memo_.Remember("a", 4));
  struct stat st {};
  ASSERT_EQ(stat((dir_.str() + "/cache/corvane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folders are the user's own";
  EXPECT_EQ(memo_.Recall("a"), 4);
  EXPECT_EQ(memo_.Recall("b"), -1);

  ASSERT_TRUE(memo_.Remember("b", 0));
  ASSERT_TRUE(memo_.Remember("a", 5));  // a new answer for a key replaces its old one
  EXPECT_EQ(memo_.Recall("a"), 5);
  EXPECT_EQ(memo_.Recall("b"), 0);
  EXPECT_EQ(ReadFile(strPath_), kHeader + "5\ta\n0\tb\n");
  // No temporary file is left beside it.
  size_t nFiles = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(dir_.str() + "/cache/corvane"))
    ++nFiles;
  EXPECT_EQ(nFiles, 1u);
}

TEST_F(TabFontMemoFileTest, KeepsTheNewestEntriesOnly) {
  for (size_t i = 0; i <= kTabFontMemoEntries; ++i)
    ASSERT_TRUE(memo_.Remember("key" + std::to_string(i), static_cast<int>(i)));
  EXPECT_EQ(memo_.Recall("key0"), -1) << "the oldest went";
  EXPECT_EQ(memo_.Recall("key1"), 1);
  EXPECT_EQ(memo_.Recall("key" + std::to_string(kTabFontMemoEntries)),
            static_cast<int>(kTabFontMemoEntries));
  std::vector<TabFontMemoEntry> vEntries;
  ASSERT_TRUE(ParseTabFontMemo(ReadFile(strPath_), &vEntries));
  EXPECT_EQ(vEntries.size(), kTabFontMemoEntries);
}

TEST_F(TabFontMemoFileTest, DamagedOrOversizedFileIsIgnoredAndReplaced) {
  ASSERT_TRUE(memo_.Remember("a", 4));
  WriteFile(strPath_, kHeader + "4\ta\nrubbish\n");
  EXPECT_EQ(memo_.Recall("a"), -1) << "one bad line spoils the whole file";
  ASSERT_TRUE(memo_.Remember("b", 2));
  EXPECT_EQ(ReadFile(strPath_), kHeader + "2\tb\n");

  // A file longer than the limit is not read on, whatever it holds.
  WriteFile(strPath_, kHeader + "3\tc\n" + std::string(kTabFontMemoMaxBytes, '#'));
  EXPECT_EQ(memo_.Recall("c"), -1);
}

TEST_F(TabFontMemoFileTest, WriteFailuresAreReportedAndAnEmptyPathRemembersNothing) {
  // The memo's folder is a file: nothing can be written under it.
  std::filesystem::create_directories(dir_.str() + "/cache");
  WriteFile(dir_.str() + "/cache/corvane", "not a folder");
  EXPECT_FALSE(memo_.Remember("a", 1));
  EXPECT_EQ(memo_.Recall("a"), -1);

  const TabFontMemo none{""};
  EXPECT_FALSE(none.Remember("a", 1));
  EXPECT_EQ(none.Recall("a"), -1);
}

TEST(TabFontMemoPathTest, LivesInTheUsersCacheFolder) {
  {
    corvane_test::ScopedSetEnv cache("XDG_CACHE_HOME", "/x/cache/");
    EXPECT_EQ(TabFontMemo::DefaultPath(), "/x/cache/corvane/vantrel-tab-font");
  }
  {
    // A relative cache folder is not used: the home's .cache is.
    corvane_test::ScopedSetEnv cache("XDG_CACHE_HOME", "relative");
    corvane_test::ScopedSetEnv home("HOME", "/home/u");
    EXPECT_EQ(TabFontMemo::DefaultPath(), "/home/u/.cache/corvane/vantrel-tab-font");
  }
}

}  // namespace
