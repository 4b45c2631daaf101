// Files and the program search: the one place where the toolbar and the
// tools look at the file system through the operating system.
//
// Finding programs. A program word (the first word of a command line) is
// found by one rule, used alike by the list's "is this a program" check,
// the icon service and the start itself (RunProcess, ShellOpen):
//   - a word that holds '/' is a path: it is the answer when it names an
//     executable regular file, and no folder is searched;
//   - any other word is looked for in the folders of PATH, in order, and
//     the first executable regular file of that name wins;
//   - only absolute PATH entries are searched: an empty entry, "." and
//     every relative entry ("bin", "./tools") are skipped. The C library
//     and the shells read an empty entry as the current directory, and a
//     relative entry names a different folder for every current
//     directory; the toolbar's current directory is wherever it was
//     started, not a folder the user chose for programs, so a file planted
//     there (a download, an unpacked archive) would run in place of the
//     program the entry names;
//   - without PATH (unset) the folders of kDefaultSearchPath are searched;
//     a PATH that is set but empty searches nothing;
//   - an entry whose joined path would be longer than kMaxSearchPathBytes
//     is skipped, and so is a word holding a NUL.
//
// Threading. Every function may be called from any thread; the answers
// follow the file system and the environment at the time of the call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// The folders searched when PATH is not set.
inline constexpr char kDefaultSearchPath[] = "/usr/local/bin:/usr/bin:/bin";
// The longest folder + "/" + word looked at, in bytes (the system's PATH_MAX
// less its terminating NUL).
inline constexpr size_t kMaxSearchPathBytes = 4095;

// The folders the program search looks in for the PATH value szPath
// (nullptr: PATH not set), in order, by the rule above: only absolute
// entries, each at most kMaxSearchPathBytes bytes. The folders are views
// into szPath's text (or the static default): valid while that text is.
std::vector<std::string_view> SearchFolders(const char* szPath);

// The executable regular file svWord names by the rule above, searched in
// the folders of the PATH value szPath (nullptr: PATH not set); "" when
// there is none.
std::string FindOnPathIn(std::string_view svWord, const char* szPath);

// FindOnPathIn with the process's PATH.
std::string FindOnPath(std::string_view svWord);

// True when strPath names a regular file (symbolic links followed) that the
// user may execute.
bool IsExecutableFile(const std::string& strPath);

// True when strPath names a regular file (symbolic links followed).
bool IsRegularFile(const std::string& strPath);

}  // namespace corvane::platform
