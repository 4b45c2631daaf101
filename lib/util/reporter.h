// The reporter of broken invariants of the palladin library, and the abort
// value of streams and iterators.
//
// The caller makes the test and calls a check only when it failed; the check
// writes a log line (when a log path is set), hands the report to the message
// sink and ends the process with _exit(0xDEADF0CC). On Linux the parent sees
// exit status 204 (the low byte of 0xDEADF0CC). Library code never goes on
// after a failed check. Use the macros PALLADIN_ASSERT / PALLADIN_FAIL_IF_NIL.
//
// Failed allocations never reach the reporter: every allocation of the
// library (new, the node pools, malloc'd vectors) that fails throws
// std::bad_alloc to the caller.
//
// Streams and iterators that must abort a read or a walk throw the unsigned
// 32-bit value ulPalladinAbort (0xDEADF0CC): catch it as `uint32_t`.
//
// Message boxes: there is no modal box here. Reports go to a replaceable sink
// (default: one block on stderr) which must not block; a GUI may install a
// sink that shows a dialog.
//
// Threading: the report buffer, the log and the sink are process-wide and
// unguarded; report from one thread at a time.
#pragma once

#include <stdint.h>

#include <palladin/util/export.h>

namespace palladin {

class LogObj;

// The value thrown by stream readers and iterators to abort, and the exit
// code of a failed check.
inline constexpr uint32_t ulPalladinAbort = 0xDEADF0CCu;

// Kinds of text handed to the message sink.
enum ReportKind : int {
  kReportCheck = 0,         // a failed check; the process ends after the sink returns
  kReportRuntimeError = 1,  // RuntimeError; the process ends after the sink returns
  kReportException = 2,     // an Exception's message box text
};

// Receives a report: szTitle is the box title ("Palladin Exception",
// "Palladin Runtime Error" or "Exception"), szText the box text. Must return
// promptly and must not throw.
typedef void (*PFNREPORTSINK)(ReportKind nKind, const char* szTitle, const char* szText);

// The process-wide reporter. It has no instance data; all state is
// class-wide. Obtain the one instance through _get_gexeptnsThe().
class PALLADIN_API Exceptions {
 public:
  Exceptions();
  Exceptions(const Exceptions&) = delete;
  Exceptions& operator=(const Exceptions&) = delete;

  // The checks. Each takes the source module as folder/module (for example
  // "cpcoll/btree"), the line and a short text (the failed expression or the
  // name of the nil pointer), writes the report and ends the process with
  // exit code 0xDEADF0CC (status 204). None of them returns.
  [[noreturn]] void FailIfNIL(const char* szFile, int32_t nLine, const char* szText);
  [[noreturn]] void FailIfNotNIL(const char* szFile, int32_t nLine, const char* szText);
  [[noreturn]] void WarnIfNIL(const char* szFile, int32_t nLine, const char* szText);
  [[noreturn]] void Assert(const char* szFile, int32_t nLine, const char* szText);
  [[noreturn]] void CritAssert(const char* szFile, int32_t nLine, const char* szText);

  // Log entries: written only when a log is open; an absent text writes
  // nothing. None of them ends the process.
  //   Comment:  Comment: "<text>" in <file> at line <line>
  //   CommentN: Comment: "<text> <n> (0x<hex>)" in <file> at line <line>
  //   Message:  Message: "<text>
  //   MessageN: Message: "<text> <n> (0x<hex>)
  void Comment(const char* szFile, int32_t nLine, const char* szText);
  void CommentN(const char* szFile, int32_t nLine, long nValue, const char* szText);
  void Message(const char* szText);
  void MessageN(long nValue, const char* szText);
  // As Message/MessageN, only when bFlag is not 0.
  void OPMessage(int16_t bFlag, const char* szText);
  void OPMessageN(int16_t bFlag, long nValue, const char* szText);

  // Sets the error log path (cut to 1023 characters) and opens a new log on
  // it, closing the previous one. An absent path is ignored.
  void _set_szFilePath(const char* szPath);
  // The log path, or "" when none is set.
  const char* _get_szFilePath() const;
  // The open log, or nullptr.
  LogObj* _get_plogThe() const;

  // Reports "Runtime exception in module:: <module>  Line <line>" under the
  // title "Palladin Runtime Error" and ends the process with exit code -1
  // (status 255). szText is not used.
  [[noreturn]] void RuntimeError(const char* szModule, int32_t nLine, const char* szText);

  // Replaces the message sink; nullptr restores the default (stderr).
  static void _set_pfnReportSink(PFNREPORTSINK pfnSink);
  static PFNREPORTSINK _get_pfnReportSink();
  // Hands a text to the current sink (the default when none is set); does
  // not end the process.
  static void ShowText(ReportKind nKind, const char* szTitle, const char* szText);

  // Number of constructed reporters.
  static uint32_t nInstanceCount;

 private:
  [[noreturn]] void Report(const char* szLogPrefix, const char* szFirstLine, const char* szFile,
                           int32_t nLine, const char* szText);
};

// The process-wide reporter, created on first use; lives until the process
// ends.
PALLADIN_API Exceptions* _get_gexeptnsThe();

// Checks for library code. szModule is "folder/module". The text reported is
// the expression as written, or the given text with the _TEXT forms (use
// those when the reported text must stay exact under reformatting).
#define PALLADIN_ASSERT(szModule, expr) \
  ((expr) ? (void)0 : ::palladin::_get_gexeptnsThe()->Assert((szModule), __LINE__, #expr))
#define PALLADIN_ASSERT_TEXT(szModule, expr, szText) \
  ((expr) ? (void)0 : ::palladin::_get_gexeptnsThe()->Assert((szModule), __LINE__, (szText)))
#define PALLADIN_FAIL_IF_NIL(szModule, ptr) \
  ((ptr) != nullptr ? (void)0               \
                    : ::palladin::_get_gexeptnsThe()->FailIfNIL((szModule), __LINE__, #ptr))
#define PALLADIN_FAIL_IF_NIL_TEXT(szModule, ptr, szText) \
  ((ptr) != nullptr ? (void)0                            \
                    : ::palladin::_get_gexeptnsThe()->FailIfNIL((szModule), __LINE__, (szText)))

}  // namespace palladin
