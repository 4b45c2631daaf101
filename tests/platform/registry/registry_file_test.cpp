// The .reg text form: exact export, import features and errors, and the
// export -> import round trip into an empty store.
#include "platform/registry_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/registry.h"
#include "scoped_env.h"

namespace corvane::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters of text as bytes; a string_view built with an explicit length keeps its
// embedded NULs, while a plain literal stops at its first NUL, so B("402") gives three bytes and
// no terminator.
Bytes B(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Everything a tree holds: "path" -> values (name -> type, bytes), with the
// names as stored.
using Dump = std::map<std::string, std::map<std::string, std::pair<uint32_t, Bytes>>>;

// Records every value of the key at strPath and, recursively, of all its subkeys into pDump, under
// "RootName\path". A failed ASSERT here returns only from this call, so that branch is skipped
// while the caller goes on.
void DumpKey(RegRoot root, const std::string& strPath, Dump* pDump) {
  RegKey key;
  ASSERT_EQ(RegKey::Open(root, strPath, &key), kRegSuccess) << strPath;
  // The entry is created even for a key without values, so empty keys still show up in the dump
  // and a round trip must recreate them.
  auto& values = (*pDump)[std::string(RegRootName(root)) + "\\" + strPath];
  std::string strName;
  uint32_t nType = 0;
  Bytes data;
  // Enumerates by rising index until the call stops reporting success; the out-parameters are
  // reused for each value.
  for (uint32_t i = 0; key.EnumValue(i, &strName, &nType, &data) == kRegSuccess; ++i)
    values[strName] = {nType, data};
  std::vector<std::string> vecSubkeys;
  // All subkey names are collected first and only then descended into.
  for (uint32_t i = 0; key.EnumKey(i, &strName) == kRegSuccess; ++i) vecSubkeys.push_back(strName);
  for (const std::string& strSub : vecSubkeys)
    DumpKey(root, strPath.empty() ? strSub : strPath + "\\" + strSub, pDump);
}

// Creates the key if needed and writes one value; a failed ASSERT ends only this helper, not the
// calling test.
void Set(RegRoot root, const std::string& strPath, const std::string& strName, uint32_t nType,
         const Bytes& data) {
  RegKey key;
  ASSERT_EQ(RegKey::Create(root, strPath, &key), kRegSuccess);
  ASSERT_EQ(key.SetValue(strName, nType, data.data(), static_cast<uint32_t>(data.size())),
            kRegSuccess);
}

TEST(RegFileTest, ExportWritesTheDocumentedLayout) {
  corvane_test::ScopedCorvaneEnv env;
  // The five bytes include the terminator, so the value prints as plain text: @="home".
  Set(RegRoot::kCurrentUser, "Software\\Corvane", "", kRegSz, B(std::string_view("home\0", 5)));
  Set(RegRoot::kCurrentUser, "Software\\Corvane", "Path \"q\"", kRegSz,
      B(std::string_view("C:\\dir\0", 7)));
  // The DWORD bytes are little-endian: {0x2a,0,0,0x80} prints as dword:8000002a.
  Set(RegRoot::kCurrentUser, "Software\\Corvane", "Count", kRegDword, {0x2a, 0, 0, 0x80});
  // With no terminating NUL the data cannot print as a quoted string, so it comes out as a typed
  // byte list, hex(1):34,30,32.
  Set(RegRoot::kCurrentUser, "Software\\Corvane", "Raw", kRegSz, B("402"));  // no terminator
  Set(RegRoot::kCurrentUser, "Software\\Corvane\\Sub", "Big", kRegQword, {1, 0, 0, 0, 0, 0, 0, 0});
  // Thirty bytes: the expected text breaks after 22 of them with a trailing backslash and
  // continues on a line indented by two blanks.
  Set(RegRoot::kCurrentUser, "Software\\Corvane\\Sub", "Long", kRegBinary, Bytes(30, 0xab));

  std::string strText;
  // The path is asked for in lower case; the section header keeps that spelling, while the subkey
  // "Sub" keeps its stored one. Values come out sorted, with the default value "@" first.
  ASSERT_EQ(RegExportText(RegRoot::kCurrentUser, "software\\corvane", &strText), kRegSuccess);
  EXPECT_EQ(strText,
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_CURRENT_USER\\software\\corvane]\n"
            "@=\"home\"\n"
            "\"Count\"=dword:8000002a\n"
            "\"Path \\\"q\\\"\"=\"C:\\\\dir\"\n"
            "\"Raw\"=hex(1):34,30,32\n"
            "\n"
            "[HKEY_CURRENT_USER\\software\\corvane\\Sub]\n"
            "\"Big\"=hex(b):01,00,00,00,00,00,00,00\n"
            "\"Long\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\n"
            "  ab,ab,ab,ab,ab,ab,ab,ab\n"
            "\n");
  EXPECT_EQ(RegExportText(RegRoot::kCurrentUser, "Software\\Missing", &strText), kRegFileNotFound);
}

