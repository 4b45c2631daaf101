#include "platform/autostart.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace corvane::platform {

namespace {

// Characters that make an Exec argument need quotes.
constexpr char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";

// Escapes a text as a string value of a key file.
std::string EscapeKeyFileString(std::string_view sz) {
  std::string strOut;
  strOut.reserve(sz.size());
  for (char c : sz) {
    switch (c) {
      case '\\':
        strOut += "\\\\";
        break;
      case '\n':
        strOut += "\\n";
        break;
      case '\t':
        strOut += "\\t";
        break;
      case '\r':
        strOut += "\\r";
        break;
      default:
        strOut += c;
    }
  }
  return strOut;
}

int MakeDirs(const std::string& strPath) {
  // Creates every missing component (mode 0700 for new folders).
  for (size_t i = 1; i <= strPath.size(); ++i) {
    if (i != strPath.size() && strPath[i] != '/') continue;
    std::string strPart = strPath.substr(0, i);
    if (mkdir(strPart.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat st;
  if (stat(strPath.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int WriteAll(int fd, const std::string& str) {
  size_t nDone = 0;
  while (nDone < str.size()) {
    ssize_t n = write(fd, str.data() + nDone, str.size() - nDone);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    nDone += static_cast<size_t>(n);
  }
  return 0;
}

std::string ConfigHome() {
  const char* sz = getenv("XDG_CONFIG_HOME");
  if (sz != nullptr && sz[0] == '/') return sz;
  const char* szHome = getenv("HOME");
  if (szHome != nullptr && szHome[0] == '/') return std::string(szHome) + "/.config";
  return std::string();
}

}  // namespace

std::string SelfExecutablePath() {
  std::string strBuf(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", strBuf.data(), strBuf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < strBuf.size()) {
      strBuf.resize(static_cast<size_t>(n));
      return strBuf;
    }
    if (strBuf.size() >= (1u << 20)) return std::string();
    strBuf.resize(strBuf.size() * 2);
  }
}

std::string AutostartEntryPath(std::string_view szId) {
  std::string strHome = ConfigHome();
  if (strHome.empty()) return std::string();
  while (strHome.size() > 1 && strHome.back() == '/') strHome.pop_back();
  return strHome + "/autostart/" + std::string(szId) + ".desktop";
}

std::string QuoteExecArgument(std::string_view szArg) {
  std::string strOut;
  bool bQuote = szArg.empty() || szArg.find_first_of(kReserved) != std::string_view::npos;
  if (bQuote) strOut += '"';
  for (char c : szArg) {
    if (c == '%') {
      strOut += "%%";
      continue;
    }
    if (bQuote && (c == '"' || c == '`' || c == '$' || c == '\\')) strOut += '\\';
    strOut += c;
  }
  if (bQuote) strOut += '"';
  return strOut;
}

std::string FormatExecLine(const std::vector<std::string>& argv) {
  std::string strLine;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i != 0) strLine += ' ';
    strLine += QuoteExecArgument(argv[i]);
  }
  return EscapeKeyFileString(strLine);
}

int WriteAutostartEntry(std::string_view szId, std::string_view szName,
                        const std::vector<std::string>& argv) {
  if (szId.empty() || szId.find('/') != std::string_view::npos || argv.empty()) return EINVAL;
  std::string strPath = AutostartEntryPath(szId);
  if (strPath.empty()) return ENOENT;
  std::string strDir = strPath.substr(0, strPath.rfind('/'));
  int nErr = MakeDirs(strDir);
  if (nErr != 0) return nErr;

  std::string strText = "[Desktop Entry]\nType=Application\nName=" + EscapeKeyFileString(szName) +
                        "\nExec=" + FormatExecLine(argv) +
                        "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";

  std::string strTemp = strPath + ".XXXXXX";
  int fd = mkostemp(strTemp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  nErr = WriteAll(fd, strText);
  if (nErr == 0 && fchmod(fd, 0644) != 0) nErr = errno;
  if (close(fd) != 0 && nErr == 0) nErr = errno;
  if (nErr == 0 && rename(strTemp.c_str(), strPath.c_str()) != 0) nErr = errno;
  if (nErr != 0) unlink(strTemp.c_str());
  return nErr;
}

int RemoveAutostartEntry(std::string_view szId) {
  if (szId.empty() || szId.find('/') != std::string_view::npos) return EINVAL;
  std::string strPath = AutostartEntryPath(szId);
  if (strPath.empty()) return ENOENT;
  return unlink(strPath.c_str()) == 0 ? 0 : errno;
}

}  // namespace corvane::platform
