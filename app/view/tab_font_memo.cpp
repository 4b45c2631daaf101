/*
 * Reads and writes the memo file: a header line, then one line per pair as step, tab, key, newest
 * first. Load reads the file and parses it; any text that is not exactly in that form gives an
 * empty list. Recall searches Load's entries, and Remember moves its pair to the front, trims the
 * list, formats it and replaces the file whole. No entries are kept between calls: each call reads
 * the file again, and the path is the only state.
 */
#include "app/view/tab_font_memo.h"

#include <algorithm>
#include <cassert>

#include "platform/fs.h"
#include "platform/runtime_dir.h"

namespace corvane::vantrel {

namespace {

// The newline belongs to the header, so the first line must match it whole, with nothing after it.
constexpr std::string_view kMemoHeader = "vantrel tab font 1\n";

// Bytes 0x80 and up pass, so keys with UTF-8 text are kept as they are.
bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

}  // namespace

bool ParseTabFontMemo(std::string_view svText, std::vector<TabFontMemoEntry>* pvEntries) {
  pvEntries->clear();
  // Load reads one byte past the limit, so a file that is too long arrives here one byte over and
  // fails this test.
  if (svText.size() > kTabFontMemoMaxBytes) return false;
  if (svText.substr(0, kMemoHeader.size()) != kMemoHeader) return false;
  svText.remove_prefix(kMemoHeader.size());
  std::vector<TabFontMemoEntry> vEntries;
  while (!svText.empty()) {
    const size_t nEnd = svText.find('\n');
    // A last line without its newline, such as the end of a cut-off file, rejects the whole text.
    if (nEnd == std::string_view::npos) return false;  // every line ends with '\n'
    std::string_view svLine = svText.substr(0, nEnd);
    svText.remove_prefix(nEnd + 1);
    const size_t nTab = svLine.find('\t');
    // One to three digits before the tab: "12\tkey" gives nTab 2 and step 12, and the three-digit
    // cap keeps a step at 999 or less.
    if (nTab == std::string_view::npos || nTab == 0 || nTab > 3) return false;
    int nStep = 0;
    for (char c : svLine.substr(0, nTab)) {
      if (c < '0' || c > '9') return false;
      nStep = nStep * 10 + (c - '0');
    }
    std::string_view svKey = svLine.substr(nTab + 1);
    if (std::any_of(svKey.begin(), svKey.end(),
                    [](char c) { return IsControl(static_cast<unsigned char>(c)); }))
      return false;
    // This is tested before the push, so a ninth line makes the whole text fail instead of being
    // dropped.
    if (vEntries.size() == kTabFontMemoEntries) return false;
    vEntries.push_back({nStep, std::string(svKey)});
  }
  *pvEntries = std::move(vEntries);
  return true;
}

std::string FormatTabFontMemo(const std::vector<TabFontMemoEntry>& vEntries) {
  std::string strText(kMemoHeader);
  // Entries past kTabFontMemoEntries are not written.
  for (size_t i = 0; i < vEntries.size() && i < kTabFontMemoEntries; ++i) {
    const TabFontMemoEntry& entry = vEntries[i];
    assert(entry.nStep >= 0 && entry.nStep <= kTabFontMemoMaxStep &&
           "step out of the memo's range");
    assert(std::none_of(entry.strKey.begin(), entry.strKey.end(),
                        [](char c) { return IsControl(static_cast<unsigned char>(c)); }) &&
           "a key not made by MakeTabFontKey");
    strText += std::to_string(entry.nStep);
    strText += '\t';
    strText += entry.strKey;
    strText += '\n';
  }
  return strText;
}

std::string MakeTabFontKey(const std::vector<std::string>& vParts) {
  std::string strKey;
  for (size_t i = 0; i < vParts.size(); ++i) {
    if (i > 0) strKey += '|';
    // A '|' inside a part is kept as it is.
    for (char c : vParts[i]) strKey += IsControl(static_cast<unsigned char>(c)) ? '?' : c;
  }
  return strKey;
}

std::string TabFontMemo::DefaultPath() {
  const std::string strCache = corvane::platform::UserCacheHome();
  if (strCache.empty()) return std::string();
  // With a cache home of "/", the result is "/corvane/vantrel-tab-font" rather than a path
  // starting with two slashes.
  return (strCache == "/" ? std::string() : strCache) + "/corvane/vantrel-tab-font";
}

std::vector<TabFontMemoEntry> TabFontMemo::Load() const {
  std::vector<TabFontMemoEntry> vEntries;
  std::string strText;
  // One byte more than a memo may hold, so that a longer file is seen as such.
  if (strPath_.empty() ||
      corvane::platform::ReadFileHead(strPath_, kTabFontMemoMaxBytes + 1, &strText,
                                      corvane::platform::kReadNoFollow) != 0)
    return vEntries;
  // The result is not needed here: on failure the list is left empty.
  ParseTabFontMemo(strText, &vEntries);
  return vEntries;
}

int TabFontMemo::Recall(const std::string& strKey) const {
  // Only the first match counts, so if one key appears twice, the newer step wins.
  for (const TabFontMemoEntry& entry : Load())
    if (entry.strKey == strKey) return entry.nStep;
  return -1;
}

bool TabFontMemo::Remember(const std::string& strKey, int nStep) const {
  assert(nStep >= 0 && nStep <= kTabFontMemoMaxStep && "step out of the memo's range");
  if (strPath_.empty()) return false;
  std::vector<TabFontMemoEntry> vEntries = Load();
  // Skips the write when the pair is already the newest.
  if (!vEntries.empty() && vEntries.front().strKey == strKey && vEntries.front().nStep == nStep)
    return true;  // already the newest pair
  // Drops every older pair of this key, so the file ends up holding each key once.
  vEntries.erase(std::remove_if(vEntries.begin(), vEntries.end(),
                                [&](const TabFontMemoEntry& e) { return e.strKey == strKey; }),
                 vEntries.end());
  vEntries.insert(vEntries.begin(), {nStep, strKey});
  if (vEntries.size() > kTabFontMemoEntries) vEntries.resize(kTabFontMemoEntries);
  const std::string strText = FormatTabFontMemo(vEntries);
  // Uses the same limit as the parser, so a file that was written can always be read back.
  if (strText.size() > kTabFontMemoMaxBytes) return false;  // keys far longer than the window makes

  const size_t nSlash = strPath_.rfind('/');
  // nSlash > 0 skips making a folder for a path like "/file".
  if (nSlash != std::string::npos && nSlash > 0)
    corvane::platform::MakeFolders(strPath_.substr(0, nSlash), 0700);
  return corvane::platform::WriteFileAtomic(strPath_, strText, 0600) == 0;
}

}  // namespace corvane::vantrel
