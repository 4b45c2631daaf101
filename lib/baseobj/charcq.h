// CharCQ: a circular queue of up to 8,095 characters, each with a tag byte
// (its "direction"). The scanner keeps two for looking ahead; it is also a
// class of its own.
//
// Layout: szQ and arcDirection are parallel arrays of kQueueSize bytes. nH
// is the next write position, nT the next read position; the queue is empty
// when nH == nT, so it holds at most kQueueSize - 1 characters. nPeek is the
// position of the last peeked character, -1 when none. nCookie is the
// caller's own value.
//
// Invariants: 0 <= nH, nT < kQueueSize; nPeek is -1 or in [0, kQueueSize).
// Every position a caller passes in is reduced modulo kQueueSize (a proper
// modulo: never negative), so no operation reads or writes outside the
// arrays.
//
// Threading: none; use a queue from one thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <iosfwd>

#include <palladin/util/createable.h>
#include <palladin/util/export.h>

namespace palladin {

class PALLADIN_API CharCQ : public Createable {
 public:
  static constexpr int kQueueSize = 8096;
  static constexpr int kMaxChars = kQueueSize - 1;

  // Empty, nPeek -1, nCookie = nCookie. The arrays start zeroed.
  explicit CharCQ(int nCookie = 0);
  CharCQ(const CharCQ& cq);
  CharCQ& operator=(const CharCQ& cq);
  ~CharCQ() override = default;

  // Empties the queue, nPeek -1, nCookie = nCookie (the arrays keep their
  // bytes).
  void Clear(int nCookie);

  int16_t IsMT() const { return nH == nT ? 1 : 0; }
  // Number of queued characters: (nH - nT) modulo kQueueSize.
  int QSize() const { return Mod(nH - nT); }

  // Stores c (and the tag) at nH and advances it; a full queue drops its
  // oldest character. nPeek becomes -1.
  void PutChar(char c, int nDirection);
  // As above; the tag at that position is left as it was.
  void PutChar(char c);
  // PutChar(c, nDirection) for every character of szText (null: nothing).
  void PutString(const char* szText, int nDirection);
  // Puts c in front so that it is read next; a full queue drops its newest
  // character. nPeek becomes -1.
  void InsertChar(char c);
  // Inserts szText so that it is read next, in its order.
  void InsertString(const char* szText);

  // Removes and returns the next character (and its tag through
  // pnDirection when not null); 0 when empty. nPeek becomes -1.
  char GetChar(int* pnDirection);
  char GetChar() { return GetChar(nullptr); }
  // The next character without removing it; nPeek becomes nT. 0 when
  // empty.
  char PeekChar(int* pnDirection);
  char PeekChar() { return PeekChar(nullptr); }
  // 0 when empty; without a previous peek acts as PeekChar; otherwise
  // advances nPeek and returns the character there (and its tag). Stepping
  // past the queued characters returns 0 and leaves nPeek where it was.
  char PeekNextChar(int* pnDirection);

  // The character i positions after nT (modulo kQueueSize).
  char operator[](int i) const { return szQ[Mod(nT + i)]; }

  // 1 when c is among the queued characters.
  int16_t IsInSet(char c) const;
  // Rebuilds the queue without c, packed from position 0 (nT 0, nH the
  // remaining count; tags are not moved).
  void RemoveFromSet(char c);

  // Copies the queued characters in order into szOut and a terminator
  // (QSize() + 1 bytes: at most kQueueSize). nPeek becomes -1.
  void GetQueue(char* szOut);
  // Bounded form: at most nOutSize - 1 characters and a terminator
  // (nothing when nOutSize is 0). Returns QSize().
  int GetQueue(char* szOut, size_t nOutSize);
  // Replaces the contents with szText from position 0; only the first
  // kMaxChars characters are kept. Null empties the queue.
  void SetQueue(const char* szText);

  // Copies the characters of szQ up to a terminator, at most kQueueSize
  // bytes (a terminator is stored after them when there is room).
  void _set_szQ(const char* szText);
  // Copies min(nCount, kQueueSize) raw bytes into the front of szQ.
  void _set_szQ(const char* pcData, size_t nCount);
  // Copies min(nCount, kQueueSize) tag bytes into the front of
  // arcDirection.
  void _set_arcDirection(const char* pcData, size_t nCount);
  const char* _get_szQ() const { return szQ; }
  const char* _get_arcDirection() const { return arcDirection; }

  int _get_nH() const { return nH; }
  int _get_nT() const { return nT; }
  int _get_nPeek() const { return nPeek; }
  int _get_nCookie() const { return nCookie; }
  // Positions are taken modulo kQueueSize.
  void _set_nH(int n) { nH = Mod(n); }
  void _set_nT(int n) { nT = Mod(n); }
  // Any negative value means "none" (-1).
  void _set_nPeek(int n) { nPeek = n < 0 ? -1 : Mod(n); }
  void _set_nCookie(int n) { nCookie = n; }
  int GetCookie() const { return nCookie; }
  void SetCookie(int n) { nCookie = n; }

  // "CharCQ Contents: (length <n>)\n{\n", then " (<j>, <c>), " per
  // character with a line feed after every sixth, then "\n}\n".
  void DumpSet(std::ostream* pos) const;

 private:
  static int Mod(int n) {
    int m = n % kQueueSize;
    return m < 0 ? m + kQueueSize : m;
  }

  char szQ[kQueueSize];           // the characters
  char arcDirection[kQueueSize];  // one tag per character
  int nH;                         // next write position
  int nT;                         // next read position
  int nPeek;                      // last peeked position, -1 when none
  int nCookie;                    // the caller's value
};

}  // namespace palladin
