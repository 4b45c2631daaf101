#include "platform/runtime_dir.h"

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace corvane::platform {

namespace {

// Checks that strPath is a real directory of ours (not a symbolic link).
// bPrivate: nobody else may reach it (mode & 0077 == 0); otherwise nobody
// else may write it. Returns 0 or an errno value.
int CheckOwnDirectory(const std::string& strPath, bool bPrivate) {
  struct stat st;
  if (lstat(strPath.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != geteuid()) return EPERM;
  if ((st.st_mode & (bPrivate ? 0077 : 0022)) != 0) return EACCES;
  return 0;
}

// Creates `strPath` with mode 0700 when missing, then checks that it is a
// directory of ours that nobody else can reach. Returns 0 or an errno value.
int EnsurePrivateDirectory(const std::string& strPath) {
  if (mkdir(strPath.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return CheckOwnDirectory(strPath, true);
}

std::string WithoutTrailingSlashes(std::string strPath) {
  while (strPath.size() > 1 && strPath.back() == '/') strPath.pop_back();
  return strPath;
}

// The host name as a file name: characters other than letters, digits, '-'
// and '.' become '_'; "localhost" when it cannot be read.
std::string HostNameForPath() {
  char szHost[256] = {};
  if (gethostname(szHost, sizeof szHost - 1) != 0 || szHost[0] == '\0') return "localhost";
  std::string strHost(szHost);
  for (char& c : strHost) {
    bool bOk = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.';
    if (!bOk) c = '_';
  }
  if (strHost == "." || strHost == "..") strHost = "localhost";
  return strHost;
}

// The fallback without XDG_RUNTIME_DIR: <cache>/corvane/runtime-<host>.
// Returns 0 or an errno value; *pstrPath gets the directory.
int FallbackDirectory(std::string* pstrPath) {
  std::string strCache = UserCacheHome();
  if (strCache.empty()) return ENOENT;
  // The cache home itself may be missing on a fresh account.
  if (mkdir(strCache.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  std::string strParent = (strCache == "/" ? std::string() : strCache) + "/corvane";
  if (mkdir(strParent.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  int nErr = CheckOwnDirectory(strParent, false);
  if (nErr != 0) return nErr;
  *pstrPath = strParent + "/runtime-" + HostNameForPath();
  return EnsurePrivateDirectory(*pstrPath);
}

}  // namespace

std::string UserCacheHome() {
  const char* szCache = getenv("XDG_CACHE_HOME");
  if (szCache != nullptr && szCache[0] == '/') return WithoutTrailingSlashes(szCache);
  const char* szHome = getenv("HOME");
  if (szHome != nullptr && szHome[0] == '/') return WithoutTrailingSlashes(szHome) + "/.cache";
  struct passwd pw;
  struct passwd* pResult = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &pResult) == 0 && pResult != nullptr &&
      pw.pw_dir != nullptr && pw.pw_dir[0] == '/')
    return WithoutTrailingSlashes(pw.pw_dir) + "/.cache";
  return std::string();
}

std::string RuntimeDirectory(int* pnErr) {
  std::string strPath;
  int nErr = 0;
  const char* szBase = getenv("XDG_RUNTIME_DIR");
  if (szBase != nullptr && szBase[0] == '/') {
    strPath = WithoutTrailingSlashes(szBase);
    if (strPath != "/") strPath += '/';
    strPath += "corvane";
    nErr = EnsurePrivateDirectory(strPath);
  } else {
    nErr = FallbackDirectory(&strPath);
  }
  if (nErr != 0) {
    if (pnErr != nullptr) *pnErr = nErr;
    return std::string();
  }
  if (pnErr != nullptr) *pnErr = 0;
  return strPath;
}

}  // namespace corvane::platform
