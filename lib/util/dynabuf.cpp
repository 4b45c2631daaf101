/*
 * Implements a table-driven 16-bit CRC and DynaBuffer, a reference-counted byte buffer that keeps
 * a zero byte after its bytes in use, plus its stream format. A buffer tracks three sizes:
 * nStorageSize is what is allocated, nBufferSize is the capacity reported to callers, grown in
 * nDeltaSize steps by GrowTo, and nLength is the bytes in use; Reserve changes storage only. Every
 * write clears bCRCValid, so the CRC cached in nCRC is recomputed on demand. Adopted storage may
 * be unowned: it is never freed here, and the first growth beyond its size moves the bytes into
 * owned storage.
 */
#include <palladin/util/dynabuf.h>

#include <stdlib.h>
#include <string.h>

#include <array>
#include <istream>
#include <ostream>

namespace palladin {

namespace {

const char kModule[] = "util/dynabuf";

// Slicing by up to 16 bytes: the CRC has no initial or final XOR, so it is
// linear in the message and a run of r bytes folds in one step.
constexpr int kSlices = 16;
using CrcTables = std::array<std::array<uint16_t, 256>, kSlices>;

// tables[0] is the byte-at-a-time table; tables[k][i] is the register after
// byte i followed by k zero bytes.
constexpr CrcTables MakeTables() {
  CrcTables t{};
  for (unsigned i = 0; i < 256; ++i) {
    // Each bit step shifts right and XORs 0xA001 when a one falls out; i = 1 gives 0xC0C1 after
    // eight steps.
    uint16_t crc = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    t[0][i] = crc;
  }
  // tables[k][i] runs tables[k-1][i] through one more zero byte: its low byte indexes the byte
  // table and its high byte shifts down.
  for (int k = 1; k < kSlices; ++k)
    for (unsigned i = 0; i < 256; ++i)
      t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}

constexpr CrcTables kTables = MakeTables();
static_assert(kTables[0][1] == 0xC0C1 && kTables[0][2] == 0xC181 && kTables[0][128] == 0xA001);

// cScratch is the sink operator[] hands out for an index outside the buffer, and rgcEmpty is the
// writable empty text GetBuffer returns without storage; all buffers share both.
char cScratch;
char rgcEmpty[1];

}  // namespace

// ---------------------------------------------------------------------------
// crc16

uint16_t crc16::nInstanceCount = 0;

crc16::crc16() {
  ++nInstanceCount;
}
crc16::~crc16() {
  --nInstanceCount;
}

uint16_t crc16::TableEntry(uint8_t i) {
  return kTables[0][i];
}

namespace {
// The register after the r bytes at p (2 <= r <= 16), from crc: the
// register's two bytes fold into the first two message bytes, and every byte
// then contributes its table entry for the bytes that follow it. The loads
// are independent of each other, unlike a byte-at-a-time loop.
inline uint32_t FoldRun(uint32_t crc, const unsigned char* p, size_t r) {
  // Each message byte passes through as many zero bytes as follow it in the run, hence table r-1
  // for p[0], r-2 for p[1] and, with r = 3, table 0 for p[2]. The high-byte index stays below 256
  // because the register never exceeds 16 bits.
  uint32_t x = kTables[r - 1][(crc ^ p[0]) & 0xFF] ^ kTables[r - 2][(crc >> 8) ^ p[1]];
  for (size_t i = 2; i < r; ++i) x ^= kTables[r - 1 - i][p[i]];
  return x;
}
}  // namespace

// Full 16-byte runs go first, then one fold of the 2 to 15 bytes left, or one byte-table step for
// a single byte; 37 bytes take two runs and a fold of 5.
uint16_t crc16::Update(uint16_t nCRC, const void* pData, size_t nCount) {
  const unsigned char* p = static_cast<const unsigned char*>(pData);
  uint32_t crc = nCRC;
  while (nCount >= kSlices) {
    crc = FoldRun(crc, p, kSlices);
    p += kSlices;
    nCount -= kSlices;
  }
  if (nCount >= 2)
    crc = FoldRun(crc, p, nCount);
  else if (nCount == 1)
    crc = kTables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return static_cast<uint16_t>(crc);
}

// The CRC covers the text without its terminator; a null text leaves *pnCRC at 0, does not touch
// *plLength and returns 0.
int16_t crc16::Calc(const char* szText, unsigned short* pnCRC, long* plLength) {
  if (pnCRC != nullptr) *pnCRC = 0;
  if (szText == nullptr) return 0;
  size_t n = strlen(szText);
  if (pnCRC != nullptr) *pnCRC = Update(0, szText, n);
  if (plLength != nullptr) *plLength = static_cast<long>(n);
  return 1;
}

int16_t crc16::lCalc(const char* pcData, unsigned short* pnCRC, long lLength) {
  if (pnCRC != nullptr) *pnCRC = 0;
  if (pcData == nullptr || lLength < 0) return 0;
  if (pnCRC != nullptr) *pnCRC = Update(0, pcData, static_cast<size_t>(lLength));
  return 1;
}

// ---------------------------------------------------------------------------
// DynaBuffer

uint16_t DynaBuffer::nDeltaSize = 32;

DynaBuffer::DynaBuffer()
    : nBufferSize(0),
      nStorageSize(0),
      nLength(0),
      bOwnsBuffer(1),
      bCRCValid(0),
      pcBuffer(nullptr),
      nCRC(0) {
  // Each construction sets the class-wide increment back to 32 for all buffers.
  nDeltaSize = 32;
}

DynaBuffer::DynaBuffer(const char* pcData, uint32_t nLen) : DynaBuffer() {
  Copy(pcData, nLen);
}

DynaBuffer::~DynaBuffer() {
  FreeStorage();
}

void DynaBuffer::FreeStorage() {
  if (pcBuffer != nullptr && bOwnsBuffer) free(pcBuffer);
  pcBuffer = nullptr;
  nStorageSize = 0;
}

void DynaBuffer::MemCpy(char* pcTo, const char* pcFrom, uint32_t nCount) {
  if (nCount > 0) memmove(pcTo, pcFrom, nCount);
}

void DynaBuffer::Reserve(uint64_t nBytes) {
  if (pcBuffer != nullptr && nBytes <= nStorageSize) return;
  if (nBytes > 0xFFFFFFFFu) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pcNew");
  // Own storage grows geometrically behind the reported capacity so that
  // repeated appends stay amortised linear.
  uint64_t nNew = nBytes;
  if (pcBuffer != nullptr && bOwnsBuffer) {
    uint64_t nTwice = static_cast<uint64_t>(nStorageSize) * 2;
    // Owned storage at least doubles: 100 bytes asked to hold 150 become 200, capped at
    // 0xFFFFFFFF.
    if (nTwice > nNew) nNew = nTwice > 0xFFFFFFFFu ? 0xFFFFFFFFu : nTwice;
  }
  if (nNew == 0) nNew = 1;
  if (pcBuffer != nullptr && bOwnsBuffer) {
    // realloc keeps the bytes (often in place, and for large blocks by
    // remapping pages instead of copying and faulting in fresh ones).
    uint32_t nKeep = nLength < nStorageSize ? nLength : nStorageSize;
    char* pcGrown = static_cast<char*>(realloc(pcBuffer, static_cast<size_t>(nNew)));
    if (pcGrown == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pcNew");
    if (nKeep < nNew) pcGrown[nKeep] = '\0';
    pcBuffer = pcGrown;
    nStorageSize = static_cast<uint32_t>(nNew);
    return;
  }
  // For null or unowned storage, fresh memory takes a copy of the bytes in use; FreeStorage then
  // drops the old block without freeing unowned memory, and the buffer owns its storage from here
  // on.
  char* pcNew = static_cast<char*>(malloc(static_cast<size_t>(nNew)));
  if (pcNew == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pcNew");
  if (pcBuffer != nullptr) {
    uint32_t nKeep = nLength < nStorageSize ? nLength : nStorageSize;
    MemCpy(pcNew, pcBuffer, nKeep);
    if (nKeep < nNew) pcNew[nKeep] = '\0';
  } else {
    pcNew[0] = '\0';
  }
  FreeStorage();
  pcBuffer = pcNew;
  nStorageSize = static_cast<uint32_t>(nNew);
  bOwnsBuffer = 1;
}

int16_t DynaBuffer::GrowTo(uint32_t nSize) {
  // Nothing to do when capacity already covers nSize, unless a nonzero size has no storage behind
  // it.
  if (nBufferSize >= nSize && (pcBuffer != nullptr || nSize == 0)) return 1;
  if (nDeltaSize == 0) _get_gexeptnsThe()->Assert(kModule, __LINE__, "nDeltaSize > 0");
  if (nDeltaSize == 0xFFFF) _get_gexeptnsThe()->Assert(kModule, __LINE__, "nDeltaSize < 0xFFFF");
  uint64_t nNewSize = nBufferSize;
  // Whole increments are added, always one more than needed, so the new capacity exceeds nSize:
  // capacity 0, nSize 33 and delta 32 give (33/32 + 1) * 32 = 64.
  if (nSize >= nBufferSize)
    nNewSize += (static_cast<uint64_t>(nSize - nBufferSize) / nDeltaSize + 1) * nDeltaSize;
  if (nNewSize > 0xFFFFFFFFu) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pcNew");
  Reserve(nNewSize);
  nBufferSize = static_cast<uint32_t>(nNewSize);
  return 1;
}

int16_t DynaBuffer::GrowBy(uint32_t nAmount) {
  // The + 1 leaves room for the terminator; an amount of 0 means one increment.
  if (nAmount == 0) nAmount = nDeltaSize;
  uint64_t nTarget = static_cast<uint64_t>(nBufferSize) + nAmount + 1;
  if (nTarget > 0xFFFFFFFFu) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pcNew");
  return GrowTo(static_cast<uint32_t>(nTarget));
}

int16_t DynaBuffer::Copy(const char* pcData, uint32_t nLen) {
  if (pcData == nullptr) return 0;
  // kulAll copies the text with its terminator, so nLength counts it: "ab" gives nLength 3.
  if (nLen == kulAll) nLen = static_cast<uint32_t>(strlen(pcData) + 1);
  if (nLen == kulAll) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pcNew");
  // Data inside our own storage may move when growing: copy it aside first.
  char* pcTemp = nullptr;
  // A source inside this storage is copied aside first, since GrowTo may move or free the block it
  // points into.
  if (pcBuffer != nullptr && pcData >= pcBuffer && pcData < pcBuffer + nStorageSize) {
    pcTemp = static_cast<char*>(malloc(nLen > 0 ? nLen : 1));
    if (pcTemp == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pcNew");
    MemCpy(pcTemp, pcData, nLen);
    pcData = pcTemp;
  }
  GrowTo(nLen + 1);
  MemCpy(pcBuffer, pcData, nLen);
  pcBuffer[nLen] = '\0';
  nLength = nLen;
  bCRCValid = 0;
  free(pcTemp);
  return 1;
}

int16_t DynaBuffer::AddBuffer(const char* pcData, uint32_t nCount, uint32_t nPosition) {
  // kulAll appends at the end; a position past nLength, a null source or a zero count changes
  // nothing and returns 0.
  if (nPosition == kulAll) nPosition = nLength;
  if (nPosition > nLength || pcData == nullptr || nCount == 0) return 0;
  if (nLength == 0) return Copy(pcData, nCount);
  uint64_t nEnd = static_cast<uint64_t>(nPosition) + nCount;
  if (nEnd + 1 > 0xFFFFFFFFu) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pcNew");
  char* pcTemp = nullptr;
  if (pcBuffer != nullptr && pcData >= pcBuffer && pcData < pcBuffer + nStorageSize) {
    pcTemp = static_cast<char*>(malloc(nCount));
    if (pcTemp == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pcNew");
    MemCpy(pcTemp, pcData, nCount);
    pcData = pcTemp;
  }
  GrowTo(static_cast<uint32_t>(nEnd + 1));
  MemCpy(pcBuffer + nPosition, pcData, nCount);
  // The bytes overwrite from nPosition and the length becomes nPosition + nCount, so what followed
  // is cut off: length 10, position 4 and count 3 leave length 7.
  nLength = static_cast<uint32_t>(nEnd);
  pcBuffer[nLength] = '\0';
  bCRCValid = 0;
  free(pcTemp);
  return 1;
}

void DynaBuffer::Adopt(char* pcStorage, long lSize, uint32_t nLen, char bOwned) {
  FreeStorage();
  if (lSize < 0 || pcStorage == nullptr) lSize = 0;
  if (static_cast<uint64_t>(lSize) > 0xFFFFFFFFu) lSize = 0xFFFFFFFF;
  pcBuffer = pcStorage;
  nStorageSize = static_cast<uint32_t>(lSize);
  nBufferSize = nStorageSize;
  bOwnsBuffer = bOwned ? 1 : 0;
  // kulAll counts the text within the storage plus its terminator when one is found: "abc" in 10
  // bytes gives 4, and 10 bytes without a zero give 10.
  if (nLen == kulAll) {
    size_t n = pcStorage != nullptr ? strnlen(pcStorage, nStorageSize) : 0;
    nLen = static_cast<uint32_t>(n < nStorageSize ? n + 1 : n);
  }
  nLength = nLen <= nStorageSize ? nLen : nStorageSize;
  bCRCValid = 0;
}

void DynaBuffer::Clear() {
  FreeStorage();
  nBufferSize = 0;
  nLength = 0;
  bCRCValid = 0;
}

DynaBuffer* DynaBuffer::Clone(uint32_t nMinimumSize) const {
  DynaBuffer* pdybufNew = new DynaBuffer();
  if (pdybufNew == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pdybufNew");
  // Capacity is the larger of this one and nMinimumSize; the storage gets one byte beyond nLength
  // when that capacity leaves no room for the terminator.
  uint32_t nCap = nBufferSize;
  if (nMinimumSize > nCap) nCap = nMinimumSize;
  if (nCap > 0) {
    // Room for a terminator after the bytes in use, also for adopted storage
    // that was filled to the brim.
    pdybufNew->Reserve(nCap > nLength ? nCap : static_cast<uint64_t>(nLength) + 1);
    pdybufNew->MemCpy(pdybufNew->pcBuffer, pcBuffer, nLength);
    if (nLength < pdybufNew->nStorageSize) pdybufNew->pcBuffer[nLength] = '\0';
  }
  pdybufNew->nBufferSize = nCap;
  pdybufNew->nLength = nLength;
  pdybufNew->nCRC = nCRC;
  pdybufNew->bCRCValid = bCRCValid;
  pdybufNew->AddRef();
  return pdybufNew;
}

DynaBuffer* DynaBuffer::Unique(uint32_t nMinimumSize) {
  // Copy on write: with one holder or none the buffer itself comes back; a shared one is cloned
  // and the caller's reference dropped, so the caller must continue with the returned pointer.
  if (_get_nRefCount() <= 1) return this;
  DynaBuffer* pdybufNew = Clone(nMinimumSize);
  Release();
  return pdybufNew;
}

// Appends one character to text only when no reallocation is needed; otherwise it returns false
// with the buffer unchanged, so the caller can take the general path.
bool DynaBuffer::AppendTextCharAtCapacity(char c) {
  uint32_t n = nLength;
  if (n == 0 || pcBuffer == nullptr) return false;
  if (n > nBufferSize) return false;
  // Length 5 ("abcd" and zero), capacity 5, delta 32, storage 64: capacity becomes 37, 'e'
  // replaces the zero at index 4, a new zero goes to index 5 and the length becomes 6.
  if (n == nBufferSize) {
    // GrowTo(nLength + 1) from a full buffer adds one increment; take it
    // here only when the storage already has that room.
    uint32_t nNew = nBufferSize + nDeltaSize;
    if (nDeltaSize < 2 || nDeltaSize == 0xFFFF || nNew < nBufferSize || nNew > nStorageSize)
      return false;
    nBufferSize = nNew;
  }
  nLength = n + 1;
  bCRCValid = 0;
  pcBuffer[n - 1] = c;
  pcBuffer[n] = '\0';
  return true;
}

char& DynaBuffer::operator[](uint32_t nIndex) {
  // Index nLength, the place of the terminator, is allowed; any other index outside the storage
  // yields the shared scratch char reset to zero, and writes to it are lost.
  if (pcBuffer != nullptr && nIndex <= nLength && nIndex < nStorageSize) return pcBuffer[nIndex];
  cScratch = '\0';
  return cScratch;
}

char* DynaBuffer::GetBuffer() {
  if (pcBuffer != nullptr) return pcBuffer;
  rgcEmpty[0] = '\0';
  return rgcEmpty;
}

const char* DynaBuffer::GetBuffer() const {
  return pcBuffer != nullptr ? pcBuffer : "";
}

int16_t DynaBuffer::EqualityOperator(const char* pcData, uint32_t nLen) const {
  if (pcBuffer == nullptr && pcData == nullptr) return 1;
  if (pcBuffer == nullptr || pcData == nullptr) return 0;
  if (nLen != kulAll) return (nLen == nLength && memcmp(pcBuffer, pcData, nLen) == 0) ? 1 : 0;
  // kulAll compares as text up to this buffer's first zero within its storage, and pcData must end
  // there: "ab" stored against "abc" fails on 'c'.
  size_t n = strnlen(pcBuffer, nStorageSize);
  return (strncmp(pcBuffer, pcData, n) == 0 && pcData[n] == '\0') ? 1 : 0;
}

int16_t DynaBuffer::EqualityOperator(const DynaBuffer* pdybufOther) const {
  if (pdybufOther == nullptr) return nLength == 0 ? 1 : 0;
  if (pdybufOther == this) return 1;
  if (nLength != pdybufOther->nLength) return 0;
  if (nLength == 0) return 1;
  return memcmp(pcBuffer, pdybufOther->pcBuffer, nLength) == 0 ? 1 : 0;
}

uint16_t DynaBuffer::_get_nCRC() {
  if (nLength == 0 || pcBuffer == nullptr) return 0;
  if (!bCRCValid) {
    // Covers nLength - 1 bytes, leaving out the last byte in use, which holds the terminator of
    // text copied with kulAll; the result stays cached until the next write.
    nCRC = crc16::Update(0, pcBuffer, nLength - 1);
    bCRCValid = 1;
  }
  return nCRC;
}

void DynaBuffer::_set_nLength(uint32_t nNewLength) {
  nLength = nNewLength <= nBufferSize ? nNewLength : nBufferSize;
  if (nLength > nStorageSize) nLength = nStorageSize;
  bCRCValid = 0;
}

// ---------------------------------------------------------------------------
// Streams

namespace {

[[noreturn]] void AbortRead() {
  throw ulPalladinAbort;
}

uint32_t ReadU32(std::istream& is) {
  unsigned char rgb[4];
  if (!is.read(reinterpret_cast<char*>(rgb), 4) || is.gcount() != 4) AbortRead();
  return static_cast<uint32_t>(rgb[0]) | (static_cast<uint32_t>(rgb[1]) << 8) |
         (static_cast<uint32_t>(rgb[2]) << 16) | (static_cast<uint32_t>(rgb[3]) << 24);
}

}  // namespace

std::ostream& operator<<(std::ostream& os, DynaBuffer& dybuf) {
  uint32_t n = dybuf.nLength;
  // Tag 0xFF and format 0, then the length as four little-endian bytes; a nonempty buffer follows
  // with its bytes and the two little-endian bytes of nCRC as stored.
  unsigned char rgbHead[6] = {0xFF,
                              0x00,
                              static_cast<unsigned char>(n),
                              static_cast<unsigned char>(n >> 8),
                              static_cast<unsigned char>(n >> 16),
                              static_cast<unsigned char>(n >> 24)};
  os.write(reinterpret_cast<const char*>(rgbHead), sizeof rgbHead);
  if (n > 0) {
    os.write(dybuf.pcBuffer, n);
    unsigned char rgbCRC[2] = {static_cast<unsigned char>(dybuf.nCRC),
                               static_cast<unsigned char>(dybuf.nCRC >> 8)};
    os.write(reinterpret_cast<const char*>(rgbCRC), 2);
  }
  return os;
}

std::istream& operator>>(std::istream& is, DynaBuffer& dybuf) {
  dybuf.Clear();
  int nFirst = is.get();
  if (nFirst == std::char_traits<char>::eof()) AbortRead();
  // Any first byte other than 0xFF marks the untagged form: it is put back and read as the low
  // byte of the length, and no CRC follows the bytes.
  bool bTagged = nFirst == 0xFF;
  if (bTagged) {
    int nVersion = is.get();
    if (nVersion != 0) AbortRead();
  } else {
    is.unget();
    if (!is) AbortRead();
  }
  uint32_t n = ReadU32(is);
  if (n == 0) return is;
  if (n > DynaBuffer::kulMaxStreamLength) AbortRead();
  // Read in growing chunks so that a length the stream cannot supply costs
  // no more memory than the bytes actually present.
  uint32_t nRead = 0;
  while (nRead < n) {
    // The first chunk is 64 KiB, then each chunk matches what has arrived so far: 300000 bytes are
    // read as 65536, 65536, 131072 and 37856.
    uint32_t nChunk = nRead < 65536 ? 65536 : nRead;
    if (nChunk > n - nRead) nChunk = n - nRead;
    dybuf.GrowTo(nRead + nChunk + 1);
    is.read(dybuf.pcBuffer + nRead, nChunk);
    if (static_cast<uint32_t>(is.gcount()) != nChunk) {
      dybuf.Clear();
      AbortRead();
    }
    nRead += nChunk;
    dybuf.nLength = nRead;  // growing keeps the bytes in use
  }
  dybuf.pcBuffer[n] = '\0';
  dybuf.nLength = n;
  dybuf.bCRCValid = 0;
  // The tagged CRC is kept as stored, while an untagged read computes it over all n bytes;
  // bCRCValid stays 0 either way, so _get_nCRC recomputes.
  if (bTagged) {
    unsigned char rgbCRC[2];
    if (!is.read(reinterpret_cast<char*>(rgbCRC), 2)) {
      dybuf.Clear();
      AbortRead();
    }
    dybuf.nCRC = static_cast<uint16_t>(rgbCRC[0] | (rgbCRC[1] << 8));
  } else {
    dybuf.nCRC = crc16::Update(0, dybuf.pcBuffer, n);
  }
  return is;
}

}  // namespace palladin
