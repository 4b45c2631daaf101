// TokenStream: a scanned text kept as two ordered lists of Tokens, the
// tokens and the comments. A stream is filled by scanning a text buffer
// (ScanBuffer) or token by token, read with look-ahead and a reset point,
// saved to and loaded from a byte form, turned back into source text laid
// out as scanned (ProduceBuffer), or pretty-printed (DumpText).
//
// Templates: a format placeholder token (TY_TOKEN kFormatPlaceholderId,
// scanned from "%s") in the token list is replaced, while reading, by the
// tokens of a substitute stream. The first placeholder the reading meets
// takes the substitute's tokens from the substitute's cursor on; once the
// substitute is exhausted a placeholder is passed (it reads as nothing).
// Reset rewinds the substitute too. A stream never reaches itself through
// its substitutes (_set_ptsSubstitute refuses such a chain), so reading
// always ends.
//
// Ownership: every token in either list holds one reference, taken when it
// was added (Createable::AddRef) and released when it leaves the list. A
// token handed to AddToken/AddComment with count 0 (fresh from a Scanner)
// is owned by the stream from then on. Tokens returned by the reading
// operations stay owned by the stream (or by its substitute); take a
// reference to keep one past the stream's next change. The substitute
// stream and the inner stream made by AddToken (token, source) hold one
// reference each.
//
// Byte form (StreamOut; little-endian):
//   1  0xFF
//   1  format version, 2
//   4  number of tokens
//   .. each token in Token's byte form (token.h)
//   4  number of comments
//   .. each comment in the same form
// StreamIn takes versions 0 (tokens only), 1 and 2 (tokens and comments);
// a negative version byte (0x80-0xFF) carries no lists. It never trusts a
// count: the lists are read into temporaries and swapped in only when the
// whole form was read; any error leaves the stream as it was.
//
// Positions: rows and columns are the tokens' 16-bit fields, so the layout
// of texts past 65,534 rows or columns is not reproduced by ProduceBuffer.
//
// Errors are thrown as Exception (exception.h):
//   307  "Token at <<row>>,col" / "Token at row,<<col>>": ProduceBuffer
//        would need more than 200 line breaks or columns at once;
//   402  StreamIn: no leading 0xFF (no message), a count larger than the
//        data that follows, a token that ends early or cannot be read;
//   101  _set_ptsSubstitute with a stream that would reach this stream.
// Scanner exceptions (274, 292; lex.h) pass through ScanBuffer, which then
// leaves the stream as it was.
//
// Threading: none; a stream (and its substitutes) is used from one thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <iosfwd>

#include <palladin/baseobj/token.h>
#include <palladin/cpcoll/cplist.h>
#include <palladin/util/createable.h>
#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

class PALLADIN_API TokenStream : public Createable {
 public:
  // First byte and format version of the byte form.
  static constexpr uint8_t kStreamMark = 0xFF;
  static constexpr uint8_t kStreamVersion = 2;
  // Most line breaks or columns ProduceBuffer adds before one item.
  static constexpr int32_t kMaxLayoutStep = 200;

  // Both lists empty, no substitute.
  TokenStream();
  // Clear, then releases the substitute and the inner stream.
  ~TokenStream() override;
  TokenStream(const TokenStream&) = delete;
  TokenStream& operator=(const TokenStream&) = delete;

  // Releases every token of both lists and empties them; forgets the
  // substitution in progress (the substitute stays set).
  void Clear();
  // Appends every token and every comment of ptsFrom (taking references)
  // and takes its parent-list position. REQUIRES: ptsFrom != this.
  void Copy(TokenStream* ptsFrom);

  // Take a reference to ptok and append it. REQUIRES: ptok.
  void AddToken(Token* ptok);
  void AddComment(Token* ptok);
  // Appends a token just read from ptsSource (with GetToken), keeping the
  // template's shape: a token of ptsSource's own list is appended as it
  // is; the tokens ptsSource took from its substitute for a placeholder go
  // into an inner stream that becomes this stream's substitute (made once,
  // with the placeholder appended here in their place). The inner stream's
  // parent-list position becomes the bucket of the first token appended
  // here after it. REQUIRES: ptok was the last token ptsSource's GetToken
  // answered (else "pbktToken" or "1 == 0" is reported, Exceptions).
  void AddToken(Token* ptok, TokenStream* ptsSource);

  // Scans szText (NUL-terminated) with a Scanner that lets the backslash
  // continue words and recognises string literals when
  // bRecognizeStringLiterals is set. Tokens are appended to the token list;
  // the comment list is replaced by the new comments. Then Reset. Answers
  // 1. On a scanner exception the stream is left as it was.
  int16_t ScanBuffer(const char* szText, char bRecognizeStringLiterals = 1);

