// Runs a program of this build (or any program by its path) the way a user
// would: with arguments, a text on standard input, the test's environment,
// and its standard output and error captured. The one way tests start the
// programs they check.
//
// Threading: call from any thread; each run has its own files.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <string_view>
#include <vector>

#include "scoped_env.h"

extern char** environ;

namespace corvane_test {

// How a run ended.
struct ProgramRun {
  int nExit = -1;      // exit status; 128 + the signal number; -1: not started
  std::string strOut;  // standard output, byte for byte
  std::string strErr;  // standard error, byte for byte
};

// Runs strProgram (a name of CORVANE_BIN_DIR, or a path holding '/') with
// vArgs, svStdin as its standard input, and waits for its end. Standard
// output and error go to files, so a program that writes much to both never
// blocks. A program that cannot be started fails the test and gives nExit -1.
inline ProgramRun RunBuiltProgram(const std::string& strProgram,
                                  const std::vector<std::string>& vArgs,
                                  std::string_view svStdin = {}) {
  const std::string strPath = strProgram.find('/') != std::string::npos
                                  ? strProgram
                                  : std::string(CORVANE_BIN_DIR) + "/" + strProgram;
  TempDir io;
  const std::string strIn = (io.path() / "in").string();
  const std::string strOut = (io.path() / "out").string();
  const std::string strErr = (io.path() / "err").string();
  WriteFile(strIn, svStdin);

  std::vector<std::string> vArgv{strPath};
  vArgv.insert(vArgv.end(), vArgs.begin(), vArgs.end());
  std::vector<char*> argv;
  for (std::string& str : vArgv) argv.push_back(str.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, strIn.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int nErr = posix_spawn(&pid, strPath.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  if (nErr != 0) {
    ADD_FAILURE() << "cannot start " << strPath << ": " << strerror(nErr);
    return run;
  }
  int nStatus = 0;
  while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
  }
  run.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
  run.strOut = ReadFile(strOut);
  run.strErr = ReadFile(strErr);
  return run;
}

}  // namespace corvane_test
