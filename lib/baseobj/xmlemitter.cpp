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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <new>

#include <palladin/util/reporter.h>

namespace palladin {

namespace {

constexpr const char* kszModule = "baseobj/xmlparser";
constexpr size_t kOutSize = 64 * 1024;
constexpr uint32_t kInitialRecords = 255;
constexpr char kszHeader[] = "<?xml version = \"1.0\"?>";
constexpr char kszAttribsAfterText[] = "<! ****** XML ERROR: ATTRIBS AFTER TEXT >\n\t\t";
constexpr char kszTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";

// Length of a terminated text; names are short, so a few bytes are looked
// at before the library call.
inline size_t NameLength(const char* sz) {
  for (size_t k = 0; k < 16; ++k)
    if (sz[k] == '\0') return k;
  return 16 + strlen(sz + 16);
}

// Copies n bytes with at most two overlapping word moves for short runs;
// reads and writes only [pcFrom, pcFrom + n) and [pcTo, pcTo + n).
inline void CopyShort(char* pcTo, const char* pcFrom, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    memcpy(&a, pcFrom, 8);
    memcpy(&b, pcFrom + n - 8, 8);
    memcpy(pcTo, &a, 8);
    memcpy(pcTo + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t a, b;
    memcpy(&a, pcFrom, 4);
    memcpy(&b, pcFrom + n - 4, 4);
    memcpy(pcTo, &a, 4);
    memcpy(pcTo + n - 4, &b, 4);
  } else if (n < 4) {
    for (size_t k = 0; k < n; ++k) pcTo[k] = pcFrom[k];
  } else {
    memcpy(pcTo, pcFrom, n);
  }
}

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
  if (prgtagrec == nullptr) throw std::bad_alloc();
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
    CopyShort(pcOut + nOutUsed, pc, nCount);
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

// For the five characters written as references, the index of the
// reference in krgref (1 to 5); 0 for every other byte.
struct EscapeTable {
  uint8_t rgb[256];
  constexpr EscapeTable() : rgb() {
    rgb[static_cast<int>('&')] = 1;
    rgb[static_cast<int>('<')] = 2;
    rgb[static_cast<int>('>')] = 3;
    rgb[static_cast<int>('"')] = 4;
    rgb[static_cast<int>('\'')] = 5;
  }
};
constexpr EscapeTable ktblEscape;

// The references as eight-byte words (the bytes after a reference are
// scratch) and their lengths, by escape table entry.
struct Reference {
  char rgc[8];
  size_t n;
};
constexpr Reference krgref[6] = {{"", 0},     {"&amp;", 5},  {"&lt;", 4},
                                 {"&gt;", 4}, {"&quot;", 6}, {"&apos;", 6}};

// Writes the reference for c at pc (eight bytes are written; the caller has
// room for them) and returns its length.
inline size_t PutReference(char* pc, char c) {
  const Reference& ref = krgref[ktblEscape.rgb[static_cast<unsigned char>(c)]];
  memcpy(pc, ref.rgc, 8);
  return ref.n;
}

}  // namespace

// The five characters the reader decodes are written as references, so that
// the reader gives back exactly what was written. The text is escaped
// straight into the output buffer in pieces of at most kPiece bytes, with
// room for a whole piece of six-byte references plus two blocks. With SSE2,
// blocks of sixteen bytes are tested at once, and a short rest as its first
// and last word (never reading outside the text).
void XMLEmitter::PutEscaped(const char* sz) {
  constexpr size_t kPiece = 1024;
  static_assert(kOutSize >= 6 * kPiece + 32);
  size_t nLeft = strlen(sz);
#if defined(__SSE2__)
  const __m128i vAmp = _mm_set1_epi8('&');
  const __m128i vLt = _mm_set1_epi8('<');
  const __m128i vGt = _mm_set1_epi8('>');
  const __m128i vQuot = _mm_set1_epi8('"');
  const __m128i vApos = _mm_set1_epi8('\'');
  auto specials = [&](__m128i v) -> unsigned {
    const __m128i m =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, vAmp), _mm_cmpeq_epi8(v, vLt)),
                     _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, vGt), _mm_cmpeq_epi8(v, vQuot)),
                                  _mm_cmpeq_epi8(v, vApos)));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  };
