/*
 * Tests the configuration layer in two parts. The first part covers the IniText helpers as pure
 * functions on strings: lookup, edit, removal, the writability check and integer parsing. The
 * second part covers ConfigReader and ConfigData against FakeRegistry and a private config folder.
 * ConfigTest installs the fake registry as the process-wide one and resets both classes' static
 * access modes to undecided. As a result, the first object built in a test chooses INI or registry
 * mode from the UseRegistry value. TearDown puts the saved globals back and checks that no
 * Createable instances outlived the test.
 */
#include <palladin/baseobj/configreader.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include <palladin/baseobj/confdat.h>
#include <palladin/util/fileobj.h>

#include "scoped_env.h"

namespace {

using corvane_test::ReadFile;
using corvane_test::WriteFile;
using namespace palladin;

// An in-memory registry: keys compare without regard to case, as the real
// store's do.
class FakeRegistry : public ConfigRegistry {
 public:
  // One stored entry. bDword tells which of ulValue or strValue holds the value; the other one
  // stays 0 or empty.
  struct Value {
    bool bDword;
    uint32_t ulValue;
    std::string strValue;
  };
  // Lowercases each byte. The cast to unsigned char keeps tolower defined for bytes above 127.
  // Keys and names both pass through here, so "General" and "GENERAL" reach the same entry.
  static std::string Fold(std::string str) {
    for (char& c : str) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return str;
  }
  // Maps a folded key path to folded value names and their entries. Tests clear it directly to
  // start from an empty store.
  std::map<std::string, std::map<std::string, Value>> mapKeys;

  // Overwrites any earlier entry of either type under the same folded key and name.
  void PutDword(const std::string& strKey, const std::string& strName, uint32_t ul) {
    mapKeys[Fold(strKey)][Fold(strName)] = {true, ul, ""};
  }
  void PutText(const std::string& strKey, const std::string& strName, const std::string& str) {
    mapKeys[Fold(strKey)][Fold(strName)] = {false, 0, str};
  }
  // Returns a pointer into mapKeys, or nullptr when the key or the name is missing. The pointer
  // stays valid only until the map is changed.
  const Value* Get(const std::string& strKey, const std::string& strName) const {
    auto it = mapKeys.find(Fold(strKey));
    if (it == mapKeys.end()) return nullptr;
    auto itValue = it->second.find(Fold(strName));
    return itValue == it->second.end() ? nullptr : &itValue->second;
  }

  // Tells a missing key (kNoKey) apart from a missing or text-typed value (kNoValue). *pul is
  // written only on kOk. The registry-mode tests rely on this split: a missing section makes
  // GetString return 0.
  int QueryDword(const char* szKey, const char* szName, uint32_t* pul) override {
    if (mapKeys.count(Fold(szKey)) == 0) return kNoKey;
    const Value* pv = Get(szKey, szName);
    if (pv == nullptr || !pv->bDword) return kNoValue;
    *pul = pv->ulValue;
    return kOk;
  }
  // Mirror of QueryDword: a DWORD entry under the name counts as kNoValue here, just as text does
  // there.
  int QueryText(const char* szKey, const char* szName, std::string* pstr) override {
    if (mapKeys.count(Fold(szKey)) == 0) return kNoKey;
    const Value* pv = Get(szKey, szName);
    if (pv == nullptr || pv->bDword) return kNoValue;
    *pstr = pv->strValue;
    return kOk;
  }
  // Creates the key path on demand and never fails, so every registry write the tests make
  // succeeds.
  int SetDword(const char* szKey, const char* szName, uint32_t ul) override {
    PutDword(szKey, szName, ul);
    return kOk;
  }
  int SetText(const char* szKey, const char* szName, const char* sz) override {
    PutText(szKey, szName, sz);
    return kOk;
  }
};

// Registry key the reader uses for section "General". It is the root key with the section name
// appended, as the "New" section in RegistryModeReadsAndWrites shows.
const char kGeneral[] = "SOFTWARE\\Tessaline\\Palladin\\General";

// A private XDG config folder, a fake registry installed, and fresh access
// modes; everything restored afterwards.
class ConfigTest : public ::testing::Test {
 protected:
  // Saves every global before replacing it, so TearDown can restore the state whatever order the
  // tests run in.
  void SetUp() override {
    pcfgregBefore_ = ConfigRegistry::_get_pcfgregThe();
    cReaderModeBefore_ = ConfigReader::cAccessMode;
    cDataModeBefore_ = ConfigData::cAccessMode;
    ConfigRegistry::_set_pcfgregThe(&reg_);
    ConfigReader::cAccessMode = ConfigAccess::kAccessUndecided;
    ConfigData::cAccessMode = ConfigAccess::kAccessUndecided;
    // Taken after the swap, so only objects created during the test body affect the balance
    // checked in TearDown.
    ulInstancesBefore_ = Createable::ulInstanceCount;
  }
  void TearDown() override {
    ConfigRegistry::_set_pcfgregThe(pcfgregBefore_);
    ConfigReader::cAccessMode = cReaderModeBefore_;
    ConfigData::cAccessMode = cDataModeBefore_;
    // A mismatch here means some ref-counted object created in the test was not released.
    EXPECT_EQ(Createable::ulInstanceCount, ulInstancesBefore_);
  }
  // Where the reader looks when its file name has no directory part, as
  // IniModeReadsTheFileAndCopiesIntoTheRegistry shows with the default name.
  std::string UserIni() const { return (env_.configHome() / "palladin" / "palladin.ini").string(); }
  void WriteUserIni(const std::string& str) {
    std::filesystem::create_directories(env_.configHome() / "palladin");
    WriteFile(UserIni(), str);
  }

