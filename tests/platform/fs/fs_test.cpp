// platform/fs.h: the program search (FindOnPathIn, SearchFolders) against
// hostile PATH values, and the bounded reads and whole-file writes, in
// private folder trees.
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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
  // The initialiser list can use dir_ because members are built in declaration order and dir_ is
  // declared before cwd_. Every test in this fixture therefore runs with the tree's root as the
  // current directory, so ./tool and rel/tool exist and only a search that looks at "." or
  // relative entries could find them.
  FindOnPathTest() : cwd_(dir_.path()) {
    Plant("bin/tool", true);
    Plant("other/tool", true);
    Plant("plain/tool", false);
    Plant("tool", true);
    Plant("rel/tool", true);
    // A directory that is itself named tool sits under bin/folder-named-tool. A search that put
    // that folder first must pass over it, because a match has to be an executable file, not just
    // a name.
    fs::create_directories(dir_.path() / "bin/folder-named-tool/tool");
  }

  // fs::permissions replaces the mode by default, so planted files end up exactly 0700 (owner_all)
  // or 0400 (owner_read). The 0400 files in plain/ give the search a name that exists but may not
  // be run.
  void Plant(const std::string& strRelative, bool bExecutable) {
    const fs::path p = dir_.path() / strRelative;
    fs::create_directories(p.parent_path());
    WriteFile(p, "#!/bin/sh\nexit 0\n");
    fs::permissions(p, bExecutable ? fs::perms::owner_all : fs::perms::owner_read);
  }

  // Joins the relative name onto the tree's root, giving the strings that PATH entries and
  // expected results are built from.
  std::string Abs(const std::string& strRelative) const {
    return (dir_.path() / strRelative).string();
  }

  // dir_ must stay declared before cwd_: members are destroyed in reverse order, so cwd_ goes out
  // of scope while the tree still exists.
  TempDir dir_;
  ScopedCurrentDir cwd_;  // the tree's root, where ./tool lies
};

// Each case is checked twice, once with FindOnPathIn given the string and once with FindOnPath
// reading the same string from the process's PATH. The long entry is "/" plus kMaxSearchPathBytes
// + 10 bytes, so it is over the limit; it must be skipped rather than end the search, since other/
// after it is still found.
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
  // The ScopedSetEnv lives only for one loop pass, so each case sets PATH afresh.
  for (const Case& c : cases) {
    // Messages are cut to 80 bytes because some cases hold 100000 bytes of PATH.
    EXPECT_EQ(FindOnPathIn("tool", c.strPath.c_str()), c.strExpected)
        << "PATH=" << c.strPath.substr(0, 80);
    // The process's PATH gives the same answer.
    ScopedSetEnv path("PATH", c.strPath);
    EXPECT_EQ(FindOnPath("tool"), c.strExpected) << "PATH=" << c.strPath.substr(0, 80);
  }
}

// Only bin/ is searched here. A word holding a slash is taken as a path and returned as written,
// even the relative "./tool", although relative PATH entries are refused above. The 5-byte word
// with an embedded NUL must not be read as "to" and searched.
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
  // The message shows the word cut to 80 bytes, since one word is kMaxSearchPathBytes long.
  for (const Case& c : cases)
    EXPECT_EQ(FindOnPathIn(c.strWord, strBin.c_str()), c.strExpected) << c.strWord.substr(0, 80);
}

// A null pointer stands for an unset PATH and yields kDefaultSearchPath's folders. An empty string
// yields none. In "::/a:.:b:/c/:" the empty entries, "." and the relative "b" are dropped, and
// "/c/" keeps its trailing slash.
TEST(SearchFoldersTest, UnsetPathMeansTheDefaultFolders) {
  EXPECT_EQ(SearchFolders(nullptr),
            (std::vector<std::string_view>{"/usr/local/bin", "/usr/bin", "/bin"}));
  EXPECT_EQ(SearchFolders(nullptr), SearchFolders(kDefaultSearchPath));
  EXPECT_EQ(SearchFolders("::/a:.:b:/c/:"), (std::vector<std::string_view>{"/a", "/c/"}));
  EXPECT_TRUE(SearchFolders("").empty());
}

