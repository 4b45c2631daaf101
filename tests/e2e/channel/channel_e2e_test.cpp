// Other programs driving the real toolbar on a real X server (Xvfb and
// openbox): corvane-post sends the private messages and commands through
// the message channel, corvane-recent --notify sets the named event for the
// refresh worker. A refresh is seen by launching the first row: the list
// store is changed behind the toolbar's back so that the row shown before
// the refresh launches nothing, and the row shown after it launches the
// argv recorder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scoped_env.h"
#include "x_session.h"

namespace fs = std::filesystem;
using corvane_test::Args;
using corvane_test::Output;
using corvane_test::Post;
using corvane_test::RunOurs;
using corvane_test::ScopedCorvaneEnv;
using corvane_test::ScopedSetEnv;
using corvane_test::Stop;
using corvane_test::WaitExit;
using corvane_test::WaitFor;

namespace {

constexpr char kTaskbarKey[] = "HKCU\\Software\\Corvane\\Taskbar";
constexpr char kMissing[] = "/opt/none/calc.exe";

class ChannelE2eTest : public corvane_test::XSessionTest {
 protected:
  void SetUpSession() override {
    fs::create_directories(recordDir_);
    fs::create_directories(toolDir_);
    fs::copy_file(CORVANE_ARGV_RECORDER, recorder_);
    fs::permissions(recorder_, fs::perms::owner_all);
    strRecorderPath_ = "\"" + recorder_.string() + "\" --refreshed";
    // One row, a program that is not there.
    ASSERT_EQ(Run("corvane-recent", {"add", "apps", kMissing}), 0);
  }

  void TearDown() override {
    if (vantrel_ > 0) Stop(vantrel_);
  }

  // Runs one of our programs; returns its exit status (stdout in *pstrOut).
  static int Run(const std::string& strProgram, const Args& vArgs, std::string* pstrOut = nullptr) {
    return RunOurs(strProgram, vArgs, pstrOut);
  }

  static std::string Setting(const char* szName) {
    std::string strOut;
    Run("corvane-reg", {"query", kTaskbarKey, szName}, &strOut);
    while (!strOut.empty() && (strOut.back() == '\n' || strOut.back() == '\r')) strOut.pop_back();
    return strOut;
  }

  static std::string VisibleWindow(const char* szName = "^Lumora Toolbar$") {
    return corvane_test::FindWindow(szName);
  }
  static bool Shown() { return !VisibleWindow().empty(); }

  // Starts vantrel and waits until its window shows and its channel answers.
  std::string StartToolbar() {
    std::string strWindow;
    vantrel_ = corvane_test::StartToolbar(&strWindow);
    EXPECT_GT(vantrel_, 0);
    EXPECT_TRUE(corvane_test::WaitForChannel()) << "the toolbar's channel does not answer";
    return strWindow;
  }

  // Double-clicks the first row of the list.
  static void LaunchFirstRow(const std::string& strWindow) {
    ASSERT_TRUE(corvane_test::DoubleClickFirstRow(strWindow));
  }

  bool Recorded() { return !corvane_test::ReadArgvRecords(recordDir_).empty(); }

  // Double-clicks the first row until the recorder has run (true) or
  // nSeconds have passed. A refresh is handled when the toolbar's loop
  // gets to it, which may come after a click already on its way; a click
  // on the old row only reports that its program is missing.
  bool LaunchFirstRowUntilRecorded(const std::string& strWindow, int nSeconds) {
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    do {
      if (!corvane_test::DoubleClickFirstRow(strWindow)) return false;
      if (WaitFor([&] { return Recorded(); }, 1)) return true;
    } while (std::chrono::steady_clock::now() < tEnd);
    return false;
  }

  // The store now holds only the recorder; the toolbar does not know yet.
  void SwapListBehindTheToolbar(bool bNotify) {
    ASSERT_EQ(Run("corvane-recent", {"remove", "apps", kMissing}), 0);
    Args v = {"add", "apps", strRecorderPath_, "Recorder"};
    if (bNotify) v.insert(v.begin(), "--notify");
    ASSERT_EQ(Run("corvane-recent", v), 0);
  }

