// Files and the program search; see fs.h.
#include "platform/fs.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace corvane::platform {

// Splits the PATH value at each ':' from left to right. A null szPath falls back to the static
// default, and an empty string yields no folders. Example: "/usr/bin::bin:/opt/x" gives
// {"/usr/bin", "/opt/x"}, because the absolute check drops the empty entry and "bin".
std::vector<std::string_view> SearchFolders(const char* szPath) {
  std::string_view svPath = szPath != nullptr ? szPath : kDefaultSearchPath;
  std::vector<std::string_view> vFolders;
  while (!svPath.empty()) {
    const size_t nColon = svPath.find(':');
    const std::string_view svFolder = svPath.substr(0, nColon);
    // With no colon left, the whole rest is consumed and the loop ends. Otherwise the colon is
    // dropped as well, so "/a:" yields "/a" and then stops without adding an empty entry.
    svPath.remove_prefix(nColon == std::string_view::npos ? svPath.size() : nColon + 1);
    // Only absolute folders: "", "." and relative entries depend on the
    // current directory.
    if (svFolder.empty() || svFolder.front() != '/') continue;
    if (svFolder.size() > kMaxSearchPathBytes) continue;
    vFolders.push_back(svFolder);
  }
  return vFolders;
}

// A word holding a NUL is refused because c_str() would cut it short, and a different file name
// would then be tested.
std::string FindOnPathIn(std::string_view svWord, const char* szPath) {
  if (svWord.empty() || svWord.find('\0') != std::string_view::npos) return std::string();
  // Any slash, even in a relative word such as "./x", makes the word a path. It is tested as it
  // stands, relative to the current directory.
  if (svWord.find('/') != std::string_view::npos) {
    std::string strPath(svWord);
    return IsExecutableFile(strPath) ? strPath : std::string();
  }
  for (std::string_view svFolder : SearchFolders(szPath)) {
    // Example: a 4090-byte folder and a 6-byte word need 4097 bytes, which is over 4095. That
    // folder is skipped for this word, and shorter folders are still tried.
    if (svFolder.size() + 1 + svWord.size() > kMaxSearchPathBytes) continue;
    std::string strCandidate(svFolder);
    // The separator is added only when the folder lacks one, so "/" and "ls" give "/ls", not
    // "//ls".
    if (strCandidate.back() != '/') strCandidate += '/';
    strCandidate += svWord;
    // The first hit returns, so PATH order decides between programs of the same name in several
    // folders.
    if (IsExecutableFile(strCandidate)) return strCandidate;
  }
  return std::string();
}

std::string FindOnPath(std::string_view svWord) {
  return FindOnPathIn(svWord, getenv("PATH"));
}

// stat follows links, so a link to an executable file counts. S_ISREG keeps out folders, which
// access with X_OK alone would accept because they are searchable.
bool IsExecutableFile(const std::string& strPath) {
  struct stat st = {};
  return !strPath.empty() && stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(strPath.c_str(), X_OK) == 0;
}

