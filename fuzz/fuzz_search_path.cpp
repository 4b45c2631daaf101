// The program search's reading of a PATH value (SearchFolders, FindOnPathIn):
// any text gives folders that are absolute, hold no ':', are no longer than
// the limit and appear in the value in its order; a bare program word is
// found only in one of them, never relative to the current directory.
// Input: the PATH value, then (after the first NUL byte, when there is one)
// the program word.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

using corvane::platform::FindOnPathIn;
using corvane::platform::kMaxSearchPathBytes;
using corvane::platform::SearchFolders;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
  const std::string_view sv(reinterpret_cast<const char*>(pData), cb);
  const size_t nNul = sv.find('\0');
  const std::string strPath(sv.substr(0, nNul));
  const std::string_view svWord = nNul == std::string_view::npos ? "sh" : sv.substr(nNul + 1);

  const std::vector<std::string_view> vFolders = SearchFolders(strPath.c_str());
  size_t nFrom = 0;
  for (std::string_view svFolder : vFolders) {
    if (svFolder.empty() || svFolder.front() != '/') __builtin_trap();
    if (svFolder.find(':') != std::string_view::npos) __builtin_trap();
    if (svFolder.size() > kMaxSearchPathBytes) __builtin_trap();
    // Each folder is a view into the value, in order.
    if (svFolder.data() < strPath.data() + nFrom ||
        svFolder.data() + svFolder.size() > strPath.data() + strPath.size())
      __builtin_trap();
    nFrom = static_cast<size_t>(svFolder.data() - strPath.data()) + svFolder.size();
  }

  // Only short words are looked for: every folder costs a stat.
  if (vFolders.size() > 64 || svWord.size() > 64) return 0;
  const std::string strFound = FindOnPathIn(svWord, strPath.c_str());
  if (strFound.empty()) return 0;
  if (svWord.find('/') != std::string_view::npos) {
    if (strFound != svWord) __builtin_trap();
    return 0;
  }
  bool bInFolder = false;
  for (std::string_view svFolder : vFolders) {
    std::string strPrefix(svFolder);
    if (strPrefix.back() != '/') strPrefix += '/';
    if (strFound == strPrefix + std::string(svWord)) bInFolder = true;
  }
  if (!bInFolder) __builtin_trap();
  return 0;
}
