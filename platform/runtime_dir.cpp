#include "platform/runtime_dir.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::platform {

namespace {

// Creates `strPath` with mode 0700 when missing, then checks that it is a
// directory of ours that nobody else can reach. Returns 0 or an errno value.
int EnsurePrivateDirectory(const std::string& strPath) {
  if (mkdir(strPath.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat st;
  if (lstat(strPath.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != geteuid()) return EPERM;
  if ((st.st_mode & 0077) != 0) return EACCES;
  return 0;
}

}  // namespace

std::string RuntimeDirectory(int* pnErr) {
  std::string strPath;
  const char* szBase = getenv("XDG_RUNTIME_DIR");
  if (szBase != nullptr && szBase[0] == '/') {
    strPath = szBase;
    while (strPath.size() > 1 && strPath.back() == '/') strPath.pop_back();
    if (strPath != "/") strPath += '/';
    strPath += "corvane";
  } else {
    strPath = "/tmp/corvane-" + std::to_string(static_cast<unsigned long>(geteuid()));
  }
  int nErr = EnsurePrivateDirectory(strPath);
  if (nErr != 0) {
    if (pnErr != nullptr) *pnErr = nErr;
    return std::string();
  }
  if (pnErr != nullptr) *pnErr = 0;
  return strPath;
}

}  // namespace corvane::platform
