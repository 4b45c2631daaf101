// Map: ConfigRegistry (installed pointer), IniText (line scanner, look-up,
// edits), ProfileFile (locations, reads, locked rewrites), ConfigAccess (the
// two access modes), ConfigData (the file beside the library).
#include <palladin/baseobj/confdat.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>

#include <palladin/util/fdio.h>
#include <palladin/util/fileobj.h>
#include <palladin/util/reporter.h>

namespace palladin {

namespace {

const char kModule[] = "baseobj/confdat";

std::atomic<ConfigRegistry*> g_pcfgregThe{nullptr};

// ------------------------------------------------------------ text helpers

bool IsBlank(char c) {
  // Blanks are space, tab, vertical tab and form feed only; CR and LF are left out, so they are
  // never trimmed away as part of a name or value.
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Gives a sub-view of sv without its leading and trailing blanks. An all-blank input gives an
// empty view, because nEnd stops at nStart.
std::string_view Trim(std::string_view sv) {
  size_t nStart = 0;
  while (nStart < sv.size() && IsBlank(sv[nStart])) ++nStart;
  size_t nEnd = sv.size();
  while (nEnd > nStart && IsBlank(sv[nEnd - 1])) --nEnd;
  return sv.substr(nStart, nEnd - nStart);
}

// Folds only ASCII A–Z. Every other byte, UTF-8 bytes included, must match exactly.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length check comes first so that one index can walk both views. For example, "Window" and
// "WINDOW" match, while "Win" and "Window" fail at once.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// One line of an INI text.
struct IniLine {
  // kOther covers blank lines, ";" comments, lines without "=" and lines whose key is empty after
  // trimming.
  enum Kind { kOther, kSection, kEntry };
  size_t nStart;            // first byte of the line
  size_t nEnd;              // end of its content (before CR LF or LF)
  size_t nNext;             // first byte of the next line
  Kind kind;                // what the line holds
  std::string_view svName;  // section or key name, trimmed
  // For lines that are not entries, both value offsets default to nEnd, so a substring taken from
  // them is empty. Example: for "k = v" at offset 10, nAfterEquals is 13 and nValueStart is 14.
  size_t nValueStart;       // entry: first byte after "=" and its blanks
  size_t nAfterEquals;      // entry: first byte after "="
};

// Walks the lines of a text.
class LineScanner {
 public:
  // The scanner keeps only a view, so the text must outlive it and every IniLine whose svName
  // points into it.
  explicit LineScanner(std::string_view sv) : svText(sv), nPos(0) {}

  // Fills *pline with the next line and returns false only once the text is exhausted. A final LF
  // therefore yields no extra empty line, because nPos then equals the size.
  bool Next(IniLine* pline) {
    if (nPos >= svText.size()) return false;
    size_t nLf = svText.find('\n', nPos);
    size_t nNext = nLf == std::string_view::npos ? svText.size() : nLf + 1;
    size_t nEnd = nLf == std::string_view::npos ? svText.size() : nLf;
    // Only a CR directly before the LF, or at the very end of the text, is dropped, so "a=1\r\n"
    // has the content "a=1".
    if (nEnd > nPos && svText[nEnd - 1] == '\r') --nEnd;
    pline->nStart = nPos;
    pline->nEnd = nEnd;
    pline->nNext = nNext;
    // Every field is reset, so a line classified as kOther carries no name or offsets left over
    // from the previous call.
    pline->kind = IniLine::kOther;
    pline->svName = {};
    pline->nValueStart = nEnd;
    pline->nAfterEquals = nEnd;
    // The scanner advances before classifying the line, so each early return below still moves on
    // to the following line.
    nPos = nNext;

    std::string_view svLine = svText.substr(pline->nStart, nEnd - pline->nStart);
    std::string_view svTrim = Trim(svLine);
    // A comment is recognised only when ";" is the first non-blank character; a ";" later in a
    // line stays part of the value.
    if (svTrim.empty() || svTrim[0] == ';') return true;
    // The section name is what follows "[" up to the first "]", or up to the line end when there
    // is none. For example, "[ Net ] x" names the section "Net".
    if (svTrim[0] == '[') {
      std::string_view svInner = svTrim.substr(1);
      size_t nClose = svInner.find(']');
      if (nClose != std::string_view::npos) svInner = svInner.substr(0, nClose);
      pline->kind = IniLine::kSection;
      pline->svName = Trim(svInner);
      return true;
    }
    // The "=" is searched in the untrimmed line, so nEq is an offset from nStart. The first "="
    // splits the line, so "a=b=c" has key "a" and value "b=c".
    size_t nEq = svLine.find('=');
    if (nEq == std::string_view::npos) return true;
    std::string_view svKey = Trim(svLine.substr(0, nEq));
    // A line such as "=x" stays kOther, so it is never matched or rewritten.
    if (svKey.empty()) return true;
    pline->kind = IniLine::kEntry;
    pline->svName = svKey;
    size_t nValue = pline->nStart + nEq + 1;
    pline->nAfterEquals = nValue;
    while (nValue < nEnd && IsBlank(svText[nValue])) ++nValue;
    pline->nValueStart = nValue;
    return true;
  }

 private:
  std::string_view svText;
  size_t nPos;
};

// The line-end style is taken from the first line alone: "a\r\nb\n" gives CR LF, and a text
// without any LF gives LF.
std::string_view LineEnd(std::string_view svText) {
  size_t nLf = svText.find('\n');
  if (nLf != std::string_view::npos && nLf > 0 && svText[nLf - 1] == '\r') return "\r\n";
  return "\n";
}

// The line end that completes a last line which has none: "\n" after a
// lone CR (which then becomes part of the line end), else svEol.
std::string_view LineEndAfter(std::string_view svBefore, std::string_view svEol) {
  // Example: with "\r\n" as svEol, a text ending "x=1\r" gets only "\n", so its lone CR becomes
  // one CR LF pair instead of a doubled line end.
  return !svBefore.empty() && svBefore.back() == '\r' ? std::string_view("\n") : svEol;
}

std::string_view EntryValue(std::string_view svText, const IniLine& line) {
  // Quotes are removed only when the first and last characters are the same quote and at least two
  // characters remain. A single quote such as '"abc' stays, and the inner text is not trimmed
  // again.
  std::string_view sv = Trim(svText.substr(line.nValueStart, line.nEnd - line.nValueStart));
  if (sv.size() >= 2 && (sv[0] == '"' || sv[0] == '\'') && sv.back() == sv[0])
    sv = sv.substr(1, sv.size() - 2);
  return sv;
}

// Finds the first entry of svKey in a section named svSection; when
// absent, *plineLastOfSection receives the last entry (or header) of the
// first such section (kind kOther when there is no such section).
bool FindEntry(std::string_view svText, std::string_view svSection, std::string_view svKey,
               IniLine* plineEntry, IniLine* plineLastOfSection) {
  LineScanner scan(svText);
  IniLine line;
  // bInSection follows every section of the wanted name, so look-up spans duplicate sections.
  // bInFirstSection limits the insertion point to the first of them.
  bool bInSection = false;
  bool bFirstSectionDone = false;
  bool bInFirstSection = false;
  if (plineLastOfSection != nullptr) plineLastOfSection->kind = IniLine::kOther;
  while (scan.Next(&line)) {
    if (line.kind == IniLine::kSection) {
      bInSection = EqualNoCase(line.svName, svSection);
      // Any new header ends the first matching section for good, so a later duplicate can never
      // become the first one again.
      if (bInFirstSection) bFirstSectionDone = true;
      bInFirstSection = bInSection && !bFirstSectionDone;
      // The header is recorded first, so an empty section still gives an insertion point directly
      // after its header.
      if (bInFirstSection && plineLastOfSection != nullptr) *plineLastOfSection = line;
      continue;
    }
    // Entries before any header belong to no section and are never matched.
    if (line.kind != IniLine::kEntry || !bInSection) continue;
    if (bInFirstSection && plineLastOfSection != nullptr) *plineLastOfSection = line;
    // A key that appears only in a second "[A]" is still found here, although SetValue would
    // insert new keys into the first "[A]".
    if (EqualNoCase(line.svName, svKey)) {
      if (plineEntry != nullptr) *plineEntry = line;
      return true;
    }
  }
  return false;
}

// ------------------------------------------------------------ file helpers

// Reads a whole file of at most ProfileFile::kulMaxFileSize bytes. Returns
// 1 when read, 0 when it does not exist, -1 when it cannot be read.
int ReadTextFile(const std::string& strPath, std::string* pstrText) {
  // Clearing first leaves *pstrText empty on every path that returns 0 or -1. Write treats 0 as an
  // empty file that it may create.
  pstrText->clear();
  // O_NONBLOCK keeps open from waiting on a FIFO; the S_ISREG check below then rejects it.
  int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // A missing file, or a path component that is not a directory, counts as absent (0). Any other
  // open error counts as unreadable (-1).
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > ProfileFile::kulMaxFileSize) {
    ::close(fd);
    return -1;
  }
  // Read up to one byte past the limit to notice a file that grew.
  pstrText->resize(ProfileFile::kulMaxFileSize + 1);
  const ssize_t nRead = fdio::ReadFull(fd, pstrText->data(), pstrText->size());
  ::close(fd);
  if (nRead < 0) {
    pstrText->clear();
    return -1;
  }
  const size_t nDone = static_cast<size_t>(nRead);
  // This is reached only when the file grew past the limit after fstat, because the buffer holds
  // exactly one spare byte.
  if (nDone > ProfileFile::kulMaxFileSize) {
    pstrText->clear();
    return -1;
  }
  pstrText->resize(nDone);
  // Gives back the buffer of kulMaxFileSize + 1 bytes, keeping only the size of the text actually
  // read.
  pstrText->shrink_to_fit();
  return 1;
}

// Examples: "a/b/c" gives "a/b", "c" gives "." and "/c" gives "/".
std::string FolderOf(const std::string& strPath) {
  size_t nSlash = strPath.rfind('/');
  if (nSlash == std::string::npos) return ".";
  if (nSlash == 0) return "/";
  return strPath.substr(0, nSlash);
}

// Takes everything after the last "/", so "a/b/" gives an empty name.
std::string NameOf(const std::string& strPath) {
  size_t nSlash = strPath.rfind('/');
  return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

// Creates strDir and its missing parents (0700). True when it exists after.
bool MakeFolders(const std::string& strDir) {
  struct stat st;
  // An existing path that is not a folder returns false without any mkdir.
  if (::stat(strDir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string strParent = FolderOf(strDir);
  // Parents are created first, by recursion; their results are ignored, because the final mkdir
  // shows whether the whole chain worked.
  if (strParent != strDir && strParent != "." && strParent != "/") MakeFolders(strParent);
  // EEXIST covers a folder created by another process in the meantime. The mode 0700 gives
  // owner-only access, narrowed further by the umask.
  return ::mkdir(strDir.c_str(), 0700) == 0 || errno == EEXIST;
}

void CopyBounded(const char* szFrom, size_t nFrom, char* szOut, int nOutSize) {
  // Copies at most nOutSize - 1 bytes and always writes the terminator, so callers must pass
  // nOutSize >= 1. For example, 10 bytes into an area of 4 gives 3 bytes and '\0'.
  size_t n = nFrom < static_cast<size_t>(nOutSize - 1) ? nFrom : static_cast<size_t>(nOutSize - 1);
  if (n > 0) memmove(szOut, szFrom, n);
  szOut[n] = '\0';
}

}  // namespace

// ------------------------------------------------------------ ConfigRegistry

ConfigRegistry::~ConfigRegistry() = default;

void ConfigRegistry::_set_pcfgregThe(ConfigRegistry* pcfgreg) {
  // The release store pairs with the acquire load in _get_pcfgregThe, so a reader on another
  // thread sees the registry fully constructed.
  g_pcfgregThe.store(pcfgreg, std::memory_order_release);
}

ConfigRegistry* ConfigRegistry::_get_pcfgregThe() {
  return g_pcfgregThe.load(std::memory_order_acquire);
}

// ------------------------------------------------------------------ IniText

bool IniText::Find(std::string_view svText, std::string_view svSection, std::string_view svKey,
                   std::string* pstrValue) {
  IniLine line;
  // The names are trimmed because the scanner stores trimmed names, so " Net " finds "[Net]".
  if (!FindEntry(svText, Trim(svSection), Trim(svKey), &line, nullptr)) return false;
  if (pstrValue != nullptr) pstrValue->assign(EntryValue(svText, line));
  return true;
}

std::string IniText::SetValue(std::string_view svText, std::string_view svSection,
                              std::string_view svKey, std::string_view svValue) {
  svSection = Trim(svSection);
  svKey = Trim(svKey);
  std::string_view svEol = LineEnd(svText);
  IniLine lineEntry;
  IniLine lineLast;
  std::string str;
  if (FindEntry(svText, svSection, svKey, &lineEntry, &lineLast)) {
    // The line's blanks after "=" stay, unless the value brings its own:
    // then it replaces them, so writing it again gives the same line.
    const size_t nKeep =
        !svValue.empty() && IsBlank(svValue[0]) ? lineEntry.nAfterEquals : lineEntry.nValueStart;
    str.reserve(svText.size() + svValue.size());
    str.append(svText.substr(0, nKeep));
    str.append(svValue);
    // The tail taken from nEnd keeps the line's own line end and all later lines.
    str.append(svText.substr(lineEntry.nEnd));
    return str;
  }
  // A kind of kOther means there is no section of that name at all.
  if (lineLast.kind != IniLine::kOther) {
    // After the last entry of the section.
    str.reserve(svText.size() + svKey.size() + svValue.size() + 4);
    str.append(svText.substr(0, lineLast.nNext));
    // The text may end without a line end after that entry.
    if (lineLast.nNext == 0 || svText[lineLast.nNext - 1] != '\n')
      str.append(LineEndAfter(str, svEol));
    // New entries are written with no blanks around "=" and with the text's line-end style.
    str.append(svKey).append("=").append(svValue).append(svEol);
    str.append(svText.substr(lineLast.nNext));
    return str;
  }
  str.assign(svText);
  // A blank line separates the new section from non-empty text. Example: "a=1" with LF becomes
  // "a=1\n\n[S]\nk=v\n", while an empty text gets only the header and the entry.
  if (!str.empty()) {
    if (str.back() != '\n') str.append(LineEndAfter(str, svEol));
    str.append(svEol);
  }
  str.append("[").append(svSection).append("]").append(svEol);
  str.append(svKey).append("=").append(svValue).append(svEol);
  return str;
}

std::string IniText::RemoveKey(std::string_view svText, std::string_view svSection,
                               std::string_view svKey) {
  IniLine line;
  if (!FindEntry(svText, Trim(svSection), Trim(svKey), &line, nullptr)) return std::string(svText);
  // Cuts from nStart to nNext, so the whole line goes, line end included.
  std::string str(svText.substr(0, line.nStart));
  str.append(svText.substr(line.nNext));
  return str;
}

std::string IniText::RemoveSection(std::string_view svText, std::string_view svSection) {
  svSection = Trim(svSection);
  LineScanner scan(svText);
  IniLine line;
  // nFrom marks the first matching header. The next header of any name ends the cut, and when none
  // follows, the cut runs to the end of the text.
  size_t nFrom = std::string_view::npos;
  size_t nTo = svText.size();
  while (scan.Next(&line)) {
    if (line.kind != IniLine::kSection) continue;
    if (nFrom != std::string_view::npos) {
      nTo = line.nStart;
      break;
    }
    if (EqualNoCase(line.svName, svSection)) nFrom = line.nStart;
  }
  if (nFrom == std::string_view::npos) return std::string(svText);
  std::string str(svText.substr(0, nFrom));
  str.append(svText.substr(nTo));
  return str;
}

bool IniText::IsWritable(std::string_view svSection, std::string_view svKey,
                         std::string_view svValue) {
  auto bClean = [](std::string_view sv) {
    // The explicit length 3 is needed: without it, the literal would stop at its own zero byte and
    // NUL would not be searched for.
    return sv.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
  };
  if (!bClean(svSection) || !bClean(svKey) || !bClean(svValue)) return false;
  std::string_view svS = Trim(svSection);
  std::string_view svK = Trim(svKey);
  // A "]" in the section name would end the header early when the file is read back.
  if (svS.empty() || svS.find(']') != std::string_view::npos) return false;
  if (svK.empty() || svK.find('=') != std::string_view::npos) return false;
  // A key starting with ";" or "[" would read back as a comment or a header.
  if (svK[0] == ';' || svK[0] == '[') return false;
  return true;
}

int IniText::ParseInt(std::string_view svValue, int nDefault) {
  // Examples: " -42abc" gives -42, "+" and "abc" give 0, and "" gives nDefault.
  std::string_view sv = Trim(svValue);
  if (sv.empty()) return nDefault;
  size_t i = 0;
  bool bNegative = false;
  if (sv[i] == '+' || sv[i] == '-') {
    bNegative = sv[i] == '-';
    ++i;
  }
  int64_t llValue = 0;
  for (; i < sv.size() && sv[i] >= '0' && sv[i] <= '9'; ++i) {
    llValue = llValue * 10 + (sv[i] - '0');
    // Capping at INT32_MAX + 1 inside the loop keeps long digit runs from overflowing and lets
    // "-2147483648" come out exact.
    if (llValue > static_cast<int64_t>(INT32_MAX) + 1)
      llValue = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (bNegative) llValue = -llValue;
  // Only the positive side needs this cap; for example, "99999999999" gives INT32_MAX.
  if (llValue > INT32_MAX) llValue = INT32_MAX;
  return static_cast<int>(llValue);
}

// -------------------------------------------------------------- ProfileFile

std::string ProfileFile::UserFolder() {
  // Only absolute paths are used. The order is XDG_CONFIG_HOME as it stands, then HOME/.config,
  // then the passwd home/.config, then /tmp/.config.
  const char* szConfig = getenv("XDG_CONFIG_HOME");
  std::string str;
  if (szConfig != nullptr && szConfig[0] == '/') {
    str = szConfig;
  } else {
    const char* szHome = getenv("HOME");
    if (szHome != nullptr && szHome[0] == '/') {
      str = szHome;
    } else {
      struct passwd pw;
      struct passwd* ppw = nullptr;
      // Holds the string fields of the passwd entry. If getpwuid_r fails or finds no entry, /tmp
      // is used instead.
      char rgc[4096];
      if (getpwuid_r(getuid(), &pw, rgc, sizeof rgc, &ppw) == 0 && ppw != nullptr &&
          ppw->pw_dir != nullptr)
        str = ppw->pw_dir;
      else
        str = "/tmp";
    }
    str += "/.config";
  }
  while (str.size() > 1 && str.back() == '/') str.pop_back();
  return str + "/palladin";
}

std::string ProfileFile::ResolvePath(const char* szName) {
  // A null or empty name gives "", which callers treat as failure. Any name containing "/", even a
  // relative one like "./a.ini", is used as it stands.
  if (szName == nullptr || *szName == '\0') return std::string();
  if (strchr(szName, '/') == nullptr) return UserFolder() + "/" + szName;
  return szName;
}

std::string ProfileFile::OverlayPath(const std::string& strPath) {
  if (strPath.empty()) return std::string();
  std::string strDir = FolderOf(strPath);
  std::string strUser = UserFolder();
  // The match is textual: the overlay is skipped only for a folder spelled exactly like
  // UserFolder(), or for one this process can write and search.
  if (strDir == strUser) return std::string();
  if (::access(strDir.c_str(), W_OK | X_OK) == 0) return std::string();
  return strUser + "/" + NameOf(strPath);
}

bool ProfileFile::Find(const char* szName, const char* szSection, const char* szKey,
                       std::string* pstrValue) {
  if (szSection == nullptr || szKey == nullptr) return false;
  std::string strPath = ResolvePath(szName);
  if (strPath.empty()) return false;
  std::string strText;
  std::string strOverlay = OverlayPath(strPath);
  // The overlay is consulted first, and a key missing there falls back to the base file, so an
  // overlay needs to hold only the keys that differ.
  if (!strOverlay.empty() && ReadTextFile(strOverlay, &strText) > 0 &&
      IniText::Find(strText, szSection, szKey, pstrValue))
    return true;
  // The same buffer is reused; ReadTextFile clears it before reading.
  return ReadTextFile(strPath, &strText) > 0 && IniText::Find(strText, szSection, szKey, pstrValue);
}

uint32_t ProfileFile::GetString(const char* szName, const char* szSection, const char* szKey,
                                const char* szDefault, char* szOut, int nOutSize) {
  if (szOut == nullptr || nOutSize < 1) return 0;
  std::string strValue;
  if (!Find(szName, szSection, szKey, &strValue)) {
    std::string_view svDefault(szDefault != nullptr ? szDefault : "");
    while (!svDefault.empty() && IsBlank(svDefault.back())) svDefault.remove_suffix(1);
    strValue.assign(svDefault);
  }
  CopyBounded(strValue.data(), strValue.size(), szOut, nOutSize);
  // Counts up to the first zero byte, so the result equals the bytes copied unless the value
  // itself contains a zero byte.
  return static_cast<uint32_t>(strlen(szOut));
}

int ProfileFile::GetInt(const char* szName, const char* szSection, const char* szKey,
                        int nDefault) {
  std::string strValue;
  if (!Find(szName, szSection, szKey, &strValue)) return nDefault;
  // A key with an empty value gives nDefault, and a value without leading digits gives 0.
  return IniText::ParseInt(strValue, nDefault);
}

int16_t ProfileFile::Write(const char* szName, const char* szSection, const char* szKey,
                           const char* szValue) {
  if (szSection == nullptr) return 0;
  // A null value, which means removal, is checked as "". Section removal is checked with the
  // placeholder key "k", which always passes the key rules.
  if (szKey != nullptr && !IniText::IsWritable(szSection, szKey, szValue ? szValue : "")) return 0;
  if (szKey == nullptr && !IniText::IsWritable(szSection, "k", "")) return 0;
  std::string strPath = ResolvePath(szName);
  if (strPath.empty()) return 0;
  std::string strOverlay = OverlayPath(strPath);
  std::string strTarget = strOverlay.empty() ? strPath : strOverlay;
  std::string strDir = FolderOf(strTarget);
  // Only the user folder is created; a missing folder anywhere else makes the open below fail, and
  // 0 is returned.
  if (strDir == UserFolder()) MakeFolders(strDir);

  // One writer at a time per folder: a lock on the folder itself.
  int fdDir = ::open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdDir < 0) return 0;
  // Waits until other writers release the lock, and retries only when a signal interrupts the
  // wait.
  while (::flock(fdDir, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fdDir);
      return 0;
    }
  }
  std::string strText;
  int16_t nResult = 0;
  // A missing file (0) goes ahead with empty text, so the write creates it. An unreadable file
  // (-1) stops the write before anything is changed.
  if (ReadTextFile(strTarget, &strText) >= 0) {
    std::string strNew;
    if (szKey == nullptr)
      strNew = IniText::RemoveSection(strText, szSection);
    else if (szValue == nullptr)
      strNew = IniText::RemoveKey(strText, szSection, szKey);
    else
      strNew = IniText::SetValue(strText, szSection, szKey, szValue);
    FileReplacer file;
    // Short-circuit order: Write runs only after Open succeeds, and Commit(true) only after Write
    // succeeds. The result is 1 only when all three succeed.
    nResult = file.Open(strTarget.c_str()) && file.Write(strNew.data(), strNew.size()) &&
                      file.Commit(true)
                  ? 1
                  : 0;
  }
  ::flock(fdDir, LOCK_UN);
  ::close(fdDir);
  return nResult;
}

// ------------------------------------------------------------- ConfigAccess

ConfigAccess::ConfigAccess(char* pcAccessMode, const char* szINIFile)
    : strINIFile(szINIFile), strRootKey(kszRootKey), pcMode(pcAccessMode) {
  // The first object of a class finds kAccessUndecided and stores the decided mode through pcMode;
  // later objects keep that mode.
  if (*pcMode == kAccessUndecided) *pcMode = ReadAccessMode();
}

ConfigAccess::~ConfigAccess() = default;

char ConfigAccess::ReadAccessMode() {
  ConfigRegistry* pcfgreg = ConfigRegistry::_get_pcfgregThe();
  uint32_t ulFlag = 0;
  // Registry mode needs an installed registry, a kOk read and exactly 1. Any other value, or any
  // failure, selects INI mode.
  if (pcfgreg != nullptr &&
      pcfgreg->QueryDword(kszGeneralKey, "UseRegistry", &ulFlag) == ConfigRegistry::kOk &&
      ulFlag == 1)
    return kAccessRegistry;
  return kAccessIni;
}

int ConfigAccess::RegistryWriteInt(const char* szSection, const char* szKey, int nValue) {
  ConfigRegistry* pcfgreg = ConfigRegistry::_get_pcfgregThe();
  if (pcfgreg == nullptr || szSection == nullptr || szKey == nullptr) return 0;
  // The root key and the section are joined directly, so the root key must end in "\".
  CPString strKey(strRootKey);
  strKey += szSection;
  // A negative int is stored as its 32-bit pattern; for example, -1 becomes 4294967295.
  return pcfgreg->SetDword(strKey._get_szBuffer(), szKey, static_cast<uint32_t>(nValue)) ==
                 ConfigRegistry::kOk
             ? 1
             : 0;
}

int ConfigAccess::RegistryWriteString(const char* szSection, const char* szKey,
                                      const char* szValue) {
  ConfigRegistry* pcfgreg = ConfigRegistry::_get_pcfgregThe();
  if (pcfgreg == nullptr || szSection == nullptr || szKey == nullptr) return 0;
  CPString strKey(strRootKey);
  strKey += szSection;
  return pcfgreg->SetText(strKey._get_szBuffer(), szKey, szValue != nullptr ? szValue : "") ==
                 ConfigRegistry::kOk
             ? 1
             : 0;
}

int ConfigAccess::GetInt(const char* szSection, const char* szKey, int nDefault) {
  if (*pcMode == kAccessIni) {
    if (strINIFile.Length() == 0) {
      _get_gexeptnsThe()->Comment(kModule, __LINE__, "NULL INI File Name");
      return nDefault;
    }
    int nValue = ProfileFile::GetInt(strINIFile._get_szBuffer(), szSection, szKey, nDefault);
    // The value read, or the default, is mirrored into the registry. The result is ignored, and
    // with no registry installed nothing happens.
    RegistryWriteInt(szSection, szKey, nValue);
    return nValue;
  }
  if (*pcMode == kAccessRegistry) {
    PALLADIN_ASSERT_TEXT(kModule, strRootKey.Length() != 0, "strRootKey.Length()");
    ConfigRegistry* pcfgreg = ConfigRegistry::_get_pcfgregThe();
    if (pcfgreg == nullptr || szSection == nullptr || szKey == nullptr) return nDefault;
    CPString strKey(strRootKey);
    strKey += szSection;
    uint32_t ulValue = 0;
    if (pcfgreg->QueryDword(strKey._get_szBuffer(), szKey, &ulValue) != ConfigRegistry::kOk)
      return nDefault;
    // Converts the stored 32-bit pattern back to int, so -1 written by RegistryWriteInt reads back
    // as -1.
    return static_cast<int>(ulValue);
  }
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1 == 0");
}

unsigned long ConfigAccess::GetString(const char* szSection, const char* szKey,
                                      const char* szDefault, char* szOut, int nOutSize) {
  if (*pcMode == kAccessIni) {
    PALLADIN_ASSERT_TEXT(kModule, strINIFile.Length() != 0, "strINIFile.Length()");
    if (szOut == nullptr || nOutSize < 1) return 0;
    uint32_t nCopied = ProfileFile::GetString(strINIFile._get_szBuffer(), szSection, szKey,
                                              szDefault, szOut, nOutSize);
    // The mirror copies szOut, so it holds the text as cut to the area size.
    RegistryWriteString(szSection, szKey, szOut);
    return nCopied;
  }
  if (*pcMode == kAccessRegistry) {
    if (szOut == nullptr || nOutSize < 1) return 0;
    const char* szDef = szDefault != nullptr ? szDefault : "";
    ConfigRegistry* pcfgreg = ConfigRegistry::_get_pcfgregThe();
    if (pcfgreg == nullptr || szSection == nullptr || szKey == nullptr) {
      CopyBounded(szDef, strlen(szDef), szOut, nOutSize);
      return 0;
    }
    CPString strKey(strRootKey);
    strKey += szSection;
    std::string strValue;
    int nStatus = pcfgreg->QueryText(strKey._get_szBuffer(), szKey, &strValue);
    // kNoKey leaves szOut untouched and returns 0. Every other failure copies the default and
    // returns 1.
    if (nStatus == ConfigRegistry::kNoKey) return 0;
    if (nStatus == ConfigRegistry::kOk)
      CopyBounded(strValue.data(), strValue.size(), szOut, nOutSize);
    else
      CopyBounded(szDef, strlen(szDef), szOut, nOutSize);
    return 1;
  }
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1 ==0");
}

int ConfigAccess::WriteInt(const char* szSection, const char* szKey, int nValue) {
  if (*pcMode == kAccessIni) {
    char rgc[16];
    // Sixteen bytes are enough for any 32-bit int: "-2147483648" is 11 characters plus the
    // terminator.
    snprintf(rgc, sizeof rgc, "%d", nValue);
    return ProfileFile::Write(strINIFile._get_szBuffer(), szSection, szKey, rgc);
  }
  if (*pcMode == kAccessRegistry) {
    // The registry write's result is dropped, and 0 is returned either way.
    RegistryWriteInt(szSection, szKey, nValue);
    return 0;
  }
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1 == 0");
}

int ConfigAccess::WriteString(const char* szSection, const char* szKey, const char* szValue) {
  if (*pcMode == kAccessIni) {
    // The write's result is dropped here too, so callers cannot tell success from failure.
    ProfileFile::Write(strINIFile._get_szBuffer(), szSection, szKey, szValue);
    return 0;
  }
  if (*pcMode == kAccessRegistry) {
    RegistryWriteString(szSection, szKey, szValue);
    return 0;
  }
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1==0");
}

// --------------------------------------------------------------- ConfigData

int32_t ConfigData::nInstanceCount = 0;
// Starts undecided, so the first ConfigData constructor reads the mode from the registry.
char ConfigData::cAccessMode = ConfigAccess::kAccessUndecided;

// The path is computed, and cached, before ConfigAccess copies it into strINIFile.
ConfigData::ConfigData() : ConfigAccess(&cAccessMode, GetConfigFilePath()) {
  ++nInstanceCount;
}

ConfigData::~ConfigData() {
  --nInstanceCount;
}

unsigned long ConfigData::GetString(const char* szSection, const char* szKey, const char* szDefault,
                                    CPString* pstrOut) {
  if (pstrOut == nullptr) return 0;
  constexpr int kAreaSize = 1024;
  char* szArea = static_cast<char*>(malloc(kAreaSize));
  if (szArea == nullptr) throw std::bad_alloc();
  // The terminator makes an area left untouched by GetString read as empty text.
  szArea[0] = '\0';
  unsigned long ulResult = GetString(szSection, szKey, szDefault, szArea, kAreaSize);
  pstrOut->Adopt(szArea, kAreaSize, 1);
  return ulResult;
}

namespace {

std::string ComputeConfigFilePath() {
  Dl_info info;
  std::string strModule;
  // dladdr on a function defined in this file names the shared object that contains it.
  if (dladdr(reinterpret_cast<void*>(&ComputeConfigFilePath), &info) != 0 &&
      info.dli_fname != nullptr && info.dli_fname[0] != '\0')
    strModule = info.dli_fname;
  // A name without "/" cannot locate a folder, so the running executable from /proc/self/exe is
  // used instead. readlink does not terminate its output, so its length n builds the string.
  if (strModule.find('/') == std::string::npos) {
    char rgc[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", rgc, sizeof rgc - 1);
    strModule = n > 0 ? std::string(rgc, static_cast<size_t>(n)) : std::string("./palladin");
  }
  // Resolving symlinks puts the INI file beside the real library rather than beside a link to it.
  char* szReal = ::realpath(strModule.c_str(), nullptr);
  if (szReal != nullptr) {
    strModule = szReal;
    free(szReal);
  }
  std::string strFolder = FolderOf(strModule);
  // Clearing "/" gives "/palladin.ini" instead of "//palladin.ini".
  if (strFolder == "/") strFolder.clear();
  return strFolder + "/palladin.ini";
}

}  // namespace

const char* ConfigData::GetConfigFilePath() {
  static std::once_flag once;
  static std::string* pstrPath = nullptr;
  // The string is allocated once and never freed, so the returned pointer stays valid for the life
  // of the process, including during static destruction.
  std::call_once(once, [] { pstrPath = new std::string(ComputeConfigFilePath()); });
  return pstrPath->c_str();
}

}  // namespace palladin
