// The "[Desktop Entry]" group of a desktop entry file, read from its text:
// the one reader behind the toolbar's desktop-entry questions (an entry's
// Name for a list title, its Icon for a program, its Type/Exec/URL when it
// is opened).
//
// The text is read as lines ending at '\n'. Each line is trimmed of blanks
// (space, tab) and carriage returns at both ends; empty lines and lines
// starting with '#' are skipped; a line starting with '[' starts a group,
// and only the lines of the group "[Desktop Entry]" are reported. A key
// line is split at its first '=': the key and the value are trimmed of
// blanks; lines without '=' are skipped. Keys with a locale ("Name[de]")
// are reported as they stand; values are reported raw (no escapes undone).
//
// Threading: the functions are pure and safe from any thread.
#pragma once

#include <stddef.h>

#include <functional>
#include <string_view>

namespace corvane::platform {

// The most of a desktop entry file any reader of the suite looks at;
// larger files are read up to here (or refused, as the reader says).
inline constexpr size_t kDesktopEntryMaxBytes = 64 * 1024;

// Calls fnKey(key, value) for each key line of the "[Desktop Entry]"
// group of svText, in file order, until it returns false. The views point
// into svText. Never reads past svText; any bytes are accepted.
void ForEachDesktopEntryKey(std::string_view svText,
                            const std::function<bool(std::string_view, std::string_view)>& fnKey);

}  // namespace corvane::platform
