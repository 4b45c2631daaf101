// Registry store across processes: concurrent read-modify-write, writers
// killed at random points, and the machine-wide root seen by a user who
// cannot write it. Children are forked from the test process and leave with
// _exit(); they report through their exit status.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "scoped_env.h"

namespace corvane::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// Forks a child that runs fn() and exits with its result (0 = success).
pid_t ForkChild(const std::function<int()>& fn) {
  // Flushes every stdio stream first, so output the parent had buffered is not copied into the
  // child and written a second time.
  fflush(nullptr);
  pid_t pid = fork();
  // Only the child takes this branch. An exception escaping fn becomes code 99. _exit skips static
  // destructors and atexit handlers, so state copied from the parent, gtest's included, is not
  // torn down or reported again from the child.
  if (pid == 0) {
    int nCode = 1;
    try {
      nCode = fn();
    } catch (...) {
      nCode = 99;
    }
    _exit(nCode);
  }
  return pid;
}

// The exit code of a finished child, or -signal when a signal ended it.
int WaitChild(pid_t pid) {
  int nStatus = 0;
  // Blocks until that child ends. -1000 (the wait failed) and -1001 (neither exited nor signalled)
  // lie outside both 0..255 and the negated signal numbers. A child ended by SIGKILL gives -9.
  if (waitpid(pid, &nStatus, 0) != pid) return -1000;
  if (WIFEXITED(nStatus)) return WEXITSTATUS(nStatus);
  if (WIFSIGNALED(nStatus)) return -WTERMSIG(nStatus);
  return -1001;
}

// Reads a 4-byte value and answers 0 for an absent value or any error, so a counter or generation
// not yet written starts at 0. cbData is in-out: it offers the buffer size and receives the stored
// size.
uint32_t ReadDword(const RegKey& key, std::string_view name) {
  uint32_t nValue = 0;
  uint32_t cbData = sizeof nValue;
  if (key.QueryValue(name, nullptr, &nValue, &cbData) != kRegSuccess) return 0;
  return nValue;
}

// Four processes each run 500 read-increment-write cycles, each cycle in its own write
// transaction. The count ends at exactly 4 × 500 = 2000 only if no other process's commit can fall
// between the read and the write of one cycle.
TEST(RegistryProcessTest, ConcurrentIncrementsLoseNoUpdate) {
  corvane_test::ScopedCorvaneEnv env;
  constexpr int kProcesses = 4;
  constexpr int kIncrements = 500;
  std::vector<pid_t> vecPids;
  for (int p = 0; p < kProcesses; ++p) {
    vecPids.push_back(ForkChild([] {
      for (int i = 0; i < kIncrements; ++i) {
        // The group begins before the key is opened and read, so the read belongs to it. Reading
        // before it began would let another commit fall between the read and the write.
        RegTransaction tx(RegRoot::kCurrentUser);
        if (tx.status() != kRegSuccess) return 10;
        RegKey key;
        // Create opens the key, and makes it the first time, whichever child gets there first.
        if (RegKey::Create(RegRoot::kCurrentUser, "Software\\Counter", &key) != kRegSuccess)
          return 11;
        uint32_t nValue = ReadDword(key, "n") + 1;
        std::this_thread::yield();  // widen the window a lost update needs
        if (key.SetValue("n", kRegDword, &nValue, sizeof nValue) != kRegSuccess) return 12;
        // Without Commit the group would roll back when tx goes out of scope.
        if (tx.Commit() != kRegSuccess) return 13;
      }
      return 0;
    }));
  }
  // Each child must exit 0. Codes 10 to 13 name the step that failed, and a negative value names
  // the signal that ended it.
  for (pid_t pid : vecPids) EXPECT_EQ(WaitChild(pid), 0);
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software\\Counter", &key), kRegSuccess);
  EXPECT_EQ(ReadDword(key, "n"), uint32_t{kProcesses * kIncrements});
}

