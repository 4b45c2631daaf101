// Registry store: value semantics, names, enumeration, deletion, groups and
// damaged files, in one process.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "scoped_env.h"

namespace corvane::platform {
namespace {

using corvane_test::ReadFile;
using Bytes = std::vector<uint8_t>;

// The bytes of text, without a terminating NUL.
Bytes B(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Each test gets a fresh corvane_test::ScopedCorvaneEnv, whose registry folder starts empty, as
// CreateMakesParentsAndOpenNeverCreates checks.
class RegistryTest : public ::testing::Test {
 protected:
  // Creates the key under root, or opens it if present. A failure is recorded with EXPECT, naming
  // the path, and the test goes on.
  RegKey MakeKey(std::string_view path, RegRoot root = RegRoot::kCurrentUser) {
    RegKey key;
    EXPECT_EQ(RegKey::Create(root, path, &key), kRegSuccess) << path;
    return key;
  }

  corvane_test::ScopedCorvaneEnv env_;
};

TEST_F(RegistryTest, FilePathsFollowTheEnvironment) {
  // With CORVANE_REGISTRY_DIR set, the current-user and classes roots share current-user.db, and
  // the machine root has local-machine.db.
  EXPECT_EQ(RegistryFilePath(RegRoot::kCurrentUser),
            (env_.registryDir() / "current-user.db").string());
  EXPECT_EQ(RegistryFilePath(RegRoot::kClassesRoot),
            (env_.registryDir() / "current-user.db").string());
  EXPECT_EQ(RegistryFilePath(RegRoot::kLocalMachine),
            (env_.registryDir() / "local-machine.db").string());
  // An empty CORVANE_REGISTRY_DIR counts as unset. The user file then falls back under the config
  // home, and the machine file to a fixed system path.
  corvane_test::ScopedSetEnv noDir("CORVANE_REGISTRY_DIR", "");
  EXPECT_EQ(RegistryFilePath(RegRoot::kCurrentUser),
            (env_.configHome() / "corvane" / "registry.db").string());
  EXPECT_EQ(RegistryFilePath(RegRoot::kLocalMachine), "/etc/corvane/registry.db");
}

TEST_F(RegistryTest, RootNamesParse) {
  struct Case {
    const char* szName;
    bool bOk;
    RegRoot root;
  };
  // Full and short names match without case. "HKU", the empty name and a name with extra
  // characters are refused.
  const Case kCases[] = {
      {"HKCU", true, RegRoot::kCurrentUser},   {"hkey_current_user", true, RegRoot::kCurrentUser},
      {"HKLM", true, RegRoot::kLocalMachine},  {"HKEY_LOCAL_MACHINE", true, RegRoot::kLocalMachine},
      {"hkcr", true, RegRoot::kClassesRoot},   {"HKEY_CLASSES_ROOT", true, RegRoot::kClassesRoot},
      {"HKU", false, RegRoot::kCurrentUser},   {"", false, RegRoot::kCurrentUser},
      {"HKCUX", false, RegRoot::kCurrentUser},
  };
  for (const Case& c : kCases) {
    RegRoot root = RegRoot::kCurrentUser;
    EXPECT_EQ(ParseRegRoot(c.szName, &root), c.bOk) << c.szName;
    // root is compared only when parsing succeeds.
    if (c.bOk) {
      EXPECT_EQ(root, c.root) << c.szName;
    }
  }
  EXPECT_STREQ(RegRootName(RegRoot::kLocalMachine), "HKEY_LOCAL_MACHINE");
  EXPECT_STREQ(RegStatusText(kRegAccessDenied), "access denied");
  // A status number without a text answers a fixed fallback.
  EXPECT_STREQ(RegStatusText(12345), "unknown error");
}

// Absent, empty and one-NUL values are three states; every type keeps its
// exact bytes.
TEST_F(RegistryTest, ValuesKeepTypeAndExactBytes) {
  RegKey key = MakeKey("Software\\Corvane\\Values");
  struct Case {
    const char* szName;
    uint32_t nType;
    Bytes data;
  };
  // "empty" (zero bytes) and "nul" (one NUL byte) stay distinct from each other and from an absent
  // value. Trailing NULs are stored as part of the data, "odd type" shows that any type number is
  // kept, and "" is the key's default value.
  const Case kCases[] = {
      {"empty", kRegSz, {}},
      {"nul", kRegSz, {0}},
      {"text", kRegSz, B("402")},
      {"terminated", kRegSz, B(std::string_view("abc\0", 4))},
      {"expand", kRegExpandSz, B(std::string_view("%HOME%\0", 7))},
      {"binary", kRegBinary, {0, 1, 2, 0xff, 0}},
      {"dword", kRegDword, {0x78, 0x56, 0x34, 0x12}},
      {"multi", kRegMultiSz, B(std::string_view("a\0bc\0\0", 6))},
      {"qword", kRegQword, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"odd type", 0x12345678u, {9}},
      {"", kRegSz, B("default")},
  };
  for (const Case& c : kCases)
    ASSERT_EQ(key.SetValue(c.szName, c.nType, c.data.data(), static_cast<uint32_t>(c.data.size())),
              kRegSuccess)
        << c.szName;
  // The key is closed and reopened, so every value is read back through a new handle.
  key.Close();

  RegKey reopened;
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software\\Corvane\\Values", &reopened),
            kRegSuccess);
  for (const Case& c : kCases) {
    uint32_t nType = 0;
    // data starts with a sentinel byte 0xee, so equality proves QueryValue replaces the vector's
    // contents rather than appending to them.
    Bytes data{0xee};
    ASSERT_EQ(reopened.QueryValue(c.szName, &nType, &data), kRegSuccess) << c.szName;
    EXPECT_EQ(nType, c.nType) << c.szName;
    EXPECT_EQ(data, c.data) << c.szName;
    // A size-only query: with a null buffer, cbData receives the stored size, and the starting 999
    // shows it is written.
    uint32_t cbData = 999;
    EXPECT_EQ(reopened.QueryValue(c.szName, nullptr, nullptr, &cbData), kRegSuccess);
    EXPECT_EQ(cbData, c.data.size()) << c.szName;
  }
  uint32_t cbData = 7;
  // An absent value answers kRegFileNotFound in both query forms, unlike the empty and one-NUL
  // values above.
  EXPECT_EQ(reopened.QueryValue("absent", nullptr, nullptr, &cbData), kRegFileNotFound);
  Bytes data;
  EXPECT_EQ(reopened.QueryValue("absent", nullptr, &data), kRegFileNotFound);
}

TEST_F(RegistryTest, SetReplacesTypeAndDataAndDeleteRemoves) {
  RegKey key = MakeKey("Software\\Corvane\\Taskbar");
  // A second SetValue under another spelling of the same name replaces both type and data: the
  // text "3" becomes the dword 7.
  ASSERT_EQ(key.SetValue("Position", kRegSz, "3", 1), kRegSuccess);
  uint32_t nDword = 7;
  ASSERT_EQ(key.SetValue("POSITION", kRegDword, &nDword, 4), kRegSuccess);
  uint32_t nType = 0;
  Bytes data;
  ASSERT_EQ(key.QueryValue("position", &nType, &data), kRegSuccess);
  EXPECT_EQ(nType, kRegDword);
  EXPECT_EQ(data, (Bytes{7, 0, 0, 0}));
  std::string strName;
  ASSERT_EQ(key.EnumValue(0, &strName, nullptr, nullptr), kRegSuccess);
  EXPECT_EQ(strName, "Position");  // the first spelling stays

  // Delete matches without case too, and a second delete answers kRegFileNotFound.
  EXPECT_EQ(key.DeleteValue("pOsItIoN"), kRegSuccess);
  EXPECT_EQ(key.QueryValue("Position", nullptr, &data), kRegFileNotFound);
  EXPECT_EQ(key.DeleteValue("Position"), kRegFileNotFound);
}

TEST_F(RegistryTest, BadArgumentsAreRejected) {
  RegKey key = MakeKey("Software\\Args");
  // Null data is refused only when its size is nonzero.
  EXPECT_EQ(key.SetValue("x", kRegBinary, nullptr, 4), kRegInvalidParameter);
  EXPECT_EQ(key.SetValue("x", kRegBinary, nullptr, 0), kRegSuccess);
  // A name with an embedded NUL, or one of 16384 bytes, is refused.
  EXPECT_EQ(key.SetValue(std::string_view("a\0b", 3), kRegSz, "x", 1), kRegInvalidParameter);
  EXPECT_EQ(key.SetValue(std::string(16384, 'n'), kRegSz, "x", 1), kRegInvalidParameter);
  char buf[4];
  // A buffer without a size pointer is refused.
  EXPECT_EQ(key.QueryValue("x", nullptr, buf, nullptr), kRegInvalidParameter);
  RegKey other;
  // A key name of 256 characters is refused, and one of 255 is accepted.
  EXPECT_EQ(RegKey::Create(RegRoot::kCurrentUser, "A\\" + std::string(256, 'k'), &other),
            kRegInvalidParameter);
  EXPECT_EQ(RegKey::Create(RegRoot::kCurrentUser, "A\\" + std::string(255, 'k'), &other),
            kRegSuccess);
  std::string strDeep;
  // 512 names "d", since the trailing separator adds none: exactly the depth limit. One more name,
  // 513 in all, is refused.
  for (int i = 0; i < 512; ++i) strDeep += "d\\";
  EXPECT_EQ(RegKey::Create(RegRoot::kCurrentUser, strDeep, &other), kRegSuccess);
  EXPECT_EQ(RegKey::Create(RegRoot::kCurrentUser, strDeep + "d", &other), kRegInvalidParameter);

  // A default-constructed key is closed, and every operation on it answers kRegInvalidHandle.
  RegKey closed;
  uint32_t cb = 0;
  EXPECT_FALSE(closed.IsOpen());
  EXPECT_EQ(closed.QueryValue("x", nullptr, nullptr, &cb), kRegInvalidHandle);
  EXPECT_EQ(closed.SetValue("x", kRegSz, "", 0), kRegInvalidHandle);
  EXPECT_EQ(closed.DeleteValue("x"), kRegInvalidHandle);
  std::string strName;
  EXPECT_EQ(closed.EnumKey(0, &strName), kRegInvalidHandle);
}

// A buffer too small answers the size needed and writes nothing.
TEST_F(RegistryTest, SmallBufferAnswersMoreData) {
  RegKey key = MakeKey("Software\\Buffers");
  // Size 6 stores "hello" with its NUL.
  ASSERT_EQ(key.SetValue("v", kRegSz, "hello", 6), kRegSuccess);
  struct Case {
    uint32_t cbBuffer;
    RegStatus status;
    uint32_t cbAfter;
  };
  // Buffers of 0 and 5 bytes answer kRegMoreData with the needed 6; buffers of 6 and 16 succeed.
  // cbData is 6 in every case.
  const Case kCases[] = {
      {0, kRegMoreData, 6}, {5, kRegMoreData, 6}, {6, kRegSuccess, 6}, {16, kRegSuccess, 6}};
  for (const Case& c : kCases) {
    // buf starts as all '#', so bytes the call did not write can be seen.
    char buf[16];
    memset(buf, '#', sizeof buf);
    uint32_t cbData = c.cbBuffer;
    uint32_t nType = 0;
    EXPECT_EQ(key.QueryValue("v", &nType, buf, &cbData), c.status) << c.cbBuffer;
    EXPECT_EQ(cbData, c.cbAfter) << c.cbBuffer;
    // The type is reported even when the buffer is too small.
    EXPECT_EQ(nType, kRegSz);
    if (c.status == kRegMoreData) {
      EXPECT_EQ(std::string(buf, sizeof buf), std::string(16, '#')) << c.cbBuffer;
    } else {
      EXPECT_EQ(std::string(buf, 6), std::string("hello\0", 6));
      EXPECT_EQ(std::string(buf + 6, 10), std::string(10, '#'));
    }
  }
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndCasePreserving) {
  // bCreated is true only the first time the key is made.
  bool bCreated = false;
  RegKey key;
  ASSERT_EQ(
      RegKey::Create(RegRoot::kCurrentUser, "Software\\Corvane\\RecentlyUsed", &key, &bCreated),
      kRegSuccess);
  EXPECT_TRUE(bCreated);
  ASSERT_EQ(key.SetValue("RecentApps0", kRegSz, "x", 1), kRegSuccess);

  RegKey again;
  ASSERT_EQ(
      RegKey::Create(RegRoot::kCurrentUser, "SOFTWARE\\corvane\\recentlyused", &again, &bCreated),
      kRegSuccess);
  EXPECT_FALSE(bCreated);
  // path() keeps the spelling given to this handle, while EnumKey below answers the stored
  // spelling, "Corvane".
  EXPECT_EQ(again.path(), "SOFTWARE\\corvane\\recentlyused");
  Bytes data;
  EXPECT_EQ(again.QueryValue("RECENTAPPS0", nullptr, &data), kRegSuccess);
  EXPECT_EQ(data, B("x"));

  RegKey parent;
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "software", &parent), kRegSuccess);
  std::string strName;
  ASSERT_EQ(parent.EnumKey(0, &strName), kRegSuccess);
  EXPECT_EQ(strName, "Corvane");
  // Separators at the ends and doubled ones do not matter.
  RegKey sloppy;
  EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, "\\Software\\\\Corvane\\", &sloppy), kRegSuccess);
}

