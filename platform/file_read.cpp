// Whole small files read with a size limit; see file_read.h.
#include "platform/file_read.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>

namespace corvane::platform {

FileReadResult ReadFileBounded(const std::string& strPath, size_t nMax, std::string* pstrText,
                               int64_t* pnMtimeUs, int* pnErrno) {
  assert(pstrText != nullptr);
  int nIgnored = 0;
  if (pnErrno == nullptr) pnErrno = &nIgnored;
  pstrText->clear();
  *pnErrno = 0;
  // Not blocking on a FIFO that someone put there.
  const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *pnErrno = errno;
    return errno == ENOENT || errno == ENOTDIR ? FileReadResult::kMissing : FileReadResult::kFailed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *pnErrno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    return FileReadResult::kFailed;
  }
  if (pnMtimeUs != nullptr)
    *pnMtimeUs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000;
  const size_t nWant = std::min<size_t>(static_cast<size_t>(std::max<off_t>(st.st_size, 0)), nMax);
  pstrText->resize(nWant);
  size_t nHave = 0;
  // The file may grow or shrink while it is read: read to its end or nMax.
  // Past the size it had, more is looked for in a small buffer first, so
  // that a file read whole needs no room beyond its size.
  for (;;) {
    char achMore[4096];
    const bool bFull = nHave == pstrText->size();
    if (bFull && nHave >= nMax) break;
    char* pTo = bFull ? achMore : pstrText->data() + nHave;
    const size_t nRoom = bFull ? std::min(sizeof achMore, nMax - nHave) : pstrText->size() - nHave;
    const ssize_t n = read(fd, pTo, nRoom);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *pnErrno = errno;
      close(fd);
      pstrText->clear();
      return FileReadResult::kFailed;
    }
    if (n == 0) break;
    if (bFull) pstrText->append(achMore, static_cast<size_t>(n));
    nHave += static_cast<size_t>(n);
  }
  pstrText->resize(nHave);
  bool bMore = false;
  if (nHave == nMax) {
    char c;
    ssize_t n;
    do n = read(fd, &c, 1);
    while (n < 0 && errno == EINTR);
    bMore = n > 0;
  }
  close(fd);
  return bMore ? FileReadResult::kTooLarge : FileReadResult::kOk;
}

}  // namespace corvane::platform
