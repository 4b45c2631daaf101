// Files and the program search; see fs.h.
#include "platform/fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace corvane::platform {

std::vector<std::string_view> SearchFolders(const char* szPath) {
  std::string_view svPath = szPath != nullptr ? szPath : kDefaultSearchPath;
  std::vector<std::string_view> vFolders;
  while (!svPath.empty()) {
    const size_t nColon = svPath.find(':');
    const std::string_view svFolder = svPath.substr(0, nColon);
    svPath.remove_prefix(nColon == std::string_view::npos ? svPath.size() : nColon + 1);
    // Only absolute folders: "", "." and relative entries depend on the
    // current directory.
    if (svFolder.empty() || svFolder.front() != '/') continue;
    if (svFolder.size() > kMaxSearchPathBytes) continue;
    vFolders.push_back(svFolder);
  }
  return vFolders;
}

std::string FindOnPathIn(std::string_view svWord, const char* szPath) {
  if (svWord.empty() || svWord.find('\0') != std::string_view::npos) return std::string();
  if (svWord.find('/') != std::string_view::npos) {
    std::string strPath(svWord);
    return IsExecutableFile(strPath) ? strPath : std::string();
  }
  for (std::string_view svFolder : SearchFolders(szPath)) {
    if (svFolder.size() + 1 + svWord.size() > kMaxSearchPathBytes) continue;
    std::string strCandidate(svFolder);
    if (strCandidate.back() != '/') strCandidate += '/';
    strCandidate += svWord;
    if (IsExecutableFile(strCandidate)) return strCandidate;
  }
  return std::string();
}

std::string FindOnPath(std::string_view svWord) {
  return FindOnPathIn(svWord, getenv("PATH"));
}

bool IsExecutableFile(const std::string& strPath) {
  struct stat st = {};
  return !strPath.empty() && stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(strPath.c_str(), X_OK) == 0;
}

bool IsRegularFile(const std::string& strPath) {
  struct stat st = {};
  return !strPath.empty() && stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace corvane::platform
