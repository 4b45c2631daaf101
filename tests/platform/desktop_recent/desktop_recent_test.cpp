// The desktop's recent files: URIs to paths, XBEL times, the XBEL file as
// GTK writes it, KDE link entries, and the merged, sorted, bounded list.
#include "platform/desktop_recent.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;
using corvane::platform::DesktopRecentFile;
using corvane::platform::DesktopRecentSources;
using corvane::platform::FileUriToPath;
using corvane::platform::ParseIso8601;
using corvane::platform::ParseKdeRecentEntry;
using corvane::platform::ParseRecentXbel;
using corvane::platform::PathToFileUri;
using corvane::platform::ReadDesktopRecent;
using corvane::platform::RecentSource;
using corvane::platform::SortDesktopRecent;
using corvane_test::TempDir;
using corvane_test::WriteFile;

// Returns this machine's host name; the buffer is zeroed and one byte is held back so the result
// stays NUL-terminated even when gethostname cuts the name short.
std::string ThisHost() {
  char sz[256] = {};
  gethostname(sz, sizeof sz - 1);
  return sz;
}

// ---------------------------------------------------------------- URIs

struct UriCase {
  std::string strUri;
  bool bLocal;          // a local file
  std::string strPath;  // its path
};

class FileUriTest : public ::testing::TestWithParam<UriCase> {};

// strPath is preset to "left over" to show that FileUriToPath clears its output when it refuses a
// URI: the second check expects an empty string whenever bLocal is false.
TEST_P(FileUriTest, DecodesLocalFileUris) {
  std::string strPath = "left over";
  EXPECT_EQ(FileUriToPath(GetParam().strUri, &strPath), GetParam().bLocal) << GetParam().strUri;
  EXPECT_EQ(strPath, GetParam().bLocal ? GetParam().strPath : "");
}

// Accepted: escapes decoded (%20 to a blank, %23 to '#', %25 to '%', %2a to '*'), raw UTF-8 bytes
// left as they are, scheme and "localhost" in any case, "file:/path", and a query or fragment
// dropped. Refused: another host, no path after the host, a relative path, other schemes, a bare
// path, an escaped '/' or NUL, and broken escapes such as "%G0", "%4" or a lone "%".
INSTANTIATE_TEST_SUITE_P(
    Cases, FileUriTest,
    ::testing::Values(
        UriCase{"file:///home/ann/plan.txt", true, "/home/ann/plan.txt"},
        UriCase{"file:///home/ann/My%20Plans/plan%231.txt", true, "/home/ann/My Plans/plan#1.txt"},
        UriCase{"file:///home/ann/%C3%A9t%C3%A9.odt", true, "/home/ann/\xC3\xA9t\xC3\xA9.odt"},
        UriCase{"file:///home/ann/\xC3\xA9t\xC3\xA9.odt", true, "/home/ann/\xC3\xA9t\xC3\xA9.odt"},
        UriCase{"file:///tmp/100%25%2a", true, "/tmp/100%*"},
        UriCase{"FILE:///tmp/a", true, "/tmp/a"},
        UriCase{"file://localhost/srv/a.pdf", true, "/srv/a.pdf"},
        UriCase{"file://LOCALHOST/srv/a.pdf", true, "/srv/a.pdf"},
        UriCase{"file:/srv/a.pdf", true, "/srv/a.pdf"},
        UriCase{"file:///srv/a.pdf?x=1#top", true, "/srv/a.pdf"},
        UriCase{"file://" + ThisHost() + "/srv/b.pdf", true, "/srv/b.pdf"},
        UriCase{"file://fileserver.example/srv/a.pdf", false, ""},
        UriCase{"file://localhost", false, ""}, UriCase{"file:relative/a.txt", false, ""},
        UriCase{"file:", false, ""}, UriCase{"https://example.org/a.pdf", false, ""},
        UriCase{"sftp:///home/ann/a.txt", false, ""}, UriCase{"/home/ann/a.txt", false, ""},
        UriCase{"file:///tmp/a%2Fb", false, ""}, UriCase{"file:///tmp/a%00b", false, ""},
        UriCase{"file:///tmp/a%G0", false, ""}, UriCase{"file:///tmp/a%4", false, ""},
        UriCase{"file:///tmp/a%", false, ""}, UriCase{"", false, ""}));

