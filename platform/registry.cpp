// The registry store: keys and values over the database layer.
#include "platform/registry.h"

#include <pwd.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "platform/registry_db.h"

namespace corvane::platform {

using regdb::RegDb;
using regdb::StmtScope;

namespace {

// A key path split into its names. HKEY_CLASSES_ROOT paths get their
// "Software\Classes" prefix here.
struct KeyPath {
  // Names from the root's child downward; an empty vector stands for the root key itself, which
  // ResolvePath turns into kRootKeyId.
  std::vector<std::string> vecNames;
};

// Splits "A\B\C" into names. Leading, trailing and doubled separators are
// ignored. kRegInvalidParameter for a name that is too long or holds NUL or
// a line feed, and for a path that is deeper as stored than kMaxKeyDepth
// (the HKEY_CLASSES_ROOT prefix counts: one rule for the stored path).
RegStatus SplitPath(RegRoot root, std::string_view path, KeyPath* pPath) {
  // Cleared first so a reused KeyPath never keeps names from an earlier call; the
  // HKEY_CLASSES_ROOT prefix is then pushed ahead of the caller's names.
  pPath->vecNames.clear();
  if (root == RegRoot::kClassesRoot) {
    pPath->vecNames.emplace_back("Software");
    pPath->vecNames.emplace_back("Classes");
  }
  size_t nPos = 0;
  // The test is <= so the text after the last separator is also read. For "A\B" (size 3): the
  // names are "A" (0 to 1) and then "B" (2 to 3), and the loop ends at 4. An empty path yields one
  // empty name, which is skipped, so it resolves to the root.
  while (nPos <= path.size()) {
    size_t nEnd = path.find('\\', nPos);
    if (nEnd == std::string_view::npos) nEnd = path.size();
    std::string_view name = path.substr(nPos, nEnd - nPos);
    if (!name.empty()) {
      if (name.size() > regdb::kMaxKeyNameLength) return kRegInvalidParameter;
      // The set is built with an explicit length of 2 so the NUL byte is part of it; a plain
      // "\0\n" literal would be read as an empty set.
      if (name.find_first_of(std::string_view("\0\n", 2)) != std::string_view::npos)
        return kRegInvalidParameter;
      // Checked before the push and after the prefix was added, so the stored path never holds
      // more than kMaxKeyDepth names, the two HKEY_CLASSES_ROOT names included.
      if (pPath->vecNames.size() >= regdb::kMaxKeyDepth) return kRegInvalidParameter;
      pPath->vecNames.emplace_back(name);
    }
    nPos = nEnd + 1;
  }
  return kRegSuccess;
}

// Value names: at most kMaxValueNameLength bytes, no NUL, no line feed.
RegStatus CheckValueName(std::string_view name) {
  if (name.size() > regdb::kMaxValueNameLength) return kRegInvalidParameter;
  if (name.find_first_of(std::string_view("\0\n", 2)) != std::string_view::npos)
    return kRegInvalidParameter;
  return kRegSuccess;
}

// Runs fn() as one write: its own transaction, or a savepoint inside the
// thread's open group, rolled back when fn() fails.
template <typename Fn>
RegStatus WithWrite(RegDb* pDb, Fn fn) {
  // A failed begin returns before fn() runs, so nothing is ended that was never begun.
  RegStatus status = pDb->BeginWrite();
  if (status != kRegSuccess) return status;
  status = fn();
  // EndWrite commits on success and rolls back otherwise. fn()'s own error wins over EndWrite's,
  // and a failing commit is reported only when fn() succeeded.
  RegStatus endStatus = pDb->EndWrite(status == kRegSuccess);
  return status != kRegSuccess ? status : endStatus;
}

// Finds the child `name` of key `nParent`: kRegFileNotFound when absent.
RegStatus FindChild(RegDb* pDb, int64_t nParent, const std::string& name, int64_t* pnId) {
  RegStatus status;
  sqlite3_stmt* pStmt =
      pDb->Statement("SELECT id FROM keys WHERE parent = ?1 AND name_fold = ?2", &status);
  if (pStmt == nullptr) return status;
  StmtScope scope(pStmt);
  std::string strFold = regdb::FoldName(name);
  sqlite3_bind_int64(pStmt, 1, nParent);
  sqlite3_bind_text(pStmt, 2, strFold.data(), static_cast<int>(strFold.size()), SQLITE_STATIC);
  int rc = sqlite3_step(pStmt);
  if (rc == SQLITE_ROW) {
    *pnId = sqlite3_column_int64(pStmt, 0);
    return kRegSuccess;
  }
  // No row (SQLITE_DONE) means the child is absent; any other step result is mapped to a registry
  // status.
  return rc == SQLITE_DONE ? kRegFileNotFound : regdb::StatusFromSqlite(rc);
}

// Walks from the root key one name at a time, with each found id as the next parent. The first
// missing name stops the walk with kRegFileNotFound, and *pnId is written only on success.
RegStatus ResolvePath(RegDb* pDb, const KeyPath& keyPath, int64_t* pnId) {
  int64_t nId = regdb::kRootKeyId;
  for (const std::string& name : keyPath.vecNames) {
    RegStatus status = FindChild(pDb, nId, name, &nId);
    if (status != kRegSuccess) return status;
  }
  *pnId = nId;
  return kRegSuccess;
}

// kRegSuccess when key nId still exists, kRegKeyDeleted when it is gone.
RegStatus CheckAlive(RegDb* pDb, int64_t nId) {
  // The root key is taken as alive without a query.
  if (nId == regdb::kRootKeyId) return kRegSuccess;
  RegStatus status;
  sqlite3_stmt* pStmt = pDb->Statement("SELECT 1 FROM keys WHERE id = ?1", &status);
  if (pStmt == nullptr) return status;
  StmtScope scope(pStmt);
  sqlite3_bind_int64(pStmt, 1, nId);
  int rc = sqlite3_step(pStmt);
  if (rc == SQLITE_ROW) return kRegSuccess;
  // A missing row means the key was removed after this handle resolved it, and that is reported as
  // kRegKeyDeleted rather than as not found.
  return rc == SQLITE_DONE ? kRegKeyDeleted : regdb::StatusFromSqlite(rc);
}

// XDG_CONFIG_HOME is used, then HOME plus "/.config", then the password entry's home plus
// "/.config", and finally /tmp. Relative values of either variable are skipped.
std::string DefaultConfigHome() {
  const char* szXdg = getenv("XDG_CONFIG_HOME");
  if (szXdg != nullptr && szXdg[0] == '/') return szXdg;
  const char* szHome = getenv("HOME");
  if (szHome != nullptr && szHome[0] == '/') return std::string(szHome) + "/.config";
  struct passwd pw;
  struct passwd* pResult = nullptr;
  // Holds the strings of the password entry. If getpwuid_r fails, including when the buffer is too
  // small, the code falls through to /tmp.
  std::vector<char> buf(16384);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &pResult) == 0 && pResult != nullptr &&
      pw.pw_dir != nullptr)
    return std::string(pw.pw_dir) + "/.config";
  return "/tmp";
}

}  // namespace

