// The database layer of the registry store (see registry_db.h).
#include "platform/registry_db.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/ascii.h"

namespace corvane::platform::regdb {
namespace {

// "CRRG": marks a database file as a registry store.
constexpr int32_t kApplicationId = 0x43525247;
constexpr int32_t kSchemaVersion = 1;

// How long an operation waits for a locked database before kRegBusy, unless
// the thread sets another time-out (RegSetBusyTimeout).
constexpr int64_t kDefaultBusyTimeoutNs = 10'000'000'000;
thread_local int64_t t_nBusyTimeoutNs = kDefaultBusyTimeoutNs;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

RegStatus StatusFromErrno(int nErr) {
  switch (nErr) {
    case EACCES:
    case EPERM:
    case EROFS:
      return kRegAccessDenied;
    case ENOENT:
      return kRegFileNotFound;
    case ENOMEM:
      return kRegOutOfMemory;
    case ENOSPC:
    case EDQUOT:
      return kRegDiskFull;
    default:
      return kRegIoFailed;
  }
}

// Room the write-ahead log's side files need before a writable connection
// can read the per-user file: the shared-memory index takes 32 KiB at
// once, and the log a few pages for the smallest write.
constexpr uint64_t kSideFileRoom = 64 * 1024;

// True when the file system of strDir has less room than kSideFileRoom
// for the caller (root may use the blocks reserved for it). False when it
// cannot be asked.
bool LowOnSpace(const std::string& strDir) {
  struct statvfs sv;
  if (statvfs(strDir.c_str(), &sv) != 0) return false;
  const uint64_t nBlocks = geteuid() == 0 ? sv.f_bfree : sv.f_bavail;
  return nBlocks * static_cast<uint64_t>(sv.f_frsize) < kSideFileRoom;
}

// Creates `strDir` and its missing parents with `mode` (exact, whatever the
// umask). Directories that exist are left as they are.
RegStatus MakeDirectories(const std::string& strDir, mode_t mode) {
  if (strDir.empty()) return kRegSuccess;
  struct stat st;
  if (stat(strDir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? kRegSuccess : kRegIoFailed;
  if (errno != ENOENT) return StatusFromErrno(errno);
  size_t nSlash = strDir.find_last_of('/');
  if (nSlash != std::string::npos && nSlash > 0) {
    RegStatus status = MakeDirectories(strDir.substr(0, nSlash), mode);
    if (status != kRegSuccess) return status;
  }
  if (mkdir(strDir.c_str(), mode) != 0) {
    if (errno == EEXIST) return kRegSuccess;
    return StatusFromErrno(errno);
  }
  chmod(strDir.c_str(), mode);
  return kRegSuccess;
}

// Process-wide SQLite settings, made once before the first connection.
// The store's files are a few pages long: a connection's page cache grows
// page by page instead of starting with SQLite's bulk allocation of twenty
// pages, which every connection otherwise writes through when it opens
// (a few dozen fresh memory pages per connection, most never used).
void ConfigureSqliteOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // SQLITE_MISUSE when another part of the process started SQLite first:
    // its settings then stay, which is harmless.
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  });
}

std::string DirectoryOf(const std::string& strPath) {
  size_t nSlash = strPath.find_last_of('/');
  if (nSlash == std::string::npos) return ".";
  if (nSlash == 0) return "/";
  return strPath.substr(0, nSlash);
}

constexpr char kCreateSchema[] =
    "BEGIN;"
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, name_fold TEXT NOT NULL, UNIQUE(parent, name_fold));"
    "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, name_fold TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, name_fold)) WITHOUT ROWID;"
    "PRAGMA application_id = 1129468487;"
    "PRAGMA user_version = 1;"
    "COMMIT;";
static_assert(kApplicationId == 1129468487);