  // Provides configHome() and root(), which the tests use as the user's config folder and its
  // parent.
  corvane_test::ScopedCorvaneEnv env_;
  FakeRegistry reg_;

 private:
  ConfigRegistry* pcfgregBefore_ = nullptr;
  char cReaderModeBefore_ = 0;
  char cDataModeBefore_ = 0;
  uint32_t ulInstancesBefore_ = 0;
};

// ------------------------------------------------------------------ IniText

TEST(IniTextTest, FindFollowsTheProfileConventions) {
  // Mixes CR LF with LF and includes a key before any section. It also has comments, a line
  // without '=', and a second [general] header that differs only in case.
  const std::string strText =
      "orphan=0\r\n"
      "; a comment\r\n"
      "[General]\r\n"
      "  Name  =  first value  \r\n"
      "name=second\r\n"
      ";Hidden=1\r\n"
      "no equals sign\r\n"
      "Quoted=\"  kept blanks \"\r\n"
      "Single='x'\r\n"
      "Mismatched=\"x'\r\n"
      "Empty=\r\n"
      "Eq=a=b\r\n"
      "[ Other ]\n"
      "Name=other\n"
      "[general]\n"
      "Late=from the second General\n"
      "name=ignored\n";
  // Each row names a lookup and its expected value, or nullptr when Find must return false.
  struct Case {
    const char* szSection;
    const char* szKey;
    const char* szExpected;  // nullptr: not found
  } rgCases[] = {
      {"General", "Name", "first value"},  // blanks trimmed, first match wins
      {"GENERAL", "NAME", "first value"},  // case-insensitive
      {" General ", " Name ", "first value"},
      {"General", "Hidden", nullptr},  // a comment
      {";Hidden", "1", nullptr},
      {"General", "no equals sign", nullptr},
      {"General", "Quoted", "  kept blanks "},
      {"General", "Single", "x"},
      {"General", "Mismatched", "\"x'"},
      {"General", "Empty", ""},
      {"General", "Eq", "a=b"},
      {"Other", "name", "other"},  // LF and CR LF in one text
      {"General", "Late", "from the second General"},
      {"", "orphan", nullptr},  // before any section
      {"Missing", "Name", nullptr},
  };
  for (const Case& c : rgCases) {
    std::string strValue = "untouched";
    bool bFound = IniText::Find(strText, c.szSection, c.szKey, &strValue);
    // The section and key are streamed so a failing row can be identified in the output.
    EXPECT_EQ(bFound, c.szExpected != nullptr) << c.szSection << "/" << c.szKey;
    if (c.szExpected != nullptr) {
      EXPECT_EQ(strValue, c.szExpected) << c.szSection << "/" << c.szKey;
    }
  }
}

// SetValue returns new text and leaves its input alone. The first row shows that a trailing ";
// ..." on a replaced line is dropped, while the "A = " spacing is kept.
TEST(IniTextTest, EditsChangeOnlyWhatTheyMust) {
  struct Case {
    const char* szName;
    std::string strBefore;
    std::string strAfter;
  } rgCases[] = {
      {"replace in place", "; c\n[S]\nA = 1 ; not a comment\nB=2\n", "; c\n[S]\nA = 9\nB=2\n"},
      {"add after the last entry", "[S]\nB=2\n\n[T]\nC=3\n", "[S]\nB=2\nA=9\n\n[T]\nC=3\n"},
      {"add to an empty section", "[S]\n[T]\n", "[S]\nA=9\n[T]\n"},
      {"new section keeps CR LF", "[T]\r\nC=3\r\n", "[T]\r\nC=3\r\n\r\n[S]\r\nA=9\r\n"},
      {"text without a final line end", "[S]\nB=2", "[S]\nB=2\nA=9\n"},
      {"empty text", "", "[S]\nA=9\n"},
      // A lone CR at the end becomes part of a line end: the last value
      // stays as it read before.
      {"text ending in a lone CR", "[S]\r\nB=2\r\r", "[S]\r\nB=2\r\r\nA=9\r\n"},
      {"new section after a lone CR", "[T]\nC=3\r", "[T]\nC=3\r\n\n[S]\nA=9\n"},
  };
  // Every row sets A=9 in section S, so only the layout of the input varies.
  for (const Case& c : rgCases)
    EXPECT_EQ(IniText::SetValue(c.strBefore, "S", "A", "9"), c.strAfter) << c.szName;
  // Names match without regard to case; the file keeps its spelling.
  EXPECT_EQ(IniText::SetValue("[Sec]\nKey=1\n", "sec", "KEY", "2"), "[Sec]\nKey=2\n");

  // Two sections, both with a key A, so removals must touch only the named section.
  const std::string strText = "[S]\nA=1\nB=2\n[T]\nA=3\n";
  EXPECT_EQ(IniText::RemoveKey(strText, "S", "A"), "[S]\nB=2\n[T]\nA=3\n");
  EXPECT_EQ(IniText::RemoveKey(strText, "S", "Z"), strText);
  // RemoveSection drops the header and its entries up to the next header. The name "s" matches
  // "[S]" without regard to case.
  EXPECT_EQ(IniText::RemoveSection(strText, "s"), "[T]\nA=3\n");
  EXPECT_EQ(IniText::RemoveSection(strText, "T"), "[S]\nA=1\nB=2\n");
}

TEST(IniTextTest, RewritingAValueThatStartsWithBlanksKeepsTheFile) {
  // The same value written again leaves the same text, whatever blanks
  // open it and whatever layout the line had; the value reads back trimmed.
  const char* rgszLead[] = {" ", "\t", "\v", "\f", " \t\v\f "};
  // The starting texts are: no text, a compact line, a spaced line, and a CR LF section where A
  // has a tab after '=' and B follows.
  const char* rgszStart[] = {"", "[S]\nA=1\n", "[S]\nA = 1\n", "[S]\r\nA=\t1\r\nB=2\r\n"};
  for (const char* szLead : rgszLead) {
    for (const char* szStart : rgszStart) {
      SCOPED_TRACE(testing::PrintToString(std::string(szStart) + "|" + szLead));
      const std::string strValue = std::string(szLead) + "x";
      // strOnce is the reference text. A hundred further writes of the same value must reproduce
      // it byte for byte, so blanks must never pile up.
      const std::string strOnce = IniText::SetValue(szStart, "S", "A", strValue);
      std::string str = strOnce;
      for (int i = 0; i < 100; ++i) str = IniText::SetValue(str, "S", "A", strValue);
      EXPECT_EQ(str, strOnce);
      std::string strRead;
      ASSERT_TRUE(IniText::Find(str, "S", "A", &strRead));
      // Find trims, so the leading blanks written with the value are not read back.
      EXPECT_EQ(strRead, "x");
      // A value without blanks in front keeps the line's own spacing.
      EXPECT_EQ(IniText::Find(IniText::SetValue(str, "S", "A", "y"), "S", "A", &strRead), true);
      EXPECT_EQ(strRead, "y");
    }
  }
  // A leading blank in the new value merges into the line's own spacing after '=': " x" and "x"
  // give the same line.
  EXPECT_EQ(IniText::SetValue("[S]\nA = 1\n", "S", "A", " x"), "[S]\nA = x\n");
  EXPECT_EQ(IniText::SetValue("[S]\nA = 1\n", "S", "A", "x"), "[S]\nA = x\n");
}

// IsWritable refuses line breaks and NUL in values. It also refuses names that would read back as
// a header, a comment, another key or nothing at all.
TEST(IniTextTest, IsWritableGuardsTheStructure) {
  struct Case {
    const char* szSection;
    const char* szKey;
    std::string strValue;
    bool bWritable;
  } rgCases[] = {
      {"S", "K", "value with = and ; and ]", true},
      {"S", "K", "two\nlines", false},
      {"S", "K", "cr\rinside", false},
      {"S", "K", std::string("nul\0x", 5), false},
      {"S]x", "K", "v", false},
      {"S", "K=x", "v", false},
      {"S", ";K", "v", false},
      {"S", "[K", "v", false},
      {"", "K", "v", false},
      {"S", "  ", "v", false},
  };
  for (const Case& c : rgCases)
    EXPECT_EQ(IniText::IsWritable(c.szSection, c.szKey, c.strValue), c.bWritable)
        << c.szSection << "/" << c.szKey;
}

// ParseInt reads optional blanks, a sign and leading decimal digits, and clamps to the int32
// range. Hex is not parsed: "0x10" stops at 'x' and gives 0. Only empty or all-blank text gives
// the default 99; "-" and "abc" give 0.
TEST(IniTextTest, ParseIntTable) {
  struct Case {
    const char* szValue;
    int nExpected;
  } rgCases[] = {
      {"12", 12},
      {"12abc", 12},
      {"abc", 0},
      {" -7", -7},
      {"+5", 5},
      {"", 99},
      {"   ", 99},
      {"-", 0},
      {"0x10", 0},
      {"2147483647", 2147483647},
      {"99999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-99999999999", INT32_MIN},
  };
  for (const Case& c : rgCases)
    EXPECT_EQ(IniText::ParseInt(c.szValue, 99), c.nExpected) << "\"" << c.szValue << "\"";
}

// -------------------------------------------------------- modes and files

TEST_F(ConfigTest, IniModeReadsTheFileAndCopiesIntoTheRegistry) {
  // The file has Y and Name but no X, so X tests a missing key.
  WriteUserIni("[General]\nY=12\nName=text value\n");
  // The first reader in the test decides the mode. The fake registry has no UseRegistry, so the
  // mode is INI.
  ConfigReader cfg;
  ASSERT_EQ(ConfigReader::cAccessMode, ConfigAccess::kAccessIni);
  // A missing key gives the default, and that default is still copied into the registry as a
  // DWORD, as the next checks show.
  EXPECT_EQ(cfg.GetInt("General", "X", 7), 7);
  const FakeRegistry::Value* pv = reg_.Get(kGeneral, "X");
  ASSERT_NE(pv, nullptr);
  EXPECT_TRUE(pv->bDword);
  EXPECT_EQ(pv->ulValue, 7u);
  EXPECT_EQ(cfg.GetInt("general", "y", 7), 12);
  EXPECT_EQ(reg_.Get(kGeneral, "Y")->ulValue, 12u);

  char sz[64];
  // Returns the number of characters copied: 10 for "text value".
  EXPECT_EQ(cfg.GetString("General", "Name", "dflt", sz, sizeof sz), 10u);
  EXPECT_STREQ(sz, "text value");
  EXPECT_EQ(reg_.Get(kGeneral, "Name")->strValue, "text value");
  // The default's trailing blanks are trimmed: "dflt  " comes back as "dflt", length 4.
  EXPECT_EQ(cfg.GetString("General", "Missing", "dflt  ", sz, sizeof sz), 4u);
  EXPECT_STREQ(sz, "dflt");
  // Cut to the area.
  EXPECT_EQ(cfg.GetString("General", "Name", "", sz, 5), 4u);
  EXPECT_STREQ(sz, "text");
}

TEST_F(ConfigTest, IniModeWrites) {
  ConfigReader cfg;
  // WriteInt returns 1 on success. The file and section are created, and keys are appended in
  // write order.
  EXPECT_EQ(cfg.WriteInt("Sec", "N", -42), 1);
  EXPECT_EQ(cfg.WriteString("Sec", "S", "hello"), 0);  // always 0
  EXPECT_EQ(ReadFile(UserIni()), "[Sec]\nN=-42\nS=hello\n");
  EXPECT_EQ(cfg.GetInt("Sec", "N", 0), -42);
  // A value that would change the file's structure is refused.
  EXPECT_EQ(cfg.WriteString("Sec", "S", "a\n[Evil]\nX=1"), 0);
  EXPECT_EQ(ReadFile(UserIni()), "[Sec]\nN=-42\nS=hello\n");
  // An absent value removes the key.
  cfg.WriteString("Sec", "S", nullptr);
  EXPECT_EQ(ReadFile(UserIni()), "[Sec]\nN=-42\n");
  // Nothing but the file is left in the folder.
  size_t nEntries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(env_.configHome() / "palladin")) {
    (void)entry;
    ++nEntries;
  }
  EXPECT_EQ(nEntries, 1u);
}

