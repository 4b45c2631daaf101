// The XML fuzz targets' plain model of reference decoding: the five
// predefined references, decoded one by one from the left; anything else
// (an unknown or cut reference) is kept as it stands. Slow and obvious on
// purpose, to check the reader's fast decoding against.
#pragma once

#include <string.h>

#include <string>

inline std::string PlainDecodeReferences(const std::string& s) {
  static const struct {
    const char* szRef;  // the reference
    char c;             // the character it stands for
  } rgref[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string r;
  for (size_t k = 0; k < s.size();) {
    bool bDone = false;
    for (const auto& ref : rgref) {
      const size_t n = strlen(ref.szRef);
      if (s.compare(k, n, ref.szRef) == 0) {
        r += ref.c;
        k += n;
        bDone = true;
        break;
      }
    }
    if (!bDone) r += s[k++];
  }
  return r;
}
