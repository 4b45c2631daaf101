// Scanner: turns a character source (an input stream or a NUL-terminated
// text buffer) into Tokens: words and reserved words, quoted strings,
// integers and reals with radix prefixes, comments, the format placeholder
// "%s" and single punctuation characters. It tracks row and column, looks
// one or two tokens ahead, reads raw fields up to delimiter characters, and
// lets its caller widen or narrow the character classes of words.
//
// Token classes (BuildToken):
//   word         starts with a string-start character (letters, and the
//                double quote unless string literals are off) and continues
//                with identifier characters (letters, digits, '_'), adjusted
//                by AugmentStringSpec/DiminishStringSpec. At most 253
//                characters (Exception 274 beyond). A reserved word gives
//                TY_TOKEN with its identifier, any other word TY_STRING.
//   quoted       "..." with \t \n \r and \<c> escapes; the text keeps both
//                quotes (Token::IsStringLiteral). A line end or the end of
//                input inside throws Exception 292 "Unterminated String".
//   integer      decimal, 0x hexadecimal or 0b binary; TY_SHORT when it is
//                not negative and fits 16 bits, else TY_LONG; the radix
//                found goes to the token. Hexadecimal and binary literals up
//                to 32 bits keep their bit pattern (0xFFFFFFFF is -1); a
//                whole number beyond the int32_t range (or beyond 32 bits)
//                scans as the TY_DOUBLE nearest to its value.
//   real         digits with '.', or ".5", or an exponent (1e3 is TY_SHORT
//                1000, 5e-1 TY_SHORT 0): TY_DOUBLE, the nearest double to
//                the decimal text; exponents beyond the range give
//                infinity or 0.
//   comment      "/* ... */" (the end of input inside throws Exception 292)
//                or "// ..." to the line end: TY_COMMENT with the text
//                (kept up to Token::kMaxTextLength characters; the rest of
//                a longer comment is read and dropped).
//   placeholder  "%s": TY_TOKEN kFormatPlaceholderId.
//   other        one character: TY_CHAR.
//
// Characters are bytes; every character class is indexed by the unsigned
// byte value, so bytes 0x80 and above (UTF-8) are plain characters that the
// classes can include. The byte 0 ends the input, from a buffer or a
// stream alike (a stream is read no further until it is set again or the
// scanner is reset); BuildToken also stops at the byte 0xFF.
//
// Ownership: every Token returned by pointer from BuildToken, GetTokenPtr,
// Catenate2EOL and GetField belongs to the caller (delete it). Tokens
// returned by PeekTokenPtr, PeekToken2AheadPtr and PeekField stay the
// scanner's. The input stream, the text buffer and the dump stream stay
// the caller's; they must outlive their use by the scanner.
//
// Process-wide data: the default character sets, the reserved-word
// dictionary and the scanner count are shared by all scanners; the
// reserved words are registered once per process.
//
// Threading: none. A scanner and the process-wide data are used from one
// thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <iosfwd>
#include <string>

#include <palladin/baseobj/charcq.h>
#include <palladin/baseobj/token.h>
#include <palladin/util/export.h>

namespace palladin {

class CPDictionary;

// A set of bytes: one counter per byte value; a byte belongs to the set when
// its counter is not zero.
class PALLADIN_API CharSet {
 public:
  CharSet() { Clear(); }
  void Clear();
  bool Has(unsigned char c) const { return rgnCount[c] != 0; }
  // Adds c when absent / removes c when present (counters stay 0 or 1).
  void Add(unsigned char c) {
    if (rgnCount[c] == 0) rgnCount[c] = 1;
  }
  void Remove(unsigned char c) {
    if (rgnCount[c] != 0) rgnCount[c] = 0;
  }

 private:
  uint8_t rgnCount[256];  // counter per byte value
};

class PALLADIN_API Scanner {
 public:
  // Largest field GetField reads, and the longest word.
  static constexpr uint16_t kMaxFieldLength = 255;
  static constexpr int kMaxWordLength = 253;

