// The desktop's own record of recently used files, read from the two places
// desktops keep it:
//
//   - GTK and GLib programs: the XBEL file $XDG_DATA_HOME/recently-used.xbel
//     (default ~/.local/share/), one <bookmark href="file:///..."> element
//     per file with its "added", "modified" and "visited" times and, inside
//     <info><metadata>, the <bookmark:application name="..."> list;
//   - KDE programs: one link entry per file in
//     $XDG_DATA_HOME/RecentDocuments/*.desktop ("[Desktop Entry]" with
//     Type=Link and URL=, read through platform/desktop_entry.h), whose
//     time is the entry file's modification time.
//
// The XBEL text is read with the palladin library's XML reader. Only local
// files count: a "file:" URI (with no host, "localhost" or this machine's
// host name) decoded to an absolute path; other URIs are skipped, and so
// are URIs with malformed escapes or an escaped NUL or "/". The merged list
// is sorted newest first (equal times: the record read later first), holds
// each path once (its newest record), drops files that are not there and
// keeps at most the number asked for.
//
// Reading is bounded: at most kRecentXbelMaxBytes of the XBEL file (a
// larger file is read up to there: the bookmarks complete before the cut
// count, and the caller is told) and kDesktopEntryMaxBytes of each link
// entry, at most kRecentKdeMaxEntries entries. Problems are returned as
// texts (one per source), never thrown; no function here writes anything.
//
// Threading: the functions keep no state and may run on any thread, several
// at once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// The most of the XBEL file that is read (16 MiB).
inline constexpr size_t kRecentXbelMaxBytes = size_t{16} << 20;
// The most link entries looked at in the KDE folder.
inline constexpr size_t kRecentKdeMaxEntries = 4096;
// How many files the merged list keeps unless told otherwise.
inline constexpr size_t kDesktopRecentDefaultCount = 15;
// The file and folder names under $XDG_DATA_HOME.
inline constexpr char kRecentXbelName[] = "recently-used.xbel";
inline constexpr char kRecentKdeFolderName[] = "RecentDocuments";

// Where a record came from.
enum class RecentSource : uint8_t {
  kXbel,  // recently-used.xbel
  kKde,   // a link entry of RecentDocuments
};

// One recently used file.
struct DesktopRecentFile {
  std::string strPath;                        // absolute, decoded local path
  int64_t nTimeUs = 0;                        // microseconds since 1970 (UTC); 0 when unknown
  RecentSource source = RecentSource::kXbel;  // the record's source
  std::vector<std::string> vApps;             // programs that opened it, as the record names them
  bool operator==(const DesktopRecentFile&) const = default;
};

// The two sources of one user.
struct DesktopRecentSources {
  std::string strXbelPath;  // the XBEL file ("" : not read)
  std::string strKdeDir;    // the folder of link entries ("" : not read)
  std::string strHome;      // what "~" and relative link URLs start from ("" : none)
};

// The sources under $XDG_DATA_HOME (an absolute value), else under
// $HOME/.local/share; empty paths when neither is known.
DesktopRecentSources DefaultDesktopRecentSources();

// The local path of a URI: "file:///p", "file://localhost/p",
// "file://<this host>/p" and "file:/p" give "/p" with its %XX escapes
// decoded. False for another scheme or host, a path that is not absolute,
// a malformed escape, or an escaped NUL or "/".
bool FileUriToPath(std::string_view svUri, std::string* pstrPath);
// The "file://" URI of an absolute path: every byte but the unreserved
// ones (letters, digits, "-._~"), "/" and the sub-delimiters GLib keeps
// unescaped ("!$&'()*+,;=:@") is written as %XX. FileUriToPath gives the
// path back.
std::string PathToFileUri(std::string_view svPath);

// An ISO 8601 time as XBEL writes it ("2024-05-01T10:20:30Z", with an
// optional fraction of a second and a "Z" or "+hh:mm"/"-hh:mm" offset) in
// microseconds since 1970; false when it is not one (years 1 to 9999).
bool ParseIso8601(std::string_view svText, int64_t* pnTimeUs);

// The bookmarks of an XBEL text, in file order, unsorted and not checked
// against the file system; non-local ones are left out. *pbComplete tells
// whether the document ended (its root closed). Returns false (and no
// records) when the text is no XBEL document: no <xbel> root element.
// Never reads past svText.
bool ParseRecentXbel(std::string_view svText, std::vector<DesktopRecentFile>* pvFiles,
                     bool* pbComplete);

// The file of one KDE link entry's text: its "URL" (or "URL[$e]") value,
// a "file:" URI, an absolute path, or a path relative to svHome ("~/" and
// "$HOME/" count as svHome too). False when the entry names no local file.
// The time is left 0; the apps are its "X-KDE-LastOpenedWith".
bool ParseKdeRecentEntry(std::string_view svText, std::string_view svHome,
                         DesktopRecentFile* pFile);

// Sorts newest first (equal times: later in vFiles first), keeps the newest
// record of each path, drops those for which fnExists answers false, and
// keeps at most nMax. fnExists is asked only until nMax are found.
void SortDesktopRecent(std::vector<DesktopRecentFile>* pvFiles, size_t nMax,
                       const std::function<bool(const std::string&)>& fnExists);

// Whether a local file is there (stat succeeds and it is no directory).
bool RecentFileExists(const std::string& strPath);

// Reads both sources and merges them (SortDesktopRecent with fnExists).
// A missing source is no problem; one that cannot be read, is damaged, or
// is larger than its limit adds one text to *pvProblems (may be null),
// naming the file. A damaged XBEL file gives no records; one cut short
// (also by the limit) gives the bookmarks complete before the cut.
std::vector<DesktopRecentFile> ReadDesktopRecent(
    const DesktopRecentSources& sources, size_t nMax,
    const std::function<bool(const std::string&)>& fnExists, std::vector<std::string>* pvProblems);

}  // namespace corvane::platform
