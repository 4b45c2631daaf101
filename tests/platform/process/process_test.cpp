// RunProcess, SplitCommandLine and ShellOpen against real programs: the
// argv recorder (helpers/argv_recorder.cpp) writes what it was started with.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "scoped_env.h"

namespace fs = std::filesystem;
using corvane::platform::kErrorAccessDenied;
using corvane::platform::kErrorFileNotFound;
using corvane::platform::kErrorInvalidParameter;
using corvane::platform::kStillActive;
using corvane::platform::RunProcess;
using corvane::platform::ShellOpen;
using corvane::platform::SplitCommandLine;
using corvane::platform::SplitDesktopExec;
using corvane_test::ScopedCorvaneEnv;
using corvane_test::ScopedSetEnv;
using Args = std::vector<std::string>;

namespace {

// One recorded start: the recorder's pid and its argv.
struct Recorded {
  pid_t pid = 0;
  Args vArgs;
};

// Waits up to nSeconds for the recorder to have written a file in dir and
// returns the first one found (pid 0 when none appeared).
Recorded WaitForRecord(const fs::path& dir, int nSeconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
  for (;;) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".argv") continue;
      Recorded rec;
      rec.pid = static_cast<pid_t>(std::stol(e.path().stem().string()));
      std::ifstream in(e.path(), std::ios::binary);
      std::string strArg;
      while (std::getline(in, strArg, '\0')) rec.vArgs.push_back(strArg);
      return rec;
    }
    if (std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// True once pid is gone entirely (ended and reaped: no zombie left).
bool WaitUntilGone(pid_t pid, int nSeconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!fs::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A private environment with a record directory and a copy of the
// recorder under a chosen name.
class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest()
      : recordDir_(MakeDir(env_.root() / "records")),
        argvDir_("CORVANE_ARGV_DIR", recordDir_.string()) {}

  static fs::path MakeDir(const fs::path& p) {
    fs::create_directories(p);
    return p;
  }

  // Copies the recorder to dir/name (creating dir) and returns its path.
  fs::path InstallRecorder(const fs::path& dir, const std::string& strName) {
    fs::create_directories(dir);
    fs::path p = dir / strName;
    fs::copy_file(CORVANE_ARGV_RECORDER, p, fs::copy_options::overwrite_existing);
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }

  ScopedCorvaneEnv env_;
  fs::path recordDir_;
  ScopedSetEnv argvDir_;
};

TEST(SplitCommandLineTest, WindowsQuotingRules) {
  struct Case {
    const char* szLine;
    Args vExpected;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"calc.exe", {"calc.exe"}},
      {"  calc.exe  /fast  ", {"calc.exe", "/fast"}},
      {"\"C:\\Program Files\\x.exe\" a b", {"C:\\Program Files\\x.exe", "a", "b"}},
      // The program keeps its backslashes, even before a quote.
      {"C:\\dir\\\"x y\"\\p a", {"C:\\dir\\x y\\p", "a"}},
      {"notepad.exe \"C:\\My Docs\\plan.txt\"", {"notepad.exe", "C:\\My Docs\\plan.txt"}},
      {"p a\\\\b", {"p", "a\\\\b"}},
      {"p a\\\"b", {"p", "a\"b"}},
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},
      {"p \"a\\\\\\\"b\"", {"p", "a\\\"b"}},
      {"p \"\"", {"p", ""}},
      {"p \"a \"\"b\"\" c\"", {"p", "a \"b\" c"}},
      {"p a\"b c\"d e", {"p", "ab cd", "e"}},
      {"p\t\"unclosed arg", {"p", "unclosed arg"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.szLine), c.vExpected) << c.szLine;
}

