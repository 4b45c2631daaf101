// The database layer of the registry store: one SQLite connection per
// thread and database file, the schema, and the mapping of SQLite results to
// registry status codes. Internal to platform/; callers use registry.h.
//
// Threading. A RegDb belongs to the thread that obtained it from
// RegDbForFile(); it must never be handed to another thread. After fork()
// the child gets fresh connections (those of the parent are abandoned, never
// closed, so the parent's locks stay intact).
//
// Schema. keys(id, parent, name, name_fold) holds every key but the root,
// whose id is 0; vals(key, name, name_fold, type, data) holds the values.
// name_fold is the name with ASCII letters A-Z lowered: that is the whole of
// the case folding, so names compare case-insensitively for ASCII letters
// and byte for byte otherwise. data is never NULL (an empty value is an
// empty blob).
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace corvane::platform::regdb {

// The id of a root key in the keys table (it has no row).
inline constexpr int64_t kRootKeyId = 0;

// Longest key name component and value name, in bytes.
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 16383;
// Deepest key path accepted: names below the root of the file, as stored
// (HKEY_CLASSES_ROOT's "Software\Classes" prefix counts).
inline constexpr size_t kMaxKeyDepth = 512;
// Largest value data accepted, in bytes.
inline constexpr uint32_t kMaxValueSize = 64u << 20;

// Maps an SQLite result code (primary or extended) to a registry status
// (SQLITE_FULL is kRegDiskFull).
RegStatus StatusFromSqlite(int rc);

// Lowers ASCII A-Z; every other byte stays as it is.
std::string FoldName(std::string_view szName);

class RegDb {
 public:
  RegDb(sqlite3* db, std::string strPath);
  ~RegDb();
  RegDb(const RegDb&) = delete;
  RegDb& operator=(const RegDb&) = delete;

  sqlite3* db() const { return db_; }
  const std::string& path() const { return strPath_; }

  // True when writes through this connection may succeed (the file and its
  // directory are writable by the caller).
  bool IsWritable() const;

  // A prepared statement for `szSql`, reset and with its bindings cleared.
  // Owned by the RegDb; valid until the RegDb is destroyed. Null on failure
  // (*pStatus then tells why).
  sqlite3_stmt* Statement(const char* szSql, RegStatus* pStatus);

  // Runs SQL without results (several statements allowed).
  RegStatus Exec(const char* szSql);

  // Write groups. BeginWrite() starts BEGIN IMMEDIATE (waiting out a busy
  // database up to the time-out) at depth 0 and a SAVEPOINT deeper down;
  // EndWrite(true) commits / releases, EndWrite(false) rolls back. Every
  // successful BeginWrite() must be paired with exactly one EndWrite().
  RegStatus BeginWrite();
  RegStatus EndWrite(bool bCommit);
  int depth() const { return nDepth_; }

  // For callers that only read inside a group of a read-only connection:
  // a deferred transaction gives them one consistent snapshot.
  RegStatus BeginRead();

  // True for a connection opened read-only because the file could not be
  // opened for writing (read-only folder, full disk): it is not kept in the
  // thread's cache past the current group, so the next operation tries a
  // writable connection again.
  bool degraded() const { return bDegraded_; }
  // Marks the connection degraded; statusWrite is what its writes answer
  // (kRegAccessDenied, or kRegDiskFull when the file system is full).
  void set_degraded(RegStatus statusWrite) {
    bDegraded_ = true;
    statusWriteRefused_ = statusWrite;
  }
  // What a write answers when IsWritable() is false: kRegDiskFull for a
  // connection degraded by a full disk, else kRegAccessDenied.
  RegStatus WriteRefusal() const { return statusWriteRefused_; }

  // The status of an SQLite result of this connection: as
  // StatusFromSqlite, but kRegDiskFull for an I/O error the file system
  // gave because it is full.
  RegStatus StatusOf(int rc) const;

  // Abandons the connection without closing it (used in a forked child).
  void Abandon() { bAbandoned_ = true; }
  pid_t owner_pid() const { return pidOwner_; }

  // Identity of the file when it was opened (to notice a replaced file).
  void set_identity(dev_t dev, ino_t ino) {
    devFile_ = dev;
    inoFile_ = ino;
  }
  bool SameFile(dev_t dev, ino_t ino) const { return dev == devFile_ && ino == inoFile_; }

  // Busy handling: SQLite calls this while the database is locked.
  static int BusyHandler(void* pArg, int nCount);

 private:
  sqlite3* db_;
  std::string strPath_;
  std::map<std::string, sqlite3_stmt*, std::less<>> mapStatements_;
  int nDepth_ = 0;
  bool bReadOnlyTxn_ = false;
  bool bAbandoned_ = false;
  bool bDegraded_ = false;                           // opened read-only as a fallback
  RegStatus statusWriteRefused_ = kRegAccessDenied;  // what writes answer when not writable
  pid_t pidOwner_;
  dev_t devFile_ = 0;
  ino_t inoFile_ = 0;
  int64_t nBusySinceNs_ = 0;
};

// Resets a statement from RegDb::Statement() when it goes out of scope, so
// no statement keeps a read transaction open.
class StmtScope {
 public:
  explicit StmtScope(sqlite3_stmt* pStmt) : pStmt_(pStmt) {}
  ~StmtScope() {
    if (pStmt_ != nullptr) sqlite3_reset(pStmt_);
  }
  StmtScope(const StmtScope&) = delete;
  StmtScope& operator=(const StmtScope&) = delete;

 private:
  sqlite3_stmt* pStmt_;
};

// The calling thread's busy time-out in nanoseconds (see RegSetBusyTimeout).
int64_t BusyTimeoutNs();
// Sets it in milliseconds (negative counts as 0); returns the previous value.
int32_t SetBusyTimeoutMs(int32_t nMilliseconds);

// The connection of this thread to the database file `strPath` of `root`.
// bCreate: create the file (and its directory) when it does not exist: the
// store is made under a temporary name in the same folder and linked into
// place, so only a complete store ever has the real name; otherwise a
// missing file answers kRegFileNotFound and nothing is created. A file that
// exists is never initialised: unless it is a complete store it answers
// kRegBadDb.
// On success *ppDb is owned by the thread's cache.
RegStatus RegDbForFile(RegRoot root, const std::string& strPath, bool bCreate, RegDb** ppDb);

}  // namespace corvane::platform::regdb
