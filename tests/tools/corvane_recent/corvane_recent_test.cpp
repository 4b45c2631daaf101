// corvane-recent run as a program: round trips through the shared list
// store, its errors, and --notify waking a toolbar that waits on "Vantrel".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/named_event.h"
#include "platform/registry.h"
#include "run_program.h"
#include "scoped_env.h"

// The environment passed to the program that RunToolOnTerminal spawns.
extern char** environ;

namespace {

using corvane::platform::Event;
using corvane::platform::RegKey;
using corvane::platform::RegRoot;
using corvane::platform::WaitResult;

using RunResult = corvane_test::ProgramRun;

// corvane-recent with vArgs.
RunResult RunTool(const std::vector<std::string>& vArgs) {
  return corvane_test::RunBuiltProgram("corvane-recent", vArgs);
}

// The exact bytes of a slot; nullopt when absent.
std::optional<std::string> Slot(const std::string& strName) {
  // Slot reads the store directly rather than through show. This lets a test tell an absent value
  // (nullopt) from an empty one or one holding a single NUL.
  RegKey key;
  if (RegKey::Open(RegRoot::kCurrentUser, "Software\\Corvane\\RecentlyUsed", &key) !=
      corvane::platform::kRegSuccess)
    return std::nullopt;
  uint32_t nType = 0;
  std::vector<uint8_t> data;
  if (key.QueryValue(strName, &nType, &data) != corvane::platform::kRegSuccess) return std::nullopt;
  return std::string(data.begin(), data.end());
}

// AddShowRemoveRoundTrips relies on the lists being empty when a test begins.
class CorvaneRecent : public testing::Test {
 protected:
  corvane_test::ScopedCorvaneEnv env_;
};

TEST_F(CorvaneRecent, AddShowRemoveRoundTrips) {
  struct Step {
    std::vector<std::string> vArgs;
    const char* szList;
    const char* szShown;  // show's output afterwards
  };
  // show prints five lines, one per slot, newest first, with a title after "|". Step 3 adds
  // "c:\A.EXE" while "C:\a.exe|A" is stored, and the old entry disappears, so paths are matched
  // without regard to case. Step 5 removes by path and title. The last step changes apps, yet docs
  // must stay as it was.
  const Step kSteps[] = {
      {{"add", "apps", "C:\\a.exe", "A"}, "apps", "C:\\a.exe|A\n\n\n\n\n"},
      {{"add", "apps", "/usr/bin/b", ""}, "apps", "/usr/bin/b\nC:\\a.exe|A\n\n\n\n"},
      {{"add", "apps", "c:\\A.EXE", "a"}, "apps", "c:\\A.EXE|a\n/usr/bin/b\n\n\n\n"},
      {{"remove", "apps", "/usr/bin/b"}, "apps", "c:\\A.EXE|a\n\n\n\n\n"},
      {{"remove", "apps", "c:\\A.EXE", "a"}, "apps", "\n\n\n\n\n"},
      {{"add", "docs", "notepad.exe|C:\\Docs\\plan.txt"},
       "docs",
       "notepad.exe|C:\\Docs\\plan.txt\n\n\n\n\n"},
      {{"add", "docs", "-starts-with-dash.txt"},
       "docs",
       "-starts-with-dash.txt\nnotepad.exe|C:\\Docs\\plan.txt\n\n\n\n"},
      {{"remove", "docs", "notepad.exe|C:\\Docs\\plan.txt"},
       "docs",
       "-starts-with-dash.txt\n\n\n\n\n"},
      {{"add", "favs", "/home/u/proj", "Project"}, "favs", "/home/u/proj|Project\n\n\n\n\n"},
      {{"add", "favs", "/home/u/x y"}, "favs", "/home/u/x y\n/home/u/proj|Project\n\n\n\n"},
      {{"remove", "favs", "/home/u/proj|Project"}, "favs", "/home/u/x y\n\n\n\n\n"},
      // Lists are separate.
      {{"add", "apps", "/bin/z"}, "docs", "-starts-with-dash.txt\n\n\n\n\n"},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.vArgs[0] + " " + step.vArgs[1] + " " + step.vArgs[2]);
    RunResult r = RunTool(step.vArgs);
    // ASSERT, since each later step expects the lists this step left.
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    EXPECT_EQ(r.strOut, "");
    RunResult shown = RunTool({"show", step.szList});
    ASSERT_EQ(shown.nExit, 0) << shown.strErr;
    EXPECT_EQ(shown.strOut, step.szShown);
  }
}

