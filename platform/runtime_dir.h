// The per-user runtime directory of the suite: where named events (and other
// per-logon state that must vanish with the session) live.
//
// Location: $XDG_RUNTIME_DIR/corvane when XDG_RUNTIME_DIR is set to an
// absolute path, otherwise /tmp/corvane-<uid>. The directory is created with
// mode 0700 when missing. An existing one is accepted only when it is a real
// directory (not a symbolic link), owned by the calling user, and closed to
// group and others; anything else is refused, because another user could
// then plant or observe our files.
//
// Threading: safe to call from any thread; it reads the environment.
#pragma once

#include <string>

namespace corvane::platform {

// Returns the runtime directory (without a trailing slash), creating it when
// needed. On failure returns an empty string and stores an errno value in
// *pnErr (optional): EPERM when it is owned by someone else, EACCES when
// others can reach it, ENOTDIR when it is not a directory, or the error of
// mkdir/lstat.
std::string RuntimeDirectory(int* pnErr = nullptr);

}  // namespace corvane::platform
