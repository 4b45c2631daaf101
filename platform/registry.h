// The registry store: a persistent, multi-process, hierarchical key/value
// store with the semantics programs expect of a system registry.
//
// Storage. One SQLite database per root file: HKEY_CURRENT_USER lives in
// $XDG_CONFIG_HOME/corvane/registry.db (default ~/.config), HKEY_LOCAL_MACHINE
// in /etc/corvane/registry.db; $CORVANE_REGISTRY_DIR, when set, holds both
// files (current-user.db and local-machine.db) instead. HKEY_CLASSES_ROOT is
// HKEY_CURRENT_USER\Software\Classes.
//
// Names. Key paths are "\"-separated; key and value names compare without
// regard to letter case and keep the case they were created with. The
// default value of a key has the empty name. Case folding covers the ASCII
// letters A-Z only; other bytes (UTF-8 included) compare exactly. A key name
// holds at most 255 bytes, a value name at most 16383; neither holds NUL or
// a line feed (a name must fit on one line of the .reg text form). Every
// other byte, blanks and tabs at either end included, is kept exactly.
// Leading, trailing and doubled separators in a path are ignored. A key path
// as stored holds at most 512 names; for HKEY_CLASSES_ROOT that count
// includes the two names of its "Software\Classes" prefix.
//
// Values. A value has a type and raw bytes of an exact length: an absent
// value, a zero-length value and a value holding one NUL byte are three
// distinct states.
//
// Threading. A RegKey is used by one thread at a time. Any number of threads
// and processes may use the store at once; every operation is atomic, and a
// RegTransaction makes a group of operations of one thread atomic. Each
// thread has its own database connections; a forked child opens fresh ones.
// Readers never wait for writers of the per-user file (write-ahead log). A
// write waits for another writer's lock at most the thread's busy time-out
// (RegSetBusyTimeout, 10 s by default), then answers kRegBusy.
//
// Files. A store file is initialised only by the process that creates it,
// under a temporary name that is then linked into place, so a reader never
// sees a half-made store. Any other file that is not a complete store (an
// empty file, a store whose tables are gone, a foreign database) answers
// kRegBadDb and is never changed. When the per-user file cannot be opened
// for writing (its folder is read-only, the disk is full) it is read through
// a read-only connection: reads work, writes answer kRegAccessDenied.
//
// Access. A key opened with Open(..., bWrite = false) answers
// kRegAccessDenied to SetValue and DeleteValue; Create opens for writing.
// The HKEY_LOCAL_MACHINE file is readable by everyone and writable by its
// owner: for anyone else every change answers kRegAccessDenied.
//
// Errors. Operations return a RegStatus; they never throw and never crash on
// a damaged database file (they fail with kRegBadDb and leave it as it is).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// Status codes, numbered as the Windows registry numbers them.
enum RegStatus : int32_t {
  kRegSuccess = 0,
  kRegFileNotFound = 2,   // the key or value does not exist
  kRegAccessDenied = 5,   // the caller may not write (or read) this root
  kRegInvalidHandle = 6,  // the RegKey is not open
  kRegOutOfMemory = 14,
  kRegInvalidParameter = 87,  // bad name, type or size
  kRegDiskFull = 112,         // no room left on the file system of the database file
  kRegBusy = 170,             // the database stayed locked past the time-out
  kRegMoreData = 234,         // the caller's buffer is too small
  kRegNoMoreItems = 259,      // enumeration index past the end
  kRegBadDb = 1009,           // the database file is corrupt or not a store
  kRegIoFailed = 1016,        // the database file cannot be read or written
  kRegKeyDeleted = 1018,      // the key was deleted while it was open
};

// Value types, numbered as the Windows registry numbers them.
enum RegType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,  // 4 bytes, little-endian
  kRegMultiSz = 7,
  kRegQword = 11,  // 8 bytes, little-endian
};

enum class RegRoot : uint8_t {
  kCurrentUser,
  kLocalMachine,
  kClassesRoot,  // HKEY_CURRENT_USER\Software\Classes
};

// A short English text for a status ("success", "not found", "access
// denied", ...). Never null.
const char* RegStatusText(int32_t nStatus);

// The long root name ("HKEY_CURRENT_USER", ...).
const char* RegRootName(RegRoot root);

// Parses "HKCU", "HKLM", "HKCR" or a long root name (any letter case).
// Returns false when szName is none of them.
bool ParseRegRoot(std::string_view szName, RegRoot* pRoot);

// The database file that holds `root` (HKEY_CLASSES_ROOT answers the
// HKEY_CURRENT_USER file).
std::string RegistryFilePath(RegRoot root);

// An open key. Move-only; closes itself on destruction.
class RegKey {
 public:
  RegKey();
  ~RegKey();
  RegKey(RegKey&& other) noexcept;
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens `path` under `root`, creating it and any missing parents first.
  // *pbCreated (optional) tells whether the key was created.
  static RegStatus Create(RegRoot root, std::string_view path, RegKey* pKey,
                          bool* pbCreated = nullptr);

