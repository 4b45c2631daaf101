// The settings store: number texts, text buffers, the solution link, and the
// autostart value with its desktop autostart entry.
#include "app/stores/settings.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/autostart.h"
#include "platform/registry.h"
#include "scoped_env.h"

using namespace corvane::vantrel;

namespace {

using corvane::platform::kRegBinary;
using corvane::platform::kRegDword;
using corvane::platform::kRegFileNotFound;
using corvane::platform::kRegSuccess;
using corvane::platform::kRegSz;
using corvane::platform::RegKey;
using corvane::platform::RegRoot;
using corvane_test::ReadFile;

// Each test gets its own env_ member, built before the test body and destroyed after it; the tests
// find the per-user registry store and the config home through env_.
class SettingsTest : public ::testing::Test {
 protected:
  // Stores raw bytes as a value of `key` under `root`.
  static void Put(RegRoot root, const char* szKey, const char* szName, const std::string& strData,
                  uint32_t nType = kRegSz) {
    RegKey key;
    // ASSERT_* inside a void helper returns only from Put, not from the calling test, so a failed
    // Create stops this store but the loop in the caller keeps going.
    ASSERT_EQ(RegKey::Create(root, szKey, &key), kRegSuccess);
    // The size is passed explicitly, so embedded NULs are stored and no terminator is added; for
    // example, "1\0\0\0" stays four bytes.
    ASSERT_EQ(key.SetValue(szName, nType, strData.data(), static_cast<uint32_t>(strData.size())),
              kRegSuccess);
  }

  // The raw bytes of a value; *pnStatus tells whether it was there.
  static std::string Get(RegRoot root, const char* szKey, const char* szName,
                         int32_t* pnStatus = nullptr, uint32_t* pnType = nullptr) {
    RegKey key;
    // If the key cannot be opened, QueryValue is skipped, the result is "" and *pnStatus holds the
    // Open status instead of the query status.
    int32_t nStatus = RegKey::Open(root, szKey, &key);
    std::vector<uint8_t> data;
    if (nStatus == kRegSuccess) nStatus = key.QueryValue(szName, pnType, &data);
    if (pnStatus != nullptr) *pnStatus = nStatus;
    return std::string(data.begin(), data.end());
  }

  std::string AutostartFile() const {
    // The file name is fixed, so OtherRunValuesHaveNoDesktopEntry can check that other value names
    // leave the autostart folder absent.
    return (env_.configHome() / "autostart" / "corvane-startup.desktop").string();
  }