// Flushes a directory entry to disk (best effort).
void SyncDirectory(const std::string& strDir) {
  int fd = open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Creates a new store at strPath: the schema is written into a temporary
// file of the same folder, which is then hard-linked to the real name (never
// replacing a file another process put there first) and unlinked. So the
// real name only ever names a complete store, and this is the only place
// that initialises a file. The per-user file is private (0600 in a 0700
// directory); the machine-wide file is readable by everyone (0644 in a 0755
// directory) and writable by its owner only.
RegStatus CreateStoreFile(RegRoot root, const std::string& strPath) {
  bool bMachine = root == RegRoot::kLocalMachine;
  const std::string strDir = DirectoryOf(strPath);
  RegStatus status = MakeDirectories(strDir, bMachine ? 0755 : 0700);
  if (status != kRegSuccess) return status;
  mode_t mode = bMachine ? 0644 : 0600;
  std::string strTemp = strDir + "/.registry-new-XXXXXX";
  int fd = mkostemp(strTemp.data(), O_CLOEXEC);
  if (fd < 0) return StatusFromErrno(errno);
  fchmod(fd, mode);
  close(fd);

  ConfigureSqliteOnce();
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(strTemp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, kCreateSchema, nullptr, nullptr, nullptr);
  int nSysErr = db != nullptr ? sqlite3_system_errno(db) : 0;
  if (sqlite3_close(db) != SQLITE_OK && rc == SQLITE_OK) rc = SQLITE_IOERR;
  if (rc != SQLITE_OK) {
    unlink(strTemp.c_str());
    if (nSysErr == ENOSPC || nSysErr == EDQUOT) return kRegDiskFull;
    return StatusFromSqlite(rc);
  }
  status = kRegSuccess;
  if (link(strTemp.c_str(), strPath.c_str()) != 0 && errno != EEXIST)
    status = StatusFromErrno(errno);  // EEXIST: another process was first
  unlink(strTemp.c_str());
  if (status == kRegSuccess) SyncDirectory(strDir);
  return status;
}

// Runs a one-row, one-column integer query.
RegStatus QueryInt(sqlite3* db, const char* szSql, int64_t* pnValue) {
  sqlite3_stmt* pStmt = nullptr;
  int rc = sqlite3_prepare_v2(db, szSql, -1, &pStmt, nullptr);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  rc = sqlite3_step(pStmt);
  RegStatus status = kRegSuccess;
  if (rc == SQLITE_ROW)
    *pnValue = sqlite3_column_int64(pStmt, 0);
  else
    status = rc == SQLITE_DONE ? kRegBadDb : StatusFromSqlite(rc);
  sqlite3_finalize(pStmt);
  return status;
}

// kRegSuccess when szSql compiles (the tables and columns it names exist),
// kRegBadDb when it does not, or the error that kept SQLite from reading
// the schema.
RegStatus Compiles(sqlite3* db, const char* szSql) {
  sqlite3_stmt* pStmt = nullptr;
  int rc = sqlite3_prepare_v2(db, szSql, -1, &pStmt, nullptr);
  sqlite3_finalize(pStmt);
  if (rc == SQLITE_OK) return kRegSuccess;
  return (rc & 0xff) == SQLITE_ERROR ? kRegBadDb : StatusFromSqlite(rc);
}

// Checks, in one read snapshot, that the file is a complete store: our
// application id, a known schema version, and both tables with their
// columns. kRegBadDb for anything else (an empty file included); the I/O
// error when the file cannot be read at all. Never writes.
RegStatus CheckSchema(RegDb* pDb) {
  sqlite3* db = pDb->db();
  bool bOwnTxn = sqlite3_get_autocommit(db) != 0;
  if (bOwnTxn) {
    RegStatus status = pDb->Exec("BEGIN DEFERRED");
    if (status != kRegSuccess) return status;
  }
  int64_t nAppId = 0, nVersion = 0, nObjects = 0;
  RegStatus status = QueryInt(db, "SELECT count(*) FROM sqlite_master", &nObjects);
  if (status == kRegSuccess) status = QueryInt(db, "PRAGMA application_id", &nAppId);
  if (status == kRegSuccess) status = QueryInt(db, "PRAGMA user_version", &nVersion);
  if (status == kRegSuccess &&
      (nAppId != kApplicationId || nVersion < 1 || nVersion > kSchemaVersion))
    status = kRegBadDb;
  if (status == kRegSuccess)
    status = Compiles(db, "SELECT id, parent, name, name_fold FROM keys LIMIT 0");
  if (status == kRegSuccess)
    status = Compiles(db, "SELECT key, name, name_fold, type, data FROM vals LIMIT 0");
  if (bOwnTxn) pDb->Exec("ROLLBACK");
  return status;
}

// quick_check runs once per process and file: a damaged file is reported
// as kRegBadDb before anything reads half of it.
RegStatus QuickCheckOnce(RegDb* pDb) {
  static std::mutex mutex;
  static std::set<std::string> setChecked;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (setChecked.count(pDb->path()) != 0) return kRegSuccess;
  }
  sqlite3_stmt* pStmt = nullptr;
  int rc = sqlite3_prepare_v2(pDb->db(), "PRAGMA quick_check(1)", -1, &pStmt, nullptr);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  rc = sqlite3_step(pStmt);
  RegStatus status = kRegSuccess;
  if (rc == SQLITE_ROW) {
    const unsigned char* szResult = sqlite3_column_text(pStmt, 0);
    if (szResult == nullptr || std::string_view(reinterpret_cast<const char*>(szResult)) != "ok")
      status = kRegBadDb;
  } else {
    status = StatusFromSqlite(rc);
  }
  sqlite3_finalize(pStmt);
  if (status == kRegSuccess) {
    std::lock_guard<std::mutex> lock(mutex);
    setChecked.insert(pDb->path());
  }
  return status;
}

