// Every program answers --help and --version on standard output with status
// 0 and refuses an unknown switch with status 2 (message on standard error).
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "run_program.h"
#include "scoped_env.h"

namespace {

using corvane_test::ProgramRun;

// Each of the four programs is run three times under its own scoped corvane environment;
// SCOPED_TRACE puts the program's name on every failure, so one table covers them all.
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
    ProgramRun help = corvane_test::RunBuiltProgram(c.szProgram, {"--help"});
    EXPECT_EQ(help.nExit, 0);
    EXPECT_NE(help.strOut.find(c.szUsage), std::string::npos) << help.strOut;
    EXPECT_NE(help.strOut.find("--version"), std::string::npos) << help.strOut;
    // "xit status" matches both "Exit status" and "exit status", so the help text may write the
    // heading either way.
    EXPECT_NE(help.strOut.find("xit status"), std::string::npos) << help.strOut;

    ProgramRun version = corvane_test::RunBuiltProgram(c.szProgram, {"--version"});
    EXPECT_EQ(version.nExit, 0);
    EXPECT_NE(version.strOut.find(c.szProgram), std::string::npos) << version.strOut;
    EXPECT_NE(version.strOut.find(CORVANE_VERSION_TEXT), std::string::npos) << version.strOut;

    // An unknown switch must exit 2, print nothing on standard output, and name the program in its
    // message on standard error.
    ProgramRun unknown = corvane_test::RunBuiltProgram(c.szProgram, {"--no-such-switch"});
    EXPECT_EQ(unknown.nExit, 2);
    EXPECT_TRUE(unknown.strOut.empty()) << unknown.strOut;
    EXPECT_NE(unknown.strErr.find(c.szProgram), std::string::npos) << unknown.strErr;
  }
}

}  // namespace
