// The desktop's recently used files; see desktop_recent.h.
#include "platform/desktop_recent.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <limits>
#include <memory>
#include <numeric>
#include <unordered_set>

#include <palladin/baseobj/xmlparser.h>

#include "platform/desktop_entry.h"
#include "platform/file_read.h"

namespace corvane::platform {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only sv is folded to lower case, so svPrefix must be given in lower case: "FILE:x" matches
// "file:".
bool StartsWithNoCase(std::string_view sv, std::string_view svPrefix) {
  if (sv.size() < svPrefix.size()) return false;
  for (size_t i = 0; i < svPrefix.size(); ++i) {
    char c = sv[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != svPrefix[i]) return false;
  }
  return true;
}

// Only a is folded; b is compared as given.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

// This machine's host name ("" when it cannot be had).
std::string HostName() {
  char szHost[256];
  // One byte is held back and set to '\0' because gethostname need not terminate a name it cuts.
  if (gethostname(szHost, sizeof szHost - 1) != 0) return std::string();
  szHost[sizeof szHost - 1] = '\0';
  return szHost;
}

// Whether sv starts with a URI scheme ("x:", "http:", ...).
bool HasScheme(std::string_view sv) {
  // A scheme is a letter followed by letters, digits, '+', '-' or '.' up to a ':'. "C:x" counts;
  // "/a:b" and "a b:" do not.
  size_t i = 0;
  if (sv.empty() || !((sv[0] >= 'a' && sv[0] <= 'z') || (sv[0] >= 'A' && sv[0] <= 'Z')))
    return false;
  for (i = 1; i < sv.size(); ++i) {
    const char c = sv[i];
    if (c == ':') return true;
    const bool bSchemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!bSchemeChar) return false;
  }
  return false;
}

// ---------------------------------------------------------------- XBEL

// The local name of an element or attribute name: after its last ':', with
// blanks the reader left at its end removed.
std::string_view LocalName(std::string_view sv) {
  while (!sv.empty() && (sv.back() == ' ' || sv.back() == '\t')) sv.remove_suffix(1);
  // Example: "xbel:bookmark" gives "bookmark", and "href" stays as is.
  const size_t nColon = sv.rfind(':');
  return nColon == std::string_view::npos ? sv : sv.substr(nColon + 1);
}

// What the scan of one XBEL document keeps between events.
struct XbelScan {
  // The kinds of open elements the scan cares about.
  enum Kind : uint8_t { kOther, kRoot, kBookmark, kApplications };
  std::vector<DesktopRecentFile>* pvFiles = nullptr;  // the output
  std::string strHost;                                // this machine's name
  std::vector<Kind> vOpen;                            // open elements, outermost first
  bool bRoot = false;                                 // the <xbel> root was met
  bool bClosed = false;                               // the root was closed
  bool bBookmarkKept = false;                         // the open bookmark was added to *pvFiles
};