// How a connection opens its file.
enum class OpenKind {
  kNormal,     // read-write when the caller may write the file, else read-only
  kReadOnly,   // read-only; a write-ahead log is used when its side files can be made
  kImmutable,  // read-only, no locks and no side files: for a file nobody can change now
};

// "file:" URI of a path, with the characters URIs reserve escaped.
std::string FileUri(const std::string& strPath) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string strUri = "file:";
  for (char ch : strPath) {
    if (ch == '%' || ch == '?' || ch == '#') {
      strUri += '%';
      strUri += kDigits[static_cast<unsigned char>(ch) >> 4];
      strUri += kDigits[static_cast<unsigned char>(ch) & 15];
    } else {
      strUri += ch;
    }
  }
  return strUri;
}

RegStatus Connect(const std::string& strPath, const struct stat& st, OpenKind kind,
                  std::unique_ptr<RegDb>* ppDb) {
  ConfigureSqliteOnce();
  sqlite3* db = nullptr;
  int rc;
  if (kind == OpenKind::kNormal) {
    // READWRITE falls back to read-only when the caller cannot write the file.
    rc =
        sqlite3_open_v2(strPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  } else {
    std::string strUri = FileUri(strPath) + (kind == OpenKind::kImmutable ? "?immutable=1" : "");
    rc = sqlite3_open_v2(strUri.c_str(), &db,
                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  }
  if (rc != SQLITE_OK) {
    int nErr = db != nullptr ? sqlite3_system_errno(db) : 0;
    sqlite3_close_v2(db);
    if (nErr == EACCES || nErr == EPERM) return kRegAccessDenied;
    if (nErr == ENOSPC || nErr == EDQUOT) return kRegDiskFull;
    return StatusFromSqlite(rc);
  }
  auto pDb = std::make_unique<RegDb>(db, strPath);
  pDb->set_identity(st.st_dev, st.st_ino);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_handler(db, &RegDb::BusyHandler, pDb.get());
  // The file may come from anywhere: no schema tricks, no writable schema.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  if (kind != OpenKind::kNormal) pDb->set_degraded(kRegAccessDenied);
  *ppDb = std::move(pDb);
  return kRegSuccess;
}

// Opens the file with `kind` and checks that it is a complete store.
RegStatus ConnectChecked(const std::string& strPath, const struct stat& st, OpenKind kind,
                         std::unique_ptr<RegDb>* ppDb) {
  RegStatus status = Connect(strPath, st, kind, ppDb);
  if (status == kRegSuccess) status = CheckSchema(ppDb->get());
  if (status != kRegSuccess) ppDb->reset();
  return status;
}

// True when the file `strPath` exists; *pnSize receives its size.
bool FileExists(const std::string& strPath, off_t* pnSize) {
  struct stat st;
  if (stat(strPath.c_str(), &st) != 0) return false;
  *pnSize = st.st_size;
  return true;
}

RegStatus OpenDb(RegRoot root, const std::string& strPath, bool bCreate,
                 std::unique_ptr<RegDb>* ppDb) {
  struct stat st;
  if (stat(strPath.c_str(), &st) != 0) {
    if (errno != ENOENT) return StatusFromErrno(errno);
    if (!bCreate) return kRegFileNotFound;
    RegStatus status = CreateStoreFile(root, strPath);
    if (status != kRegSuccess) return status;
    if (stat(strPath.c_str(), &st) != 0) return StatusFromErrno(errno);
  }
  if (!S_ISREG(st.st_mode)) return kRegBadDb;
  if (faccessat(AT_FDCWD, strPath.c_str(), R_OK, AT_EACCESS) != 0) return StatusFromErrno(errno);

  // The write-ahead log of the per-user file and its shared-memory index.
  // A log that is absent or empty holds no commit: the file itself holds
  // them all, and can be read without either side file.
  off_t nLogSize = 0;
  const bool bLog = FileExists(strPath + "-wal", &nLogSize);
  off_t nIndexSize = 0;
  const bool bIndex = FileExists(strPath + "-shm", &nIndexSize);
  const bool bLogEmpty = !bLog || nLogSize == 0;

  std::unique_ptr<RegDb> pDb;
  RegStatus status = kRegDiskFull;
  // On a full file system a writable connection would make side files that
  // it then cannot size (and leave them behind); with none there yet, the
  // file is read as it is, and writes answer kRegDiskFull.
  const bool bFull = root != RegRoot::kLocalMachine && LowOnSpace(DirectoryOf(strPath));
  if (!(bFull && !bLog && !bIndex)) status = ConnectChecked(strPath, st, OpenKind::kNormal, &pDb);
  if (status == kRegIoFailed || status == kRegAccessDenied || status == kRegDiskFull) {
    // Readable, but not through a writable connection: a write-ahead log
    // needs side files that a read-only folder or a full disk does not
    // allow. Read it read-only, or, when the log holds no commit, as an
    // unchanging file (no locks, no side files).
    const bool bDiskFull = status == kRegDiskFull || LowOnSpace(DirectoryOf(strPath));
    status = kRegDiskFull;
    if (!(bDiskFull && bLogEmpty)) status = ConnectChecked(strPath, st, OpenKind::kReadOnly, &pDb);
    if ((status == kRegIoFailed || status == kRegAccessDenied || status == kRegDiskFull) &&
        bLogEmpty)
      status = ConnectChecked(strPath, st, OpenKind::kImmutable, &pDb);
    if (status == kRegSuccess && bDiskFull) pDb->set_degraded(kRegDiskFull);
  }
  if (status != kRegSuccess) return status;
  status = QuickCheckOnce(pDb.get());
  if (status != kRegSuccess) return status;
  bool bWritable = pDb->IsWritable();

  if (root == RegRoot::kLocalMachine) {
    // The machine-wide file keeps a rollback journal: a reader that may not
    // write the directory cannot use a write-ahead log (it needs the shared
    // memory file), and writes there are rare.
    pDb->Exec("PRAGMA synchronous = FULL");
  } else {
    // Per-user file: write-ahead log, so readers never wait for writers.
    // NORMAL keeps every commit atomic and survives a killed process; only
    // an operating system crash may lose the last commits.
    if (bWritable) {
      status = pDb->Exec("PRAGMA journal_mode = WAL");
      if (status == kRegBadDb) return status;
    }
    pDb->Exec("PRAGMA synchronous = NORMAL");
  }
  *ppDb = std::move(pDb);
  return kRegSuccess;
}

// The connections of one thread, by file path.
struct ThreadCache {
  std::map<std::string, std::unique_ptr<RegDb>, std::less<>> mapDbs;
  pid_t pid = getpid();

  ~ThreadCache() {
    if (pid != getpid()) AbandonAll();
  }
  void AbandonAll() {
    for (auto& entry : mapDbs) entry.second->Abandon();
    mapDbs.clear();
  }
};

thread_local ThreadCache g_cache;

}  // namespace

RegStatus StatusFromSqlite(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return kRegSuccess;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kRegBusy;
    case SQLITE_NOMEM:
      return kRegOutOfMemory;
    case SQLITE_FULL:
      return kRegDiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return kRegAccessDenied;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:  // e.g. a missing table: not one of our files
      return kRegBadDb;
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
    case SQLITE_MISMATCH:
      return kRegInvalidParameter;
    default:
      return kRegIoFailed;
  }
}

