#include <palladin/util/fileobj.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include <palladin/compress/zlibwrap.h>
#include <palladin/util/fdio.h>
#include <palladin/util/reporter.h>

namespace palladin {

char FileObject::bTextMode = 0;
uint64_t FileObject::ullMaxBufferSize = FileObject::kullDefaultMaxBufferSize;

namespace {

constexpr size_t kHeaderSize = 4;

// Load buffers. Each carries a 16-byte record in front of its data (which
// keeps the data 16-byte aligned): a magic number and the size of its own
// mapping, 0 for a malloc() block. Loads of kLargeBuffer bytes and more get
// a mapping of their own, 2 MiB aligned with huge pages advised (a 256 MiB
// load then takes 128 page faults instead of 65,536). The most recently
// released large mapping is kept, its pages handed back to the kernel
// lazily (MADV_FREE), and serves the next large load: a program that loads
// large files again and again does not pay for fresh zeroed pages each
// time.
struct BufferRecord {
  uint64_t ulMagic;    // kBufferMagic while the buffer is live
  uint64_t ulMapSize;  // bytes of the mapping, 0 for a malloc() block
};
static_assert(sizeof(BufferRecord) == 16);
constexpr uint64_t kBufferMagic = 0x3146554246444C50ull;  // "PLDFBUF1"
constexpr size_t kLargeBuffer = 32u << 20;
constexpr size_t kHugePageSize = 2u << 20;

std::mutex g_mutexCache;
char* g_pcCached = nullptr;  // the kept mapping, or null
size_t g_nCachedSize = 0;    // its size

size_t RoundUp(size_t n, size_t nTo) {
  return (n + nTo - 1) / nTo * nTo;
}

// A new mapping of nSize bytes (a multiple of kHugePageSize), aligned to
// kHugePageSize. Null on failure.
char* MapAligned(size_t nSize) {
  size_t nOver = nSize + kHugePageSize;
  void* pv = ::mmap(nullptr, nOver, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pv == MAP_FAILED) return nullptr;
  uintptr_t uBase = reinterpret_cast<uintptr_t>(pv);
  uintptr_t uAligned = (uBase + kHugePageSize - 1) & ~(uintptr_t{kHugePageSize} - 1);
  if (uAligned > uBase) ::munmap(pv, uAligned - uBase);
  size_t nTail = (uBase + nOver) - (uAligned + nSize);
  if (nTail > 0) ::munmap(reinterpret_cast<void*>(uAligned + nSize), nTail);
  ::madvise(reinterpret_cast<void*>(uAligned), nSize, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(uAligned);
}

// A buffer for nData bytes (the terminator included). Null on failure.
char* AllocBuffer(size_t nData) {
  if (nData > SIZE_MAX - sizeof(BufferRecord) - kHugePageSize) return nullptr;
  const size_t nTotal = nData + sizeof(BufferRecord);
  char* pcBase = nullptr;
  size_t nMap = 0;
  if (nTotal < kLargeBuffer) {
    pcBase = static_cast<char*>(malloc(nTotal));
  } else {
    nMap = RoundUp(nTotal, kHugePageSize);
    char* pcUnmap = nullptr;
    size_t nUnmap = 0;
    {
      std::lock_guard<std::mutex> lock(g_mutexCache);
      if (g_pcCached != nullptr && g_nCachedSize >= nMap) {
        pcBase = g_pcCached;
        pcUnmap = g_pcCached + nMap;  // the part this load does not need
        nUnmap = g_nCachedSize - nMap;
      } else if (g_pcCached != nullptr) {
        pcUnmap = g_pcCached;  // too small to serve: give it back
        nUnmap = g_nCachedSize;
      }
      g_pcCached = nullptr;
      g_nCachedSize = 0;
    }
    if (nUnmap > 0) ::munmap(pcUnmap, nUnmap);
    if (pcBase == nullptr) pcBase = MapAligned(nMap);
  }
  if (pcBase == nullptr) return nullptr;
  BufferRecord rec = {kBufferMagic, nMap};
  memcpy(pcBase, &rec, sizeof rec);
  return pcBase + sizeof(BufferRecord);
}

void FreeBuffer(char* pcData) {
  char* pcBase = pcData - sizeof(BufferRecord);
  BufferRecord rec;
  memcpy(&rec, pcBase, sizeof rec);
  PALLADIN_ASSERT_TEXT("util/fileobj", rec.ulMagic == kBufferMagic,
                       "buffer released twice or not from CreateBuffer");
  rec.ulMagic = 0;
  memcpy(pcBase, &rec, sizeof rec);
  if (rec.ulMapSize == 0) {
    free(pcBase);
    return;
  }
  ::madvise(pcBase, rec.ulMapSize, MADV_FREE);
  char* pcOld = nullptr;
  size_t nOld = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutexCache);
    pcOld = g_pcCached;
    nOld = g_nCachedSize;
    g_pcCached = pcBase;
    g_nCachedSize = rec.ulMapSize;
  }
  if (pcOld != nullptr) ::munmap(pcOld, nOld);
}

// Turns every CR LF pair of the n bytes at pc into LF in place; returns the
// new length.
size_t DropCarriageReturns(char* pc, size_t n) {
  char* pcEnd = pc + n;
  char* pcCR = static_cast<char*>(memchr(pc, '\r', n));
  if (pcCR == nullptr) return n;
  char* pcOut = pcCR;
  for (char* pcIn = pcCR; pcIn < pcEnd; ++pcIn) {
    if (*pcIn == '\r' && pcIn + 1 < pcEnd && pcIn[1] == '\n') continue;
    *pcOut++ = *pcIn;
  }
  return static_cast<size_t>(pcOut - pc);
}

void ReportDecompressFailure(const char* szPath) {
  std::string str("ERROR Decompressing file: ");
  str += szPath;
  _get_gexeptnsThe()->Message(str.c_str());
}

}  // namespace