  // Reads from pisInput (may be null: no input until SetInputStream or
  // _set_pcBuffer). The first scanner of the process builds the default
  // sets and registers the reserved words.
  explicit Scanner(std::istream* pisInput = nullptr);
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // --- Set-up
  // Starts over: takes pisInput when it is not null (the previous stream
  // is not touched) and reads the stream again even after a byte 0; drops
  // the dump stream and both look-ahead tokens and a kept field; empties
  // the identifier extra and excluded sets; row and column 1; peek count
  // and buffer position 0; no pushed-back characters.
  void Reset(std::istream* pisInput);
  // Reads szText (NUL-terminated, the caller's; null counts as "") from
  // its start as a new scanner would: drops both look-ahead tokens, a kept field, characters
  // read ahead or given back; row and column 1. The character classes and
  // options stay as they are, so one scanner serves many short texts
  // without building its tables again.
  void Restart(const char* szText);
  // Drops both look-ahead tokens, then reads from pisInput (not null) from
  // now on, up to its end or its first byte 0; null only resets the buffer
  // position.
  void SetInputStream(std::istream* pisInput);
  // Reads from szText (NUL-terminated, the caller's) from now on; null
  // switches the buffer off.
  void _set_pcBuffer(const char* szText);
  void SetDumpStream(std::ostream* posDump) { posDumpStream = posDump; }
  std::istream* _get_pisThis() const { return pisThis; }
  const char* _get_pcBuffer() const { return pcBuffer; }
  int16_t _get_bHitLF() const { return bHitLF; }
  // 1-based position of the next character to be consumed.
  int32_t Row() const { return nRow; }
  int32_t Col() const { return nCol; }
  void _set_bIgnoreComments(int b) { bIgnoreComments = b != 0 ? 1 : 0; }
  void _set_bDisableReservedWords(char b) { bDisableReservedWords = b != 0 ? 1 : 0; }
  // Adds (on) or removes (off) the double quote in the string-start set.
  void _set_bRecognizeStringLiterals(int bOn);
  int16_t _get_bRecognizeStringLiterals() const { return csStringStart.Has('"') ? 1 : 0; }

  // Lets c continue words (removed from the excluded set, added to the
  // extra set).
  void AugmentStringSpec(char c);
  // Stops c from continuing words (the reverse).
  void DiminishStringSpec(char c);
  // Empties the extra and excluded sets and restores the default
  // string-start set.
  void ResetStringSpec();
  void AugmentStringStartSpec(char c) { csStringStart.Add(static_cast<unsigned char>(c)); }
  void DiminishStringStartSpec(char c) { csStringStart.Remove(static_cast<unsigned char>(c)); }
  void AugmentFieldDelimiterSet(char c) { csFieldDelimiter.Add(static_cast<unsigned char>(c)); }
  void DiminishFieldDelimiterSet(char c) { csFieldDelimiter.Remove(static_cast<unsigned char>(c)); }

  // Adds a reserved word to the process-wide dictionary; a word already
  // present keeps its first identifier. Null or "" is ignored.
  void AddReservedSymbol(const char* szWord, int32_t lId);
  // The word's identifier, or 0 when it is not reserved or reserved words
  // are disabled.
  int32_t IsReservedSymbol(const char* szWord) const;
  // Does nothing.
  void ClearQueues() {}

  // --- Characters (0 is the end of the input)
  // Consumes and returns the next character, updating row and column.
  char NextChar(int nUnused = 0);
  // The next character without consuming it; resets the peek count.
  char PeekChar(int nUnused = 0);
  // The character after those already looked at since PeekChar (the first
  // call gives the one after PeekChar's). bFromQueue also looks into the
  // second queue first. Characters read ahead here are delivered later by
  // NextChar in their order. Reaches at most CharCQ::kMaxChars characters
  // ahead (0 beyond, and at the end of the input).
  char PeekNextChar(int bFromQueue = 0);
  // Reads one character from the buffer or the stream (not from what was
  // pushed back or read ahead); 0 and c = 0 at the end of the input.
  int16_t GetCharFromStream(char& c);
  // Row and column after consuming c: a line feed starts a new row
  // (column 1, bHitLF set), a tab moves to column + 9 - column % 8, a form
  // feed starts a new row and sets the form-feed flag, anything else adds 1.
  void UpdateRowCol(char c);
  // Consumes white space.
  void WhiteSpace(int nUnused = 0);
  // Consumes spaces; 1 once nCount were consumed, 0 when another character
  // comes first.
  int16_t MatchSpaces(int nCount);
  // Consumes characters until the column reaches nColumn; 0 when the input
  // ends or a new line began, else 1.
  int16_t Advance2Column(int nColumn);
  // Consumes characters through the next line feed (or to the end); 1.
  int16_t Consume2EOL();

