// XMLEmitter: the indented writer (see baseobj/xmlparser.h).
//
// Output goes through a 64 KiB buffer written out with write(2) when full
// and on CloseFile. The open elements are a growable array of records; their
// names are kept one after the other, terminated, in one growable block, so
// that starting and ending an element allocates nothing once the arrays
// have reached the document's depth.
#include <palladin/baseobj/xmlparser.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <palladin/util/reporter.h>

namespace palladin {

namespace {

constexpr const char* kszModule = "baseobj/xmlparser";
constexpr size_t kOutSize = 64 * 1024;
constexpr uint32_t kInitialRecords = 255;
constexpr char kszHeader[] = "<?xml version = \"1.0\"?>";
constexpr char kszAttribsAfterText[] = "<! ****** XML ERROR: ATTRIBS AFTER TEXT >\n\t\t";
constexpr char kszTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";

}  // namespace

struct XMLEmitter::TagRecord {
  size_t nName;       // offset of the terminated name in pcNames
  char bHasChildren;  // 1 once a child element was started
  char bHasText;      // 1 once text was written
  char bClosed;       // 1 once ">" ended the start tag
};

XMLEmitter::XMLEmitter()
    : bOpen(0),
      fdOut(-1),
      bWriteFailed(0),
      nDepth(0),
      prgtagrec(nullptr),
      nRecordRoom(0),
      pcNames(nullptr),
      nNamesUsed(0),
      nNamesRoom(0),
      pcOut(nullptr),
      nOutUsed(0) {
  prgtagrec = static_cast<TagRecord*>(malloc(sizeof(TagRecord) * kInitialRecords));
  PALLADIN_FAIL_IF_NIL_TEXT(kszModule, prgtagrec, "pxmtsThe");
  nRecordRoom = kInitialRecords;
}

XMLEmitter::~XMLEmitter() {
  if (bOpen) CloseFile();
  free(prgtagrec);
  free(pcNames);
  free(pcOut);
}

int16_t XMLEmitter::OpenFile(const char* szPath) {
  if (bOpen) CloseFile();
  if (szPath == nullptr) return 0;
  if (pcOut == nullptr) {
    pcOut = static_cast<char*>(malloc(kOutSize));
    if (pcOut == nullptr) return 0;
  }
  const int fd = open(szPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  fdOut = fd;
  bOpen = 1;
  bWriteFailed = 0;
  nDepth = 0;
  nNamesUsed = 0;
  nOutUsed = 0;
  EmitHeader();
  return 1;
}

void XMLEmitter::EmitHeader() {
  if (!bOpen) return;
  Put(kszHeader, sizeof(kszHeader) - 1);
}

void XMLEmitter::EmitFooter() {}

int16_t XMLEmitter::CloseFile() {
  if (!bOpen) return 0;
  EmitFooter();
  const bool bFlushed = Flush();
  const int nRc = close(fdOut);
  fdOut = -1;
  bOpen = 0;
  nDepth = 0;
  nNamesUsed = 0;
  return bFlushed && !bWriteFailed && nRc == 0 ? 1 : 0;
}

bool XMLEmitter::Flush() {
  size_t nDone = 0;
  while (nDone < nOutUsed) {
    const ssize_t n = write(fdOut, pcOut + nDone, nOutUsed - nDone);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      bWriteFailed = 1;
      break;
    }
    nDone += static_cast<size_t>(n);
  }
  nOutUsed = 0;
  return bWriteFailed == 0;
}

void XMLEmitter::PutLong(const char* pc, size_t nCount) {
  while (nCount > 0) {
    if (nOutUsed == kOutSize) Flush();
    size_t nPart = kOutSize - nOutUsed;
    if (nPart > nCount) nPart = nCount;
    memcpy(pcOut + nOutUsed, pc, nPart);
    nOutUsed += nPart;
    pc += nPart;
    nCount -= nPart;
  }
}

inline void XMLEmitter::Put(const char* pc, size_t nCount) {
  if (__builtin_expect(nCount <= kOutSize - nOutUsed, 1)) {
    memcpy(pcOut + nOutUsed, pc, nCount);
    nOutUsed += nCount;
    return;
  }
  PutLong(pc, nCount);
}

void XMLEmitter::PutTabs(uint32_t nCount) {
  while (nCount > 0) {
    const uint32_t nPart =
        nCount < sizeof(kszTabs) - 1 ? nCount : static_cast<uint32_t>(sizeof(kszTabs) - 1);
    Put(kszTabs, nPart);
    nCount -= nPart;
  }
}

namespace {

// 1 for the five characters written as references.
struct EscapeTable {
  uint8_t rgb[256];
  constexpr EscapeTable() : rgb() {
    rgb[static_cast<int>('&')] = 1;
    rgb[static_cast<int>('<')] = 1;
    rgb[static_cast<int>('>')] = 1;
    rgb[static_cast<int>('"')] = 1;
    rgb[static_cast<int>('\'')] = 1;
  }
};
constexpr EscapeTable ktblEscape;

// Writes the reference for c at pc; returns its length.
inline size_t PutReference(char* pc, char c) {
  switch (c) {
    case '&':
      memcpy(pc, "&amp;", 5);
      return 5;
    case '<':
      memcpy(pc, "&lt;", 4);
      return 4;
    case '>':
      memcpy(pc, "&gt;", 4);
      return 4;
    case '"':
      memcpy(pc, "&quot;", 6);
      return 6;
    default:
      memcpy(pc, "&apos;", 6);
      return 6;
  }
}

}  // namespace

// The five characters the reader decodes are written as references, so that
// the reader gives back exactly what was written. Texts are escaped straight
// into the output buffer in pieces that fit even when every byte becomes a
// six-byte reference.
void XMLEmitter::PutEscaped(const char* sz) {
  constexpr size_t kPiece = kOutSize / 8;
  size_t nLeft = strlen(sz);
  while (nLeft > 0) {
    const size_t nTake = nLeft < kPiece ? nLeft : kPiece;
    if (kOutSize - nOutUsed < nTake * 6) Flush();
    char* pcTo = pcOut + nOutUsed;
    for (size_t k = 0; k < nTake; ++k) {
      const char c = sz[k];
      if (__builtin_expect(ktblEscape.rgb[static_cast<unsigned char>(c)] == 0, 1))
        *pcTo++ = c;
      else
        pcTo += PutReference(pcTo, c);
    }
    nOutUsed = static_cast<size_t>(pcTo - pcOut);
    sz += nTake;
    nLeft -= nTake;
  }
}

void XMLEmitter::CloseInnermostStart() {
  TagRecord& rec = prgtagrec[nDepth - 1];
  if (!rec.bClosed) {
    Put(">", 1);
    rec.bClosed = 1;
  }
}

void XMLEmitter::StartTag(const char* szName) {
  if (!bOpen) return;
  if (szName == nullptr) szName = "";
  if (nDepth > 0) {
    prgtagrec[nDepth - 1].bHasChildren = 1;
    CloseInnermostStart();
    Put("\n", 1);
  } else {
    Put("\n\n", 2);
  }
  PutTabs(nDepth);
  Put("<", 1);
  const size_t nName = strlen(szName);
  Put(szName, nName);

  // Push the record (growing the arrays as needed).
  if (nDepth == nRecordRoom) {
    const uint32_t nRoom = nRecordRoom * 2;
    PALLADIN_ASSERT_TEXT(kszModule, nRoom > nRecordRoom, "nDepth overflow");
    TagRecord* p = static_cast<TagRecord*>(realloc(prgtagrec, sizeof(TagRecord) * nRoom));
    PALLADIN_FAIL_IF_NIL_TEXT(kszModule, p, "pxmtsThe");
    prgtagrec = p;
    nRecordRoom = nRoom;
  }
  if (nNamesUsed + nName + 1 > nNamesRoom) {
    size_t nRoom = nNamesRoom == 0 ? 4096 : nNamesRoom * 2;
    while (nRoom < nNamesUsed + nName + 1) nRoom *= 2;
    char* p = static_cast<char*>(realloc(pcNames, nRoom));
    PALLADIN_FAIL_IF_NIL_TEXT(kszModule, p, "pxmtsThe");
    pcNames = p;
    nNamesRoom = nRoom;
  }
  TagRecord& rec = prgtagrec[nDepth];
  rec.nName = nNamesUsed;
  rec.bHasChildren = 0;
  rec.bHasText = 0;
  rec.bClosed = 0;
  memcpy(pcNames + nNamesUsed, szName, nName + 1);
  nNamesUsed += nName + 1;
  ++nDepth;
}

void XMLEmitter::Attribute(const char* szName, const char* szValue) {
  if (!bOpen) return;
  PALLADIN_ASSERT_TEXT(kszModule, nDepth > 0, "Attribute: no open element");
  const TagRecord& rec = prgtagrec[nDepth - 1];
  if (rec.bHasText || rec.bClosed) Put(kszAttribsAfterText, sizeof(kszAttribsAfterText) - 1);
  Put(" ", 1);
  if (szName != nullptr) Put(szName, strlen(szName));
  Put("=\"", 2);
  if (szValue != nullptr) PutEscaped(szValue);
  Put("\"", 1);
}

void XMLEmitter::Text(const char* szText, int16_t bContinuation) {
  if (!bOpen) return;
  PALLADIN_ASSERT_TEXT(kszModule, nDepth > 0, "Text: no open element");
  (void)bContinuation;
  prgtagrec[nDepth - 1].bHasText = 1;
  CloseInnermostStart();
  if (szText != nullptr) PutEscaped(szText);
}

void XMLEmitter::EndTag() {
  if (!bOpen) return;
  PALLADIN_ASSERT_TEXT(kszModule, nDepth > 0, "EndTag: no open element");
  --nDepth;
  const TagRecord rec = prgtagrec[nDepth];
  const char* szName = pcNames + rec.nName;
  const size_t nName = nNamesUsed - rec.nName - 1;
  if (rec.bHasChildren) {
    Put("\n", 1);
    PutTabs(nDepth);
  }
  if (!rec.bHasChildren && !rec.bHasText) {
    Put("/>", 2);
  } else {
    Put("</", 2);
    Put(szName, nName);
    Put(">", 1);
  }
  nNamesUsed = rec.nName;
}

void XMLEmitter::CompleteTextTag(const char* szName, const char* szText) {
  if (!bOpen) return;
  StartTag(szName);
  Text(szText, 0);
  EndTag();
}

}  // namespace palladin