// A path with a directory part is used as given and is not placed under the config folder.
// Appending L keeps the file's CR LF line ends.
TEST_F(ConfigTest, NameWithADirectoryIsUsedAsIs) {
  corvane_test::TempDir dir;
  std::string strPath = dir.str() + "/app.ini";
  WriteFile(strPath, "[S]\r\nK=5\r\n");
  ConfigReader cfg;
  cfg._set_strINIFile(strPath.c_str());
  EXPECT_EQ(cfg.GetInt("S", "K", 0), 5);
  EXPECT_EQ(cfg.WriteInt("S", "L", 6), 1);
  EXPECT_EQ(ReadFile(strPath), "[S]\r\nK=5\r\nL=6\r\n");
  EXPECT_FALSE(std::filesystem::exists(UserIni()));
}

TEST_F(ConfigTest, UnreadableIniGivesDefaultsAndIsNotOverwritten) {
  // A folder where the file should be: it cannot be read.
  std::filesystem::create_directories(UserIni());
  ConfigReader cfg;
  EXPECT_EQ(cfg.GetInt("General", "X", 3), 3);
  char sz[16];
  EXPECT_EQ(cfg.GetString("General", "S", "d", sz, sizeof sz), 1u);
  EXPECT_STREQ(sz, "d");
  // The failed write returns 0 and leaves the folder in place.
  EXPECT_EQ(cfg.WriteInt("General", "X", 1), 0);
  EXPECT_TRUE(std::filesystem::is_directory(UserIni()));

  // An oversized file reads as empty and is not rewritten either.
  std::filesystem::remove(UserIni());
  // The text is kulMaxFileSize semicolons plus the 14-byte header, so it is just over the size
  // limit.
  std::string strBig = "[General]\nX=8\n" + std::string(ProfileFile::kulMaxFileSize, ';');
  WriteUserIni(strBig);
  EXPECT_EQ(cfg.GetInt("General", "X", 3), 3);
  EXPECT_EQ(cfg.WriteInt("General", "X", 1), 0);
  // An unchanged size shows the write did not replace the file.
  EXPECT_EQ(std::filesystem::file_size(UserIni()), strBig.size());
}

