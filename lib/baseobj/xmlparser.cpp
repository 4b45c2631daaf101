// CXMLParser and XMLReader: the in-place scanner and its whole-document
// entry points. See baseobj/xmlparser.h for the rules the scanner follows.
//
// The scanner walks a tag with one loop per part (name, attribute name,
// value); values are scanned sixteen bytes at a time (SSE2, eight with
// plain words elsewhere) for their end, line ends and "&". While it walks a
// tag it remembers every byte it overwrites, so that a tag cut off by the
// end of the buffer can be given back as it was; names and values found to
// hold an "&" are decoded once the tag is complete. A text run is scanned
// sixteen bytes at a time (SSE2; a byte at a time elsewhere), every "<",
// "&" and line end of a block taken from one load, and a run that is
// delivered has its references decoded in the same pass.
#include <palladin/baseobj/xmlparser.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <istream>
#include <new>

#include <palladin/util/fileobj.h>

namespace palladin {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// A blank: a control character or the blank itself. Bytes 0x80..0xFF are
// letters of UTF-8 names and texts.
inline bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}
inline bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

// Byte classes for the tag loops.
enum : uint8_t {
  kcBlank = 1,    // <= 32
  kcGt = 2,       // '>'
  kcEquals = 4,   // '='
  kcAmp = 8,      // '&'
  kcLineEnd = 16  // CR, LF
};

struct ClassTable {
  uint8_t rgn[256];
  constexpr ClassTable() : rgn() {
    for (int i = 0; i <= 32; ++i) rgn[i] = kcBlank;
    rgn[static_cast<int>('\r')] |= kcLineEnd;
    rgn[static_cast<int>('\n')] |= kcLineEnd;
    rgn[static_cast<int>('>')] = kcGt;
    rgn[static_cast<int>('=')] = kcEquals;
    rgn[static_cast<int>('&')] = kcAmp;
  }
};
constexpr ClassTable ktblClass;

inline uint8_t Class(char c) {
  return ktblClass.rgn[static_cast<unsigned char>(c)];
}

// Eight bytes at a time: a word has a byte equal to c when HasByte is not 0.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;
inline uint64_t Load8(const char* pc) {
  uint64_t w;
  memcpy(&w, pc, 8);
  return w;
}
inline uint64_t HasZero(uint64_t w) {
  return (w - kOnes) & ~w & kHighs;
}
inline uint64_t HasByte(uint64_t w, unsigned char c) {
  return HasZero(w ^ (kOnes * c));
}

// Bit of the string at index k of the tag (0 the name, k >= 1 the
// attribute list entry k - 1) in a mask of strings holding "&"; the last bit
// stands for every string from 63 on.
inline uint64_t AmpBit(uint32_t k) {
  return 1ull << (k < 63 ? k : 63);
}

// The first "<" in [pc, pcEnd), or null. Runs between tags are mostly a few
// blanks: a short look ahead saves the call for those.
inline char* FindLt(char* pc, char* pcEnd) {
  for (int k = 0; k < 16 && pc < pcEnd; ++k, ++pc)
    if (*pc == '<') return pc;
  return pc < pcEnd ? static_cast<char*>(memchr(pc, '<', static_cast<size_t>(pcEnd - pc)))
                    : nullptr;
}

// Offset of the first byte in [pc, pcEnd) equal to one of c1..c4, or the
// length of the range when there is none. Sixteen bytes at a time with
// SSE2, eight with plain words otherwise; never reads at or past pcEnd.
inline size_t FindAny4(const char* pc, const char* pcEnd, char c1, char c2, char c3, char c4) {
  const char* p = pc;
#if defined(__SSE2__)
  const __m128i v1 = _mm_set1_epi8(c1);
  const __m128i v2 = _mm_set1_epi8(c2);
  const __m128i v3 = _mm_set1_epi8(c3);
  const __m128i v4 = _mm_set1_epi8(c4);
  while (pcEnd - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, v1), _mm_cmpeq_epi8(v, v2)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, v3), _mm_cmpeq_epi8(v, v4)));
    const unsigned nMask = static_cast<unsigned>(_mm_movemask_epi8(m));
    if (nMask != 0) return static_cast<size_t>(p - pc) + static_cast<size_t>(__builtin_ctz(nMask));
    p += 16;
  }
