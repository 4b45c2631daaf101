/*
 * Builds, writes and removes the desktop session's autostart entry files. AutostartEntryPath
 * derives the file from the configuration folder. FormatExecLine turns an argument vector into the
 * Exec value by quoting each argument and then key-file escaping the joined line.
 * WriteAutostartEntry creates the folder, assembles the entry text and hands it to
 * WriteFileAtomic; RemoveAutostartEntry deletes the file. SelfExecutablePath gives a program a
 * path it can put in argv[0].
 */
#include "platform/autostart.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "platform/fs.h"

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

std::string ConfigHome() {
  const char* sz = getenv("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME counts; a relative or empty one falls back to HOME.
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
    // readlink does not terminate the text and fills the whole buffer when the path may be cut. So
    // only an n smaller than the buffer proves the full path was read; otherwise the buffer
    // doubles (256, 512, ...) up to 1 MiB.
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
  // Example: "a b" gives "\"a b\"", "50%" gives "50%%" unquoted, and an empty argument gives
  // "\"\"" so that it still counts as an argument.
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
  // Escaping comes after quoting: a backslash in a quoted argument is doubled by the quoting and
  // doubled again here, so four reach the file.
  return EscapeKeyFileString(strLine);
}

int WriteAutostartEntry(std::string_view szId, std::string_view szName,
                        const std::vector<std::string>& argv) {
  // An id holding '/' would name a file in another folder.
  if (szId.empty() || szId.find('/') != std::string_view::npos || argv.empty()) return EINVAL;
  std::string strPath = AutostartEntryPath(szId);
  if (strPath.empty()) return ENOENT;
  // The path always contains "/autostart/", so rfind finds the slash before the file name.
  std::string strDir = strPath.substr(0, strPath.rfind('/'));
  int nErr = MakeFolders(strDir, 0700);
  if (nErr != 0) return nErr;

  std::string strText = "[Desktop Entry]\nType=Application\nName=" + EscapeKeyFileString(szName) +
                        "\nExec=" + FormatExecLine(argv) +
                        "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";

  return WriteFileAtomic(strPath, strText, 0644);
}

int RemoveAutostartEntry(std::string_view szId) {
  if (szId.empty() || szId.find('/') != std::string_view::npos) return EINVAL;
  std::string strPath = AutostartEntryPath(szId);
  if (strPath.empty()) return ENOENT;
  return RemoveFile(strPath);
}

}  // namespace corvane::platform