TEST_F(RegistryTest, CreateMakesParentsAndOpenNeverCreates) {
  RegKey key;
  // Reads and deletes on a store that does not exist answer kRegFileNotFound and create no file.
  EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software", &key), kRegFileNotFound);
  EXPECT_EQ(RegKey::Open(RegRoot::kLocalMachine, "Software", &key), kRegFileNotFound);
  EXPECT_EQ(RegDeleteTree(RegRoot::kCurrentUser, "Software"), kRegFileNotFound);
  EXPECT_TRUE(std::filesystem::is_empty(env_.registryDir()));  // reads created nothing

  bool bCreated = false;
  // Create also makes the missing parents A and A\B.
  ASSERT_EQ(RegKey::Create(RegRoot::kCurrentUser, "A\\B\\C", &key, &bCreated), kRegSuccess);
  EXPECT_TRUE(bCreated);
  EXPECT_TRUE(key.IsOpen());
  EXPECT_EQ(key.root(), RegRoot::kCurrentUser);
  // The empty path opens the root itself.
  for (const char* szPath : {"", "A", "A\\B", "A\\B\\C"}) {
    RegKey opened;
    EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, szPath, &opened), kRegSuccess) << szPath;
  }
  EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, "A\\X", &key), kRegFileNotFound);
  // A failed Open leaves the key closed, even though it was open before.
  EXPECT_FALSE(key.IsOpen());
}

