// Scanner: tokens with look-ahead, matching, skipping, lines and fields.

#include <stdlib.h>
#include <string.h>

#include <string>

#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/lex.h>

namespace palladin {

namespace {

// A token position from a scanner position (0xFFFF stays "unset").
inline uint16_t TokenPosition(int32_t n) {
  // Clamps the scanner position into 0..0xFFFE, so a position never becomes 0xFFFF, the value that
  // marks an unset position; row 70000 gives 0xFFFE and row -3 gives 0.
  return static_cast<uint16_t>(n < 0 ? 0 : (n > 0xFFFE ? 0xFFFE : n));
}

}  // namespace

// --------------------------------------------------------------------------
// Tokens and look-ahead

Token* Scanner::BuildToken() {
  Token* ptok = new Token();
  // The token is deleted both when the input has ended and when the scan throws, so nothing leaks.
  // Only a token that was actually scanned reaches the caller.
  try {
    if (!ScanInto(*ptok, true)) {
      delete ptok;
      return nullptr;
    }
  } catch (...) {
    delete ptok;
    throw;
  }
  return ptok;
}

void Scanner::DropLookAhead() {
  for (LookAhead& la : rglaToken) {
    delete la.ptok;
    la.ptok = nullptr;
  }
}

// Fills the empty slots in order from 0 and keeps the line-feed and form-feed flags of the scan
// that built each token. False means the input ended first; with nCount 2, slot 0 can still hold a
// token then.
bool Scanner::FillLookAhead(int nCount) {
  for (int i = 0; i < nCount; ++i) {
    if (rglaToken[i].ptok != nullptr) continue;
    Token* ptok = BuildToken();
    if (ptok == nullptr) return false;
    rglaToken[i] = {ptok, bHitLF, bHitFF};
  }
  return true;
}

Token* Scanner::GetTokenPtr() {
  if (rglaToken[0].ptok != nullptr) {
    // Ownership of slot 0 passes to the caller. Slot 1 moves up and its old place is cleared, so
    // no token is held twice.
    Token* ptok = rglaToken[0].ptok;
    rglaToken[0] = rglaToken[1];
    rglaToken[1] = {nullptr, 0, 0};
    return ptok;
  }
  return BuildToken();
}

int16_t Scanner::GetToken(Token* ptokOut) {
  if (ptokOut == nullptr) return 0;
  if (rglaToken[0].ptok != nullptr) {
    Token* ptok = GetTokenPtr();
    *ptokOut = *ptok;
    delete ptok;
    return 1;
  }
  // The target keeps its own row and column: the scan does not write them.
  bool bGot;
  try {
    // Passing false leaves the target's row and column untouched.
    bGot = ScanInto(*ptokOut, false);
  } catch (...) {
    ptokOut->UnInitialize();  // leaves the position alone
    throw;
  }
  return bGot ? 1 : 0;
}

Token* Scanner::PeekTokenPtr() {
  // The pointer stays the scanner's and is valid only until the token is consumed or dropped.
  return FillLookAhead(1) ? rglaToken[0].ptok : nullptr;
}

int16_t Scanner::PeekToken(Token* ptokOut) {
  Token* ptok = PeekTokenPtr();
  if (ptok == nullptr) return 0;
  if (ptokOut != nullptr) *ptokOut = *ptok;
  return 1;
}

Token* Scanner::PeekToken2AheadPtr() {
  // Null at the end even when slot 0 holds a token, because both slots must be filled.
  return FillLookAhead(2) ? rglaToken[1].ptok : nullptr;
}

int16_t Scanner::PeekToken2Ahead(Token* ptokOut) {
  Token* ptok = PeekToken2AheadPtr();
  if (ptok == nullptr) return 0;
  if (ptokOut != nullptr) *ptokOut = *ptok;
  return 1;
}

void Scanner::ConsumePeekedToken() {
  // With slot 0 empty, the delete does nothing and the slots still shift.
  delete rglaToken[0].ptok;
  rglaToken[0] = rglaToken[1];
  rglaToken[1] = {nullptr, 0, 0};
}

namespace {
template <class F>
int16_t MatchFirst(Scanner& scan, bool bConsume, F match) {
  Token* ptok = scan.PeekTokenPtr();
  if (ptok == nullptr || !match(*ptok)) return 0;
  if (bConsume) scan.ConsumePeekedToken();
  return 1;
}
}  // namespace

int16_t Scanner::Match(const char* sz) {
  return MatchFirst(*this, true, [sz](const Token& t) { return t.Match(sz); });
}
int16_t Scanner::Match(char c) {
  return MatchFirst(*this, true, [c](const Token& t) { return t.Match(c, 0); });
}
int16_t Scanner::Match(float f) {
  return MatchFirst(*this, true, [f](const Token& t) { return t.Match(f, 0); });
}
int16_t Scanner::Match(double db) {
  return MatchFirst(*this, true, [db](const Token& t) { return t.Match(db); });
}
int16_t Scanner::Match(int16_t n) {
  return MatchFirst(*this, true, [n](const Token& t) { return t.Match(n, 0); });
}
int16_t Scanner::Match(int32_t l) {
  return MatchFirst(*this, true, [l](const Token& t) { return t.Match(l); });
}
int16_t Scanner::MatchPeek(const char* sz) {
  return MatchFirst(*this, false, [sz](const Token& t) { return t.Match(sz); });
}
int16_t Scanner::MatchPeek(char c) {
  return MatchFirst(*this, false, [c](const Token& t) { return t.Match(c, 0); });
}
int16_t Scanner::MatchPeek(float f) {
  return MatchFirst(*this, false, [f](const Token& t) { return t.Match(f, 0); });
}
int16_t Scanner::MatchPeek(double db) {
  return MatchFirst(*this, false, [db](const Token& t) { return t.Match(db); });
}
int16_t Scanner::MatchPeek(int16_t n) {
  return MatchFirst(*this, false, [n](const Token& t) { return t.Match(n, 0); });
}
int16_t Scanner::MatchPeek(int32_t l) {
  return MatchFirst(*this, false, [l](const Token& t) { return t.Match(l); });
}

int16_t Scanner::Consume2(const char* szPrefix) {
  for (;;) {
    Token* ptok = PeekTokenPtr();
    if (ptok == nullptr) return 0;
    // The matching token stays peeked and is not consumed. If the first token already matches,
    // nothing is dropped.
    if (ptok->MatchPrefix(szPrefix)) return 1;
    ConsumePeekedToken();
  }
}

int16_t Scanner::Consume2EOP() {
  // A look-ahead token scanned before the call belongs to the current page
  // even when a form feed preceded it.
  bool bKeepFirst = rglaToken[0].ptok == nullptr;
  for (;;) {
    Token* ptok = PeekTokenPtr();
    if (ptok == nullptr) return 0;
    // bHitFF records that a form feed was consumed while this token was scanned, so it is the
    // first token of the next page. A token peeked before the call fails this test once: it is
    // consumed and the search goes on to the next form feed.
    if (bKeepFirst && rglaToken[0].bHitFF) return 1;
    ConsumePeekedToken();
    bKeepFirst = true;
  }
}

int16_t Scanner::PeekNumeric() {
  Token* ptok = PeekTokenPtr();
  if (ptok == nullptr) return 0;
  if (ptok->IsNumericType()) return 1;
  // "- 5" and "- -" both count as numeric, and testing them may build the second look-ahead token.
  if (ptok->Match('-', 0)) {
    Token* ptok2 = PeekToken2AheadPtr();
    if (ptok2 != nullptr && (ptok2->IsNumericType() || ptok2->Match('-', 0))) return 1;
  }
  return 0;
}

// --------------------------------------------------------------------------
// Lines and fields

Token* Scanner::Catenate2EOL() {
  bHitLF = 0;
  Token* ptokFirst = PeekTokenPtr();
  if (ptokFirst == nullptr) return nullptr;
  // Starting at the first token's column adds no leading spaces.
  int32_t nColumn = ptokFirst->nCol;
  std::string strLine;
  std::string strText;
  for (;;) {
    Token* ptok = GetTokenPtr();
    strText.resize(ptok->TextLength(6));
    ptok->FetchAsString(strText.data(), strText.size() + 1, 6);
    const int32_t nTokCol = ptok->nCol;
    delete ptok;
    // The gap is filled with spaces. For example, "ab" at column 1 leaves nColumn at 3, and a next
    // token at column 6 adds 3 spaces.
    while (nColumn < nTokCol && strLine.size() < Token::kMaxTextLength) {
      strLine.push_back(' ');
      ++nColumn;
    }
    size_t nRoom = Token::kMaxTextLength - strLine.size();
    strLine.append(strText, 0, strText.size() < nRoom ? strText.size() : nRoom);
    nColumn = nTokCol + static_cast<int32_t>(strText.size() < 0x7FFF ? strText.size() : 0x7FFF);
    // The line ends when the next token's scan crossed a line feed; that token stays peeked for
    // the next call.
    if (PeekTokenPtr() == nullptr || rglaToken[0].bHitLF) break;
  }
  Token* ptokThis = new Token();
  ptokThis->StoreText(strLine.data(), strLine.size(), TY_STRING);
  return ptokThis;
}

Token* Scanner::GetField(int16_t nType, uint16_t nMaxLen) {
  // The check comes before a kept field is returned, so a bad nMaxLen throws even then.
  if (nMaxLen > kMaxFieldLength) ThrowScan(274, "Specified nMaxLen > 255 in Scanner::GetField");
  if (ptokPeekedField != nullptr) {
    Token* ptok = ptokPeekedField;
    ptokPeekedField = nullptr;
    return ptok;
  }
  const int32_t nStartRow = nRow;
  const int32_t nStartCol = nCol;
  char rgc[kMaxFieldLength + 1];
  size_t n = 0;
  char c = NextChar();
  // Null only when the input has already ended. A delimiter at once gives an empty field.
  if (c == '\0') return nullptr;
  while (c != '\0' && !csFieldDelimiter.Has(static_cast<unsigned char>(c))) {
    // Up to nMaxLen + 1 characters are kept. With nMaxLen 3, four are stored and a fifth throws
    // with the text read so far as the detail. The 256-byte buffer fits the terminator.
    if (n >= kMaxFieldLength || n > nMaxLen) {
      rgc[n] = '\0';
      ThrowScan(274, rgc);
    }
    rgc[n++] = c;
    c = NextChar();
  }
  rgc[n] = '\0';
  Token* ptokReturn = new Token();
  ptokReturn->nRow = TokenPosition(nStartRow);
  ptokReturn->nCol = TokenPosition(nStartCol);
  ptokReturn->_set_nDataType(static_cast<uint16_t>(nType));
  ptokReturn->SetValueFromString(rgc);
  return ptokReturn;
}

Token* Scanner::PeekField(int16_t nType, uint16_t nMaxLen) {
  // A kept field is returned whatever nType and nMaxLen are now. A null result keeps nothing, so
  // the next call reads again.
  if (ptokPeekedField == nullptr) ptokPeekedField = GetField(nType, nMaxLen);
  return ptokPeekedField;
}

}  // namespace palladin