  ScopedCorvaneEnv env_;
  fs::path recordDir_ = env_.root() / "records";
  fs::path toolDir_ = env_.root() / "tools";
  fs::path recorder_ = toolDir_ / "rec.exe";
  std::string strRecorderPath_;
  ScopedSetEnv argvDir_{"CORVANE_ARGV_DIR", recordDir_.string()};
  corvane_test::XProgramEnv xEnv_;
  pid_t vantrel_ = -1;
};

TEST_F(ChannelE2eTest, PostedRefreshRereadsTheList) {
  std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty());
  SwapListBehindTheToolbar(false);
  ASSERT_EQ(Post({"refresh"}), 0);
  EXPECT_TRUE(LaunchFirstRowUntilRecorded(strWindow, 10)) << "the first row is still the old entry";
}

TEST_F(ChannelE2eTest, NotifyFromCorvaneRecentRereadsTheList) {
  std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty());
  SwapListBehindTheToolbar(true);
  EXPECT_TRUE(LaunchFirstRowUntilRecorded(strWindow, 10)) << "the refresh worker did not refresh";
}

TEST_F(ChannelE2eTest, WithoutASignalTheListStaysAsItWas) {
  std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty());
  SwapListBehindTheToolbar(false);
  LaunchFirstRow(strWindow);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_FALSE(Recorded()) << "nothing may refresh the list without a signal";
}