#endif
  while (pcEnd - p >= 8) {
    const uint64_t w = Load8(p);
    const uint64_t m =
        HasByte(w, static_cast<unsigned char>(c1)) | HasByte(w, static_cast<unsigned char>(c2)) |
        HasByte(w, static_cast<unsigned char>(c3)) | HasByte(w, static_cast<unsigned char>(c4));
    // The lowest flagged byte is exact (false hits lie only above a true
    // one).
    if (m != 0) return static_cast<size_t>(p - pc) + static_cast<size_t>(__builtin_ctzll(m) >> 3);
    p += 8;
  }
  for (; p < pcEnd; ++p)
    if (*p == c1 || *p == c2 || *p == c3 || *p == c4) break;
  return static_cast<size_t>(p - pc);
}

// The predefined reference at pc, which holds an "&", when the whole of it
// lies before pcEnd: its character at *pcOut and its length; 0 when none
// begins here.
inline size_t MatchReference(const char* pc, const char* pcEnd, char* pcOut) {
  const size_t nLeft = static_cast<size_t>(pcEnd - pc);
  if (nLeft < 4) return 0;
  switch (pc[1]) {
    case 'l':
      if (pc[2] == 't' && pc[3] == ';') {
        *pcOut = '<';
        return 4;
      }
      return 0;
    case 'g':
      if (pc[2] == 't' && pc[3] == ';') {
        *pcOut = '>';
        return 4;
      }
      return 0;
    case 'a':
      if (nLeft >= 5 && memcmp(pc + 2, "mp;", 3) == 0) {
        *pcOut = '&';
        return 5;
      }
      if (nLeft >= 6 && memcmp(pc + 2, "pos;", 4) == 0) {
        *pcOut = '\'';
        return 6;
      }
      return 0;
    case 'q':
      if (nLeft >= 6 && memcmp(pc + 2, "uot;", 4) == 0) {
        *pcOut = '"';
        return 6;
      }
      return 0;
    default:
      return 0;
  }
}

// Moves n bytes (n < 16) from pcFrom down to pcTo (pcTo <= pcFrom, the two
// ranges may overlap): every byte is loaded before any is stored.
inline void MoveShort(char* pcTo, const char* pcFrom, size_t n) {
  if (n >= 8) {
    const uint64_t a = Load8(pcFrom);
    const uint64_t z = Load8(pcFrom + n - 8);
    memcpy(pcTo, &a, 8);
    memcpy(pcTo + n - 8, &z, 8);
  } else if (n >= 4) {
    uint32_t a, z;
    memcpy(&a, pcFrom, 4);
    memcpy(&z, pcFrom + n - 4, 4);
    memcpy(pcTo, &a, 4);
    memcpy(pcTo + n - 4, &z, 4);
  } else {
    for (size_t k = 0; k < n; ++k) pcTo[k] = pcFrom[k];
  }
}

// Bits of the bytes of the sixteen at pc (bit k for pc[k]) that are "<",
// "&", a carriage return or a line feed. REQUIRES: pc + 16 <= the end.
#if defined(__SSE2__)
inline unsigned RunMask(const char* pc, __m128i* pv) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pc));
  *pv = v;
  const __m128i m = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
  return static_cast<unsigned>(_mm_movemask_epi8(m));
}
#endif