TEST_F(CorvaneRecent, WritesTheStoresSlotFormat) {
  // After one add: slot 0 holds the text with no terminator, slot 1 is a zero-length value, and
  // slots 2 to 4 hold one NUL byte. The docs list was never touched, so RecentDocs0 does not
  // exist.
  ASSERT_EQ(RunTool({"add", "apps", "C:\\a.exe", "A"}).nExit, 0);
  EXPECT_EQ(Slot("RecentApps0"), std::string("C:\\a.exe|A"));  // no terminator
  EXPECT_EQ(Slot("RecentApps1"), std::string());               // an empty value
  for (const char* szName : {"RecentApps2", "RecentApps3", "RecentApps4"})
    EXPECT_EQ(Slot(szName), std::string(1, '\0')) << szName;  // the one-byte empty text
  EXPECT_EQ(Slot("RecentDocs0"), std::nullopt);

  // A slot written by another program is shown as it is, up to its NUL.
  RegKey key;
  ASSERT_EQ(RegKey::Create(RegRoot::kCurrentUser, "Software\\Corvane\\RecentlyUsed", &key),
            corvane::platform::kRegSuccess);
  // A 6-byte value with a NUL after "f": show stops at the NUL, so slot 2 of favs prints only "f".
  ASSERT_EQ(key.SetValue("Favorites2", corvane::platform::kRegSz, "f\0junk", 6),
            corvane::platform::kRegSuccess);
  RunResult r = RunTool({"show", "favs"});
  EXPECT_EQ(r.nExit, 0);
  EXPECT_EQ(r.strOut, "\n\nf\n\n\n");
}

TEST_F(CorvaneRecent, BadUsageAndFailuresExitNonZeroAndChangeNothing) {
  // "keep" is stored first; the show after the loop proves no failing case changed the docs list.
  ASSERT_EQ(RunTool({"add", "docs", "keep"}).nExit, 0);
  struct Case {
    std::vector<std::string> vArgs;
    int nExit;
    const char* szMessage;
  };
  // Exit 2 for usage errors and exit 1 for entries the tool refuses. The 255-byte limit counts
  // path, "|" and title: 256 x's fail, and so do 250 + 1 + 5 = 256 bytes.
  const Case kCases[] = {
      {{}, 2, "missing command"},
      {{"show"}, 2, "missing list"},
      {{"show", "nope"}, 2, "unknown list 'nope'"},
      {{"show", "apps", "x"}, 2, "no more arguments"},
      {{"frob", "apps", "x"}, 2, "unknown command 'frob'"},
      {{"--bogus", "show", "apps"}, 2, "unknown option '--bogus'"},
      {{"add", "docs"}, 2, "missing ENTRY"},
      {{"add", "apps"}, 2, "missing PATH"},
      {{"add", "docs", "a", "b"}, 2, "too many arguments"},
      {{"remove", "favs", "a", "b"}, 2, "too many arguments"},
      {{"add", "apps", "p", "t", "x"}, 2, "too many arguments"},
      {{"add", "docs", ""}, 2, "empty ENTRY"},
      {{"add", "docs", std::string(256, 'x')}, 1, "at most 255"},
      {{"add", "apps", std::string(250, 'x'), "title"}, 1, "at most 255"},
      {{"add", "docs", "two\nlines"}, 1, "line break"},
  };
  for (const Case& c : kCases) {
    std::string strArgs;
    // Each argument is cut to 20 characters so the 250- and 256-byte entries do not flood the
    // trace.
    for (const std::string& str : c.vArgs) strArgs += str.substr(0, 20) + " ";
    SCOPED_TRACE(strArgs);
    RunResult r = RunTool(c.vArgs);
    EXPECT_EQ(r.nExit, c.nExit);
    EXPECT_NE(r.strErr.find(c.szMessage), std::string::npos) << r.strErr;
    EXPECT_EQ(r.strOut, "");
  }
  EXPECT_EQ(RunTool({"show", "docs"}).strOut, "keep\n\n\n\n\n");

  RunResult help = RunTool({"--help"});
  EXPECT_EQ(help.nExit, 0);
  EXPECT_EQ(help.strOut.rfind("usage: corvane-recent", 0), 0u) << help.strOut;
}