TEST_F(ChannelE2eTest, ToggleAndAutoHideMessages) {
  ASSERT_FALSE(StartToolbar().empty());
  EXPECT_EQ(Setting("AutoHide"), "");
  // Auto-hide off: hide and show do nothing.
  EXPECT_EQ(Post({"hide"}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Shown()) << "WM_USER+42 without auto-hide must do nothing";

  // 1000 toggles.
  EXPECT_EQ(Post({"toggle"}), 0);
  EXPECT_TRUE(WaitFor([] { return !Shown(); }, 10));
  EXPECT_EQ(Post({"show"}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(Shown()) << "WM_USER+43 without auto-hide must do nothing";
  EXPECT_EQ(Post({"toggle"}), 0);
  EXPECT_TRUE(WaitFor([] { return Shown(); }, 10));

  // 1006 switches auto-hide on (and saves it); now hide and show work.
  EXPECT_EQ(Post({"command", "1006"}), 0);
  EXPECT_TRUE(WaitFor([] { return Setting("AutoHide") == "1"; }, 10)) << Setting("AutoHide");
  EXPECT_EQ(Post({"hide"}), 0);
  EXPECT_TRUE(WaitFor([] { return !Shown(); }, 10));
  EXPECT_EQ(Post({"show"}), 0);
  EXPECT_TRUE(WaitFor([] { return Shown(); }, 10));

  // The tray icon's click message from outside toggles as well.
  EXPECT_EQ(Post({"message", "1026", "138", "513"}), 0);
  EXPECT_TRUE(WaitFor([] { return !Shown(); }, 10));
  EXPECT_EQ(Post({"message", "1026", "138", "513"}), 0);
  EXPECT_TRUE(WaitFor([] { return Shown(); }, 10));
}

TEST_F(ChannelE2eTest, DesktopMessagesAreAcceptedAndUnknownOnesIgnored) {
  ASSERT_FALSE(StartToolbar().empty());
  // Accepted (the toolbar is the only window, so the desktop organiser
  // arranges nothing); the selection commands have no selected row to act
  // on.
  for (const Args& v : std::vector<Args>{{"rotate-left"},
                                         {"rotate-right"},
                                         {"unclutter"},
                                         {"unclutter-narrow"},
                                         {"restore"},
                                         {"command", "1010"},
                                         {"command", "1012"},
                                         {"command", "1013"},
                                         {"command", "1002"},
                                         {"command", "1005"},
                                         {"command", "1014"}})
    EXPECT_EQ(Post(v), 0) << v.back();
  // Not the window's: refused, nothing happens.
  for (const Args& v : std::vector<Args>{{"command", "1007"},
                                         {"command", "1"},
                                         {"command", "2"},
                                         {"message", "16"},
                                         {"message", "78", "0", "1234"},
                                         {"message", "1065"},
                                         {"message", "1073"}})
    EXPECT_EQ(Post(v), 1) << v.back();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Shown());
  int nStatus = 0;
  EXPECT_EQ(waitpid(vantrel_, &nStatus, WNOHANG), 0) << "the toolbar must keep running";
}

TEST_F(ChannelE2eTest, CommandsThatOpenWindowsAndSaveSettings) {
  ASSERT_FALSE(StartToolbar().empty());
  // 1001: switch the view and save the settings.
  EXPECT_EQ(Setting("AnimateWindows"), "");
  EXPECT_EQ(Post({"command", "1001"}), 0);
  EXPECT_TRUE(WaitFor([] { return Setting("AnimateWindows") == "1"; }, 10));

  // 1003: the item dialog opens; Escape cancels it.
  EXPECT_EQ(Post({"command", "1003"}), 0);
  std::string strDialog;
  EXPECT_TRUE(WaitFor([&] { return !(strDialog = VisibleWindow("^Item Properties$")).empty(); }));
  if (!strDialog.empty()) {
    Output({"xdotool", "windowactivate", "--sync", strDialog});
    Output({"xdotool", "key", "Escape"});
    EXPECT_TRUE(WaitFor([] { return VisibleWindow("^Item Properties$").empty(); }, 10));
  }

  // 1004: the autostart question; Cancel keeps the toolbar running.
  EXPECT_EQ(Post({"command", "1004"}), 0);
  std::string strBox;
  EXPECT_TRUE(
      WaitFor([&] { return !(strBox = VisibleWindow("^Lumora Toolbar Autorun$")).empty(); }));
  if (!strBox.empty()) {
    Output({"xdotool", "windowactivate", "--sync", strBox});
    Output({"xdotool", "key", "Escape"});
    EXPECT_TRUE(WaitFor([] { return VisibleWindow("^Lumora Toolbar Autorun$").empty(); }, 10));
  }
  EXPECT_TRUE(WaitFor([] { return Setting("DisableToolbar") == "1"; }, 10));
  int nStatus = 0;
  EXPECT_EQ(waitpid(vantrel_, &nStatus, WNOHANG), 0);

  // 1008: the autostart entry goes and the toolbar ends.
  EXPECT_EQ(Post({"command", "1008"}), 0);
  nStatus = WaitExit(vantrel_);
  ASSERT_NE(nStatus, -1) << "command 1008 did not end the toolbar";
  vantrel_ = -1;
  EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
  std::string strRun;
  EXPECT_NE(
      Run("corvane-reg",
          {"query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "CorvaneStartup"},
          &strRun),
      0)
      << strRun;
  EXPECT_EQ(Post({"refresh"}), 1) << "no toolbar runs any more";
}

TEST_F(ChannelE2eTest, KilledToolbarsSocketDoesNotStopTheNextOne) {
  ASSERT_FALSE(StartToolbar().empty());
  kill(vantrel_, SIGKILL);
  waitpid(vantrel_, nullptr, 0);
  vantrel_ = -1;
  struct stat st;
  const fs::path sock = env_.runtimeDir() / "corvane" / "Vantrel.sock";
  EXPECT_EQ(lstat(sock.c_str(), &st), 0) << "a killed toolbar leaves its socket behind";
  EXPECT_EQ(Post({"refresh"}), 1);
  ASSERT_FALSE(StartToolbar().empty());
  EXPECT_EQ(Post({"toggle"}), 0);
  EXPECT_TRUE(WaitFor([] { return !Shown(); }, 10));
}

}  // namespace