// ---------------------------------------------------------------- FileObject

int16_t FileObject::Exists(const char* szPath) {
  if (szPath == nullptr || *szPath == '\0') return 0;
  int fd = ::open(szPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  ::close(fd);
  return 1;
}

char* FileObject::CreateBuffer(const char* szPath, int16_t bCompressed, long* plLength) {
  if (plLength != nullptr) *plLength = 0;
  if (szPath == nullptr || *szPath == '\0') return nullptr;

  int fd = ::open(szPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return nullptr;
  }
  const uint64_t ullSize = static_cast<uint64_t>(st.st_size);
  // A plain file is bounded by the limit itself, a compressed one by the
  // longest stream a text within the limit compresses to.
  const uint64_t ullLimit =
      bCompressed
          ? kHeaderSize + ZLibWrap::MaxCompressedLength(static_cast<unsigned long>(
                              ullMaxBufferSize < (1ull << 62) ? ullMaxBufferSize : 1ull << 62))
          : ullMaxBufferSize;
  if (ullSize > ullLimit) {
    ::close(fd);
    return nullptr;
  }
  if (ullSize >= static_cast<uint64_t>(SSIZE_MAX)) {
    ::close(fd);
    return nullptr;
  }
  const size_t nSize = static_cast<size_t>(ullSize);
  char* pcRaw = AllocBuffer(nSize + 1);
  if (pcRaw == nullptr) {
    ::close(fd);
    return nullptr;
  }
  ssize_t nRead = fdio::ReadFull(fd, pcRaw, nSize);
  ::close(fd);
  if (nRead < 0) {
    FreeBuffer(pcRaw);
    return nullptr;
  }
  size_t n = static_cast<size_t>(nRead);

  if (!bCompressed) {
    if (bTextMode == 1) n = DropCarriageReturns(pcRaw, n);
    pcRaw[n] = '\0';
    if (plLength != nullptr) *plLength = static_cast<long>(n);
    return pcRaw;
  }

  // Compressed: the header, then one zlib stream.
  if (n < kHeaderSize) {
    FreeBuffer(pcRaw);
    ReportDecompressFailure(szPath);
    return nullptr;
  }
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(pcRaw);
  const uint64_t ullText = static_cast<uint64_t>(pb[0]) | (static_cast<uint64_t>(pb[1]) << 8) |
                           (static_cast<uint64_t>(pb[2]) << 16) |
                           (static_cast<uint64_t>(pb[3]) << 24);
  const size_t nStream = n - kHeaderSize;
  // The header is not trusted: it must be a length the stream can expand to
  // and within the limit, and the stream must produce exactly that length.
  if (ullText > ZLibWrap::MaxExpandedLength(nStream) || ullText > ullMaxBufferSize) {
    FreeBuffer(pcRaw);
    ReportDecompressFailure(szPath);
    return nullptr;
  }
  char* pcText = AllocBuffer(static_cast<size_t>(ullText) + 1);
  if (pcText == nullptr) {
    FreeBuffer(pcRaw);
    ReportDecompressFailure(szPath);
    return nullptr;
  }
  unsigned long ulProduced = static_cast<unsigned long>(ullText);
  int nOk = ZLibWrap::UnCompress(reinterpret_cast<unsigned char*>(pcText), &ulProduced,
                                 pb + kHeaderSize, static_cast<unsigned long>(nStream));
  FreeBuffer(pcRaw);
  if (!nOk || ulProduced != ullText) {
    FreeBuffer(pcText);
    ReportDecompressFailure(szPath);
    return nullptr;
  }
  pcText[ulProduced] = '\0';
  if (plLength != nullptr) *plLength = static_cast<long>(ulProduced);
  return pcText;
}

int16_t FileObject::DeleteBuffer(char* pcBuffer) {
  if (pcBuffer == nullptr) return 0;
  FreeBuffer(pcBuffer);
  return 1;
}

void FileObject::TrimBufferCache() {
  char* pcOld = nullptr;
  size_t nOld = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutexCache);
    pcOld = g_pcCached;
    nOld = g_nCachedSize;
    g_pcCached = nullptr;
    g_nCachedSize = 0;
  }
  if (pcOld != nullptr) ::munmap(pcOld, nOld);
}