TEST(FileUriTest, PathToUriAndBackGivesThePath) {
  // The paths hold blanks, '#', '?', '%', control bytes, a 0xFF byte and a doubled or trailing
  // '/', to show that each one survives the trip.
  for (const std::string strPath :
       {"/a", "/home/ann/My Plans/plan#1.txt", "/t/%41?&=", "/\xC3\xA9\xFF\x01 \t\n", "/a//b/"}) {
    const std::string strUri = PathToFileUri(strPath);
    // The earliest of these special characters in the URI must be a '%', so none of them appears
    // raw ahead of the first escape; for "/a" both finds give npos.
    EXPECT_EQ(strUri.find_first_of(" #?%\t\n\x01\xFF"), strUri.find('%')) << strUri;
    std::string strBack;
    ASSERT_TRUE(FileUriToPath(strUri, &strBack)) << strUri;
    EXPECT_EQ(strBack, strPath);
  }
  // Blanks become %20 while '&' is left as it stands.
  EXPECT_EQ(PathToFileUri("/My Docs/a&b.txt"), "file:///My%20Docs/a&b.txt");
}

// ---------------------------------------------------------------- times

struct TimeCase {
  const char* szText;
  bool bOk;
  // Microseconds since the Unix epoch, in UTC.
  int64_t nTimeUs;
};

class Iso8601Test : public ::testing::TestWithParam<TimeCase> {};

TEST_P(Iso8601Test, ReadsXbelTimes) {
  // n is preset to -1 to show that ParseIso8601 writes 0 whenever it fails.
  int64_t n = -1;
  EXPECT_EQ(ParseIso8601(GetParam().szText, &n), GetParam().bOk) << GetParam().szText;
  EXPECT_EQ(n, GetParam().bOk ? GetParam().nTimeUs : 0) << GetParam().szText;
}

// Offsets are subtracted to reach UTC: 12:20:30+02:00 and 09:20:30-0100 both give 10:20:30Z, and a
// time with no zone counts as UTC. Fractions are microseconds: ".5" gives 500000 and ".250000"
// gives 250000. Times before 1970 are negative, so 23:59:59 on the last day of 1969 gives
// -1000000. A bare number, month 13, hour 24, an empty fraction, text after the zone and a date
// alone are all refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, Iso8601Test,
    ::testing::Values(
        TimeCase{"1970-01-01T00:00:00Z", true, 0},
        TimeCase{"2024-05-01T10:20:30Z", true, 1714558830LL * 1000000},
        TimeCase{"2024-05-01T10:20:30.250000Z", true, 1714558830LL * 1000000 + 250000},
        TimeCase{"2024-05-01T10:20:30.5Z", true, 1714558830LL * 1000000 + 500000},
        TimeCase{"2024-05-01T12:20:30+02:00", true, 1714558830LL * 1000000},
        TimeCase{"2024-05-01T09:20:30-0100", true, 1714558830LL * 1000000},
        TimeCase{"2024-05-01T10:20:30", true, 1714558830LL * 1000000},
        TimeCase{"2000-02-29T00:00:00Z", true, 951782400LL * 1000000},
        TimeCase{"1969-12-31T23:59:59Z", true, -1000000}, TimeCase{"", false, 0},
        TimeCase{"-1", false, 0}, TimeCase{"1714558830", false, 0},
        TimeCase{"2024-13-01T00:00:00Z", false, 0}, TimeCase{"2024-05-01T24:00:00Z", false, 0},
        TimeCase{"2024-05-01T10:20:30.Z", false, 0}, TimeCase{"2024-05-01T10:20:30Zjunk", false, 0},
        TimeCase{"2024-05-01", false, 0}));