TEST(RegFileTest, ExportThenImportIntoAnEmptyStoreIsExact) {
  struct Value {
    RegRoot root;
    const char* szPath;
    std::string strName;
    uint32_t nType;
    Bytes data;
  };
  // The values cover edge cases: empty and lone-NUL strings, an inner NUL, a newline, Latin-1
  // bytes that are not UTF-8, a string without terminator, a two-byte DWORD, an unknown type, a
  // long binary, a key holding only an empty value, and a second root.
  const std::vector<Value> kValues = {
      {RegRoot::kCurrentUser, "Software\\Corvane\\RecentlyUsed", "RecentApps0", kRegSz,
       B(std::string_view("C:\\app.exe|App\0", 15))},
      {RegRoot::kCurrentUser, "Software\\Corvane\\RecentlyUsed", "", kRegSz, {}},
      {RegRoot::kCurrentUser, "Software\\Corvane\\RecentlyUsed", "nul", kRegSz, {0}},
      {RegRoot::kCurrentUser, "Software\\Corvane\\RecentlyUsed", "inner nul", kRegSz,
       B(std::string_view("a\0b\0", 4))},
      {RegRoot::kCurrentUser, "Software\\Corvane\\RecentlyUsed", "two lines", kRegSz,
       B(std::string_view("a\nb\0", 4))},
      {RegRoot::kCurrentUser,
       "Software\\Corvane\\RecentlyUsed",
       "latin1",
       kRegSz,
       {0xe9, 't', 0xe9, 0}},
      {RegRoot::kCurrentUser, "Software\\Corvane\\Taskbar", "Position", kRegSz, B("3")},
      {RegRoot::kCurrentUser, "Software\\Corvane\\Taskbar", "Ünïcødé \\ \"name\"", kRegSz,
       B(std::string_view("grüße\0", 8))},
      {RegRoot::kCurrentUser, "Software\\Corvane\\Taskbar", "short dword", kRegDword, {1, 2}},
      {RegRoot::kCurrentUser, "Software\\Corvane\\Taskbar", "dword", kRegDword, {1, 2, 3, 4}},
      {RegRoot::kCurrentUser, "Software\\Corvane\\Taskbar", "qword", kRegQword, Bytes(8, 0xfe)},
      {RegRoot::kCurrentUser, "Software\\Corvane\\Taskbar", "expand", kRegExpandSz,
       B(std::string_view("%HOME%\0", 7))},
      {RegRoot::kCurrentUser, "Software\\Corvane\\Taskbar", "multi", kRegMultiSz,
       B(std::string_view("a\0b\0\0", 5))},
      {RegRoot::kCurrentUser, "Software\\Corvane\\Taskbar", "none", kRegNone, {}},
      {RegRoot::kCurrentUser, "Software\\Corvane\\Taskbar", "big binary", kRegBinary,
       Bytes(1000, 0x5c)},
      {RegRoot::kCurrentUser, "Software\\Corvane\\Taskbar", "odd type", 0xdeadbeef, {7}},
      {RegRoot::kCurrentUser, "Software\\Empty\\Deeper", "", kRegBinary, {}},
      {RegRoot::kLocalMachine, "Software\\Corvane\\Taskbar", "SolutionURL", kRegSz,
       B(std::string_view("https://example.org/a=b;c\0", 26))},
  };
  std::vector<std::pair<RegRoot, Dump>> vecBefore;
  std::string strText;
  {
    // This store lives only until the closing brace, so the import below goes into a fresh, empty
    // one.
    corvane_test::ScopedCorvaneEnv env;
    for (const Value& v : kValues) Set(v.root, v.szPath, v.strName, v.nType, v.data);
    for (RegRoot root : {RegRoot::kCurrentUser, RegRoot::kLocalMachine}) {
      Dump dump;
      DumpKey(root, "", &dump);
      vecBefore.emplace_back(root, dump);
    }
    ASSERT_EQ(RegExportText(RegRoot::kCurrentUser, "", &strText), kRegSuccess);
    // Both exports land in the same strText; the single import below restores both roots, so the
    // test relies on this call adding to the text rather than replacing it.
    ASSERT_EQ(RegExportText(RegRoot::kLocalMachine, "", &strText, false), kRegSuccess);
  }
  corvane_test::ScopedCorvaneEnv empty;
  std::string strError;
  ASSERT_EQ(RegImportText(strText, &strError), kRegSuccess) << strError << "\n" << strText;
  for (const auto& [root, dumpBefore] : vecBefore) {
    Dump dumpAfter;
    DumpKey(root, "", &dumpAfter);
    EXPECT_EQ(dumpAfter, dumpBefore) << RegRootName(root);
  }
  std::string strAgain;
  ASSERT_EQ(RegExportText(RegRoot::kCurrentUser, "", &strAgain), kRegSuccess);
  ASSERT_EQ(RegExportText(RegRoot::kLocalMachine, "", &strAgain, false), kRegSuccess);
  // A second export after the import must match the first byte for byte.
  EXPECT_EQ(strAgain, strText);
}

