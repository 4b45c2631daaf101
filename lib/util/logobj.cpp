/*
 * Implements LogObj. The constructor formats the local time, counts itself in nFileCount, lets
 * only the first construction restart an oversized file with an erase notice, and then opens the
 * file for appending with a time stamp header. Each operator<< formats its value into a stack
 * buffer with std::to_chars, which ignores the locale, and passes it to Write. Write closes the
 * descriptor on the first failed write, which turns the log bad for good. Narrow integer and float
 * types widen to long, unsigned long or double, so two formatters serve them all.
 */
#include <palladin/util/logobj.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include <palladin/util/fdio.h>

namespace palladin {

uint32_t LogObj::nMaxSizeKB = 0;
int16_t LogObj::nFileCount = 0;

namespace {

const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A zero result from fdio::WriteFull counts as the whole range written; any other value is a
// failure.
bool WriteAll(int fd, const char* pc, size_t n) {
  return fdio::WriteFull(fd, pc, n) == 0;
}

template <class T>
std::string_view FormatInt(char* rgc, size_t n, T value) {
  // The 24-byte callers' buffers hold the longest 64-bit long with its sign (20 characters), so
  // the error code is not checked.
  auto res = std::to_chars(rgc, rgc + n, value);
  return std::string_view(rgc, static_cast<size_t>(res.ptr - rgc));
}

}  // namespace

void LogObj::FormatTime(time_t t, char* szOut) {
  struct tm tmLocal;
  // When the conversion fails, a placeholder with the same 24-character-plus-newline layout is
  // written.
  if (localtime_r(&t, &tmLocal) == nullptr) {
    snprintf(szOut, 26, "%s", "??? ??? 00 00:00:00 0000\n");
    return;
  }
  int nYear = tmLocal.tm_year + 1900;
  // Clamping keeps the year at four digits so the text stays 25 characters plus the zero byte in
  // 26 bytes; for example, year 12000 prints as 9999.
  if (nYear < 0) nYear = 0;
  if (nYear > 9999) nYear = 9999;
  // The double modulo keeps each index in range, 0..6 and 0..11, even for out-of-range fields.
  snprintf(szOut, 26, "%s %s %02d %02d:%02d:%02d %04d\n", kDays[(tmLocal.tm_wday % 7 + 7) % 7],
           kMonths[(tmLocal.tm_mon % 12 + 12) % 12], tmLocal.tm_mday, tmLocal.tm_hour,
           tmLocal.tm_min, tmLocal.tm_sec, nYear);
}

LogObj::LogObj(const char* szPath) : fd(-1) {
  char szTime[32];
  FormatTime(time(nullptr), szTime);
  // nFileCount is counted even for an absent path, so a first log built with no path means no
  // later log checks the size.
  if (nFileCount < INT16_MAX) ++nFileCount;
  if (szPath == nullptr || *szPath == '\0') return;

  if (nFileCount == 1) {
    struct stat st;
    uint64_t ulSize = 0;
    if (::stat(szPath, &st) == 0) ulSize = static_cast<uint64_t>(st.st_size);
    // The limit is computed in 64 bits; nMaxSizeKB 100 gives 102400 bytes. A failed stat leaves
    // the size at 0, so the file is then never erased.
    if (ulSize > static_cast<uint64_t>(nMaxSizeKB) * 1024u) {
      int fdErase = ::open(szPath, O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fdErase >= 0) {
        static const char kErased[] = "Log File erased and restarted ";
        WriteAll(fdErase, kErased, sizeof kErased - 1);
        // 25 bytes: the 24-character stamp and its newline, without the terminator.
        WriteAll(fdErase, szTime, 25);
        ::close(fdErase);
      }
    }
  }
  // O_APPEND makes each write land at the current end of the file.
  fd = ::open(szPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  Write("\nSystem Time Stamp ");
  Write(std::string_view(szTime, 25));
  Write("\n");
}

LogObj::~LogObj() {
  if (fd >= 0) ::close(fd);
}

void LogObj::Write(std::string_view sv) {
  if (fd < 0 || sv.empty()) return;
  // After the close, fd is -1, so IsGood answers false and every later Write returns at once.
  if (!WriteAll(fd, sv.data(), sv.size())) {
    ::close(fd);
    fd = -1;
  }
}

LogObj& LogObj::operator<<(char c) {
  Write(std::string_view(&c, 1));
  return *this;
}
LogObj& LogObj::operator<<(signed char c) {
  return *this << static_cast<char>(c);
}
LogObj& LogObj::operator<<(unsigned char c) {
  return *this << static_cast<char>(c);
}

LogObj& LogObj::operator<<(short n) {
  return *this << static_cast<long>(n);
}
LogObj& LogObj::operator<<(unsigned short n) {
  return *this << static_cast<unsigned long>(n);
}
LogObj& LogObj::operator<<(int n) {
  return *this << static_cast<long>(n);
}
LogObj& LogObj::operator<<(unsigned int n) {
  return *this << static_cast<unsigned long>(n);
}

LogObj& LogObj::operator<<(long n) {
  char rgc[24];
  Write(FormatInt(rgc, sizeof rgc, n));
  return *this;
}

LogObj& LogObj::operator<<(unsigned long n) {
  char rgc[24];
  Write(FormatInt(rgc, sizeof rgc, n));
  return *this;
}

LogObj& LogObj::operator<<(float f) {
  return *this << static_cast<double>(f);
}

LogObj& LogObj::operator<<(double d) {
  char rgc[64];
  // General format with precision 6 matches "%g". If to_chars reports an error, nothing is
  // written.
  auto res = std::to_chars(rgc, rgc + sizeof rgc, d, std::chars_format::general, 6);
  if (res.ec == std::errc()) Write(std::string_view(rgc, static_cast<size_t>(res.ptr - rgc)));
  return *this;
}

LogObj& LogObj::operator<<(const char* sz) {
  if (sz != nullptr) Write(std::string_view(sz));
  return *this;
}

LogObj& LogObj::operator<<(const unsigned char* sz) {
  return *this << reinterpret_cast<const char*>(sz);
}

}  // namespace palladin