// Passed through unchanged to the database layer, which owns the busy timeout.
int32_t RegSetBusyTimeout(int32_t nMilliseconds) {
  return regdb::SetBusyTimeoutMs(nMilliseconds);
}

const char* RegStatusText(int32_t nStatus) {
  switch (nStatus) {
    case kRegSuccess:
      return "success";
    case kRegFileNotFound:
      return "not found";
    case kRegAccessDenied:
      return "access denied";
    case kRegInvalidHandle:
      return "invalid handle";
    case kRegOutOfMemory:
      return "out of memory";
    case kRegInvalidParameter:
      return "invalid parameter";
    case kRegDiskFull:
      return "the disk holding the database file is full";
    case kRegBusy:
      return "the registry store is busy";
    case kRegMoreData:
      return "more data is available";
    case kRegNoMoreItems:
      return "no more items";
    case kRegBadDb:
      return "the database file is corrupt or is not a registry store";
    case kRegIoFailed:
      return "the database file cannot be read or written";
    case kRegKeyDeleted:
      return "the key has been deleted";
    default:
      return "unknown error";
  }
}

const char* RegRootName(RegRoot root) {
  switch (root) {
    case RegRoot::kCurrentUser:
      return "HKEY_CURRENT_USER";
    case RegRoot::kLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case RegRoot::kClassesRoot:
      return "HKEY_CLASSES_ROOT";
  }
  // Reached only for a value outside the three enumerators.
  return "HKEY_CURRENT_USER";
}