bool IsRegularFile(const std::string& strPath) {
  struct stat st = {};
  return !strPath.empty() && stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathExists(const std::string& strPath) {
  struct stat st = {};
  return !strPath.empty() && stat(strPath.c_str(), &st) == 0;
}

bool IsSocket(const std::string& strPath) {
  struct stat st = {};
  return !strPath.empty() && stat(strPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

namespace {

// Reads from fd until its end or until *pstrText holds nMax bytes. Returns 0
// or the errno value; with bNonBlocking a read that would wait ends the text.
int ReadUpTo(int fd, size_t nMax, bool bNonBlocking, std::string* pstrText) {
  // A regular file is read into one buffer of its size, not a growing one.
  struct stat st = {};
  // Only a positive size is used for the reservation, and it is capped at nMax. A file reporting
  // size 0 gets no reservation but is still read to its end by the loop.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    pstrText->reserve(std::min(nMax, static_cast<size_t>(st.st_size)));
  char buf[65536];
  // Each read asks for at most the room left under nMax, so the text never exceeds nMax. Example:
  // with nMax 100000, the reads ask for 65536 and then 34464 bytes, and the loop stops with no
  // third read.
  while (pstrText->size() < nMax) {
    const size_t nWant = std::min(sizeof buf, nMax - pstrText->size());
    const ssize_t n = read(fd, buf, nWant);
    // A zero-byte read is the end of the file, and the text gathered so far is the result.
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      // For a non-blocking FIFO or device, having no data yet counts as the end of the text, not
      // as an error.
      if (bNonBlocking && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
      return errno;
    }
    pstrText->append(buf, static_cast<size_t>(n));
  }
  return 0;
}

int OpenForReading(const std::string& strPath, unsigned nOptions) {
  // O_NOCTTY keeps an opened terminal from becoming the controlling terminal. O_CLOEXEC keeps the
  // descriptor out of started programs.
  int nFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
  if (nOptions & kReadNoFollow) nFlags |= O_NOFOLLOW;
  if (nOptions & kReadNonBlocking) nFlags |= O_NONBLOCK;
  int fd;
  do {
    fd = open(strPath.c_str(), nFlags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The largest nLimit for which nLimit + 1 still fits.
size_t LimitPlusOne(size_t nLimit) {
  // At SIZE_MAX the limit is returned unchanged, because adding one would wrap to 0 and read
  // nothing.
  return nLimit == static_cast<size_t>(-1) ? nLimit : nLimit + 1;
}

// Reads a whole descriptor's text, EFBIG past nLimit.
int ReadWhole(int fd, size_t nLimit, bool bNonBlocking, std::string* pstrText) {
  // Reading one byte past the limit tells a file of exactly nLimit bytes, which is accepted, from
  // a longer one, which gets EFBIG.
  int nErr = ReadUpTo(fd, LimitPlusOne(nLimit), bNonBlocking, pstrText);
  if (nErr == 0 && pstrText->size() > nLimit) nErr = EFBIG;
  if (nErr != 0) pstrText->clear();
  return nErr;
}

// Loops over short writes until every byte is out. A write that returns 0 becomes EIO, so the loop
// cannot spin.
int WriteAll(int fd, std::string_view svText) {
  while (!svText.empty()) {
    const ssize_t n = write(fd, svText.data(), svText.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    svText.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// The folder part of a path ("." for a bare name, "/" for "/name").
std::string FolderOf(const std::string& strPath) {
  const size_t nSlash = strPath.rfind('/');
  if (nSlash == std::string::npos) return ".";
  return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

}  // namespace

// Unlike ReadWholeFile, a file longer than nLimit is not an error: the call returns 0 with the
// first nLimit bytes.
int ReadFileHead(const std::string& strPath, size_t nLimit, std::string* pstrText,
                 unsigned nOptions) {
  pstrText->clear();
  const int fd = OpenForReading(strPath, nOptions);
  if (fd < 0) return errno;
  const int nErr = ReadUpTo(fd, nLimit, (nOptions & kReadNonBlocking) != 0, pstrText);
  close(fd);
  if (nErr != 0) pstrText->clear();
  return nErr;
}

int ReadWholeFile(const std::string& strPath, size_t nLimit, std::string* pstrText,
                  unsigned nOptions) {
  pstrText->clear();
  const int fd = OpenForReading(strPath, nOptions);
  if (fd < 0) return errno;
  const int nErr = ReadWhole(fd, nLimit, (nOptions & kReadNonBlocking) != 0, pstrText);
  close(fd);
  return nErr;
}

int ReadStandardInput(size_t nLimit, std::string* pstrText) {
  pstrText->clear();
  // Standard input is read blocking and is not closed, because the process keeps owning it.
  return ReadWhole(STDIN_FILENO, nLimit, false, pstrText);
}

int WriteFileAtomic(const std::string& strPath, std::string_view svText, unsigned nMode) {
  // A path ending in '/' names a folder, and the temporary name would then land inside it.
  if (strPath.empty() || strPath.back() == '/') return EINVAL;
  // mkostemp overwrites the six X's in place, so strTemp then names the created file for the later
  // rename or unlink.
  std::string strTemp = strPath + ".XXXXXX";
  const int fd = mkostemp(strTemp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int nErr = WriteAll(fd, svText);
  // mkostemp makes the file 0600; the file gets its own mode.
  if (nErr == 0 && fchmod(fd, static_cast<mode_t>(nMode)) != 0) nErr = errno;
  // The data is flushed before the rename, so the final name never points at text that is not yet
  // on the disk.
  if (nErr == 0 && fsync(fd) != 0) nErr = errno;
  // close's error is kept only when nothing failed earlier, so the first error is the one
  // returned.
  if (close(fd) != 0 && nErr == 0) nErr = errno;
  if (nErr == 0 && rename(strTemp.c_str(), strPath.c_str()) != 0) nErr = errno;
  if (nErr != 0) {
    // The rename has not happened on any failure path, so the old file is left untouched and only
    // the temporary file goes.
    unlink(strTemp.c_str());
    return nErr;
  }
  // The rename itself reaches the disk with the folder (best effort).
  const int fdFolder = open(FolderOf(strPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdFolder >= 0) {
    fsync(fdFolder);
    close(fdFolder);
  }
  return 0;
}

int WriteWholeFile(const std::string& strPath, std::string_view svText, unsigned nMode) {
  int fd;
  do {
    fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY,
              static_cast<mode_t>(nMode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int nErr = WriteAll(fd, svText);
  if (close(fd) != 0 && nErr == 0) nErr = errno;
  return nErr;
}

int WriteStandardOutput(std::string_view svText) {
  return WriteAll(STDOUT_FILENO, svText);
}

int MakeFolders(const std::string& strPath, unsigned nMode) {
  if (strPath.empty()) return ENOENT;
  // Creates each prefix that ends just before a '/', then the whole path. Starting at 1 keeps a
  // leading '/' from giving an empty prefix. Example: "/a/b" tries "/a" and then "/a/b".
  for (size_t i = 1; i <= strPath.size(); ++i) {
    if (i != strPath.size() && strPath[i] != '/') continue;
    const std::string strPart = strPath.substr(0, i);
    // An existing part is passed over. The stat below checks that the full path really is a
    // folder.
    if (mkdir(strPart.c_str(), static_cast<mode_t>(nMode)) != 0 && errno != EEXIST) return errno;
  }
  struct stat st = {};
  if (stat(strPath.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int RemoveFile(const std::string& strPath) {
  return unlink(strPath.c_str()) == 0 ? 0 : errno;
}

FileReadResult ReadFileBounded(const std::string& strPath, size_t nMax, std::string* pstrText,
                               int64_t* pnMtimeUs, int* pnErrno) {
  assert(pstrText != nullptr);
  int nIgnored = 0;
  // Pointing at a local lets every path below write *pnErrno without a null check.
  if (pnErrno == nullptr) pnErrno = &nIgnored;
  pstrText->clear();
  *pnErrno = 0;
  // Not blocking on a FIFO that someone put there; only a regular file is read.
  const int fd = OpenForReading(strPath, kReadNonBlocking);
  if (fd < 0) {
    *pnErrno = errno;
    return errno == ENOENT || errno == ENOTDIR ? FileReadResult::kMissing : FileReadResult::kFailed;
  }
  struct stat st = {};
  // fstat on the open descriptor checks the very file that will be read, whatever the path names
  // later.
  if (fstat(fd, &st) != 0) {
    *pnErrno = errno;
    close(fd);
    return FileReadResult::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    *pnErrno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    return FileReadResult::kFailed;
  }
  if (pnMtimeUs != nullptr)
    *pnMtimeUs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000;
  // ReadUpTo sizes the text by the file, so a file read whole needs no room
  // beyond its size; one byte past nMax tells a larger file.
  const int nErr = ReadUpTo(fd, LimitPlusOne(nMax), false, pstrText);
  close(fd);
  if (nErr != 0) {
    *pnErrno = nErr;
    pstrText->clear();
    return FileReadResult::kFailed;
  }
  if (pstrText->size() > nMax) {
    // The extra byte is dropped, so the text is exactly the first nMax bytes.
    pstrText->resize(nMax);
    return FileReadResult::kTooLarge;
  }
  return FileReadResult::kOk;
}

}  // namespace corvane::platform
