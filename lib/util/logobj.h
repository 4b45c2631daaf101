// LogObj: a text log kept in one named file.
//
// Opening a log stamps the local time; the first log of a run restarts its
// file when the file has grown past the class-wide limit (nMaxSizeKB; with
// its start value 0 any non-empty file is restarted). Every write goes to
// the file before operator<< returns, so the file is complete even when the
// process ends right after writing.
//
// Time stamps use the 24-character layout "Wed Jan 02 02:03:55 1980" of the
// local time (English names, whatever the locale), followed by a line end.
// Numbers are written in the "C" locale.
//
// Failure: a log never raises an error. When the file cannot be opened, or a
// write fails, the log goes bad and every later write does nothing.
//
// Ownership: the log owns its file descriptor (O_CLOEXEC); not copyable.
// Threading: none; the class-wide values are unguarded.
#pragma once

#include <palladin/util/export.h>
#include <stdint.h>
#include <time.h>

#include <string_view>

namespace palladin {

class PALLADIN_API LogObj {
 public:
  // Opens (appending; creating) the log at szPath. An absent path gives a
  // bad log.
  explicit LogObj(const char* szPath);
  ~LogObj();
  LogObj(const LogObj&) = delete;
  LogObj& operator=(const LogObj&) = delete;

  LogObj& operator<<(char c);
  LogObj& operator<<(signed char c);
  LogObj& operator<<(unsigned char c);
  LogObj& operator<<(short n);
  LogObj& operator<<(unsigned short n);
  LogObj& operator<<(int n);
  LogObj& operator<<(unsigned int n);
  LogObj& operator<<(long n);
  LogObj& operator<<(unsigned long n);
  // 6 significant digits, exponent form below 1e-4 or from 1e6, trailing
  // zeros dropped (the "%g" form).
  LogObj& operator<<(float f);
  LogObj& operator<<(double d);
  // The text up to its terminator; an absent text writes nothing.
  LogObj& operator<<(const char* sz);
  LogObj& operator<<(const unsigned char* sz);

  // 1 when writes reach the file.
  bool IsGood() const { return fd >= 0; }

  static void _set_nMaxSizeKB(uint32_t ulKB) { nMaxSizeKB = ulKB; }
  static uint32_t _get_nMaxSizeKB() { return nMaxSizeKB; }
  static int16_t _get_nFileCount() { return nFileCount; }

  // The 24-character local-time text of t followed by "\n" into szOut
  // (at least 26 bytes). Thread-safe.
  static void FormatTime(time_t t, char* szOut);

  static uint32_t nMaxSizeKB;
  // Constructions since program start; saturates at 32767, never wraps.
  static int16_t nFileCount;

 private:
  void Write(std::string_view sv);

  int fd;
};

}  // namespace palladin