  // --- Tokens
  // The next token (the caller's), or null at the end of the input.
  // Throws Exception 274 or 292 (see above).
  Token* BuildToken();
  // The first look-ahead token if there is one, else BuildToken.
  Token* GetTokenPtr();
  // The next token assigned to *ptokOut (type, radix and value; *ptokOut
  // keeps its row and column); 0 at the end of the input. Without a
  // look-ahead token the scan goes straight into *ptokOut (no allocation
  // for most tokens); a scan that throws leaves it TY_UNDEFINED.
  int16_t GetToken(Token* ptokOut);
  // The first look-ahead token (the scanner's), built when needed; null at
  // the end.
  Token* PeekTokenPtr();
  // Copies the first look-ahead token into *ptokOut: 1, or 0 at the end.
  int16_t PeekToken(Token* ptokOut);
  Token* PeekToken2AheadPtr();
  int16_t PeekToken2Ahead(Token* ptokOut);
  // Deletes the first look-ahead token; the second moves up.
  void ConsumePeekedToken();

  // Token::Match of the first look-ahead token with the operand (element
  // 0); Match consumes the token when it matches. 0 at the end.
  int16_t Match(const char* szText);
  int16_t Match(char c);
  int16_t Match(float f);
  int16_t Match(double db);
  int16_t Match(int16_t n);
  int16_t Match(int32_t l);
  int16_t MatchPeek(const char* szText);
  int16_t MatchPeek(char c);
  int16_t MatchPeek(float f);
  int16_t MatchPeek(double db);
  int16_t MatchPeek(int16_t n);
  int16_t MatchPeek(int32_t l);

  // Drops tokens until one whose text begins with szPrefix, which stays the
  // first look-ahead token: 1, or 0 at the end.
  int16_t Consume2(const char* szPrefix);
  // Drops the tokens up to the next form feed; the first token after it
  // stays the first look-ahead token: 1, or 0 at the end.
  int16_t Consume2EOP();
  // A new TY_STRING token (the caller's) with the rest of the current line
  // rebuilt from its tokens (spaces restore the columns between them); null
  // at the end. The line keeps at most Token::kMaxTextLength characters.
  Token* Catenate2EOL();
  // 1 when the first look-ahead token is numeric, or is the char '-'
  // followed by a numeric token or by another '-'.
  int16_t PeekNumeric();

  // A raw field of type nType: characters up to a field delimiter (consumed,
  // not kept) or the end; no white space skipped. A field kept by PeekField
  // comes first. Null when the input is at its end. Exception 274 when
  // nMaxLen > 255 ("Specified nMaxLen > 255 in Scanner::GetField") or when
  // the field grows past nMaxLen + 1 characters (or 255).
  Token* GetField(int16_t nType, uint16_t nMaxLen);
  // As GetField, keeping the field (the scanner's) for the next GetField.
  Token* PeekField(int16_t nType, uint16_t nMaxLen);

  // Number of live scanners in the process.
  static int32_t _get_nScannerCount() { return nScannerCount; }

 private:
  // A look-ahead token and the flags its scan left.
  struct LookAhead {
    Token* ptok;  // owned, or null
    int16_t bHitLF;
    int16_t bHitFF;
  };