// ---------------------------------------------------------------- XBEL

// A recently-used.xbel as GTK writes it (three bookmarks; the middle one
// not a local file).
const char kGtkXbel[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
  <bookmark href="file:///home/ann/Documents/report%202024.odt" added="2024-05-01T09:00:00.100000Z" modified="2024-05-01T09:30:00.000000Z" visited="2024-05-01T09:00:00.100000Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="application/vnd.oasis.opendocument.text"/>
        <bookmark:applications>
          <bookmark:application name="LibreOffice" exec="&apos;soffice %u&apos;" modified="2024-05-01T09:30:00Z" count="2"/>
          <bookmark:application name="Files" exec="&apos;nautilus %u&apos;" modified="2024-05-01T09:00:00Z" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
  <bookmark href="https://example.org/page.html" added="2024-05-02T09:00:00Z" modified="2024-05-02T09:00:00Z" visited="2024-05-02T09:00:00Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="text/html"/>
        <bookmark:applications>
          <bookmark:application name="Firefox" exec="&apos;firefox %u&apos;" modified="2024-05-02T09:00:00Z" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
  <bookmark href="file:///tmp/a&amp;b%C3%A9.txt" added="2024-05-03T08:00:00Z" modified="2024-05-03T08:00:00Z" visited="2024-05-03T11:00:00Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="text/plain"/>
        <bookmark:applications>
          <bookmark:application name="gedit" exec="&apos;gedit %u&apos;" modified="2024-05-03T08:00:00Z" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
)";

// Microseconds for a time that the parser must accept; a refused time is recorded as a test
// failure and gives 0.
int64_t Us(const char* szTime) {
  int64_t n = 0;
  EXPECT_TRUE(ParseIso8601(szTime, &n)) << szTime;
  return n;
}

TEST(RecentXbelTest, ReadsTheBookmarksGtkWrites) {
  std::vector<DesktopRecentFile> v;
  bool bComplete = false;
  // The https bookmark is dropped because it is not a local file, so two of the three bookmarks
  // remain.
  ASSERT_TRUE(ParseRecentXbel(kGtkXbel, &v, &bComplete));
  EXPECT_TRUE(bComplete);
  // The first record's time is its modified time (09:30), which is newer than its visited time
  // (09:00:00.1). Applications are listed by name in file order. The third href is entity-decoded
  // before it is URI-decoded: "&amp;" becomes '&' and %C3%A9 becomes the two bytes C3 A9.
  const std::vector<DesktopRecentFile> vWant = {
      {"/home/ann/Documents/report 2024.odt",
       Us("2024-05-01T09:30:00Z"),
       RecentSource::kXbel,
       {"LibreOffice", "Files"}},
      // The newer of modified and visited counts.
      {"/tmp/a&b\xC3\xA9.txt", Us("2024-05-03T11:00:00Z"), RecentSource::kXbel, {"gedit"}},
  };
  EXPECT_EQ(v, vWant);
}

struct XbelCase {
  const char* szName;
  std::string strText;
  // The value ParseRecentXbel returns.
  bool bXbel;                       // answered as an XBEL document
  bool bComplete;                   // the root closed
  std::vector<std::string> vPaths;  // in file order
};

class RecentXbelCaseTest : public ::testing::TestWithParam<XbelCase> {};

TEST_P(RecentXbelCaseTest, Reads) {
  std::vector<DesktopRecentFile> v;
  // bComplete is preset to the opposite of the expected value, so the check proves that the parser
  // writes it on every outcome, failure included.
  bool bComplete = !GetParam().bComplete;
  EXPECT_EQ(ParseRecentXbel(GetParam().strText, &v, &bComplete), GetParam().bXbel);
  EXPECT_EQ(bComplete, GetParam().bComplete);
  std::vector<std::string> vPaths;
  for (const DesktopRecentFile& f : v) vPaths.push_back(f.strPath);
  EXPECT_EQ(vPaths, GetParam().vPaths);
}

