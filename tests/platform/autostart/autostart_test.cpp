// Autostart entries written by WriteAutostartEntry and read back by the
// desktop-entry reader of ShellOpen, which runs the argv recorder: every
// argument, reserved characters and all, must arrive exactly as written.
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "scoped_env.h"

namespace fs = std::filesystem;
using corvane::platform::AutostartEntryPath;
using corvane::platform::FormatExecLine;
using corvane::platform::QuoteExecArgument;
using corvane::platform::RemoveAutostartEntry;
using corvane::platform::ShellOpen;
using corvane::platform::WriteAutostartEntry;
using corvane_test::ReadFile;
using corvane_test::ScopedCorvaneEnv;
using corvane_test::ScopedSetEnv;
using Args = std::vector<std::string>;

namespace {

// The argv of the first record the recorder writes into dir within ten
// seconds; empty when none appears.
Args WaitForRecord(const fs::path& dir) {
  // Polls the directory about every 20 ms until the deadline, and returns as soon as it finds a
  // file with the .argv extension.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".argv") continue;
      Args vArgs;
      std::ifstream in(e.path(), std::ios::binary);
      std::string strArg;
      while (std::getline(in, strArg, '\0')) vArgs.push_back(strArg);
      // The record is deleted before it is returned, so each pass of the test loop finds only the
      // record of its own launch.
      fs::remove(e.path());
      return vArgs;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

class AutostartTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: env_ first, then records_ from its root, then
  // argvDir_, which reads records_.
  AutostartTest() : records_(env_.root() / "records"), argvDir_("CORVANE_ARGV_DIR", records_) {
    fs::create_directories(records_);
  }

  ScopedCorvaneEnv env_;
  std::string records_;  // where the recorder writes
  // Points CORVANE_ARGV_DIR at records_, the directory that WaitForRecord polls.
  ScopedSetEnv argvDir_;
};

TEST_F(AutostartTest, ReservedCharactersRoundTripThroughTheExecLine) {
  // The program itself lies in a folder whose name needs quoting.
  const fs::path programDir = env_.root() / "my $tools `x` \"q\" 100%";
  fs::create_directories(programDir);
  // The file name holds ';', '&' and '#', so argv[0] needs quoting as well as the later arguments.
  const fs::path program = programDir / "rec;&#";
  fs::copy_file(CORVANE_ARGV_RECORDER, program);
  // owner_all gives the copied binary its execute bit, which the launch needs.
  fs::permissions(program, fs::perms::owner_all);

  // The program path comes first and each row is appended after it. The rows cover empty strings
  // and spaces, quotes and backslashes, shell metacharacters, percent codes, control characters,
  // text that only looks like an escape, and UTF-8.
  const Args cases[] = {
      {"plain", "-auto"},
      {"two words", "tab\there", ""},
      {"quote\"", "back\\slash", "back\\\\two", "trailing\\"},
      {"$HOME", "`id`", "$(id)", "a;b", "a&b", "a|b", "<in", ">out", "~user", "*?", "#x"},
      {"'single'", "(paren)", "100%", "%f", "%%", "%U tail"},
      {"line\nbreak", "cr\rhere", "\\n not a newline", "\\s"},
      {"caf\xc3\xa9", "\xe2\x82\xac"},
  };
  for (const Args& vTail : cases) {
    Args vArgv{program.string()};
    vArgv.insert(vArgv.end(), vTail.begin(), vTail.end());
    // On failure the trace shows the Exec line that was produced for this row.
    SCOPED_TRACE(FormatExecLine(vArgv));
    // Every pass rewrites the same id, so the entry is replaced each time. The name carries a
    // quote and a newline to exercise escaping of the Name key.
    ASSERT_EQ(WriteAutostartEntry("corvane-test", "Test \"entry\"\n", vArgv), 0);
    const std::string strEntry = AutostartEntryPath("corvane-test");
    EXPECT_EQ(strEntry, (env_.configHome() / "autostart/corvane-test.desktop").string());
    ASSERT_EQ(ShellOpen(strEntry.c_str()), 0);
    // Comparing whole vectors also checks the argument count, so the empty "" of the second row
    // must not be lost.
    EXPECT_EQ(WaitForRecord(records_), vArgv);
  }
  // One complete file, no temporary left, readable by the session.
  const fs::path folder = env_.configHome() / "autostart";
  // One file after seven writes shows that no temporary file is left beside the entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  // The mode must be exactly 0644: only the owner can write.
  EXPECT_EQ(fs::status(folder / "corvane-test.desktop").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  const std::string strText = ReadFile(folder / "corvane-test.desktop");
  // rfind at position 0 checks that the text starts with this prefix. The name's newline is
  // written as a backslash and 'n', and its quote is written unchanged.
  EXPECT_EQ(strText.rfind("[Desktop Entry]\nType=Application\nName=Test \"entry\"\\n\nExec=", 0),
            0u)
      << strText;
  EXPECT_EQ(RemoveAutostartEntry("corvane-test"), 0);
  // Removing the entry a second time reports ENOENT, not success.
  EXPECT_EQ(RemoveAutostartEntry("corvane-test"), ENOENT);
}

TEST(ExecQuotingTest, OnlyArgumentsThatNeedItAreQuoted) {
  struct Case {
    const char* szArg;
    const char* szQuoted;
  } cases[] = {
      {"plain", "plain"},     {"-auto", "-auto"},
      {"", "\"\""},           {"two words", "\"two words\""},
      {"a\"b", "\"a\\\"b\""}, {"$x", "\"\\$x\""},
      {"`x`", "\"\\`x\\`\""}, {"a\\b", "\"a\\\\b\""},
      {"50%", "50%%"},        {"a;b", "\"a;b\""},
  };
  // A plain word stays bare. An empty string, a space or ';' gets double quotes. Inside the
  // quotes, quote, $, backquote and backslash are each escaped with a backslash. '%' is doubled
  // without quoting, so "50%" becomes "50%%".
  for (const Case& c : cases) EXPECT_EQ(QuoteExecArgument(c.szArg), c.szQuoted) << c.szArg;
}

TEST(AutostartPathTest, FollowsTheConfigHomeAndRefusesBadIds) {
  {
    ScopedSetEnv config("XDG_CONFIG_HOME", "/cfg/");
    // The trailing slash of XDG_CONFIG_HOME does not produce a double slash.
    EXPECT_EQ(AutostartEntryPath("x"), "/cfg/autostart/x.desktop");
  }
  {
    // A relative XDG_CONFIG_HOME is not used; the path falls back to HOME with .config appended.
    ScopedSetEnv config("XDG_CONFIG_HOME", "relative");
    ScopedSetEnv home("HOME", "/home/u");
    EXPECT_EQ(AutostartEntryPath("x"), "/home/u/.config/autostart/x.desktop");
  }
  ScopedCorvaneEnv env;
  // An empty id, an id containing a slash and an empty argv are each refused with EINVAL.
  EXPECT_EQ(WriteAutostartEntry("", "n", {"/bin/true"}), EINVAL);
  EXPECT_EQ(WriteAutostartEntry("a/b", "n", {"/bin/true"}), EINVAL);
  EXPECT_EQ(WriteAutostartEntry("x", "n", {}), EINVAL);
  EXPECT_EQ(RemoveAutostartEntry("a/b"), EINVAL);
}

}  // namespace
