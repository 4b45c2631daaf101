// Every program answers --help and --version on standard output with status
// 0 and refuses an unknown switch with status 2 (message on standard error).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "scoped_env.h"

namespace {

struct ProgramRun {
  int nStatus = -1;
  std::string strOut;
  std::string strErr;
};

std::string ReadAll(const std::string& strPath) {
  std::ifstream in(strPath);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the built program with args, standard output and error to files.
ProgramRun RunProgram(const corvane_test::ScopedCorvaneEnv& env, const std::string& strProgram,
                      const std::vector<std::string>& args) {
  const std::string strPath = std::string(CORVANE_BIN_DIR) + "/" + strProgram;
  const std::string strOut = (env.root() / "out.txt").string();
  const std::string strErr = (env.root() / "err.txt").string();
  pid_t pid = fork();
  if (pid == 0) {
    int fdOut = open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int fdErr = open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fdOut < 0 || fdErr < 0 || dup2(fdOut, 1) < 0 || dup2(fdErr, 2) < 0) _exit(90);
    std::vector<char*> argv{const_cast<char*>(strPath.c_str())};
    for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    execv(strPath.c_str(), argv.data());
    _exit(91);
  }
  ProgramRun run;
  int nStatus = 0;
  if (pid > 0 && waitpid(pid, &nStatus, 0) == pid && WIFEXITED(nStatus))
    run.nStatus = WEXITSTATUS(nStatus);
  run.strOut = ReadAll(strOut);
  run.strErr = ReadAll(strErr);
  return run;
}

TEST(ProgramSwitches, HelpVersionAndUnknownSwitch) {
  corvane_test::ScopedCorvaneEnv env;
  struct Case {
    const char* szProgram;
    const char* szUsage;  // in the --help text
  } aCases[] = {
      {"vantrel", "usage: vantrel"},
      {"corvane-reg", "usage: corvane-reg"},
      {"corvane-recent", "usage: corvane-recent"},
      {"corvane-post", "usage: corvane-post"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.szProgram);
    ProgramRun help = RunProgram(env, c.szProgram, {"--help"});
    EXPECT_EQ(help.nStatus, 0);
    EXPECT_NE(help.strOut.find(c.szUsage), std::string::npos) << help.strOut;
    EXPECT_NE(help.strOut.find("--version"), std::string::npos) << help.strOut;
    EXPECT_NE(help.strOut.find("xit status"), std::string::npos) << help.strOut;

    ProgramRun version = RunProgram(env, c.szProgram, {"--version"});
    EXPECT_EQ(version.nStatus, 0);
    EXPECT_NE(version.strOut.find(c.szProgram), std::string::npos) << version.strOut;
    EXPECT_NE(version.strOut.find(CORVANE_VERSION_TEXT), std::string::npos) << version.strOut;

    ProgramRun unknown = RunProgram(env, c.szProgram, {"--no-such-switch"});
    EXPECT_EQ(unknown.nStatus, 2);
    EXPECT_TRUE(unknown.strOut.empty()) << unknown.strOut;
    EXPECT_NE(unknown.strErr.find(c.szProgram), std::string::npos) << unknown.strErr;
  }
}

}  // namespace