int16_t FileObject::WriteBuffer(const char* szPath, const char* szText, int16_t bCompress) {
  Exceptions* pexcept = _get_gexeptnsThe();
  if (szPath == nullptr || *szPath == '\0' || szText == nullptr) {
    pexcept->Message("Failed opening output file in lex:2169");
    pexcept->Message(szPath != nullptr ? szPath : "");
    return 0;
  }
  const size_t nText = strlen(szText);

  unsigned char* pbCompressed = nullptr;
  unsigned long ulCompressed = 0;
  if (bCompress) {
    bool bOk = nText <= UINT32_MAX;
    if (bOk) {
      ulCompressed = ZLibWrap::MaxCompressedLength(nText);
      pbCompressed = static_cast<unsigned char*>(malloc(ulCompressed));
      bOk = pbCompressed != nullptr &&
            ZLibWrap::Compress(pbCompressed, &ulCompressed,
                               reinterpret_cast<const unsigned char*>(szText), nText) != 0;
    }
    if (!bOk) {
      free(pbCompressed);
      pexcept->Message("Error compressing data in FileObject::WriteBuffer");
      pexcept->Message(szPath);
      return 0;
    }
  }

  FileReplacer file;
  if (!file.Open(szPath)) {
    free(pbCompressed);
    pexcept->Message("Failed opening output file in lex:2169");
    pexcept->Message(szPath);
    return 0;
  }
  bool bOk;
  if (bCompress) {
    const uint32_t nLength = static_cast<uint32_t>(nText);
    const unsigned char rgbHeader[kHeaderSize] = {
        static_cast<unsigned char>(nLength), static_cast<unsigned char>(nLength >> 8),
        static_cast<unsigned char>(nLength >> 16), static_cast<unsigned char>(nLength >> 24)};
    bOk = file.Write(rgbHeader, sizeof rgbHeader) && file.Write(pbCompressed, ulCompressed);
  } else {
    bOk = file.Write(szText, nText);
  }
  free(pbCompressed);
  if (!bOk || !file.Commit(true)) {
    pexcept->Message("Failed writing output file in FileObject::WriteBuffer");
    pexcept->Message(szPath);
    return 0;
  }
  return 1;
}

// -------------------------------------------------------------- FileReplacer

FileReplacer::FileReplacer() : fd(-1), nErrno(0), bInPlace(false) {}

FileReplacer::~FileReplacer() {
  Discard();
}

void FileReplacer::Fail(int nError) {
  if (nErrno == 0) nErrno = nError != 0 ? nError : EIO;
}

int16_t FileReplacer::Open(const char* szPath) {
  if (fd >= 0 || !strTemp.empty()) {
    Fail(EBUSY);
    return 0;
  }
  nErrno = 0;
  bInPlace = false;
  if (szPath == nullptr || *szPath == '\0') {
    Fail(ENOENT);
    return 0;
  }
  strTarget = szPath;

  // Follow a symbolic link to the file it names.
  struct stat st;
  bool bExists = ::lstat(szPath, &st) == 0;
  if (bExists && S_ISLNK(st.st_mode)) {
    char* szReal = ::realpath(szPath, nullptr);
    if (szReal != nullptr) {
      strTarget = szReal;
      free(szReal);
    }
    bExists = ::stat(strTarget.c_str(), &st) == 0;
  }
  if (bExists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      Fail(EISDIR);
      return 0;
    }
    fd = ::open(strTarget.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      Fail(errno);
      return 0;
    }
    bInPlace = true;
    return 1;
  }

  const int nError = fdio::CreateTemporaryBeside(strTarget, &fd, &strTemp);
  if (nError != 0) {
    Fail(nError);
    return 0;
  }
  if (bExists && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
  return 1;
}

int16_t FileReplacer::Write(const void* pData, size_t nCount) {
  if (fd < 0 && nErrno == 0) Fail(EBADF);
  if (nErrno != 0) return 0;
  const int nError = fdio::WriteFull(fd, pData, nCount);
  if (nError != 0) {
    Fail(nError);
    return 0;
  }
  return 1;
}

int16_t FileReplacer::Commit(bool bSync) {
  if (fd < 0 && nErrno == 0) Fail(EBADF);
  if (nErrno != 0) {
    Discard();
    return 0;
  }
  if (bInPlace) {
    // A failed close (delayed write errors) means the contents may be lost.
    const bool bClosed = ::close(fd) == 0;
    fd = -1;
    if (!bClosed) Fail(errno);
    return bClosed ? 1 : 0;
  }
  const int nError = fdio::CommitTemporary(fd, bSync, strTemp, strTarget);
  fd = -1;
  strTemp.clear();  // renamed over the target, or removed
  if (nError != 0) {
    Fail(nError);
    return 0;
  }
  return 1;
}

void FileReplacer::Discard() {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  if (!strTemp.empty()) {
    ::unlink(strTemp.c_str());
    strTemp.clear();
  }
}

}  // namespace palladin
