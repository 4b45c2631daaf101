// The desktop's recent-files list (recently-used.xbel) as read by the
// toolbar, and the same bytes as a KDE link entry: any bytes must give an
// answer, never a crash or a read past the input. Every path read is
// absolute and decoded (its file URI gives it back), and the merged list
// holds each path once.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_recent.h"

namespace {

using corvane::platform::DesktopRecentFile;

void CheckPath(const std::string& strPath) {
  if (strPath.empty() || strPath.front() != '/' || strPath.find('\0') != std::string::npos)
    __builtin_trap();
  std::string strBack;
  if (!corvane::platform::FileUriToPath(corvane::platform::PathToFileUri(strPath), &strBack) ||
      strBack != strPath)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
  const std::string_view sv(reinterpret_cast<const char*>(pData), cb);
  std::vector<DesktopRecentFile> vFiles;
  bool bComplete = false;
  const bool bXbel = corvane::platform::ParseRecentXbel(sv, &vFiles, &bComplete);
  if (!bXbel && (!vFiles.empty() || bComplete)) __builtin_trap();
  for (const DesktopRecentFile& file : vFiles) CheckPath(file.strPath);
  const size_t nBefore = vFiles.size();
  corvane::platform::SortDesktopRecent(&vFiles, 15, [](const std::string& s) {
    return s.size() % 7 != 3;  // some files are "missing"
  });
  if (vFiles.size() > 15 || vFiles.size() > nBefore) __builtin_trap();
  std::set<std::string> setPaths;
  for (size_t i = 0; i < vFiles.size(); ++i) {
    if (!setPaths.insert(vFiles[i].strPath).second) __builtin_trap();
    if (vFiles[i].strPath.size() % 7 == 3) __builtin_trap();
    if (i > 0 && vFiles[i].nTimeUs > vFiles[i - 1].nTimeUs) __builtin_trap();
  }
  // The same bytes as a link entry and as a URI.
  DesktopRecentFile file;
  if (corvane::platform::ParseKdeRecentEntry(sv, "/home/fuzz", &file)) CheckPath(file.strPath);
  std::string strPath;
  if (corvane::platform::FileUriToPath(sv, &strPath)) CheckPath(strPath);
  int64_t nTime = 0;
  corvane::platform::ParseIso8601(sv.substr(0, 64), &nTime);
  return 0;
}