TEST_F(RegistryTest, EnumerationIsInCaseInsensitiveOrder) {
  // The order is case-insensitive: Alpha < ALPHA2 < beta < gamma, where byte order would put
  // ALPHA2 before Alpha.
  RegKey key = MakeKey("E");
  for (const char* szName : {"beta", "Alpha", "gamma", "ALPHA2"}) {
    RegKey sub;
    ASSERT_EQ(RegKey::Create(RegRoot::kCurrentUser, std::string("E\\") + szName, &sub),
              kRegSuccess);
    // "\1\0\0\0" is the dword 1 in little-endian order, four bytes.
    ASSERT_EQ(key.SetValue(szName, kRegDword, "\1\0\0\0", 4), kRegSuccess);
  }
  const std::vector<std::string> kExpected = {"Alpha", "ALPHA2", "beta", "gamma"};
  std::vector<std::string> vecKeys, vecValues;
  std::string strName;
  for (uint32_t i = 0; key.EnumKey(i, &strName) == kRegSuccess; ++i) vecKeys.push_back(strName);
  uint32_t nType = 0;
  Bytes data;
  for (uint32_t i = 0; key.EnumValue(i, &strName, &nType, &data) == kRegSuccess; ++i) {
    vecValues.push_back(strName);
    EXPECT_EQ(nType, kRegDword);
    EXPECT_EQ(data, (Bytes{1, 0, 0, 0}));
  }
  EXPECT_EQ(vecKeys, kExpected);
  EXPECT_EQ(vecValues, kExpected);
  // Index 4 equals the count of four names, so both enumerations answer kRegNoMoreItems.
  EXPECT_EQ(key.EnumKey(4, &strName), kRegNoMoreItems);
  EXPECT_EQ(key.EnumValue(4, &strName, nullptr, nullptr), kRegNoMoreItems);
}

