// Internal to the resource containers (never installed): plain POSIX file
// access with EINTR retries and O_CLOEXEC descriptors, and a read-only
// stream buffer over bytes in memory.
//
// Errors: functions answer false (or -1) and leave errno set; they never
// throw and never follow a symbolic link where they say so.
// Threading: none beyond what the system calls give; no shared state.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <streambuf>
#include <string>

#include <palladin/baseobj/resmnkr.h>

namespace palladin {
namespace resfile {

// Reads exactly n bytes at the offset. False on an error or an early end
// (errno EIO for the early end).
bool PReadAll(int fd, void* pv, size_t n, uint64_t ulOffset);
// Writes all n bytes at the descriptor's position.
bool WriteAll(int fd, const void* pv, size_t n);
// Writes all n bytes at the offset.
bool PWriteAll(int fd, const void* pv, size_t n, uint64_t ulOffset);
// close() that keeps errno.
void CloseKeepErrno(int fd);

// The identity and state of a file: two stamps differ when the file was
// replaced or changed size or modification time.
struct FileStamp {
  uint64_t ulDevice = 0;    // st_dev
  uint64_t ulInode = 0;     // st_ino
  int64_t lModifiedNs = 0;  // st_mtim in nanoseconds
  int64_t lSize = -1;       // st_size, -1 for "no file"
  bool operator==(const FileStamp& o) const {
    return ulDevice == o.ulDevice && ulInode == o.ulInode && lModifiedNs == o.lModifiedNs &&
           lSize == o.lSize;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
FileStamp StampOf(const struct stat& st);
// The stamp of the entry szName in the directory fdDir (not following a
// symbolic link); lSize -1 when it does not exist or is no regular file.
FileStamp StampAt(int fdDir, const char* szName);

// Opens the directory szName inside fdDir without following a symbolic
// link; with bCreate a missing directory is made first. -1 on failure.
int OpenDirAt(int fdDir, const char* szName, bool bCreate);

// Writes n bytes at pv to a new temporary file in fdDir, flushes it to
// disk and renames it over szName, then flushes the directory. On failure
// the temporary file is removed, szName is untouched and errno is set.
bool ReplaceFileAt(int fdDir, const char* szName, const void* pv, size_t n);
// A new temporary file beside szName in fdDir (mode 0666 less umask),
// opened for reading and writing; *pstrTemp receives its name. -1 on
// failure.
int CreateTempAt(int fdDir, const char* szName, std::string* pstrTemp);
// fsync of the file, rename of the temporary file over szName, fsync of
// the directory. The temporary file is removed on failure.
bool CommitTempAt(int fdDir, int fdTemp, const char* szTemp, const char* szName, bool bSync);

// The monotonic clock in milliseconds.
uint64_t MonotonicMillis();
// The same clock at the kernel tick's resolution (a few milliseconds),
// cheap enough to read on every cache hit (inline: one clock read, no
// call of the library's own).
inline uint64_t MonotonicCoarseMillis() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// The library's state folder for resources: $XDG_DATA_HOME/palladin/resources
// (default ~/.local/share/...); empty when neither variable is set.
std::string DefaultResourceFolder();

// A read-only stream buffer over bytes that stay alive and unchanged while
// it is used.
class MemoryInBuf : public std::streambuf {
 public:
  MemoryInBuf(const char* pc, size_t n) {
    char* p = const_cast<char*>(pc);
    setg(p, p, p + n);
  }
  size_t Consumed() const { return static_cast<size_t>(gptr() - eback()); }
};

// A resource moniker's printed text (the whole text, or the part after the
// head) held on the stack for the usual lengths, in a heap block only
// for longer ones.
class MonikerText {
 public:
  enum Part { kWhole, kLastPart };
  MonikerText(const ResourceMoniker& mnk, Part ePart) {
    const size_t n = Print(mnk, ePart, rgc, sizeof rgc);
    if (n >= sizeof rgc) {
      strLong.resize(n);
      Print(mnk, ePart, strLong.data(), n + 1);
      sz = strLong.c_str();
    }
  }
  MonikerText(const MonikerText&) = delete;
  MonikerText& operator=(const MonikerText&) = delete;
  const char* c_str() const { return sz; }

 private:
  static size_t Print(const ResourceMoniker& mnk, Part ePart, char* pc, size_t nSize) {
    return ePart == kWhole ? mnk.BuildMonikerString(pc, nSize)
                           : mnk.BuildLastPartOfMonikerString(pc, nSize);
  }

  char rgc[256];         // the text when it fits
  std::string strLong;   // the text when it does not
  const char* sz = rgc;  // the text
};

}  // namespace resfile
}  // namespace palladin
