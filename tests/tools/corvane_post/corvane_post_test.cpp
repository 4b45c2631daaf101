// corvane-post run as a program: what it sends for each name, its exit
// statuses and messages without a toolbar, with bad usage and with a
// server that accepts or ignores the message. The "toolbar" here is a
// channel server of the test, served on the test's main thread.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_channel.h"
#include "run_program.h"
#include "scoped_env.h"

extern char** environ;

namespace {

using namespace corvane::platform;

using RunResult = corvane_test::ProgramRun;

// corvane-post with vArgs.
RunResult RunPost(const std::vector<std::string>& vArgs) {
  return corvane_test::RunBuiltProgram("corvane-post", vArgs);
}

// Each test gets its own ScopedCorvaneEnv. Only tests that call StartServer have a listener on
// "Vantrel"; the others see no toolbar.
class CorvanePostTest : public ::testing::Test {
 protected:
  // Runs corvane-post while the server serves on this thread.
  RunResult RunServed(const std::vector<std::string>& vArgs) {
    // corvane-post runs on a second thread because the server can only be served from this one.
    // The loop serves in 10 ms slices until the runner sets bDone, so the frame is handled while
    // the program waits for its answer. join() comes before result is read.
    std::atomic<bool> bDone{false};
    RunResult result;
    std::thread runner([&] {
      result = RunPost(vArgs);
      bDone = true;
    });
    while (!bDone) pServer_->ServeFor(10);
    runner.join();
    return result;
  }

  void StartServer() {
    // The handler records every frame and returns whether it accepts it. Only 1234 is refused,
    // which IgnoredMessageIsNotDelivered relies on.
    pServer_ = MessageChannelServer::Listen("Vantrel", [this](const MessageFrame& f) {
      vSeen_.push_back(f);
      return f.nMessage != 1234;  // everything but 1234 is accepted
    });
    ASSERT_NE(pServer_, nullptr);
  }

  corvane_test::ScopedCorvaneEnv env_;
  std::unique_ptr<MessageChannelServer> pServer_;
  std::vector<MessageFrame> vSeen_;
};

TEST_F(CorvanePostTest, EachNameSendsItsMessage) {
  StartServer();
  struct Case {
    std::vector<std::string> vArgs;
    uint32_t nMessage;
    uint32_t wParam;
    int32_t lParam;
  };
  // The frame expected for each name. restore, toggle and command send 0x0111 with the command
  // number in wParam. "1006" and "0x3EE" both give 1006, so command takes hexadecimal too. message
  // passes its three numbers, with lParam signed (-5 stays -5).
  const Case aCases[] = {
      {{"hide"}, 1066, 0, 0},
      {{"show"}, 1067, 0, 0},
      {{"refresh"}, 1068, 0, 0},
      {{"rotate-left"}, 1070, 0, 0},
      {{"rotate-right"}, 1069, 0, 0},
      {{"unclutter-narrow"}, 1071, 0, 0},
      {{"unclutter"}, 1072, 0, 0},
      {{"restore"}, 0x0111, 1011, 0},
      {{"toggle"}, 0x0111, 1000, 0},
      {{"command", "1006"}, 0x0111, 1006, 0},
      {{"command", "0x3EE"}, 0x0111, 1006, 0},
      {{"message", "1026", "138", "513"}, 1026, 138, 513},
      {{"message", "1068", "0", "-5"}, 1068, 0, -5},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.vArgs[0]);
    vSeen_.clear();
    RunResult r = RunServed(c.vArgs);
    EXPECT_EQ(r.nExit, 0) << r.strErr;
    EXPECT_EQ(r.strErr, "");
    // vSeen_ was cleared before the run, so a program that sent nothing or sent twice fails here.
    ASSERT_EQ(vSeen_.size(), 1u);
    EXPECT_EQ(vSeen_[0], (MessageFrame{kRequestMagic, c.nMessage, c.wParam, c.lParam}));
  }
}

TEST_F(CorvanePostTest, IgnoredMessageIsNotDelivered) {
  StartServer();
  // The server refuses 1234, so the program must exit 1 and say which message was not accepted.
  RunResult r = RunServed({"message", "1234"});
  EXPECT_EQ(r.nExit, 1);
  EXPECT_NE(r.strErr.find("does not accept message 1234"), std::string::npos) << r.strErr;
}

TEST_F(CorvanePostTest, NoToolbarIsExitOneWithAClearMessage) {
  // StartServer is not called, so nothing listens on the channel.
  RunResult r = RunPost({"refresh"});
  EXPECT_EQ(r.nExit, 1);
  EXPECT_EQ(r.strErr, "corvane-post: no Lumora Toolbar is running for this user\n");
}

TEST_F(CorvanePostTest, BadUsageIsExitTwo) {
  // Wrong argument counts, a non-number ("abc"), a negative command, numbers beyond 32 bits
  // ("99999999999", and 3000000000 for the signed lParam), and --help with an extra argument. Each
  // must exit 2.
  const std::vector<std::vector<std::string>> aCases = {
      {},
      {"jump"},
      {"--frobnicate"},
      {"hide", "now"},
      {"command"},
      {"command", "abc"},
      {"command", "-1"},
      {"command", "1000", "1"},
      {"message"},
      {"message", "1068", "1"},
      {"message", "1068", "1", "2", "3"},
      {"message", "99999999999"},
      {"message", "1068", "0", "3000000000"},
      {"--help", "x"},
  };
  for (const auto& vArgs : aCases) {
    RunResult r = RunPost(vArgs);
    EXPECT_EQ(r.nExit, 2) << (vArgs.empty() ? "(none)" : vArgs[0]);
    // rfind with position 0 returns 0 only when standard error starts with "corvane-post: ".
    EXPECT_EQ(r.strErr.rfind("corvane-post: ", 0), 0u) << r.strErr;
    EXPECT_NE(r.strErr.find("usage: corvane-post"), std::string::npos);
  }
}

TEST_F(CorvanePostTest, HelpListsTheNamesAndExitsZero) {
  RunResult r = RunPost({"--help"});
  EXPECT_EQ(r.nExit, 0);
  for (const char* sz : {"hide", "show", "refresh", "rotate-left", "rotate-right", "unclutter",
                         "unclutter-narrow", "restore", "toggle", "command N", "message N"})
    EXPECT_NE(r.strOut.find(sz), std::string::npos) << sz;
  // The rotate words say which way they turn (command 1013 and 1012).
  EXPECT_NE(r.strOut.find("rotate-left       rotate by +1: the second window gets the large area"),
            std::string::npos)
      << r.strOut;
  EXPECT_NE(r.strOut.find("rotate-right      rotate by -1: the last window gets the large area"),
            std::string::npos)
      << r.strOut;
  EXPECT_EQ(r.strErr, "");
}

}  // namespace