TEST_F(RegistryTest, DeleteTreeRemovesSubkeysAndValues) {
  RegKey deep = MakeKey("T\\Sub\\Deep");
  ASSERT_EQ(deep.SetValue("v", kRegSz, "1", 1), kRegSuccess);
  RegKey sibling = MakeKey("T2");
  ASSERT_EQ(sibling.SetValue("v", kRegSz, "2", 1), kRegSuccess);

  // The path matches without case. T2 shares the prefix T but is not under T, so it stays.
  EXPECT_EQ(RegDeleteTree(RegRoot::kCurrentUser, "t\\SUB"), kRegSuccess);
  RegKey key;
  EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, "T\\Sub", &key), kRegFileNotFound);
  EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, "T", &key), kRegSuccess);
  EXPECT_EQ(RegDeleteTree(RegRoot::kCurrentUser, "T\\Sub"), kRegFileNotFound);
  // Deleting a root itself is refused, both for the current-user root and for the classes root,
  // which lies under it.
  EXPECT_EQ(RegDeleteTree(RegRoot::kCurrentUser, ""), kRegAccessDenied);
  EXPECT_EQ(RegDeleteTree(RegRoot::kClassesRoot, ""), kRegAccessDenied);

  // The handle of a deleted key fails, even once the path exists again.
  Bytes data;
  EXPECT_EQ(deep.QueryValue("v", nullptr, &data), kRegKeyDeleted);
  EXPECT_EQ(deep.SetValue("v", kRegSz, "1", 1), kRegKeyDeleted);
  // Makes a new key at the same path; the old handle stays deleted.
  MakeKey("T\\Sub\\Deep");
  EXPECT_EQ(deep.QueryValue("v", nullptr, &data), kRegKeyDeleted);
  std::string strName;
  EXPECT_EQ(deep.EnumKey(0, &strName), kRegKeyDeleted);
  // A key outside the deleted tree keeps working.
  EXPECT_EQ(sibling.QueryValue("v", nullptr, &data), kRegSuccess);
}