// Threads of one process have their own connections: the same guarantee.
TEST(RegistryProcessTest, ConcurrentThreadsLoseNoUpdate) {
  corvane_test::ScopedCorvaneEnv env;
  constexpr int kThreads = 4;
  constexpr int kIncrements = 200;
  std::vector<std::thread> vecThreads;
  // Each thread writes only its own slot, so the counts need no lock; they are read only after
  // every join.
  std::vector<int> vecFailures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    vecThreads.emplace_back([t, &vecFailures] {
      for (int i = 0; i < kIncrements; ++i) {
        RegTransaction tx(RegRoot::kCurrentUser);
        RegKey key;
        if (tx.status() != kRegSuccess ||
            RegKey::Create(RegRoot::kCurrentUser, "Software\\Counter", &key) != kRegSuccess) {
          // A failed begin or open counts once and skips that increment, so the total check below
          // fails as well.
          ++vecFailures[t];
          continue;
        }
        uint32_t nValue = ReadDword(key, "n") + 1;
        std::this_thread::yield();
        if (key.SetValue("n", kRegDword, &nValue, sizeof nValue) != kRegSuccess ||
            tx.Commit() != kRegSuccess)
          ++vecFailures[t];
      }
    });
  }
  for (std::thread& thread : vecThreads) thread.join();
  // Every slot must stay 0, and the final value must then be 4 × 200 = 800.
  EXPECT_EQ(vecFailures, std::vector<int>(kThreads, 0));
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software\\Counter", &key), kRegSuccess);
  EXPECT_EQ(ReadDword(key, "n"), uint32_t{kThreads * kIncrements});
}

// The content of value i at generation g: its length and bytes both depend
// on g, so a torn or mixed write shows.
Bytes Content(uint32_t nGen, int i) {
  // The length depends on both g and i. For g = 1, i = 0 it is 1 + 131 % 6000 = 132; for g = 1, i
  // = 1 it is 1 + 1108 % 6000 = 1109. Lengths run from 1 to 6000, plus 4 header bytes.
  size_t cb = 1 + (nGen * 131u + static_cast<uint32_t>(i) * 977u) % 6000u;
  // Every byte is g × 7 + i truncated to 8 bits, so g = 1, i = 1 fills with 8. The first four
  // bytes are then overwritten with g in host byte order.
  Bytes data(cb + 4, static_cast<uint8_t>(nGen * 7 + static_cast<uint32_t>(i)));
  memcpy(data.data(), &nGen, 4);
  return data;
}

// The number of values, v0 to v5, written in each generation.
constexpr int kCrashValues = 6;

std::string ValueName(int i) {
  std::string strName = "v";
  strName += std::to_string(i);
  return strName;
}

// Writes generation after generation, each one transaction, until killed.
int CrashWriter() {
  RegKey key;
  if (RegKey::Create(RegRoot::kCurrentUser, "Software\\Crash", &key) != kRegSuccess) return 20;
  uint32_t nGen = ReadDword(key, "gen");
  for (;;) {
    ++nGen;
    // The six values and gen make one group, so a reader should see all of one generation or all
    // of the previous one.
    RegTransaction tx(RegRoot::kCurrentUser);
    if (tx.status() != kRegSuccess) return 21;
    for (int i = 0; i < kCrashValues; ++i) {
      Bytes data = Content(nGen, i);
      if (key.SetValue(ValueName(i), kRegBinary, data.data(), static_cast<uint32_t>(data.size())) !=
          kRegSuccess)
        return 22;
    }
    // gen is written after the values, in the same group. The test derives every expected value
    // from it.
    if (key.SetValue("gen", kRegDword, &nGen, 4) != kRegSuccess) return 23;
    if (tx.Commit() != kRegSuccess) return 24;
    // Also a churn of keys outside any group.
    RegKey sub;
    std::string strSub = "Software\\Crash\\Sub";
    // Cycles through Sub0 to Sub4. For example, generation 6 makes Sub1 and then deletes it, since
    // 6 % 3 == 0. Each of these writes commits alone, so kills also land in plain writes and tree
    // deletes.
    strSub += std::to_string(nGen % 5);
    if (RegKey::Create(RegRoot::kCurrentUser, strSub, &sub) != kRegSuccess) return 25;
    if (sub.SetValue("", kRegSz, "x", 1) != kRegSuccess) return 26;
    if (nGen % 3 == 0 && RegDeleteTree(RegRoot::kCurrentUser, strSub) != kRegSuccess) return 27;
  }
}