TEST(RegFileTest, ImportDeletesContinuesAndSkipsComments) {
  corvane_test::ScopedCorvaneEnv env;
  Set(RegRoot::kCurrentUser, "Old\\Tree", "v", kRegSz, B("x"));
  Set(RegRoot::kCurrentUser, "Keep", "gone", kRegSz, B("x"));
  Set(RegRoot::kCurrentUser, "Keep", "stays", kRegSz, B("x"));
  // The text exercises a UTF-8 byte order mark, CRLF line ends, a comment, deleting a whole key
  // and one that does not exist, the HKCU short form, deleting a present and an absent value,
  // blanks around '=', a continued byte list with upper-case digits, and a short dword.
  const std::string strText =
      "\xef\xbb\xbfWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; a comment\r\n"
      "[-HKEY_CURRENT_USER\\Old]\r\n"
      "[-HKCU\\Never\\There]\r\n"
      "[HKCU\\Keep]\r\n"
      "\"gone\"=-\r\n"
      "\"absent\"=-\r\n"
      "\"bytes\" = hex:01,02,\\\r\n"
      "    0A,  ff\r\n"
      "\"short\"=dword:2A\r\n"
      "[HKEY_CLASSES_ROOT\\.vtl]\r\n"
      "@=\"Vantrel.Document\"\r\n";
  std::string strError;
  ASSERT_EQ(RegImportText(strText, &strError), kRegSuccess) << strError;

  RegKey key;
  // The deleted key is gone together with its subkey Tree.
  EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Old", &key), kRegFileNotFound);
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Keep", &key), kRegSuccess);
  Bytes data;
  uint32_t nType = 0;
  EXPECT_EQ(key.QueryValue("gone", nullptr, &data), kRegFileNotFound);
  EXPECT_EQ(key.QueryValue("stays", nullptr, &data), kRegSuccess);
  ASSERT_EQ(key.QueryValue("bytes", &nType, &data), kRegSuccess);
  EXPECT_EQ(nType, kRegBinary);
  EXPECT_EQ(data, (Bytes{1, 2, 10, 0xff}));
  ASSERT_EQ(key.QueryValue("short", &nType, &data), kRegSuccess);
  EXPECT_EQ(nType, kRegDword);
  // dword:2A is padded out to four little-endian bytes.
  EXPECT_EQ(data, (Bytes{0x2a, 0, 0, 0}));
  // Writes to HKEY_CLASSES_ROOT land below HKEY_CURRENT_USER\Software\Classes.
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software\\Classes\\.vtl", &key), kRegSuccess);
  ASSERT_EQ(key.QueryValue("", &nType, &data), kRegSuccess);
  // The imported string gets its terminating NUL: 17 bytes for 16 characters.
  EXPECT_EQ(data, B(std::string_view("Vantrel.Document\0", 17)));
}