// Runs fn() as the unprivileged user "nobody" in a child process (root
// reads and writes everything regardless of permissions). Returns fn()'s
// result, 77 when there is no such user, -1 when the child failed.
template <class Fn>
int RunAsNobody(Fn fn) {
  struct passwd* ppw = getpwnam("nobody");
  // 77 marks that no user "nobody" exists.
  if (ppw == nullptr) return 77;
  uid_t uid = ppw->pw_uid;
  gid_t gid = ppw->pw_gid;
  pid_t pid = fork();
  if (pid == 0) {
    // The group is dropped before the user, because a process that is no longer root cannot change
    // its group. Either failure ends the child with 90. The drop is done only when running as
    // root.
    if (getuid() == 0 && (setgid(gid) != 0 || setuid(uid) != 0)) _exit(90);
    // An exit status carries only its low 8 bits, so results above 255 would wrap.
    _exit(fn() & 0xFF);
  }
  int nStatus = 0;
  // Returns -1 when fork fails, when waitpid fails, or when the child did not exit normally (for
  // example, it was killed by a signal).
  if (pid < 0 || waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus)) return -1;
  return WEXITSTATUS(nStatus);
}

// The base file sits in a root-owned folder with modes 0755 and 0644: nobody can read it but not
// write it. Writes must therefore go to an overlay in the user's own config folder.
TEST_F(ConfigTest, ReadOnlyFolderGetsAUserOverlay) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  corvane_test::TempDir dir;
  chmod(dir.str().c_str(), 0755);
  const std::string strBase = dir.str() + "/palladin.ini";
  WriteFile(strBase, "[S]\nA=1\nB=2\n");
  chmod(strBase.c_str(), 0644);
  // The user's config folder belongs to the user.
  chmod(env_.root().c_str(), 0755);
  struct passwd* ppw = getpwnam("nobody");
  if (ppw == nullptr) GTEST_SKIP() << "no user nobody";
  ASSERT_EQ(chown(env_.configHome().c_str(), ppw->pw_uid, ppw->pw_gid), 0);

  // The lambda runs in the forked child, so it reports through its return value, which RunAsNobody
  // passes back as the exit status.
  int nResult = RunAsNobody([&] {
    ConfigReader cfg;
    cfg._set_strINIFile(strBase.c_str());
    if (cfg.WriteInt("S", "A", 5) != 1) return 1;
    if (cfg.GetInt("S", "A", 0) != 5) return 2;  // the overlay wins
    if (cfg.GetInt("S", "B", 0) != 2) return 3;  // the rest still comes from the file
    // An unreadable file (permissions, not root any more) gives defaults.
    return 0;
  });
  EXPECT_EQ(nResult, 0);
  EXPECT_EQ(ReadFile(strBase), "[S]\nA=1\nB=2\n");
  // The overlay holds only the key that was written. B keeps coming from the base file.
  EXPECT_EQ(ReadFile(UserIni()), "[S]\nA=5\n");
}

