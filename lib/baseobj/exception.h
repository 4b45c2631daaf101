// Assertions and errors: the three ways the palladin library reports errors.
//
// 1. Broken invariants go to the reporter Exceptions (util/reporter.h,
//    included here), which ends the process with exit status 204.
// 2. Recoverable errors of the value, scanning and unit layers are thrown as
//    Exception objects (by value) with a numeric code from a fixed table.
// 3. Objects that keep the text of their last error derive from
//    ErrorContainer (util/errcont.h).
//
// Exception texts go to the reporter's message sink (see util/reporter.h).
//
// Threading: the context stack is process-wide and unguarded; throw and open
// contexts from one thread at a time.
#pragma once

#include <stdint.h>

#include <palladin/util/export.h>
#include <palladin/util/pstring.h>
#include <palladin/util/reporter.h>

namespace palladin {

class Token;

// A recoverable error, thrown by value.
class PALLADIN_API Exception {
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
class PALLADIN_API ExceptionContext {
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

}  // namespace palladin
