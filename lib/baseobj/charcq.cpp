// CharCQ: the circular character queue.

#include <palladin/baseobj/charcq.h>

#include <string.h>

#include <ostream>

namespace palladin {

// Zeroing both arrays gives defined bytes to anything read through operator[] or the _get_
// accessors before a write.
CharCQ::CharCQ(int nCookieIn) : nH(0), nT(0), nPeek(-1), nCookie(nCookieIn) {
  memset(szQ, 0, sizeof szQ);
  memset(arcDirection, 0, sizeof arcDirection);
}

// Both whole arrays are copied, including bytes outside nT..nH, so operator[] and the accessors on
// the copy match the source.
CharCQ::CharCQ(const CharCQ& cq)
    : Createable(cq), nH(cq.nH), nT(cq.nT), nPeek(cq.nPeek), nCookie(cq.nCookie) {
  memcpy(szQ, cq.szQ, sizeof szQ);
  memcpy(arcDirection, cq.arcDirection, sizeof arcDirection);
}

CharCQ& CharCQ::operator=(const CharCQ& cq) {
  // memcpy with the same source and destination is undefined, so self-assignment returns before
  // copying.
  if (&cq == this) return *this;
  memcpy(szQ, cq.szQ, sizeof szQ);
  memcpy(arcDirection, cq.arcDirection, sizeof arcDirection);
  nH = cq.nH;
  nT = cq.nT;
  nPeek = cq.nPeek;
  nCookie = cq.nCookie;
  return *this;
}

void CharCQ::Clear(int nCookieIn) {
  nH = 0;
  nT = 0;
  nPeek = -1;
  nCookie = nCookieIn;
}

void CharCQ::PutChar(char c, int nDirection) {
  // The tag is stored before PutChar(c) advances nH, so it lands at the same position as c.
  arcDirection[nH] = static_cast<char>(nDirection);
  PutChar(c);
}

void CharCQ::PutChar(char c) {
  szQ[nH] = c;
  nH = Mod(nH + 1);
  // Example: with nT 0 and nH 8095, storing at 8095 wraps nH to 0, which equals nT, so nT moves to
  // 1 and the queue keeps 8095 characters.
  if (nH == nT) nT = Mod(nT + 1);  // full: drop the oldest
  nPeek = -1;
}

void CharCQ::PutString(const char* szText, int nDirection) {
  if (szText == nullptr) return;
  for (const char* pc = szText; *pc != '\0'; ++pc) PutChar(*pc, nDirection);
}

void CharCQ::InsertChar(char c) {
  // Mod wraps 0 - 1 to 8095 rather than going negative.
  nT = Mod(nT - 1);
  szQ[nT] = c;
  if (nT == nH) nH = Mod(nH - 1);  // full: drop the newest
  nPeek = -1;
}

void CharCQ::InsertString(const char* szText) {
  if (szText == nullptr) return;
  // Inserting from the last character to the first leaves szText in its order at the front: for
  // "ab", 'b' goes in, then 'a', so 'a' is read first.
  for (size_t i = strlen(szText); i > 0; --i) InsertChar(szText[i - 1]);
}

char CharCQ::GetChar(int* pnDirection) {
  nPeek = -1;
  if (nH == nT) return 0;
  char c = szQ[nT];
  if (pnDirection != nullptr) *pnDirection = arcDirection[nT];
  nT = Mod(nT + 1);
  return c;
}

char CharCQ::PeekChar(int* pnDirection) {
  if (nH == nT) return 0;
  nPeek = nT;
  if (pnDirection != nullptr) *pnDirection = arcDirection[nT];
  return szQ[nT];
}

char CharCQ::PeekNextChar(int* pnDirection) {
  if (nH == nT) return 0;
  // The first PeekNextChar after any other operation starts at nT.
  if (nPeek < 0) return PeekChar(pnDirection);
  int nNext = Mod(nPeek + 1);
  // Stay within the queued characters: nNext == nH is past the last one.
  if (nNext == nH) return 0;
  nPeek = nNext;
  if (pnDirection != nullptr) *pnDirection = arcDirection[nPeek];
  return szQ[nPeek];
}

int16_t CharCQ::IsInSet(char c) const {
  for (int i = nT; i != nH; i = Mod(i + 1))
    if (szQ[i] == c) return 1;
  return 0;
}

void CharCQ::RemoveFromSet(char c) {
  char rgc[kQueueSize];
  int n = 0;
  for (int i = nT; i != nH; i = Mod(i + 1))
    if (szQ[i] != c) rgc[n++] = szQ[i];
  // The kept characters are gathered in a separate buffer because copying within szQ could
  // overwrite unread characters when the queue wraps.
  memcpy(szQ, rgc, static_cast<size_t>(n));
  nT = 0;
  nH = n;
  nPeek = -1;
}

void CharCQ::GetQueue(char* szOut) {
  GetQueue(szOut, kQueueSize);
}

int CharCQ::GetQueue(char* szOut, size_t nOutSize) {
  nPeek = -1;
  int nSize = QSize();
  if (szOut == nullptr || nOutSize == 0) return nSize;
  size_t n = 0;
  // n + 1 < nOutSize keeps a byte for the terminator; nOutSize 4 with 10 queued copies 3
  // characters and still returns 10.
  for (int i = nT; i != nH && n + 1 < nOutSize; i = Mod(i + 1)) szOut[n++] = szQ[i];
  szOut[n] = '\0';
  return nSize;
}

void CharCQ::SetQueue(const char* szText) {
  // Capping at kMaxChars keeps nH below kQueueSize, so a full-length text is not mistaken for an
  // empty queue.
  size_t n = szText != nullptr ? strnlen(szText, kMaxChars) : 0;
  memcpy(szQ, szText != nullptr ? szText : "", n);
  nT = 0;
  nH = static_cast<int>(n);
  nPeek = -1;
}

void CharCQ::_set_szQ(const char* szText) {
  if (szText == nullptr) return;
  size_t n = strnlen(szText, kQueueSize);
  memcpy(szQ, szText, n);
  // nH and nT stay as they were, so only bytes already between them become readable as queued
  // characters.
  if (n < kQueueSize) szQ[n] = '\0';
}

void CharCQ::_set_szQ(const char* pcData, size_t nCount) {
  if (pcData == nullptr) return;
  memcpy(szQ, pcData, nCount < kQueueSize ? nCount : kQueueSize);
}

void CharCQ::_set_arcDirection(const char* pcData, size_t nCount) {
  if (pcData == nullptr) return;
  memcpy(arcDirection, pcData, nCount < kQueueSize ? nCount : kQueueSize);
}

void CharCQ::DumpSet(std::ostream* pos) const {
  if (pos == nullptr) return;
  std::ostream& os = *pos;
  int nSize = QSize();
  os << "CharCQ Contents: (length " << nSize << ")\n{\n";
  for (int j = 0; j < nSize; ++j) {
    os << " (" << j << ", " << szQ[Mod(nT + j)] << ")"
       << ", ";
    if ((j + 1) % 6 == 0) os << '\n';
  }
  os << "\n}\n";
}

}  // namespace palladin