// Matches whole names without regard to case: "hkcu" and "Hkey_Current_User" both give
// kCurrentUser, while "HKC" matches nothing. pRoot may be null when the caller only tests a name.
bool ParseRegRoot(std::string_view szName, RegRoot* pRoot) {
  struct Entry {
    const char* szShort;
    const char* szLong;
    RegRoot root;
  };
  static const Entry kEntries[] = {
      {"HKCU", "HKEY_CURRENT_USER", RegRoot::kCurrentUser},
      {"HKLM", "HKEY_LOCAL_MACHINE", RegRoot::kLocalMachine},
      {"HKCR", "HKEY_CLASSES_ROOT", RegRoot::kClassesRoot},
  };
  auto equal = [](std::string_view a, const char* b) {
    // The size test comes first, so strncasecmp, bounded by a.size(), compares all of b. It never
    // reads past the view, which need not end in NUL.
    return a.size() == strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
  };
  for (const Entry& entry : kEntries) {
    if (equal(szName, entry.szShort) || equal(szName, entry.szLong)) {
      if (pRoot != nullptr) *pRoot = entry.root;
      return true;
    }
  }
  return false;
}

// Only kLocalMachine gets its own file. kCurrentUser and kClassesRoot share one database, and
// HKEY_CLASSES_ROOT lives there under Software\Classes. CORVANE_REGISTRY_DIR, when set and not
// empty, redirects both files into one directory.
std::string RegistryFilePath(RegRoot root) {
  bool bMachine = root == RegRoot::kLocalMachine;
  const char* szDir = getenv("CORVANE_REGISTRY_DIR");
  if (szDir != nullptr && szDir[0] != '\0')
    return std::string(szDir) + (bMachine ? "/local-machine.db" : "/current-user.db");
  if (bMachine) return "/etc/corvane/registry.db";
  return DefaultConfigHome() + "/corvane/registry.db";
}

// ---------------------------------------------------------------------------
// RegKey

// Where the last enumeration step of one kind (subkeys or values) ended.
struct EnumCursor {
  bool bValid = false;      // false: no step to continue from
  uint32_t nNext = 0;       // the index that continues from strLastFold
  std::string strLastFold;  // folded name of the last row returned
};

struct RegKey::Impl {
  RegRoot root = RegRoot::kCurrentUser;
  std::string strPath;  // as given
  std::string strFile;  // database file, fixed when opened
  // Row id of the key, fixed when the key was opened. Another connection can delete the row later,
  // and later operations detect that through CheckAlive.
  int64_t nId = regdb::kRootKeyId;
  // Create always sets this. Open takes it from the caller, and SetValue and DeleteValue answer
  // kRegAccessDenied without it.
  bool bWrite = false;
  EnumCursor cursorKeys;    // of EnumKey
  EnumCursor cursorValues;  // of EnumValue

  // The thread's connection; a vanished file reads as a deleted key.
  RegStatus Db(RegDb** ppDb) const {
    // Called with create set to false, so a handle never makes a new file. A file removed after
    // the key was opened reads as a deleted key, not as a missing one.
    RegStatus status = regdb::RegDbForFile(root, strFile, false, ppDb);
    return status == kRegFileNotFound ? kRegKeyDeleted : status;
  }
};

// Defined here, where Impl is a complete type, because the unique_ptr to Impl needs it for
// destruction and move assignment.
RegKey::RegKey() = default;
RegKey::~RegKey() = default;
RegKey::RegKey(RegKey&& other) noexcept = default;
RegKey& RegKey::operator=(RegKey&& other) noexcept = default;