  // --- Reading (see the substitution rule above)
  // The next token without taking it, or null at the end.
  Token* PeekToken();
  // The token after the next one, or null.
  Token* PeekNextToken();
  // Takes the next token, or null at the end.
  Token* GetToken();
  // Takes the next token of this stream's own list, without substitution
  // (a placeholder is answered as itself), or null at the end.
  Token* FetchToken();
  // GetToken, then the PeekToken of what follows (null at the end).
  Token* ConsumePeekedToken();
  // The list position Reset goes back to: the next token's.
  void SetResetPoint();
  void ClearResetPoint();
  // Back to the reset point, or to the start of the token list when none
  // is set (adding or removing tokens clears the reset point); forgets the
  // substitution in progress and resets the substitute stream.
  void Reset();
  // Takes n tokens (GetToken n times). Answers 1 when all n moves found a
  // token, 0 when the stream ended first (n <= 0: 1, nothing moves).
  int16_t Advance(int32_t n);
  // Moves the cursor to ptsInner's parent-list position (null: the end)
  // and forgets the substitution in progress. REQUIRES: ptsInner.
  void AdvancePastThisStream(TokenStream* ptsInner);
  // Number of tokens in the token list (placeholders counted, substitutes
  // not).
  int32_t Length() const { return static_cast<int32_t>(lstTokens.Length()); }
  // Number of comments.
  int32_t CommentCount() const { return static_cast<int32_t>(lstComments.Length()); }
  // Removes and releases the first token of the list (nothing when empty).
  void DeleteFirstToken();
  // Removes and releases every token from the cursor on.
  void DeleteRemainingTokens();

  // The lists themselves (for walking; do not add or remove through them).
  const CPList& _get_lstTokens() const { return lstTokens; }
  const CPList& _get_lstComments() const { return lstComments; }

  // --- Substitution
  // Releases the old substitute, takes a reference to ptsNew (may be null)
  // and resets it. Throws Exception 101 (and changes nothing) when ptsNew
  // is this stream or reaches it through its own substitutes.
  void _set_ptsSubstitute(TokenStream* ptsNew);
  TokenStream* _get_ptsSubstitute() const { return ptsSubstitute; }
  // The placeholder's bucket while its substitute is being read, or null.
  CPBucket* _get_pbktSubstitution() const { return pbktSubstitution; }
  // The bucket of the token last taken from this stream's own list.
  CPBucket* _get_pbktGot() const { return pbktGot; }
  CPBucket* _get_pbktNextTokenBucketInParentList() const { return pbktNextTokenBucketInParentList; }
  void _set_pbktNextTokenBucketInParentList(CPBucket* pbkt) {
    pbktNextTokenBucketInParentList = pbkt;
  }

  // --- Byte form (see above). StreamOut answers 1 (the stream's state
  // tells whether writing worked); StreamIn answers 1 or throws.
  int16_t StreamOut(std::ostream& os) const;
  int16_t StreamIn(std::istream& is);

  // --- Source text
  // Rebuilds the source: tokens and comments merged by position, rows
  // restored with "\r\n", columns with tabs (8 columns) and spaces. Texts
  // are written so that scanning the result (ScanBuffer, same string-literal
  // setting) gives the same tokens: words and string literals with their
  // escapes, integers read in base 16 with their "0x", reals with up to 12
  // digits. Where a text came out longer than its place in the source a
  // space keeps it apart from the next one; a token that followed a line
  // comment on its row starts after a carriage return. Throws 307 (see
  // above). Answers 1.
  int16_t ProduceBuffer(CPString* pstrOut);
  // The same text into szOut: at most nOutSize - 1 characters and a
  // terminator (nothing when nOutSize is 0). Answers 1 when the whole text
  // fitted, 0 when it was cut.
  int16_t ProduceBuffer(char* szOut, size_t nOutSize);

  // Pretty-prints the tokens (not the comments) from the start of the list,
  // each as its GetAsString text. Raw (bRaw set): texts separated by one
  // space (none with bNoSpace). Formatted: a block layout where "{" ends
  // its line and indents the following lines by four more spaces, "}"
  // starts a new line one level out (never below 0), ";" ends its line
  // except for the two after the reserved word "for"; tokens on a line are
  // separated by one space unless bNoSpace is set; lines end with "\n" and
  // no line starts or ends with a space. Reserves nSize characters in
  // pstrOut first; replaces its text. Answers 1.
  int16_t DumpText(CPString* pstrOut, char bRaw, char bNoSpace, int16_t nSize = 0);
  // The same text into szOut, bounded as ProduceBuffer (char*): 1 when it
  // fitted, 0 when it was cut.
  int16_t DumpText(char* szOut, size_t nOutSize, char bRaw, char bNoSpace);

 private:
  // Token at n positions ahead of the read position (0: the next), with
  // substitution; null when fewer remain, *pnAvailable then tells how many
  // did.
  Token* PeekAhead(int32_t n, int32_t* pnAvailable);
  // Removes and releases the tokens of lstTokens after pbktAfter (all when
  // null) and the comments after pbktCommentAfter.
  void DropAfter(CPBucket* pbktAfter, CPBucket* pbktCommentAfter);
  // Forgets positions that point at pbkt, about to leave the token list.
  void ForgetBucket(CPBucket* pbkt);

  CPList lstTokens;                           // Token*, scan order; its cursor is the read position
  CPList lstComments;                         // Token* of TY_COMMENT, scan order
  CPBucket* pbktSubstitution;                 // placeholder being substituted, or null
  CPBucket* pbktGot;                          // bucket of the last own-list token taken, or null
  TokenStream* ptsSubstitute;                 // counted reference, or null
  TokenStream* ptsInner;                      // counted reference made by AddToken (token, source)
  CPBucket* pbktInnerPlaceholder;             // this stream's placeholder bucket for ptsInner
  CPBucket* pbktNextTokenBucketInParentList;  // set by the parent stream, or null
};

}  // namespace palladin