// A faulty text changes nothing, even where its first lines were fine.
TEST(RegFileTest, FaultyTextIsRejectedWhole) {
  corvane_test::ScopedCorvaneEnv env;
  const std::string kHeader = "Windows Registry Editor Version 5.00\n\n[HKCU\\Good]\n\"a\"=\"1\"\n";
  struct Case {
    std::string strText;
    const char* szError;
  };
  const Case kCases[] = {
      {"", "line 1: not a .reg text"},
      {std::string("\xff\xfeW\0i\0", 6), "line 1: UTF-16 text is not read here"},
      {"[HKCU\\Good]\n\"a\"=\"1\"\n", "line 1: not a .reg text"},
      {kHeader + "\"b\"=dword:123456789\n", "line 5: dword needs"},
      {kHeader + "\"b\"=dword:12x4\n", "line 5: bad hexadecimal digit"},
      {kHeader + "\"b\"=hex:1,2,300\n", "line 5: bad byte list"},
      {kHeader + "\"b\"=hex:1,,2\n", "line 5: bad byte list"},
      {kHeader + "\"b\"=hex(zz):01\n", "line 5: bad type"},
      {kHeader + "\"b\"=hex:01,\\\n", "line 5: the byte list continues past the end"},
      {kHeader + "\"b\"=\"open\n", "line 5: unterminated text"},
      {kHeader + "\"b\"=\"x\" y\n", "line 5: unexpected characters"},
      {kHeader + "\"b=\"x\"\n", "line 5: expected '='"},
      {kHeader + "b=\"x\"\n", "line 5: expected a key"},
      {kHeader + "\"b\"=word:1\n", "line 5: unknown value data"},
      {kHeader + "[HKU\\Other]\n", "line 5: unknown root key"},
      {kHeader + "[HKCU\\Open\n", "line 5: a key line must end"},
      {kHeader + "[-HKCU]\n", "line 5: a root key cannot be deleted"},
      {kHeader + "[-HKCU\\Good]\n\"c\"=\"1\"\n", "line 6: a value line outside a key section"},
      {"Windows Registry Editor Version 5.00\n\"a\"=\"1\"\n", "line 2: a value line outside"},
  };
  for (const Case& c : kCases) {
    std::string strError;
    EXPECT_EQ(RegImportText(c.strText, &strError), kRegInvalidParameter) << c.strText;
    // Only the start of the message is compared, so wording after the given prefix may change
    // freely.
    EXPECT_EQ(strError.substr(0, strlen(c.szError)), c.szError) << c.strText;
  }
  RegKey key;
  EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Good", &key), kRegFileNotFound);
}

// Key names that end in a blank, a tab or CR (or start with a blank) go
// through export and import exactly.
TEST(RegFileTest, KeyNamesKeepTheirBlanksThroughExportAndImport) {
  // Leading and trailing blanks, a tab, a CR and a ']' are the forms a line-based reader would
  // trim or misread.
  const std::vector<std::string> kNames = {"end ",     "end\t",  "end\r", " start",
                                           "mid dle ", "brace]", "x \t\r"};
  std::string strText;
  {
    corvane_test::ScopedCorvaneEnv env;
    for (const std::string& strName : kNames)
      Set(RegRoot::kCurrentUser, "Software\\" + strName, "v " + strName, kRegSz, B("x"));
    ASSERT_EQ(RegExportText(RegRoot::kCurrentUser, "", &strText), kRegSuccess);
  }
  corvane_test::ScopedCorvaneEnv empty;
  std::string strError;
  ASSERT_EQ(RegImportText(strText, &strError), kRegSuccess) << strError;
  for (const std::string& strName : kNames) {
    RegKey key;
    EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software\\" + strName, &key), kRegSuccess)
        << "[" << strName << "]";
  }
  std::vector<std::string> vecNames;
  RegKey software;
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software", &software), kRegSuccess);
  std::string strName;
  for (uint32_t i = 0; software.EnumKey(i, &strName) == kRegSuccess; ++i)
    vecNames.push_back(strName);
  // An equal count shows the import made no extra keys, such as trimmed variants of these names.
  EXPECT_EQ(vecNames.size(), kNames.size());
  std::string strAgain;
  ASSERT_EQ(RegExportText(RegRoot::kCurrentUser, "", &strAgain), kRegSuccess);
  EXPECT_EQ(strAgain, strText);
}