TEST(SplitDesktopExecTest, QuotingAndFieldCodes) {
  struct Case {
    const char* szExec;
    Args vExpected;
  } cases[] = {
      {"prog %U", {"prog"}},
      {"prog --x=%f -y %% %i %c %k", {"prog", "--x=", "-y", "%"}},
      {"\"/opt/my app/bin\" \"a \\\"q\\\" \\$x\" b", {"/opt/my app/bin", "a \"q\" $x", "b"}},
      {"\"\" x", {"", "x"}},
      {"\"/opt/100%% sure\" \"50%%\" 50%%", {"/opt/100% sure", "50%", "50%"}},
      {"\"unclosed", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitDesktopExec(c.szExec), c.vExpected) << c.szExec;
}

TEST_F(ProcessTest, WaitsAndReturnsExitCodeWithExactArgv) {
  fs::path rec = InstallRecorder(env_.root() / "my tools", "rec");
  ScopedSetEnv exitCode("CORVANE_ARGV_EXIT", "7");
  std::string strLine = "\"" + rec.string() + "\" plain \"with blank\" a\\\"q";
  EXPECT_EQ(RunProcess(strLine.c_str(), 1), 7);
  Recorded r = WaitForRecord(recordDir_, 0);
  ASSERT_NE(r.pid, 0);
  EXPECT_EQ(r.vArgs, (Args{rec.string(), "plain", "with blank", "a\"q"}));
}

TEST_F(ProcessTest, FindsProgramOnPath) {
  fs::path binDir = env_.root() / "bin";
  InstallRecorder(binDir, "corvane-test-rec");
  ScopedSetEnv path("PATH", binDir.string() + ":" + (getenv("PATH") ? getenv("PATH") : ""));
  EXPECT_EQ(RunProcess("corvane-test-rec x", 1), 0);
  EXPECT_EQ(WaitForRecord(recordDir_, 0).vArgs, (Args{"corvane-test-rec", "x"}));
}

TEST_F(ProcessTest, ShortSleepReadsExitCodeOfQuickProgram) {
  fs::path rec = InstallRecorder(env_.root() / "bin", "rec");
  ScopedSetEnv exitCode("CORVANE_ARGV_EXIT", "3");
  EXPECT_EQ(RunProcess(rec.c_str(), 500), 3);
}

TEST_F(ProcessTest, StillRunningProgramReports259AndIsReapedLater) {
  fs::path rec = InstallRecorder(env_.root() / "bin", "rec");
  ScopedSetEnv sleepMs("CORVANE_ARGV_SLEEP_MS", "300");
  EXPECT_EQ(RunProcess(rec.c_str(), 0), kStillActive);
  Recorded r = WaitForRecord(recordDir_);
  ASSERT_NE(r.pid, 0);
  // Ended and reaped by the toolkit: no zombie stays in the process table.
  EXPECT_TRUE(WaitUntilGone(r.pid));
}

// A program planted in the current directory never starts, whatever PATH
// holds: the empty entry, "." and relative entries are not searched. When
// the name also lies in a searched folder, that program starts instead.
TEST_F(ProcessTest, ProgramPlantedInCurrentDirectoryNeverStarts) {
  const fs::path work = env_.root() / "work";
  InstallRecorder(work, "corvane-planted");
  InstallRecorder(work / "rel", "corvane-planted");
  const fs::path bin = env_.root() / "bin";
  InstallRecorder(bin, "corvane-found");
  InstallRecorder(work, "corvane-found");
  corvane_test::ScopedCurrentDir cwd(work);
  const std::string strBin = bin.string();
  struct Case {
    std::string strPath;
    std::string strLine;
    int32_t nExpected;
  } cases[] = {
      {":", "corvane-planted", kErrorFileNotFound},
      {"", "corvane-planted", kErrorFileNotFound},
      {".", "corvane-planted", kErrorFileNotFound},
      {"rel", "corvane-planted", kErrorFileNotFound},
      {"::.:./rel:" + strBin, "corvane-planted", kErrorFileNotFound},
      {":" + strBin, "corvane-found --x", 0},
      {".:" + strBin, "corvane-found --x", 0},
  };
  for (const Case& c : cases) {
    ScopedSetEnv path("PATH", c.strPath);
    EXPECT_EQ(RunProcess(c.strLine.c_str(), 1), c.nExpected) << "PATH=" << c.strPath;
    EXPECT_EQ(ShellOpen(c.strLine.c_str()) == 0, false) << "PATH=" << c.strPath;
  }
  // Only the program of the searched folder ran, once per case that found it
  // (ShellOpen takes the whole text as a file name, which does not exist).
  size_t nRecords = 0;
  for (const auto& e : fs::directory_iterator(recordDir_)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string strArg0;
    std::getline(in, strArg0, '\0');
    EXPECT_EQ(strArg0, "corvane-found");
    ++nRecords;
  }
  EXPECT_EQ(nRecords, 2u);
}

TEST_F(ProcessTest, StartFailuresGiveErrorCodes) {
  fs::path notExec = env_.root() / "plain.txt";
  std::ofstream(notExec) << "text";
  fs::permissions(notExec, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    std::string strLine;
    int32_t nExpected;
  } cases[] = {
      {"corvane-no-such-program-here --x", kErrorFileNotFound},
      {(env_.root() / "missing" / "prog").string(), kErrorFileNotFound},
      {"\"\" x", kErrorInvalidParameter},
      {"", kErrorInvalidParameter},
      {notExec.string(), kErrorAccessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(RunProcess(c.strLine.c_str(), 1), c.nExpected) << c.strLine;
}

TEST_F(ProcessTest, ShellOpenStartsExecutableWithoutArguments) {
  fs::path rec = InstallRecorder(env_.root() / "dir with blank", "tool");
  std::string strQuoted = "\"" + rec.string() + "\"";
  EXPECT_EQ(ShellOpen(strQuoted.c_str()), 0);
  Recorded r = WaitForRecord(recordDir_);
  EXPECT_EQ(r.vArgs, (Args{rec.string()}));
  EXPECT_TRUE(WaitUntilGone(r.pid));
}

TEST_F(ProcessTest, ShellOpenLaunchesDesktopEntry) {
  fs::path rec = InstallRecorder(env_.root() / "my apps", "rec");
  fs::path entry = env_.root() / "Tool.desktop";
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Tool\n"
                       << "Exec=\"" << rec.string() << "\" --flag \"two words\" %U\n"
                       << "[Desktop Action other]\nExec=/bin/false\n";
  EXPECT_EQ(ShellOpen(entry.c_str()), 0);
  EXPECT_EQ(WaitForRecord(recordDir_).vArgs, (Args{rec.string(), "--flag", "two words"}));
}

TEST_F(ProcessTest, ShellOpenRejectsDesktopEntryWithoutExec) {
  fs::path entry = env_.root() / "Broken.desktop";
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Broken\n";
  EXPECT_NE(ShellOpen(entry.c_str()), 0);
}

// xdg-open on a plain desktop: the default handlers come from our private
// XDG configuration, so the recorder stands in for a document viewer and
// for a URL scheme handler.
TEST_F(ProcessTest, ShellOpenHandsDocumentsAndUrlsToXdgOpen) {
  fs::path rec = InstallRecorder(env_.root() / "bin", "viewer");
  fs::path apps = env_.dataHome() / "applications";
  fs::create_directories(apps);
  std::ofstream(apps / "corvane-test-viewer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" << rec.string() << " %f\n"
      << "MimeType=text/plain;x-scheme-handler/corvanetest;\n";
  std::ofstream(env_.configHome() / "mimeapps.list")
      << "[Default Applications]\ntext/plain=corvane-test-viewer.desktop\n"
      << "x-scheme-handler/corvanetest=corvane-test-viewer.desktop\n";
  ScopedSetEnv display("DISPLAY", ":987");  // xdg-open only asks for a display to exist
  ScopedSetEnv desktop("XDG_CURRENT_DESKTOP", "");
  ScopedSetEnv session("DESKTOP_SESSION", "");
  ScopedSetEnv dataDirs("XDG_DATA_DIRS", "/usr/share");

  fs::path doc = env_.root() / "my notes; $(touch pwned).txt";
  std::ofstream(doc) << "plain text\n";
  EXPECT_EQ(ShellOpen(("\"" + doc.string() + "\"").c_str()), 0);
  Recorded r = WaitForRecord(recordDir_);
  EXPECT_EQ(r.vArgs, (Args{rec.string(), doc.string()}));
  EXPECT_FALSE(fs::exists("pwned"));
  ASSERT_NE(r.pid, 0);
  ASSERT_TRUE(WaitUntilGone(r.pid));
  fs::remove(recordDir_ / (std::to_string(r.pid) + ".argv"));

  EXPECT_EQ(ShellOpen("corvanetest:item/42"), 0);
  EXPECT_EQ(WaitForRecord(recordDir_).vArgs, (Args{rec.string(), "corvanetest:item/42"}));
}

// A launched program gets only 0, 1 and 2: a descriptor this process holds
// without close-on-exec (one it inherited, say) does not reach it.
TEST_F(ProcessTest, LaunchedProgramGetsNoOtherDescriptor) {
  int fdNull = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(fdNull, 3);
  // Numbers the shell below does not use for itself.
  const int kLeaky[] = {fcntl(fdNull, F_DUPFD, 50), fcntl(fdNull, F_DUPFD, 200)};
  close(fdNull);
  for (int fd : kLeaky) ASSERT_GE(fd, 50);
  fs::path out = env_.root() / "fds";
  std::string strCommand = "/bin/sh -c \"ls /proc/$$/fd > '" + out.string() + "'\"";
  EXPECT_EQ(RunProcess(strCommand.c_str(), 1), 0);
  for (int fd : kLeaky) close(fd);
  std::ifstream in(out);
  std::vector<int> vFds;
  for (std::string strFd; in >> strFd;) vFds.push_back(std::stoi(strFd));
  ASSERT_FALSE(vFds.empty());
  for (int fd : kLeaky)
    EXPECT_EQ(std::count(vFds.begin(), vFds.end(), fd), 0) << "the program got descriptor " << fd;
}

}  // namespace
