// XMLEmitter: the indented writer (see baseobj/xmlparser.h).
//
// Output goes through a 64 KiB buffer written out with write(2) when full
// and on CloseFile. Each writing operation works on a local cursor into that
// buffer and stores the count back once at its end; texts, values and names
// are copied and escaped a block of sixteen bytes at a time in one pass
// (no separate length count). The open elements are a growable array of
// records; their names are kept one after the other, terminated, in one
// growable block, so that starting and ending an element allocates nothing
// once the arrays have reached the document's depth.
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

#include <palladin/util/fdio.h>
#include <palladin/util/reporter.h>

namespace palladin {

namespace {

constexpr const char* kszModule = "baseobj/xmlparser";
constexpr size_t kOutSize = 64 * 1024;
constexpr uint32_t kInitialRecords = 255;
constexpr char kszHeader[] = "<?xml version = \"1.0\"?>";
constexpr char kszAttribsAfterText[] = "<! ****** XML ERROR: ATTRIBS AFTER TEXT >\n\t\t";
// Tabs are written kTabRun at a time (the bytes past the count are scratch).
constexpr uint32_t kTabRun = 32;
constexpr char kszTabs[kTabRun + 1] =
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";

// Texts are scanned in blocks of kBlock bytes; a block written escaped
// takes at most kExpand bytes of the output buffer. A text copy leaves at
// least kBlock bytes free in the output buffer, so that the few fixed bytes
// written after it need no check of their own.
constexpr size_t kBlock = 16;
constexpr size_t kExpand = 8 * kBlock;
constexpr uintptr_t kPage = 4096;
static_assert(kOutSize >= kExpand + kBlock + kTabRun);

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

// Every byte as it is written escaped: the bytes (eight, those past the
// length are scratch) and their count; 1 and the byte itself for all but
// the five characters written as references.
struct EscapeTable {
  char rgrgc[256][8];
  uint8_t rgn[256];
  constexpr EscapeTable() : rgrgc(), rgn() {
    for (int c = 0; c < 256; ++c) {
      rgrgc[c][0] = static_cast<char>(c);
      rgn[c] = 1;
    }
    Set('&', "&amp;");
    Set('<', "&lt;");
    Set('>', "&gt;");
    Set('"', "&quot;");
    Set('\'', "&apos;");
  }
  constexpr void Set(char c, const char* szRef) {
    const int k = static_cast<unsigned char>(c);
    uint8_t n = 0;
    for (; szRef[n] != '\0'; ++n) rgrgc[k][n] = szRef[n];
    rgn[k] = n;
  }
};
constexpr EscapeTable ktblEscape;

// Writes c escaped at pc (eight bytes are written; the caller has room for
// them) and returns the count of bytes that belong to it.
inline size_t PutEscaped(char* pc, char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  memcpy(pc, ktblEscape.rgrgc[b], 8);
  return ktblEscape.rgn[b];
}

// True when the 2 * kBlock bytes from pc lie in one page: when the first of
// them is readable, so are the others, even past the text's terminator.
// Any block that starts in the first kBlock bytes from pc may be loaded.
inline bool BlocksInPage(const char* pc) {
  return (reinterpret_cast<uintptr_t>(pc) & (kPage - 1)) <= kPage - 2 * kBlock;
}

#if defined(__SSE2__)
// Loads the block at pc. REQUIRES: pc within kBlock bytes after a text
// position for which BlocksInPage holds. The
// bytes past a text's terminator are read but never used, so the address
// checker is told to leave this one load alone.
__attribute__((no_sanitize("address"))) inline __m128i LoadBlock(const char* pc) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pc));
}
// Loads the byte at pc under the same conditions (it may lie past the
// text's terminator; its value is then not used).
__attribute__((no_sanitize("address"))) inline unsigned char LoadByte(const char* pc) {
  return static_cast<unsigned char>(*pc);
}
#endif

}  // namespace

// The bits of TagRecord::nFlags.
constexpr uint32_t kfChildren = 1;  // a child element was started
constexpr uint32_t kfText = 2;      // text was written
constexpr uint32_t kfClosed = 4;    // ">" ended the start tag