std::string IntegrityCheck(const std::string& strFile) {
  sqlite3* db = nullptr;
  std::string strResult = "cannot open";
  if (sqlite3_open_v2(strFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &pStmt, nullptr) == SQLITE_OK &&
        sqlite3_step(pStmt) == SQLITE_ROW)
      strResult = reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 0));
    // sqlite3_finalize and sqlite3_close_v2 both accept a null handle, so every path ends the same
    // way.
    sqlite3_finalize(pStmt);
  }
  sqlite3_close_v2(db);
  return strResult;
}

// Twenty rounds each fork a writer and kill it after 0 to 30 ms. After each kill the file must
// pass SQLite's integrity check and hold one whole committed generation.
TEST(RegistryProcessTest, WriterKilledAtRandomPointsLeavesOldOrNewContent) {
  corvane_test::ScopedCorvaneEnv env;
  std::string strFile = RegistryFilePath(RegRoot::kCurrentUser);
  const uint32_t nSeed = std::random_device{}();
  // The seed appears with any failure, so the same delays can be run again.
  SCOPED_TRACE("seed " + std::to_string(nSeed));
  std::mt19937 rng(nSeed);
  std::uniform_int_distribution<int> delayUs(0, 30000);

  uint32_t nLastGen = 0;
  for (int nRound = 0; nRound < 20; ++nRound) {
    SCOPED_TRACE("round " + std::to_string(nRound));
    pid_t pid = ForkChild(CrashWriter);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    kill(pid, SIGKILL);
    int nExit = WaitChild(pid);
    // -SIGKILL is the expected end; a positive code is the CrashWriter step that failed before the
    // kill.
    ASSERT_TRUE(nExit == -SIGKILL || nExit == 0) << "writer failed with " << nExit;

    if (!std::filesystem::exists(strFile)) continue;  // killed before it created anything
    ASSERT_EQ(IntegrityCheck(strFile), "ok");
    RegKey key;
    RegStatus status = RegKey::Open(RegRoot::kCurrentUser, "Software\\Crash", &key);
    // The store can exist without the key when the kill came before Software\Crash was committed.
    if (status == kRegFileNotFound) continue;
    ASSERT_EQ(status, kRegSuccess);
    uint32_t nGen = ReadDword(key, "gen");
    // A committed generation never goes back: a later kill cannot undo it.
    EXPECT_GE(nGen, nLastGen);
    nLastGen = nGen;
    // With gen 0 no generation was committed, so the values are not checked. Otherwise each value
    // must equal its content for exactly that generation; a torn value, or one from another
    // generation, differs in length or bytes.
    for (int i = 0; i < kCrashValues && nGen > 0; ++i) {
      Bytes data;
      ASSERT_EQ(key.QueryValue(ValueName(i), nullptr, &data), kRegSuccess);
      EXPECT_EQ(data, Content(nGen, i)) << "value " << i << " of generation " << nGen;
    }
  }
}