// An XML declaration and an opened root; cases append bookmarks and, when they want a complete
// file, the closing "</xbel>".
const std::string kHead = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n";

// Input that is not XBEL, or is binary, returns false. A root that never closes leaves bComplete
// false but keeps the bookmarks read so far, including "/two" whose opening tag was whole, while a
// bookmark cut inside its own tag ("hr") is lost. Duplicates are kept here and merged later by
// SortDesktopRecent. Bookmarks inside a folder are read, single quotes are accepted, and bookmarks
// after "</xbel>" are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecentXbelCaseTest,
    ::testing::Values(
        XbelCase{"Empty", "", false, false, {}},
        XbelCase{"NotXbel",
                 "<?xml version=\"1.0\"?><html><bookmark href=\"file:///a\"/></html>",
                 false,
                 false,
                 {}},
        XbelCase{"Binary", std::string("\x00\xff<\x01>", 5), false, false, {}},
        XbelCase{"NoBookmarks", kHead + "</xbel>", true, true, {}},
        XbelCase{"SelfClosedWithoutTimes",
                 kHead + "<bookmark href=\"file:///a\"/><bookmark href='file:///b' /></xbel>",
                 true,
                 true,
                 {"/a", "/b"}},
        XbelCase{"NestedInFolder",
                 kHead + "<folder><title>x</title><bookmark href=\"file:///f\"></bookmark>"
                         "</folder></xbel>",
                 true,
                 true,
                 {"/f"}},
        XbelCase{"Duplicates",
                 kHead + "<bookmark href=\"file:///d\"/><bookmark href=\"file:///d\"/></xbel>",
                 true,
                 true,
                 {"/d", "/d"}},
        XbelCase{"BadUrisSkipped",
                 kHead + "<bookmark href=\"file:///x%2Fy\"/><bookmark/><bookmark href=\"\"/>"
                         "<bookmark href=\"trash:///t\"/><bookmark href=\"file:///ok\"/></xbel>",
                 true,
                 true,
                 {"/ok"}},
        XbelCase{"TruncatedInsideABookmark",
                 kHead + "<bookmark href=\"file:///one\" added=\"2024-01-01T00:00:00Z\"><info>"
                         "</info></bookmark><bookmark href=\"file:///two\"><info><metad",
                 true,
                 false,
                 {"/one", "/two"}},
        XbelCase{"TruncatedInsideATag",
                 kHead + "<bookmark href=\"file:///one\"/><bookmark hr",
                 true,
                 false,
                 {"/one"}},
        XbelCase{"BookmarksAfterTheRootIgnored",
                 kHead + "</xbel><bookmark href=\"file:///late\"/>",
                 true,
                 true,
                 {}}));

TEST(RecentXbelTest, AnEntryWithoutTimesIsOlderThanAnyWithOne) {
  std::vector<DesktopRecentFile> v;
  bool bComplete = false;
  // The second bookmark's modified time "bad" is ignored, so its added time decides; the first
  // bookmark has no time at all.
  ASSERT_TRUE(ParseRecentXbel(
      kHead + "<bookmark href=\"file:///none\"/>"
              "<bookmark href=\"file:///added\" added=\"2001-01-01T00:00:00Z\" modified=\"bad\"/>"
              "</xbel>",
      &v, &bComplete));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].nTimeUs, 0);
  EXPECT_EQ(v[1].nTimeUs, Us("2001-01-01T00:00:00Z"));
  // With no existence check given (nullptr) both records stay, and the one with a real time sorts
  // ahead of the one with time 0.
  SortDesktopRecent(&v, 15, nullptr);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].strPath, "/added");
}