struct XMLEmitter::TagRecord {
  size_t nName;  // offset of the terminated name in pcNames
  // The element's state as bits (kfChildren, kfText, kfClosed), read and
  // written whole: a wide read of fields written separately just before
  // would stall on the stores.
  uint32_t nFlags;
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
  nOutUsed = Used(PutBytes(pcOut + nOutUsed, kszHeader, sizeof(kszHeader) - 1));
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
  if (nOutUsed > 0 && fdio::WriteFull(fdOut, pcOut, nOutUsed) != 0) bWriteFailed = 1;
  nOutUsed = 0;
  return bWriteFailed == 0;
}

inline size_t XMLEmitter::Used(const char* pcTo) const {
  return static_cast<size_t>(pcTo - pcOut);
}

char* XMLEmitter::FlushAt(char* pcTo) {
  nOutUsed = Used(pcTo);
  Flush();
  return pcOut;
}

inline char* XMLEmitter::Reserve(char* pcTo, size_t nRoom) {
  if (__builtin_expect(kOutSize - Used(pcTo) < nRoom, 0)) return FlushAt(pcTo);
  return pcTo;
}

char* XMLEmitter::PutLong(char* pcTo, const char* pc, size_t nCount) {
  while (nCount > 0) {
    if (Used(pcTo) == kOutSize) pcTo = FlushAt(pcTo);
    size_t nPart = kOutSize - Used(pcTo);
    if (nPart > nCount) nPart = nCount;
    memcpy(pcTo, pc, nPart);
    pcTo += nPart;
    pc += nPart;
    nCount -= nPart;
  }
  return pcTo;
}

inline char* XMLEmitter::PutBytes(char* pcTo, const char* pc, size_t nCount) {
  if (__builtin_expect(nCount <= kOutSize - Used(pcTo), 1)) {
    CopyShort(pcTo, pc, nCount);
    return pcTo + nCount;
  }
  return PutLong(pcTo, pc, nCount);
}

inline char* XMLEmitter::PutTabs(char* pcTo, uint32_t nCount) {
  while (nCount > 0) {
    const uint32_t nPart = nCount < kTabRun ? nCount : kTabRun;
    pcTo = Reserve(pcTo, kTabRun);
    memcpy(pcTo, kszTabs, kTabRun);
    pcTo += nPart;
    nCount -= nPart;
  }
  return pcTo;
}