#endif
  while (nLeft > 0) {
    size_t nTake = nLeft < kPiece ? nLeft : kPiece;
    nLeft -= nTake;
    if (kOutSize - nOutUsed < 6 * kPiece + 32) Flush();
    char* pcTo = pcOut + nOutUsed;
#if defined(__SSE2__)
    while (nTake > 0) {
      unsigned nMask;
      size_t nBlock;
      if (nTake >= 16) {
        nBlock = 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sz));
        nMask = specials(v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pcTo), v);
      } else if (nTake >= 4) {
        // A short rest: its first and last word (overlapping) side by side
        // in one register; a hit in the second word maps back to the
        // rest's end.
        nBlock = nTake;
        const size_t nWord = nTake >= 8 ? 8 : 4;
        uint64_t a = 0, b = 0;
        memcpy(&a, sz, nWord);
        memcpy(&b, sz + nTake - nWord, nWord);
        memcpy(pcTo, &a, nWord);
        memcpy(pcTo + nTake - nWord, &b, nWord);
        const __m128i v = nWord == 8
                              ? _mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a))
                              : _mm_cvtsi64_si128(static_cast<long long>(a | (b << 32)));
        const unsigned nRaw = specials(v);
        const unsigned nLow = nRaw & ((1u << nWord) - 1u);
        if (nLow != 0)
          nMask = nLow;
        else if (nRaw != 0)
          nMask = 1u << (nTake - nWord + static_cast<size_t>(__builtin_ctz(nRaw)) - nWord);
        else
          nMask = 0;
      } else {
        nBlock = nTake;
        nMask = 0;
        for (size_t k = 0; k < nTake; ++k) {
          pcTo[k] = sz[k];
          if (ktblEscape.rgb[static_cast<unsigned char>(sz[k])] != 0) nMask |= 1u << k;
        }
      }
      if (nMask == 0) {
        pcTo += nBlock;
        sz += nBlock;
        nTake -= nBlock;
        continue;
      }
      const size_t nPlain = static_cast<size_t>(__builtin_ctz(nMask));
      pcTo += nPlain;
      pcTo += PutReference(pcTo, sz[nPlain]);
      sz += nPlain + 1;
      nTake -= nPlain + 1;
    }
#else
    for (; nTake > 0; --nTake) {
      const char c = *sz++;
      if (__builtin_expect(ktblEscape.rgb[static_cast<unsigned char>(c)] == 0, 1))
        *pcTo++ = c;
      else
        pcTo += PutReference(pcTo, c);
    }
#endif
    nOutUsed = static_cast<size_t>(pcTo - pcOut);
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
  const size_t nName = NameLength(szName);
  Put(szName, nName);

  // Push the record (growing the arrays as needed).
  if (nDepth == nRecordRoom) {
    const uint32_t nRoom = nRecordRoom * 2;
    if (!(nRoom > nRecordRoom)) throw std::bad_alloc();  // the size would not fit
    TagRecord* p = static_cast<TagRecord*>(realloc(prgtagrec, sizeof(TagRecord) * nRoom));
    if (p == nullptr) throw std::bad_alloc();
    prgtagrec = p;
    nRecordRoom = nRoom;
  }
  if (nNamesUsed + nName + 1 > nNamesRoom) {
    size_t nRoom = nNamesRoom == 0 ? 4096 : nNamesRoom * 2;
    while (nRoom < nNamesUsed + nName + 1) nRoom *= 2;
    char* p = static_cast<char*>(realloc(pcNames, nRoom));
    if (p == nullptr) throw std::bad_alloc();
    pcNames = p;
    nNamesRoom = nRoom;
  }
  TagRecord& rec = prgtagrec[nDepth];
  rec.nName = nNamesUsed;
  rec.bHasChildren = 0;
  rec.bHasText = 0;
  rec.bClosed = 0;
  CopyShort(pcNames + nNamesUsed, szName, nName + 1);
  nNamesUsed += nName + 1;
  ++nDepth;
}

void XMLEmitter::Attribute(const char* szName, const char* szValue) {
  if (!bOpen) return;
  PALLADIN_ASSERT_TEXT(kszModule, nDepth > 0, "Attribute: no open element");
  const TagRecord& rec = prgtagrec[nDepth - 1];
  if (rec.bHasText || rec.bClosed) Put(kszAttribsAfterText, sizeof(kszAttribsAfterText) - 1);
  Put(" ", 1);
  if (szName != nullptr) Put(szName, NameLength(szName));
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
