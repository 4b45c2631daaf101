// Plain POSIX file access of the resource containers.
#include "resfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <palladin/util/fdio.h>

namespace palladin {
namespace resfile {

namespace {
// Moves all n bytes at ulOffset with fnTransfer (pread or pwrite: bytes
// moved, 0, or -1 with errno), retrying interrupted and short transfers;
// no progress is an I/O error.
template <typename Transfer>
bool TransferAllAt(char* pc, size_t n, uint64_t ulOffset, Transfer fnTransfer) {
  // Each pass asks only for the bytes still left, at the offset moved on by earlier passes: for
  // 100 bytes, a first transfer of 60 leaves 40 at ulOffset + 60.
  while (n > 0) {
    const ssize_t r = fnTransfer(pc, n, static_cast<off_t>(ulOffset));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A zero answer with bytes left means an early end (pread) or no progress; setting EIO makes
    // it a failure, so the loop cannot spin forever.
    if (r == 0) {
      errno = EIO;
      return false;
    }
    pc += r;
    n -= static_cast<size_t>(r);
    ulOffset += static_cast<uint64_t>(r);
  }
  return true;
}
}  // namespace

bool PReadAll(int fd, void* pv, size_t n, uint64_t ulOffset) {
  return TransferAllAt(
      static_cast<char*>(pv), n, ulOffset,
      [fd](char* pc, size_t nLeft, off_t off) { return ::pread(fd, pc, nLeft, off); });
}

bool WriteAll(int fd, const void* pv, size_t n) {
  // fdio::WriteFull answers an error number (0 on success) rather than leaving it in errno, so it
  // is copied there to keep the false-with-errno convention.
  const int nErr = fdio::WriteFull(fd, pv, n);
  if (nErr != 0) errno = nErr;
  return nErr == 0;
}

bool PWriteAll(int fd, const void* pv, size_t n, uint64_t ulOffset) {
  // The bytes are only read: pwrite takes them as const again.
  return TransferAllAt(
      const_cast<char*>(static_cast<const char*>(pv)), n, ulOffset,
      [fd](char* pc, size_t nLeft, off_t off) { return ::pwrite(fd, pc, nLeft, off); });
}

void CloseKeepErrno(int fd) {
  // close may overwrite errno; it is restored so the caller still sees the error of the call that
  // failed before.
  int nErrno = errno;
  ::close(fd);
  errno = nErrno;
}

FileStamp StampOf(const struct stat& st) {
  FileStamp fs;
  fs.ulDevice = static_cast<uint64_t>(st.st_dev);
  fs.ulInode = static_cast<uint64_t>(st.st_ino);
  // Seconds and nanoseconds are combined into one count: tv_sec 2 and tv_nsec 5 give 2000000005.
  fs.lModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  fs.lSize = static_cast<int64_t>(st.st_size);
  return fs;
}

FileStamp StampAt(int fdDir, const char* szName) {
  struct stat st;
  // With AT_SYMLINK_NOFOLLOW a symbolic link is examined itself, fails S_ISREG, and so yields the
  // "no file" stamp like a missing entry.
  if (::fstatat(fdDir, szName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return FileStamp();
  return StampOf(st);
}

int OpenDirAt(int fdDir, const char* szName, bool bCreate) {
  // At most two opens: when the first finds nothing and bCreate is set, the directory is made and
  // opened again; an entry made between the open and mkdirat (EEXIST) also counts.
  for (int nTry = 0; nTry < 2; ++nTry) {
    int fd = ::openat(fdDir, szName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT || !bCreate) return fd;
    if (::mkdirat(fdDir, szName, 0777) != 0 && errno != EEXIST) return -1;
  }
  return -1;
}

int CreateTempAt(int fdDir, const char* szName, std::string* pstrTemp) {
  static unsigned s_nSerial = 0;
  for (int nTry = 0; nTry < 100; ++nTry) {
    char szSuffix[64];
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The suffix joins pid, serial and clock nanoseconds in hex: pid 42, serial 3, tv_nsec 255
    // give ".tmp42.3.ff", behind a leading dot and szName.
    snprintf(szSuffix, sizeof szSuffix, ".tmp%ld.%u.%lx", static_cast<long>(getpid()), ++s_nSerial,
             static_cast<unsigned long>(ts.tv_nsec));
    std::string str = std::string(".") + szName + szSuffix;
    // Names over 255 characters fall back to ".resource" plus the same suffix.
    if (str.size() > 255) str = std::string(".resource") + szSuffix;
    // O_EXCL turns a clash with an existing name into EEXIST, which is retried up to 100 times
    // with a new serial; any other error ends at once.
    int fd = ::openat(fdDir, str.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *pstrTemp = str;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool CommitTempAt(int fdDir, int fdTemp, const char* szTemp, const char* szName, bool bSync) {
  bool bOk = true;
  while (bSync && ::fsync(fdTemp) != 0) {
    if (errno == EINTR) continue;
    bOk = false;
    break;
  }
  // An EINTR from close is not counted as a failure, and close is never retried.
  if (::close(fdTemp) != 0 && errno != EINTR) bOk = false;
  // The rename happens only after a successful flush and close, so szName is swapped in one step,
  // and only for a complete file.
  if (bOk && ::renameat(fdDir, szTemp, fdDir, szName) != 0) bOk = false;
  if (!bOk) {
    int nErrno = errno;
    ::unlinkat(fdDir, szTemp, 0);
    errno = nErrno;
    return false;
  }
  // The rename is in place; a failed flush of the directory only weakens
  // its durability, so it is not reported as a failure of the write.
  if (bSync) {
    while (::fsync(fdDir) != 0 && errno == EINTR) {
    }
  }
  return true;
}

bool ReplaceFileAt(int fdDir, const char* szName, const void* pv, size_t n) {
  std::string strTemp;
  int fd = CreateTempAt(fdDir, szName, &strTemp);
  if (fd < 0) return false;
  // On a failed write the descriptor is closed and the file removed here, because CommitTempAt is
  // never reached.
  if (!WriteAll(fd, pv, n)) {
    int nErrno = errno;
    ::close(fd);
    ::unlinkat(fdDir, strTemp.c_str(), 0);
    errno = nErrno;
    return false;
  }
  return CommitTempAt(fdDir, fd, strTemp.c_str(), szName, true);
}

uint64_t MonotonicMillis() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Three seconds and 250000000 ns give 3250 ms.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

std::string DefaultResourceFolder() {
  const char* sz = getenv("XDG_DATA_HOME");
  std::string str;
  // A relative or empty XDG_DATA_HOME is ignored and HOME is used instead.
  if (sz != nullptr && sz[0] == '/') {
    str = sz;
  } else {
    const char* szHome = getenv("HOME");
    if (szHome == nullptr || szHome[0] != '/') return std::string();
    str = std::string(szHome) + "/.local/share";
  }
  // HOME "/home/u" without XDG_DATA_HOME gives "/home/u/.local/share/palladin/resources".
  return str + "/palladin/resources";
}

}  // namespace resfile
}  // namespace palladin