  // Scans the next token into tok, with its row and column when
  // bPosition is set (else tok keeps its own). Returns false at the end of
  // the input.
  PALLADIN_LOCAL bool ScanInto(Token& tok, bool bPosition);
  PALLADIN_LOCAL void ScanWord(Token& tok, char cFirst);
  PALLADIN_LOCAL void ScanNumber(Token& tok, bool bNegative);
  // The common number forms read straight from the buffer; false (nothing
  // consumed) for anything else.
  PALLADIN_LOCAL bool ScanNumberFast(Token& tok, bool bNegative);
  // ".5" and "-.5": the fraction and exponent after the '.'.
  PALLADIN_LOCAL void ScanFraction(Token& tok, bool bNegative);
  PALLADIN_LOCAL void ScanComment(Token& tok, char cSecond);
  // Reads the exponent after the mantissa; returns false when there is
  // none. *plExp is saturated.
  PALLADIN_LOCAL bool ReadExponent(int32_t* plExp);
  // IsReservedSymbol for a word of n characters.
  int32_t LookupReserved(const char* szWord, size_t n) const;
  // Moves an owned text block of tok to pcSpareText / back into tok.
  void StashText(Token& tok);
  void UnstashText(Token& tok);
  // Stores a text in tok (whose block was stashed), reusing the spare block.
  void PutText(Token& tok, const char* pc, size_t n, uint16_t nType);
  // Token::SetValue (char) for a token whose text was stashed.
  void SetChar(Token& tok, char c);
  // A word of plain characters read where it lies in the buffer; false,
  // with nothing consumed, for anything else.
  bool ScanWordInBuffer(Token& tok);
  // WhiteSpace while reading straight from the buffer.
  void SkipSpaceInBuffer();
  // Inline forms of NextChar, PeekChar and UpdateRowCol.
  bool FromBuffer() const;
  char Next();
  char Peek();
  void Advance(char c);
  // Gives c back so that it is read next, restoring the position from
  // before it was consumed.
  void PushBack(char c);
  // The next character from the read-ahead queue or the source.
  PALLADIN_LOCAL char ReadSource();
  PALLADIN_LOCAL bool FillLookAhead(int nCount);
  // Recomputes rgbWordContinues from the identifier, extra and excluded
  // sets.
  PALLADIN_LOCAL void RebuildWordTable();
  PALLADIN_LOCAL void RebuildWordChar(unsigned char c);
  PALLADIN_LOCAL void DropLookAhead();
  PALLADIN_LOCAL static void BuildProcessWideData();
  [[noreturn]] PALLADIN_LOCAL void ThrowScan(int16_t nCode, const char* szDetail);

  static int32_t nScannerCount;

  std::istream* pisThis;          // input stream (the caller's), or null
  const char* pcBuffer;           // input text (the caller's), or null
  int16_t bUseBuffer;             // read pcBuffer instead of the stream
  int64_t lBufferPos;             // read position in pcBuffer; -1 after its NUL
  std::ostream* posDumpStream;    // stored, not written
  LookAhead rglaToken[2];         // first and second look-ahead token
  Token* ptokPeekedField;         // kept by PeekField, or null
  CharCQ cqFirst;                 // characters read ahead by PeekNextChar
  CharCQ cqSecond;                // looked into first with bFromQueue
  CharSet csExtra;                // AugmentStringSpec
  CharSet csExcluded;             // DiminishStringSpec
  CharSet csStringStart;          // starts words and quoted strings
  CharSet csFieldDelimiter;       // ends GetField
  int32_t nRow;                   // 1-based row of the next character
  int32_t nCol;                   // 1-based column of the next character
  int32_t nPeekCount;             // characters looked at by PeekNextChar
  int16_t bHitLF;                 // a line feed was consumed in this token scan
  int16_t bHitFF;                 // a form feed was consumed in this token scan
  int16_t bIgnoreComments;        // drop comment tokens
  int16_t bDisableReservedWords;  // never report reserved words
  char rgcPushBack[2];            // given-back characters, [0] read first
  int nPushBack;                  // number of given-back characters (0..2)
  int16_t bStreamEnded;           // the stream gave the byte 0: it is read no further
  // Position and flags before the last consumed character (for PushBack).
  int32_t nPrevRow;
  int32_t nPrevCol;
  int16_t bPrevHitLF;
  int16_t bPrevHitFF;
  uint8_t rgbWordContinues[256];  // 1 when the byte continues a word
  uint8_t rgbWordFast[256];       // rgbWordContinues without escapes, NUL, tab, LF, FF
  char* pcSpareText;              // a text block kept for the next text token (malloc), or null
  size_t nSpareSize;              // usable size of pcSpareText
  std::string strScratch;         // real literal and comment text being read
};

}  // namespace palladin