// The inner block unsets PATH (std::nullopt) and restores it on leaving, before the outer
// ScopedSetEnv makes PATH set but empty. Unset falls back to the default folders, while empty
// finds nothing.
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

// IsRegularFile ignores permission bits. IsExecutableFile needs the execute bit and also refuses a
// directory. An empty or missing path is simply false, not an error.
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

// ---------------------------------------------------------------------------
// Reading and writing files.

namespace {

using corvane::platform::kReadNoFollow;
using corvane::platform::kReadNonBlocking;
using corvane::platform::MakeFolders;
using corvane::platform::ReadFileHead;
using corvane::platform::ReadWholeFile;
using corvane::platform::RemoveFile;
using corvane::platform::WriteFileAtomic;
using corvane::platform::WriteWholeFile;
using corvane_test::ReadFile;

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& dir) {
  // Used after writes to prove that no temporary file is left beside the target.
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// ReadWholeFile fails with EFBIG once the file is longer than the limit, while ReadFileHead still
// succeeds with the first nLimit bytes. For example, 11 bytes with limit 10 gives EFBIG and ""
// from the whole read, but "abcdefghij" from the head. With limit 0, an empty file passes and a
// 5-byte file fails.
TEST(ReadFileTest, WholeFileAndHeadAgainstTheirLimits) {
  TempDir dir;
  struct Case {
    size_t nSize;
    size_t nLimit;
    int nWholeErr;  // ReadWholeFile's answer
  } cases[] = {
      {0, 0, 0},           {0, 10, 0},    {10, 10, 0}, {11, 10, EFBIG}, {200000, 199999, EFBIG},
      {200000, 200000, 0}, {5, 0, EFBIG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nSize) + " bytes, limit " + std::to_string(c.nLimit));
    // Cycling through a to z makes a head that is cut at the wrong offset differ from the expected
    // text.
    std::string strData(c.nSize, '\0');
    for (size_t i = 0; i < c.nSize; ++i) strData[i] = static_cast<char>('a' + i % 26);
    const std::string strFile = (dir.path() / "f").string();
    WriteFile(strFile, strData);
    // The "stale" preset shows the output is replaced, and on failure emptied, never appended to.
    std::string strText = "stale";
    EXPECT_EQ(ReadWholeFile(strFile, c.nLimit, &strText), c.nWholeErr);
    EXPECT_EQ(strText, c.nWholeErr == 0 ? strData : "");
    strText = "stale";
    EXPECT_EQ(ReadFileHead(strFile, c.nLimit, &strText), 0);
    EXPECT_EQ(strText, strData.substr(0, c.nLimit));
  }
  std::string strText = "stale";
  // On a missing file the text is also cleared. A directory gives EISDIR from both readers.
  EXPECT_EQ(ReadWholeFile((dir.path() / "missing").string(), 10, &strText), ENOENT);
  EXPECT_EQ(strText, "");
  EXPECT_EQ(ReadWholeFile(dir.str(), 10, &strText), EISDIR);
  EXPECT_EQ(ReadFileHead(dir.str(), 10, &strText), EISDIR);
}

// By default the link is followed. kReadNoFollow makes both readers refuse the link itself with
// ELOOP.
TEST(ReadFileTest, NoFollowRefusesALinkAndNonBlockingNeverWaits) {
  TempDir dir;
  const fs::path target = dir.path() / "target";
  WriteFile(target, "text");
  const fs::path link = dir.path() / "link";
  fs::create_symlink(target, link);
  std::string strText;
  EXPECT_EQ(ReadFileHead(link.string(), 100, &strText), 0);
  EXPECT_EQ(strText, "text");
  EXPECT_EQ(ReadFileHead(link.string(), 100, &strText, kReadNoFollow), ELOOP);
  EXPECT_EQ(ReadWholeFile(link.string(), 100, &strText, kReadNoFollow), ELOOP);
  // A FIFO without a writer: a blocking open would wait for ever.
  const fs::path fifo = dir.path() / "entry.desktop";
  // With kReadNonBlocking, the writer-less FIFO gives success and empty text instead of blocking.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  strText = "stale";
  EXPECT_EQ(ReadFileHead(fifo.string(), 100, &strText, kReadNonBlocking), 0);
  EXPECT_EQ(strText, "");
}

