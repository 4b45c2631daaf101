// The database layer of the registry store (see registry_db.h).
#include "platform/registry_db.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// How long an operation waits for a locked database before kRegBusy.
constexpr int64_t kBusyTimeoutNs = 10'000'000'000;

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
    case ENOTDIR:
      return kRegFileNotFound;
    case ENOMEM:
      return kRegOutOfMemory;
    default:
      return kRegIoFailed;
  }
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

std::string DirectoryOf(const std::string& strPath) {
  size_t nSlash = strPath.find_last_of('/');
  if (nSlash == std::string::npos) return ".";
  if (nSlash == 0) return "/";
  return strPath.substr(0, nSlash);
}

// Creates an empty database file. The per-user file is private (0600 in a
// 0700 directory); the machine-wide file is readable by everyone (0644 in a
// 0755 directory) and writable by its owner only.
RegStatus CreateFile(RegRoot root, const std::string& strPath) {
  bool bMachine = root == RegRoot::kLocalMachine;
  RegStatus status = MakeDirectories(DirectoryOf(strPath), bMachine ? 0755 : 0700);
  if (status != kRegSuccess) return status;
  mode_t mode = bMachine ? 0644 : 0600;
  int fd = open(strPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EEXIST) return kRegSuccess;  // another process was first
    return StatusFromErrno(errno);
  }
  fchmod(fd, mode);
  close(fd);
  return kRegSuccess;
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

constexpr char kCreateSchema[] =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, name_fold TEXT NOT NULL, UNIQUE(parent, name_fold));"
    "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, name_fold TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, name_fold)) WITHOUT ROWID;"
    "PRAGMA application_id = 1129468487;"
    "PRAGMA user_version = 1;";
static_assert(kApplicationId == 1129468487);

// What the header and the schema table of a database file say.
struct FileState {
  int64_t nAppId = 0;
  int64_t nVersion = 0;
  int64_t nObjects = 0;
};

// Reads the state in one snapshot (inside the caller's transaction, or a
// read transaction of its own), so a concurrent creator is seen whole.
RegStatus ReadFileState(RegDb* pDb, FileState* pState) {
  sqlite3* db = pDb->db();
  bool bOwnTxn = sqlite3_get_autocommit(db) != 0;
  if (bOwnTxn) {
    RegStatus status = pDb->Exec("BEGIN DEFERRED");
    if (status != kRegSuccess) return status;
  }
  RegStatus status = QueryInt(db, "SELECT count(*) FROM sqlite_master", &pState->nObjects);
  if (status == kRegSuccess) status = QueryInt(db, "PRAGMA application_id", &pState->nAppId);
  if (status == kRegSuccess) status = QueryInt(db, "PRAGMA user_version", &pState->nVersion);
  if (bOwnTxn) pDb->Exec(status == kRegSuccess ? "COMMIT" : "ROLLBACK");
  return status;
}

// kRegSuccess for a store we can use, kRegFileNotFound for an empty file
// (no store yet), kRegBadDb for anything else.
RegStatus ClassifyFile(const FileState& state) {
  if (state.nAppId == kApplicationId)
    return state.nVersion >= 1 && state.nVersion <= kSchemaVersion ? kRegSuccess : kRegBadDb;
  if (state.nAppId == 0 && state.nObjects == 0 && state.nVersion == 0) return kRegFileNotFound;
  return kRegBadDb;
}

