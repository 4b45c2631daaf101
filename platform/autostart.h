// Autostart entries of the desktop session: files
//   $XDG_CONFIG_HOME/autostart/<id>.desktop
// (XDG_CONFIG_HOME unset or not absolute: $HOME/.config) that a desktop
// following the XDG autostart convention runs at login.
//
// Exec lines quote every argument that needs it as the Desktop Entry format
// requires (double quotes, with '"', '`', '$' and '\' escaped inside), '%'
// is doubled, and the line is then escaped as a string value of the key
// file ('\' doubled, newline, tab and carriage return as \n, \t, \r).
//
// Files are written whole (a temporary file renamed over the old one) with
// close-on-exec descriptors; a reader never sees half an entry.
//
// Threading: the functions keep no state; calls for the same id from several
// threads or processes leave one complete entry (the last rename wins).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// The full path of the running executable (/proc/self/exe); empty when it
// cannot be read.
std::string SelfExecutablePath();

// The file of the entry `szId`; empty when neither XDG_CONFIG_HOME nor HOME
// gives an absolute folder.
std::string AutostartEntryPath(std::string_view szId);

// One argument in Exec notation (quoted when it holds a reserved character
// or a blank, or is empty), before the key-file string escaping.
std::string QuoteExecArgument(std::string_view szArg);

// The value of the Exec key for `argv` (argv[0] the program), with the
// key-file string escaping applied.
// REQUIRES: argv is not empty.
std::string FormatExecLine(const std::vector<std::string>& argv);

// Writes (or replaces) the entry `szId` that starts `argv` with the display
// name szName. Creates the autostart folder when needed. Returns 0 or an
// errno value.
// REQUIRES: szId is a file name without '/'; argv is not empty.
int WriteAutostartEntry(std::string_view szId, std::string_view szName,
                        const std::vector<std::string>& argv);

// Removes the entry `szId`. Returns 0, ENOENT when there was none, or
// another errno value.
int RemoveAutostartEntry(std::string_view szId);

}  // namespace corvane::platform