TEST_F(CorvaneRecent, AnUnusableStoreIsReported) {
  corvane_test::TempDir dir;
  // CORVANE_REGISTRY_DIR names a regular file, so the store's file would have to lie under a file.
  // Every command, show included, must exit 1.
  std::string strFile = (dir.path() / "not-a-folder").string();
  std::ofstream(strFile) << "x";
  corvane_test::ScopedSetEnv registry("CORVANE_REGISTRY_DIR", strFile);
  for (const std::vector<std::string>& vArgs :
       {std::vector<std::string>{"show", "apps"}, {"add", "docs", "x"}, {"remove", "favs", "x"}}) {
    RunResult r = RunTool(vArgs);
    EXPECT_EQ(r.nExit, 1) << vArgs[0];
    EXPECT_NE(r.strErr.find("cannot"), std::string::npos) << r.strErr;
    // The message names the store file.
    EXPECT_NE(r.strErr.find(strFile + "/current-user.db"), std::string::npos) << r.strErr;
  }
}

TEST_F(CorvaneRecent, BytesAreCountedAndABarInAPathIsWarnedAbout) {
  // Path, "|" and title make 262 bytes.
  const std::string strPath(200, 'x');
  // 200 + 1 + 61 = 262 bytes, a count the message must report.
  RunResult tooLong = RunTool({"add", "apps", strPath, std::string(61, 't')});
  EXPECT_EQ(tooLong.nExit, 1);
  EXPECT_NE(tooLong.strErr.find("262 bytes; at most 255"), std::string::npos) << tooLong.strErr;
  // A "|" inside an app or favourite path is kept and shown as is ("/srv/a|b|T"). It only draws a
  // warning, and the exit stays 0.
  RunResult bar = RunTool({"add", "favs", "/srv/a|b", "T"});
  EXPECT_EQ(bar.nExit, 0);
  EXPECT_NE(bar.strErr.find("warning: the path holds \"|\""), std::string::npos) << bar.strErr;
  EXPECT_EQ(RunTool({"show", "favs"}).strOut, "/srv/a|b|T\n\n\n\n\n");
  // A document entry's "|" is its separator: no warning.
  RunResult doc = RunTool({"add", "docs", "/usr/bin/editor|/srv/notes.txt"});
  EXPECT_EQ(doc.nExit, 0);
  EXPECT_EQ(doc.strErr, "");
}

TEST_F(CorvaneRecent, NotifyWakesAToolbarWaitingOnItsEvent) {
  // bExisted starts true, so ASSERT_FALSE proves CreateNamed set it: the event had to be new.
  bool bExisted = true;
  std::unique_ptr<Event> pEvent = Event::CreateNamed("Vantrel", false, false, &bExisted);
  ASSERT_NE(pEvent, nullptr);
  ASSERT_FALSE(bExisted);

  // A change without --notify, a failed change and a show signal nothing.
  ASSERT_EQ(RunTool({"add", "apps", "/bin/a"}).nExit, 0);
  // A 300-byte entry fails with exit 1 even with --notify.
  ASSERT_EQ(RunTool({"--notify", "add", "docs", std::string(300, 'x')}).nExit, 1);
  ASSERT_EQ(RunTool({"--notify", "show", "apps"}).nExit, 0);
  // Wait(0) only polls. kTimeout means none of the three runs above signalled the event.
  EXPECT_EQ(pEvent->Wait(0), WaitResult::kTimeout);

  for (const std::vector<std::string>& vArgs :
       {std::vector<std::string>{"--notify", "add", "apps", "/bin/b", "B"},
        {"--notify", "remove", "apps", "/bin/a"}}) {
    SCOPED_TRACE(vArgs[1]);
    WaitResult result = WaitResult::kFailed;
    // A fresh waiter for each run blocks up to 20 s on its own thread while the tool runs here.
    // kObject0 means this run signalled the event.
    std::thread waiter([&] { result = pEvent->Wait(20000); });
    RunResult r = RunTool(vArgs);
    waiter.join();
    EXPECT_EQ(r.nExit, 0) << r.strErr;
    EXPECT_EQ(result, WaitResult::kObject0);
  }
  // After adding /bin/b and removing /bin/a, only the new entry remains.
  EXPECT_EQ(RunTool({"show", "apps"}).strOut, "/bin/b|B\n\n\n\n\n");
}