TEST_F(ConfigTest, FileWithoutReadPermissionGivesDefaults) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  corvane_test::TempDir dir;
  chmod(dir.str().c_str(), 0777);
  const std::string strPath = dir.str() + "/locked.ini";
  WriteFile(strPath, "[S]\nA=1\n");
  // The folder is 0777 but the file is 0600 and owned by root, so nobody can neither read it nor
  // safely rewrite it.
  chmod(strPath.c_str(), 0600);  // root's, unreadable for nobody
  int nResult = RunAsNobody([&] {
    ConfigReader cfg;
    cfg._set_strINIFile(strPath.c_str());
    if (cfg.GetInt("S", "A", 42) != 42) return 1;
    // Rewriting a file that could not be read would lose A, so the write must fail with 0.
    if (cfg.WriteInt("S", "A", 2) != 0) return 2;  // never replaced by a file that lost A
    return 0;
  });
  EXPECT_EQ(nResult, 0);
  EXPECT_EQ(ReadFile(strPath), "[S]\nA=1\n");
}

TEST_F(ConfigTest, RegistryModeIsChosenOnceFromUseRegistry) {
  reg_.PutDword(kGeneral, "UseRegistry", 1);
  {
    ConfigReader cfg;
    // ConfigReader and ConfigData keep separate static modes.
    EXPECT_EQ(ConfigReader::cAccessMode, ConfigAccess::kAccessRegistry);
    // The twin decides for itself, at its own first object.
    EXPECT_EQ(ConfigData::cAccessMode, ConfigAccess::kAccessUndecided);
  }
  // This change comes after the reader has decided, so only ConfigData, which is still undecided,
  // sees 0.
  reg_.PutDword(kGeneral, "UseRegistry", 0);
  ConfigReader cfg;
  EXPECT_EQ(ConfigReader::cAccessMode, ConfigAccess::kAccessRegistry);  // not decided again
  ConfigData data;
  EXPECT_EQ(ConfigData::cAccessMode, ConfigAccess::kAccessIni);

  // Values other than 1, and other types, mean the INI file.
  struct Case {
    bool bPresent;
    bool bDword;
    uint32_t ul;
    char cMode;
  } rgCases[] = {
      {false, true, 0, ConfigAccess::kAccessIni},
      {true, true, 2, ConfigAccess::kAccessIni},
      {true, false, 1, ConfigAccess::kAccessIni},
      {true, true, 1, ConfigAccess::kAccessRegistry},
  };
  for (const Case& c : rgCases) {
    // ReadAccessMode is called directly for each row and reads the registry each time, without
    // touching either class's stored mode.
    reg_.mapKeys.clear();
    if (c.bPresent && c.bDword) reg_.PutDword(kGeneral, "UseRegistry", c.ul);
    // A text "1" is not a DWORD, so the mode falls back to INI.
    if (c.bPresent && !c.bDword) reg_.PutText(kGeneral, "UseRegistry", "1");
    EXPECT_EQ(ConfigAccess::ReadAccessMode(), c.cMode);
  }
}

