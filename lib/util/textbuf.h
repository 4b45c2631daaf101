// Bounded appends into terminated text buffers, shared by the reporting code
// of the library. Internal: not installed.
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <string.h>

namespace palladin {

// Appends sz to the terminated text in szBuf of nSize bytes, cutting it so
// that the result keeps a terminator. An absent sz or nSize 0 does nothing.
inline void AppendBounded(char* szBuf, size_t nSize, const char* sz) {
  if (sz == nullptr || nSize == 0) return;
  size_t nUsed = strnlen(szBuf, nSize - 1);
  size_t nRoom = nSize - 1 - nUsed;
  size_t nAdd = strnlen(sz, nRoom);
  memcpy(szBuf + nUsed, sz, nAdd);
  szBuf[nUsed + nAdd] = '\0';
}

// Appends the decimal text of n ("C" formatting) as AppendBounded does.
inline void AppendLong(char* szBuf, size_t nSize, long n) {
  char rgc[24];
  snprintf(rgc, sizeof rgc, "%ld", n);
  AppendBounded(szBuf, nSize, rgc);
}

}  // namespace palladin