// Checks that the file is a registry store, or makes an empty file one.
// Never touches a file that holds anything else: that is kRegBadDb.
RegStatus CheckSchema(RegDb* pDb, bool bWritable) {
  FileState state;
  RegStatus status = ReadFileState(pDb, &state);
  if (status != kRegSuccess) return status;
  status = ClassifyFile(state);
  if (status != kRegFileNotFound) return status;
  // An empty file: make it a store, under the write lock so that two
  // processes creating it at once do it once.
  if (!bWritable) return kRegFileNotFound;
  status = pDb->BeginWrite();
  if (status != kRegSuccess) return status;
  status = ReadFileState(pDb, &state);
  if (status == kRegSuccess) {
    status = ClassifyFile(state);
    if (status == kRegFileNotFound) status = pDb->Exec(kCreateSchema);
  }
  RegStatus endStatus = pDb->EndWrite(status == kRegSuccess);
  return status != kRegSuccess ? status : endStatus;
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

RegStatus OpenDb(RegRoot root, const std::string& strPath, bool bCreate,
                 std::unique_ptr<RegDb>* ppDb) {
  struct stat st;
  if (stat(strPath.c_str(), &st) != 0) {
    if (errno != ENOENT) return StatusFromErrno(errno);
    if (!bCreate) return kRegFileNotFound;
    RegStatus status = CreateFile(root, strPath);
    if (status != kRegSuccess) return status;
    if (stat(strPath.c_str(), &st) != 0) return StatusFromErrno(errno);
  }
  if (!S_ISREG(st.st_mode)) return kRegBadDb;
  if (faccessat(AT_FDCWD, strPath.c_str(), R_OK, AT_EACCESS) != 0) return StatusFromErrno(errno);

  sqlite3* db = nullptr;
  // READWRITE falls back to read-only when the caller cannot write the file.
  int rc =
      sqlite3_open_v2(strPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    int nErr = db != nullptr ? sqlite3_system_errno(db) : 0;
    sqlite3_close_v2(db);
    if (nErr == EACCES || nErr == EPERM) return kRegAccessDenied;
    return StatusFromSqlite(rc);
  }
  auto pDb = std::make_unique<RegDb>(db, strPath);
  pDb->set_identity(st.st_dev, st.st_ino);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_handler(db, &RegDb::BusyHandler, pDb.get());
  // The file may come from anywhere: no schema tricks, no writable schema.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);

  bool bWritable = pDb->IsWritable();
  RegStatus status = CheckSchema(pDb.get(), bWritable);
  if (status != kRegSuccess) return status;
  status = QuickCheckOnce(pDb.get());
  if (status != kRegSuccess) return status;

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

int RegDb::BusyHandler(void* pArg, int nCount) {
  auto* pDb = static_cast<RegDb*>(pArg);
  int64_t nNow = NowNs();
  if (nCount == 0) pDb->nBusySinceNs_ = nNow;
  if (nNow - pDb->nBusySinceNs_ > kBusyTimeoutNs) return 0;
  // Short sleeps first: write transactions of the store are short.
  int nMicros = nCount < 20 ? 100 : (nCount < 200 ? 500 : 2000);
  std::this_thread::sleep_for(std::chrono::microseconds(nMicros));
  return 1;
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
  return StatusFromSqlite(rc);
}

RegStatus RegDb::BeginWrite() {
  if (nDepth_ > 0) {
    if (bReadOnlyTxn_) return kRegAccessDenied;
    RegStatus status = Exec("SAVEPOINT reg_group");
    if (status == kRegSuccess) ++nDepth_;
    return status;
  }
  if (!IsWritable()) return kRegAccessDenied;
  // The busy handler waits for the write lock; a few cases answer BUSY at
  // once (a log being recovered), so retry until the time-out too.
  int64_t nStart = NowNs();
  for (;;) {
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) break;
    if ((rc & 0xff) != SQLITE_BUSY || NowNs() - nStart > kBusyTimeoutNs)
      return StatusFromSqlite(rc);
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
      if ((rc & 0xff) != SQLITE_BUSY || NowNs() - nStart > kBusyTimeoutNs) {
        RegStatus status = StatusFromSqlite(rc);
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
    if (stat(strPath.c_str(), &st) == 0 && pDb->SameFile(st.st_dev, st.st_ino)) {
      *ppDb = pDb;
      return kRegSuccess;
    }
    cache.mapDbs.erase(it);  // the file was removed or replaced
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