TEST_F(ConfigTest, RegistryModeReadsAndWrites) {
  reg_.PutDword(kGeneral, "UseRegistry", 1);
  reg_.PutDword(kGeneral, "N", 31);
  reg_.PutText(kGeneral, "S", "abcdefgh");
  ConfigReader cfg;
  ASSERT_EQ(ConfigReader::cAccessMode, ConfigAccess::kAccessRegistry);
  EXPECT_EQ(cfg.GetInt("General", "N", 1), 31);
  EXPECT_EQ(cfg.GetInt("General", "Missing", 1), 1);
  // A text entry read as an integer gives the default.
  EXPECT_EQ(cfg.GetInt("General", "S", 1), 1);  // not a DWORD
  EXPECT_EQ(cfg.GetInt("NoSuchSection", "N", 1), 1);

  char sz[16];
  // In registry mode a successful GetString returns 1, not the length.
  EXPECT_EQ(cfg.GetString("General", "S", "dflt", sz, sizeof sz), 1u);
  EXPECT_STREQ(sz, "abcdefgh");
  // Bounded and terminated: the value and the default alike.
  memset(sz, 'x', sizeof sz);
  // A 4-byte area gets "abc" and the terminator. sz[4] keeps its fill, showing nothing is written
  // past the limit.
  EXPECT_EQ(cfg.GetString("General", "S", "dflt", sz, 4), 1u);
  EXPECT_STREQ(sz, "abc");
  EXPECT_EQ(sz[4], 'x');
  memset(sz, 'x', sizeof sz);
  EXPECT_EQ(cfg.GetString("General", "Missing", "long default", sz, 5), 1u);
  EXPECT_STREQ(sz, "long");
  EXPECT_EQ(sz[5], 'x');
  // A missing section: 0, the area untouched.
  strcpy(sz, "keep");
  // A missing key leaves the area untouched. Without any registry, by contrast, the default is
  // copied and 0 returned.
  EXPECT_EQ(cfg.GetString("NoSuchSection", "S", "dflt", sz, sizeof sz), 0u);
  EXPECT_STREQ(sz, "keep");

  // Registry writes return 0 even when they succeed, so the return value here does not signal the
  // outcome.
  EXPECT_EQ(cfg.WriteInt("New", "I", 5), 0);
  EXPECT_EQ(cfg.WriteString("New", "T", "text"), 0);
  EXPECT_EQ(reg_.Get("SOFTWARE\\Tessaline\\Palladin\\New", "I")->ulValue, 5u);
  EXPECT_EQ(reg_.Get("SOFTWARE\\Tessaline\\Palladin\\New", "T")->strValue, "text");
  // Nothing went to an INI file.
  EXPECT_FALSE(std::filesystem::exists(UserIni()));
  // Another root key.
  cfg._set_strRootKey("Software\\Other\\");
  EXPECT_EQ(cfg.WriteInt("X", "I", 6), 0);
  EXPECT_EQ(reg_.Get("Software\\Other\\X", "I")->ulValue, 6u);
}

