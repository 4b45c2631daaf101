// The flex peers of bench_scanner: scanner.l fills the library's Token,
// scanner_plain.l gives plain (class, text, line) records.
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

// A token of the plain peer: the text points into the scanned buffer.
struct PlainToken {
  enum Class : int32_t {
    kWord,         // identifier
    kReserved,     // reserved word (lId holds its identifier)
    kQuoted,       // quoted string, quotes and escapes as written
    kInteger,      // integer in the scanner's forms (decimal, 0x, 0b, exponent)
    kReal,         // number with a fraction
    kComment,      // line or block comment
    kPlaceholder,  // "%s"
    kChar,         // any other single character
  };
  int32_t nClass;      // a Class
  int32_t lId;         // reserved word's identifier, else 0
  const char* pcText;  // the token's text in the buffer (not terminated)
  uint32_t nLength;    // its length
  int32_t nLine;       // 1-based line of its first character
};

// Scans the buffer (which ends with two NUL bytes, counted in the size),
// reporting reserved words as kReserved when bReservedWords is set and as
// kWord otherwise.
void PlainBegin(char* pcBuffer, size_t nSizeWithTwoNuls, bool bReservedWords);
// Fills pt with the next token: 1, or 0 at the end.
int PlainNext(PlainToken& pt);
void PlainEnd();

}  // namespace palladin_bench
