// The library's own loops over file descriptors: whole reads and writes
// that retry EINTR and short transfers, and the temporary file beside a
// target that is renamed over it (the safe rewrite under FileReplacer).
// Every reader and writer of files in the library goes through these.
// Internal: built with the library, not installed and not exported.
//
// Errors as values: the read functions answer -1 with errno kept; the
// others answer 0 for success or the errno of the first failure.
// Ownership: descriptors stay the caller's unless a function says it
// closes them. Threading: no shared state; one descriptor per thread.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <string>

namespace palladin {

namespace fdio {

// Reads until nCount bytes are in or the file ends. Returns the number
// read (fewer than nCount only at the end), or -1 on a read error.
// REQUIRES: pv holds nCount bytes.
ssize_t ReadFull(int fd, void* pv, size_t nCount);

// One read of at most nCount bytes, retried on EINTR. Returns the number
// read, 0 at the end, -1 on an error.
ssize_t ReadSome(int fd, void* pv, size_t nCount);

// Writes all nCount bytes. Returns 0, or the errno of the failure (ENOSPC
// when the file takes no more bytes without an error).
int WriteFull(int fd, const void* pv, size_t nCount);

// Creates a new, empty file beside strTarget named "." + name + "." + 12
// random characters + ".tmp" (O_EXCL, O_CLOEXEC, mode 0666 less the
// umask; the name part is shortened to keep within NAME_MAX). On success
// returns 0 with *pfd open for writing and *pstrTemp the file's path;
// otherwise the errno (EISDIR when strTarget names no file).
int CreateTemporaryBeside(const std::string& strTarget, int* pfd, std::string* pstrTemp);

// Finishes a temporary file from CreateTemporaryBeside: flushes it to disk
// when bSync, closes fd and renames the file over strTarget. Returns 0, or
// the errno of the first failed step, after which the temporary file is
// removed and strTarget untouched. fd is closed in every case.
int CommitTemporary(int fd, bool bSync, const std::string& strTemp, const std::string& strTarget);

}  // namespace fdio

}  // namespace palladin