TEST_F(ConfigTest, WithoutARegistryTheModeIsIniAndRegistryReadsGiveDefaults) {
  // With no registry installed, the mode decision reads nothing and falls back to INI.
  ConfigRegistry::_set_pcfgregThe(nullptr);
  WriteUserIni("[General]\nX=4\n");
  ConfigReader cfg;
  EXPECT_EQ(ConfigReader::cAccessMode, ConfigAccess::kAccessIni);
  EXPECT_EQ(cfg.GetInt("General", "X", 0), 4);  // the copy into the registry just fails
  // Registry mode without a registry.
  ConfigReader::cAccessMode = ConfigAccess::kAccessRegistry;
  EXPECT_EQ(cfg.GetInt("General", "X", 9), 9);
  char sz[8] = "keep";
  // Returns 0 but still copies the default into the area.
  EXPECT_EQ(cfg.GetString("General", "X", "default", sz, sizeof sz), 0u);
  EXPECT_STREQ(sz, "default");
  EXPECT_EQ(cfg.WriteInt("General", "X", 1), 0);
  // The write goes nowhere: the INI file keeps its old content.
  EXPECT_EQ(ReadFile(UserIni()), "[General]\nX=4\n");
}

TEST_F(ConfigTest, ConfigDataLivesBesideTheLibrary) {
  const char* szPath = ConfigData::GetConfigFilePath();
  ASSERT_NE(szPath, nullptr);
  // Returning the same pointer twice shows the path is computed once and cached.
  EXPECT_EQ(szPath, ConfigData::GetConfigFilePath());  // computed once
  Dl_info info;
  // dladdr names the shared object that contains GetConfigFilePath. canonical resolves links, so
  // the comparison uses the library's real folder.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&ConfigData::GetConfigFilePath), &info), 0);
  std::filesystem::path pathLib = std::filesystem::canonical(info.dli_fname);
  EXPECT_EQ(std::filesystem::path(szPath), pathLib.parent_path() / "palladin.ini");
  ConfigData data;
  EXPECT_STREQ(data._get_strINIFile()._get_szBuffer(), szPath);
  EXPECT_STREQ(data._get_strRootKey()._get_szBuffer(), "SOFTWARE\\Tessaline\\Palladin\\");
  ConfigReader reader;
  // The reader's default file name is a bare name, which is resolved under the user's config
  // folder.
  EXPECT_STREQ(reader._get_strINIFile()._get_szBuffer(), "palladin.ini");
}

