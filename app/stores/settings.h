// The settings store: the toolbar's persistent settings in the registry
// store, as free functions without state.
//
//   HKEY_CURRENT_USER\Software\Corvane\Taskbar      per-user numbers
//   HKEY_LOCAL_MACHINE\Software\Corvane\Taskbar     "SolutionURL"
//   HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run
//                                                    "CorvaneStartup"
//
// Numbers are REG_SZ values holding the "%d" text of a signed 16-bit number
// without a terminator (data length = text length). Readers accept any value
// type and read its bytes as text, up to the first NUL.
//
// Every call opens its key (creating a missing per-user key), makes one read
// or one write and closes the key again; nothing is cached, so a change made
// by another process is seen at the next read.
//
// Text values are read into 256-byte buffers: a value of at most 255 bytes
// (not counting one trailing NUL) fits; a longer one reads as absent.
//
// Autostart. Beside the Run value, "CorvaneStartup" is mirrored as the
// desktop session's autostart entry corvane-startup.desktop (see
// platform/autostart.h), so the desktop really starts the toolbar at login.
//
// Threading. Any thread; the calls hold no lock and keep no handle, and the
// last writer wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::vantrel {

// The per-user settings key and the machine-wide key of the solution link.
inline constexpr char kTaskbarKey[] = "Software\\Corvane\\Taskbar";
// The per-user key of programs the session starts at login.
inline constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The value name under kRunKey that the toolbar uses.
inline constexpr char kStartupValueName[] = "CorvaneStartup";
// The id of the desktop autostart entry kept in step with kStartupValueName.
inline constexpr char kStartupDesktopId[] = "corvane-startup";
// Size of the buffers that text values are read into.
inline constexpr size_t kSettingsTextBufferSize = 256;
// The solution link when none is installed.
inline constexpr char kDefaultSolutionUrl[] = "https://www.corvane.example/solutions/";

// Reads a number from HKEY_CURRENT_USER\Software\Corvane\Taskbar. The text
// is parsed as "%d" does: leading white space, an optional sign, then
// decimal digits up to the first other character; the low 16 bits of the
// number are kept ("70000" reads 4464; digits beyond any width wrap
// modulo 2^16 rather than overflow). Returns 0 when the key cannot be
// opened, the value is absent or too long, or no number is found.
// REQUIRES: szName is a terminated text.
int16_t ReadTaskbarValue(const char* szName);
// ReadTaskbarValue, but nDefault when the key or the value is absent (or
// too long to read).
int16_t ReadTaskbarValueOr(const char* szName, int16_t nDefault);

// Stores nValue as its "%d" text (REG_SZ, no terminator) under
// HKEY_CURRENT_USER\Software\Corvane\Taskbar. Returns 0 on success,
// otherwise the registry status of the step that failed.
// REQUIRES: szName is a terminated text.
int32_t WriteTaskbarValue(const char* szName, int16_t nValue);

// Copies kDefaultSolutionUrl into szUrl, then reads "SolutionURL" of
// HKEY_LOCAL_MACHINE\Software\Corvane\Taskbar over it. Returns true when
// the value was read; false (szUrl holding the default) when the key or
// the value is missing or the value does not fit. The key is only opened
// for reading (never created), so users without write access to the
// machine-wide store read the installed link too.
// REQUIRES: szUrl points to kSettingsTextBufferSize writable bytes.
bool ReadSolutionUrl(char* szUrl);

// Stores szCommandLine as the REG_SZ value szName (no terminator) under
// HKEY_CURRENT_USER\...\Run. For kStartupValueName the desktop autostart
// entry is written as well: its Exec line runs the executable path of the
// command line (with "-auto" as an argument when the text is the path
// followed by " -auto"). Returns true when every step succeeded, false when
// the key cannot be opened, the value cannot be set or the autostart entry
// cannot be written.
// REQUIRES: szName and szCommandLine are terminated texts.
bool SetStartupEntry(const char* szName, const char* szCommandLine);

// Deletes the value szName from HKEY_CURRENT_USER\...\Run. For
// kStartupValueName the desktop autostart entry is removed too (also when
// the value was already absent). Returns true when the value was deleted;
// false when the key cannot be opened or the value does not exist.
// REQUIRES: szName is a terminated text.
bool RemoveStartupEntry(const char* szName);

// The command line the toolbar registers to start itself: the full path of
// the running executable, unquoted, followed by " -auto" when bAuto.
std::string StartupCommandLine(bool bAuto);

// The number parse of ReadTaskbarValue over a terminated text.
int16_t ParseTaskbarNumber(const char* szText);

}  // namespace corvane::vantrel