// Scans the text run from pc to its end, the first "<" before pcEnd (or
// pcEnd), turning line ends into blanks; returns the "<" or null. Without
// kDecode nothing else changes. With kDecode the predefined references are
// decoded in place as they are met (left to right, a decoded "&" is not
// looked at again), the rest of the text moving down over the bytes each
// reference gave up; *ppcTextEnd receives the end of the text so decoded
// (the run's end when there was nothing to decode). Sixteen bytes at a time
// with SSE2; never reads or writes at or past pcEnd.
template <bool kDecode>
char* ScanRun(char* pc, char* const pcEnd, char** ppcTextEnd) {
  // Nothing decoded yet: only line ends are written. Every "<", "&" and
  // line end of a block is handled from one load.
#if defined(__SSE2__)
  while (pcEnd - pc >= 16) {
    __m128i v;
    unsigned nMask = RunMask(pc, &v);
    while (nMask != 0) {
      char* const p = pc + __builtin_ctz(nMask);
      if (*p == '<') {
        if (kDecode) *ppcTextEnd = p;
        return p;
      }
      if (*p == '&') {
        if (kDecode) {
          pc = p;
          goto decode;
        }
      } else {
        *p = ' ';
      }
      nMask &= nMask - 1;
    }
    pc += 16;
  }
#endif
  for (; pc < pcEnd; ++pc) {
    const char c = *pc;
    if (c == '<') {
      if (kDecode) *ppcTextEnd = pc;
      return pc;
    }
    if (c == '&') {
      if (kDecode) goto decode;
    } else if (IsLineEnd(c)) {
      *pc = ' ';
    }
  }
  if (kDecode) *ppcTextEnd = pcEnd;
  return nullptr;

decode:
  // pc is at an "&"; pcTo, the end of the decoded text, trails it.
  char* pcTo = pc;
  for (;;) {
    char c = 0;
    const size_t nRef = MatchReference(pc, pcEnd, &c);
    if (nRef != 0) {
      *pcTo++ = c;
      pc += nRef;
    } else {
      *pcTo++ = '&';
      ++pc;
    }
    // Move the text down to the next "<", "&" or line end.
    for (;;) {
#if defined(__SSE2__)
      if (pcEnd - pc >= 16) {
        __m128i v;
        const unsigned nMask = RunMask(pc, &v);
        if (nMask == 0) {
          // pcTo <= pc: the store reaches no byte not yet loaded.
          _mm_storeu_si128(reinterpret_cast<__m128i*>(pcTo), v);
          pcTo += 16;
          pc += 16;
          continue;
        }
        const size_t k = static_cast<size_t>(__builtin_ctz(nMask));
        MoveShort(pcTo, pc, k);
        pcTo += k;
        pc += k;
      } else
#endif
      {
        while (pc < pcEnd && *pc != '<' && *pc != '&' && !IsLineEnd(*pc)) *pcTo++ = *pc++;
        if (pc == pcEnd) {
          *ppcTextEnd = pcTo;
          return nullptr;
        }
      }
      if (*pc == '<') {
        *ppcTextEnd = pcTo;
        return pc;
      }
      if (*pc == '&') break;
      *pcTo++ = ' ';
      ++pc;
    }
  }
}

// Decodes the predefined references in the terminated text from pcRead,
// which points at its first "&". Each test stops at the first byte that
// differs, so nothing past the terminator is read.
void DecodeFrom(char* pcRead) {
  char* pcWrite = pcRead;
  for (;;) {
    const char c = *pcRead;
    if (c != '&') {
      *pcWrite++ = c;
      if (c == '\0') return;
      ++pcRead;
      continue;
    }
    const char* p = pcRead + 1;
    char cOut = 0;
    int nRef = 0;  // bytes of the reference, "&" and ";" included
    switch (p[0]) {
      case 'a':
        if (p[1] == 'm' && p[2] == 'p' && p[3] == ';') {
          cOut = '&';
          nRef = 5;
        } else if (p[1] == 'p' && p[2] == 'o' && p[3] == 's' && p[4] == ';') {
          cOut = '\'';
          nRef = 6;
        }
        break;
      case 'l':
        if (p[1] == 't' && p[2] == ';') {
          cOut = '<';
          nRef = 4;
        }
        break;
      case 'g':
        if (p[1] == 't' && p[2] == ';') {
          cOut = '>';
          nRef = 4;
        }
        break;
      case 'q':
        if (p[1] == 'u' && p[2] == 'o' && p[3] == 't' && p[4] == ';') {
          cOut = '"';
          nRef = 6;
        }
        break;
      default:
        break;
    }
    if (nRef == 0) {
      *pcWrite++ = '&';
      ++pcRead;
    } else {
      *pcWrite++ = cOut;
      pcRead += nRef;
    }
  }
}