TEST_F(ConfigTest, ConfigDataStringIntoACPString) {
  corvane_test::TempDir dir;
  WriteFile(dir.str() + "/p.ini", "[General]\nName=value\n");
  ConfigData data;
  data._set_strINIFile((dir.str() + "/p.ini").c_str());
  CPString str;
  // The CPString form returns the length, 5 for "value".
  EXPECT_EQ(data.GetString("General", "Name", "d", &str), 5u);
  EXPECT_STREQ(str._get_szBuffer(), "value");
  // Registry mode, missing section: 0 and an empty text.
  ConfigData::cAccessMode = ConfigAccess::kAccessRegistry;
  // In registry mode a missing section gives 0 and empties the string.
  EXPECT_EQ(data.GetString("NoSuchSection", "Name", "d", &str), 0u);
  EXPECT_STREQ(str._get_szBuffer(), "");
  EXPECT_EQ(data.GetString("General", "Name", "d", nullptr), 0u);
}

TEST_F(ConfigTest, InstanceCountsFollowLiveObjects) {
  int32_t nReaders = ConfigReader::nInstanceCount;
  int32_t nDatas = ConfigData::nInstanceCount;
  {
    ConfigReader a;
    // Heap object held by one explicit reference. Release must drop the count immediately, as the
    // next check shows.
    ConfigReader* pb = new ConfigReader;
    pb->AddRef();
    ConfigData c;
    EXPECT_EQ(ConfigReader::nInstanceCount, nReaders + 2);
    EXPECT_EQ(ConfigData::nInstanceCount, nDatas + 1);
    pb->Release();
    EXPECT_EQ(ConfigReader::nInstanceCount, nReaders + 1);
  }
  EXPECT_EQ(ConfigReader::nInstanceCount, nReaders);
  EXPECT_EQ(ConfigData::nInstanceCount, nDatas);
}

TEST_F(ConfigTest, EmptyIniNameGivesTheDefaultOrIsABrokenInvariant) {
  ConfigReader cfg;
  // An empty file name is outside what the reader expects.
  cfg._set_strINIFile("");
  EXPECT_EQ(cfg.GetInt("General", "X", 17), 17);
  char sz[8];
  // EXPECT_EXIT runs the call in a death-test child. It expects exit code 204 and stderr naming
  // the failed length check. GetInt with the same empty name returns the default instead.
  EXPECT_EXIT(cfg.GetString("General", "X", "d", sz, sizeof sz), ::testing::ExitedWithCode(204),
              "strINIFile.Length\\(\\)");
  ConfigReader::cAccessMode = ConfigAccess::kAccessRegistry;
  // An empty root key in registry mode ends the same way, naming strRootKey.
  cfg._set_strRootKey("");
  EXPECT_EXIT(cfg.GetInt("General", "X", 1), ::testing::ExitedWithCode(204),
              "strRootKey.Length\\(\\)");
}

}  // namespace
