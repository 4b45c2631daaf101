// TokenStream: lists, scanning, reading with substitution, the byte form,
// the rebuilt source text and the pretty-printed text.

#include <palladin/baseobj/tokstr.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <istream>
#include <ostream>
#include <string>

#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/lex.h>
#include <palladin/baseobj/tokenwords.h>
#include <palladin/util/reporter.h>

namespace palladin {

namespace {

constexpr const char* kModule = "baseobj/tokstr";

// Identifier of the reserved word "for" (its two semicolons stay on its
// line in DumpText).
constexpr int32_t kForId = 31600;

inline Token* TokenOf(const CPBucket* pbkt) {
  return static_cast<Token*>(pbkt->_get_pvData());
}

inline bool IsPlaceholder(const Token* ptok) {
  return ptok->_get_nDataType() == TY_TOKEN && ptok->_get_Value().lSymbol == kFormatPlaceholderId;
}

// Releases every token of lst, then empties the list in one go (the
// buckets' chain is dropped whole instead of unlinked one by one).
void ReleaseAll(CPList& lst) {
  for (CPBucket* pbkt = lst._get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext)
    TokenOf(pbkt)->Release();
  lst.DetachAll();
}

// Text of a token as GetAsString gives it.
void AppendPlainText(std::string& str, const Token& tok, int8_t nPrecision) {
  size_t n = tok.TextLength(nPrecision);
  size_t nAt = str.size();
  str.resize(nAt + n);
  // FetchAsString writes a terminator after the text.
  str.push_back('\0');
  tok.FetchAsString(&str[nAt], n + 1, nPrecision);
  str.resize(nAt + n);
}

void PutLE32(std::ostream& os, uint32_t n) {
  char rgc[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                 static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
  os.write(rgc, 4);
}

[[noreturn]] void ThrowLoad(const char* szDetail) {
  throw Exception(402, szDetail);
}

uint32_t ReadLE32(std::istream& is) {
  uint8_t rgb[4];
  std::streambuf* psb = is.rdbuf();
  if (psb == nullptr || psb->sgetn(reinterpret_cast<char*>(rgb), 4) != 4) {
    is.setstate(std::ios::eofbit | std::ios::failbit);
    ThrowLoad("token stream ends inside a count");
  }
  return static_cast<uint32_t>(rgb[0]) | (static_cast<uint32_t>(rgb[1]) << 8) |
         (static_cast<uint32_t>(rgb[2]) << 16) | (static_cast<uint32_t>(rgb[3]) << 24);
}

// Bytes left in the stream when it can tell (a seekable stream), else -1.
int64_t BytesLeft(std::istream& is) {
  std::streambuf* psb = is.rdbuf();
  if (psb == nullptr) return 0;
  std::streampos posHere = psb->pubseekoff(0, std::ios::cur, std::ios::in);
  if (posHere == std::streampos(-1)) return -1;
  std::streampos posEnd = psb->pubseekoff(0, std::ios::end, std::ios::in);
  psb->pubseekpos(posHere, std::ios::in);
  if (posEnd == std::streampos(-1)) return -1;
  return static_cast<int64_t>(posEnd - posHere);
}

// Smallest byte form of one token (a stream code and one character).
constexpr int64_t kMinTokenBytes = 2;

// Reads nCount tokens into lst (each holding one reference).
void ReadTokens(std::istream& is, CPList& lst, uint32_t nCount) {
  int64_t nLeft = BytesLeft(is);
  if (nLeft >= 0 && static_cast<int64_t>(nCount) > nLeft / kMinTokenBytes)
    ThrowLoad("token count larger than the data that follows");
  for (uint32_t i = 0; i < nCount; ++i) {
    Token* ptokNew = new Token();
    ptokNew->AddRef();
    try {
      lst.Add(ptokNew);
    } catch (...) {
      ptokNew->Release();
      throw;
    }
    try {
      is >> *ptokNew;
    } catch (uint32_t) {
      ThrowLoad("token stream ends inside a token");
    }
  }
}

// ---------------------------------------------------------------------------
// Source text

inline bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Characters that continue a word of ScanBuffer's scanner.
inline bool ContinuesWord(unsigned char c) {
  return IsAsciiAlnum(c) || c == '_';
}

// Characters that may join with a neighbour into a different token when
// written without a space between them.
inline bool MayJoin(unsigned char c) {
  return IsAsciiAlnum(c) || c >= 0x80 || strchr("_\\.\"%/*-+'", c) != nullptr;
}

// Writes the escape of c inside a word or a string literal: tab, line feed
// and carriage return as \t, \n, \r, any other character after a backslash.
void AppendEscaped(std::string& str, char c) {
  str.push_back('\\');
  switch (c) {
    case '\t':
      str.push_back('t');
      break;
    case '\n':
      str.push_back('n');
      break;
    case '\r':
      str.push_back('r');
      break;
    default:
      str.push_back(c);
      break;
  }
}

class SourceWriter {
 public:
  explicit SourceWriter(std::string& strOut) : str(strOut) {}

  void Put(const Token& tok, bool bComment) {
    strText.clear();
    TextOf(tok, bComment);
    const uint16_t nRow = tok._get_nRow();
    const uint16_t nCol = tok._get_nCol();
    bool bNewRow = false;
    if (nRow != Token::kNoPosition) {
      int32_t d = static_cast<int32_t>(nRow) - nCurRow;
      if (d > TokenStream::kMaxLayoutStep) ThrowLayout("Token at <<%d>>,%d", nRow, nCol);
      if (d > 0) {
        for (int32_t i = 0; i < d; ++i) str += "\r\n";
        nCurRow += d;
        nCurCol = 1;
        bNewRow = true;
      }
      int32_t k = nCol == Token::kNoPosition ? 0 : static_cast<int32_t>(nCol) - nCurCol;
      if (k > TokenStream::kMaxLayoutStep) ThrowLayout("Token at %d,<<%d>>", nRow, nCol);
      if (!bNewRow && bAfterLineComment) {
        // A line comment ends at a carriage return too; the row stays.
        str.push_back('\r');
        ++nCurCol;
        --k;
        bAtGap = true;
      }
      if (k > 0) {
        for (int32_t i = 0; i < k / 8; ++i) str.push_back('\t');
        str.append(static_cast<size_t>(k % 8), ' ');
        nCurCol += k;
        bAtGap = true;
      }
    } else if (bAfterLineComment) {
      str += "\r\n";
      ++nCurRow;
      nCurCol = 1;
      bNewRow = true;
    }
    if (!bNewRow && !bAtGap && !str.empty() && !strText.empty() &&
        (bAfterWord || MayJoin(static_cast<unsigned char>(str.back()))) &&
        MayJoin(static_cast<unsigned char>(strText[0]))) {
      str.push_back(' ');
      ++nCurCol;
    }
    str += strText;
    if (bComment) {
      for (char c : strText) {
        if (c == '\n') {
          ++nCurRow;
          nCurCol = 1;
        } else {
          ++nCurCol;
        }
      }
    } else {
      nCurCol += static_cast<int32_t>(strText.size());
    }
    bAtGap = false;
    // A word may end in an escaped character, and still goes on with the
    // next one.
    bAfterWord =
        !bComment && tok._get_nDataType() == TY_STRING && !strText.empty() && strText[0] != '"';
    bAfterLineComment = bComment && strText.size() >= 2 && strText[0] == '/' && strText[1] == '/';
  }

 private:
  [[noreturn]] static void ThrowLayout(const char* szFormat, int nRow, int nCol) {
    char szDetail[64];
    snprintf(szDetail, sizeof szDetail, szFormat, nRow, nCol);
    throw Exception(307, szDetail);
  }

  // The text that scans back to tok.
  void TextOf(const Token& tok, bool bComment) {
    const uint16_t nType = tok._get_nDataType();
    if (bComment || nType == TY_COMMENT) {
      AppendPlainText(strText, tok, 6);
      return;
    }
    switch (nType) {
      case TY_STRING:
        StringText(tok);
        return;
      case TY_SHORT:
      case TY_LONG:
        if (nType == TY_LONG && NegatedLongText(tok)) return;
        if (tok._get_nRadix() == 16) strText += "0x";
        AppendPlainText(strText, tok, 6);
        return;
      case TY_FLOAT:
      case TY_DOUBLE: {
        double db = tok.FetchDouble();
        if (isinf(db)) {
          strText += db < 0 ? "-1.0e999" : "1.0e999";
          return;
        }
        if (isnan(db)) {
          strText += "0.0";
          return;
        }
        AppendPlainText(strText, tok, -12);
        return;
      }
      case TY_TOKEN: {
        AppendPlainText(strText, tok, 6);
        if (strText.empty()) {
          // A reserved word the symbol-text table leaves out.
          const char* szWord = tokenwords::ReservedWord(tok._get_Value().lSymbol);
          if (szWord != nullptr) strText += szWord;
        }
        return;
      }
      default:
        AppendPlainText(strText, tok, 6);
        return;
    }
  }

  // A long from 0 to 32767 is scanned only from a minus sign before a
  // number (a non-negative integer that fits 16 bits is a short): "-0", or
  // the negated bit pattern in base 16 or 2. False for other values.
  bool NegatedLongText(const Token& tok) {
    const int32_t l = tok.FetchLong(0);
    if (l < 0 || l > 32767) return false;
    const uint32_t ulPattern = 0u - static_cast<uint32_t>(l);
    char sz[40];
    switch (tok._get_nRadix()) {
      case 16:
        snprintf(sz, sizeof sz, "-0x%x", ulPattern);
        break;
      case 2: {
        int n = 0;
        sz[n++] = '-';
        sz[n++] = '0';
        sz[n++] = 'b';
        bool bDigits = false;
        for (int nBit = 31; nBit >= 0; --nBit) {
          bool bOne = ((ulPattern >> nBit) & 1u) != 0;
          if (bOne || bDigits) sz[n++] = bOne ? '1' : '0';
          bDigits = bDigits || bOne;
        }
        sz[n] = '\0';
        break;
      }
      default:
        if (l != 0) return false;
        snprintf(sz, sizeof sz, "-0");
        break;
    }
    strText += sz;
    return true;
  }

  // Words and string literals, escaped so that they scan back to the same
  // text (the scanner translates \t, \n, \r and \<c> in both).
  void StringText(const Token& tok) {
    const char* sz = tok._get_szVal();
    if (sz == nullptr || sz[0] == '\0') return;
    size_t n = strlen(sz);
    if (sz[0] == '"') {
      strText.push_back('"');
      for (size_t i = 1; i < n; ++i) {
        char c = sz[i];
        bool bClosing = i == n - 1 && c == '"';
        if (!bClosing && (c == '"' || c == '\\' || c == '\t' || c == '\n' || c == '\r'))
          AppendEscaped(strText, c);
        else
          strText.push_back(c);
      }
      return;
    }
    // A word: the first character starts it; every later one that would not
    // continue it is escaped.
    strText.push_back(sz[0]);
    for (size_t i = 1; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(sz[i]);
      if (!ContinuesWord(c))
        AppendEscaped(strText, static_cast<char>(c));
      else
        strText.push_back(static_cast<char>(c));
    }
  }

  std::string& str;                // the text so far
  std::string strText;             // the current item's text
  int32_t nCurRow = 1;             // row of the next character written
  int32_t nCurCol = 1;             // column of the next character written
  bool bAtGap = false;             // white space was written before the current item
  bool bAfterLineComment = false;  // the last item was a line comment
  bool bAfterWord = false;         // the last item was a word (not a string literal)
};

// Copies str into szOut (at most nOutSize - 1 characters and a terminator);
// 1 when all of it fitted.
int16_t CopyBounded(const std::string& str, char* szOut, size_t nOutSize) {
  if (szOut == nullptr || nOutSize == 0) return 0;
  size_t n = str.size() < nOutSize - 1 ? str.size() : nOutSize - 1;
  memcpy(szOut, str.data(), n);
  szOut[n] = '\0';
  return n == str.size() ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lifetime and lists

TokenStream::TokenStream()
    : pbktSubstitution(nullptr),
      pbktGot(nullptr),
      ptsSubstitute(nullptr),
      ptsInner(nullptr),
      pbktInnerPlaceholder(nullptr),
      pbktNextTokenBucketInParentList(nullptr) {}

TokenStream::~TokenStream() {
  Clear();
  if (ptsSubstitute != nullptr) ptsSubstitute->Release();
  if (ptsInner != nullptr) ptsInner->Release();
}

void TokenStream::Clear() {
  if (ptsInner != nullptr && ptsInner->pbktNextTokenBucketInParentList != nullptr)
    ptsInner->pbktNextTokenBucketInParentList = nullptr;
  pbktSubstitution = nullptr;
  pbktGot = nullptr;
  pbktInnerPlaceholder = nullptr;
  ReleaseAll(lstTokens);
  ReleaseAll(lstComments);
}

void TokenStream::Copy(TokenStream* ptsFrom) {
  PALLADIN_ASSERT_TEXT(kModule, ptsFrom != nullptr && ptsFrom != this, "ptsFrom");
  for (CPBucket* pbkt = ptsFrom->lstTokens._get_pbktHead(); pbkt; pbkt = pbkt->pbktNext)
    AddToken(TokenOf(pbkt));
  for (CPBucket* pbkt = ptsFrom->lstComments._get_pbktHead(); pbkt; pbkt = pbkt->pbktNext)
    AddComment(TokenOf(pbkt));
  pbktNextTokenBucketInParentList = ptsFrom->pbktNextTokenBucketInParentList;
}

void TokenStream::AddToken(Token* ptok) {
  PALLADIN_ASSERT_TEXT(kModule, ptok != nullptr, "ptok");
  lstTokens.Add(ptok);
  ptok->AddRef();
  // A stream read to its end goes on with what is appended.
  if (lstTokens._get_pbktCursor() == nullptr && pbktSubstitution == nullptr)
    lstTokens._set_pbktCursor(lstTokens._get_pbktTail());
}

void TokenStream::AddComment(Token* ptok) {
  PALLADIN_ASSERT_TEXT(kModule, ptok != nullptr, "ptok");
  lstComments.Add(ptok);
  ptok->AddRef();
}

void TokenStream::AddToken(Token* ptok, TokenStream* ptsSource) {
  PALLADIN_ASSERT_TEXT(kModule, ptok != nullptr && ptsSource != nullptr, "ptok && ptsSource");
  if (ptsSource->pbktSubstitution == nullptr) {
    CPBucket* pbktToken = ptsSource->pbktGot;
    PALLADIN_ASSERT_TEXT(kModule, pbktToken != nullptr && TokenOf(pbktToken) == ptok, "pbktToken");
    AddToken(ptok);
    if (ptsInner != nullptr && pbktInnerPlaceholder != nullptr &&
        pbktInnerPlaceholder->pbktNext == lstTokens._get_pbktTail() &&
        ptsInner->pbktNextTokenBucketInParentList == nullptr)
      ptsInner->pbktNextTokenBucketInParentList = lstTokens._get_pbktTail();
    return;
  }
  PALLADIN_ASSERT_TEXT(kModule, ptsSource->ptsSubstitute != nullptr, "1 == 0");
  if (ptsInner == nullptr) {
    TokenStream* ptsNew = new TokenStream();
    ptsNew->AddRef();
    ptsInner = ptsNew;
    AddToken(TokenOf(ptsSource->pbktSubstitution));
    pbktInnerPlaceholder = lstTokens._get_pbktTail();
    _set_ptsSubstitute(ptsNew);
  }
  ptsInner->AddToken(ptok);
}

// ---------------------------------------------------------------------------
// Scanning

int16_t TokenStream::ScanBuffer(const char* szText, char bRecognizeStringLiterals) {
  CPBucket* pbktOldTail = lstTokens._get_pbktTail();
  CPBucket* pbktOldCommentTail = lstComments._get_pbktTail();
  const uint32_t nOldComments = lstComments.Length();
  if (szText != nullptr) {
    Scanner scan(nullptr);
    scan.AugmentStringSpec('\\');
    scan._set_pcBuffer(szText);
    scan._set_bRecognizeStringLiterals(bRecognizeStringLiterals != 0 ? 1 : 0);
    try {
      // A fresh scanner has no look-ahead: GetTokenPtr is BuildToken. The
      // scanner makes plain Tokens and CPList's Add is its own, so both
      // calls below are bound directly instead of through the tables.
      while (Token* ptokA = scan.BuildToken()) {
        PALLADIN_ASSERT_TEXT(kModule, ptokA->_get_nRefCount() == 0, "ptokA->_get_nRefCount() == 0");
        CPList& lst = ptokA->_get_nDataType() == TY_COMMENT ? lstComments : lstTokens;
        try {
          lst.CPList::Add(ptokA);
        } catch (...) {
          delete ptokA;
          throw;
        }
        ptokA->Createable::AddRef();
      }
    } catch (...) {
      DropAfter(pbktOldTail, pbktOldCommentTail);
      throw;
    }
  }
  // The new comments replace the old ones.
  for (uint32_t i = 0; i < nOldComments; ++i) {
    CPBucket* pbkt = lstComments._get_pbktHead();
    Token* ptok = TokenOf(pbkt);
    lstComments.RemoveBucket(pbkt);
    ptok->Release();
  }
  Reset();
  return 1;
}

void TokenStream::DropAfter(CPBucket* pbktAfter, CPBucket* pbktCommentAfter) {
  while (lstTokens._get_pbktTail() != pbktAfter) {
    CPBucket* pbkt = lstTokens._get_pbktTail();
    ForgetBucket(pbkt);
    Token* ptok = TokenOf(pbkt);
    lstTokens.RemoveBucket(pbkt);
    ptok->Release();
  }
  while (lstComments._get_pbktTail() != pbktCommentAfter) {
    CPBucket* pbkt = lstComments._get_pbktTail();
    Token* ptok = TokenOf(pbkt);
    lstComments.RemoveBucket(pbkt);
    ptok->Release();
  }
}

void TokenStream::ForgetBucket(CPBucket* pbkt) {
  if (pbktSubstitution == pbkt) pbktSubstitution = nullptr;
  if (pbktGot == pbkt) pbktGot = nullptr;
  if (pbktInnerPlaceholder == pbkt) pbktInnerPlaceholder = nullptr;
  if (ptsInner != nullptr && ptsInner->pbktNextTokenBucketInParentList == pbkt)
    ptsInner->pbktNextTokenBucketInParentList = nullptr;
}

// ---------------------------------------------------------------------------
// Reading

Token* TokenStream::PeekAhead(int32_t n, int32_t* pnAvailable) {
  int32_t nSeen = 0;
  bool bSubstituteMet = false;
  for (CPBucket* pbkt = lstTokens._get_pbktCursor(); pbkt != nullptr; pbkt = pbkt->pbktNext) {
    Token* ptok = TokenOf(pbkt);
    if (!IsPlaceholder(ptok)) {
      if (nSeen == n) return ptok;
      ++nSeen;
      continue;
    }
    // Only the first placeholder met reads the substitute; it is exhausted
    // by the time the next one is reached.
    if (ptsSubstitute != nullptr && !bSubstituteMet) {
      bSubstituteMet = true;
      int32_t nSub = 0;
      Token* ptokSub = ptsSubstitute->PeekAhead(n - nSeen, &nSub);
      if (ptokSub != nullptr) return ptokSub;
      nSeen += nSub;
    }
  }
  if (pnAvailable != nullptr) *pnAvailable = nSeen;
  return nullptr;
}

Token* TokenStream::PeekToken() {
  CPBucket* pbkt = lstTokens._get_pbktCursor();
  if (pbkt != nullptr && IsPlaceholder(TokenOf(pbkt)) && ptsSubstitute != nullptr &&
      ptsSubstitute->PeekToken() != nullptr)
    pbktSubstitution = pbkt;
  else
    pbktSubstitution = nullptr;
  return PeekAhead(0, nullptr);
}

Token* TokenStream::PeekNextToken() {
  return PeekAhead(1, nullptr);
}

Token* TokenStream::GetToken() {
  for (;;) {
    CPBucket* pbkt = lstTokens._get_pbktCursor();
    if (pbkt == nullptr) {
      pbktSubstitution = nullptr;
      return nullptr;
    }
    Token* ptok = TokenOf(pbkt);
    if (IsPlaceholder(ptok)) {
      if (ptsSubstitute != nullptr) {
        Token* ptokSub = ptsSubstitute->GetToken();
        if (ptokSub != nullptr) {
          pbktSubstitution = pbkt;
          return ptokSub;
        }
      }
      // The substitute is exhausted (or absent): pass the placeholder.
      pbktSubstitution = nullptr;
      lstTokens.Next();
      continue;
    }
    pbktSubstitution = nullptr;
    pbktGot = pbkt;
    lstTokens.Next();
    return ptok;
  }
}

Token* TokenStream::FetchToken() {
  CPBucket* pbkt = lstTokens._get_pbktCursor();
  pbktSubstitution = nullptr;
  if (pbkt == nullptr) return nullptr;
  pbktGot = pbkt;
  lstTokens.Next();
  return TokenOf(pbkt);
}

Token* TokenStream::ConsumePeekedToken() {
  (void)GetToken();
  return PeekToken();
}

void TokenStream::SetResetPoint() {
  lstTokens.SetResetPoint();
}

void TokenStream::ClearResetPoint() {
  lstTokens.ClearResetPoint();
}

void TokenStream::Reset() {
  lstTokens.GotoResetPoint();
  pbktSubstitution = nullptr;
  if (ptsSubstitute != nullptr) ptsSubstitute->Reset();
}

int16_t TokenStream::Advance(int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (GetToken() == nullptr) return 0;
  return 1;
}

void TokenStream::AdvancePastThisStream(TokenStream* ptsInnerStream) {
  PALLADIN_ASSERT_TEXT(kModule, ptsInnerStream != nullptr, "ptsInner");
  lstTokens._set_pbktCursor(ptsInnerStream->pbktNextTokenBucketInParentList);
  pbktSubstitution = nullptr;
}

void TokenStream::DeleteFirstToken() {
  CPBucket* pbkt = lstTokens._get_pbktHead();
  if (pbkt == nullptr) return;
  ForgetBucket(pbkt);
  Token* ptok = TokenOf(pbkt);
  lstTokens.RemoveBucket(pbkt);
  ptok->Release();
}

void TokenStream::DeleteRemainingTokens() {
  CPBucket* pbkt = lstTokens._get_pbktCursor();
  if (pbkt == nullptr) return;
  DropAfter(pbkt->pbktPrev, lstComments._get_pbktTail());
}

void TokenStream::_set_ptsSubstitute(TokenStream* ptsNew) {
  for (TokenStream* pts = ptsNew; pts != nullptr; pts = pts->ptsSubstitute)
    if (pts == this) throw Exception(101, "TokenStream: the substitute stream reaches this stream");
  if (ptsNew != nullptr) ptsNew->AddRef();
  TokenStream* ptsOld = ptsSubstitute;
  ptsSubstitute = ptsNew;
  pbktSubstitution = nullptr;
  if (ptsOld != nullptr) ptsOld->Release();
  if (ptsNew != nullptr) ptsNew->Reset();
}

// ---------------------------------------------------------------------------
// Byte form

int16_t TokenStream::StreamOut(std::ostream& os) const {
  os.put(static_cast<char>(kStreamMark));
  os.put(static_cast<char>(kStreamVersion));
  PutLE32(os, lstTokens.Length());
  for (CPBucket* pbkt = lstTokens._get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext)
    os << *TokenOf(pbkt);
  PutLE32(os, lstComments.Length());
  for (CPBucket* pbkt = lstComments._get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext)
    os << *TokenOf(pbkt);
  return 1;
}

int16_t TokenStream::StreamIn(std::istream& is) {
  std::streambuf* psb = is.rdbuf();
  int ch = psb != nullptr ? psb->sbumpc() : std::char_traits<char>::eof();
  if (ch != kStreamMark) {
    if (ch == std::char_traits<char>::eof()) is.setstate(std::ios::eofbit | std::ios::failbit);
    throw Exception(402, nullptr);
  }
  int chVersion = psb->sbumpc();
  if (chVersion == std::char_traits<char>::eof()) {
    is.setstate(std::ios::eofbit | std::ios::failbit);
    ThrowLoad("token stream ends after its mark");
  }
  const int8_t nVersion = static_cast<int8_t>(static_cast<uint8_t>(chVersion));
  CPList lstNewTokens;
  CPList lstNewComments;
  try {
    if (nVersion >= 0) ReadTokens(is, lstNewTokens, ReadLE32(is));
    if (nVersion > 0) ReadTokens(is, lstNewComments, ReadLE32(is));
  } catch (...) {
    ReleaseAll(lstNewTokens);
    ReleaseAll(lstNewComments);
    throw;
  }
  // Everything was read: the new lists replace the old ones (each token's
  // reference moves with it).
  Clear();
  for (CPBucket* pbkt = lstNewTokens._get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext)
    lstTokens.Add(pbkt->_get_pvData());
  for (CPBucket* pbkt = lstNewComments._get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext)
    lstComments.Add(pbkt->_get_pvData());
  lstNewTokens.DetachAll();
  lstNewComments.DetachAll();
  Reset();
  return 1;
}

// ---------------------------------------------------------------------------
// Source text

int16_t TokenStream::ProduceBuffer(CPString* pstrOut) {
  PALLADIN_ASSERT_TEXT(kModule, pstrOut != nullptr, "pstrOut");
  std::string str;
  SourceWriter writer(str);
  CPBucket* pbktToken = lstTokens._get_pbktHead();
  CPBucket* pbktComment = lstComments._get_pbktHead();
  while (pbktToken != nullptr || pbktComment != nullptr) {
    bool bToken = pbktComment == nullptr;
    if (!bToken && pbktToken != nullptr) {
      const Token* ptok = TokenOf(pbktToken);
      const Token* pcom = TokenOf(pbktComment);
      bToken = ptok->_get_nRow() < pcom->_get_nRow() ||
               (ptok->_get_nRow() == pcom->_get_nRow() && ptok->_get_nCol() < pcom->_get_nCol());
    }
    if (bToken) {
      writer.Put(*TokenOf(pbktToken), false);
      pbktToken = pbktToken->pbktNext;
    } else {
      writer.Put(*TokenOf(pbktComment), true);
      pbktComment = pbktComment->pbktNext;
    }
  }
  pstrOut->Copy(str.c_str());
  return 1;
}

int16_t TokenStream::ProduceBuffer(char* szOut, size_t nOutSize) {
  CPString str;
  ProduceBuffer(&str);
  return CopyBounded(std::string(str._get_szBuffer(), str.Length()), szOut, nOutSize);
}

// ---------------------------------------------------------------------------
// Pretty-printed text

namespace {

std::string DumpTokens(const CPList& lst, bool bRaw, bool bNoSpace) {
  std::string str;
  std::string strText;
  bool bFirst = true;
  if (bRaw) {
    for (CPBucket* pbkt = lst._get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext) {
      if (!bFirst && !bNoSpace) str.push_back(' ');
      bFirst = false;
      AppendPlainText(str, *TokenOf(pbkt), 6);
    }
    return str;
  }
  int32_t nLevel = 0;
  int32_t nForSemicolons = 0;
  bool bLineStart = true;
  auto endLine = [&] {
    str.push_back('\n');
    bLineStart = true;
  };
  for (CPBucket* pbkt = lst._get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext) {
    const Token& tok = *TokenOf(pbkt);
    const bool bOpen = tok.Match('{', 0) != 0;
    const bool bClose = tok.Match('}', 0) != 0;
    const bool bSemicolon = tok.Match(';', 0) != 0;
    if (bClose) {
      if (!bLineStart) endLine();
      if (nLevel > 0) --nLevel;
    }
    strText.clear();
    AppendPlainText(strText, tok, 6);
    if (bLineStart) {
      str.append(static_cast<size_t>(4 * nLevel), ' ');
      bLineStart = false;
    } else if (!bNoSpace) {
      str.push_back(' ');
    }
    str += strText;
    if (bOpen) {
      ++nLevel;
      endLine();
    } else if (bSemicolon) {
      if (nForSemicolons > 0)
        --nForSemicolons;
      else
        endLine();
    }
    if (tok.MatchToken(kForId)) nForSemicolons = 2;
  }
  if (!bLineStart) endLine();
  return str;
}

}  // namespace

int16_t TokenStream::DumpText(CPString* pstrOut, char bRaw, char bNoSpace, int16_t nSize) {
  PALLADIN_ASSERT_TEXT(kModule, pstrOut != nullptr, "pstrOut");
  if (nSize > 0) pstrOut->GrowTo(nSize);
  std::string str = DumpTokens(lstTokens, bRaw != 0, bNoSpace != 0);
  pstrOut->Copy(str.c_str());
  return 1;
}

int16_t TokenStream::DumpText(char* szOut, size_t nOutSize, char bRaw, char bNoSpace) {
  return CopyBounded(DumpTokens(lstTokens, bRaw != 0, bNoSpace != 0), szOut, nOutSize);
}

}  // namespace palladin
