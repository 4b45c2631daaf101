/*
 * Builds the text of Exception objects from a fixed table of error codes and a process-wide stack
 * of context lines, and passes most new texts to the reporter. An ExceptionContext pushes one
 * counted CPString when it is built and pops it when it is destroyed, so contexts must be
 * destroyed in the reverse order of their construction. Build puts every open context line in
 * front of the code's text. All text is written into the fixed 1024-byte szError through bounded
 * appends, so long contexts or details are cut short and never overflow it. Codes missing from the
 * table give "Unknown error code" followed by the number.
 */
#include <palladin/baseobj/exception.h>

#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include <palladin/util/logobj.h>
#include <palladin/util/pstring.h>
#include "../util/textbuf.h"

namespace palladin {

// When non-zero, Build skips the Show call; the text is still built.
int16_t Exception::bDisableMessageBoxes = 0;

namespace {

// Context lines, oldest at index 0. Each recorded entry holds one reference, which its
// ExceptionContext releases. nContexts counts the recorded entries and never exceeds kMaxContexts.
CPString* rgpstrContexts[ExceptionContext::kMaxContexts];
int nContexts = 0;

void Show(ReportKind nKind, const char* szTitle, const char* szText) {
  Exceptions::ShowText(nKind, szTitle, szText);
}

// One entry of the error-code table: before + (detail) + after.
struct CodeEntry {
  int16_t nCode;
  const char* szBefore;
  bool bDetail;
  const char* szAfter;
};

const CodeEntry kCodes[] = {
    {101, "", true, ": Incorrect Parameters"},
    {106, "Invalid Range ", true, ""},
    {107, "Invalid parameter type ", true, ""},
    {200, "Branch", false, ""},
    {201, "break", false, ""},
    {202, "next", false, ""},
    {203, "return", false, ""},
    {210, "Value stack not present", false, ""},
    {211, "Symbol table not present", false, ""},
    {213, "Input stream not present.", false, ""},
    {214, "Expected input, got ", true, ""},
    {215, "Null token", false, ""},
    {216, "Model not present.", false, ""},
    {230, "Unresolved symbol ", true, ""},
    {250, "Syntax Error: ", true, ""},
    {260, "Expected equals sign, got ", true, ""},
    {261, "Expected string, got ", true, ""},
    {262, "Expected open bracket (, got ", true, ""},
    {263, "Expected closing bracket ), got ", true, ""},
    {264, "Expected semicolon, got ", true, ""},
    {265, "Expected closing brace }, got ", true, ""},
    {266, "Expected quotation mark, got ", true, ""},
    {267, "Expected colon, got ", true, ""},
    {268, "Expected comma, got ", true, ""},
    {269, "Expected open brace {, got ", true, ""},
    {270, "Expected closing square bracket ], got ", true, ""},
    {271, "Expected closing angular bracket >, got ", true, ""},
    {272, "Expected BEGIN, got ", true, ""},
    {273, "Expected CSL keyword, got ", true, ""},
    {274, "String literal too long: ", true, ""},
    {290, "Unexpected closing brace", true, ""},
    {291, "Unexpected closing bracket", false, ""},
    {292, "Unexpected end of file: ", true, ""},
    {293, "Expected ", true, " got unexpected end of line."},
    {301, "No return value", false, ""},
    {302, "Invalid object class ", true, ""},
    {303, "Invalid object name ", true, ""},
    {304, "Failure setting property ", true, ""},
    {305, "Failure getting property ", true, ""},
    {306, "Failure invoking method ", true, ""},
    {307, "Bounds violation ", true, ""},
    {309, "Null expression result", false, ""},
    {310, "Invalid Typecast", false, ""},
    {320, "Invalid Item name ", true, ""},
    {321, "Cannot assign to locked value ", true, ""},
    {323, "Expected hyphen, got ", true, ""},
    {324, "Cannot combine expressions ", true, ""},
    {325, "Unable to load ", true, ""},
    {326, "Failure initializing ", true, ""},
    {327, "", true, ": Execution failure"},
    {328, "Too many iterations", true, ""},
    {342, "Newline in string", true, ""},
    {343, "", true, ": No header cell"},
    {344, "", true, ": Cannot tokenize"},
    {345, "", true, ": Not a collection"},
    {346, "Expected Dereference Operator '->', got : ", true, ""},
    {347, "", true, ": Cannot Assign to collection without Selector"},
    {348, "Stack Overflow", false, ""},
    {350, "Cannot assign undefined to value", true, ""},
    {401, "Unknown File Version", false, ""},
    {402, "Unable to Load File", false, ""},
    {403, "File Not Found", false, ""},
    {500, "Invalid stack configuration", false, ""},
    {501, "Division by zero", false, ""},
    {600, "", true, ": C DLL Call threw exception"},
    {701, "Record Format Not Defined", false, ""},
    {1343, "Unknown unit string ", true, ""},
    {1344, "Invalid unit conversion ", true, ""},
    {2000, "", true, ""},
};

// Linear search where the first match wins; nullptr makes Build report the code as unknown.
const CodeEntry* FindCode(int16_t nCode) {
  for (const CodeEntry& e : kCodes)
    if (e.nCode == nCode) return &e;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Exception

Exception::Exception(int16_t nCode, const char* szDetail)
    : nErrorRow(0), nErrorCol(0), nException(0) {
  // Terminated before Build runs, even though Build resets it too.
  szError[0] = '\0';
  Build(nCode, szDetail);
}

Exception::Exception(int16_t nCode, int32_t nRow, int32_t nCol, const char* szTokenText,
                     const char* szDetail)
    : nErrorRow(nRow), nErrorCol(nCol), nException(0) {
  szError[0] = '\0';
  // The prefix is put together in a buffer of the same size, so it is already cut at 1023
  // characters before Build adds the contexts and the code text.
  char szFull[kMaxErrorSize];
  szFull[0] = '\0';
  // The position appears only when both values are non-zero. For example, row 3, column 7, token
  // "foo" and detail "bad" give ` (3:7): "foo" bad`.
  if (nRow != 0 && nCol != 0) {
    char rgc[48];
    snprintf(rgc, sizeof rgc, " (%d:%d): \"", static_cast<int>(nRow), static_cast<int>(nCol));
    AppendBounded(szFull, sizeof szFull, rgc);
  } else {
    AppendBounded(szFull, sizeof szFull, "\"");
  }
  AppendBounded(szFull, sizeof szFull, szTokenText ? szTokenText : "");
  AppendBounded(szFull, sizeof szFull, "\" ");
  AppendBounded(szFull, sizeof szFull, szDetail ? szDetail : "");
  Build(nCode, szFull);
}

Exception::Exception(const char* szFormat, int16_t nNumber)
    : nErrorRow(0), nErrorCol(0), nException(0) {
  szError[0] = '\0';
  // A null format leaves the text empty and the code 0.
  if (szFormat == nullptr) return;
  // Only the first "%d" is replaced; any other percent sequence is copied as it stands.
  const char* pcPercent = strstr(szFormat, "%d");
  if (pcPercent == nullptr) {
    AppendBounded(szError, sizeof szError, szFormat);
    return;
  }
  size_t nHead = static_cast<size_t>(pcPercent - szFormat);
  if (nHead > sizeof szError - 1) nHead = sizeof szError - 1;
  memcpy(szError, szFormat, nHead);
  szError[nHead] = '\0';
  AppendLong(szError, sizeof szError, nNumber);
  // Adding 2 skips the two characters "%d".
  AppendBounded(szError, sizeof szError, pcPercent + 2);
}

void Exception::Build(int16_t nCode, const char* szDetail) {
  nException = nCode;
  szError[0] = '\0';
  if (szDetail == nullptr) szDetail = "";
  // Open contexts come first, oldest first, one per line.
  for (int i = 0; i < nContexts; ++i) {
    AppendBounded(szError, sizeof szError, rgpstrContexts[i]->_get_szBuffer());
    AppendBounded(szError, sizeof szError, "\n");
  }
  if (const CodeEntry* pe = FindCode(nCode)) {
    AppendBounded(szError, sizeof szError, pe->szBefore);
    if (pe->bDetail) AppendBounded(szError, sizeof szError, szDetail);
    AppendBounded(szError, sizeof szError, pe->szAfter);
  } else {
    AppendBounded(szError, sizeof szError, "Unknown error code ");
    AppendLong(szError, sizeof szError, nCode);
  }
  // The table's Branch, break, next and return codes (200..203) are never shown.
  if ((nCode < 200 || nCode > 203) && bDisableMessageBoxes == 0)
    Show(kReportException, "Exception", szError);
}

// The copy is bounded by nOutSize and terminated whenever nOutSize > 0. The internal buffer is
// returned either way.
const char* Exception::_get_szError(char* szOut, uint32_t nOutSize) const {
  if (szOut != nullptr && nOutSize > 0) {
    szOut[0] = '\0';
    AppendBounded(szOut, nOutSize, szError);
  }
  return szError;
}

void Exception::_set_szError(const char* szText) {
  szError[0] = '\0';
  AppendBounded(szError, sizeof szError, szText);
}

// Adds an indented line; once the buffer is full, the rest is cut off.
void Exception::AugmentMessage(const char* szText) {
  AppendBounded(szError, sizeof szError, "\n  ");
  AppendBounded(szError, sizeof szError, szText);
}

// Prefers szBefore. Entries that have only trailing text (for example 101) give szAfter, which is
// empty for 2000.
const char* Exception::CodeText(int16_t nCode) {
  const CodeEntry* pe = FindCode(nCode);
  if (pe == nullptr) return nullptr;
  return pe->szBefore[0] != '\0' ? pe->szBefore : pe->szAfter;
}

// ---------------------------------------------------------------------------
// ExceptionContext

ExceptionContext::ExceptionContext(const char* szText) : bPushed(false) {
  // AddRef is the stack's reference. When the stack is full, Release gives it back, bPushed stays
  // false, and the destructor leaves the stack alone.
  CPString* pstr = new CPString(szText ? szText : "");
  pstr->AddRef();
  if (!Push(pstr)) pstr->Release();
}

ExceptionContext::ExceptionContext(CPString* pstr) : bPushed(false) {
  if (pstr == nullptr) return;
  // A string that is not counted (a local or a member) must not be
  // released by the stack: hold a counted copy sharing its text instead.
  if (pstr->_get_nRefCount() == 0) {
    pstr = new CPString(*pstr);
  }
  // The stack's own reference; if Push fails, it is released again at once.
  pstr->AddRef();
  if (!Push(pstr)) pstr->Release();
}

bool ExceptionContext::Push(CPString* pstr) {
  // Fails once 255 entries are recorded.
  if (nContexts >= kMaxContexts) return false;
  rgpstrContexts[nContexts++] = pstr;
  bPushed = true;
  return true;
}

ExceptionContext::~ExceptionContext() {
  // An unrecorded context pops nothing. Otherwise this pops the top entry, which is this context's
  // own only when contexts are destroyed last-in, first-out.
  if (!bPushed || nContexts == 0) return;
  CPString* pstr = rgpstrContexts[--nContexts];
  rgpstrContexts[nContexts] = nullptr;
  pstr->Release();
}

int ExceptionContext::_get_nDepth() {
  return nContexts;
}

CPString* ExceptionContext::_get_pstrAt(int i) {
  // An index outside 0..nContexts-1 gives nullptr.
  return (i >= 0 && i < nContexts) ? rgpstrContexts[i] : nullptr;
}

}  // namespace palladin
