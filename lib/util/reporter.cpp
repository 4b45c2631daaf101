// The process-wide reporter of broken invariants: log line, message sink,
// process end. See reporter.h for the contract.
#include <palladin/util/reporter.h>

#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include <palladin/util/fdio.h>
#include <palladin/util/logobj.h>
#include "textbuf.h"

namespace palladin {

// Incremented only by the constructor, so after the first call of _get_gexeptnsThe it is 1, and
// each further construction adds one.
uint32_t Exceptions::nInstanceCount = 0;

namespace {

constexpr size_t kFilePathSize = 1024;
constexpr size_t kReportSize = 2048;

// The log path, the log, the report text and the sink are shared by every reporter and every
// thread, with no lock guarding them.
char szFilePath[kFilePathSize];
bool bHasFilePath = false;
LogObj* plogThe = nullptr;
char szReport[kReportSize];
PFNREPORTSINK pfnSink = nullptr;

// Used whenever no sink is installed. The extra 128 bytes leave room for the title and ":\n"
// around a report that fills kReportSize.
void DefaultSink(ReportKind, const char* szTitle, const char* szText) {
  // One block: the title on its own line, then the text, ending in a line end.
  char szBlock[kReportSize + 128];
  szBlock[0] = '\0';
  AppendBounded(szBlock, sizeof szBlock, szTitle);
  AppendBounded(szBlock, sizeof szBlock, ":\n");
  AppendBounded(szBlock, sizeof szBlock, szText);
  size_t n = strlen(szBlock);
  // Adds a line end only when the text lacks one, so a report already ending in "\n" gets no blank
  // line after it.
  if (n == 0 || szBlock[n - 1] != '\n') AppendBounded(szBlock, sizeof szBlock, "\n");
  // Measured again because the append above may have lengthened the block.
  n = strlen(szBlock);
  fdio::WriteFull(STDERR_FILENO, szBlock, n);
}

// A null pfnSink falls back to DefaultSink, which is how _set_pfnReportSink(nullptr) restores
// stderr output.
void Show(ReportKind nKind, const char* szTitle, const char* szText) {
  (pfnSink != nullptr ? pfnSink : DefaultSink)(nKind, szTitle, szText);
}

// The five checks differ only in their texts.
struct CheckTexts {
  const char* szLogPrefix;
  const char* szFirstLine;  // before the file, between file and line, after the line
};

}  // namespace

// ---------------------------------------------------------------------------
// Exceptions

Exceptions::Exceptions() {
  ++nInstanceCount;
}

// The function-local static is built on the first call; every later call returns the same object.
Exceptions* _get_gexeptnsThe() {
  static Exceptions exceptnsThe;
  return &exceptnsThe;
}

void Exceptions::Report(const char* szLogPrefix, const char* szFirstLine, const char* szFile,
                        int32_t nLine, const char* szText) {
  if (szFile == nullptr) szFile = "";
  if (szText == nullptr) szText = "";
  // AppendBounded appends, so the shared buffer must start empty on each report.
  szReport[0] = '\0';
  if (plogThe != nullptr)
    *plogThe << szLogPrefix << szFile << " at line " << static_cast<long>(nLine) << " : " << szText
             << "\n";
  // szFirstLine is "<head>File:: " and the rest of the fixed layout
  // "%s  Line %ld : %s\n"; composed piecewise so no caller text is ever
  // interpreted as a format.
  AppendBounded(szReport, kReportSize, szFirstLine);
  AppendBounded(szReport, kReportSize, szFile);
  AppendBounded(szReport, kReportSize, "  Line ");
  AppendLong(szReport, kReportSize, nLine);
  AppendBounded(szReport, kReportSize, " : ");
  AppendBounded(szReport, kReportSize, szText);
  AppendBounded(szReport, kReportSize, "\n");
  // The "written to" line appears only after _set_szFilePath has stored a path.
  if (bHasFilePath) {
    AppendBounded(szReport, kReportSize, "Error report written to: ");
    AppendBounded(szReport, kReportSize, szFilePath);
  }
  // The sink must return for the exit below to run.
  Show(kReportCheck, "Palladin Exception", szReport);
  // The log writes straight to its file, so nothing is lost by _exit.
  _exit(static_cast<int>(ulPalladinAbort & 0xFF));
}

void Exceptions::FailIfNIL(const char* szFile, int32_t nLine, const char* szText) {
  Report("Failure: NIL pointer in ", "Palladin Exception: NIL Pointer Fail: File:: ", szFile, nLine,
         szText);
}

void Exceptions::FailIfNotNIL(const char* szFile, int32_t nLine, const char* szText) {
  Report("Failure: expected NIL pointer in ",
         "Palladin Exception: expected NIL Pointer: File:: ", szFile, nLine, szText);
}

void Exceptions::WarnIfNIL(const char* szFile, int32_t nLine, const char* szText) {
  Report("Warning: NIL pointer in ", "Palladin Exception: NIL pointer Warn: File:: ", szFile, nLine,
         szText);
}

void Exceptions::Assert(const char* szFile, int32_t nLine, const char* szText) {
  Report("Warning: assertion failed in ", "Palladin Exception: Assertion Failed: File:: ", szFile,
         nLine, szText);
}

void Exceptions::CritAssert(const char* szFile, int32_t nLine, const char* szText) {
  Report("Failure: assertion failed in ",
         "Palladin Exception: Crit Assertion Failed: File:: ", szFile, nLine, szText);
}

void Exceptions::Comment(const char* szFile, int32_t nLine, const char* szText) {
  // Without an open log or a text, nothing is written.
  if (plogThe == nullptr || szText == nullptr) return;
  *plogThe << "Comment: \"" << szText << "\" in " << (szFile ? szFile : "") << " at line "
           << static_cast<long>(nLine) << "\n";
}

void Exceptions::CommentN(const char* szFile, int32_t nLine, long nValue, const char* szText) {
  if (plogThe == nullptr || szText == nullptr) return;
  char rgc[64];
  // The value is written both in decimal and as 32-bit hex, so -1 gives " -1 (0xffffffff)".
  snprintf(rgc, sizeof rgc, " %ld (0x%" PRIx32 ")", nValue, static_cast<uint32_t>(nValue));
  *plogThe << "Comment: \"" << szText << rgc << "\" in " << (szFile ? szFile : "") << " at line "
           << static_cast<long>(nLine) << "\n";
}

void Exceptions::Message(const char* szText) {
  if (plogThe == nullptr || szText == nullptr) return;
  *plogThe << "Message: \"" << szText << "\n";
}

void Exceptions::MessageN(long nValue, const char* szText) {
  if (plogThe == nullptr || szText == nullptr) return;
  char rgc[64];
  snprintf(rgc, sizeof rgc, " %ld (0x%" PRIx32 ")", nValue, static_cast<uint32_t>(nValue));
  *plogThe << "Message: \"" << szText << rgc << "\n";
}

// A zero bFlag writes nothing.
void Exceptions::OPMessage(int16_t bFlag, const char* szText) {
  if (bFlag != 0) Message(szText);
}

void Exceptions::OPMessageN(int16_t bFlag, long nValue, const char* szText) {
  if (bFlag != 0) MessageN(nValue, szText);
}

void Exceptions::_set_szFilePath(const char* szPath) {
  if (szPath == nullptr) return;
  // The old log is closed before the path buffer is overwritten.
  delete plogThe;
  plogThe = nullptr;
  szFilePath[0] = '\0';
  AppendBounded(szFilePath, kFilePathSize, szPath);
  // The flag is set before the log opens, so a failed allocation still leaves the path reported,
  // but the process then ends with status 255.
  bHasFilePath = true;
  plogThe = new (std::nothrow) LogObj(szFilePath);
  if (plogThe == nullptr) _exit(255);
}

const char* Exceptions::_get_szFilePath() const {
  return bHasFilePath ? szFilePath : "";
}

LogObj* Exceptions::_get_plogThe() const {
  return plogThe;
}

// Only the module and line reach the report; the third argument is ignored.
void Exceptions::RuntimeError(const char* szModule, int32_t nLine, const char*) {
  szReport[0] = '\0';
  AppendBounded(szReport, kReportSize, "Runtime exception in module:: ");
  AppendBounded(szReport, kReportSize, szModule ? szModule : "");
  AppendBounded(szReport, kReportSize, "  Line ");
  AppendLong(szReport, kReportSize, nLine);
  AppendBounded(szReport, kReportSize, "\n");
  Show(kReportRuntimeError, "Palladin Runtime Error", szReport);
  _exit(255);
}

void Exceptions::_set_pfnReportSink(PFNREPORTSINK pfn) {
  pfnSink = pfn;
}

PFNREPORTSINK Exceptions::_get_pfnReportSink() {
  return pfnSink;
}

// Unlike the checks, this returns to the caller after the sink.
void Exceptions::ShowText(ReportKind nKind, const char* szTitle, const char* szText) {
  Show(nKind, szTitle, szText);
}

}  // namespace palladin
