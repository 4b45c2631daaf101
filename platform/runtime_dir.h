// The per-user runtime directory of the suite: where named events (and other
// per-logon state that must vanish with the session) live.
//
// Location: $XDG_RUNTIME_DIR/corvane when XDG_RUNTIME_DIR is set to an
// absolute path. Without it, a folder in the user's own cache directory:
// $XDG_CACHE_HOME/corvane/runtime-<host name> ($XDG_CACHE_HOME defaults to
// ~/.cache). Never a shared folder such as /tmp, where another user could
// create our directory first; the host name keeps two machines that share a
// home directory apart.
//
// Checks. The directory (and, for the fallback, its parent "corvane") is
// created with mode 0700 when missing. An existing one is accepted only
// when it is a real directory (not a symbolic link), owned by the calling
// user, and closed to group and others; anything else is refused, because
// another user could then plant or observe our files. The fallback's parent
// "corvane" must also be a real directory of ours that nobody else may
// write.
//
// Threading: safe to call from any thread; it reads the environment.
#pragma once

#include <string>

namespace corvane::platform {

// Returns the runtime directory (without a trailing slash), creating it when
// needed. On failure returns an empty string and stores an errno value in
// *pnErr (optional): EPERM when it is owned by someone else, EACCES when
// others can reach it, ENOTDIR when it is not a directory, ENOENT when
// neither XDG_RUNTIME_DIR nor a home or cache directory is known, or the
// error of mkdir/lstat.
std::string RuntimeDirectory(int* pnErr = nullptr);

// The user's cache directory (without a trailing slash): $XDG_CACHE_HOME
// when it is an absolute path, else ~/.cache ($HOME, else the home folder
// of the password database). Empty when none is known. Not created.
std::string UserCacheHome();

}  // namespace corvane::platform