  corvane_test::ScopedCorvaneEnv env_;
};

TEST_F(SettingsTest, ReadTaskbarValueParsesLikePercentD) {
  struct Case {
    std::string strData;
    int16_t nExpected;
  };
  // The cases cover leading whitespace, an optional sign, stopping at the first non-digit and
  // wrapping to 16 bits. For example, 70000 - 65536 = 4464, and 32768 wraps to -32768. The last
  // five rows show that text over 255 bytes reads as 0, whatever digits it holds.
  const Case aCases[] = {
      {"abc", 0},
      {"12abc", 12},
      {" -7", -7},
      {"70000", 4464},
      {"-70000", -4464},
      {"-1", -1},
      {"+5", 5},
      {"", 0},
      {"-", 0},
      {"- 3", 0},
      {"\t\n\v\f\r 42", 42},
      {"32767", 32767},
      {"32768", -32768},
      {"007", 7},
      {"99999999999999999999", -1},  // 10^20 - 1 keeps its low 16 bits
      {std::string("7\0"
                   "9",
                   3),
       7},  // the text ends at the first NUL
      {std::string(255, '0'), 0},
      {std::string(254, '0') + "9", 9},         // 255 bytes fit
      {std::string(254, '0') + "9" + '\0', 9},  // and so does a terminator
      {std::string(255, '0') + "9", 0},         // 256 text bytes do not
      {std::string(1000, '1'), 0},
  };
  for (const Case& c : aCases) {
    // Every case overwrites the same value, so each read sees only that case's bytes.
    Put(RegRoot::kCurrentUser, kTaskbarKey, "Position", c.strData);
    // The quoted data names the failing row in the failure message.
    EXPECT_EQ(ReadTaskbarValue("Position"), c.nExpected) << '"' << c.strData << '"';
  }
  // Any value type is read as text.
  Put(RegRoot::kCurrentUser, kTaskbarKey, "Visible", std::string("1\0\0\0", 4), kRegDword);
  // The 4-byte DWORD is read as the text "1", and the first NUL ends it.
  EXPECT_EQ(ReadTaskbarValue("Visible"), 1);
  Put(RegRoot::kCurrentUser, kTaskbarKey, "Visible", "-12", kRegBinary);
  EXPECT_EQ(ReadTaskbarValue("Visible"), -12);
}

TEST_F(SettingsTest, ReadTaskbarValueOfAnAbsentValueIsZero) {
  EXPECT_EQ(ReadTaskbarValue("DisableToolbar"), 0);
  // A read creates neither the store nor the key.
  EXPECT_FALSE(std::filesystem::exists(env_.registryDir() / "current-user.db"));
  // With the key now present but DisableToolbar still absent, the read must still give 0.
  Put(RegRoot::kCurrentUser, kTaskbarKey, "AutoHide", "1");
  EXPECT_EQ(ReadTaskbarValue("DisableToolbar"), 0);
  EXPECT_EQ(ReadTaskbarValue("AutoHide"), 1);
}

TEST_F(SettingsTest, WriteTaskbarValueStoresTheTextWithoutTerminator) {
  for (int16_t nValue :
       {int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{402}, int16_t{-32768}, int16_t{32767}}) {
    // WriteTaskbarValue returns 0 on success.
    ASSERT_EQ(WriteTaskbarValue("curright", nValue), 0);
    int32_t nStatus = -1;
    uint32_t nType = 0;
    std::string strData = Get(RegRoot::kCurrentUser, kTaskbarKey, "curright", &nStatus, &nType);
    EXPECT_EQ(nStatus, kRegSuccess);
    EXPECT_EQ(nType, kRegSz);
    // Comparing with to_string's exact length proves that no trailing NUL was stored.
    EXPECT_EQ(strData, std::to_string(nValue));  // "-1" is the two bytes '-' '1'
    // Reading back what was written must give the same value at both ends of the int16_t range.
    EXPECT_EQ(ReadTaskbarValue("curright"), nValue);
  }
}

TEST_F(SettingsTest, ReadSolutionUrl) {
  char szUrl[kSettingsTextBufferSize];
  // The 'x' filler has no NUL, so EXPECT_STREQ would overrun or fail if the call did not both
  // write and terminate the buffer.
  memset(szUrl, 'x', sizeof szUrl);
  // With no stored link, the call returns false but still copies the default into the buffer.
  EXPECT_FALSE(ReadSolutionUrl(szUrl));
  EXPECT_STREQ(szUrl, kDefaultSolutionUrl);
  // Reading never creates the machine-wide store.
  EXPECT_FALSE(
      std::filesystem::exists(corvane::platform::RegistryFilePath(RegRoot::kLocalMachine)));

  // Only the machine-wide root is consulted for the link.
  Put(RegRoot::kLocalMachine, kTaskbarKey, "SolutionURL", "file:///opt/corvane/solutions.html");
  EXPECT_TRUE(ReadSolutionUrl(szUrl));
  EXPECT_STREQ(szUrl, "file:///opt/corvane/solutions.html");

  // The per-user key of the same name is not where it is read from.
  Put(RegRoot::kCurrentUser, kTaskbarKey, "SolutionURL", "https://user.example/");
  EXPECT_TRUE(ReadSolutionUrl(szUrl));
  EXPECT_STREQ(szUrl, "file:///opt/corvane/solutions.html");

  // A link that does not fit the buffer leaves the default.
  Put(RegRoot::kLocalMachine, kTaskbarKey, "SolutionURL", "https://" + std::string(300, 'a'));
  EXPECT_FALSE(ReadSolutionUrl(szUrl));
  EXPECT_STREQ(szUrl, kDefaultSolutionUrl);
}

TEST_F(SettingsTest, StartupEntryKeepsThePathUnquotedAndWritesTheDesktopEntry) {
  struct Case {
    std::string strCommandLine;
    std::string strExec;
  };
  // Paths with reserved characters are quoted in Exec, while arguments after them stay outside the
  // quotes. In these cases % is doubled and $ is preceded by a backslash that is itself doubled.
  const Case aCases[] = {
      {"/usr/bin/vantrel", "/usr/bin/vantrel"},
      {"/opt/Corvane Suite/bin/vantrel -auto", "\"/opt/Corvane Suite/bin/vantrel\" -auto"},
      {"/opt/Corvane Suite/bin/vantrel", "\"/opt/Corvane Suite/bin/vantrel\""},
      {"/opt/100% $pecial/vantrel -auto", "\"/opt/100%% \\\\$pecial/vantrel\" -auto"},
  };
  for (const Case& c : aCases) {
    ASSERT_TRUE(SetStartupEntry(kStartupValueName, c.strCommandLine.c_str()));
    int32_t nStatus = -1;
    uint32_t nType = 0;
    // The check reads the value "CorvaneStartup", so it relies on kStartupValueName naming that
    // value. The run value keeps the command line verbatim, without any quoting.
    EXPECT_EQ(Get(RegRoot::kCurrentUser, kRunKey, "CorvaneStartup", &nStatus, &nType),
              c.strCommandLine);
    EXPECT_EQ(nType, kRegSz);
    std::string strFile = ReadFile(AutostartFile());
    // The newlines on both sides make the match cover a whole Exec line.
    EXPECT_NE(strFile.find("\nExec=" + c.strExec + "\n"), std::string::npos) << strFile;
    // rfind with position 0 succeeds only if the file begins with this header.
    EXPECT_EQ(strFile.rfind("[Desktop Entry]\nType=Application\nName=Lumora Toolbar\n", 0), 0u);
  }
}

TEST_F(SettingsTest, AutostartFileIsAValidDesktopEntry) {
  if (access("/usr/bin/desktop-file-validate", X_OK) != 0)
    GTEST_SKIP() << "desktop-file-validate is not installed";
  ASSERT_TRUE(SetStartupEntry(kStartupValueName, "/opt/My \"Apps\"/vantrel -auto"));
  // The path is single-quoted for the shell, and 2>&1 folds the validator's complaints into
  // strOutput for the failure message.
  std::string strCommand = "/usr/bin/desktop-file-validate '" + AutostartFile() + "' 2>&1";
  FILE* pPipe = popen(strCommand.c_str(), "r");
  ASSERT_NE(pPipe, nullptr);
  std::string strOutput;
  char aBuf[256];
  size_t n;
  while ((n = fread(aBuf, 1, sizeof aBuf, pPipe)) > 0) strOutput.append(aBuf, n);
  // pclose gives a wait status, so the exit code is only meaningful after WIFEXITED.
  int nStatus = pclose(pPipe);
  EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << strOutput;
}

TEST_F(SettingsTest, RemoveStartupEntry) {
  // A neighbouring value proves that removal touches only its own value.
  Put(RegRoot::kCurrentUser, kRunKey, "OtherProgram", "/usr/bin/other");
  // Absent: false, nothing else changes.
  EXPECT_FALSE(RemoveStartupEntry(kStartupValueName));
  EXPECT_EQ(Get(RegRoot::kCurrentUser, kRunKey, "OtherProgram"), "/usr/bin/other");

  ASSERT_TRUE(SetStartupEntry(kStartupValueName, "/usr/bin/vantrel -auto"));
  ASSERT_TRUE(std::filesystem::exists(AutostartFile()));
  EXPECT_TRUE(RemoveStartupEntry(kStartupValueName));
  int32_t nStatus = -1;
  Get(RegRoot::kCurrentUser, kRunKey, "CorvaneStartup", &nStatus);
  // A removed value reads back as kRegFileNotFound, not as an empty string.
  EXPECT_EQ(nStatus, kRegFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(AutostartFile()));
  EXPECT_EQ(Get(RegRoot::kCurrentUser, kRunKey, "OtherProgram"), "/usr/bin/other");
  // A second removal finds nothing and reports false.
  EXPECT_FALSE(RemoveStartupEntry(kStartupValueName));
}

TEST_F(SettingsTest, OtherRunValuesHaveNoDesktopEntry) {
  // Only kStartupValueName gets a desktop entry; other names write the run value alone.
  ASSERT_TRUE(SetStartupEntry("SomethingElse", "/usr/bin/else"));
  EXPECT_EQ(Get(RegRoot::kCurrentUser, kRunKey, "SomethingElse"), "/usr/bin/else");
  EXPECT_FALSE(std::filesystem::exists(env_.configHome() / "autostart"));
  EXPECT_TRUE(RemoveStartupEntry("SomethingElse"));
}

TEST_F(SettingsTest, StartupCommandLineIsTheExecutablePath) {
  // /proc/self/exe resolves to the running test binary, which is what StartupCommandLine reports.
  std::string strExe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(StartupCommandLine(false), strExe);
  // With true, " -auto" is appended after a single space.
  EXPECT_EQ(StartupCommandLine(true), strExe + " -auto");
}

TEST(ExecQuotingTest, QuotesReservedCharactersAndEscapesTheKeyFileString) {
  struct Case {
    std::vector<std::string> argv;
    std::string strExpected;
  };
  const Case aCases[] = {
      {{"/usr/bin/vantrel"}, "/usr/bin/vantrel"},
      {{"/usr/bin/vantrel", "-auto"}, "/usr/bin/vantrel -auto"},
      {{"/a b/c"}, "\"/a b/c\""},
      {{"/a\"b"}, "\"/a\\\\\"b\""},  // \" then the backslash doubled
      {{"/a`b$c"}, "\"/a\\\\`b\\\\$c\""},
      {{"/a\\b"}, "\"/a\\\\\\\\b\""},  // one backslash becomes four
      {{"/50%"}, "/50%%"},
      {{"/x", ""}, "/x \"\""},
      {{"/new\nline"}, "\"/new\\nline\""},
      {{"/it's"}, "\"/it's\""},
  };
  for (const Case& c : aCases)
    EXPECT_EQ(corvane::platform::FormatExecLine(c.argv), c.strExpected) << c.argv[0];
}

TEST(AutostartPathTest, FollowsXdgConfigHomeOrHome) {
  corvane_test::ScopedSetEnv home("HOME", "/home/someone");
  {
    // The inner block restores XDG_CONFIG_HOME before the relative case; the trailing slash of
    // /cfg/ gives no double slash.
    corvane_test::ScopedSetEnv config("XDG_CONFIG_HOME", "/cfg/");
    EXPECT_EQ(corvane::platform::AutostartEntryPath("x"), "/cfg/autostart/x.desktop");
  }
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME/.config.
  corvane_test::ScopedSetEnv config("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ(corvane::platform::AutostartEntryPath("x"),
            "/home/someone/.config/autostart/x.desktop");
}

}  // namespace
