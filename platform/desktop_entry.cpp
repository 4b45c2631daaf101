// The "[Desktop Entry]" group reader; see desktop_entry.h.
#include "platform/desktop_entry.h"

namespace corvane::platform {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// sv without blanks and carriage returns at either end.
std::string_view TrimLine(std::string_view sv) {
  while (!sv.empty() && (IsBlank(sv.front()) || sv.front() == '\r')) sv.remove_prefix(1);
  while (!sv.empty() && (IsBlank(sv.back()) || sv.back() == '\r')) sv.remove_suffix(1);
  return sv;
}

}  // namespace

void ForEachDesktopEntryKey(std::string_view svText,
                            const std::function<bool(std::string_view, std::string_view)>& fnKey) {
  bool bInGroup = false;
  while (!svText.empty()) {
    const size_t nEnd = svText.find('\n');
    const std::string_view svLine = TrimLine(svText.substr(0, nEnd));
    // A last line without '\n' is taken whole and ends the loop.
    svText.remove_prefix(nEnd == std::string_view::npos ? svText.size() : nEnd + 1);
    if (svLine.empty() || svLine.front() == '#') continue;
    if (svLine.front() == '[') {
      // Any group header switches state. Keys of groups after "[Desktop Entry]" are ignored, and a
      // repeated "[Desktop Entry]" header reports its keys again.
      bInGroup = svLine == "[Desktop Entry]";
      continue;
    }
    if (!bInGroup) continue;
    const size_t nEq = svLine.find('=');
    if (nEq == std::string_view::npos) continue;
    // A false return from fnKey stops the scan at once. Example: " a = b " yields key "a" and
    // value "b".
    if (!fnKey(TrimLine(svLine.substr(0, nEq)), TrimLine(svLine.substr(nEq + 1)))) return;
  }
}

}  // namespace corvane::platform
