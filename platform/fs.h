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
// Reading and writing files. Every read takes a limit and never reads past
// it; every descriptor is opened close-on-exec and closed before the call
// returns; interrupted calls are retried. Errors are errno values (0:
// success). A file is replaced as a whole by WriteFileAtomic: the text goes
// to a new temporary file beside it, is flushed to the disk, and is renamed
// over the old one, so a reader (or a crash) sees the old text or the new
// one, never a mix; two writers each replace the file whole.
//
// Threading. Every function may be called from any thread; the answers
// follow the file system and the environment at the time of the call.
#pragma once

#include <stdint.h>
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

// True when strPath names anything that exists (symbolic links followed).
bool PathExists(const std::string& strPath);

// True when strPath names a socket (symbolic links followed).
bool IsSocket(const std::string& strPath);

// How ReadFileHead and ReadWholeFile open a file (bits, or-ed).
enum ReadOptions : unsigned {
  kReadDefault = 0,
  // A symbolic link as the last part of the path is refused (ELOOP).
  kReadNoFollow = 1u << 0,
  // A FIFO or device never blocks the open or a read (a read that would
  // wait ends the text there).
  kReadNonBlocking = 1u << 1,
};

// The first at most nLimit bytes of strPath into *pstrText (the rest of the
// file is not read). Returns 0, or the errno value of the failure with
// *pstrText empty.
// REQUIRES: pstrText is not null.
int ReadFileHead(const std::string& strPath, size_t nLimit, std::string* pstrText,
                 unsigned nOptions = kReadDefault);

// The whole of strPath into *pstrText. Returns 0; EFBIG when the file holds
// more than nLimit bytes (nothing past nLimit + 1 bytes is read); or the
// errno value of another failure. *pstrText is empty after a failure.
// REQUIRES: pstrText is not null.
int ReadWholeFile(const std::string& strPath, size_t nLimit, std::string* pstrText,
                  unsigned nOptions = kReadDefault);

// Standard input to its end, as ReadWholeFile.
// REQUIRES: pstrText is not null.
int ReadStandardInput(size_t nLimit, std::string* pstrText);

// Replaces strPath with svText as described above. The temporary file is
// strPath + "." + six random characters and removed again on any failure;
// the file gets mode nMode exactly (the umask does not apply). A symbolic link at strPath is
// replaced, not followed. Returns 0 or the errno value of the failure.
int WriteFileAtomic(const std::string& strPath, std::string_view svText, unsigned nMode);

// Writes svText to strPath in place (created with nMode before the umask
// when missing, else truncated): for a file the user names, which may be a
// device or a link the user wants followed. Returns 0 or the errno value.
int WriteWholeFile(const std::string& strPath, std::string_view svText, unsigned nMode);

// Writes svText to standard output. Returns 0 or the errno value.
int WriteStandardOutput(std::string_view svText);

// Creates the folder strPath and every missing folder above it, new ones
// with mode nMode (before the umask). Returns 0 when strPath is a folder
// afterwards, ENOTDIR when it is something else, or the errno value of the
// failure.
int MakeFolders(const std::string& strPath, unsigned nMode);

// Removes the file strPath (not a folder). Returns 0 or the errno value.
int RemoveFile(const std::string& strPath);

// A regular file read whole with a size limit, for the readers of desktop
// files (desktop entries, the recent files' lists) that parse its text: the
// open does not wait on a FIFO (O_NONBLOCK) and anything but a regular file
// is refused; at most nMax bytes are read, to the file's end even when it
// grows or shrinks meanwhile, into a text of the file's size (no room
// beyond it).
enum class FileReadResult {
  kOk,        // the whole file is in the text
  kMissing,   // no such file (ENOENT, ENOTDIR); the text is empty
  kFailed,    // not a regular file, or open or read failed; the text is empty
  kTooLarge,  // the file holds more than nMax bytes; the text is its first nMax
};

// Reads the regular file strPath into *pstrText, at most nMax bytes.
// *pnMtimeUs (may be null): its modification time in microseconds since
// 1970. *pnErrno (may be null): the error behind kMissing and kFailed
// (EISDIR for a folder, EINVAL for another file that is not regular).
// REQUIRES: pstrText != nullptr.
FileReadResult ReadFileBounded(const std::string& strPath, size_t nMax, std::string* pstrText,
                               int64_t* pnMtimeUs = nullptr, int* pnErrno = nullptr);

}  // namespace corvane::platform
