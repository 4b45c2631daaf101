/*
 * Wraps raw read and write in loops that retry EINTR and short transfers, and supports the
 * write-beside-then-rename sequence. CreateTemporaryBeside opens a fresh exclusive file in the
 * target's directory, the caller fills it with WriteFull, and CommitTemporary syncs, closes and
 * renames it over the target, or removes it on failure. RandomSuffix supplies the 12 random
 * characters of each candidate name.
 */
#include <palladin/util/fdio.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace palladin {

namespace fdio {

namespace {

// Random text for temporary names: 12 characters from [0-9a-z].
void RandomSuffix(char* szOut) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  uint8_t rgb[12];
  // With GRND_NONBLOCK a short result or -1 means the bytes are not available at once; they then
  // come from a linear congruential generator seeded with the monotonic clock, the process id and
  // a stack address, using the top byte of each step.
  if (getrandom(rgb, sizeof rgb, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof rgb)) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t u = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^
                 reinterpret_cast<uintptr_t>(&ts);
    for (auto& b : rgb) {
      u = u * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<uint8_t>(u >> 56);
    }
  }
  for (size_t i = 0; i < sizeof rgb; ++i) szOut[i] = kDigits[rgb[i] % 36];
  szOut[sizeof rgb] = '\0';
}

}  // namespace

ssize_t ReadFull(int fd, void* pv, size_t nCount) {
  char* pc = static_cast<char*>(pv);
  size_t nDone = 0;
  while (nDone < nCount) {
    const ssize_t r = ::read(fd, pc + nDone, nCount - nDone);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // End of file: the count read so far is returned, which may be short of nCount.
    if (r == 0) break;
    nDone += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(nDone);
}

ssize_t ReadSome(int fd, void* pv, size_t nCount) {
  ssize_t r;
  do {
    r = ::read(fd, pv, nCount);
  } while (r < 0 && errno == EINTR);
  return r;
}

int WriteFull(int fd, const void* pv, size_t nCount) {
  const char* pc = static_cast<const char*>(pv);
  while (nCount > 0) {
    const ssize_t r = ::write(fd, pc, nCount);
    if (r < 0) {
      if (errno == EINTR) continue;
      // Falls back to EIO when errno is 0, so a failure never reads as success.
      return errno != 0 ? errno : EIO;
    }
    // A zero-byte write without an error would otherwise loop forever.
    if (r == 0) return ENOSPC;
    pc += r;
    nCount -= static_cast<size_t>(r);
  }
  return 0;
}

int CreateTemporaryBeside(const std::string& strTarget, int* pfd, std::string* pstrTemp) {
  *pfd = -1;
  pstrTemp->clear();
  const size_t nSlash = strTarget.rfind('/');
  const std::string strDir =
      nSlash == std::string::npos ? std::string() : strTarget.substr(0, nSlash + 1);
  std::string strName = nSlash == std::string::npos ? strTarget : strTarget.substr(nSlash + 1);
  if (strName.empty()) return EISDIR;
  // Keep the temporary name within NAME_MAX: shorten the copied name part.
  constexpr size_t kExtra = 1 + 1 + 12 + 4;  // "." name "." random ".tmp"
  if (strName.size() + kExtra > NAME_MAX) strName.resize(NAME_MAX - kExtra);
  // Up to 64 names are tried; EEXIST moves on to a new random name, and any other open error ends
  // the search at once.
  for (int nTry = 0; nTry < 64; ++nTry) {
    char szRandom[16];
    RandomSuffix(szRandom);
    std::string strCandidate = strDir + "." + strName + "." + szRandom + ".tmp";
    const int fd =
        ::open(strCandidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    *pfd = fd;
    *pstrTemp = std::move(strCandidate);
    return 0;
  }
  return EEXIST;
}

int CommitTemporary(int fd, bool bSync, const std::string& strTemp, const std::string& strTarget) {
  int nError = 0;
  // Only the first failure is kept, and close still runs after a failed fsync, so fd is closed in
  // every case.
  if (bSync && ::fsync(fd) != 0) nError = errno;
  // A failed close (delayed write errors) means the contents may be lost.
  if (::close(fd) != 0 && nError == 0) nError = errno;
  // The rename runs only when sync and close both succeeded.
  if (nError == 0 && ::rename(strTemp.c_str(), strTarget.c_str()) != 0) nError = errno;
  if (nError != 0) ::unlink(strTemp.c_str());
  return nError;
}

}  // namespace fdio

}  // namespace palladin