std::string FoldName(std::string_view szName) {
  return AsciiLower(szName);
}

RegDb::RegDb(sqlite3* db, std::string strPath)
    : db_(db), strPath_(std::move(strPath)), pidOwner_(getpid()) {}

RegDb::~RegDb() {
  if (bAbandoned_) return;  // belongs to the parent of a forked child
  for (auto& entry : mapStatements_) sqlite3_finalize(entry.second);
  sqlite3_close_v2(db_);
}

int64_t BusyTimeoutNs() {
  return t_nBusyTimeoutNs;
}

int32_t SetBusyTimeoutMs(int32_t nMilliseconds) {
  int64_t nPrevious = t_nBusyTimeoutNs / 1'000'000;
  t_nBusyTimeoutNs = static_cast<int64_t>(nMilliseconds < 0 ? 0 : nMilliseconds) * 1'000'000;
  return static_cast<int32_t>(nPrevious);
}

int RegDb::BusyHandler(void* pArg, int nCount) {
  auto* pDb = static_cast<RegDb*>(pArg);
  int64_t nNow = NowNs();
  if (nCount == 0) pDb->nBusySinceNs_ = nNow;
  if (nNow - pDb->nBusySinceNs_ >= t_nBusyTimeoutNs) return 0;
  // Short sleeps first: write transactions of the store are short.
  int nMicros = nCount < 20 ? 100 : (nCount < 200 ? 500 : 2000);
  std::this_thread::sleep_for(std::chrono::microseconds(nMicros));
  return 1;
}