// One depth rule for the stored path: a key too deep once HKEY_CLASSES_ROOT
// is mapped below HKEY_CURRENT_USER is refused, and the store stays sound.
TEST(RegFileTest, TooDeepClassesRootKeyIsRefusedAndTheStoreStaysSound) {
  corvane_test::ScopedCorvaneEnv env;
  Set(RegRoot::kCurrentUser, "Software\\Corvane", "v", kRegSz, B("x"));
  std::string strPath;
  // 512 components of "\d"; mapped below HKEY_CURRENT_USER\Software\Classes the path gets deeper
  // still and must be refused.
  for (int i = 0; i < 512; ++i) strPath += "\\d";
  std::string strError;
  EXPECT_EQ(RegImportText("Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT" + strPath +
                              "]\n\"v\"=\"1\"\n",
                          &strError),
            kRegInvalidParameter);
  RegKey key;
  // Not even the Classes key was created, so the refusal came before anything was written.
  EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software\\Classes", &key), kRegFileNotFound);
  std::string strText;
  // Exporting the whole tree still works after the refused import.
  EXPECT_EQ(RegExportText(RegRoot::kCurrentUser, "", &strText), kRegSuccess);
}

// Peak memory of fn() run in a child process, above what the child had at
// its start, in bytes; -1 when it cannot be measured. The child reports
// fn()'s result in the exit status (0 = as expected).
struct PeakResult {
  // Both fields keep -1 when the pipe cannot be made or nothing was reported.
  int nExit = -1;
  int64_t nPeakGrowth = -1;
};

// Returns the number after szField in /proc/self/status, converted from kB to bytes; for "VmRSS:
// 2048 kB" stoll skips the blanks and stops at " kB", giving 2048 * 1024 = 2097152. Returns -1
// when the field is absent.
int64_t StatusField(const char* szField) {
  std::ifstream in("/proc/self/status");
  std::string strLine;
  while (std::getline(in, strLine))
    if (strLine.rfind(szField, 0) == 0) return std::stoll(strLine.substr(strlen(szField))) * 1024;
  return -1;
}

PeakResult MeasurePeak(const std::function<bool()>& fn) {
  int aPipe[2];
  PeakResult result;
  if (pipe2(aPipe, O_CLOEXEC) != 0) return result;
  // Flushes stdio buffers before fork so buffered output is not written twice, once by each
  // process.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(aPipe[0]);
    // Reset the peak to the current size (Linux 4.0 and later).
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    int64_t nBase = StatusField("VmRSS:");
    bool bOk = fn();
    // Growth is the peak size minus the size just after the peak was reset.
    int64_t nGrowth = StatusField("VmHWM:") - nBase;
    if (write(aPipe[1], &nGrowth, sizeof nGrowth) != sizeof nGrowth) _exit(3);
    // _exit ends the child without running atexit handlers or flushing the stdio buffers it copied
    // from the parent.
    _exit(bOk ? 0 : 1);
  }
  // The parent must close its own write end: otherwise, if the child died before writing, read
  // would wait forever instead of getting end of file.
  close(aPipe[1]);
  if (read(aPipe[0], &result.nPeakGrowth, sizeof result.nPeakGrowth) != sizeof result.nPeakGrowth)
    result.nPeakGrowth = -1;
  close(aPipe[0]);
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  // A child ended by a signal reports the negative signal number, so a crash can never look like
  // exit 0.
  result.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -WTERMSIG(nStatus);
  return result;
}

