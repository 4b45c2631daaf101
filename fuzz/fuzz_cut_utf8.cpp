// Fuzzes CutUtf8 and CAddItem::SetField (app/additem.h), which cut entry
// texts read from the registry store and typed into the item dialog. Input:
// two bytes of limit (little-endian), then the text.
// Checks: the result is a prefix of the text, no longer than the limit,
// shorter by at most three bytes than the limit when cut, and valid UTF-8
// whenever the text is; a field is always terminated within its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/additem.h"

using namespace corvane::vantrel;

namespace {

// Whether sv is well-formed UTF-8 (no overlongs, no surrogates, at most
// U+10FFFF).
bool IsValidUtf8(std::string_view sv) {
  size_t i = 0;
  while (i < sv.size()) {
    const unsigned char c = static_cast<unsigned char>(sv[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n > sv.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const unsigned char cc = static_cast<unsigned char>(sv[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
  if (cb < 2) return 0;
  const size_t nMax = static_cast<size_t>(pData[0]) | (static_cast<size_t>(pData[1]) << 8);
  const std::string_view sv(reinterpret_cast<const char*>(pData + 2), cb - 2);
  const std::string_view svCut = CutUtf8(sv, nMax);
  if (svCut.data() != sv.data() || svCut.size() > sv.size()) abort();
  if (sv.size() <= nMax && svCut.size() != sv.size()) abort();
  if (sv.size() > nMax && (svCut.size() > nMax || svCut.size() + 3 < nMax)) abort();
  if (IsValidUtf8(sv) && !IsValidUtf8(svCut)) abort();

  CAddItem item;
  CAddItem::SetField(item.szItemPath, sv);
  const size_t nLen = strnlen(item.szItemPath, kItemFieldSize);
  if (nLen > kItemFieldMax) abort();
  return 0;
}