// ---------------------------------------------------------------- KDE

struct KdeCase {
  const char* szName;
  std::string strText;
  // Whether ParseKdeRecentEntry reports a local file.
  bool bLocal;
  std::string strPath;
  std::vector<std::string> vApps;
};

class KdeEntryTest : public ::testing::TestWithParam<KdeCase> {};

TEST_P(KdeEntryTest, ReadsTheLinkEntry) {
  DesktopRecentFile file;
  // "/home/ann" is the home directory used for '~', $HOME and relative paths.
  EXPECT_EQ(ParseKdeRecentEntry(GetParam().strText, "/home/ann", &file), GetParam().bLocal);
  // The source is set to kKde even when the entry is refused.
  EXPECT_EQ(file.source, RecentSource::kKde);
  if (GetParam().bLocal) {
    EXPECT_EQ(file.strPath, GetParam().strPath);
    EXPECT_EQ(file.vApps, GetParam().vApps);
  }
}

// A Link-type group without a URL line; each case appends its own URL line.
const std::string kKdeHead = "[Desktop Entry]\nName=x\nType=Link\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, KdeEntryTest,
    ::testing::Values(
        KdeCase{"FileUrl",
                kKdeHead + "URL[$e]=file:///home/ann/Notes%20A.txt\nX-KDE-LastOpenedWith=kate\n",
                true,
                "/home/ann/Notes A.txt",
                {"kate"}},
        KdeCase{"PlainUrlKey", kKdeHead + "URL=file:///srv/b.pdf\n", true, "/srv/b.pdf", {}},
        KdeCase{"AbsolutePath", kKdeHead + "URL=/srv/c d.txt\n", true, "/srv/c d.txt", {}},
        KdeCase{"RelativePath",
                kKdeHead + "URL=Documents/e.txt\n",
                true,
                "/home/ann/Documents/e.txt",
                {}},
        KdeCase{"Tilde", kKdeHead + "URL[$e]=~/f.txt\n", true, "/home/ann/f.txt", {}},
        KdeCase{
            "HomeVariable", kKdeHead + "URL[$e]=$HOME/g\\sh.txt\n", true, "/home/ann/g h.txt", {}},
        KdeCase{"RemoteUrl", kKdeHead + "URL=https://example.org/a\n", false, "", {}},
        KdeCase{"SmbUrl", kKdeHead + "URL=smb://server/share/a\n", false, "", {}},
        KdeCase{"NoUrl", kKdeHead, false, "", {}},
        KdeCase{"UrlInOtherGroup", "[Other]\nURL=file:///a\n", false, "", {}},
        KdeCase{"HomeAlone", kKdeHead + "URL=~\n", false, "", {}}));

// ---------------------------------------------------------------- merging

DesktopRecentFile File(const char* szPath, int64_t nTime) {
  // A record with only the path and time set; the source and applications keep their defaults.
  DesktopRecentFile f;
  f.strPath = szPath;
  f.nTimeUs = nTime;
  return f;
}

std::vector<std::string> Paths(const std::vector<DesktopRecentFile>& v) {
  std::vector<std::string> vPaths;
  for (const DesktopRecentFile& f : v) vPaths.push_back(f.strPath);
  return vPaths;
}

