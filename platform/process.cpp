// Starting programs and opening documents; see process.h.
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/desktop_entry.h"
#include "platform/fs.h"

extern char** environ;

namespace corvane::platform {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

int32_t ErrorFromErrno(int nErr) {
  switch (nErr) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kErrorAccessDenied;
    case ENOMEM:
    case EAGAIN:
      return kErrorNotEnoughMemory;
    case ENOEXEC:
      return kErrorBadExeFormat;
    case E2BIG:
      return kErrorInvalidParameter;
    default:
      return kErrorGenFailure;
  }
}

int32_t ExitCodeFromStatus(int nStatus) {
  if (WIFEXITED(nStatus)) return WEXITSTATUS(nStatus);
  if (WIFSIGNALED(nStatus)) return 128 + WTERMSIG(nStatus);
  return kErrorGenFailure;
}

// Starts argv[0] with argv and only the descriptors 0 to 2; on success
// stores the child's id in *pPid and returns 0, else returns the errno value
// of the failure. A program word without '/' is found by FindOnPath (never
// in the current directory), and the path found is what starts; argv[0]
// stays the word as written.
int Spawn(const std::vector<std::string>& vArgs, pid_t* pPid) {
  const std::string& strWord = vArgs[0];
  const std::string strProgram =
      strWord.find('/') != std::string::npos ? strWord : FindOnPath(strWord);
  if (strProgram.empty()) return ENOENT;
  std::vector<char*> vArgv;
  vArgv.reserve(vArgs.size() + 1);
  for (const std::string& strArg : vArgs) vArgv.push_back(const_cast<char*>(strArg.c_str()));
  vArgv.push_back(nullptr);

  posix_spawnattr_t attr;
  int nErr = posix_spawnattr_init(&attr);
  if (nErr != 0) return nErr;
  sigset_t sigsEmpty;
  sigset_t sigsAll;
  sigemptyset(&sigsEmpty);
  sigfillset(&sigsAll);
  posix_spawnattr_setsigmask(&attr, &sigsEmpty);
  posix_spawnattr_setsigdefault(&attr, &sigsAll);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  // The child gets only standard input, output and error: descriptors this
  // process inherited or opened without close-on-exec stay here.
  posix_spawn_file_actions_t actions;
  nErr = posix_spawn_file_actions_init(&actions);
  if (nErr != 0) {
    posix_spawnattr_destroy(&attr);
    return nErr;
  }
  nErr = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (nErr == 0)
    nErr = posix_spawn(pPid, strProgram.c_str(), &actions, &attr, vArgv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return nErr;
}

// Waits for the child in the background so it never stays a zombie.
void HandToReaper(pid_t pid) {
  std::thread([pid] {
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Starts vArgs without waiting; the child is reaped in the background.
// Returns 0 or a start error, logging failures under szWhat.
int32_t StartDetached(const std::vector<std::string>& vArgs, const char* szWhat) {
  if (vArgs.empty() || vArgs[0].empty()) {
    fprintf(stderr, "vantrel: cannot open %s: nothing to start\n", szWhat);
    return kErrorInvalidParameter;
  }
  pid_t pid = 0;
  int nErr = Spawn(vArgs, &pid);
  if (nErr != 0) {
    fprintf(stderr, "vantrel: cannot start %s for %s: %s\n", vArgs[0].c_str(), szWhat,
            strerror(nErr));
    return ErrorFromErrno(nErr);
  }
  HandToReaper(pid);
  return 0;
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Undoes the escapes of a desktop-entry string value (\s \n \t \r \\).
std::string UnescapeDesktopValue(std::string_view sv) {
  std::string strOut;
  for (size_t i = 0; i < sv.size(); ++i) {
    if (sv[i] == '\\' && i + 1 < sv.size()) {
      char c = sv[++i];
      switch (c) {
        case 's':
          strOut += ' ';
          break;
        case 'n':
          strOut += '\n';
          break;
        case 't':
          strOut += '\t';
          break;
        case 'r':
          strOut += '\r';
          break;
        default:
          strOut += c;
          break;
      }
    } else {
      strOut += sv[i];
    }
  }
  return strOut;
}

// The values of the keys Type, Exec and URL of the [Desktop Entry] group.
struct DesktopEntry {
  std::string strType;
  std::string strExec;
  std::string strUrl;
};

DesktopEntry ParseDesktopEntry(std::string_view svText) {
  DesktopEntry entry;
  ForEachDesktopEntryKey(svText, [&entry](std::string_view svKey, std::string_view svValue) {
    if (svKey == "Type") entry.strType = UnescapeDesktopValue(svValue);
    if (svKey == "Exec") entry.strExec = UnescapeDesktopValue(svValue);
    if (svKey == "URL") entry.strUrl = UnescapeDesktopValue(svValue);
    return true;
  });
  return entry;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view svLine) {
  std::vector<std::string> vArgs;
  size_t i = 0;
  const size_t n = svLine.size();
  while (i < n && IsBlank(svLine[i])) ++i;
  if (i >= n) return vArgs;

  // The program: quotes only group, backslashes are literal.
  std::string strArg;
  bool bQuoted = false;
  for (; i < n; ++i) {
    char c = svLine[i];
    if (c == '"') {
      bQuoted = !bQuoted;
      continue;
    }
    if (!bQuoted && IsBlank(c)) break;
    strArg += c;
  }
  vArgs.push_back(std::move(strArg));

  for (;;) {
    while (i < n && IsBlank(svLine[i])) ++i;
    if (i >= n) break;
    strArg.clear();
    bQuoted = false;
    while (i < n) {
      char c = svLine[i];
      if (c == '\\') {
        size_t nSlashes = 0;
        while (i < n && svLine[i] == '\\') {
          ++nSlashes;
          ++i;
        }
        if (i < n && svLine[i] == '"') {
          strArg.append(nSlashes / 2, '\\');
          if (nSlashes % 2 == 1) {
            strArg += '"';
            ++i;
          }
        } else {
          strArg.append(nSlashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (bQuoted && i + 1 < n && svLine[i + 1] == '"') {
          strArg += '"';
          i += 2;
          continue;
        }
        bQuoted = !bQuoted;
        ++i;
        continue;
      }
      if (!bQuoted && IsBlank(c)) break;
      strArg += c;
      ++i;
    }
    vArgs.push_back(std::move(strArg));
  }
  return vArgs;
}

int32_t RunProcess(const char* szCommandLine, int32_t nWait) {
  std::vector<std::string> vArgs = SplitCommandLine(szCommandLine ? szCommandLine : "");
  if (vArgs.empty() || vArgs[0].empty()) return kErrorInvalidParameter;
  pid_t pid = 0;
  int nErr = Spawn(vArgs, &pid);
  if (nErr != 0) return ErrorFromErrno(nErr);

  int nStatus = 0;
  if (nWait == 1) {
    for (;;) {
      pid_t r = waitpid(pid, &nStatus, 0);
      if (r == pid) return ExitCodeFromStatus(nStatus);
      if (r < 0 && errno != EINTR) return kErrorGenFailure;
    }
  }
  if (nWait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(nWait));
  pid_t r;
  do {
    r = waitpid(pid, &nStatus, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid) return ExitCodeFromStatus(nStatus);
  HandToReaper(pid);
  return kStillActive;
}

std::vector<std::string> SplitDesktopExec(std::string_view svExec) {
  std::vector<std::string> vArgs;
  size_t i = 0;
  const size_t n = svExec.size();
  for (;;) {
    while (i < n && IsBlank(svExec[i])) ++i;
    if (i >= n) break;
    std::string strArg;
    bool bAnyQuoted = false;
    bool bHadFieldCode = false;
    while (i < n && !IsBlank(svExec[i])) {
      char c = svExec[i];
      if (c == '"') {
        bAnyQuoted = true;
        ++i;
        bool bClosed = false;
        while (i < n) {
          char q = svExec[i];
          if (q == '\\' && i + 1 < n) {
            strArg += svExec[i + 1];
            i += 2;
            continue;
          }
          if (q == '"') {
            bClosed = true;
            ++i;
            break;
          }
          // "%%" is a literal '%' inside quotes too (writers double every
          // '%'); other field codes there are left as they stand.
          if (q == '%' && i + 1 < n && svExec[i + 1] == '%') {
            strArg += '%';
            i += 2;
            continue;
          }
          strArg += q;
          ++i;
        }
        if (!bClosed) return {};
        continue;
      }
      if (c == '%' && i + 1 < n) {
        char code = svExec[i + 1];
        i += 2;
        if (code == '%') {
          strArg += '%';
        } else {
          bHadFieldCode = true;
        }
        continue;
      }
      strArg += c;
      ++i;
    }
    // An argument that was only a field code disappears.
    if (strArg.empty() && bHadFieldCode && !bAnyQuoted) continue;
    vArgs.push_back(std::move(strArg));
  }
  return vArgs;
}

int32_t ShellOpen(const char* szFile) {
  std::string strFile = szFile ? szFile : "";
  if (strFile.size() >= 2 && strFile.front() == '"' && strFile.back() == '"')
    strFile = strFile.substr(1, strFile.size() - 2);
  if (strFile.empty()) {
    fprintf(stderr, "vantrel: nothing to open\n");
    return kErrorFileNotFound;
  }

  // A name without '/' is not looked for in the current directory (which
  // is wherever the toolbar was started): a file planted there never runs.
  const bool bRegular = strFile.find('/') != std::string::npos && IsRegularFile(strFile);
  if (bRegular && EndsWithNoCase(strFile, ".desktop")) {
    std::string strText;
    if (int nErr = ReadFileHead(strFile, kDesktopEntryMaxBytes, &strText); nErr != 0) {
      fprintf(stderr, "vantrel: cannot read %s: %s\n", strFile.c_str(), strerror(nErr));
      return ErrorFromErrno(nErr);
    }
    DesktopEntry entry = ParseDesktopEntry(strText);
    if (entry.strType == "Link" && !entry.strUrl.empty())
      return StartDetached({"xdg-open", entry.strUrl}, strFile.c_str());
    if (entry.strType == "Application" || entry.strType.empty()) {
      std::vector<std::string> vArgs = SplitDesktopExec(entry.strExec);
      if (vArgs.empty()) {
        fprintf(stderr, "vantrel: %s has no usable Exec line\n", strFile.c_str());
        return kErrorBadExeFormat;
      }
      return StartDetached(vArgs, strFile.c_str());
    }
    fprintf(stderr, "vantrel: %s is a desktop entry of type %s, which cannot be started\n",
            strFile.c_str(), entry.strType.c_str());
    return kErrorBadExeFormat;
  }
  if (bRegular && IsExecutableFile(strFile)) return StartDetached({strFile}, strFile.c_str());
  return StartDetached({"xdg-open", strFile}, strFile.c_str());
}

}  // namespace corvane::platform