TEST_F(RegistryTest, ClassesRootIsUnderCurrentUser) {
  // The classes root lies at Software\Classes under the current-user root, so .vtl also opens
  // there as .VTL. The 16 bytes carry no NUL.
  RegKey key = MakeKey(".vtl", RegRoot::kClassesRoot);
  ASSERT_EQ(key.SetValue("", kRegSz, "Vantrel.Document", 16), kRegSuccess);
  RegKey same;
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software\\Classes\\.VTL", &same), kRegSuccess);
  Bytes data;
  ASSERT_EQ(same.QueryValue("", nullptr, &data), kRegSuccess);
  EXPECT_EQ(data, B("Vantrel.Document"));
}

TEST_F(RegistryTest, KeyOpenedForReadingRefusesWrites) {
  MakeKey("R");
  RegKey key;
  // Open without the fourth argument gives a read-only handle, and writes through it are refused.
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "R", &key), kRegSuccess);
  EXPECT_EQ(key.SetValue("v", kRegSz, "", 0), kRegAccessDenied);
  EXPECT_EQ(key.DeleteValue("v"), kRegAccessDenied);
  // Reopening with true replaces the handle with a writable one.
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "R", &key, true), kRegSuccess);
  EXPECT_EQ(key.SetValue("v", kRegSz, "", 0), kRegSuccess);
}

TEST_F(RegistryTest, MovedKeyStaysOpen) {
  RegKey key = MakeKey("M");
  // Moving leaves the source closed and the target open on the same key; move assignment does the
  // same.
  RegKey moved(std::move(key));
  EXPECT_FALSE(key.IsOpen());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.SetValue("v", kRegSz, "1", 1), kRegSuccess);
  RegKey target;
  target = std::move(moved);
  uint32_t cb = 0;
  EXPECT_EQ(target.QueryValue("v", nullptr, nullptr, &cb), kRegSuccess);
  EXPECT_EQ(cb, 1u);
}

TEST_F(RegistryTest, TransactionCommitsOrRollsBack) {
  RegKey key = MakeKey("Tx");
  {
    // Everything done between the begin and the end of scope is rolled back unless Commit is
    // called, including a key created with MakeKey.
    RegTransaction tx(RegRoot::kCurrentUser);
    ASSERT_EQ(tx.status(), kRegSuccess);
    ASSERT_EQ(key.SetValue("a", kRegSz, "1", 1), kRegSuccess);
    RegKey sub = MakeKey("Tx\\Sub");
    // Not committed: everything goes.
  }
  uint32_t cb = 0;
  EXPECT_EQ(key.QueryValue("a", nullptr, nullptr, &cb), kRegFileNotFound);
  RegKey sub;
  EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Tx\\Sub", &sub), kRegFileNotFound);

  {
    // Groups nest. An inner group rolls back alone ("b" goes) or commits into the outer one ("c"
    // stays), and the outer Commit keeps "a" and "c".
    RegTransaction outer(RegRoot::kCurrentUser);
    ASSERT_EQ(key.SetValue("a", kRegSz, "1", 1), kRegSuccess);
    {
      RegTransaction inner(RegRoot::kCurrentUser);
      ASSERT_EQ(inner.status(), kRegSuccess);
      ASSERT_EQ(key.SetValue("b", kRegSz, "2", 1), kRegSuccess);
      // Rolled back alone.
    }
    {
      RegTransaction inner(RegRoot::kCurrentUser);
      ASSERT_EQ(key.SetValue("c", kRegSz, "3", 1), kRegSuccess);
      EXPECT_EQ(inner.Commit(), kRegSuccess);
    }
    EXPECT_EQ(outer.Commit(), kRegSuccess);
    // A second Commit of the same group answers kRegInvalidHandle.
    EXPECT_EQ(outer.Commit(), kRegInvalidHandle);
  }
  EXPECT_EQ(key.QueryValue("a", nullptr, nullptr, &cb), kRegSuccess);
  EXPECT_EQ(key.QueryValue("b", nullptr, nullptr, &cb), kRegFileNotFound);
  EXPECT_EQ(key.QueryValue("c", nullptr, nullptr, &cb), kRegSuccess);
}

TEST_F(RegistryTest, FilesAndDirectoriesGetPrivateModes) {
  // With the folder variable empty, the store goes under the config home, where the folder is made
  // 0700.
  corvane_test::ScopedSetEnv noDir("CORVANE_REGISTRY_DIR", "");
  MakeKey("Software");
  auto mode = [](const std::filesystem::path& p) {
    struct stat st;
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(env_.configHome() / "corvane"), 0700u);
  EXPECT_EQ(mode(env_.configHome() / "corvane" / "registry.db"), 0600u);
  // The write-ahead log and its index are as private as the file.
  EXPECT_EQ(mode(env_.configHome() / "corvane" / "registry.db-wal"), 0600u);
  EXPECT_EQ(mode(env_.configHome() / "corvane" / "registry.db-shm"), 0600u);
}