TEST(SortDesktopRecentTest, NewestFirstOncePerPathOnlyFilesThereAtMostMax) {
  // "/a" appears twice, at 10 and 50; "/c" and "/d" share the time 20, and "/d" comes later in the
  // input.
  std::vector<DesktopRecentFile> v = {File("/a", 10), File("/b", 30), File("/gone", 40),
                                      File("/a", 50), File("/c", 20), File("/d", 20),
                                      File("/e", 5)};
  std::vector<std::string> vAsked;
  // The check is asked newest first and once per path: /a (50), /gone (40, refused), /b (30), /d
  // (20), /c (20). That fills the bound of 4, so "/e" at 5 is never asked and the older "/a"
  // record is never asked again.
  SortDesktopRecent(&v, 4, [&vAsked](const std::string& s) {
    vAsked.push_back(s);
    return s != "/gone";
  });
  // /a at its newest; equal times: the later record first; /e is not asked.
  EXPECT_EQ(Paths(v), (std::vector<std::string>{"/a", "/b", "/d", "/c"}));
  EXPECT_EQ(v[0].nTimeUs, 50);
  EXPECT_EQ(vAsked, (std::vector<std::string>{"/a", "/gone", "/b", "/d", "/c"}));
}

// The sources point into a temporary directory (XBEL file, KDE folder, home), and Read passes an
// existence check that accepts every path, so results never depend on which files exist on the
// machine.
class ReadDesktopRecentTest : public ::testing::Test {
 protected:
  DesktopRecentSources Sources() const {
    return {(dir_.path() / "recently-used.xbel").string(),
            (dir_.path() / "RecentDocuments").string(), "/home/ann"};
  }
  // nMax defaults to 15; pvProblems may be null.
  std::vector<DesktopRecentFile> Read(std::vector<std::string>* pvProblems, size_t nMax = 15) {
    return ReadDesktopRecent(
        Sources(), nMax, [](const std::string&) { return true; }, pvProblems);
  }
  TempDir dir_;
};

TEST_F(ReadDesktopRecentTest, MissingSourcesAreNoProblem) {
  std::vector<std::string> vProblems;
  // Neither the XBEL file nor the KDE folder exists, so the result is empty and no problem is
  // reported.
  EXPECT_TRUE(Read(&vProblems).empty());
  EXPECT_TRUE(vProblems.empty());
}

TEST_F(ReadDesktopRecentTest, MergesBothSourcesNewestFirst) {
  WriteFile(dir_.path() / "recently-used.xbel", kGtkXbel);
  fs::create_directories(dir_.path() / "RecentDocuments");
  WriteFile(dir_.path() / "RecentDocuments/k.txt.desktop",
            kKdeHead + "URL[$e]=file:///home/ann/k.txt\n");
  // This file lacks the ".desktop" ending, so "/nope" must not appear in the result.
  WriteFile(dir_.path() / "RecentDocuments/not-an-entry.txt", kKdeHead + "URL=/nope\n");
  // The KDE entry's time is its file's: between the two GTK bookmarks.
  const auto tKde = fs::file_time_type::clock::now();
  fs::last_write_time(dir_.path() / "RecentDocuments/k.txt.desktop", tKde);
  std::vector<std::string> vProblems;
  std::vector<DesktopRecentFile> v = Read(&vProblems);
  EXPECT_TRUE(vProblems.empty());
  // The KDE entry was written now, after both GTK bookmarks of 2024.
  EXPECT_EQ(Paths(v), (std::vector<std::string>{"/home/ann/k.txt", "/tmp/a&b\xC3\xA9.txt",
                                                "/home/ann/Documents/report 2024.odt"}));
  EXPECT_EQ(v[0].source, RecentSource::kKde);
  // A null problem list is accepted, and a bound of 1 keeps only the newest record.
  EXPECT_EQ(Read(nullptr, 1).size(), 1u);
}

TEST_F(ReadDesktopRecentTest, ADamagedXbelFileIsSkippedWithOneProblem) {
  // The text holds a bookmark tag but is not XML, so no record is kept and exactly one problem
  // names the file.
  WriteFile(dir_.path() / "recently-used.xbel",
            "{\"not\": \"xml\"} <bookmark href=\"file:///a\"/>");
  std::vector<std::string> vProblems;
  EXPECT_TRUE(Read(&vProblems).empty());
  ASSERT_EQ(vProblems.size(), 1u);
  EXPECT_NE(vProblems[0].find("recently-used.xbel"), std::string::npos) << vProblems[0];
}