// HKEY_LOCAL_MACHINE for a user who cannot write its file: reads work,
// every write is "access denied", and nothing is created.
TEST(RegistryProcessTest, MachineRootIsReadOnlyForOtherUsers) {
  // Changing user needs root; without it the test is skipped.
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run a check as another user (uid 65534); the store's "
                    "access rules for other users are not exercised here";
  corvane_test::ScopedCorvaneEnv env;
  // 0755 on the folders lets uid 65534 reach the files it is meant to read.
  std::filesystem::permissions(env.root(), static_cast<std::filesystem::perms>(0755));
  {
    // Root writes the machine store first, so the child has a value to read.
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, "Software\\Corvane\\Taskbar", &key),
              kRegSuccess);
    ASSERT_EQ(key.SetValue("SolutionURL", kRegSz, "https://example.org", 19), kRegSuccess);
  }
  // A folder with no store that uid 65534 can read but not write, used for the missing-file
  // checks.
  corvane_test::TempDir emptyDir;
  std::filesystem::permissions(emptyDir.path(), static_cast<std::filesystem::perms>(0755));
  std::string strEmptyDir = emptyDir.str();
  // A store its owner keeps private.
  corvane_test::TempDir privateDir;
  // privateDir gets a machine store made by root and then set to 0600, so uid 65534 finds the file
  // but cannot read it.
  std::filesystem::permissions(privateDir.path(), static_cast<std::filesystem::perms>(0755));
  std::string strPrivateDir = privateDir.str();
  {
    // Points the store at privateDir only inside this block.
    corvane_test::ScopedSetEnv dir("CORVANE_REGISTRY_DIR", strPrivateDir);
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::kLocalMachine, "Software", &key), kRegSuccess);
  }
  std::filesystem::permissions(privateDir.path() / "local-machine.db",
                               static_cast<std::filesystem::perms>(0600));

  // Child exit code n names kChecks[n - 1]; the child returns 1 to 11 in this order.
  static const char* const kChecks[] = {
      "drop privileges",
      "open for reading",
      "read the value",
      "open for writing is denied",
      "create is denied",
      "delete tree is denied",
      "read group works, writes in it are denied",
      "missing file: open answers not found",
      "missing file: create is denied",
      "missing file: nothing was created",
      "unreadable file: open is denied",
  };
  pid_t pid = ForkChild([&]() -> int {
    // Supplementary groups and the gid are dropped before the uid, since after setuid to 65534 the
    // process could no longer change them.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 1;
    RegKey key;
    // The lower-case path is deliberate: key names compare without case.
    if (RegKey::Open(RegRoot::kLocalMachine, "software\\corvane\\taskbar", &key) != kRegSuccess)
      return 2;
    Bytes data;
    if (key.QueryValue("SolutionURL", nullptr, &data) != kRegSuccess ||
        std::string(data.begin(), data.end()) != "https://example.org")
      return 3;
    RegKey writable;
    // The fourth argument asks for a writable handle, which a user without write access must be
    // refused up front.
    if (RegKey::Open(RegRoot::kLocalMachine, "Software\\Corvane\\Taskbar", &writable, true) !=
        kRegAccessDenied)
      return 4;
    if (RegKey::Create(RegRoot::kLocalMachine, "Software\\Corvane\\Taskbar", &writable) !=
        kRegAccessDenied)
      return 5;
    if (RegDeleteTree(RegRoot::kLocalMachine, "Software") != kRegAccessDenied) return 6;
    {
      // A group opened without a mode still begins for this user. Within it, reads succeed and a
      // tree delete is refused.
      RegTransaction tx(RegRoot::kLocalMachine);
      if (tx.status() != kRegSuccess) return 7;
      if (key.QueryValue("SolutionURL", nullptr, &data) != kRegSuccess) return 7;
      if (RegDeleteTree(RegRoot::kLocalMachine, "Software") != kRegAccessDenied) return 7;
    }
    // The store folder is read from the environment on each call, so switching it here moves the
    // child to another store. This changes only the child's environment.
    setenv("CORVANE_REGISTRY_DIR", strEmptyDir.c_str(), 1);
    if (RegKey::Open(RegRoot::kLocalMachine, "Software", &key) != kRegFileNotFound) return 8;
    if (RegKey::Create(RegRoot::kLocalMachine, "Software", &key) != kRegAccessDenied) return 9;
    // The refused create must not leave a file behind.
    if (!std::filesystem::is_empty(strEmptyDir)) return 10;
    setenv("CORVANE_REGISTRY_DIR", strPrivateDir.c_str(), 1);
    // The file exists but is 0600 and owned by root, so the answer is access denied rather than
    // not found.
    if (RegKey::Open(RegRoot::kLocalMachine, "Software", &key) != kRegAccessDenied) return 11;
    return 0;
  });
  int nExit = WaitChild(pid);
  // A negative result is the signal that ended the child.
  ASSERT_GE(nExit, 0) << "child ended by signal " << -nExit;
  EXPECT_EQ(nExit, 0) << "failed check: "
                      << (nExit >= 1 && nExit <= 11 ? kChecks[nExit - 1] : "unknown");
}

// A child that holds the write lock of the per-user file for nHoldMs, then
// commits the value "held" = 1. Returns its pid once it holds the lock.
pid_t HoldWriteLock(int nHoldMs) {
  // The pipe tells the parent when the child holds the lock.
  int aPipe[2];
  if (pipe2(aPipe, O_CLOEXEC) != 0) return -1;
  // The [&] captures refer to aPipe and nHoldMs, of which the child has its own copies after fork.
  pid_t pid = ForkChild([&]() -> int {
    close(aPipe[0]);
    RegTransaction tx(RegRoot::kCurrentUser);
    RegKey key;
    if (tx.status() != kRegSuccess ||
        RegKey::Create(RegRoot::kCurrentUser, "Software\\Held", &key) != kRegSuccess)
      return 30;
    uint32_t nOne = 1;
    if (key.SetValue("held", kRegDword, &nOne, 4) != kRegSuccess) return 31;
    char c = 'h';
    // The byte is written only after SetValue succeeded inside the group, that is, once the child
    // holds the write lock.
    if (write(aPipe[1], &c, 1) != 1) return 32;
    std::this_thread::sleep_for(std::chrono::milliseconds(nHoldMs));
    return tx.Commit() == kRegSuccess ? 0 : 33;
  });
  // Closing the parent's write end lets read return end-of-file, instead of blocking, if the child
  // exits without writing.
  close(aPipe[1]);
  char c = 0;
  bool bHolds = read(aPipe[0], &c, 1) == 1;
  close(aPipe[0]);
  // Answers -1 when the pipe failed or the child ended before it held the lock.
  return bHolds ? pid : -1;
}