// Finds the end of the "<!" construct whose "!" is at pcBuffer[i]: the
// index just after its closing ">", or kNone when the buffer ends first.
// Comments end at "-->", CDATA sections at "]]>", declarations at the first
// ">" outside quotes and outside a bracketed internal subset (whose comments
// and processing instructions are skipped whole).
uint32_t SkipDeclaration(const char* pcBuffer, uint32_t i, uint32_t n) {
  const char* pc = pcBuffer + i;
  const uint32_t nLeft = n - i;
  auto find = [&](uint32_t nFrom, const char* szEnd, uint32_t nEnd) -> uint32_t {
    if (nFrom > nLeft) return kNone;
    const void* pv = memmem(pc + nFrom, nLeft - nFrom, szEnd, nEnd);
    if (pv == nullptr) return kNone;
    return static_cast<uint32_t>(static_cast<const char*>(pv) - pcBuffer) + nEnd;
  };
  if (nLeft >= 3 && pc[1] == '-' && pc[2] == '-') return find(3, "-->", 3);
  if (nLeft >= 8 && memcmp(pc, "![CDATA[", 8) == 0) return find(8, "]]>", 3);
  // Too short to tell yet: a comment or CDATA start may still be arriving.
  if ((nLeft < 3 && memcmp(pc, "!--", nLeft) == 0) ||
      (nLeft < 8 && memcmp(pc, "![CDATA[", nLeft) == 0))
    return kNone;
  char cQuote = 0;
  uint32_t nDepth = 0;
  for (uint32_t k = i + 1; k < n; ++k) {
    const char c = pcBuffer[k];
    if (cQuote != 0) {
      if (c == cQuote) cQuote = 0;
    } else if (c == '"' || c == '\'') {
      cQuote = c;
    } else if (c == '<' && k + 3 < n && memcmp(pcBuffer + k + 1, "!--", 3) == 0) {
      // A comment inside an internal subset (its quotes are not strings).
      const void* pv = memmem(pcBuffer + k + 4, n - k - 4, "-->", 3);
      if (pv == nullptr) return kNone;
      k = static_cast<uint32_t>(static_cast<const char*>(pv) - pcBuffer) + 2;
    } else if (c == '<' && k + 1 < n && pcBuffer[k + 1] == '?') {
      // A processing instruction inside an internal subset.
      const void* pv = memmem(pcBuffer + k + 2, n - k - 2, "?>", 2);
      if (pv == nullptr) return kNone;
      k = static_cast<uint32_t>(static_cast<const char*>(pv) - pcBuffer) + 1;
    } else if (c == '[') {
      ++nDepth;
    } else if (c == ']') {
      if (nDepth > 0) --nDepth;
    } else if (c == '>' && nDepth == 0) {
      return k + 1;
    }
  }
  return kNone;
}

}  // namespace

struct CXMLParser::Patch {
  uint32_t nPosition;  // index in the buffer
  char c;              // the byte that was there
};

CXMLParser::CXMLParser()
    : pfnStartElement(nullptr),
      pfnEndElement(nullptr),
      pfnTextHandler(nullptr),
      pvUserData(nullptr),
      rgpszInlineAttributes(),
      ppszAttributes(rgpszInlineAttributes),
      nAttributes(0),
      nAttributeRoom(2 * kInitialAttributePairs + 1),
      ppatches(nullptr),
      nPatches(0),
      nPatchRoom(0),
      pcScratch(nullptr),
      nScratchRoom(0) {}

CXMLParser::CXMLParser(const CXMLParser& xmlp) : CXMLParser() {
  pfnStartElement = xmlp.pfnStartElement;
  pfnEndElement = xmlp.pfnEndElement;
  pfnTextHandler = xmlp.pfnTextHandler;
  pvUserData = xmlp.pvUserData;
}

CXMLParser& CXMLParser::operator=(const CXMLParser& xmlp) {
  pfnStartElement = xmlp.pfnStartElement;
  pfnEndElement = xmlp.pfnEndElement;
  pfnTextHandler = xmlp.pfnTextHandler;
  pvUserData = xmlp.pvUserData;
  return *this;
}

CXMLParser::~CXMLParser() {
  if (ppszAttributes != rgpszInlineAttributes) free(ppszAttributes);
  free(ppatches);
  free(pcScratch);
}