TEST_F(ReadDesktopRecentTest, AnXbelFileCutShortKeepsItsCompleteBookmarks) {
  const std::string strText(kGtkXbel);
  // Cutting at "gedit" ends inside the third bookmark's applications, after its opening tag is
  // complete. That bookmark is kept, the https one is dropped, and two records remain, with one
  // "ends early" problem.
  WriteFile(dir_.path() / "recently-used.xbel", strText.substr(0, strText.find("gedit")));
  std::vector<std::string> vProblems;
  EXPECT_EQ(Read(&vProblems).size(), 2u);
  ASSERT_EQ(vProblems.size(), 1u);
  EXPECT_NE(vProblems[0].find("ends early"), std::string::npos) << vProblems[0];
}

TEST_F(ReadDesktopRecentTest, AnUnreadableSourceIsOneProblem) {
  // A folder where the file should be.
  fs::create_directories(dir_.path() / "recently-used.xbel");
  std::vector<std::string> vProblems;
  // Reading a directory fails, so the result is empty and one "cannot be read" problem is
  // reported.
  EXPECT_TRUE(Read(&vProblems).empty());
  ASSERT_EQ(vProblems.size(), 1u);
  EXPECT_NE(vProblems[0].find("cannot be read"), std::string::npos) << vProblems[0];
}

TEST_F(ReadDesktopRecentTest, ATwentyMiBFileIsReadUpToItsLimit) {
  // 20 MiB of bookmarks: those in the first 16 MiB count.
  std::string strText = kHead;
  // Each bookmark is roughly 1 KiB because of the 900-blank pad, so about twenty thousand are
  // written; the seconds cycle through 10 to 59 (10 + n % 50) so every time is valid.
  const std::string strPad(900, ' ');
  size_t nWritten = 0;
  // 20 << 20 is 20971520 bytes; the parser's limit is 16 << 20, or 16777216.
  while (strText.size() < (size_t{20} << 20)) {
    strText += "<bookmark href=\"file:///big/" + std::to_string(nWritten) +
               "\" modified=\"2024-01-01T00:00:" + std::to_string(10 + nWritten % 50) + "Z\">" +
               strPad + "</bookmark>\n";
    ++nWritten;
  }
  strText += "</xbel>\n";
  WriteFile(dir_.path() / "recently-used.xbel", strText);
  std::vector<DesktopRecentFile> vAll;
  bool bComplete = true;
  // Even on the whole text the parser stops at 16 MiB, so the root's close is never seen and
  // bComplete turns false.
  ASSERT_TRUE(ParseRecentXbel(strText, &vAll, &bComplete));
  EXPECT_FALSE(bComplete);
  // The bookmarks that start within the first 16 MiB (the last one's tag
  // may be cut).
  const std::string_view svRead = std::string_view(strText).substr(0, size_t{16} << 20);
  size_t nStarted = 0;
  for (size_t n = svRead.find("<bookmark "); n != std::string_view::npos;
       n = svRead.find("<bookmark ", n + 1))
    ++nStarted;
  EXPECT_LT(nStarted, nWritten);
  // The last bookmark started may be cut inside its tag and lost, so vAll holds either every
  // started bookmark or one fewer.
  EXPECT_GE(vAll.size() + 1, nStarted);
  EXPECT_LE(vAll.size(), nStarted);
  std::vector<std::string> vProblems;
  // The bound of 1000000 is above the bookmark count and every path is distinct, so nothing is
  // trimmed and the count must equal the parser's.
  std::vector<DesktopRecentFile> v = Read(&vProblems, 1000000);
  EXPECT_EQ(v.size(), vAll.size());
  ASSERT_EQ(vProblems.size(), 1u);
  EXPECT_NE(vProblems[0].find("larger than 16 MiB"), std::string::npos) << vProblems[0];
}

}  // namespace
