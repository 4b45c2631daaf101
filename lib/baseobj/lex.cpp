// Scanner: process-wide data, set-up, characters and token scanning
// (words, numbers, comments).
//
// Map of the scanner files: lex.cpp (this), lexahead.cpp (look-ahead,
// matching, skipping, lines and fields), charcq.cpp (the character queue).

#include <palladin/baseobj/lex.h>

#include <malloc.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <charconv>
#include <istream>
#include <new>
#include <ostream>
#include <system_error>

#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/tokennum.h>
#include <palladin/cpcoll/cpdict.h>

namespace palladin {

namespace {

constexpr const char* kModule = "baseobj/lex";
constexpr int32_t kMaxPosition = 0x7FFFFFF0;  // row and column stop growing here
constexpr int32_t kMaxExponent = 999999999;   // exponent accumulator saturates here

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool IsAsciiAlpha(unsigned char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
inline bool IsAsciiPunct(unsigned char c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}
// NUL, line feed and carriage return: the characters a line comment stops at.
inline bool IsLineCommentEnd(char c) {
  return static_cast<unsigned char>(c) <= '\r' && (c == '\0' || c == '\n' || c == '\r');
}
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A token position from a scanner position (0xFFFF stays "unset").
inline uint16_t TokenPosition(int32_t n) {
  return static_cast<uint16_t>(n < 0 ? 0 : (n > 0xFFFE ? 0xFFFE : n));
}

// A reserved word in the shared table: its text (malloc, kept for the
// process), length and identifier; an empty slot has a null text.
struct ReservedSlot {
  char* szWord;
  uint32_t nLength;
  int32_t lId;
};
constexpr uint32_t kReservedSlots = 1024;      // a power of 2
constexpr uint32_t kMaxReservedInTable = 512;  // at most half full

// A slot from the first two bytes, the last byte and the length: cheap
// for the many words of the text that are not reserved. REQUIRES: n > 0.
inline uint32_t WordSlot(const char* pc, size_t n) {
  const uint32_t ul = static_cast<unsigned char>(pc[0]) * 0x9E3779B1u ^
                      static_cast<unsigned char>(pc[n > 1 ? 1 : 0]) * 0x27D4EB2Fu ^
                      static_cast<unsigned char>(pc[n - 1]) * 0x85EBCA77u ^
                      static_cast<uint32_t>(n) * 0xC2B2AE3Du;
  return (ul >> 16) & (kReservedSlots - 1);
}

// The data all scanners share.
struct SharedData {
  CharSet csDefaultStringStart;  // '"' and the letters
  CharSet csIdentifier;          // '_', letters and digits
  CPDictionary* pdctReserved;    // word -> identifier (as a pointer value)
  // Quick rejection before the dictionary: bit min(length, 31) of entry
  // [first byte] is set when some reserved word has that first byte and
  // length.
  uint32_t rgulLengths[256];
  // The reserved words again as an open-addressing table over (text,
  // length), so that a word is looked up where it lies in the text, without
  // a terminated copy. The dictionary stays the record; once the table is
  // too full for another word, lookups go to the dictionary instead.
  ReservedSlot rgslotReserved[kReservedSlots];
  uint32_t nReservedInTable;
  bool bReservedTableFull;
  bool bSetsBuilt;
  bool bWordsRegistered;
};

SharedData& Shared() {
  static SharedData data = {};
  return data;
}

}  // namespace

void CharSet::Clear() {
  memset(rgnCount, 0, sizeof rgnCount);
}

// --------------------------------------------------------------------------
// Process-wide data

int32_t Scanner::nScannerCount = 0;

void Scanner::BuildProcessWideData() {
  SharedData& sd = Shared();
  if (sd.bSetsBuilt) return;
  sd.csDefaultStringStart.Add('"');
  for (int c = 0; c < 255; ++c) {
    unsigned char uc = static_cast<unsigned char>(c);
    if (IsAsciiAlpha(uc)) sd.csDefaultStringStart.Add(uc);
    if (IsAsciiAlpha(uc) || IsDigit(static_cast<char>(uc))) sd.csIdentifier.Add(uc);
  }
  sd.csIdentifier.Add('_');
  sd.pdctReserved = new CPDictionary(256);
  sd.bSetsBuilt = true;
}

void Scanner::AddReservedSymbol(const char* szWord, int32_t lId) {
  if (szWord == nullptr || szWord[0] == '\0') return;
  SharedData& sd = Shared();
  if (sd.pdctReserved == nullptr) BuildProcessWideData();
  if (sd.pdctReserved->ExistsKeyString(szWord)) return;
  if (sd.pdctReserved->AddKeyString(szWord, reinterpret_cast<void*>(static_cast<intptr_t>(lId)))) {
    size_t n = strlen(szWord);
    sd.rgulLengths[static_cast<unsigned char>(szWord[0])] |= 1u << (n < 31 ? n : 31);
    char* szCopy = nullptr;
    if (!sd.bReservedTableFull && sd.nReservedInTable < kMaxReservedInTable && n < UINT32_MAX)
      szCopy = strdup(szWord);
    if (szCopy == nullptr) {
      sd.bReservedTableFull = true;  // the dictionary answers from now on
      return;
    }
    uint32_t i = WordSlot(szWord, n);
    while (sd.rgslotReserved[i].szWord != nullptr) i = (i + 1) & (kReservedSlots - 1);
    sd.rgslotReserved[i] = {szCopy, static_cast<uint32_t>(n), lId};
    ++sd.nReservedInTable;
  }
}

int32_t Scanner::IsReservedSymbol(const char* szWord) const {
  if (szWord == nullptr) return 0;
  return LookupReserved(szWord, strlen(szWord));
}

inline int32_t Scanner::LookupReserved(const char* szWord, size_t n) const {
  if (bDisableReservedWords || n == 0) return 0;
  const SharedData& sd = Shared();
  if ((sd.rgulLengths[static_cast<unsigned char>(szWord[0])] & (1u << (n < 31 ? n : 31))) == 0)
    return 0;
  if (sd.bReservedTableFull) {
    // The dictionary needs a terminated key.
    if (szWord[n] == '\0') {
      void* pv = sd.pdctReserved->FindKeyString(szWord);
      return static_cast<int32_t>(reinterpret_cast<intptr_t>(pv));
    }
    std::string strKey(szWord, n);
    void* pv = sd.pdctReserved->FindKeyString(strKey.c_str());
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(pv));
  }
  for (uint32_t i = WordSlot(szWord, n);; i = (i + 1) & (kReservedSlots - 1)) {
    const ReservedSlot& slot = sd.rgslotReserved[i];
    if (slot.szWord == nullptr) return 0;
    if (slot.nLength == n && memcmp(slot.szWord, szWord, n) == 0) return slot.lId;
  }
}

// --------------------------------------------------------------------------
// Set-up

Scanner::Scanner(std::istream* pisInput)
    : pisThis(nullptr),
      pcBuffer(nullptr),
      bUseBuffer(0),
      lBufferPos(0),
      posDumpStream(nullptr),
      rglaToken{{nullptr, 0, 0}, {nullptr, 0, 0}},
      ptokPeekedField(nullptr),
      cqFirst(0),
      cqSecond(0),
      nRow(1),
      nCol(1),
      nPeekCount(0),
      bHitLF(0),
      bHitFF(0),
      bIgnoreComments(0),
      bDisableReservedWords(0),
      rgcPushBack{0, 0},
      nPushBack(0),
      bStreamEnded(0),
      nPrevRow(1),
      nPrevCol(1),
      bPrevHitLF(0),
      bPrevHitFF(0),
      pcSpareText(nullptr),
      nSpareSize(0) {
  SharedData& sd = Shared();
  BuildProcessWideData();
  if (nScannerCount == 0 && !sd.bWordsRegistered) {
    sd.bWordsRegistered = true;
    Token::SetupReservedSymbols(this);
  }
  ++nScannerCount;
  Reset(pisInput);
  bUseBuffer = 0;
  lBufferPos = 0;
  csStringStart = sd.csDefaultStringStart;
  RebuildWordTable();
}

Scanner::~Scanner() {
  free(pcSpareText);
  DropLookAhead();
  delete ptokPeekedField;
  --nScannerCount;
}

void Scanner::Reset(std::istream* pisInput) {
  if (pisInput != nullptr) pisThis = pisInput;
  bStreamEnded = 0;
  posDumpStream = nullptr;
  DropLookAhead();
  delete ptokPeekedField;
  ptokPeekedField = nullptr;
  csExtra.Clear();
  csExcluded.Clear();
  RebuildWordTable();
  nRow = 1;
  nCol = 1;
  nPeekCount = 0;
  lBufferPos = 0;
  nPushBack = 0;
  cqFirst.Clear(0);
  cqSecond.Clear(0);
}

void Scanner::Restart(const char* szText) {
  DropLookAhead();
  delete ptokPeekedField;
  ptokPeekedField = nullptr;
  nRow = 1;
  nCol = 1;
  nPrevRow = 1;
  nPrevCol = 1;
  bHitLF = 0;
  bHitFF = 0;
  bPrevHitLF = 0;
  bPrevHitFF = 0;
  nPeekCount = 0;
  nPushBack = 0;
  cqFirst.Clear(0);
  cqSecond.Clear(0);
  _set_pcBuffer(szText != nullptr ? szText : "");
}

void Scanner::SetInputStream(std::istream* pisInput) {
  DropLookAhead();
  if (pisInput != nullptr) {
    pisThis = pisInput;
    bUseBuffer = 0;
    bStreamEnded = 0;
  }
  lBufferPos = 0;
}

void Scanner::_set_pcBuffer(const char* szText) {
  pcBuffer = szText;
  bUseBuffer = szText != nullptr ? 1 : 0;
  lBufferPos = 0;
}

void Scanner::_set_bRecognizeStringLiterals(int bOn) {
  if (bOn)
    csStringStart.Add('"');
  else
    csStringStart.Remove('"');
}

void Scanner::AugmentStringSpec(char c) {
  csExcluded.Remove(static_cast<unsigned char>(c));
  csExtra.Add(static_cast<unsigned char>(c));
  RebuildWordChar(static_cast<unsigned char>(c));
}

void Scanner::DiminishStringSpec(char c) {
  csExtra.Remove(static_cast<unsigned char>(c));
  csExcluded.Add(static_cast<unsigned char>(c));
  RebuildWordChar(static_cast<unsigned char>(c));
}

void Scanner::ResetStringSpec() {
  csExtra.Clear();
  csExcluded.Clear();
  csStringStart = Shared().csDefaultStringStart;
  RebuildWordTable();
}

void Scanner::RebuildWordChar(unsigned char c) {
  const bool bId = Shared().csIdentifier.Has(c);
  rgbWordContinues[c] = (bId && !csExcluded.Has(c)) || (!bId && csExtra.Has(c)) ? 1 : 0;
  // The buffer run leaves escapes, the end and position-changing
  // characters to the general path.
  rgbWordFast[c] =
      rgbWordContinues[c] && c != '\0' && c != '\\' && c != '\t' && c != '\n' && c != '\f';
}

void Scanner::RebuildWordTable() {
  for (int i = 0; i < 256; ++i) RebuildWordChar(static_cast<unsigned char>(i));
}

// --------------------------------------------------------------------------
// Characters

// The character helpers the scanning code uses; the public NextChar,
// PeekChar and UpdateRowCol are these. Reading straight from the buffer is
// the fast path: nothing given back, nothing read ahead, the buffer not at
// its end.
inline bool Scanner::FromBuffer() const {
  return nPushBack == 0 && bUseBuffer && lBufferPos >= 0 && cqFirst.IsMT();
}

namespace {

// A scanner's position (row, column and the line-feed and form-feed flags)
// held in locals, so that loops over the buffer keep it in registers; the
// one home of the position step (Advance uses it too).
struct Position {
  int32_t nRow;
  int32_t nCol;
  int16_t bHitLF;
  int16_t bHitFF;
  inline void Step(char c) {
    if (__builtin_expect(static_cast<unsigned char>(c) > '\r', 1) ||
        (c != '\n' && c != '\t' && c != '\f')) {
      if (nCol < kMaxPosition) ++nCol;
      return;
    }
    switch (c) {
      case '\n':
        nCol = 1;
        if (nRow < kMaxPosition) ++nRow;
        bHitLF = 1;
        break;
      case '\t':
        if (nCol < kMaxPosition) nCol = nCol + 9 - (nCol % 8);
        break;
      default:  // form feed
        nCol = 1;
        if (nRow < kMaxPosition) ++nRow;
        bHitFF = 1;
        break;
    }
  }
  // n plain column steps at once.
  inline void Columns(int64_t n) {
    if (nCol < kMaxPosition)
      nCol = n < kMaxPosition - nCol ? nCol + static_cast<int32_t>(n) : kMaxPosition;
  }
  // Step over every character of [pc, pcEnd), in fewer moves: the line
  // feeds and form feeds are counted, and only the characters after the
  // last of them decide the column.
  void Span(const char* pc, const char* pcEnd) {
    // Counted in chunks of at most 255 characters with byte counters,
    // which vectorise well.
    int64_t nRows = 0;  // line feeds and form feeds
    bool bFF = false;   // a form feed among them
    bool bTab = false;  // a tab anywhere in the span
    for (const char* p = pc; p < pcEnd;) {
      const char* pcChunk = pcEnd - p > 255 ? p + 255 : pcEnd;
      uint8_t nChunkRows = 0;
      uint8_t nChunkFF = 0;
      uint8_t nChunkTab = 0;
      for (; p < pcChunk; ++p) {
        nChunkRows = static_cast<uint8_t>(nChunkRows + (*p == '\n') + (*p == '\f'));
        nChunkFF = static_cast<uint8_t>(nChunkFF | (*p == '\f'));
        nChunkTab = static_cast<uint8_t>(nChunkTab | (*p == '\t'));
      }
      nRows += nChunkRows;
      bFF = bFF || nChunkFF != 0;
      bTab = bTab || nChunkTab != 0;
    }
    const char* pcLine = pc;  // first character after the last new row
    if (nRows > 0) {
      pcLine = pcEnd;
      while (pcLine[-1] != '\n' && pcLine[-1] != '\f') --pcLine;
      if (nRow < kMaxPosition)
        nRow = nRows < kMaxPosition - nRow ? nRow + static_cast<int32_t>(nRows) : kMaxPosition;
      nCol = 1;
      // The flags of the characters stepped over: a form feed alone does
      // not set bHitLF.
      if (!bFF || std::find(pc, pcEnd, '\n') != pcEnd) bHitLF = 1;
      if (bFF) bHitFF = 1;
    }
    if (!bTab) {
      Columns(pcEnd - pcLine);
    } else {
      for (const char* p = pcLine; p < pcEnd; ++p) Step(*p);
    }
  }
};

}  // namespace

inline void Scanner::Advance(char c) {
  Position pos = {nRow, nCol, bHitLF, bHitFF};
  pos.Step(c);
  nRow = pos.nRow;
  nCol = pos.nCol;
  bHitLF = pos.bHitLF;
  bHitFF = pos.bHitFF;
}

inline char Scanner::Next() {
  char c;
  if (FromBuffer()) {
    c = pcBuffer[lBufferPos];
    if (c == '\0') {
      lBufferPos = -1;
      return 0;
    }
    ++lBufferPos;
  } else if (nPushBack > 0) {
    c = rgcPushBack[0];
    rgcPushBack[0] = rgcPushBack[1];
    --nPushBack;
  } else {
    c = ReadSource();
    if (c == '\0') return 0;
  }
  nPrevRow = nRow;
  nPrevCol = nCol;
  bPrevHitLF = bHitLF;
  bPrevHitFF = bHitFF;
  Advance(c);
  return c;
}

inline char Scanner::Peek() {
  nPeekCount = 0;
  if (FromBuffer()) return pcBuffer[lBufferPos];  // no slot needed
  if (nPushBack > 0) return rgcPushBack[0];
  char c = ReadSource();
  if (c != '\0') {
    rgcPushBack[0] = c;
    nPushBack = 1;
  }
  return c;
}

int16_t Scanner::GetCharFromStream(char& c) {
  c = 0;
  if (bUseBuffer) {
    if (pcBuffer == nullptr || lBufferPos < 0) return 0;
    c = pcBuffer[lBufferPos];
    if (c == '\0') {
      lBufferPos = -1;
      return 0;
    }
    ++lBufferPos;
    return 1;
  }
  if (pisThis == nullptr || bStreamEnded) return 0;
  std::streambuf* psb = pisThis->rdbuf();
  int ch = psb != nullptr ? psb->sbumpc() : std::char_traits<char>::eof();
  if (ch == std::char_traits<char>::eof()) {
    pisThis->setstate(std::ios::eofbit);
    return 0;
  }
  c = static_cast<char>(ch);
  if (c != '\0') return 1;
  // The byte 0 ends the input, as it ends a text buffer: nothing after it
  // is read from this stream.
  bStreamEnded = 1;
  return 0;
}

char Scanner::ReadSource() {
  if (!cqFirst.IsMT()) return cqFirst.GetChar();
  char c;
  GetCharFromStream(c);
  return c;
}

void Scanner::UpdateRowCol(char c) {
  Advance(c);
}

char Scanner::NextChar(int) {
  return Next();
}

char Scanner::PeekChar(int) {
  return Peek();
}

void Scanner::PushBack(char c) {
  if (c == '\0') return;
  if (nPushBack == 2) {
    // Keep the order: the second slot's character goes back to the queue.
    cqFirst.InsertChar(rgcPushBack[1]);
    nPushBack = 1;
  }
  rgcPushBack[1] = rgcPushBack[0];
  rgcPushBack[0] = c;
  ++nPushBack;
  nRow = nPrevRow;
  nCol = nPrevCol;
  bHitLF = bPrevHitLF;
  bHitFF = bPrevHitFF;
}

char Scanner::PeekNextChar(int bFromQueue) {
  int nAhead = ++nPeekCount;  // position after PeekChar's character
  if (bFromQueue && nAhead - 1 < cqSecond.QSize()) return cqSecond[nAhead - 1];
  if (bFromQueue) nAhead -= cqSecond.QSize();
  // The characters still to come: the given-back ones, what the queue
  // holds, then the source (appended to the queue as it is read).
  const int nPending = nPushBack;
  if (nAhead < nPending) return rgcPushBack[nAhead];
  int m = nAhead - nPending;
  while (m >= cqFirst.QSize()) {
    if (cqFirst.QSize() >= CharCQ::kMaxChars) return 0;
    char c;
    if (!GetCharFromStream(c)) return 0;
    cqFirst.PutChar(c);
  }
  return cqFirst[m];
}

void Scanner::WhiteSpace(int) {
  if (FromBuffer()) {
    SkipSpaceInBuffer();
    return;
  }
  while (numtext::IsSpace(Peek())) Next();
}

inline void Scanner::SkipSpaceInBuffer() {
  // Straight through the buffer; nothing is pending behind it. Runs of
  // blanks move the column in one step.
  const char* pcStart = pcBuffer + lBufferPos;
  const char* pc = pcStart;
  if (!numtext::IsSpace(*pc)) return;
  Position pos = {nRow, nCol, bHitLF, bHitFF};
  for (;;) {
    const char* pcRun = pc;
    while (*pc == ' ') ++pc;
    pos.Columns(pc - pcRun);
    if (!numtext::IsSpace(*pc)) break;
    pos.Step(*pc++);
  }
  nRow = pos.nRow;
  nCol = pos.nCol;
  bHitLF = pos.bHitLF;
  bHitFF = pos.bHitFF;
  lBufferPos += pc - pcStart;
}

int16_t Scanner::MatchSpaces(int nCount) {
  for (int i = 0; i < nCount; ++i) {
    if (Peek() != ' ') return 0;
    Next();
  }
  return 1;
}

int16_t Scanner::Advance2Column(int nColumn) {
  const int32_t nStart = nCol;
  while (nCol < nColumn) {
    if (Next() == '\0') return 0;
    if (nCol < nStart) return 0;
  }
  return 1;
}

int16_t Scanner::Consume2EOL() {
  bHitLF = 0;
  for (;;) {
    char c = Next();
    if (c == '\0' || c == '\n') break;
  }
  return 1;
}

// --------------------------------------------------------------------------
// Token scanning

// A token about to be refilled gives its text block to the scanner, and a
// text token about to be stored takes it back, so that scanning into one
// token again and again reuses one block.
inline void Scanner::StashText(Token& tok) {
  if ((tok.nDataType == TY_STRING || tok.nDataType == TY_COMMENT) && tok.Value.szVal != nullptr) {
    if (pcSpareText == nullptr) {
      pcSpareText = tok.Value.szVal;
      // A block this scanner lent keeps its size in the token.
      nSpareSize = tok.nTextRoom8 != 0 ? static_cast<size_t>(tok.nTextRoom8) * 8
                                       : malloc_usable_size(pcSpareText);
    } else {
      free(tok.Value.szVal);
    }
    tok.Value.szVal = nullptr;
    tok.nTextRoom8 = 0;
  }
}

inline void Scanner::UnstashText(Token& tok) {
  if (pcSpareText == nullptr) return;
  if ((tok.nDataType == TY_STRING || tok.nDataType == TY_COMMENT) && tok.Value.szVal != nullptr)
    return;
  tok.nDataType = TY_STRING;
  tok.Value.szVal = pcSpareText;
  tok.nTextRoom8 = Token::TextRoom8(nSpareSize);
  pcSpareText = nullptr;
}

namespace {

// memcpy of n bytes between blocks that do not overlap, with the short
// lengths of words done in a few moves instead of a call.
inline void CopyText(char* pcTo, const char* pcFrom, size_t n) {
  if (n >= 8 && n <= 16) {
    // Two 8-byte moves that overlap in the middle.
    uint64_t ulHead;
    uint64_t ulTail;
    memcpy(&ulHead, pcFrom, 8);
    memcpy(&ulTail, pcFrom + n - 8, 8);
    memcpy(pcTo, &ulHead, 8);
    memcpy(pcTo + n - 8, &ulTail, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t ulHead;
    uint32_t ulTail;
    memcpy(&ulHead, pcFrom, 4);
    memcpy(&ulTail, pcFrom + n - 4, 4);
    memcpy(pcTo, &ulHead, 4);
    memcpy(pcTo + n - 4, &ulTail, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; ++i) pcTo[i] = pcFrom[i];
  } else {
    memcpy(pcTo, pcFrom, n);
  }
}

}  // namespace

// The text of a token whose own block was stashed: into the spare block
// when it is large enough, else through Token::StoreText.
inline void Scanner::PutText(Token& tok, const char* pc, size_t n, uint16_t nType) {
  if (pcSpareText != nullptr && n < nSpareSize &&
      (pc >= pcSpareText + nSpareSize || pc + n <= pcSpareText)) {
    CopyText(pcSpareText, pc, n);
    pcSpareText[n] = '\0';
    tok.nDataType = nType;
    tok.Value.szVal = pcSpareText;
    tok.nTextRoom8 = Token::TextRoom8(nSpareSize);
    pcSpareText = nullptr;
    return;
  }
  UnstashText(tok);
  tok.StoreText(pc, n, nType);
}

// Token::SetValue (char) on a token whose text was stashed (nothing to
// free).
inline void Scanner::SetChar(Token& tok, char c) {
  tok.nDataType = TY_CHAR;
  tok.Value.cVal[0] = c;
}

// A word read where it lies in the buffer: the whole word is plain
// characters (no escape, nothing that moves the position but a column
// step) and not too long. Otherwise false, with nothing consumed.
inline bool Scanner::ScanWordInBuffer(Token& tok) {
  const char* pcStart = pcBuffer + lBufferPos;
  if (*pcStart == '"' || *pcStart == '\\') return false;
  // The terminating NUL never continues a word, so the run ends within
  // the buffer; its length is checked once at the end.
  const char* pc = pcStart + 1;
  for (;; pc += 4) {
    // Four at a time; each byte is read only after the one before it
    // continued the word.
    if (!rgbWordFast[static_cast<unsigned char>(pc[0])]) break;
    if (!rgbWordFast[static_cast<unsigned char>(pc[1])]) {
      pc += 1;
      break;
    }
    if (!rgbWordFast[static_cast<unsigned char>(pc[2])]) {
      pc += 2;
      break;
    }
    if (!rgbWordFast[static_cast<unsigned char>(pc[3])]) {
      pc += 3;
      break;
    }
  }
  if (rgbWordContinues[static_cast<unsigned char>(*pc)]) return false;
  const size_t n = static_cast<size_t>(pc - pcStart);
  if (n > static_cast<size_t>(kMaxWordLength)) return false;
  const int32_t lId = LookupReserved(pcStart, n);
  if (lId != 0) {
    tok.nDataType = TY_TOKEN;
    tok.Value.lSymbol = lId;
  } else {
    PutText(tok, pcStart, n, TY_STRING);
  }
  lBufferPos += static_cast<int64_t>(n);
  Position pos = {nRow, nCol, bHitLF, bHitFF};
  pos.Columns(static_cast<int64_t>(n));
  nCol = pos.nCol;
  return true;
}

void Scanner::ThrowScan(int16_t nCode, const char* szDetail) {
  throw Exception(nCode, szDetail);
}

bool Scanner::ScanInto(Token& tok, bool bPosition) {
  PALLADIN_ASSERT_TEXT(kModule, pisThis != nullptr || (pcBuffer != nullptr && bUseBuffer),
                       "pisThis || (pcBuffer && bUseBuffer)");
  for (;;) {
    bHitLF = 0;
    bHitFF = 0;
    // Skipping blanks in the buffer leaves nothing given back or read
    // ahead, so the buffer is still read directly after it.
    const bool bBuffer = FromBuffer();
    char c;
    if (bBuffer) {
      SkipSpaceInBuffer();
      nPeekCount = 0;
      c = pcBuffer[lBufferPos];
    } else {
      WhiteSpace();
      c = Peek();
    }
    const unsigned char uc = static_cast<unsigned char>(c);
    if (c == '\0' || uc == 0xFF) return false;
    StashText(tok);
    if (bPosition) {
      tok.nRow = TokenPosition(nRow);
      tok.nCol = TokenPosition(nCol);
    }
    tok.nRadix = 10;
    if (csStringStart.Has(uc)) {
      if (!bBuffer || !ScanWordInBuffer(tok)) {
        Next();
        ScanWord(tok, c);
      }
    } else if (IsDigit(c)) {
      ScanNumber(tok, false);
    } else if (c == '.') {
      Next();
      if (!IsDigit(Peek()))
        tok.SetValue('.');
      else
        ScanFraction(tok, false);
    } else if (c == '-') {
      Next();
      const char p = Peek();
      if (p == '.') {
        Next();
        if (IsDigit(Peek())) {
          ScanFraction(tok, true);
        } else {
          tok.SetValue('-');
          PushBack('.');
        }
      } else if (IsDigit(p)) {
        ScanNumber(tok, true);
      } else {
        tok.SetValue('-');
      }
    } else if (IsAsciiPunct(uc)) {
      if (bBuffer && c != '%' &&
          (c != '/' || (pcBuffer[lBufferPos + 1] != '*' && pcBuffer[lBufferPos + 1] != '/'))) {
        // A punctuation character read where it lies: one column step.
        // (No PushBack follows, so the position before it is not kept.)
        ++lBufferPos;
        if (nCol < kMaxPosition) ++nCol;
        SetChar(tok, c);
        return true;
      }
      Next();
      if (c == '%') {
        if (Peek() == 's') {
          Next();
          tok.SetValueToken(kFormatPlaceholderId);
        } else {
          tok.SetValue('%');
        }
      } else if (c == '/' && (Peek() == '*' || Peek() == '/')) {
        ScanComment(tok, Next());
      } else {
        SetChar(tok, c);
      }
    } else {
      Next();
      SetChar(tok, c);
    }
    if (bIgnoreComments && tok.nDataType == TY_COMMENT) continue;
    return true;
  }
}

void Scanner::ScanWord(Token& tok, char cFirst) {
  // The text: at most kMaxWordLength characters (and a closing quote).
  char rgc[kMaxWordLength + 3];
  int n = 0;
  const bool bQuoted = cFirst == '"';
  char c = cFirst;
  for (;;) {
    if (c == '\\') {
      c = Next();
      // A backslash at the end of the text escapes nothing: the word ends
      // there (a quoted string is unterminated); the terminator is never
      // stored in the text.
      if (c == '\0') {
        if (bQuoted) ThrowScan(292, "Unterminated String");
        break;
      }
      if (c == 't')
        c = '\t';
      else if (c == 'n')
        c = '\n';
      else if (c == 'r')
        c = '\r';
    }
    rgc[n++] = c;
    if (n > kMaxWordLength) {
      rgc[kMaxWordLength] = '\0';
      ThrowScan(274, rgc);
    }
    // Words and quoted strings run through the buffer without the character
    // helpers while nothing was given back or read ahead; characters that
    // need more than a column step (or end the text) stop the run.
    if (FromBuffer()) {
      const char* pc = pcBuffer + lBufferPos;
      const char* pcStart = pc;
      if (!bQuoted) {
        while (n < kMaxWordLength && rgbWordFast[static_cast<unsigned char>(*pc)]) rgc[n++] = *pc++;
      } else {
        while (n < kMaxWordLength) {
          const char q = *pc;
          if (q == '"' || q == '\\' || q == '\n' || q == '\r' || q == '\0' || q == '\t' ||
              q == '\f')
            break;
          rgc[n++] = q;
          ++pc;
        }
      }
      const int32_t nTaken = static_cast<int32_t>(pc - pcStart);
      lBufferPos += nTaken;
      nCol = nCol < kMaxPosition - nTaken ? nCol + nTaken : kMaxPosition;
    }
    const char p = Peek();
    if (bQuoted) {
      if (p == '\0' || p == '\n' || p == '\r') ThrowScan(292, "Unterminated String");
      if (p == '"') {
        Next();
        rgc[n++] = '"';
        if (n > kMaxWordLength) {
          rgc[30] = '\0';
          ThrowScan(274, rgc);
        }
        break;
      }
    } else if (!rgbWordContinues[static_cast<unsigned char>(p)]) {
      break;
    }
    c = Next();
    if (c == '\0') break;
  }
  rgc[n] = '\0';
  int32_t lId = LookupReserved(rgc, static_cast<size_t>(n));
  if (lId != 0) {
    tok.SetValueToken(lId);
  } else {
    PutText(tok, rgc, static_cast<size_t>(n), TY_STRING);
  }
}

bool Scanner::ReadExponent(int32_t* plExp) {
  *plExp = 0;
  char c = Peek();
  if (c != 'e' && c != 'E') return false;
  Next();
  char d = Next();
  bool bNeg = false;
  if (d == '+' || d == '-') {
    bNeg = d == '-';
    if (!IsDigit(Peek())) return false;  // the 'e' and the sign stay consumed
    d = Next();
  } else if (!IsDigit(d)) {
    PushBack(d);  // the 'e' stays consumed
    return false;
  }
  int32_t lExp = d - '0';
  bool bFrozen = false;
  for (;;) {
    char p = Peek();
    if (IsDigit(p)) {
      Next();
      if (!bFrozen) lExp = lExp > (kMaxExponent - 9) / 10 ? kMaxExponent : lExp * 10 + (p - '0');
    } else if (p == '.') {
      Next();
      Next();  // the character after the '.' goes with it
      bFrozen = true;
    } else {
      break;
    }
  }
  *plExp = bNeg ? -lExp : lExp;
  return true;
}

namespace {

// value * 10^lExp, saturating to infinity or 0 without looping lExp times.
double ApplyExponent(double db, int32_t lExp) {
  if (db == 0 || lExp == 0) return db;
  if (lExp > 400) return db > 0 ? HUGE_VAL : -HUGE_VAL;
  if (lExp < -400) return db > 0 ? 0.0 : -0.0;
  char rgc[16];
  snprintf(rgc, sizeof rgc, "1e%d", static_cast<int>(lExp));
  double dbPow = 0;
  numtext::ParseDouble(rgc, &dbPow);
  return db * dbPow;
}

}  // namespace

void Scanner::ScanFraction(Token& tok, bool bNegative) {
  // ".5", "-.5": no whole part, radix 10.
  strScratch.assign("0.");
  while (IsDigit(Peek())) strScratch.push_back(Next());
  int32_t lExp = 0;
  if (ReadExponent(&lExp) && lExp != 0) {
    strScratch.push_back('e');
    strScratch.append(std::to_string(lExp));
  }
  double db = 0;
  numtext::ParseDouble(strScratch.c_str(), &db);
  tok.SetValue(bNegative ? -db : db);
  tok.nRadix = 10;
}

bool Scanner::ScanNumberFast(Token& tok, bool bNegative) {
  // The common forms straight from the buffer: up to 18 decimal digits
  // (not a 0x/0b prefix), optionally '.' and digits, no exponent. Anything
  // else is left, unconsumed, to the general path.
  if (!FromBuffer()) return false;
  const char* pcStart = pcBuffer + lBufferPos;
  const char* pc = pcStart;
  if (pc[0] == '0' && (pc[1] == 'x' || pc[1] == 'b')) return false;
  uint64_t ul = 0;
  while (IsDigit(*pc)) {
    ul = ul * 10 + static_cast<uint64_t>(*pc - '0');
    ++pc;
  }
  if (pc - pcStart > 18) return false;
  bool bReal = false;
  if (*pc == '.') {
    bReal = true;
    ++pc;
    while (IsDigit(*pc)) ++pc;
  }
  if (*pc == 'e' || *pc == 'E') return false;
  if (bReal) {
    double db = 0;
    std::from_chars_result r = std::from_chars(pcStart, pc, db);
    if (r.ec != std::errc() || r.ptr != pc) return false;
    tok.SetValue(bNegative ? -db : db);
  } else if (!bNegative && ul <= 32767) {
    tok.SetValue(static_cast<int16_t>(ul));
  } else if (!bNegative && ul <= INT32_MAX) {
    tok.SetValue(static_cast<int32_t>(ul));
  } else if (bNegative && ul <= 2147483648ull) {
    tok.SetValue(static_cast<int32_t>(-static_cast<int64_t>(ul)));
  } else {
    return false;
  }
  const int32_t nTaken = static_cast<int32_t>(pc - pcStart);
  lBufferPos += nTaken;
  nCol = nCol < kMaxPosition - nTaken ? nCol + nTaken : kMaxPosition;
  tok.nRadix = 10;
  return true;
}

void Scanner::ScanNumber(Token& tok, bool bNegative) {
  if (ScanNumberFast(tok, bNegative)) return;
  // Whole part: magnitude in 64 bits (bOver once it no longer fits), the
  // decimal digits also kept as text for exact reals.
  int nRadix = 10;
  uint64_t ulWhole = 0;
  bool bOver = false;
  double dbWhole = 0;  // the whole part as a real, for radix 2 and 16
  strScratch.clear();
  auto accumulate = [&](int nDigit) {
    if (ulWhole > (UINT64_MAX - static_cast<uint64_t>(nDigit)) / static_cast<uint64_t>(nRadix))
      bOver = true;
    else
      ulWhole = ulWhole * static_cast<uint64_t>(nRadix) + static_cast<uint64_t>(nDigit);
    dbWhole = dbWhole * nRadix + nDigit;
  };
  if (Peek() == '0') {
    Next();
    strScratch.push_back('0');
    const char p = Peek();
    if (p == 'b') {
      Next();
      nRadix = 2;
      for (char d = Peek(); d == '0' || d == '1'; d = Peek()) accumulate(Next() - '0');
    } else if (p == 'x') {
      Next();
      nRadix = 16;
      for (int h = HexValue(Peek()); h >= 0; h = HexValue(Peek())) {
        Next();
        accumulate(h);
      }
    }
  }
  if (nRadix == 10) {
    for (char d = Peek(); IsDigit(d); d = Peek()) {
      Next();
      strScratch.push_back(d);
      accumulate(d - '0');
    }
  }
  // ConsumeDecimal, then the fraction digits (read even without a '.')
  // and the exponent.
  bool bReal = false;
  if (Peek() == '.') {
    Next();
    bReal = true;
  }
  const size_t nWholeDigits = strScratch.size();
  strScratch.push_back('.');
  while (IsDigit(Peek())) strScratch.push_back(Next());
  int32_t lExp = 0;
  ReadExponent(&lExp);
  tok.nRadix = static_cast<uint8_t>(nRadix);

  if (bReal) {
    double db = 0;
    if (nRadix == 10) {
      if (lExp != 0) {
        strScratch.push_back('e');
        strScratch.append(std::to_string(lExp));
      }
      numtext::ParseDouble(strScratch.c_str(), &db);
    } else {
      double dbFrac = 0;
      strScratch[nWholeDigits - 1] = '0';  // "0.<fraction>"
      numtext::ParseDouble(strScratch.c_str() + nWholeDigits - 1, &dbFrac);
      db = ApplyExponent(dbWhole + dbFrac, lExp);
    }
    tok.SetValue(bNegative ? -db : db);
    tok.nRadix = static_cast<uint8_t>(nRadix);
    return;
  }

  // A whole number: the 64-bit value, scaled by the exponent (truncated),
  // while it stays within 32 bits; otherwise the nearest double.
  int64_t llValue = 0;
  bool bFits = !bOver;
  if (bFits) {
    if (nRadix == 10) {
      bFits = ulWhole <= 0xFFFFFFFFull;
      llValue = static_cast<int64_t>(ulWhole);
    } else {
      // Radix 2 and 16 keep the 32-bit pattern.
      bFits = ulWhole <= 0xFFFFFFFFull;
      llValue = static_cast<int32_t>(static_cast<uint32_t>(ulWhole));
    }
  }
  if (bFits && lExp > 0) {
    for (int32_t i = 0; i < lExp && llValue != 0; ++i) {
      llValue *= 10;
      if (llValue > 0xFFFFFFFFll || llValue < -0xFFFFFFFFll) {
        bFits = false;
        break;
      }
    }
  } else if (bFits && lExp < 0) {
    for (int32_t i = 0; i > lExp && llValue != 0; --i) llValue /= 10;
  }
  if (bFits) {
    if (nRadix == 10) {
      if (bNegative) llValue = -llValue;
      bFits = llValue >= INT32_MIN && llValue <= INT32_MAX;
    } else if (llValue >= INT32_MIN && llValue <= INT32_MAX) {
      if (bNegative)
        llValue = static_cast<int32_t>(0u - static_cast<uint32_t>(static_cast<int32_t>(llValue)));
    } else {
      bFits = false;
    }
  }
  if (bFits) {
    if (!bNegative && llValue >= 0 && llValue <= 32767)
      tok.SetValue(static_cast<int16_t>(llValue));
    else
      tok.SetValue(static_cast<int32_t>(llValue));
    tok.nRadix = static_cast<uint8_t>(nRadix);
    return;
  }
  // Beyond the 32-bit range: the whole value from the nearest double,
  // truncated; still an integer when the scaled value fits after all.
  double db = 0;
  if (nRadix == 10) {
    strScratch.resize(nWholeDigits);
    if (lExp != 0) {
      strScratch.push_back('e');
      strScratch.append(std::to_string(lExp));
    }
    numtext::ParseDouble(strScratch.c_str(), &db);
  } else {
    db = ApplyExponent(dbWhole, lExp);
  }
  db = trunc(db);
  if (bNegative) db = -db;
  if (nRadix == 10 && db >= INT32_MIN && db <= INT32_MAX) {
    const int32_t l = static_cast<int32_t>(db);
    if (!bNegative && l <= 32767)
      tok.SetValue(static_cast<int16_t>(l));
    else
      tok.SetValue(l);
  } else {
    tok.SetValue(db);
  }
  tok.nRadix = static_cast<uint8_t>(nRadix);
}

void Scanner::ScanComment(Token& tok, char cSecond) {
  auto keep = [this](char c) {
    if (strScratch.size() < Token::kMaxTextLength) strScratch.push_back(c);
  };
  if (FromBuffer()) {
    // Straight through the buffer, with the same ends and errors.
    const char* pcStart = pcBuffer + lBufferPos;
    const char* pc = pcStart;
    Position pos = {nRow, nCol, bHitLF, bHitFF};
    auto store = [&] {
      nRow = pos.nRow;
      nCol = pos.nCol;
      bHitLF = pos.bHitLF;
      bHitFF = pos.bHitFF;
      lBufferPos += pc - pcStart;
    };
    const char* pcEnd;  // end of the kept text
    if (cSecond == '*') {
      // The first "*/": each '*' found in turn (strchr stops at the NUL).
      for (const char* pcStar = pc;;) {
        pcStar = strchr(pcStar, '*');
        if (pcStar == nullptr) {
          pc += strlen(pc);
          pos.Span(pcStart, pc);
          store();
          ThrowScan(292, "");
        }
        if (pcStar[1] == '/') {
          pc = pcStar + 2;
          break;
        }
        ++pcStar;
      }
      pos.Span(pcStart, pc);
      pcEnd = pc;
    } else {
      while (!IsLineCommentEnd(*pc)) ++pc;
      pcEnd = pc;
      if (*pc != '\0') ++pc;  // the line end is consumed, not kept
      pos.Span(pcStart, pc);
    }
    store();
    const size_t nLen = static_cast<size_t>(pcEnd - pcStart);
    const size_t nKept = nLen < Token::kMaxTextLength - 2 ? nLen : Token::kMaxTextLength - 2;
    // The opening two characters normally lie just before in the buffer:
    // then the whole text is stored from there without a copy.
    if (pcStart - pcBuffer >= 2 && pcStart[-2] == '/' && pcStart[-1] == cSecond) {
      PutText(tok, pcStart - 2, nKept + 2, TY_COMMENT);
    } else {
      strScratch.assign(1, '/');
      strScratch.push_back(cSecond);
      strScratch.append(pcStart, nKept);
      PutText(tok, strScratch.data(), strScratch.size(), TY_COMMENT);
    }
    return;
  }
  strScratch.assign(1, '/');
  strScratch.push_back(cSecond);
  if (cSecond == '*') {
    for (;;) {
      char c = Next();
      if (c == '\0') ThrowScan(292, "");
      keep(c);
      if (c == '*') {
        char p = Peek();
        if (p == '\0') ThrowScan(292, "");
        if (p == '/') {
          keep(Next());
          break;
        }
      }
    }
  } else {
    for (;;) {
      char c = Next();
      if (c == '\0' || c == '\n' || c == '\r') break;
      keep(c);
    }
  }
  PutText(tok, strScratch.data(), strScratch.size(), TY_COMMENT);
}

// --------------------------------------------------------------------------
// The process-wide scanner: registers the reserved words at start-up.

namespace {
Scanner scanProcessWide(nullptr);
}  // namespace

// Token's registration of the reserved words lives with the word table in
// token.cpp; this is the scanner side of it.

}  // namespace palladin
