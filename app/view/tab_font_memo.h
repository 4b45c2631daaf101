// Remembers, between starts, which font step the tab captions were fitted
// to, so that a start with the same font, screen and captions sets that
// step at once instead of trying sizes (every size tried costs a font
// engine of its own, a noticeable part of the window's start-up).
//
// What is remembered. Pairs of a key and a step: the key is an opaque text
// that the window makes of everything the fit depends on (the font, the
// screen's resolution, the captions, the width allowed); the step is the
// number of half points the captions' font went down. The newest
// kTabFontMemoEntries pairs are kept, newest first.
//
// The file. A text file, by default <cache>/corvane/vantrel-tab-font
// ($XDG_CACHE_HOME, else ~/.cache):
//
//   vantrel tab font 1
//   <step><TAB><key>
//   ...
//
// A step is 1-3 decimal digits; a key is printable text without tabs or
// line ends (MakeTabFontKey makes it so). The file is a cache: one that is
// missing, longer than kTabFontMemoMaxBytes, or not exactly in this form is
// ignored as a whole (and replaced at the next Remember); nothing in it is
// trusted beyond being a step to try first.
//
// Ownership and threading. Plain values; the file is read and written on
// the caller's thread. Two toolbars writing at once each replace the file
// whole (write to a temporary file, then rename), so the file is always
// one writer's version.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::vantrel {

// The most pairs the memo keeps.
inline constexpr size_t kTabFontMemoEntries = 8;
// The longest memo file read, in bytes (a longer one is ignored).
inline constexpr size_t kTabFontMemoMaxBytes = 8192;
// The largest step the memo holds.
inline constexpr int kTabFontMemoMaxStep = 999;

// One remembered fit.
struct TabFontMemoEntry {
  int nStep = 0;       // half points below the whole font, 0..kTabFontMemoMaxStep
  std::string strKey;  // MakeTabFontKey's text
};

// Returns the entries of a memo file's text, newest first. Returns false
// (and leaves *pvEntries empty) when the text is not a memo: wrong first
// line, a line without a step and a tab, a step out of range, a key with a
// control character, more than kTabFontMemoEntries entries, or more than
// kTabFontMemoMaxBytes bytes. An empty list of entries is a memo.
bool ParseTabFontMemo(std::string_view svText, std::vector<TabFontMemoEntry>* pvEntries);

// The text of a memo file holding vEntries (at most kTabFontMemoEntries of
// them are written).
// REQUIRES: each entry's step in 0..kTabFontMemoMaxStep and its key made by
// MakeTabFontKey.
std::string FormatTabFontMemo(const std::vector<TabFontMemoEntry>& vEntries);

// Joins parts into a key: the parts are separated by '|' and every control
// character (tabs and line ends included) becomes '?'.
std::string MakeTabFontKey(const std::vector<std::string>& vParts);

class TabFontMemo {
 public:
  // strPath is the memo file; an empty path remembers nothing.
  explicit TabFontMemo(std::string strPath) : strPath_(std::move(strPath)) {}

  // The memo file of the user's cache directory ($XDG_CACHE_HOME when it is
  // an absolute path, else $HOME/.cache): .../corvane/vantrel-tab-font.
  // Empty when neither is known.
  static std::string DefaultPath();

  // Returns the step remembered for strKey, or -1 when there is none (no
  // file, no such key, or a file that is not a memo).
  int Recall(const std::string& strKey) const;

  // Remembers nStep for strKey as the newest pair, dropping an older pair
  // of the same key and the oldest beyond kTabFontMemoEntries. Creates the
  // file's folder (mode 0700) when missing. Returns false when the file
  // could not be written (the memo is a cache: callers may ignore it).
  // REQUIRES: 0 <= nStep <= kTabFontMemoMaxStep.
  bool Remember(const std::string& strKey, int nStep) const;

  const std::string& _get_strPath() const { return strPath_; }

 private:
  // The file's entries; empty when it is missing or not a memo.
  std::vector<TabFontMemoEntry> Load() const;

  std::string strPath_;  // the memo file; empty: none
};

}  // namespace corvane::vantrel