// The machine file is 0644 so every user can read it, and writing it made no current-user file.
TEST_F(RegistryTest, MachineFileIsReadableByAll) {
  MakeKey("Software", RegRoot::kLocalMachine);
  struct stat st;
  ASSERT_EQ(stat((env_.registryDir() / "local-machine.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(stat((env_.registryDir() / "current-user.db").c_str(), &st), -1);
}

// A file that is not a store, or a damaged store, fails every operation
// with kRegBadDb and is left exactly as it was.
TEST_F(RegistryTest, DamagedFilesAreReportedAndKept) {
  std::string strStore;
  // Build a damaged store: a valid header with garbage pages after it.
  {
    corvane_test::TempDir good;
    corvane_test::ScopedSetEnv dir("CORVANE_REGISTRY_DIR", good.str());
    MakeKey("Software");
    strStore = ReadFile(good.path() / "current-user.db");
  }
  ASSERT_GE(strStore.size(), 100u);
  // Keeps the first 100 bytes, the SQLite file header, and replaces everything after it with 8192
  // bytes of 0x5a.
  std::string strDamaged = strStore.substr(0, 100) + std::string(8192, '\x5a');

  struct Case {
    const char* szWhat;
    std::string strBytes;
  };
  const Case kCases[] = {
      {"text file", "this is not a database\n"},
      {"damaged store", strDamaged},
      {"foreign database", "SQLite format 3"},  // replaced below
  };
  // Each case gets a fresh folder holding only the prepared file.
  for (const Case& c : kCases) {
    corvane_test::TempDir dir;
    corvane_test::ScopedSetEnv env("CORVANE_REGISTRY_DIR", dir.str());
    std::filesystem::path file = dir.path() / "current-user.db";
    std::string strBytes = c.strBytes;
    // The "foreign database" case starts from a real store, built in another folder.
    if (std::string_view(c.szWhat) == "foreign database") {
      // A real SQLite file of some other program.
      corvane_test::TempDir other;
      corvane_test::ScopedSetEnv otherEnv("CORVANE_REGISTRY_DIR", other.str());
      MakeKey("X");
      strBytes = ReadFile(other.path() / "current-user.db");
      // Clear the application id (offset 68) so it no longer claims to be ours
      // but keeps its tables.
      ASSERT_GE(strBytes.size(), 72u);
      strBytes.replace(68, 4, std::string(4, '\0'));
    }
    {
      std::ofstream out(file, std::ios::binary);
      out << strBytes;
    }
    RegKey key;
    // Every entry point answers kRegBadDb, including a write group.
    EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software", &key), kRegBadDb) << c.szWhat;
    EXPECT_EQ(RegKey::Create(RegRoot::kCurrentUser, "Software", &key), kRegBadDb) << c.szWhat;
    EXPECT_EQ(RegDeleteTree(RegRoot::kCurrentUser, "Software"), kRegBadDb) << c.szWhat;
    RegTransaction tx(RegRoot::kCurrentUser);
    EXPECT_EQ(tx.status(), kRegBadDb) << c.szWhat;
    // The file is left byte for byte as it was written.
    EXPECT_EQ(ReadFile(file), strBytes) << c.szWhat;
  }
}

// Only the process that creates a store initialises it: an empty file, a
// store whose tables were dropped, and one that was emptied down to a bare
// database are all damaged, and stay exactly as they are.
TEST_F(RegistryTest, EmptyOrEmptiedFilesAreDamagedAndKept) {
  // Builds a real store in another folder, changes it by running szSql through a separate SQLite
  // connection, and answers the file's bytes.
  auto storeWith = [this](const char* szSql) {
    corvane_test::TempDir other;
    corvane_test::ScopedSetEnv otherEnv("CORVANE_REGISTRY_DIR", other.str());
    // On a thread of its own, whose connections close when it ends.
    std::thread([this] { MakeKey("Software\\Corvane"); }).join();
    std::string strFile = (other.path() / "current-user.db").string();
    // A connection of its own, as another program would use.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(strFile.c_str(), &db), SQLITE_OK);
    // Setting journal_mode = DELETE first moves the content out of the write-ahead log into the
    // main file, so ReadFile below copies all of it.
    EXPECT_EQ(sqlite3_exec(db, szSql, nullptr, nullptr, nullptr), SQLITE_OK) << szSql;
    sqlite3_close(db);
    return ReadFile(strFile);
  };
  struct Case {
    const char* szWhat;
    std::string strBytes;
  };
  // An empty file, a store without its tables, and a store also cleared of application_id and
  // user_version.
  const Case kCases[] = {
      {"empty file", std::string()},
      {"tables dropped",
       storeWith("PRAGMA journal_mode = DELETE; DROP TABLE keys; DROP TABLE vals")},
      {"emptied database",
       storeWith("PRAGMA journal_mode = DELETE; DROP TABLE keys; DROP TABLE vals;"
                 "PRAGMA application_id = 0; PRAGMA user_version = 0")},
  };
  for (const Case& c : kCases) {
    corvane_test::TempDir dir;
    corvane_test::ScopedSetEnv env("CORVANE_REGISTRY_DIR", dir.str());
    std::filesystem::path file = dir.path() / "current-user.db";
    {
      std::ofstream out(file, std::ios::binary);
      out << c.strBytes;
    }
    RegKey key;
    // Create must not initialise any of these, since the file already exists.
    EXPECT_EQ(RegKey::Create(RegRoot::kCurrentUser, "Software", &key), kRegBadDb) << c.szWhat;
    EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software", &key), kRegBadDb) << c.szWhat;
    EXPECT_EQ(RegDeleteTree(RegRoot::kCurrentUser, "Software"), kRegBadDb) << c.szWhat;
    {
      RegTransaction tx(RegRoot::kCurrentUser);
      EXPECT_EQ(tx.status(), kRegBadDb) << c.szWhat;
      // Write and read groups both answer kRegBadDb.
      RegTransaction read(RegRoot::kCurrentUser, RegTxnMode::kRead);
      EXPECT_EQ(read.status(), kRegBadDb) << c.szWhat;
    }
    EXPECT_EQ(ReadFile(file), c.strBytes) << c.szWhat;
    // Nothing beside it either (no log, no half-made store).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1)
        << c.szWhat;
  }
}

// A new store appears under its name only complete: no temporary file is
// left, and a read group on a missing file creates nothing.
TEST_F(RegistryTest, NewStoreAppearsWholeAndReadGroupsCreateNothing) {
  {
    // A read group on a missing store answers kRegFileNotFound and makes no file.
    RegTransaction read(RegRoot::kCurrentUser, RegTxnMode::kRead);
    EXPECT_EQ(read.status(), kRegFileNotFound);
  }
  EXPECT_TRUE(std::filesystem::is_empty(env_.registryDir()));
  MakeKey("Software");
  std::vector<std::string> vecNames;
  // rfind with position 0 is a prefix test. Any entry whose name does not start with
  // current-user.db is a leftover, such as a temporary file.
  for (const auto& entry : std::filesystem::directory_iterator(env_.registryDir()))
    if (entry.path().filename().string().rfind("current-user.db", 0) != 0)
      vecNames.push_back(entry.path().filename().string());
  EXPECT_TRUE(vecNames.empty()) << vecNames[0];
}

// The depth limit applies to the path as stored: HKEY_CLASSES_ROOT's
// "Software\Classes" prefix counts, so what can be created can be exported.
TEST_F(RegistryTest, ClassesRootPrefixCountsInTheDepthLimit) {
  // deep(n) gives n names, each followed by a separator that adds no level.
  auto deep = [](int nNames) {
    std::string str;
    for (int i = 0; i < nNames; ++i) str += "d\\";
    return str;
  };
  RegKey key;
  // Under the classes root two names, Software and Classes, are added. 511 + 2 = 513 exceeds the
  // limit of 512 seen in BadArgumentsAreRejected, while 510 + 2 = 512 fits.
  EXPECT_EQ(RegKey::Create(RegRoot::kClassesRoot, deep(511), &key), kRegInvalidParameter);
  EXPECT_EQ(RegKey::Create(RegRoot::kClassesRoot, deep(512), &key), kRegInvalidParameter);
  // Open checks the limit too, answering kRegInvalidParameter rather than not found.
  EXPECT_EQ(RegKey::Open(RegRoot::kClassesRoot, deep(511), &key), kRegInvalidParameter);
  ASSERT_EQ(RegKey::Create(RegRoot::kClassesRoot, deep(510), &key), kRegSuccess);
  // The same key opens from the current-user root with the prefix spelled out, and 513 names there
  // are refused in the same way.
  EXPECT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software\\Classes\\" + deep(510), &key),
            kRegSuccess);
  EXPECT_EQ(RegKey::Create(RegRoot::kCurrentUser, "Software\\Classes\\" + deep(511), &key),
            kRegInvalidParameter);
}

TEST_F(RegistryTest, NamesWithALineFeedAreRefused) {
  RegKey key;
  // A line feed is refused in key names and in value names.
  EXPECT_EQ(RegKey::Create(RegRoot::kCurrentUser, "Software\\a\nb", &key), kRegInvalidParameter);
  key = MakeKey("Software\\Names");
  EXPECT_EQ(key.SetValue("a\nb", kRegSz, "x", 1), kRegInvalidParameter);
  // Blanks, tabs and CR are ordinary bytes of a name, kept exactly.
  for (const char* szName : {"end ", "end\t", "end\r", " start"}) {
    RegKey sub;
    EXPECT_EQ(
        RegKey::Create(RegRoot::kCurrentUser, std::string("Software\\Names\\") + szName, &sub),
        kRegSuccess);
    EXPECT_EQ(key.SetValue(szName, kRegSz, "x", 1), kRegSuccess);
  }
  std::vector<std::string> vecKeys, vecValues;
  std::string strName;
  for (uint32_t i = 0; key.EnumKey(i, &strName) == kRegSuccess; ++i) vecKeys.push_back(strName);
  for (uint32_t i = 0; key.EnumValue(i, &strName, nullptr, nullptr) == kRegSuccess; ++i)
    vecValues.push_back(strName);
  // After the shared "end", byte values decide the order: tab 0x09 < CR 0x0D < blank 0x20. "
  // start" comes first, since a blank sorts before 'e'.
  const std::vector<std::string> kExpected = {" start", "end\t", "end\r", "end "};
  EXPECT_EQ(vecKeys, kExpected);
  EXPECT_EQ(vecValues, kExpected);
}

// Enumerating 0, 1, 2, ... goes on after the last name seen: names added
// before that point or deleted meanwhile neither repeat a name nor skip one
// that existed throughout. Other indices are answered by position.
TEST_F(RegistryTest, EnumerationGoesOnFromTheLastNameSeen) {
  // key is the enumerating handle; other is a second handle on the same key, used to change it
  // meanwhile.
  RegKey key = MakeKey("Walk");
  for (const char* szName : {"b", "d", "f", "h"}) {
    RegKey sub = MakeKey(std::string("Walk\\") + szName);
    ASSERT_EQ(key.SetValue(szName, kRegSz, "x", 1), kRegSuccess);
  }
  RegKey other;
  ASSERT_EQ(RegKey::Create(RegRoot::kCurrentUser, "Walk", &other), kRegSuccess);

  std::vector<std::string> vecKeys, vecValues;
  std::string strName;
  // Indices 0 and 1 answer b and d.
  for (uint32_t i = 0; i < 2; ++i) {
    ASSERT_EQ(key.EnumKey(i, &strName), kRegSuccess);
    vecKeys.push_back(strName);
    ASSERT_EQ(key.EnumValue(i, &strName, nullptr, nullptr), kRegSuccess);
    vecValues.push_back(strName);
  }
  // Meanwhile: two names before the position appear, one seen name goes.
  for (const char* szName : {"a", "c"}) {
    RegKey sub = MakeKey(std::string("Walk\\") + szName);
    ASSERT_EQ(other.SetValue(szName, kRegSz, "x", 1), kRegSuccess);
  }
  ASSERT_EQ(RegDeleteTree(RegRoot::kCurrentUser, "Walk\\b"), kRegSuccess);
  ASSERT_EQ(other.DeleteValue("b"), kRegSuccess);
  // Index 2 goes on after d, the last name seen. a and c were added before it and b was deleted,
  // yet the walk yields f and h, with no repeat and no skip.
  for (uint32_t i = 2;; ++i) {
    RegStatus status = key.EnumKey(i, &strName);
    if (status == kRegNoMoreItems) break;
    ASSERT_EQ(status, kRegSuccess);
    vecKeys.push_back(strName);
  }
  for (uint32_t i = 2;; ++i) {
    RegStatus status = key.EnumValue(i, &strName, nullptr, nullptr);
    if (status == kRegNoMoreItems) break;
    ASSERT_EQ(status, kRegSuccess);
    vecValues.push_back(strName);
  }
  const std::vector<std::string> kExpected = {"b", "d", "f", "h"};
  EXPECT_EQ(vecKeys, kExpected);
  EXPECT_EQ(vecValues, kExpected);
  // Out of order: by position in the current list a, c, d, f, h.
  ASSERT_EQ(key.EnumKey(1, &strName), kRegSuccess);
  EXPECT_EQ(strName, "c");
  ASSERT_EQ(key.EnumValue(4, &strName, nullptr, nullptr), kRegSuccess);
  EXPECT_EQ(strName, "h");
  // Index 5 is past the five current names.
  EXPECT_EQ(key.EnumValue(5, &strName, nullptr, nullptr), kRegNoMoreItems);
  // Index 0 starts over at a, the first name now present.
  ASSERT_EQ(key.EnumKey(0, &strName), kRegSuccess);
  EXPECT_EQ(strName, "a");
}

}  // namespace
}  // namespace corvane::platform
