// The program search (FindOnPathIn, SearchFolders) against hostile PATH
// values, in a private folder tree.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scoped_env.h"

namespace fs = std::filesystem;
using corvane::platform::FindOnPath;
using corvane::platform::FindOnPathIn;
using corvane::platform::IsExecutableFile;
using corvane::platform::IsRegularFile;
using corvane::platform::kDefaultSearchPath;
using corvane::platform::kMaxSearchPathBytes;
using corvane::platform::SearchFolders;
using corvane_test::ScopedCurrentDir;
using corvane_test::ScopedSetEnv;
using corvane_test::TempDir;
using corvane_test::WriteFile;

namespace {

// A tree with the same program name in several folders:
//   bin/tool (executable)   other/tool (executable)   plain/tool (not executable)
//   ./tool and rel/tool (executable, reached only through the current
//   directory, which the tests make the tree's root).
class FindOnPathTest : public ::testing::Test {
 protected:
  FindOnPathTest() : cwd_(dir_.path()) {
    Plant("bin/tool", true);
    Plant("other/tool", true);
    Plant("plain/tool", false);
    Plant("tool", true);
    Plant("rel/tool", true);
    fs::create_directories(dir_.path() / "bin/folder-named-tool/tool");
  }

  void Plant(const std::string& strRelative, bool bExecutable) {
    const fs::path p = dir_.path() / strRelative;
    fs::create_directories(p.parent_path());
    WriteFile(p, "#!/bin/sh\nexit 0\n");
    fs::permissions(p, bExecutable ? fs::perms::owner_all : fs::perms::owner_read);
  }

  std::string Abs(const std::string& strRelative) const {
    return (dir_.path() / strRelative).string();
  }

  TempDir dir_;
  ScopedCurrentDir cwd_;  // the tree's root, where ./tool lies
};

TEST_F(FindOnPathTest, HostilePathValuesNeverReachTheCurrentDirectory) {
  const std::string strBin = Abs("bin");
  const std::string strOther = Abs("other");
  const std::string strPlain = Abs("plain");
  const std::string strLong(kMaxSearchPathBytes + 10, 'x');
  struct Case {
    std::string strPath;
    std::string strExpected;  // "" = not found
  } cases[] = {
      {"", ""},                                        // set but empty: nothing searched
      {":", ""},                                       // two empty entries
      {".", ""},                                       // the current directory by name
      {"rel", ""},                                     // a relative folder
      {"./rel", ""},                                   // also relative
      {"::.:rel:", ""},                                // all of them at once
      {":" + strBin, Abs("bin/tool")},                 // the empty entry first is skipped
      {".:" + strOther, Abs("other/tool")},            // so is "."
      {"rel:" + strOther, Abs("other/tool")},          // and a relative one
      {strBin + ":" + strOther, Abs("bin/tool")},      // first match wins
      {strPlain + ":" + strOther, Abs("other/tool")},  // not executable: go on
      {strBin + "/:" + strOther, Abs("bin/tool")},     // trailing slash
      {Abs("bin/folder-named-tool") + ":" + strOther, Abs("other/tool")},  // a folder
      {Abs("missing") + ":" + strOther, Abs("other/tool")},
      {"/" + strLong + ":" + strOther, Abs("other/tool")},   // a too long entry
      {std::string(100000, ':') + strBin, Abs("bin/tool")},  // very many empty entries
      {strPlain, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindOnPathIn("tool", c.strPath.c_str()), c.strExpected)
        << "PATH=" << c.strPath.substr(0, 80);
    // The process's PATH gives the same answer.
    ScopedSetEnv path("PATH", c.strPath);
    EXPECT_EQ(FindOnPath("tool"), c.strExpected) << "PATH=" << c.strPath.substr(0, 80);
  }
}

TEST_F(FindOnPathTest, WordsOtherThanBareNames) {
  const std::string strBin = Abs("bin");
  struct Case {
    std::string strWord;
    std::string strExpected;
  } cases[] = {
      {"", ""},
      {"./tool", "./tool"},  // a path: taken as it stands
      {Abs("bin/tool"), Abs("bin/tool")},
      {Abs("plain/tool"), ""},                      // a path that is not executable
      {Abs("bin"), ""},                             // a path to a folder
      {std::string("to\0ol", 5), ""},               // a NUL cuts nothing short
      {std::string(kMaxSearchPathBytes, 'a'), ""},  // longer than any folder allows
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindOnPathIn(c.strWord, strBin.c_str()), c.strExpected) << c.strWord.substr(0, 80);
}

TEST(SearchFoldersTest, UnsetPathMeansTheDefaultFolders) {
  EXPECT_EQ(SearchFolders(nullptr),
            (std::vector<std::string_view>{"/usr/local/bin", "/usr/bin", "/bin"}));
  EXPECT_EQ(SearchFolders(nullptr), SearchFolders(kDefaultSearchPath));
  EXPECT_EQ(SearchFolders("::/a:.:b:/c/:"), (std::vector<std::string_view>{"/a", "/c/"}));
  EXPECT_TRUE(SearchFolders("").empty());
}

TEST(SearchFoldersTest, UnsetAndEmptyPath) {
  // sh lies in /bin (and /usr/bin) on every Debian system.
  {
    ScopedSetEnv path("PATH", std::nullopt);
    EXPECT_NE(FindOnPath("sh"), "");
    EXPECT_EQ(FindOnPath("sh"), FindOnPathIn("sh", kDefaultSearchPath));
  }
  ScopedSetEnv path("PATH", "");
  EXPECT_EQ(FindOnPath("sh"), "");
}

TEST(FileKindTest, RegularAndExecutable) {
  TempDir dir;
  const fs::path file = dir.path() / "f";
  WriteFile(file, "x");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(IsRegularFile(file.string()));
  EXPECT_FALSE(IsExecutableFile(file.string()));
  fs::permissions(file, fs::perms::owner_all);
  EXPECT_TRUE(IsExecutableFile(file.string()));
  EXPECT_FALSE(IsRegularFile(dir.str()));
  EXPECT_FALSE(IsExecutableFile(dir.str()));
  EXPECT_FALSE(IsRegularFile(""));
  EXPECT_FALSE(IsRegularFile((dir.path() / "missing").string()));
}

}  // namespace