void CXMLParser::GrowAttributes() {
  // The first 50 pairs live in the object itself; beyond them a heap list.
  const uint32_t nRoom = nAttributeRoom * 2;
  if (!(nRoom > nAttributeRoom)) throw std::bad_alloc();  // the size would not fit
  const char** ppsz = static_cast<const char**>(malloc(sizeof(const char*) * nRoom));
  if (ppsz == nullptr) throw std::bad_alloc();
  memcpy(ppsz, ppszAttributes, sizeof(const char*) * nAttributes);
  if (ppszAttributes != rgpszInlineAttributes) free(ppszAttributes);
  ppszAttributes = ppsz;
  nAttributeRoom = nRoom;
}

inline void CXMLParser::AppendAttribute(const char* szName, const char* szValue) {
  if (__builtin_expect(nAttributes + 2 >= nAttributeRoom, 0)) GrowAttributes();
  ppszAttributes[nAttributes++] = szName;
  ppszAttributes[nAttributes++] = szValue;
}

void CXMLParser::GrowPatches() {
  const uint32_t nRoom = nPatchRoom == 0 ? 64 : nPatchRoom * 2;
  if (!(nRoom > nPatchRoom)) throw std::bad_alloc();  // the size would not fit
  Patch* p = static_cast<Patch*>(realloc(ppatches, sizeof(Patch) * nRoom));
  if (p == nullptr) throw std::bad_alloc();
  ppatches = p;
  nPatchRoom = nRoom;
}

inline void CXMLParser::Remember(uint32_t nPosition, char c) {
  if (__builtin_expect(nPatches == nPatchRoom, 0)) GrowPatches();
  ppatches[nPatches].nPosition = nPosition;
  ppatches[nPatches].c = c;
  ++nPatches;
}

char* CXMLParser::Scratch(const char* pc, uint32_t nCount) {
  if (nCount + 1 > nScratchRoom || nScratchRoom == 0) {
    char* p = static_cast<char*>(realloc(pcScratch, static_cast<size_t>(nCount) + 1));
    if (p == nullptr) throw std::bad_alloc();
    pcScratch = p;
    nScratchRoom = nCount + 1;
  }
  memcpy(pcScratch, pc, nCount);
  pcScratch[nCount] = '\0';
  return pcScratch;
}

void CXMLParser::DeliverStart(const char* szName, uint64_t nAmpMask) {
  ppszAttributes[nAttributes] = nullptr;
  if (nAmpMask != 0) {
    // Only the strings marked as holding "&" are decoded; the pointers
    // point into the writable buffer.
    if (nAmpMask & AmpBit(0)) DecodeFrom(strchr(const_cast<char*>(szName), '&'));
    for (uint32_t k = 0; k < nAttributes; ++k)
      if (nAmpMask & AmpBit(k + 1))
        if (char* pc = strchr(const_cast<char*>(ppszAttributes[k]), '&')) DecodeFrom(pc);
  }
  // The list starts empty for the next element, even when the handler
  // throws.
  const uint32_t n = nAttributes;
  nAttributes = 0;
  if (pfnStartElement != nullptr) {
    ppszAttributes[n] = nullptr;
    pfnStartElement(pvUserData, szName, ppszAttributes);
  }
}

void CXMLParser::DeliverEnd(const char* szName) {
  if (pfnEndElement != nullptr) pfnEndElement(pvUserData, szName);
}

void CXMLParser::DeliverText(char* pcText, char* pcTextEnd, uint32_t nRun, bool bRoom) {
  // The text is terminated where the run's "<" was or where decoding left
  // room; a run that fills the buffer to its end is terminated in the
  // scratch storage.
  char* pc = pcText;
  if (bRoom)
    *pcTextEnd = '\0';
  else
    pc = Scratch(pcText, static_cast<uint32_t>(pcTextEnd - pcText));
  pfnTextHandler(pvUserData, pc, static_cast<int32_t>(nRun > 0x7FFFFFFFu ? 0x7FFFFFFFu : nRun));
}