// pKey is closed first, so it stays closed on every failure. Existing names along the path are
// reused and missing ones are inserted, each under the id of the one before. For "A\B" with A
// present and B absent, A is reused, B is inserted, and *pbCreated is true; with both present it
// is false. An empty path yields the root key.
RegStatus RegKey::Create(RegRoot root, std::string_view path, RegKey* pKey, bool* pbCreated) {
  if (pKey == nullptr) return kRegInvalidParameter;
  pKey->Close();
  if (pbCreated != nullptr) *pbCreated = false;
  KeyPath keyPath;
  RegStatus status = SplitPath(root, path, &keyPath);
  if (status != kRegSuccess) return status;
  std::string strFile = RegistryFilePath(root);
  RegDb* pDb = nullptr;
  // Create passes true, so the database file is made when missing; Open and the handle's own
  // lookups never do this.
  status = regdb::RegDbForFile(root, strFile, true, &pDb);
  if (status != kRegSuccess) return status;

  int64_t nId = regdb::kRootKeyId;
  bool bCreated = false;
  status = WithWrite(pDb, [&]() -> RegStatus {
    nId = regdb::kRootKeyId;
    bCreated = false;
    for (const std::string& name : keyPath.vecNames) {
      int64_t nChild = 0;
      RegStatus findStatus = FindChild(pDb, nId, name, &nChild);
      if (findStatus == kRegSuccess) {
        nId = nChild;
        // Reset on every existing name, so *pbCreated ends up describing only the last name. Once
        // a key has been inserted, its children cannot exist yet, so every later name is inserted
        // too.
        bCreated = false;
        continue;
      }
      if (findStatus != kRegFileNotFound) return findStatus;
      RegStatus stmtStatus;
      sqlite3_stmt* pStmt = pDb->Statement(
          "INSERT INTO keys(parent, name, name_fold) VALUES(?1, ?2, ?3)", &stmtStatus);
      if (pStmt == nullptr) return stmtStatus;
      StmtScope scope(pStmt);
      std::string strFold = regdb::FoldName(name);
      sqlite3_bind_int64(pStmt, 1, nId);
      sqlite3_bind_text(pStmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
      sqlite3_bind_text(pStmt, 3, strFold.data(), static_cast<int>(strFold.size()), SQLITE_STATIC);
      int rc = sqlite3_step(pStmt);
      if (rc != SQLITE_DONE) return regdb::StatusFromSqlite(rc);
      // The new row's id becomes the parent for the next name in the path.
      nId = sqlite3_last_insert_rowid(pDb->db());
      bCreated = true;
    }
    return kRegSuccess;
  });
  if (status != kRegSuccess) return status;

  auto pImpl = std::make_unique<Impl>();
  pImpl->root = root;
  pImpl->strPath = std::string(path);
  pImpl->strFile = std::move(strFile);
  pImpl->nId = nId;
  pImpl->bWrite = true;
  pKey->pImpl_ = std::move(pImpl);
  if (pbCreated != nullptr) *pbCreated = bCreated;
  return kRegSuccess;
}

RegStatus RegKey::Open(RegRoot root, std::string_view path, RegKey* pKey, bool bWrite) {
  if (pKey == nullptr) return kRegInvalidParameter;
  pKey->Close();
  KeyPath keyPath;
  RegStatus status = SplitPath(root, path, &keyPath);
  if (status != kRegSuccess) return status;
  std::string strFile = RegistryFilePath(root);
  RegDb* pDb = nullptr;
  status = regdb::RegDbForFile(root, strFile, false, &pDb);
  if (status != kRegSuccess) return status;
  int64_t nId = 0;
  status = ResolvePath(pDb, keyPath, &nId);
  if (status != kRegSuccess) return status;
  // Checked after the path resolves, so a missing key reports not found before any write refusal.
  if (bWrite && !pDb->IsWritable()) return pDb->WriteRefusal();

  auto pImpl = std::make_unique<Impl>();
  pImpl->root = root;
  pImpl->strPath = std::string(path);
  pImpl->strFile = std::move(strFile);
  pImpl->nId = nId;
  pImpl->bWrite = bWrite;
  pKey->pImpl_ = std::move(pImpl);
  return kRegSuccess;
}

bool RegKey::IsOpen() const {
  return pImpl_ != nullptr;
}

void RegKey::Close() {
  pImpl_.reset();
}

RegRoot RegKey::root() const {
  return pImpl_ ? pImpl_->root : RegRoot::kCurrentUser;
}

const std::string& RegKey::path() const {
  // A static empty string, so a closed key still returns a valid reference.
  static const std::string kEmpty;
  return pImpl_ ? pImpl_->strPath : kEmpty;
}

// With pData null, only the size (and type) is reported. A buffer smaller than the value gets
// kRegMoreData and the needed size, with nothing copied. For a 10-byte value and *pcbData of 4,
// the result is kRegMoreData with *pcbData set to 10.
RegStatus RegKey::QueryValue(std::string_view name, uint32_t* pType, void* pData,
                             uint32_t* pcbData) const {
  if (!pImpl_) return kRegInvalidHandle;
  if (pData != nullptr && pcbData == nullptr) return kRegInvalidParameter;
  RegStatus status = CheckValueName(name);
  if (status != kRegSuccess) return status;
  RegDb* pDb = nullptr;
  status = pImpl_->Db(&pDb);
  if (status != kRegSuccess) return status;

  sqlite3_stmt* pStmt =
      pDb->Statement("SELECT type, data FROM vals WHERE key = ?1 AND name_fold = ?2", &status);
  if (pStmt == nullptr) return status;
  StmtScope scope(pStmt);
  std::string strFold = regdb::FoldName(name);
  sqlite3_bind_int64(pStmt, 1, pImpl_->nId);
  sqlite3_bind_text(pStmt, 2, strFold.data(), static_cast<int>(strFold.size()), SQLITE_STATIC);
  int rc = sqlite3_step(pStmt);
  if (rc == SQLITE_DONE) {
    // With no row, the key itself is checked, so a value of a deleted key reports kRegKeyDeleted
    // rather than kRegFileNotFound.
    status = CheckAlive(pDb, pImpl_->nId);
    return status == kRegSuccess ? kRegFileNotFound : status;
  }
  if (rc != SQLITE_ROW) return regdb::StatusFromSqlite(rc);

  uint32_t nType = static_cast<uint32_t>(sqlite3_column_int64(pStmt, 0));
  const void* pBlob = sqlite3_column_blob(pStmt, 1);
  int cbBlob = sqlite3_column_bytes(pStmt, 1);
  // A null blob with a positive length means SQLite could not allocate the column.
  if (cbBlob < 0 || (cbBlob > 0 && pBlob == nullptr)) return kRegOutOfMemory;
  uint32_t cbValue = static_cast<uint32_t>(cbBlob);
  if (pType != nullptr) *pType = nType;
  if (pData == nullptr) {
    if (pcbData != nullptr) *pcbData = cbValue;
    return kRegSuccess;
  }
  if (*pcbData < cbValue) {
    *pcbData = cbValue;
    return kRegMoreData;
  }
  if (cbValue > 0) memcpy(pData, pBlob, cbValue);
  *pcbData = cbValue;
  return kRegSuccess;
}

RegStatus RegKey::QueryValue(std::string_view name, uint32_t* pType,
                             std::vector<uint8_t>* pData) const {
  // Up to 8 size-then-read rounds are tried before kRegBusy is returned.
  if (pData == nullptr) return kRegInvalidParameter;
  // Two reads may race with a writer that makes the value longer: retry.
  for (int nTry = 0; nTry < 8; ++nTry) {
    uint32_t cbData = 0;
    RegStatus status = QueryValue(name, pType, nullptr, &cbData);
    if (status != kRegSuccess) return status;
    pData->resize(cbData);
    uint8_t bDummy = 0;
    // bDummy keeps pData non-null for an empty value. The call then still compares the now-zero
    // buffer size against the stored length and returns kRegMoreData if a writer has added bytes
    // in the meantime.
    status = QueryValue(name, pType, cbData > 0 ? pData->data() : &bDummy, &cbData);
    if (status == kRegMoreData) continue;
    // Shrinks the vector when the value became shorter between the two reads.
    if (status == kRegSuccess) pData->resize(cbData);
    return status;
  }
  return kRegBusy;
}

RegStatus RegKey::SetValue(std::string_view name, uint32_t nType, const void* pData,
                           uint32_t cbData) {
  if (!pImpl_) return kRegInvalidHandle;
  if (!pImpl_->bWrite) return kRegAccessDenied;
  RegStatus status = CheckValueName(name);
  if (status != kRegSuccess) return status;
  // A null pData is accepted only for an empty value.
  if (pData == nullptr && cbData != 0) return kRegInvalidParameter;
  if (cbData > regdb::kMaxValueSize) return kRegInvalidParameter;
  RegDb* pDb = nullptr;
  status = pImpl_->Db(&pDb);
  if (status != kRegSuccess) return status;
  int64_t nId = pImpl_->nId;
  return WithWrite(pDb, [&]() -> RegStatus {
    // The existence check runs inside the same write as the insert, so a key deleted by another
    // connection is not given a value row.
    RegStatus aliveStatus = CheckAlive(pDb, nId);
    if (aliveStatus != kRegSuccess) return aliveStatus;
    RegStatus stmtStatus;
    // Replacing a value keeps the letter case of its first name.
    sqlite3_stmt* pStmt = pDb->Statement(
        "INSERT INTO vals(key, name, name_fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT(key, name_fold) DO UPDATE SET type = excluded.type, data = excluded.data",
        &stmtStatus);
    if (pStmt == nullptr) return stmtStatus;
    StmtScope scope(pStmt);
    std::string strFold = regdb::FoldName(name);
    sqlite3_bind_int64(pStmt, 1, nId);
    sqlite3_bind_text(pStmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_text(pStmt, 3, strFold.data(), static_cast<int>(strFold.size()), SQLITE_STATIC);
    sqlite3_bind_int64(pStmt, 4, static_cast<int64_t>(nType));
    if (cbData == 0)
      sqlite3_bind_zeroblob(pStmt, 5, 0);  // an empty blob, never NULL
    else
      sqlite3_bind_blob(pStmt, 5, pData, static_cast<int>(cbData), SQLITE_STATIC);
    int rc = sqlite3_step(pStmt);
    return rc == SQLITE_DONE ? kRegSuccess : regdb::StatusFromSqlite(rc);
  });
}

// Removes the value whose folded name matches. Deleting a name that is absent reports
// kRegFileNotFound, and a key that is gone reports kRegKeyDeleted through the check inside the
// write.
RegStatus RegKey::DeleteValue(std::string_view name) {
  if (!pImpl_) return kRegInvalidHandle;
  if (!pImpl_->bWrite) return kRegAccessDenied;
  RegStatus status = CheckValueName(name);
  if (status != kRegSuccess) return status;
  RegDb* pDb = nullptr;
  status = pImpl_->Db(&pDb);
  if (status != kRegSuccess) return status;
  int64_t nId = pImpl_->nId;
  return WithWrite(pDb, [&]() -> RegStatus {
    RegStatus aliveStatus = CheckAlive(pDb, nId);
    if (aliveStatus != kRegSuccess) return aliveStatus;
    RegStatus stmtStatus;
    sqlite3_stmt* pStmt =
        pDb->Statement("DELETE FROM vals WHERE key = ?1 AND name_fold = ?2", &stmtStatus);
    if (pStmt == nullptr) return stmtStatus;
    StmtScope scope(pStmt);
    std::string strFold = regdb::FoldName(name);
    sqlite3_bind_int64(pStmt, 1, nId);
    sqlite3_bind_text(pStmt, 2, strFold.data(), static_cast<int>(strFold.size()), SQLITE_STATIC);
    int rc = sqlite3_step(pStmt);
    if (rc != SQLITE_DONE) return regdb::StatusFromSqlite(rc);
    // No row changed means the value did not exist.
    return sqlite3_changes(pDb->db()) > 0 ? kRegSuccess : kRegFileNotFound;
  });
}

// The three statements of one enumeration: the first row, the row after
// a given folded name, and the row at a position.
struct EnumSql {
  const char* szFirst;  // ?1 key id
  const char* szAfter;  // ?1 key id, ?2 the last folded name seen
  const char* szAt;     // ?1 key id, ?2 the index
};

// Rows are ordered by folded name, so enumeration follows FoldName's case-independent order, and
// the name column returns each name as it was first written.
constexpr EnumSql kEnumKeysSql = {
    "SELECT name, name_fold FROM keys WHERE parent = ?1 ORDER BY name_fold LIMIT 1",
    "SELECT name, name_fold FROM keys WHERE parent = ?1 AND name_fold > ?2"
    " ORDER BY name_fold LIMIT 1",
    "SELECT name, name_fold FROM keys WHERE parent = ?1 ORDER BY name_fold LIMIT 1 OFFSET ?2",
};

constexpr EnumSql kEnumValuesSql = {
    "SELECT name, name_fold, type, data FROM vals WHERE key = ?1 ORDER BY name_fold LIMIT 1",
    "SELECT name, name_fold, type, data FROM vals WHERE key = ?1 AND name_fold > ?2"
    " ORDER BY name_fold LIMIT 1",
    "SELECT name, name_fold, type, data FROM vals WHERE key = ?1 ORDER BY name_fold"
    " LIMIT 1 OFFSET ?2",
};

// Runs one enumeration step for index nIndex and leaves *ppStmt on its row
// (columns: name, name_fold, ...): kRegSuccess with a row to read (the
// caller resets the statement), kRegNoMoreItems past the end, or the key's
// or the database's error (the statement already reset). The next index
// after the cursor seeks past the cursor's name through the index of
// (key, name_fold), index 0 starts at the first name, any other index
// counts rows. The cursor moves to the row returned.
static RegStatus StepEnumRow(RegDb* pDb, int64_t nId, const EnumSql& sql, uint32_t nIndex,
                             EnumCursor* pCursor, sqlite3_stmt** ppStmt) {
  // Continuation is used only when the caller asks for exactly the index after the last row
  // returned. Index 0 always restarts. After EnumKey(0) returns "alpha", EnumKey(1) seeks for
  // name_fold > "alpha", while EnumKey(5) counts rows with OFFSET 5.
  const bool bContinue = pCursor->bValid && pCursor->nNext == nIndex && nIndex > 0;
  // Invalidated before anything can fail, so an error or the end of the list never leaves a cursor
  // that points at an old row.
  pCursor->bValid = false;
  RegStatus status = kRegSuccess;
  const char* szSql = nIndex == 0 ? sql.szFirst : (bContinue ? sql.szAfter : sql.szAt);
  sqlite3_stmt* pStmt = pDb->Statement(szSql, &status);
  if (pStmt == nullptr) return status;
  sqlite3_bind_int64(pStmt, 1, nId);
  // Bound with SQLITE_TRANSIENT so SQLite takes its own copy, because strLastFold is reassigned
  // from the row below while the statement is still live.
  if (bContinue)
    sqlite3_bind_text(pStmt, 2, pCursor->strLastFold.data(),
                      static_cast<int>(pCursor->strLastFold.size()), SQLITE_TRANSIENT);
  else if (nIndex > 0)
    sqlite3_bind_int64(pStmt, 2, nIndex);
  int rc = sqlite3_step(pStmt);
  if (rc == SQLITE_ROW) {
    const unsigned char* szFold = sqlite3_column_text(pStmt, 1);
    int cbFold = sqlite3_column_bytes(pStmt, 1);
    if (szFold == nullptr && cbFold > 0) {
      sqlite3_reset(pStmt);
      return kRegOutOfMemory;
    }
    pCursor->strLastFold.assign(reinterpret_cast<const char*>(szFold), static_cast<size_t>(cbFold));
    pCursor->nNext = nIndex + 1;
    pCursor->bValid = true;
    *ppStmt = pStmt;
    return kRegSuccess;
  }
  // Every path that does not hand the statement to the caller resets it here.
  sqlite3_reset(pStmt);
  if (rc != SQLITE_DONE) return regdb::StatusFromSqlite(rc);
  // The end of the list is reported only for a key that still exists; otherwise the result is
  // kRegKeyDeleted.
  status = CheckAlive(pDb, nId);
  return status == kRegSuccess ? kRegNoMoreItems : status;
}

RegStatus RegKey::EnumKey(uint32_t nIndex, std::string* pName) const {
  if (!pImpl_) return kRegInvalidHandle;
  if (pName == nullptr) return kRegInvalidParameter;
  RegDb* pDb = nullptr;
  RegStatus status = pImpl_->Db(&pDb);
  if (status != kRegSuccess) return status;
  sqlite3_stmt* pStmt = nullptr;
  // The cursor changes even though the method is const, because Impl is reached through a pointer;
  // calls on one RegKey therefore share the cursor.
  status = StepEnumRow(pDb, pImpl_->nId, kEnumKeysSql, nIndex, &pImpl_->cursorKeys, &pStmt);
  if (status != kRegSuccess) return status;
  StmtScope scope(pStmt);
  const unsigned char* szName = sqlite3_column_text(pStmt, 0);
  int cbName = sqlite3_column_bytes(pStmt, 0);
  if (szName == nullptr && cbName > 0) return kRegOutOfMemory;
  pName->assign(reinterpret_cast<const char*>(szName), static_cast<size_t>(cbName));
  return kRegSuccess;
}

RegStatus RegKey::EnumValue(uint32_t nIndex, std::string* pName, uint32_t* pType,
                            std::vector<uint8_t>* pData) const {
  if (!pImpl_) return kRegInvalidHandle;
  RegDb* pDb = nullptr;
  RegStatus status = pImpl_->Db(&pDb);
  if (status != kRegSuccess) return status;
  sqlite3_stmt* pStmt = nullptr;
  status = StepEnumRow(pDb, pImpl_->nId, kEnumValuesSql, nIndex, &pImpl_->cursorValues, &pStmt);
  if (status != kRegSuccess) return status;
  StmtScope scope(pStmt);
  const unsigned char* szName = sqlite3_column_text(pStmt, 0);
  int cbName = sqlite3_column_bytes(pStmt, 0);
  const void* pBlob = sqlite3_column_blob(pStmt, 3);
  int cbBlob = sqlite3_column_bytes(pStmt, 3);
  // Both columns are checked before any output is written, so the out parameters stay untouched on
  // failure.
  if ((szName == nullptr && cbName > 0) || (pBlob == nullptr && cbBlob > 0)) return kRegOutOfMemory;
  if (pName != nullptr)
    pName->assign(reinterpret_cast<const char*>(szName), static_cast<size_t>(cbName));
  if (pType != nullptr) *pType = static_cast<uint32_t>(sqlite3_column_int64(pStmt, 2));
  if (pData != nullptr) {
    const uint8_t* pBytes = static_cast<const uint8_t*>(pBlob);
    // For an empty value, cbBlob is 0 and the vector comes out empty.
    pData->assign(pBytes, pBytes + cbBlob);
  }
  return kRegSuccess;
}

// ---------------------------------------------------------------------------

RegStatus RegDeleteTree(RegRoot root, std::string_view path) {
  KeyPath keyPath;
  RegStatus status = SplitPath(root, path, &keyPath);
  if (status != kRegSuccess) return status;
  // Refuses to delete a root: an empty path under HKEY_CURRENT_USER (0 names), or Software\Classes
  // itself under HKEY_CLASSES_ROOT (2 names).
  size_t nRootNames = root == RegRoot::kClassesRoot ? 2 : 0;
  if (keyPath.vecNames.size() <= nRootNames) return kRegAccessDenied;
  RegDb* pDb = nullptr;
  status = regdb::RegDbForFile(root, RegistryFilePath(root), false, &pDb);
  if (status != kRegSuccess) return status;
  // Refused before the write begins, so a read-only store never starts a write.
  if (!pDb->IsWritable()) return pDb->WriteRefusal();
  return WithWrite(pDb, [&]() -> RegStatus {
    int64_t nId = 0;
    // The path is resolved inside the write, so the key that is found is the one whose tree gets
    // deleted.
    RegStatus findStatus = ResolvePath(pDb, keyPath, &nId);
    if (findStatus != kRegSuccess) return findStatus;
    // Values are deleted first: both statements find the subtree by joining keys on parent, so
    // once the key rows are gone the values of the subkeys could no longer be found.
    static const char* const kStatements[] = {
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL"
        " SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
        " DELETE FROM vals WHERE key IN tree",
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL"
        " SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
        " DELETE FROM keys WHERE id IN tree",
    };
    for (const char* szSql : kStatements) {
      RegStatus stmtStatus;
      sqlite3_stmt* pStmt = pDb->Statement(szSql, &stmtStatus);
      if (pStmt == nullptr) return stmtStatus;
      StmtScope scope(pStmt);
      sqlite3_bind_int64(pStmt, 1, nId);
      int rc = sqlite3_step(pStmt);
      if (rc != SQLITE_DONE) return regdb::StatusFromSqlite(rc);
    }
    return kRegSuccess;
  });
}

// ---------------------------------------------------------------------------
// RegTransaction

struct RegTransaction::Impl {
  RegDb* pDb = nullptr;
  RegStatus status = kRegSuccess;
  // True from a successful start until Commit. While it is true, the destructor ends the group
  // with a rollback.
  bool bOpen = false;
};

// The constructor never throws on a database error; the result is kept for status() and for
// Commit.
RegTransaction::RegTransaction(RegRoot root, RegTxnMode mode) : pImpl_(std::make_unique<Impl>()) {
  std::string strFile = RegistryFilePath(root);
  RegDb* pDb = nullptr;
  if (mode == RegTxnMode::kRead) {
    // A snapshot: never the write lock, never a new file.
    RegStatus status = regdb::RegDbForFile(root, strFile, false, &pDb);
    if (status == kRegSuccess) status = pDb->BeginRead();
    pImpl_->status = status;
    if (status == kRegSuccess) {
      pImpl_->pDb = pDb;
      pImpl_->bOpen = true;
    }
    return;
  }
  // A group is meant to write: the file is created when missing. A caller
  // that may not write gets a read group (one consistent snapshot) instead,
  // in which every write answers kRegAccessDenied.
  RegStatus status = regdb::RegDbForFile(root, strFile, false, &pDb);
  // Only a missing file is created; every other error is kept as the status.
  if (status == kRegFileNotFound) status = regdb::RegDbForFile(root, strFile, true, &pDb);
  if (status == kRegSuccess) {
    bool bReadOnly = !pDb->IsWritable();
    status = bReadOnly ? pDb->BeginRead() : pDb->BeginWrite();
  }
  pImpl_->status = status;
  if (status == kRegSuccess) {
    pImpl_->pDb = pDb;
    pImpl_->bOpen = true;
  }
}

RegTransaction::~RegTransaction() {
  // Ends a group that was never committed with a rollback; a read group ends the same way.
  if (pImpl_->bOpen) pImpl_->pDb->EndWrite(false);
}

RegStatus RegTransaction::status() const {
  return pImpl_->status;
}

RegStatus RegTransaction::Commit() {
  // A second Commit gives kRegInvalidHandle, and a group that failed to start gives its own start
  // error.
  if (!pImpl_->bOpen) return pImpl_->status != kRegSuccess ? pImpl_->status : kRegInvalidHandle;
  // Cleared before EndWrite, so the destructor never ends the group a second time, even when the
  // commit fails.
  pImpl_->bOpen = false;
  return pImpl_->pDb->EndWrite(true);
}

}  // namespace corvane::platform