// Handles each element start, with its state kept in XbelScan. The first top-level xbel element
// becomes the root, and bookmarks count only after it opens and before it closes. A bookmark not
// inside another bookmark is matched by its unprefixed name and adds one file when its href is a
// local file URI. Application names inside its applications element are then appended to that
// file's vApps.
void OnXbelStart(void* pvUser, const char* szName, const char** ppszAttributes) {
  auto* pScan = static_cast<XbelScan*>(pvUser);
  std::string_view svName(szName);
  // "<name/>": the element ends where it starts.
  const bool bSelfClosed = !svName.empty() && svName.back() == '/';
  if (bSelfClosed) svName.remove_suffix(1);
  // Processing instructions and declarations are neither tracked nor pushed.
  if (svName.empty() || svName.front() == '?' || svName.front() == '!') return;
  XbelScan::Kind kind = XbelScan::kOther;
  const std::string_view svLocal = LocalName(svName);
  // While any bookmark is open, a nested bookmark is treated as an ordinary element.
  const bool bInBookmark = std::find(pScan->vOpen.begin(), pScan->vOpen.end(),
                                     XbelScan::kBookmark) != pScan->vOpen.end();
  if (pScan->vOpen.empty() && svLocal == "xbel" && !pScan->bRoot) {
    kind = XbelScan::kRoot;
    pScan->bRoot = true;
  } else if (!pScan->bRoot || pScan->bClosed) {
    kind = XbelScan::kOther;  // outside the document
  } else if (svName == "bookmark" && !bInBookmark) {
    kind = XbelScan::kBookmark;
    pScan->bBookmarkKept = false;
    std::string_view svHref, svAdded, svModified, svVisited;
    for (const char** pp = ppszAttributes; pp != nullptr && pp[0] != nullptr && pp[1] != nullptr;
         pp += 2) {
      const std::string_view svAttr = LocalName(pp[0]);
      if (svAttr == "href")
        svHref = pp[1];
      else if (svAttr == "added")
        svAdded = pp[1];
      else if (svAttr == "modified")
        svModified = pp[1];
      else if (svAttr == "visited")
        svVisited = pp[1];
    }
    DesktopRecentFile file;
    if (FileUriToPath(svHref, &file.strPath)) {
      int64_t nModified = 0, nVisited = 0, nAdded = 0;
      const bool bModified = ParseIso8601(svModified, &nModified);
      const bool bVisited = ParseIso8601(svVisited, &nVisited);
      // The later of modified and visited is the time, and added is used only when neither parses.
      // Example: modified 10:00 and visited 12:00 give 12:00.
      if (bModified || bVisited)
        file.nTimeUs = std::max(bModified ? nModified : 0, bVisited ? nVisited : 0);
      else if (ParseIso8601(svAdded, &nAdded))
        file.nTimeUs = nAdded;
      file.source = RecentSource::kXbel;
      pScan->pvFiles->push_back(std::move(file));
      // Set only when the file was kept, so application elements of a bookmark with a rejected
      // href never attach to the previous bookmark's entry.
      pScan->bBookmarkKept = true;
    }
  } else if (bInBookmark && svLocal == "applications") {
    kind = XbelScan::kApplications;
  } else if (!pScan->vOpen.empty() && pScan->vOpen.back() == XbelScan::kApplications &&
             svLocal == "application" && pScan->bBookmarkKept) {
    for (const char** pp = ppszAttributes; pp != nullptr && pp[0] != nullptr && pp[1] != nullptr;
         pp += 2) {
      // Only the first non-empty name of each application element is taken.
      if (LocalName(pp[0]) == "name" && pp[1][0] != '\0') {
        pScan->pvFiles->back().vApps.emplace_back(pp[1]);
        break;
      }
    }
  }
  // Self-closed elements are not pushed, as they hold no children.
  if (!bSelfClosed) pScan->vOpen.push_back(kind);
}

void OnXbelEnd(void* pvUser, const char* /*szName*/) {
  auto* pScan = static_cast<XbelScan*>(pvUser);
  // Every end closes the innermost open element (a "/>" end too).
  if (pScan->vOpen.empty()) return;
  // Closing the root marks the document finished; later elements become kOther.
  if (pScan->vOpen.back() == XbelScan::kRoot) pScan->bClosed = true;
  pScan->vOpen.pop_back();
}