uint32_t CXMLParser::GiveBack(char* pcBuffer, uint32_t nLength, uint32_t nResume) {
  // The overwritten bytes of the tag come back; any other zero byte (one
  // the scanner wrote before the tag, or one of the input) becomes a blank.
  for (uint32_t k = 0; k < nPatches; ++k)
    if (ppatches[k].nPosition >= nResume && ppatches[k].nPosition < nLength)
      pcBuffer[ppatches[k].nPosition] = ppatches[k].c;
  for (uint32_t k = nResume; k < nLength; ++k)
    if (pcBuffer[k] == '\0') pcBuffer[k] = ' ';
  nPatches = 0;
  nAttributes = 0;
  ppszAttributes[0] = nullptr;
  return nLength - nResume;
}

uint32_t CXMLParser::ParseBuffer(char* pcBuffer, uint32_t nLength) {
  if (pcBuffer == nullptr || nLength == 0) return 0;
  char* const b = pcBuffer;
  const uint32_t n = nLength;
  nAttributes = 0;
  nPatches = 0;

  // i: the byte at hand. Outside markup (state 0) look for the next "<".
  uint32_t i = 0;
  const char* pcLt = static_cast<const char*>(memchr(b, '<', n));
  if (pcLt == nullptr) return 0;
  uint32_t nLt = static_cast<uint32_t>(pcLt - b);
  // The last byte a finished tag overwrote with a terminator and what it
  // held: the ">" that closed it, or the byte after a self-closing tag's
  // ">". When the next "<" follows it directly, it is the first byte given
  // back and comes back as it was.
  uint32_t nClosed = kNone;
  char cClosed = 0;

  for (;;) {
    // At a "<" (index nLt): terminate here; the resume point is one byte
    // before it (not before the buffer).
    const uint32_t nResume = nLt > 0 ? nLt - 1 : 0;
    nPatches = 0;
    nAttributes = 0;
    if (nClosed == nResume && nResume != nLt) Remember(nResume, cClosed);
    nClosed = kNone;
    Remember(nLt, '<');
    b[nLt] = '\0';
    i = nLt + 1;

    // State 1: blanks before the name are ignored.
    while (i < n && IsBlank(b[i])) {
      if (IsLineEnd(b[i])) b[i] = ' ';
      ++i;
    }
    if (i >= n) return GiveBack(b, n, nResume);

    if (b[i] == '!') {
      // Comment, CDATA section or declaration: no event, skipped whole.
      const uint32_t nEnd = SkipDeclaration(b, i, n);
      if (nEnd == kNone) return GiveBack(b, n, nResume);
      pcLt = nEnd < n ? static_cast<const char*>(memchr(b + nEnd, '<', n - nEnd)) : nullptr;
      if (pcLt == nullptr) return 0;
      nLt = static_cast<uint32_t>(pcLt - b);
      continue;
    }

    // State 2: the name starts here (whatever this byte is) and runs to a
    // blank or ">".
    char* const szName = b + i;
    uint8_t clsName = Class(b[i]);
    ++i;
    uint8_t cls = 0;
    while (i < n && ((cls = Class(b[i])) & (kcBlank | kcGt)) == 0) {
      clsName |= cls;
      ++i;
    }
    uint64_t nAmpMask = (clsName & kcAmp) ? AmpBit(0) : 0;
    if (i >= n) return GiveBack(b, n, nResume);
    bool bTagClosed = false;
    uint32_t nSlash = kNone;  // the "/" of a self-closing tag
    if (b[i] == '>') {
      nClosed = i;
      cClosed = '>';
      b[i] = '\0';
      ++i;
      bTagClosed = true;
    } else {
      Remember(i, IsLineEnd(b[i]) ? ' ' : b[i]);
      b[i] = '\0';
      ++i;
    }

    // States 3 to 6: attributes up to ">" or "/".
    while (!bTagClosed) {
      if (i >= n) return GiveBack(b, n, nResume);
      const char c = b[i];
      if (c == '>') {
        nClosed = i;
        cClosed = '>';
        b[i] = '\0';
        ++i;
        bTagClosed = true;
        break;
      }
      if (c == '/') {
        nSlash = i;
        break;
      }
      if (c == '?' || IsBlank(c)) {
        if (IsLineEnd(c)) b[i] = ' ';
        ++i;
        continue;
      }
      // State 5: an attribute name starts here (whatever this byte is) and
      // runs to "=" (blanks before it belong to the name) or ">" (the name
      // is dropped and the tag ends).
      char* const szAttr = b + i;
      uint8_t clsAttr = Class(c);
      ++i;
      while (i < n && ((cls = Class(b[i])) & (kcGt | kcEquals)) == 0) {
        if (cls & kcLineEnd) b[i] = ' ';
        clsAttr |= cls;
        ++i;
      }
      if (i >= n) return GiveBack(b, n, nResume);
      if (b[i] == '>') continue;
      Remember(i, '=');
      b[i] = '\0';
      ++i;
      // State 4: anything up to the opening quote is ignored.
      while (i < n && b[i] != '"' && b[i] != '\'') ++i;
      if (i >= n) return GiveBack(b, n, nResume);
      const char cQuote = b[i];
      if (i + 1 < n && b[i + 1] == cQuote) {
        // An empty value: both quotes terminated.
        Remember(i, cQuote);
        Remember(i + 1, cQuote);
        b[i] = '\0';
        b[i + 1] = '\0';
        if (clsAttr & kcAmp) nAmpMask |= AmpBit(nAttributes + 1);
        AppendAttribute(szAttr, b + i + 1);
        i += 2;
        continue;
      }
      Remember(i, cQuote);
      b[i] = '\0';
      ++i;
      // State 6: the value runs to the same quote.
      char* const szValue = b + i;
      uint8_t clsValue = 0;
      for (;;) {
        i += static_cast<uint32_t>(FindAny4(b + i, b + n, cQuote, '&', '\r', '\n'));
        if (i >= n) return GiveBack(b, n, nResume);
        const char cv = b[i];
        if (cv == cQuote) break;
        if (cv == '&')
          clsValue |= kcAmp;
        else
          b[i] = ' ';
        ++i;
      }
      const uint32_t nQuote = i;
      Remember(nQuote, cQuote);
      b[nQuote] = '\0';
      if (clsAttr & kcAmp) nAmpMask |= AmpBit(nAttributes + 1);
      if (clsValue & kcAmp) nAmpMask |= AmpBit(nAttributes + 2);
      AppendAttribute(szAttr, szValue);
      i = nQuote + 1;
    }

    if (nSlash != kNone) {
      // Self-closing tag with a blank or attribute before the slash: the
      // start event now, then the end event with the text from the slash to
      // the next ">". Text after it is not delivered.
      const char* pcGt = static_cast<const char*>(memchr(b + nSlash, '>', n - nSlash));
      if (pcGt == nullptr) return GiveBack(b, n, nResume);
      const uint32_t nGt = static_cast<uint32_t>(pcGt - b);
      nPatches = 0;
      DeliverStart(szName, nAmpMask);
      const uint32_t nCount = nGt + 1 - nSlash;
      if (nGt + 1 >= n) {
        DeliverEnd(Scratch(b + nSlash, nCount));
        return 0;
      }
      // The byte after ">" becomes the terminator: either the next "<"
      // (handled below as usual) or a byte of text that is dropped anyway.
      const bool bNextTag = b[nGt + 1] == '<';
      nClosed = nGt + 1;
      cClosed = IsLineEnd(b[nGt + 1]) ? ' ' : b[nGt + 1];
      b[nGt + 1] = '\0';
      DeliverEnd(b + nSlash);
      if (bNextTag) {
        nLt = nGt + 1;
        continue;
      }
      const uint32_t nFrom = nGt + 2;
      pcLt = nFrom < n ? FindLt(b + nFrom, b + n) : nullptr;
      if (pcLt == nullptr) return 0;
      nLt = static_cast<uint32_t>(pcLt - b);
      continue;
    }

    // States 7 and 9: the tag is complete; its text run goes to the next
    // "<" (or the end of the buffer). Leading blanks are passed first (most
    // runs between tags are a line end and an indentation). The run of a
    // start tag is decoded while it is scanned when it is delivered.
    nPatches = 0;
    char* const pcEnd = b + n;
    char* pcText = b + i;
    while (pcText < pcEnd && IsBlank(*pcText)) {
      if (IsLineEnd(*pcText)) *pcText = ' ';
      ++pcText;
    }
    char* pcTextEnd = pcText;
    if (pcText < pcEnd && *pcText == '<') {
      pcLt = pcText;
    } else if (szName[0] != '/' && pfnTextHandler != nullptr) {
      pcLt = ScanRun<true>(pcText, pcEnd, &pcTextEnd);
    } else {
      pcLt = ScanRun<false>(pcText, pcEnd, nullptr);
    }
    if (szName[0] == '/') {
      DeliverEnd(szName + 1);
    } else {
      DeliverStart(szName, nAmpMask);
      if (pcTextEnd > pcText) {
        const char* pcRunEnd = pcLt != nullptr ? pcLt : pcEnd;
        DeliverText(pcText, pcTextEnd, static_cast<uint32_t>(pcRunEnd - pcText), pcTextEnd < pcEnd);
      }
    }
    if (pcLt == nullptr) return 0;
    nLt = static_cast<uint32_t>(pcLt - b);
  }
}

