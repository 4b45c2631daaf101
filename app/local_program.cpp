// Programs of this platform among list entries; see local_program.h.
#include "app/local_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/desktop_entry.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace {

std::string FileName(std::string_view svPath) {
  size_t nSlash = svPath.rfind('/');
  return std::string(nSlash == std::string_view::npos ? svPath : svPath.substr(nSlash + 1));
}

bool EndsWithDesktop(std::string_view sv) {
  constexpr std::string_view kSuffix = ".desktop";
  return sv.size() > kSuffix.size() && sv.substr(sv.size() - kSuffix.size()) == kSuffix;
}

// At most nLimit bytes of a file; "" when it cannot be read.
std::string ReadHead(const std::string& strPath, size_t nLimit) {
  int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return "";
  std::string str(nLimit, '\0');
  size_t cb = 0;
  while (cb < nLimit) {
    ssize_t n = read(fd, str.data() + cb, nLimit - cb);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    cb += static_cast<size_t>(n);
  }
  close(fd);
  str.resize(cb);
  return str;
}

}  // namespace

std::string DesktopEntryName(std::string_view svText) {
  if (svText.size() > corvane::platform::kDesktopEntryMaxBytes)
    svText = svText.substr(0, corvane::platform::kDesktopEntryMaxBytes);
  std::string strName;
  corvane::platform::ForEachDesktopEntryKey(svText,
                                            [&](std::string_view svKey, std::string_view svValue) {
                                              if (svKey != "Name") return true;
                                              strName.assign(svValue);
                                              return false;
                                            });
  return strName;
}

bool FindLocalProgram(std::string_view svLeft, LocalProgram* pProgram) {
  if (svLeft.empty()) return false;
  // 1. A program path with blanks stored without quotes.
  if (svLeft.front() != '"' && svLeft.find(' ') != std::string_view::npos) {
    const std::string strWhole(svLeft);
    if (corvane::platform::IsExecutableFile(strWhole)) {
      pProgram->strFile = strWhole;
      pProgram->strName = FileName(strWhole);
      pProgram->strCommand = "\"" + strWhole + "\"";
      pProgram->bDesktopEntry = false;
      pProgram->bWholePath = true;
      return true;
    }
  }
  const std::vector<std::string> vArgs = corvane::platform::SplitCommandLine(svLeft);
  if (vArgs.empty() || vArgs[0].empty()) return false;
  const std::string& strWord = vArgs[0];
  // 3. A desktop entry.
  if (EndsWithDesktop(strWord) && corvane::platform::IsRegularFile(strWord)) {
    std::string strName =
        DesktopEntryName(ReadHead(strWord, corvane::platform::kDesktopEntryMaxBytes));
    if (strName.empty()) {
      strName = FileName(strWord);
      strName.resize(strName.size() - 8);  // without ".desktop"
    }
    pProgram->strFile = strWord;
    pProgram->strName = std::move(strName);
    pProgram->strCommand.clear();
    pProgram->bDesktopEntry = true;
    pProgram->bWholePath = false;
    return true;
  }
  // 2. An executable file, named or found on PATH (FindOnPath: never in the
  // current directory).
  const std::string strFile = corvane::platform::FindOnPath(strWord);
  if (strFile.empty()) return false;
  pProgram->strFile = strFile;
  pProgram->strName = FileName(strWord);
  pProgram->strCommand.assign(svLeft);
  pProgram->bDesktopEntry = false;
  pProgram->bWholePath = false;
  return true;
}