// Appends the terminated text sz at pcTo and returns the new end; with
// bEscape the five characters the reader decodes are written as
// references, so that the reader gives back exactly what was written. The
// length of sz is stored at *pnLength when pnLength is not null.
//
// The text is read a block at a time from the text itself (never past the
// page that holds its terminator). A block is stored to the output whole;
// for each character to escape in it, its reference is written over the
// output where it belongs, and the block's bytes after it are stored again
// from the text behind the reference. All the special characters of a
// block come from one scan of it, and the first two are written without a
// branch on where, or whether, they are. Before each block the buffer is
// flushed when fewer than kExpand bytes are free (whatever a block writes,
// past its end included, fits); at least kBlock bytes are free on return.
//
// A block without a character to escape skips the reference steps, unless
// bEveryBlock: then every block takes them (for element texts, whose
// blocks hold such characters or not in no order a branch could follow).
inline char* XMLEmitter::PutText(char* pcTo, const char* sz, bool bEscape, size_t* pnLength,
                                 bool bEveryBlock) {
  const char* const szFrom = sz;
  const char* pcFlushAt = pcOut + (kOutSize - kExpand);
#if defined(__SSE2__)
  const __m128i vNul = _mm_setzero_si128();
  const __m128i vAmp = _mm_set1_epi8('&');
  const __m128i vLt = _mm_set1_epi8('<');
  const __m128i vGt = _mm_set1_epi8('>');
  const __m128i vQuot = _mm_set1_epi8('"');
  const __m128i vApos = _mm_set1_epi8('\'');
#endif
  for (;;) {
    if (__builtin_expect(pcTo > pcFlushAt, 0)) {
      pcTo = FlushAt(pcTo);
      pcFlushAt = pcOut + (kOutSize - kExpand);
    }
#if defined(__SSE2__)
    if (__builtin_expect(BlocksInPage(sz), 1)) {
      const __m128i v = LoadBlock(sz);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pcTo), v);
      const unsigned nNul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vNul)));
      // The characters to escape by the length their reference adds: 3
      // for "<" and ">", 4 for "&", 5 for the quotes. The lengths come
      // from these bits rather than from a table, so that the output
      // position of the next byte waits for no load.
      unsigned nAmp = 0;
      unsigned nQuote = 0;
      unsigned nEsc = 0;
      if (bEscape) {
        nAmp = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vAmp)));
        nQuote = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, vQuot), _mm_cmpeq_epi8(v, vApos))));
        nEsc = nAmp | nQuote |
               static_cast<unsigned>(
                   _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, vLt), _mm_cmpeq_epi8(v, vGt))));
      }
      if (!bEveryBlock && (nNul | nEsc) == 0) {
        sz += kBlock;
        pcTo += kBlock;
        continue;
      }
      // The text's bytes in this block, and the special ones among them.
      const unsigned nText = static_cast<unsigned>(__builtin_ctz(nNul | 0x10000u));
      nEsc &= (1u << nText) - 1u;
      if (bEscape && (bEveryBlock || nEsc != 0)) {
        // The first two special characters are written without a branch
        // on whether the second exists (where they are is not
        // predictable): a missing one is taken at position 16, where its
        // reference and the block stored after it land past the text's
        // end, and its length counts 0. A block's byte j goes to pcTo + j
        // + nGrow.
        size_t nGrow = 0;  // bytes the references so far added
        for (int nStep = 0; nStep < 2; ++nStep) {
          const unsigned k = static_cast<unsigned>(__builtin_ctz(nEsc | 0x10000u));
          nEsc &= nEsc - 1u;
          const unsigned char b = LoadByte(sz + k);
          memcpy(pcTo + k + nGrow, ktblEscape.rgrgc[b], 8);
          // 1 for a character of the text, 0 for the stand-in at 16; as
          // arithmetic, so that no branch is made of it.
          const size_t nHit = static_cast<size_t>(k < nText);
          nGrow += (3u + ((nAmp >> k) & 1u) + ((nQuote >> k) & 1u) * 2u) & (size_t{0} - nHit);
          const unsigned nNext = k + static_cast<unsigned>(nHit);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(pcTo + nNext + nGrow), LoadBlock(sz + nNext));
        }
        // Any further ones, one at a time.
        while (nEsc != 0) {
          const unsigned k = static_cast<unsigned>(__builtin_ctz(nEsc));
          nEsc &= nEsc - 1u;
          const unsigned char b = static_cast<unsigned char>(sz[k]);
          memcpy(pcTo + k + nGrow, ktblEscape.rgrgc[b], 8);
          nGrow += 3u + ((nAmp >> k) & 1u) + ((nQuote >> k) & 1u) * 2u;
          _mm_storeu_si128(reinterpret_cast<__m128i*>(pcTo + k + 1 + nGrow), LoadBlock(sz + k + 1));
        }
        pcTo += nGrow;
      }
      pcTo += nText;
      // The text goes on by a whole block unless this one held its end:
      // a branch rather than an add of nText, so that the next block's
      // load waits for no result of this one.
      sz += kBlock;
      if (nNul != 0) {
        sz -= kBlock - nText;
        break;
      }
      continue;
    }
#endif
    // Near a page's end (or without SSE2): up to one block a byte at a
    // time, never looking past the terminator.
    size_t k = 0;
    for (; k < kBlock; ++k) {
      const char c = sz[k];
      if (c == '\0') break;
      if (bEscape)
        pcTo += PutEscaped(pcTo, c);
      else
        *pcTo++ = c;
    }
    sz += k;
    if (k < kBlock) break;
  }
  if (pnLength != nullptr) *pnLength = static_cast<size_t>(sz - szFrom);
  return pcTo;
}

