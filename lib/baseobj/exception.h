// Assertions and errors: the three ways the palladin library reports errors.
//
// 1. Broken invariants and failed allocations go to the reporter Exceptions
//    (obtained with _get_gexeptnsThe()). The caller makes the test and calls
//    a check only when it failed; the check writes a log line (when a log
//    path is set), hands the report to the message sink and ends the process
//    with _exit(0xDEADF0CC). On Linux the parent sees exit status 204 (the
//    low byte of 0xDEADF0CC). Library code never goes on after a failed check.
//    Use the macros PALLADIN_ASSERT / PALLADIN_FAIL_IF_NIL below.
// 2. Recoverable errors of the value, scanning and unit layers are thrown as
//    Exception objects (by value) with a numeric code from a fixed table.
// 3. Objects that keep the text of their last error derive from
//    ErrorContainer (util/errcont.h).
//
// Streams and iterators that must abort a read or a walk throw the unsigned
// 32-bit value ulPalladinAbort (0xDEADF0CC): catch it as `uint32_t`.
//
// Message boxes: there is no modal box here. Reports and Exception texts go
// to a replaceable sink (default: one block on stderr) which must not block;
// a GUI may install a sink that shows a dialog.
//
// Threading: the report buffer, the log, the sink and the context stack are
// process-wide and unguarded; report, throw and open contexts from one
// thread at a time.
#pragma once

#include <stdint.h>

class CPString;
class LogObj;
class Token;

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
class Exceptions {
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

  // Number of constructed reporters.
  static uint32_t nInstanceCount;

 private:
  [[noreturn]] void Report(const char* szLogPrefix, const char* szFirstLine, const char* szFile,
                           int32_t nLine, const char* szText);
};

// The process-wide reporter, created on first use; lives until the process
// ends.
Exceptions* _get_gexeptnsThe();

// Checks for library code. szModule is "folder/module". The text reported is
// the expression as written, or the given text with the _TEXT forms (use
// those when the reported text must stay exact under reformatting).
#define PALLADIN_ASSERT(szModule, expr) \
  ((expr) ? (void)0 : _get_gexeptnsThe()->Assert((szModule), __LINE__, #expr))
#define PALLADIN_ASSERT_TEXT(szModule, expr, szText) \
  ((expr) ? (void)0 : _get_gexeptnsThe()->Assert((szModule), __LINE__, (szText)))
#define PALLADIN_FAIL_IF_NIL(szModule, ptr) \
  ((ptr) != nullptr ? (void)0 : _get_gexeptnsThe()->FailIfNIL((szModule), __LINE__, #ptr))
#define PALLADIN_FAIL_IF_NIL_TEXT(szModule, ptr, szText) \
  ((ptr) != nullptr ? (void)0 : _get_gexeptnsThe()->FailIfNIL((szModule), __LINE__, (szText)))

// A recoverable error, thrown by value.
class Exception {
 public:
  // Size of szError including its terminator.
  static constexpr int kMaxErrorSize = 1024;

  // Builds the message from the open contexts, the code's text and the
  // detail (absent counts as empty); shows it through the sink unless the
  // code is 200..203 or message boxes are disabled.
  Exception(int16_t nCode, const char* szDetail);
  // As above with the position and text of the offending token. The detail
  // becomes " (row:col): \"<token text>\" <detail>" when row and column are
  // both non-zero, else "\"<token text>\" <detail>". Defined with Token.
  Exception(int16_t nCode, Token* ptok, const char* szDetail);
  // The positional form the token constructor is built on.
  Exception(int16_t nCode, int32_t nRow, int32_t nCol, const char* szTokenText,
            const char* szDetail);
  // Only the text is set: szFormat with the first "%d" replaced by nNumber
  // (textual replacement; the format is never interpreted otherwise), or
  // szFormat itself when it has no "%d". The code is 0, row and column 0.
  Exception(const char* szFormat, int16_t nNumber);

  int16_t _get_nException() const { return nException; }
  // The text. When szOut is given, copies at most nOutSize - 1 characters
  // and a terminator into it (nothing when nOutSize is 0).
  const char* _get_szError() const { return szError; }
  const char* _get_szError(char* szOut, uint32_t nOutSize) const;
  // Replaces the text (cut to 1023 characters; absent empties it).
  void _set_szError(const char* szText);
  int32_t _get_nErrorRow() const { return nErrorRow; }
  void _set_nErrorRow(int16_t nRow) { nErrorRow = nRow; }
  int32_t _get_nErrorCol() const { return nErrorCol; }
  void _set_nErrorCol(int16_t nCol) { nErrorCol = nCol; }

  // 1 when the text is not empty.
  int16_t HasErrorString() const { return szError[0] != '\0' ? 1 : 0; }
  // Appends "\n  " and the text (cut at 1023 characters in all).
  void AugmentMessage(const char* szText);

  static void _set_bDisableMessageBoxes(int16_t b) { bDisableMessageBoxes = b; }
  static int16_t _get_bDisableMessageBoxes() { return bDisableMessageBoxes; }

  // The fixed text of a code (without detail), for example 264 ->
  // "Expected semicolon, got ". Unknown codes give nullptr.
  static const char* CodeText(int16_t nCode);

  static int16_t bDisableMessageBoxes;

 private:
  void Build(int16_t nCode, const char* szDetail);

  int32_t nErrorRow;
  int32_t nErrorCol;
  int16_t nException;
  char szError[kMaxErrorSize];
};

// A line of context for Exception messages, open for the lifetime of the
// object. Contexts nest (at most 255 are recorded; further ones are
// ignored and their destruction leaves the recorded lines alone).
class ExceptionContext {
 public:
  static constexpr int kMaxContexts = 255;

  // Pushes a new string holding szText (absent counts as empty).
  explicit ExceptionContext(const char* szText);
  // Pushes pstr, taking one reference on it; a string with count 0 (a
  // local or member) is replaced by a counted copy sharing its text. An
  // absent pstr pushes nothing.
  explicit ExceptionContext(CPString* pstr);
  // Pops and releases this context's line, if it was recorded.
  ~ExceptionContext();
  ExceptionContext(const ExceptionContext&) = delete;
  ExceptionContext& operator=(const ExceptionContext&) = delete;

  // Number of recorded open contexts.
  static int _get_nDepth();
  // The recorded line at depth i (0 = oldest), or nullptr.
  static CPString* _get_pstrAt(int i);

 private:
  bool Push(CPString* pstr);
  bool bPushed;
};