void CXMLParser::RemoveSpecialSymbols(char* szText) {
  if (szText == nullptr) return;
  if (char* pc = strchr(szText, '&')) DecodeFrom(pc);
}

// ---------------------------------------------------------------------------
// XMLReader

int16_t XMLReader::ReadXMLFile(const char* szPath, int16_t nMode, PFNXMLSTARTELEMENT pfnStart,
                               PFNXMLENDELEMENT pfnEnd, PFNXMLTEXT pfnText, void* pvUser) {
  SetUserData(pvUser);
  SetElementHandler(pfnStart, pfnEnd);
  SetDefaultHandler(pfnText);
  long lLength = 0;
  char* pcBuffer = FileObject::CreateBuffer(szPath, nMode, &lLength);
  if (pcBuffer == nullptr) {
    // An empty regular file is an empty document; anything else that gives
    // no buffer (missing, unreadable, too large, damaged) is a failure.
    struct stat st;
    return (nMode == 0 && szPath != nullptr && stat(szPath, &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size == 0)
               ? 1
               : 0;
  }
  int16_t nResult = 1;
  if (static_cast<uint64_t>(lLength) > kulMaxDocument) {
    nResult = 0;
  } else {
    try {
      ParseBuffer(pcBuffer, static_cast<uint32_t>(lLength));
    } catch (...) {
      nResult = 0;
    }
  }
  FileObject::DeleteBuffer(pcBuffer);
  return nResult;
}

int16_t XMLReader::ReadXML(std::istream& is, PFNXMLSTARTELEMENT pfnStart, PFNXMLENDELEMENT pfnEnd,
                           PFNXMLTEXT pfnText, void* pvUser) {
  SetUserData(pvUser);
  SetElementHandler(pfnStart, pfnEnd);
  SetDefaultHandler(pfnText);
  // Read to the end of the stream, never holding more than kulMaxDocument
  // bytes.
  size_t nRoom = 64 * 1024;
  size_t nUsed = 0;
  char* pcBuffer = static_cast<char*>(malloc(nRoom + 1));
  if (pcBuffer == nullptr) return 0;
  for (;;) {
    if (nUsed == nRoom) {
      if (nRoom >= kulMaxDocument) {
        if (is.peek() == std::char_traits<char>::eof()) break;
        free(pcBuffer);
        return 0;
      }
      const size_t nNewRoom = nRoom * 2 > kulMaxDocument ? kulMaxDocument : nRoom * 2;
      char* pc = static_cast<char*>(realloc(pcBuffer, nNewRoom + 1));
      if (pc == nullptr) {
        free(pcBuffer);
        return 0;
      }
      pcBuffer = pc;
      nRoom = nNewRoom;
    }
    is.read(pcBuffer + nUsed, static_cast<std::streamsize>(nRoom - nUsed));
    nUsed += static_cast<size_t>(is.gcount());
    if (!is) break;
  }
  pcBuffer[nUsed] = '\0';
  try {
    ParseBuffer(pcBuffer, static_cast<uint32_t>(nUsed));
  } catch (...) {
    free(pcBuffer);
    throw;
  }
  free(pcBuffer);
  return 1;
}

}  // namespace palladin