// Scans the writable buffer (overwritten in place).
bool ScanXbel(char* pcBuffer, size_t nLength, std::vector<DesktopRecentFile>* pvFiles,
              bool* pbComplete) {
  XbelScan scan;
  scan.pvFiles = pvFiles;
  const size_t nFirst = pvFiles->size();
  palladin::CXMLParser parser;
  parser.SetUserData(&scan);
  parser.SetElementHandler(OnXbelStart, OnXbelEnd);
  // Only the first kRecentXbelMaxBytes bytes are handed to the parser.
  const uint32_t nScan = static_cast<uint32_t>(std::min(nLength, kRecentXbelMaxBytes));
  // Complete needs the root closed, a ParseBuffer result of 0 and no bytes cut by the cap.
  const uint32_t nLeft = nScan == 0 ? 0 : parser.ParseBuffer(pcBuffer, nScan);
  *pbComplete = scan.bClosed && nLeft == 0 && nScan == nLength;
  if (!scan.bRoot) {
    // Without a root, anything appended during this call is dropped, and entries from before the
    // call are kept.
    pvFiles->resize(nFirst);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- KDE

// A desktop entry value with its escapes undone (\s \n \t \r \\).
std::string UnescapeEntryValue(std::string_view sv) {
  std::string s;
  s.reserve(sv.size());
  for (size_t i = 0; i < sv.size(); ++i) {
    // A trailing backslash is kept as is.
    if (sv[i] != '\\' || i + 1 == sv.size()) {
      s.push_back(sv[i]);
      continue;
    }
    switch (sv[++i]) {
      case 's':
        s.push_back(' ');
        break;
      case 'n':
        s.push_back('\n');
        break;
      case 't':
        s.push_back('\t');
        break;
      case 'r':
        s.push_back('\r');
        break;
      // Any other escaped character stands for itself: "\\" gives "\" and "\;" gives ";".
      default:
        s.push_back(sv[i]);
        break;
    }
  }
  return s;
}

// ---------------------------------------------------------------- files

std::string ErrnoText(int nErrno) {
  char szBuf[128];
  // The GNU strerror_r returns the text (maybe not in szBuf).
  return strerror_r(nErrno, szBuf, sizeof szBuf);
}

}  // namespace

// The data folder is XDG_DATA_HOME when it is absolute, else $HOME/.local/share. With neither,
// both source paths stay empty and nothing is read from them.
DesktopRecentSources DefaultDesktopRecentSources() {
  DesktopRecentSources sources;
  const char* szHome = getenv("HOME");
  if (szHome != nullptr && szHome[0] == '/') sources.strHome = szHome;
  std::string strData;
  const char* szData = getenv("XDG_DATA_HOME");
  if (szData != nullptr && szData[0] == '/')
    strData = szData;
  else if (!sources.strHome.empty())
    strData = sources.strHome + "/.local/share";
  if (strData.empty()) return sources;
  while (strData.size() > 1 && strData.back() == '/') strData.pop_back();
  sources.strXbelPath = strData + "/" + kRecentXbelName;
  sources.strKdeDir = strData + "/" + kRecentKdeFolderName;
  return sources;
}

bool FileUriToPath(std::string_view svUri, std::string* pstrPath) {
  pstrPath->clear();
  if (!StartsWithNoCase(svUri, "file:")) return false;
  std::string_view sv = svUri.substr(5);
  if (sv.substr(0, 2) == "//") {
    sv.remove_prefix(2);
    const size_t nSlash = sv.find('/');
    if (nSlash == std::string_view::npos) return false;
    const std::string_view svHost = sv.substr(0, nSlash);
    if (!svHost.empty() && !EqualsNoCase(svHost, "localhost")) {
      const std::string strHost = HostName();
      if (strHost.empty() || !EqualsNoCase(svHost, strHost)) return false;
    }
    sv.remove_prefix(nSlash);
  }
  // After the optional authority, the path must be absolute.
  if (sv.empty() || sv.front() != '/') return false;
  // The query and fragment are no part of the path.
  sv = sv.substr(0, sv.find_first_of("?#"));
  std::string strPath;
  strPath.reserve(sv.size());
  for (size_t i = 0; i < sv.size(); ++i) {
    char c = sv[i];
    if (c == '\0') return false;
    if (c == '%') {
      // An escape needs two more characters: "%4" at the end fails, while "%41" gives 'A'.
      if (i + 2 >= sv.size()) return false;
      const int nHi = HexValue(sv[i + 1]);
      const int nLo = HexValue(sv[i + 2]);
      if (nHi < 0 || nLo < 0) return false;
      c = static_cast<char>(nHi * 16 + nLo);
      if (c == '\0' || c == '/') return false;
      i += 2;
    }
    strPath.push_back(c);
  }
  *pstrPath = std::move(strPath);
  return true;
}

std::string PathToFileUri(std::string_view svPath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s = "file://";
  s.reserve(s.size() + svPath.size() * 3);
  for (const char c : svPath) {
    const bool bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || strchr("-._~/!$&'()*+,;=:@", c) != nullptr;
    // strchr also finds the terminator when c is '\0', so a NUL byte is excluded here and escaped
    // as %00.
    if (bPlain && c != '\0') {
      s.push_back(c);
    } else {
      const auto u = static_cast<unsigned char>(c);
      s.push_back('%');
      s.push_back(kHex[u >> 4]);
      s.push_back(kHex[u & 15]);
    }
  }
  return s;
}

// Accepts YYYY-MM-DD, then 'T', 't' or a blank, then hh:mm:ss. An optional fraction may follow
// after '.' or ',', then an optional 'Z' or ±hh[:]mm offset. Any leftover text fails. Without an
// offset the time is taken as UTC. *pnTimeUs is 0 on failure.
bool ParseIso8601(std::string_view sv, int64_t* pnTimeUs) {
  *pnTimeUs = 0;
  size_t i = 0;
  // Reads exactly nDigits digits.
  auto Number = [&](size_t nDigits, int* pn) {
    if (sv.size() - i < nDigits) return false;
    int n = 0;
    for (size_t k = 0; k < nDigits; ++k) {
      const char c = sv[i + k];
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    i += nDigits;
    *pn = n;
    return true;
  };
  auto Expect = [&](char c) {
    if (i >= sv.size() || sv[i] != c) return false;
    ++i;
    return true;
  };
  int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
  if (!Number(4, &nYear) || !Expect('-') || !Number(2, &nMonth) || !Expect('-') ||
      !Number(2, &nDay))
    return false;
  if (i >= sv.size() || (sv[i] != 'T' && sv[i] != 't' && sv[i] != ' ')) return false;
  ++i;
  if (!Number(2, &nHour) || !Expect(':') || !Number(2, &nMinute) || !Expect(':') ||
      !Number(2, &nSecond))
    return false;
  // The day is only checked against 1-31, whatever the month, and a second of 60 is allowed.
  if (nYear < 1 || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31 || nHour > 23 ||
      nMinute > 59 || nSecond > 60)
    return false;
  int64_t nMicro = 0;
  if (i < sv.size() && (sv[i] == '.' || sv[i] == ',')) {
    ++i;
    size_t nDigits = 0;
    int64_t nScale = 100000;
    while (i < sv.size() && sv[i] >= '0' && sv[i] <= '9') {
      // Digit weights run 100000, 10000, ... 1, then 0. So ".5" gives 500000 µs, and digits past
      // the sixth add nothing.
      nMicro += (sv[i] - '0') * nScale;
      nScale /= 10;
      ++i;
      ++nDigits;
    }
    if (nDigits == 0) return false;
  }
  int64_t nOffsetSeconds = 0;
  if (i < sv.size() && (sv[i] == 'Z' || sv[i] == 'z')) {
    ++i;
  } else if (i < sv.size() && (sv[i] == '+' || sv[i] == '-')) {
    const int nSign = sv[i] == '-' ? -1 : 1;
    ++i;
    int nOffH = 0, nOffM = 0;
    if (!Number(2, &nOffH)) return false;
    if (i < sv.size() && sv[i] == ':') ++i;
    if (!Number(2, &nOffM) || nOffH > 23 || nOffM > 59) return false;
    // The offset is subtracted below: 12:00 with "+02:00" gives 10:00 UTC.
    nOffsetSeconds = nSign * (nOffH * 3600 + nOffM * 60);
  }
  if (i != sv.size()) return false;
  // Days since 1970-01-01 of the proleptic Gregorian date.
  const int64_t y = nYear - (nMonth <= 2 ? 1 : 0);
  const int64_t nEra = (y >= 0 ? y : y - 399) / 400;
  const int64_t nYoe = y - nEra * 400;
  const int64_t nDoy = (153 * (nMonth + (nMonth > 2 ? -3 : 9)) + 2) / 5 + nDay - 1;
  const int64_t nDoe = nYoe * 365 + nYoe / 4 - nYoe / 100 + nDoy;
  // Example 1970-01-02: March-based year 1969, era 4, year of era 369, day of year 307, day of era
  // 135081. That gives 4*146097 + 135081 - 719468 = 1 day, so 86400 s.
  const int64_t nDays = nEra * 146097 + nDoe - 719468;
  const int64_t nSeconds = nDays * 86400 + nHour * 3600 + nMinute * 60 + nSecond - nOffsetSeconds;
  *pnTimeUs = nSeconds * 1000000 + nMicro;
  return true;
}

bool ParseRecentXbel(std::string_view svText, std::vector<DesktopRecentFile>* pvFiles,
                     bool* pbComplete) {
  // The reader writes into its buffer: a copy of what is looked at.
  std::string strCopy(svText.substr(0, kRecentXbelMaxBytes));
  bool bComplete = false;
  // The result is complete only when the scan was complete and the whole text fit into the copy.
  const bool bOk = ScanXbel(strCopy.data(), strCopy.size(), pvFiles, &bComplete);
  *pbComplete = bComplete && strCopy.size() == svText.size();
  return bOk;
}

bool ParseKdeRecentEntry(std::string_view svText, std::string_view svHome,
                         DesktopRecentFile* pFile) {
  std::string strUrl;
  bool bUrl = false;
  std::string strApp;
  ForEachDesktopEntryKey(svText, [&](std::string_view svKey, std::string_view svValue) {
    // Only the first URL key (plain or [$e]) and the first non-empty X-KDE-LastOpenedWith count,
    // each with its escapes undone.
    if ((svKey == "URL" || svKey == "URL[$e]") && !bUrl) {
      strUrl = UnescapeEntryValue(svValue);
      bUrl = true;
    } else if (svKey == "X-KDE-LastOpenedWith" && strApp.empty()) {
      strApp = UnescapeEntryValue(svValue);
    }
    return true;
  });
  *pFile = DesktopRecentFile();
  pFile->source = RecentSource::kKde;
  // The output was reset first, so on false it is a default entry with source kKde. An absent or
  // empty URL, or one holding NUL, fails.
  if (!bUrl || strUrl.empty() || strUrl.find('\0') != std::string::npos) return false;
  std::string strPath;
  if (StartsWithNoCase(strUrl, "file:")) {
    if (!FileUriToPath(strUrl, &strPath)) return false;
  } else if (strUrl.front() == '/') {
    strPath = strUrl;
  } else if (HasScheme(strUrl)) {
    return false;
  } else {
    // The remaining forms are joined to svHome. Example: "~/docs/a.txt" with home "/home/u" gives
    // "/home/u/docs/a.txt", and a bare "docs/a.txt" is joined the same way.
    std::string_view svRest = strUrl;
    if (svRest == "~" || svRest == "$HOME" || svRest == "${HOME}") return false;  // a folder
    for (std::string_view svPrefix : {"~/", "$HOME/", "${HOME}/"}) {
      if (svRest.substr(0, svPrefix.size()) == svPrefix) {
        svRest.remove_prefix(svPrefix.size());
        break;
      }
    }
    if (svHome.empty() || svHome.front() != '/' || svRest.empty()) return false;
    strPath.assign(svHome);
    if (strPath.back() != '/') strPath.push_back('/');
    strPath.append(svRest);
  }
  pFile->strPath = std::move(strPath);
  if (!strApp.empty()) pFile->vApps.push_back(std::move(strApp));
  return true;
}

void SortDesktopRecent(std::vector<DesktopRecentFile>* pvFiles, size_t nMax,
                       const std::function<bool(const std::string&)>& fnExists) {
  std::vector<size_t> vOrder(pvFiles->size());
  std::iota(vOrder.begin(), vOrder.end(), size_t{0});
  std::sort(vOrder.begin(), vOrder.end(), [pvFiles](size_t a, size_t b) {
    const int64_t ta = (*pvFiles)[a].nTimeUs, tb = (*pvFiles)[b].nTimeUs;
    // Newest first; for equal times, the entry added later comes first.
    return ta != tb ? ta > tb : a > b;
  });
  std::vector<DesktopRecentFile> vKept;
  std::unordered_set<std::string_view> setSeen;
  for (size_t nIndex : vOrder) {
    if (vKept.size() >= nMax) break;
    const DesktopRecentFile& file = (*pvFiles)[nIndex];
    // A path already taken is skipped, so only its first occurrence in this order survives. The
    // views point into *pvFiles, which stays unchanged until the final move.
    if (!setSeen.insert(file.strPath).second) continue;
    // fnExists runs only on paths not seen before in this order; an empty function keeps every
    // path.
    if (fnExists && !fnExists(file.strPath)) continue;
    vKept.push_back(file);
  }
  *pvFiles = std::move(vKept);
}

bool RecentFileExists(const std::string& strPath) {
  struct stat st;
  // Directories do not count as recent files.
  return stat(strPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::vector<DesktopRecentFile> ReadDesktopRecent(
    const DesktopRecentSources& sources, size_t nMax,
    const std::function<bool(const std::string&)>& fnExists, std::vector<std::string>* pvProblems) {
  auto Problem = [pvProblems](std::string strText) {
    if (pvProblems != nullptr) pvProblems->push_back(std::move(strText));
  };
  std::vector<DesktopRecentFile> vFiles;
  if (!sources.strXbelPath.empty()) {
    std::string strText;
    int nErrno = 0;
    const FileReadResult result =
        ReadFileBounded(sources.strXbelPath, kRecentXbelMaxBytes, &strText, nullptr, &nErrno);
    // A missing file is skipped silently. A file that is too large is still scanned over its first
    // part, and that is reported.
    if (result == FileReadResult::kFailed) {
      Problem(sources.strXbelPath + ": cannot be read: " + ErrnoText(nErrno));
    } else if (result != FileReadResult::kMissing) {
      bool bComplete = false;
      if (!ScanXbel(strText.data(), strText.size(), &vFiles, &bComplete)) {
        Problem(sources.strXbelPath + ": not a list of recent files (no xbel element); skipped");
      } else if (result == FileReadResult::kTooLarge) {
        Problem(sources.strXbelPath + ": larger than " + std::to_string(kRecentXbelMaxBytes >> 20) +
                " MiB; only its first " + std::to_string(kRecentXbelMaxBytes >> 20) + " MiB read");
      } else if (!bComplete) {
        Problem(sources.strXbelPath + ": ends early; the entries before the end are shown");
      }
    }
  }
  if (!sources.strKdeDir.empty()) {
    std::unique_ptr<DIR, int (*)(DIR*)> pDir(opendir(sources.strKdeDir.c_str()), closedir);
    if (pDir == nullptr) {
      // A missing KDE directory, or a path that is not a directory, is not reported.
      if (errno != ENOENT && errno != ENOTDIR)
        Problem(sources.strKdeDir + ": cannot be read: " + ErrnoText(errno));
    } else {
      size_t nSeen = 0;
      size_t nFailed = 0;
      std::string strText;
      while (const dirent* pEntry = readdir(pDir.get())) {
        const std::string_view svName(pEntry->d_name);
        // A name must have something before ".desktop"; a file named exactly ".desktop" is
        // skipped.
        if (svName.size() <= 8 || svName.substr(svName.size() - 8) != ".desktop") continue;
        if (++nSeen > kRecentKdeMaxEntries) {
          Problem(sources.strKdeDir + ": more than " + std::to_string(kRecentKdeMaxEntries) +
                  " entries; the rest are not read");
          break;
        }
        int64_t nMtimeUs = 0;
        int nErrno = 0;
        const FileReadResult result =
            ReadFileBounded(sources.strKdeDir + "/" + std::string(svName), kDesktopEntryMaxBytes,
                            &strText, &nMtimeUs, &nErrno);
        if (result == FileReadResult::kMissing) continue;  // gone since the listing
        if (result != FileReadResult::kOk) {
          // Unreadable and too large entries are only counted here and reported once after the
          // loop.
          ++nFailed;
          continue;
        }
        DesktopRecentFile file;
        if (!ParseKdeRecentEntry(strText, sources.strHome, &file)) continue;
        // KDE entries take the file's modification time as their time.
        file.nTimeUs = nMtimeUs;
        vFiles.push_back(std::move(file));
      }
      if (nFailed != 0)
        Problem(sources.strKdeDir + ": " + std::to_string(nFailed) +
                " entries cannot be read or are too large; skipped");
    }
  }
  // Both sources go through one sort, so duplicates across them are dropped too.
  SortDesktopRecent(&vFiles, nMax, fnExists);
  return vFiles;
}

}  // namespace corvane::platform