  // Opens an existing key; kRegFileNotFound when it does not exist. bWrite
  // asks for write access: kRegAccessDenied when the caller cannot write the
  // root's file (kRegDiskFull when its file system is full). Opening for
  // reading never creates a file or directory.
  static RegStatus Open(RegRoot root, std::string_view path, RegKey* pKey, bool bWrite = false);

  bool IsOpen() const;
  void Close();
  RegRoot root() const;
  const std::string& path() const;  // as given when opened

  // Reads the value `name`. pData may be null to ask only type and size.
  // On entry *pcbData is the buffer's size; on return the bytes written, or
  // with kRegMoreData the size needed (nothing is written then).
  // kRegFileNotFound when the value is absent. pType may be null.
  RegStatus QueryValue(std::string_view name, uint32_t* pType, void* pData,
                       uint32_t* pcbData) const;

  // Reads the whole value `name` into *pData.
  RegStatus QueryValue(std::string_view name, uint32_t* pType, std::vector<uint8_t>* pData) const;

  // Sets (creates or replaces) the value `name` to cbData bytes at pData.
  // pData may be null only when cbData is 0.
  RegStatus SetValue(std::string_view name, uint32_t nType, const void* pData, uint32_t cbData);

  // Deletes the value `name`; kRegFileNotFound when it is absent.
  RegStatus DeleteValue(std::string_view name);

  // Enumeration by index, in case-insensitive name order; kRegNoMoreItems
  // once the index is past the end. Each RegKey remembers where its last
  // enumeration step ended: asking the indices 0, 1, 2, ... in turn costs
  // one index seek per step (a whole enumeration is linear), and while
  // others add or delete names meanwhile it never repeats a name and never
  // skips one that existed throughout. Any other index is answered by
  // position.
  RegStatus EnumKey(uint32_t nIndex, std::string* pName) const;
  RegStatus EnumValue(uint32_t nIndex, std::string* pName, uint32_t* pType,
                      std::vector<uint8_t>* pData) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> pImpl_;
};

// Deletes the key `path` with all its subkeys and values;
// kRegFileNotFound when it does not exist. The root itself ("") cannot be
// deleted (kRegAccessDenied).
RegStatus RegDeleteTree(RegRoot root, std::string_view path);

// Sets the calling thread's busy time-out: how long its writes wait for
// another connection's write lock before they answer kRegBusy (0: not at
// all). Negative values count as 0. Returns the previous value. Reads of the
// per-user file never wait.
int32_t RegSetBusyTimeout(int32_t nMilliseconds);

// Sets the calling thread's busy time-out for the lifetime of the object and
// restores the previous one afterwards.
class RegBusyTimeoutScope {
 public:
  explicit RegBusyTimeoutScope(int32_t nMilliseconds)
      : nPrevious_(RegSetBusyTimeout(nMilliseconds)) {}
  ~RegBusyTimeoutScope() { RegSetBusyTimeout(nPrevious_); }
  RegBusyTimeoutScope(const RegBusyTimeoutScope&) = delete;
  RegBusyTimeoutScope& operator=(const RegBusyTimeoutScope&) = delete;

 private:
  int32_t nPrevious_;  // restored on destruction
};

enum class RegTxnMode : uint8_t {
  kWrite,  // one write transaction (the file is created when missing)
  kRead,   // one consistent snapshot; never waits for a writer, creates nothing
};

// Makes a group of operations one transaction: while the object lives, every
// operation the constructing thread makes on the database of `root` joins
// one write transaction (SQLite BEGIN IMMEDIATE), so a read-modify-write
// cannot lose a concurrent writer's change and readers never see a half
// done group. Commit() makes the group durable; destruction without Commit()
// rolls it back. A transaction opened while another is open on the same
// thread and database joins the outer one (only the outermost commits; an
// inner one destroyed without Commit() undoes just its own operations).
// REQUIRES: destroyed on the thread that constructed it.
// A caller who may not write the root's file gets a read group instead:
// one consistent snapshot, in which every write answers kRegAccessDenied
// (kRegDiskFull when the file system of the per-user file is full: the
// file is then read without the log's side files, and writes change
// nothing).
// RegTxnMode::kRead asks for such a read group directly: it never takes the
// write lock (so it never waits for a writer of the per-user file), creates
// no file (status() is kRegFileNotFound when the root's file does not
// exist), and its writes answer kRegAccessDenied. A read group opened
// inside a write group of the same thread joins the write group.
class RegTransaction {
 public:
  explicit RegTransaction(RegRoot root, RegTxnMode mode = RegTxnMode::kWrite);
  ~RegTransaction();
  RegTransaction(const RegTransaction&) = delete;
  RegTransaction& operator=(const RegTransaction&) = delete;

  // The status of beginning the transaction; when it is not kRegSuccess the
  // operations of the group must not be attempted.
  RegStatus status() const;
  RegStatus Commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> pImpl_;
};

}  // namespace corvane::platform