// While another process holds a write transaction for 2 s, a read group
// and plain reads complete at once with the last committed state, and a
// write gives up after this thread's busy time-out with kRegBusy.
TEST(RegistryProcessTest, ReadsNeverWaitAndWritesWaitAtMostTheBusyTimeout) {
  corvane_test::ScopedCorvaneEnv env;
  {
    // held = 0 is committed first, so the reader has a committed state to see while the child's 1
    // is pending.
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::kCurrentUser, "Software\\Held", &key), kRegSuccess);
    uint32_t nZero = 0;
    ASSERT_EQ(key.SetValue("held", kRegDword, &nZero, 4), kRegSuccess);
  }
  pid_t pid = HoldWriteLock(2000);
  ASSERT_GT(pid, 0);
  auto tStart = std::chrono::steady_clock::now();
  {
    // A read group opened while the child holds the write lock must begin at once and show 0, the
    // committed value.
    RegTransaction read(RegRoot::kCurrentUser, RegTxnMode::kRead);
    ASSERT_EQ(read.status(), kRegSuccess);
    RegKey key;
    ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software\\Held", &key), kRegSuccess);
    EXPECT_EQ(ReadDword(key, "held"), 0u);
    // Create inside a read group is refused, not waited on.
    EXPECT_EQ(RegKey::Create(RegRoot::kCurrentUser, "Software\\Held", &key), kRegAccessDenied);
  }
  // With WNOHANG, waitpid answers 0 while the child still runs, which proves the reads finished
  // within its 2 s hold.
  int nStillHolding = waitpid(pid, nullptr, WNOHANG);
  EXPECT_EQ(nStillHolding, 0) << "the read waited for the writer";
  {
    // For this scope the thread waits at most 200 ms for the lock. A create outside any group
    // needs the lock and so gives kRegBusy.
    RegBusyTimeoutScope busy(200);
    RegKey key;
    EXPECT_EQ(RegKey::Create(RegRoot::kCurrentUser, "Software\\Other", &key), kRegBusy);
  }
  // Everything above must take under 1900 ms, less than the 2000 ms hold, so no step waited for
  // the writer.
  EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(1900));
  EXPECT_EQ(WaitChild(pid), 0);
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, "Software\\Held", &key), kRegSuccess);
  // After the child's commit the value is 1.
  EXPECT_EQ(ReadDword(key, "held"), 1u);
  // The scope has ended; setting 10000 here is expected to answer 10000.
  EXPECT_EQ(RegSetBusyTimeout(10000), 10000);
}

