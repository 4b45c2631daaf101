// Whole small files read with a size limit: the one reader under the
// platform layer's readers of desktop files (desktop entries, the recent
// files' lists), which parse the text it gives.
//
// The file is opened without following it into a FIFO's wait (O_NONBLOCK)
// and must be a regular file; at most nMax bytes are read, to the file's
// end even when it grows or shrinks while it is read. No iostreams: the
// read is open/read/close only.
//
// Threading: no state; safe from any thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace corvane::platform {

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