RegStatus RegDb::StatusOf(int rc) const {
  if ((rc & 0xff) == SQLITE_IOERR) {
    const int nErr = sqlite3_system_errno(db_);
    if (nErr == ENOSPC || nErr == EDQUOT) return kRegDiskFull;
  }
  return StatusFromSqlite(rc);
}

bool RegDb::IsWritable() const {
  if (sqlite3_db_readonly(db_, "main") != 0) return false;
  // Journal files are created beside the database.
  return faccessat(AT_FDCWD, DirectoryOf(strPath_).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

sqlite3_stmt* RegDb::Statement(const char* szSql, RegStatus* pStatus) {
  auto it = mapStatements_.find(std::string_view(szSql));
  if (it != mapStatements_.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    *pStatus = kRegSuccess;
    return it->second;
  }
  sqlite3_stmt* pStmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, szSql, -1, SQLITE_PREPARE_PERSISTENT, &pStmt, nullptr);
  if (rc != SQLITE_OK) {
    *pStatus = StatusFromSqlite(rc);
    return nullptr;
  }
  mapStatements_.emplace(szSql, pStmt);
  *pStatus = kRegSuccess;
  return pStmt;
}

RegStatus RegDb::Exec(const char* szSql) {
  int rc = sqlite3_exec(db_, szSql, nullptr, nullptr, nullptr);
  return StatusOf(rc);
}

RegStatus RegDb::BeginWrite() {
  if (nDepth_ > 0) {
    if (bReadOnlyTxn_) return IsWritable() ? kRegAccessDenied : WriteRefusal();
    RegStatus status = Exec("SAVEPOINT reg_group");
    if (status == kRegSuccess) ++nDepth_;
    return status;
  }
  if (!IsWritable()) return WriteRefusal();
  // The busy handler waits for the write lock; a few cases answer BUSY at
  // once (a log being recovered), so retry until the time-out too.
  int64_t nStart = NowNs();
  for (;;) {
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) break;
    if ((rc & 0xff) != SQLITE_BUSY || NowNs() - nStart >= t_nBusyTimeoutNs) return StatusOf(rc);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  nDepth_ = 1;
  bReadOnlyTxn_ = false;
  return kRegSuccess;
}

RegStatus RegDb::BeginRead() {
  if (nDepth_ > 0) {
    if (!bReadOnlyTxn_) return BeginWrite();  // nested in a write group: a savepoint
    ++nDepth_;
    return kRegSuccess;
  }
  RegStatus status = Exec("BEGIN DEFERRED");
  if (status != kRegSuccess) return status;
  nDepth_ = 1;
  bReadOnlyTxn_ = true;
  return kRegSuccess;
}

RegStatus RegDb::EndWrite(bool bCommit) {
  if (nDepth_ <= 0) return kRegInvalidHandle;
  if (nDepth_ > 1) {
    --nDepth_;
    if (bReadOnlyTxn_) return kRegSuccess;
    if (bCommit) return Exec("RELEASE reg_group");
    RegStatus status = Exec("ROLLBACK TO reg_group");
    Exec("RELEASE reg_group");
    return status;
  }
  nDepth_ = 0;
  if (sqlite3_get_autocommit(db_) != 0) {
    // SQLite already rolled the transaction back after a failure.
    return bCommit ? kRegIoFailed : kRegSuccess;
  }
  if (bCommit && !bReadOnlyTxn_) {
    int64_t nStart = NowNs();
    for (;;) {
      int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return kRegSuccess;
      if ((rc & 0xff) != SQLITE_BUSY || NowNs() - nStart >= t_nBusyTimeoutNs) {
        RegStatus status = StatusOf(rc);
        if (sqlite3_get_autocommit(db_) == 0) Exec("ROLLBACK");
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return Exec(bReadOnlyTxn_ && bCommit ? "COMMIT" : "ROLLBACK");
}

RegStatus RegDbForFile(RegRoot root, const std::string& strPath, bool bCreate, RegDb** ppDb) {
  ThreadCache& cache = g_cache;
  if (cache.pid != getpid()) {
    // A forked child: the parent's connections must not be used or closed.
    cache.AbandonAll();
    cache.pid = getpid();
  }
  auto it = cache.mapDbs.find(strPath);
  if (it != cache.mapDbs.end()) {
    RegDb* pDb = it->second.get();
    if (pDb->depth() > 0) {
      *ppDb = pDb;
      return kRegSuccess;
    }
    struct stat st;
    if (!pDb->degraded() && stat(strPath.c_str(), &st) == 0 &&
        pDb->SameFile(st.st_dev, st.st_ino)) {
      *ppDb = pDb;
      return kRegSuccess;
    }
    cache.mapDbs.erase(it);  // the file was removed or replaced, or may be writable now
  }
  // Keep the cache small: a long-lived thread may meet many files (tests).
  if (cache.mapDbs.size() >= 8) {
    for (auto iter = cache.mapDbs.begin(); iter != cache.mapDbs.end();) {
      if (iter->second->depth() == 0)
        iter = cache.mapDbs.erase(iter);
      else
        ++iter;
    }
  }
  std::unique_ptr<RegDb> pDb;
  RegStatus status = OpenDb(root, strPath, bCreate, &pDb);
  if (status != kRegSuccess) return status;
  *ppDb = pDb.get();
  cache.mapDbs.emplace(strPath, std::move(pDb));
  return kRegSuccess;
}

}  // namespace corvane::platform::regdb