// A per-user store whose folder its owner cannot write (or a full disk):
// the write-ahead log's side files cannot be made, yet reads work, and
// writes fail cleanly. Runs as another user, since root writes anywhere.
TEST(RegistryProcessTest, StoreInAReadOnlyFolderIsStillRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the check as another user (uid 65534)";
  // base is 0755 so uid 65534 can reach the store folder inside it.
  corvane_test::TempDir base;
  std::filesystem::permissions(base.path(), static_cast<std::filesystem::perms>(0755));
  std::string strDir = (base.path() / "store").string();
  ASSERT_EQ(mkdir(strDir.c_str(), 0700), 0);
  // The store folder belongs to uid 65534 and starts at 0700, so that user can make the store in
  // it.
  ASSERT_EQ(chown(strDir.c_str(), 65534, 65534), 0);
  static const char* const kChecks[] = {
      "drop privileges",     "create the store",
      "side files are gone", "make the folder read-only",
      "open for reading",    "read the value",
      "read group",          "writes answer access denied",
      "enumerate",           "nothing was created",
  };
  pid_t pid = ForkChild([&]() -> int {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 1;
    setenv("CORVANE_REGISTRY_DIR", strDir.c_str(), 1);
    // Made and closed cleanly on a thread of its own: the log is folded in.
    bool bMade = false;
    std::thread([&] {
      RegKey key;
      bMade = RegKey::Create(RegRoot::kCurrentUser, "Software\\Corvane", &key) == kRegSuccess &&
              key.SetValue("v", kRegSz, "402", 3) == kRegSuccess;
    }).join();
    if (!bMade) return 2;
    // The side files must be gone before the folder turns read-only, or the reads below would find
    // them.
    if (std::filesystem::exists(strDir + "/current-user.db-wal") ||
        std::filesystem::exists(strDir + "/current-user.db-shm"))
      return 3;
    // 0500 lets the owner list and enter the folder but not create files in it, so new side files
    // cannot be made.
    if (chmod(strDir.c_str(), 0500) != 0) return 4;
    RegKey key;
    if (RegKey::Open(RegRoot::kCurrentUser, "Software\\Corvane", &key) != kRegSuccess) return 5;
    Bytes data;
    if (key.QueryValue("v", nullptr, &data) != kRegSuccess || data != Bytes{'4', '0', '2'})
      return 6;
    {
      // A read group must begin even though no side files can be made.
      RegTransaction read(RegRoot::kCurrentUser, RegTxnMode::kRead);
      if (read.status() != kRegSuccess) return 7;
    }
    RegKey writable;
    if (RegKey::Create(RegRoot::kCurrentUser, "Software\\Corvane", &writable) != kRegAccessDenied)
      return 8;
    if (RegKey::Open(RegRoot::kCurrentUser, "Software\\Corvane", &writable, true) !=
        kRegAccessDenied)
      return 8;
    std::string strName;
    if (key.EnumValue(0, &strName, nullptr, nullptr) != kRegSuccess || strName != "v") return 9;
    // The folder must still hold only the store file.
    if (std::distance(std::filesystem::directory_iterator(strDir),
                      std::filesystem::directory_iterator()) != 1)
      return 10;
    return 0;
  });
  int nExit = WaitChild(pid);
  chmod(strDir.c_str(), 0700);
  ASSERT_GE(nExit, 0) << "child ended by signal " << -nExit;
  EXPECT_EQ(nExit, 0) << "failed check: "
                      << (nExit >= 1 && nExit <= 10 ? kChecks[nExit - 1] : "unknown");
}

