// The desktop's recent-files list (recently-used.xbel) read into the sorted,
// de-duplicated list the toolbar shows, against GLib's own reader
// (g_bookmark_file_load_from_file, then each bookmark's URI, times and
// applications read back, the URI made a path and the list sorted the same
// way). The file: 1,000 bookmarks as GTK writes them, 2 to 5 applications
// each, their URIs escaped, each URI once (GLib refuses a file that holds
// one twice).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/desktop_recent.h"

namespace {

using corvane::platform::DesktopRecentFile;

const char* const kApps[] = {"gedit",  "Files",        "LibreOffice", "Firefox",
                             "Evince", "Image Viewer", "Text Editor", "GIMP"};

// Draws a random timestamp such as "2024-07-13T09:41:05.000123Z"; the day stops at 28 so every
// month is valid, and the 27-character text fits the 40-byte buffer.
std::string Time(std::mt19937& rng) {
  char sz[40];
  snprintf(sz, sizeof sz, "2024-%02u-%02uT%02u:%02u:%02u.%06uZ", 1 + rng() % 12, 1 + rng() % 28,
           rng() % 24, rng() % 60, rng() % 60, rng() % 1000000);
  return sz;
}

// The generated file's path (written once).
const std::string& XbelFile() {
  // The lambda runs once, on the first call, so both benchmarks parse the same file and its
  // generation is never timed.
  static const std::string strPath = [] {
    char szDir[] = "/tmp/bench-recent-XXXXXX";
    if (mkdtemp(szDir) == nullptr) abort();
    std::string strFile = std::string(szDir) + "/recently-used.xbel";
    // A fixed seed gives the same dates and application counts on every run.
    std::mt19937 rng(42);
    std::string strText =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\"\n"
        "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
        "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n>\n";
    for (int i = 0; i < 1000; ++i) {
      const int nFile = i;
      // The folder number cycles through 37 values, and the space and "é" are percent-escaped as
      // GTK writes them; the file number nFile keeps every URI distinct, which GLib's loader
      // needs.
      const std::string strUri = "file:///home/ann/Documents/Project%20" +
                                 std::to_string(nFile % 37) + "/r%C3%A9sum%C3%A9-" +
                                 std::to_string(nFile) + ".odt";
      const std::string strAdded = Time(rng), strModified = Time(rng), strVisited = Time(rng);
      strText += "  <bookmark href=\"" + strUri + "\" added=\"" + strAdded + "\" modified=\"" +
                 strModified + "\" visited=\"" + strVisited +
                 "\">\n    <info>\n      <metadata owner=\"http://freedesktop.org\">\n"
                 "        <mime:mime-type type=\"application/vnd.oasis.opendocument.text\"/>\n"
                 "        <bookmark:applications>\n";
      // Each bookmark lists 2 to 5 applications.
      const unsigned nApps = 2 + rng() % 4;
      for (unsigned k = 0; k < nApps; ++k) {
        const char* szApp = kApps[(i + k * 3) % 8];
        // The exec attribute holds the quoted command "'name %u'" with the quotes written as
        // &apos; entities.
        strText += std::string("          <bookmark:application name=\"") + szApp +
                   "\" exec=\"&apos;" + szApp + " %u&apos;\" modified=\"" + Time(rng) +
                   "\" count=\"" + std::to_string(1 + rng() % 9) + "\"/>\n";
      }
      strText +=
          "        </bookmark:applications>\n      </metadata>\n    </info>\n  </bookmark>\n";
    }
    strText += "</xbel>\n";
    // The "e" flag opens the file close-on-exec under glibc.
    FILE* pf = fopen(strFile.c_str(), "wbe");
    if (pf == nullptr || fwrite(strText.data(), 1, strText.size(), pf) != strText.size()) abort();
    fclose(pf);
    // The directory goes into a static because the atexit callback is a captureless lambda and can
    // reach only static data.
    static const std::string strDir = szDir;
    atexit([] {
      unlink((strDir + "/recently-used.xbel").c_str());
      rmdir(strDir.c_str());
    });
    return strFile;
  }();
  return strPath;
}

void BM_DesktopRecent_Ours(benchmark::State& state) {
  // Only the first source is the generated file; the other two are empty strings.
  const corvane::platform::DesktopRecentSources sources{XbelFile(), "", ""};
  for (auto _ : state) {
    // A limit of 1000 and a predicate that accepts every path, so all bookmarks should come back;
    // any other count aborts the run.
    std::vector<DesktopRecentFile> v = corvane::platform::ReadDesktopRecent(
        sources, 1000, [](const std::string&) { return true; }, nullptr);
    if (v.size() != 1000) abort();
    benchmark::DoNotOptimize(v.data());
  }
}

void BM_DesktopRecent_Peer(benchmark::State& state) {
  for (auto _ : state) {
    // The peer's timing covers creating, loading and freeing the whole GBookmarkFile in every
    // iteration, as a fresh read of the file would.
    GBookmarkFile* pFile = g_bookmark_file_new();
    if (!g_bookmark_file_load_from_file(pFile, XbelFile().c_str(), nullptr)) abort();
    gsize nUris = 0;
    gchar** ppszUris = g_bookmark_file_get_uris(pFile, &nUris);
    std::vector<DesktopRecentFile> v;
    v.reserve(nUris);
    for (gsize i = 0; i < nUris; ++i) {
      // Decoding the URI turns "%20" and "%C3%A9" back into a space and "é"; a URI that does not
      // decode is skipped.
      gchar* szPath = g_filename_from_uri(ppszUris[i], nullptr, nullptr);
      if (szPath == nullptr) continue;
      DesktopRecentFile f;
      f.strPath = szPath;
      g_free(szPath);
      GDateTime* pModified = g_bookmark_file_get_modified_date_time(pFile, ppszUris[i], nullptr);
      GDateTime* pVisited = g_bookmark_file_get_visited_date_time(pFile, ppszUris[i], nullptr);
      // A bookmark's time is the later of its modified and visited dates, in microseconds since
      // the epoch; a missing date counts as 0.
      f.nTimeUs = std::max(
          pModified
              ? g_date_time_to_unix(pModified) * 1000000 + g_date_time_get_microsecond(pModified)
              : 0,
          pVisited ? g_date_time_to_unix(pVisited) * 1000000 + g_date_time_get_microsecond(pVisited)
                   : 0);
      gsize nApps = 0;
      gchar** ppszApps = g_bookmark_file_get_applications(pFile, ppszUris[i], &nApps, nullptr);
      for (gsize k = 0; k < nApps; ++k) f.vApps.emplace_back(ppszApps[k]);
      g_strfreev(ppszApps);
      v.push_back(std::move(f));
    }
    g_strfreev(ppszUris);
    g_bookmark_file_free(pFile);
    // Sorted newest first; there is no de-duplication step because the file holds each URI once.
    std::sort(v.begin(), v.end(), [](const DesktopRecentFile& a, const DesktopRecentFile& b) {
      return a.nTimeUs > b.nTimeUs;
    });
    if (v.size() != 1000) abort();
    benchmark::DoNotOptimize(v.data());
  }
}

// Both report in microseconds and use the default CPU time.
BENCHMARK(BM_DesktopRecent_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DesktopRecent_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