void XMLEmitter::StartTag(const char* szName) {
  if (!bOpen) return;
  if (szName == nullptr) szName = "";
  char* pcTo = Reserve(pcOut + nOutUsed, 2);
  if (nDepth > 0) {
    TagRecord& recParent = prgtagrec[nDepth - 1];
    const uint32_t nFlags = recParent.nFlags;
    recParent.nFlags = nFlags | kfChildren | kfClosed;
    if ((nFlags & kfClosed) == 0) {
      *pcTo++ = '>';
    }
    *pcTo++ = '\n';
  } else {
    pcTo[0] = '\n';
    pcTo[1] = '\n';
    pcTo += 2;
  }
  pcTo = PutTabs(pcTo, nDepth);
  pcTo = Reserve(pcTo, 1);
  *pcTo++ = '<';
  size_t nName = 0;
  pcTo = PutText(pcTo, szName, false, &nName);
  nOutUsed = Used(pcTo);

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
  rec.nFlags = 0;
  CopyShort(pcNames + nNamesUsed, szName, nName + 1);
  nNamesUsed += nName + 1;
  ++nDepth;
}

void XMLEmitter::Attribute(const char* szName, const char* szValue) {
  if (!bOpen) return;
  PALLADIN_ASSERT_TEXT(kszModule, nDepth > 0, "Attribute: no open element");
  const TagRecord& rec = prgtagrec[nDepth - 1];
  char* pcTo = pcOut + nOutUsed;
  if ((rec.nFlags & (kfText | kfClosed)) != 0)
    pcTo = PutBytes(pcTo, kszAttribsAfterText, sizeof(kszAttribsAfterText) - 1);
  pcTo = Reserve(pcTo, 1);
  *pcTo++ = ' ';
  if (szName != nullptr) pcTo = PutText(pcTo, szName, false, nullptr);
  pcTo = Reserve(pcTo, 2);  // free of cost after a text (kBlock bytes are free)
  pcTo[0] = '=';
  pcTo[1] = '"';
  pcTo += 2;
  if (szValue != nullptr) pcTo = PutText(pcTo, szValue, true, nullptr);
  pcTo = Reserve(pcTo, 1);
  *pcTo++ = '"';
  nOutUsed = Used(pcTo);
}

void XMLEmitter::Text(const char* szText, int16_t bContinuation) {
  if (!bOpen) return;
  PALLADIN_ASSERT_TEXT(kszModule, nDepth > 0, "Text: no open element");
  (void)bContinuation;
  TagRecord& rec = prgtagrec[nDepth - 1];
  const uint32_t nFlags = rec.nFlags;
  rec.nFlags = nFlags | kfText | kfClosed;
  char* pcTo = pcOut + nOutUsed;
  if ((nFlags & kfClosed) == 0) {
    pcTo = Reserve(pcTo, 1);
    *pcTo++ = '>';
  }
  if (szText != nullptr) pcTo = PutText(pcTo, szText, true, nullptr, true);
  nOutUsed = Used(pcTo);
}

void XMLEmitter::EndTag() {
  if (!bOpen) return;
  PALLADIN_ASSERT_TEXT(kszModule, nDepth > 0, "EndTag: no open element");
  --nDepth;
  const TagRecord rec = prgtagrec[nDepth];
  const char* szName = pcNames + rec.nName;
  const size_t nName = nNamesUsed - rec.nName - 1;
  char* pcTo = pcOut + nOutUsed;
  if ((rec.nFlags & kfChildren) != 0) {
    pcTo = Reserve(pcTo, 1);
    *pcTo++ = '\n';
    pcTo = PutTabs(pcTo, nDepth);
  }
  if ((rec.nFlags & (kfChildren | kfText)) == 0) {
    pcTo = Reserve(pcTo, 2);
    pcTo[0] = '/';
    pcTo[1] = '>';
    pcTo += 2;
  } else {
    pcTo = Reserve(pcTo, 2);
    pcTo[0] = '<';
    pcTo[1] = '/';
    pcTo = PutBytes(pcTo + 2, szName, nName);
    pcTo = Reserve(pcTo, 1);
    *pcTo++ = '>';
  }
  nOutUsed = Used(pcTo);
  nNamesUsed = rec.nName;
}

void XMLEmitter::CompleteTextTag(const char* szName, const char* szText) {
  if (!bOpen) return;
  StartTag(szName);
  Text(szText, 0);
  EndTag();
}

}  // namespace palladin