// A value larger than a store holds is refused while the text is parsed,
// before any copy of it is made: the import's memory stays well below the
// size of the text.
TEST(RegFileTest, OversizedValueIsRefusedWhileParsing) {
  corvane_test::ScopedCorvaneEnv env;
  // 64 MiB plus one character; as a string with its NUL that is 64 MiB + 2 bytes, just over what a
  // store holds.
  const size_t kTextBytes = (64u << 20) + 1;  // with its NUL, two bytes too many
  std::string strText = "Windows Registry Editor Version 5.00\n\n[HKCU\\Big]\n\"v\"=\"";
  strText.append(kTextBytes, 'a');
  strText += "\"\n\"w\"=\"small\"\n";
  PeakResult result = MeasurePeak([&strText] {
    std::string strError;
    RegStatus status = RegImportText(strText, &strError);
    return status == kRegInvalidParameter &&
           strError == "line 4: the value data is larger than 64 MiB";
  });
  EXPECT_EQ(result.nExit, 0);
  ASSERT_GE(result.nPeakGrowth, 0);
  // One copy of the value would already pass a quarter of the text (about 16 MiB), so staying
  // below shows the value was refused before being copied.
  EXPECT_LT(result.nPeakGrowth, static_cast<int64_t>(kTextBytes / 4))
      << "peak growth " << result.nPeakGrowth << " bytes";
  RegKey key;
  EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Big", &key), kRegFileNotFound);

  // The largest value a store holds is still read.
  std::string strFits = "Windows Registry Editor Version 5.00\n\n[HKCU\\Big]\n\"v\"=\"";
  // 64 MiB - 1 characters plus the NUL make exactly 64 MiB, the size checked below.
  strFits.append(kTextBytes - 2, 'b');
  strFits += "\"\n";
  std::string strError;
  ASSERT_EQ(RegImportText(strFits, &strError), kRegSuccess) << strError;
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Big", &key), kRegSuccess);
  uint32_t cbData = 0;
  // Null type and data pointers ask only for the size.
  ASSERT_EQ(key.QueryValue("v", nullptr, nullptr, &cbData), kRegSuccess);
  EXPECT_EQ(cbData, 64u << 20);
}

// Byte lists keep their forms: continued lines, blanks, a trailing comma.
TEST(RegFileTest, ByteListsParseAcrossContinuedLines) {
  corvane_test::ScopedCorvaneEnv env;
  std::string strError;
  // Blanks around a comma and a trailing comma are accepted; continuation joins "0" and "3" into
  // the byte 03. hex(0) with an empty list gives a typeless, empty value.
  ASSERT_EQ(RegImportText("Windows Registry Editor Version 5.00\n\n[HKCU\\B]\n"
                          "\"a\"=hex:01 , 2,\\\n  0\\\n  3,ff,\n"
                          "\"e\"=hex(0):\n",
                          &strError),
            kRegSuccess)
      << strError;
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "B", &key), kRegSuccess);
  Bytes data;
  uint32_t nType = 0;
  ASSERT_EQ(key.QueryValue("a", &nType, &data), kRegSuccess);
  EXPECT_EQ(data, (Bytes{1, 2, 3, 0xff}));
  ASSERT_EQ(key.QueryValue("e", &nType, &data), kRegSuccess);
  EXPECT_EQ(nType, kRegNone);
  EXPECT_TRUE(data.empty());
}

TEST(RegFileTest, KeyNamesParseAndPrint) {
  struct Case {
    const char* szFull;
    bool bOk;
    RegRoot root;
    const char* szPath;
    const char* szPrinted;
  };
  // Root names match in any case, doubled and trailing backslashes drop out, and a text without a
  // root is refused.
  const Case kCases[] = {
      {"HKCU\\Software\\X", true, RegRoot::kCurrentUser, "Software\\X",
       "HKEY_CURRENT_USER\\Software\\X"},
      {"hklm", true, RegRoot::kLocalMachine, "", "HKEY_LOCAL_MACHINE"},
      {"HKEY_CLASSES_ROOT\\\\.vtl\\", true, RegRoot::kClassesRoot, ".vtl",
       "HKEY_CLASSES_ROOT\\.vtl"},
      {"HKCU\\", true, RegRoot::kCurrentUser, "", "HKEY_CURRENT_USER"},
      {"Software\\X", false, RegRoot::kCurrentUser, "", ""},
      {"", false, RegRoot::kCurrentUser, "", ""},
  };
  for (const Case& c : kCases) {
    // For refused names only the return value is checked, so root and strPath may stay untouched.
    RegRoot root = RegRoot::kCurrentUser;
    std::string strPath;
    ASSERT_EQ(ParseRegKeyName(c.szFull, &root, &strPath), c.bOk) << c.szFull;
    if (!c.bOk) continue;
    EXPECT_EQ(root, c.root) << c.szFull;
    EXPECT_EQ(strPath, c.szPath) << c.szFull;
    // The printed name always uses the long root form and ends without a backslash when the path
    // is empty.
    EXPECT_EQ(RegFullKeyName(root, strPath), c.szPrinted) << c.szFull;
  }
}

}  // namespace
}  // namespace corvane::platform