// The mode passed with each write is the mode the new file gets: the second write turns 0600 into
// 0644. Writing an empty string succeeds and leaves an empty file. The final listing shows only
// "settings", so no temporary survives any of the three writes.
TEST(WriteFileTest, AtomicWriteReplacesTheFileWholeAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path file = dir.path() / "settings";
  ASSERT_EQ(WriteFileAtomic(file.string(), "first", 0600), 0);
  EXPECT_EQ(ReadFile(file), "first");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(WriteFileAtomic(file.string(), std::string(100000, 'x'), 0644), 0);
  EXPECT_EQ(ReadFile(file), std::string(100000, 'x'));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  ASSERT_EQ(WriteFileAtomic(file.string(), "", 0600), 0);
  EXPECT_EQ(ReadFile(file), "");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"settings"}));
}

// An atomic write to a symlink replaces the link with a regular file and leaves the old target's
// text alone.
TEST(WriteFileTest, AtomicWriteReplacesALinkAndFailsCleanly) {
  TempDir dir;
  const fs::path target = dir.path() / "target";
  WriteFile(target, "kept");
  const fs::path link = dir.path() / "link";
  fs::create_symlink(target, link);
  ASSERT_EQ(WriteFileAtomic(link.string(), "new", 0600), 0);
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(link), "new");
  EXPECT_EQ(ReadFile(target), "kept");
  // Failures: a missing folder, a folder in the file's place, no name.
  EXPECT_EQ(WriteFileAtomic((dir.path() / "missing/file").string(), "x", 0600), ENOENT);
  fs::create_directory(dir.path() / "folder");
  // Only a non-zero result is required when a folder stands in the file's place; the exact error
  // is not pinned.
  EXPECT_NE(WriteFileAtomic((dir.path() / "folder").string(), "x", 0600), 0);
  EXPECT_EQ(WriteFileAtomic("", "x", 0600), EINVAL);
  // The listing shows that none of the failed writes left a temporary file behind.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"folder", "link", "target"}));
}

// Unlike WriteFileAtomic, WriteWholeFile writes through the link, keeps it a link, and truncates
// the longer old text down to "new". Removing an already removed file reports ENOENT.
TEST(WriteFileTest, InPlaceWriteFollowsALinkAndTruncates) {
  TempDir dir;
  const fs::path target = dir.path() / "target";
  WriteFile(target, "a longer old text");
  const fs::path link = dir.path() / "link";
  fs::create_symlink(target, link);
  ASSERT_EQ(WriteWholeFile(link.string(), "new", 0666), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(WriteWholeFile((dir.path() / "missing/file").string(), "x", 0666), ENOENT);
  EXPECT_EQ(RemoveFile(target.string()), 0);
  EXPECT_EQ(RemoveFile(target.string()), ENOENT);
}

// Every missing level of a/b/c is created, and the deepest one gets mode 0700. A second call on an
// existing folder succeeds. A file in the way, or a file used as a parent, gives ENOTDIR, and an
// empty path gives ENOENT.
TEST(MakeFoldersTest, CreatesEveryMissingFolder) {
  TempDir dir;
  const fs::path deep = dir.path() / "a/b/c";
  EXPECT_EQ(MakeFolders(deep.string(), 0700), 0);
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(fs::status(deep).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(MakeFolders(deep.string(), 0700), 0);  // already there
  WriteFile(dir.path() / "file", "x");
  EXPECT_EQ(MakeFolders((dir.path() / "file").string(), 0700), ENOTDIR);
  EXPECT_EQ(MakeFolders((dir.path() / "file/sub").string(), 0700), ENOTDIR);
  EXPECT_EQ(MakeFolders("", 0700), ENOENT);
}

}  // namespace
