// Starting programs and opening documents, the way the toolbar expects a
// desktop to do it.
//
// Command lines. A command line is one 8-bit text holding a program and its
// arguments, split by the quoting rules programs of the suite write them
// with (SplitCommandLine below): a program path with blanks is enclosed in
// double quotes, and so is an argument with blanks. Programs are started
// directly with posix_spawn; a program word without '/' is first found on
// PATH by FindOnPath (platform/fs.h: absolute PATH entries only, never the
// current directory). No shell ever sees the text.
//
// Children. Every child this module starts is reaped: either by the caller's
// wait or, for a child that is still running when the call returns, by a
// small detached thread that waits for it. No zombie is left behind.
// Children start in a session of their own with the default signal
// dispositions and an empty signal mask, so they outlive the toolbar. They
// get only the descriptors 0, 1 and 2: every other descriptor of this
// process, also one inherited or opened without close-on-exec, is closed
// in the child before the program starts.
//
// Threading. Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// The exit code reported for a program that has not ended yet.
inline constexpr int32_t kStillActive = 259;

// Start errors, numbered as the Windows system error codes they stand for.
inline constexpr int32_t kErrorFileNotFound = 2;  // no such program
inline constexpr int32_t kErrorAccessDenied = 5;  // not executable
inline constexpr int32_t kErrorNotEnoughMemory = 8;
inline constexpr int32_t kErrorInvalidParameter = 87;  // empty command line
inline constexpr int32_t kErrorBadExeFormat = 193;     // not a program format
inline constexpr int32_t kErrorGenFailure = 31;        // any other start failure

// Splits a command line into arguments.
// The program (first argument) ends at the first blank or tab outside
// double quotes; quotes in it only group and are removed, and backslashes
// are taken literally.
// Every later argument is separated by blanks or tabs outside quotes, and:
//  - 2n backslashes followed by '"' give n backslashes and the quote opens
//    or closes a quoted part;
//  - 2n+1 backslashes followed by '"' give n backslashes and a literal '"';
//  - backslashes not followed by '"' are literal;
//  - inside a quoted part, '""' gives a literal '"' and the part goes on.
// An empty or all-blank line gives no arguments.
std::vector<std::string> SplitCommandLine(std::string_view szCommandLine);

// Starts the program of szCommandLine (split as above; a program without
// '/' is found by FindOnPath, and kErrorFileNotFound is returned when it
// finds none).
// nWait: 1 waits until the program ends; any other value sleeps that many
// milliseconds (0 and negative values: not at all) before the exit code is
// read.
// Returns the program's exit code (128 + the signal number for a program
// ended by a signal), kStillActive when it is still running, or one of the
// start errors above when it could not be started.
// REQUIRES: szCommandLine is not null.
int32_t RunProcess(const char* szCommandLine, int32_t nWait);

// Opens a file, folder or address with the desktop, as the verb "open":
//  - one pair of double quotes around the whole text is removed first;
//  - a text without '/' is never taken as a file of the current directory
//    (a file planted there never runs); it goes to xdg-open below;
//  - an executable regular file is started without arguments;
//  - a file whose name ends in ".desktop" is launched: an entry of type
//    "Application" runs its Exec line (field codes dropped, quoting
//    honoured), an entry of type "Link" opens its URL;
//  - anything else (documents, folders, URLs) is handed to xdg-open as its
//    one argument.
// Returns 0 when the program that opens it was started, else a start error
// above (the reason is also written to stderr). Does not wait for the
// opener to finish.
// REQUIRES: szFile is not null.
int32_t ShellOpen(const char* szFile);

// The command line of a desktop entry's Exec value, split into arguments
// by the desktop-entry rules (double quotes, backslash escapes inside
// them), with the field codes %f %F %u %U %i %c %k removed and "%%" read
// as "%" (inside quotes as well, as autostart entries write it). Returns an
// empty vector for an empty or malformed value.
std::vector<std::string> SplitDesktopExec(std::string_view szExec);

}  // namespace corvane::platform
