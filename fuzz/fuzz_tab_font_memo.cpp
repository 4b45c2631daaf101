// The memo of fitted tab fonts as read back from its file: any bytes must
// give an answer, never a crash or a read past the input; a text taken as a
// memo must be written back to the same text, and nothing longer than the
// limit is ever taken.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/view/tab_font_memo.h"

using namespace corvane::vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
  const std::string_view sv(reinterpret_cast<const char*>(pData), cb);
  std::vector<TabFontMemoEntry> vEntries;
  if (!ParseTabFontMemo(sv, &vEntries)) {
    if (!vEntries.empty()) __builtin_trap();
    return 0;
  }
  if (cb > kTabFontMemoMaxBytes || vEntries.size() > kTabFontMemoEntries) __builtin_trap();
  for (const TabFontMemoEntry& entry : vEntries)
    if (entry.nStep < 0 || entry.nStep > kTabFontMemoMaxStep) __builtin_trap();
  // Steps may carry leading zeros in the input; the written form has none,
  // so compare what the written text reads back as.
  std::vector<TabFontMemoEntry> vAgain;
  if (!ParseTabFontMemo(FormatTabFontMemo(vEntries), &vAgain)) __builtin_trap();
  if (vAgain.size() != vEntries.size()) __builtin_trap();
  for (size_t i = 0; i < vAgain.size(); ++i)
    if (vAgain[i].nStep != vEntries[i].nStep || vAgain[i].strKey != vEntries[i].strKey)
      __builtin_trap();
  return 0;
}
