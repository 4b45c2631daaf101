// The flex peer of bench_scanner (scanner.l) and the token helpers it
// shares with the benchmark.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <palladin/baseobj/token.h>

namespace palladin_bench {

// Scans the buffer (which ends with two NUL bytes, counted in the size).
void PeerBegin(char* pcBuffer, size_t nSizeWithTwoNuls);
// Fills tok with the next token: 1, or 0 at the end.
int PeerNext(palladin::Token& tok);
void PeerEnd();

// Position and text setters the peer uses (the token's public setters).
inline void SetPosition(palladin::Token& tok, int32_t nRow, int32_t nCol) {
  tok._set_nRow(static_cast<uint16_t>(nRow > 0xFFFE ? 0xFFFE : nRow));
  tok._set_nCol(static_cast<uint16_t>(nCol > 0xFFFE ? 0xFFFE : nCol));
  tok._set_nRadix(10);
}
inline void SetText(palladin::Token& tok, const char* pc, size_t n, uint16_t nType) {
  tok.SetText(pc, n, nType);
}

}  // namespace palladin_bench