TEST_F(CorvaneRecent, NotifyWithoutAToolbarStillSucceeds) {
  // No event named "Vantrel" exists in this test, yet --notify must still succeed silently.
  RunResult r = RunTool({"--notify", "add", "favs", "/srv/data", "Data"});
  EXPECT_EQ(r.nExit, 0) << r.strErr;
  EXPECT_EQ(r.strErr, "");
  EXPECT_EQ(RunTool({"show", "favs"}).strOut, "/srv/data|Data\n\n\n\n\n");
}

// Runs corvane-recent with its standard output on a terminal (a pseudo
// terminal) and returns what the terminal received.
RunResult RunToolOnTerminal(const std::vector<std::string>& vArgs) {
  RunResult result;
  int fdMaster = -1, fdSlave = -1;
  // On failure the test is marked failed without stopping, and the default result comes back.
  if (openpty(&fdMaster, &fdSlave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "no pseudo terminal";
    return result;
  }
  // Raw: the terminal passes the bytes unchanged (no CR added to LF).
  struct termios tio;
  tcgetattr(fdSlave, &tio);
  cfmakeraw(&tio);
  tcsetattr(fdSlave, TCSANOW, &tio);
  std::string strProgram = std::string(CORVANE_BIN_DIR) + "/corvane-recent";
  // The copies give the non-const char* that argv needs.
  std::vector<std::string> vCopy(vArgs);
  std::vector<char*> argv;
  argv.push_back(strProgram.data());
  for (std::string& str : vCopy) argv.push_back(str.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output goes to the terminal; standard error stays the test's own.
  posix_spawn_file_actions_adddup2(&actions, fdSlave, 1);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, strProgram.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copy as fd 1; the parent keeps only the master.
  close(fdSlave);
  if (rc != 0) {
    close(fdMaster);
    ADD_FAILURE() << "cannot start " << strProgram;
    return result;
  }
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  // Death by a signal is reported as 128 plus the signal number.
  result.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
  // The program has ended: read what is buffered, without blocking.
  fcntl(fdMaster, F_SETFL, O_NONBLOCK);
  char buf[4096];
  for (;;) {
    ssize_t n = read(fdMaster, buf, sizeof buf);
    // The loop ends on -1, once the buffered bytes are gone (EAGAIN, or an error after the child's
    // end closed the terminal), or on 0.
    if (n <= 0) break;
    result.strOut.append(buf, static_cast<size_t>(n));
  }
  close(fdMaster);
  return result;
}

// show on a terminal: control characters (ESC, BEL, the C1 CSI) and bytes
// that are not UTF-8 are escaped, so an entry cannot drive the terminal;
// --raw and a pipe keep the stored bytes.
TEST_F(CorvaneRecent, ShowEscapesControlCharactersOnATerminal) {
  // Split into separate literals because a hex escape takes every hex digit that follows it:
  // "\xff" directly followed by "caf" would become one escape.
  const std::string strEntry =
      "C:\\a\x1b]0;owned\x07|\xc2\x9b"
      "31m\xff"
      "caf\xc3\xa9";
  ASSERT_EQ(RunTool({"add", "docs", strEntry}).nExit, 0);
  RunResult onTerminal = RunToolOnTerminal({"show", "docs"});
  EXPECT_EQ(onTerminal.nExit, 0);
  // ESC, BEL, the two-byte C1 sequence (shown as one escape, \x9b) and the lone 0xff byte come out
  // as \xNN text. The valid two-byte UTF-8 sequence at the end passes unchanged.
  EXPECT_EQ(onTerminal.strOut, "C:\\a\\x1b]0;owned\\x07|\\x9b31m\\xffcaf\xc3\xa9\n\n\n\n\n");
  RunResult raw = RunToolOnTerminal({"--raw", "show", "docs"});
  EXPECT_EQ(raw.nExit, 0);
  EXPECT_EQ(raw.strOut, strEntry + "\n\n\n\n\n");
  // RunTool reads through a pipe, so the stored bytes come out unescaped.
  RunResult piped = RunTool({"show", "docs"});
  EXPECT_EQ(piped.nExit, 0);
  EXPECT_EQ(piped.strOut, strEntry + "\n\n\n\n\n");
}

}  // namespace
