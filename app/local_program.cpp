// Programs of this platform among list entries; see local_program.h.
#include "app/local_program.h"

#include <vector>

#include "platform/desktop_entry.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace corvane::vantrel {

namespace {

// The part after the last "/", or the whole path when it has none; "/opt/my apps/tool" gives
// "tool".
std::string FileName(std::string_view svPath) {
  size_t nSlash = svPath.rfind('/');
  return std::string(nSlash == std::string_view::npos ? svPath : svPath.substr(nSlash + 1));
}

// The size must exceed the suffix's, so a word that is just ".desktop" is not an entry.
bool EndsWithDesktop(std::string_view sv) {
  constexpr std::string_view kSuffix = ".desktop";
  return sv.size() > kSuffix.size() && sv.substr(sv.size() - kSuffix.size()) == kSuffix;
}

}  // namespace

// Only the first kDesktopEntryMaxBytes bytes are parsed; the callback keeps the value of the first
// "Name" key and answers false there, true for every other key.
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

// The rules run in the order 1, 3, 2, so a desktop entry is recognised before any PATH lookup; an
// empty left part gives false with *pProgram untouched.
bool FindLocalProgram(std::string_view svLeft, LocalProgram* pProgram) {
  if (svLeft.empty()) return false;
  // 1. A program path with blanks stored without quotes.
  if (svLeft.front() != '"' && svLeft.find(' ') != std::string_view::npos) {
    // The whole text, blanks included, must be executable; the command is quoted so the blanks
    // stay inside one argument.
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
  // An empty first word, as from a left part of just two quotes, names nothing.
  if (vArgs.empty() || vArgs[0].empty()) return false;
  const std::string& strWord = vArgs[0];
  // 3. A desktop entry.
  if (EndsWithDesktop(strWord) && corvane::platform::IsRegularFile(strWord)) {
    // Not blocking: a FIFO named like an entry ends the text at once.
    std::string strText;
    corvane::platform::ReadFileHead(strWord, corvane::platform::kDesktopEntryMaxBytes, &strText,
                                    corvane::platform::kReadNonBlocking);
    std::string strName = DesktopEntryName(strText);
    // An unreadable file or one without a Name leaves strName empty and falls back on the file
    // name.
    if (strName.empty()) {
      strName = FileName(strWord);
      // The word ends in ".desktop", so its file name does too;
      // "/usr/share/applications/gedit.desktop" gives "gedit".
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
  // The title comes from the word as written, while strFile holds the resolved path; the command
  // keeps the arguments.
  pProgram->strName = FileName(strWord);
  pProgram->strCommand.assign(svLeft);
  pProgram->bDesktopEntry = false;
  pProgram->bWholePath = false;
  return true;
}

}  // namespace corvane::vantrel
