// corvane-reg, run as a program: its command line, output, exit statuses and
// messages.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "run_program.h"
#include "scoped_env.h"

namespace corvane::platform {
namespace {

using corvane_test::ReadFile;
using Result = corvane_test::ProgramRun;

// Runs corvane-reg with `vecArgs`, feeding strStdin; the environment (and
// so the store) is the test's.
Result RunTool(const std::vector<std::string>& vecArgs, const std::string& strStdin = "") {
  return corvane_test::RunBuiltProgram("corvane-reg", vecArgs, strStdin);
}

class CorvaneRegTest : public ::testing::Test {
 protected:
  corvane_test::ScopedCorvaneEnv env_;
};

// Each case sets value "v" under HKCU\Software\Tool and reads it back twice: once through the
// tool's query and once straight from the store through RegKey, which checks the stored type and
// exact bytes. The cases run in order and each overwrites the same value.
TEST_F(CorvaneRegTest, AddThenQueryEachType) {
  struct Case {
    std::vector<std::string> vecType;  // extra arguments of add
    std::string strData;
    std::string strPrinted;
    uint32_t nType;
    std::vector<uint8_t> bytes;
  };
  // Expected bytes for each case. REG_SZ and REG_EXPAND_SZ keep a trailing 0, so even empty text
  // stores {0}. REG_QWORD 0x0102030405060708 is stored low byte first, as 08..01. REG_BINARY takes
  // hex with or without commas, and empty input stores no bytes. The C++ literal "a\\0bc" reaches
  // the tool as a, backslash, 0, b, c; the backslash-0 splits it into "a" and "bc", each followed
  // by a 0, plus a final 0.
  const std::vector<Case> kCases = {
      {{},
       "C:\\Program Files\\app.exe",
       "C:\\Program Files\\app.exe\n",
       kRegSz,
       {'C', ':', '\\', 'P',  'r', 'o', 'g', 'r', 'a', 'm', ' ', 'F', 'i',
        'l', 'e', 's',  '\\', 'a', 'p', 'p', '.', 'e', 'x', 'e', 0}},
      {{"--type", "REG_SZ"}, "", "\n", kRegSz, {0}},
      {{"--type", "REG_EXPAND_SZ"},
       "%HOME%",
       "%HOME%\n",
       kRegExpandSz,
       {'%', 'H', 'O', 'M', 'E', '%', 0}},
      {{"--type", "REG_DWORD"}, "42", "dword:0000002a\n", kRegDword, {42, 0, 0, 0}},
      {{"--type=REG_DWORD"}, "0xFFFFFFFF", "dword:ffffffff\n", kRegDword, {255, 255, 255, 255}},
      {{"--type", "REG_QWORD"},
       "0x0102030405060708",
       "hex(b):08,07,06,05,04,03,02,01\n",
       kRegQword,
       {8, 7, 6, 5, 4, 3, 2, 1}},
      {{"--type", "REG_BINARY"}, "00ff7f", "hex:00,ff,7f\n", kRegBinary, {0, 255, 127}},
      {{"--type", "REG_BINARY"}, "0a,1B,2c", "hex:0a,1b,2c\n", kRegBinary, {10, 27, 44}},
      {{"--type", "REG_BINARY"}, "", "hex:\n", kRegBinary, {}},
      {{"--type", "REG_MULTI_SZ"},
       "a\\0bc",
       "hex(7):61,00,62,63,00,00\n",
       kRegMultiSz,
       {'a', 0, 'b', 'c', 0, 0}},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> vecArgs = {"add", "HKCU\\Software\\Tool", "v", c.strData};
    // The type options go right after "add", before KEY. A later test passes --type after DATA,
    // and "--type=REG_DWORD" is used as a single argument, so all three forms are covered.
    vecArgs.insert(vecArgs.begin() + 1, c.vecType.begin(), c.vecType.end());
    Result added = RunTool(vecArgs);
    ASSERT_EQ(added.nExit, 0) << c.strData << ": " << added.strErr;
    // The query spells the root in full and changes the letter case of key and value
    // ("software\\tool", "V"). It must still find "v", so names are matched without regard to
    // case.
    Result queried = RunTool({"query", "HKEY_CURRENT_USER\\software\\tool", "V"});
    EXPECT_EQ(queried.nExit, 0) << c.strData;
    EXPECT_EQ(queried.strOut, c.strPrinted) << c.strData;

    RegKey key;
    // The test process opens the same store the tool wrote, because both use the test's
    // environment.
    ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software\\Tool", &key), kRegSuccess);
    uint32_t nType = 0;
    std::vector<uint8_t> data;
    ASSERT_EQ(key.QueryValue("v", &nType, &data), kRegSuccess);
    EXPECT_EQ(nType, c.nType) << c.strData;
    EXPECT_EQ(data, c.bytes) << c.strData;
  }
}

TEST_F(CorvaneRegTest, QueryListsValuesAndSubkeys) {
  ASSERT_EQ(RunTool({"add", "HKCU\\Software\\Corvane\\Taskbar", "Position", "3"}).nExit, 0);
  // An empty value name sets the key's default value. Query lists it as @ and puts it before the
  // named values.
  ASSERT_EQ(RunTool({"add", "HKCU\\Software\\Corvane\\Taskbar", "", "default"}).nExit, 0);
  ASSERT_EQ(
      RunTool({"add", "HKCU\\Software\\Corvane\\Taskbar\\Sub", "n", "1", "--type", "REG_DWORD"})
          .nExit,
      0);
  Result r = RunTool({"query", "HKCU\\Software\\Corvane\\Taskbar"});
  EXPECT_EQ(r.nExit, 0);
  // Query output format: the key's full path, then each value indented four spaces, then a blank
  // line, then the path of each subkey. The subkey's own values are not listed. "3" was added
  // without --type, so it is text and shown quoted.
  EXPECT_EQ(r.strOut,
            "HKEY_CURRENT_USER\\Software\\Corvane\\Taskbar\n"
            "    @=\"default\"\n"
            "    \"Position\"=\"3\"\n"
            "\n"
            "HKEY_CURRENT_USER\\Software\\Corvane\\Taskbar\\Sub\n");
  // Passing an empty NAME queries the default value and prints only its data.
  EXPECT_EQ(RunTool({"query", "HKCU\\Software\\Corvane\\Taskbar", ""}).strOut, "default\n");
}

// Status scheme exercised here: 1 for a key or value that is not found, 2 for bad usage, 3 for
// other failures such as access denied or an unreadable import file. Every failing case must leave
// stdout empty.
TEST_F(CorvaneRegTest, ExitStatusesAndMessages) {
  ASSERT_EQ(RunTool({"add", "HKCU\\K", "v", "x"}).nExit, 0);
  struct Case {
    std::vector<std::string> vecArgs;
    int nExit;
    std::string strErr;  // start of stderr
  };
  // Deleting a bare root is refused with status 3, not 1. 4294967296 is 2^32, one past the
  // REG_DWORD range, and a negative number is also refused. export needs a FILE argument, and "-"
  // means stdout.
  const std::vector<Case> kCases = {
      {{"query", "HKCU\\K", "absent"},
       1,
       "corvane-reg: HKEY_CURRENT_USER\\K \"absent\": not found"},
      {{"query", "HKCU\\Nope"}, 1, "corvane-reg: HKEY_CURRENT_USER\\Nope: not found"},
      {{"query", "HKLM\\Nope"}, 1, "corvane-reg: HKEY_LOCAL_MACHINE\\Nope: not found"},
      {{"delete", "HKCU\\K", "absent"},
       1,
       "corvane-reg: HKEY_CURRENT_USER\\K \"absent\": not found"},
      {{"delete", "HKCU\\Nope"}, 1, "corvane-reg: HKEY_CURRENT_USER\\Nope: not found"},
      {{"delete", "HKCU"}, 3, "corvane-reg: HKEY_CURRENT_USER: access denied"},
      {{}, 2, "usage: corvane-reg"},
      {{"frobnicate"}, 2, "corvane-reg: unknown command frobnicate"},
      {{"query"}, 2, "corvane-reg: query takes KEY [NAME]"},
      {{"query", "HKXX\\K"}, 2, "corvane-reg: unknown root key"},
      {{"add", "HKCU\\K", "v"}, 2, "corvane-reg: add takes"},
      {{"add", "HKCU\\K", "v", "1", "--type", "REG_FOO"}, 2, "corvane-reg: unknown type REG_FOO"},
      {{"add", "HKCU\\K", "v", "4294967296", "--type", "REG_DWORD"}, 2, "corvane-reg: data"},
      {{"add", "HKCU\\K", "v", "-1", "--type", "REG_DWORD"}, 2, "corvane-reg: data"},
      {{"add", "HKCU\\K", "v", "abc", "--type", "REG_BINARY"}, 2, "corvane-reg: data"},
      {{"add", "HKCU\\K", "v", "x", "--type"}, 2, "corvane-reg: --type needs"},
      {{"export", "HKCU\\K"}, 2, "corvane-reg: export takes"},
      {{"export", "HKCU\\Nope", "-"}, 1, "corvane-reg: HKEY_CURRENT_USER\\Nope: not found"},
      {{"import", "/nonexistent/file.reg"}, 3, "corvane-reg: /nonexistent/file.reg: No such file"},
  };
  for (const Case& c : kCases) {
    Result r = RunTool(c.vecArgs);
    std::string strCmd;
    for (const std::string& s : c.vecArgs) strCmd += s + " ";
    EXPECT_EQ(r.nExit, c.nExit) << strCmd << r.strErr;
    // Only the start of stderr is compared, so the rest of each message and the usage text may
    // change freely.
    EXPECT_EQ(r.strErr.substr(0, c.strErr.size()), c.strErr) << strCmd;
    EXPECT_EQ(r.strOut, "") << strCmd;
  }
  // --help succeeds and writes to stdout, unlike usage errors, which write to stderr.
  Result help = RunTool({"--help"});
  EXPECT_EQ(help.nExit, 0);
  EXPECT_NE(help.strOut.find("corvane-reg export KEY FILE"), std::string::npos);
}

TEST_F(CorvaneRegTest, DeleteRemovesValueOrTree) {
  ASSERT_EQ(RunTool({"add", "HKCU\\A\\B", "v", "x"}).nExit, 0);
  ASSERT_EQ(RunTool({"add", "HKCU\\A", "w", "y"}).nExit, 0);
  // "W" deletes value "w", because value names are matched without case.
  EXPECT_EQ(RunTool({"delete", "HKCU\\A", "W"}).nExit, 0);
  EXPECT_EQ(RunTool({"query", "HKCU\\A", "w"}).nExit, 1);
  EXPECT_EQ(RunTool({"query", "HKCU\\A\\B", "v"}).nExit, 0);
  // Deleting key "a" removes HKCU\A with its whole subtree; the query that follows confirms B is
  // gone.
  EXPECT_EQ(RunTool({"delete", "HKCU\\a"}).nExit, 0);
  EXPECT_EQ(RunTool({"query", "HKCU\\A\\B"}).nExit, 1);
}

TEST_F(CorvaneRegTest, ExportThenImportThroughTheTool) {
  ASSERT_EQ(RunTool({"add", "HKCU\\Software\\Corvane", "text", "a \"quoted\" \\ text"}).nExit, 0);
  ASSERT_EQ(
      RunTool({"add", "HKCU\\Software\\Corvane\\Sub", "bin", "0001", "--type", "REG_BINARY"}).nExit,
      0);
  std::filesystem::path file = env_.root() / "out.reg";
  // Exporting to a file and to "-" must produce identical text.
  ASSERT_EQ(RunTool({"export", "HKCU\\Software", file.string()}).nExit, 0);
  Result toStdout = RunTool({"export", "HKCU\\Software", "-"});
  ASSERT_EQ(toStdout.nExit, 0);
  std::string strText = ReadFile(file);
  EXPECT_EQ(toStdout.strOut, strText);
  // 38 is the 36-character header line plus two newlines.
  EXPECT_EQ(strText.substr(0, 38), "Windows Registry Editor Version 5.00\n\n");

  // A second environment in scope gives an empty store, which the failing query on the next line
  // confirms before the import.
  corvane_test::ScopedCorvaneEnv other;
  EXPECT_EQ(RunTool({"query", "HKCU\\Software\\Corvane", "text"}).nExit, 1);
  Result imported = RunTool({"import", "-"}, strText);
  ASSERT_EQ(imported.nExit, 0) << imported.strErr;
  EXPECT_EQ(RunTool({"query", "HKCU\\Software\\Corvane", "text"}).strOut, "a \"quoted\" \\ text\n");
  // Re-exporting the imported keys must reproduce the first export exactly, quotes and backslashes
  // included.
  EXPECT_EQ(RunTool({"export", "HKCU\\Software", "-"}).strOut, strText);

  Result bad =
      RunTool({"import", "-"}, "Windows Registry Editor Version 5.00\n[HKCU\\X]\n\"v\"=bogus\n");
  EXPECT_EQ(bad.nExit, 3);
  EXPECT_EQ(bad.strErr, "corvane-reg: -: line 3: unknown value data\n");
}

TEST_F(CorvaneRegTest, DamagedDatabaseIsReportedAndLeftAlone) {
  std::filesystem::path file = env_.registryDir() / "current-user.db";
  // The store file is replaced by 4096 identical filler bytes.
  const std::string kGarbage(4096, '\x42');
  std::ofstream(file, std::ios::binary) << kGarbage;
  // query, add and delete must each stop with status 3 and the same message.
  for (const std::vector<std::string>& vecArgs :
       {std::vector<std::string>{"query", "HKCU\\Software"},
        std::vector<std::string>{"add", "HKCU\\Software", "v", "x"},
        std::vector<std::string>{"delete", "HKCU\\Software"}}) {
    Result r = RunTool(vecArgs);
    EXPECT_EQ(r.nExit, 3) << vecArgs[0];
    EXPECT_EQ(r.strErr, "corvane-reg: " + file.string() +
                            ": the database file is corrupt or is not a registry store\n")
        << vecArgs[0];
  }
  // None of the three commands rewrote or repaired the damaged file.
  EXPECT_EQ(ReadFile(file), kGarbage);
}

// add is one transaction: when the value cannot be set, the key it would
// have created is not left behind.
TEST_F(CorvaneRegTest, RefusedAddLeavesNoKeyBehind) {
  // A 16384-byte value name is refused with status 3 and an "invalid parameter" message.
  Result result = RunTool({"add", "HKCU\\Software\\Fresh\\Deeper", std::string(16384, 'n'), "x"});
  EXPECT_EQ(result.nExit, 3) << result.strErr;
  EXPECT_NE(result.strErr.find("invalid parameter"), std::string::npos) << result.strErr;
  RegKey key;
  // Neither Fresh nor Deeper may remain after the refused add, hence the check on the parent.
  EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software\\Fresh", &key), kRegFileNotFound);
  // A good add still creates key and value together.
  result = RunTool({"add", "HKCU\\Software\\Fresh\\Deeper", "name", "x"});
  EXPECT_EQ(result.nExit, 0) << result.strErr;
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software\\Fresh\\Deeper", &key), kRegSuccess);
  uint32_t cb = 0;
  // Passing null for type and data and asking only for the size is enough to prove the value
  // exists.
  EXPECT_EQ(key.QueryValue("name", nullptr, nullptr, &cb), kRegSuccess);
}

}  // namespace

// The toolbar stores its numbers as "%d" texts without a terminator: query
// shows them as text; export keeps the exact bytes, so a round trip gives
// the same value back.
TEST_F(CorvaneRegTest, QueryShowsAnUnterminatedSettingsTextAsText) {
  {
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::kCurrentUser, "Software\\Corvane\\Taskbar", &key),
              kRegSuccess);
    // The sizes 1, 4 and 2 store the texts without their terminating 0.
    ASSERT_EQ(key.SetValue("ExpertMode", kRegSz, "1", 1), kRegSuccess);
    ASSERT_EQ(key.SetValue("left", kRegSz, "-120", 4), kRegSuccess);
    ASSERT_EQ(key.SetValue("raw", kRegSz, "a\x01", 2), kRegSuccess);
  }
  Result r = RunTool({"query", "HKCU\\Software\\Corvane\\Taskbar"});
  EXPECT_EQ(r.nExit, 0) << r.strErr;
  EXPECT_EQ(r.strOut,
            "HKEY_CURRENT_USER\\Software\\Corvane\\Taskbar\n"
            "    \"ExpertMode\"=\"1\"\n"
            "    \"left\"=\"-120\"\n"
            "    \"raw\"=hex(1):61,01\n");
  EXPECT_EQ(RunTool({"query", "HKCU\\Software\\Corvane\\Taskbar", "left"}).strOut, "-120\n");
  Result exported = RunTool({"export", "HKCU\\Software\\Corvane", "-"});
  ASSERT_EQ(exported.nExit, 0);
  // Export writes the unterminated text as hex(1) with its single byte, so no terminator is added.
  EXPECT_NE(exported.strOut.find("\"ExpertMode\"=hex(1):31"), std::string::npos) << exported.strOut;
  corvane_test::ScopedCorvaneEnv other;
  ASSERT_EQ(RunTool({"import", "-"}, exported.strOut).nExit, 0);
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software\\Corvane\\Taskbar", &key), kRegSuccess);
  uint32_t nType = 0;
  std::vector<uint8_t> data;
  ASSERT_EQ(key.QueryValue("left", &nType, &data), kRegSuccess);
  EXPECT_EQ(nType, kRegSz);
  // After import into a fresh store, the type is still kRegSz and there is still no trailing 0.
  EXPECT_EQ(data, (std::vector<uint8_t>{'-', '1', '2', '0'}));
}

}  // namespace corvane::platform