// Gives the calling (single-threaded) process a mount namespace of its own,
// as root or, where the system allows it, in a user namespace of its own.
bool EnterMountNamespace() {
  // As root, only a new mount namespace is needed. Otherwise the process first enters a user
  // namespace that maps its uid and gid to 0. The kernel requires setgroups to be denied before an
  // unprivileged process writes gid_map.
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) return false;
  } else {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  // Making every mount private keeps the tmpfs mounted later from propagating back to the parent's
  // namespace.
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A file that cannot be opened reads as an empty string.
std::string ReadWholeFile(const std::string& strPath) {
  std::ifstream is(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
}

// A per-user store on a file system that has run full: reads work and make
// no side files, writes answer kRegDiskFull and change nothing, and once
// there is room again writes work. The file system is a small tmpfs mounted
// by a forked child in a mount namespace of its own.
TEST(RegistryProcessTest, StoreOnAFullDiskIsStillRead) {
  corvane_test::TempDir base;
  const std::string strMount = base.str();
  static const char* const kChecks[] = {
      "create the store",    "side files are gone",     "fill the file system",
      "open for reading",    "read the value",          "read group",
      "enumerate",           "writes answer disk full", "write group answers disk full",
      "nothing was created", "the file is unchanged",   "with room, writes work",
  };
  // 100 lies outside the check codes 1 to 12, so the parent can tell "cannot mount" from a failed
  // check.
  constexpr int kCannotMount = 100;
  pid_t pid = ForkChild([&]() -> int {
    if (!EnterMountNamespace()) return kCannotMount;
    // A 512 KiB tmpfs over base, seen only in the child's namespace, is small enough to fill
    // quickly.
    if (mount("tmpfs", strMount.c_str(), "tmpfs", 0, "size=512k,mode=0700") != 0)
      return kCannotMount;
    const std::string strDir = strMount + "/store";
    const std::string strFile = strDir + "/current-user.db";
    setenv("CORVANE_REGISTRY_DIR", strDir.c_str(), 1);
    // Made and closed on a thread of its own: the log is folded in.
    bool bMade = false;
    std::thread([&] {
      RegKey key;
      bMade = RegKey::Create(RegRoot::kCurrentUser, "Software\\Corvane", &key) == kRegSuccess &&
              key.SetValue("v", kRegSz, "112", 3) == kRegSuccess;
    }).join();
    if (!bMade) return 1;
    // The side files must be gone, so the disk fills with only the store file in place.
    if (std::filesystem::exists(strFile + "-wal") || std::filesystem::exists(strFile + "-shm"))
      return 2;
    // A snapshot of the store, compared after the refused writes.
    const std::string strBefore = ReadWholeFile(strFile);
    const std::string strFill = strMount + "/fill";
    int fd = open(strFill.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 3;
    static const char rgcBlock[4096] = {};
    // Writes 4 KiB blocks until write fails. A short last write still counts as progress, and the
    // next one fails.
    while (write(fd, rgcBlock, sizeof rgcBlock) > 0) {
    }
    // Only ENOSPC proves the file system is full; any other error ends the check with code 3.
    const bool bFull = errno == ENOSPC;
    close(fd);
    if (!bFull) return 3;

    RegKey key;
    if (RegKey::Open(RegRoot::kCurrentUser, "Software\\Corvane", &key) != kRegSuccess) return 4;
    Bytes data;
    if (key.QueryValue("v", nullptr, &data) != kRegSuccess || data != Bytes{'1', '1', '2'})
      return 5;
    {
      RegTransaction read(RegRoot::kCurrentUser, RegTxnMode::kRead);
      if (read.status() != kRegSuccess) return 6;
    }
    std::string strName;
    if (key.EnumValue(0, &strName, nullptr, nullptr) != kRegSuccess || strName != "v") return 7;
    RegKey writable;
    // Create, Open for writing and DeleteTree must all answer kRegDiskFull rather than fail in
    // some other way.
    if (RegKey::Create(RegRoot::kCurrentUser, "Software\\Corvane\\New", &writable) != kRegDiskFull)
      return 8;
    if (RegKey::Open(RegRoot::kCurrentUser, "Software\\Corvane", &writable, true) != kRegDiskFull)
      return 8;
    if (RegDeleteTree(RegRoot::kCurrentUser, "Software\\Corvane") != kRegDiskFull) return 8;
    {
      // The write group itself begins, but a create inside it answers kRegDiskFull.
      RegTransaction write(RegRoot::kCurrentUser);
      if (write.status() != kRegSuccess) return 9;
      RegKey inGroup;
      if (RegKey::Create(RegRoot::kCurrentUser, "Software\\Corvane", &inGroup) != kRegDiskFull)
        return 9;
    }
    if (std::distance(std::filesystem::directory_iterator(strDir),
                      std::filesystem::directory_iterator()) != 1)
      return 10;
    // The refused writes changed no byte of the store.
    if (ReadWholeFile(strFile) != strBefore) return 11;

    // Deleting the filler frees the space. Writes then work, and the handle opened earlier reads
    // the new value.
    if (unlink(strFill.c_str()) != 0) return 12;
    if (RegKey::Create(RegRoot::kCurrentUser, "Software\\Corvane", &writable) != kRegSuccess ||
        writable.SetValue("w", kRegSz, "ok", 2) != kRegSuccess)
      return 12;
    if (key.QueryValue("w", nullptr, &data) != kRegSuccess || data != Bytes{'o', 'k'}) return 12;
    return 0;
  });
  int nExit = WaitChild(pid);
  // The child's 100 means no tmpfs could be mounted, so the test is skipped instead of failing.
  if (nExit == kCannotMount)
    GTEST_SKIP() << "cannot mount a small tmpfs here: needs root or unprivileged user and mount "
                    "namespaces (CI runs as root)";
  ASSERT_GE(nExit, 0) << "child ended by signal " << -nExit;
  EXPECT_EQ(nExit, 0) << "failed check: "
                      << (nExit >= 1 && nExit <= 12 ? kChecks[nExit - 1] : "unknown");
}

}  // namespace
}  // namespace corvane::platform
