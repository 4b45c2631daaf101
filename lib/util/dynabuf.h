// DynaBuffer: the growable, reference-counted byte buffer under every
// CPString, and crc16, the CRC-16/ARC checksum (polynomial 0x8005 reflected
// as 0xA001, initial value 0, no final XOR).
//
// Ownership: a DynaBuffer owns its storage (bOwnsBuffer 1) unless it adopted
// caller storage with owned 0; then it never frees that storage, and growing
// moves the bytes to new storage of its own. Heap buffers follow the counting
// rule of util/createable.h: Clone and Unique return a buffer holding one
// reference for the caller.
//
// Capacity: _get_nBufferSize reports the capacity in whole growth increments
// (nDeltaSize, 32 by default). The storage actually allocated may be larger:
// it grows geometrically so that appending is amortised linear.
//
// Stream format (all multi-byte fields little-endian):
//   FF  00  <n: 4 bytes>  <n bytes>  <cached CRC: 2 bytes, only when n > 0>
// The older form without FF 00 (just <n> and the bytes) is still read.
// A read that meets an unknown version, a length above kulMaxStreamLength or
// a stream that ends early throws ulPalladinAbort (uint32_t 0xDEADF0CC).
//
// Threading: none; the class-wide increment is unguarded.
#pragma once

#include <palladin/util/export.h>
#include <stdint.h>

#include <iosfwd>

#include <palladin/util/createable.h>

namespace palladin {

// The CRC-16/ARC checksum. Stateless: every operation is usable without an
// instance; instances only maintain nInstanceCount.
class PALLADIN_API crc16 {
 public:
  crc16();
  ~crc16();

  // CRC of the bytes of szText up to its terminator. Sets *pnCRC to 0 first;
  // returns 0 for an absent text, else 1. *plLength (when given) receives the
  // number of bytes processed.
  static int16_t Calc(const char* szText, unsigned short* pnCRC, long* plLength = nullptr);
  // CRC of exactly lLength bytes. Sets *pnCRC to 0 first; returns 0 for
  // absent data or a negative length, else 1.
  static int16_t lCalc(const char* pcData, unsigned short* pnCRC, long lLength);
  // Continues a CRC over more bytes (16 bytes per step, table-sliced).
  static uint16_t Update(uint16_t nCRC, const void* pData, size_t nCount);
  // Entry i: the register after processing byte i from 0 (1 -> 0xC0C1).
  static uint16_t TableEntry(uint8_t i);

  static uint16_t nInstanceCount;
};

class PALLADIN_API DynaBuffer final : public Createable {
 public:
  // Largest length the stream reader accepts (256 MiB).
  static constexpr uint32_t kulMaxStreamLength = 256u * 1024u * 1024u;
  // The "whole text" length for Copy/Adopt and the "at the end" position of
  // AddBuffer.
  static constexpr uint32_t kulAll = 0xFFFFFFFFu;

  // No storage, sizes 0, owning, CRC invalid. Resets the class-wide growth
  // increment to 32.
  DynaBuffer();
  // As above, then Copy(pcData, nLength).
  DynaBuffer(const char* pcData, uint32_t nLength);
  ~DynaBuffer() override;
  DynaBuffer(const DynaBuffer&) = delete;
  DynaBuffer& operator=(const DynaBuffer&) = delete;

  // Copies nLength bytes (kulAll: the text up to and including its
  // terminator), growing to at least nLength + 1 bytes and storing a zero
  // byte after them. Returns 0 (no change) for absent data, else 1.
  int16_t Copy(const char* pcData, uint32_t nLength);
  // Copies nCount bytes to nPosition (kulAll: nLength), overwriting what is
  // there; nLength becomes nPosition + nCount. Nothing (returns 0) when the
  // position lies beyond nLength, the data is absent or nCount is 0. pcData
  // may point into this buffer.
  int16_t AddBuffer(const char* pcData, uint32_t nCount, uint32_t nPosition);
  // Takes the caller's storage of lSize bytes: nLength becomes nLength (for
  // kulAll the text length + 1, searched within lSize bytes only: without a
  // terminator there the length is lSize). With bOwned the storage is freed
  // with free() by this buffer; otherwise it stays the caller's.
  // REQUIRES: pcStorage allocated with malloc() when bOwned is non-zero.
  void Adopt(char* pcStorage, long lSize, uint32_t nLength, char bOwned);
  // Releases the storage; sizes 0; CRC invalid.
  void Clear();
  // A new buffer (one reference for the caller) with a copy of the bytes in
  // use, the same length and CRC cache, capacity max(nBufferSize, nMinSize).
  DynaBuffer* Clone(uint32_t nMinimumSize) const;
  // Copy on write: this buffer when its count is at most 1, otherwise
  // releases one reference on it and returns Clone(nMinimumSize).
  DynaBuffer* Unique(uint32_t nMinimumSize);
  // Ensures a capacity of at least nSize bytes, growing in whole increments
  // (capacity + ((nSize - capacity) / increment + 1) * increment). Returns 1.
  int16_t GrowTo(uint32_t nSize);
  // GrowTo(capacity + nAmount + 1); an amount of 0 means the increment.
  int16_t GrowBy(uint32_t nAmount);

  // The byte at nIndex when storage exists and nIndex <= nLength and
  // nIndex < capacity; otherwise a static scratch byte. Writing through the
  // reference does not update the CRC cache: call _set_nLength or
  // InvalidateCRC after writing.
  char& operator[](uint32_t nIndex);
  // The storage, or a shared empty terminated text when there is none.
  char* GetBuffer();
  const char* GetBuffer() const;

  // Equality with raw data: 1 when both absent; 0 when one is. With a length
  // other than kulAll, 1 when nLength equals it and the bytes match; with
  // kulAll, a text comparison (bounded by the storage).
  int16_t EqualityOperator(const char* pcData, uint32_t nLength) const;
  // 1 when other is absent and nLength is 0, when other is this buffer, or
  // when both lengths and the bytes in use are equal.
  int16_t EqualityOperator(const DynaBuffer* pdybufOther) const;

  // CRC-16 of the first nLength - 1 bytes (the text without terminator),
  // computed at most once per change; 0 when nLength is 0.
  uint16_t _get_nCRC();
  void InvalidateCRC() { bCRCValid = 0; }

  // Appends c to the text held (over its terminator, adding a new one) when
  // that fits in the current capacity; returns false, changing nothing,
  // when the buffer holds no text or is full. The fast path of appending.
  bool AppendTextChar(char c) {
    uint32_t n = nLength;
    // One unsigned compare covers both "holds text" (n != 0) and "room for
    // one more byte" (n < nBufferSize): n - 1 wraps to the top for n == 0.
    // nBufferSize never exceeds nStorageSize, so pcBuffer[n] is in bounds.
    if (__builtin_expect(n - 1u >= nBufferSize - 1u || nBufferSize == 0, 0))
      return AppendTextCharAtCapacity(c);
    nLength = n + 1;
    if (bCRCValid) bCRCValid = 0;
    // The character over the old terminator and a new terminator in one
    // 16-bit store: on a little-endian machine the zero-extended character
    // is exactly those two bytes.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    const uint16_t nPair = static_cast<unsigned char>(c);
    __builtin_memcpy(pcBuffer + n - 1, &nPair, 2);
    return true;
  }

  uint32_t _get_nBufferSize() const { return nBufferSize; }
  uint32_t _get_nLength() const { return nLength; }
  // Sets nLength, kept within the capacity (a larger value is cut to the
  // capacity); marks the CRC invalid.
  void _set_nLength(uint32_t nNewLength);
  char _get_bOwnsBuffer() const { return bOwnsBuffer; }

  static void _set_nDeltaSize(int16_t nDelta) { nDeltaSize = static_cast<uint16_t>(nDelta); }
  static uint16_t _get_nDeltaSize() { return nDeltaSize; }

  // Writes the buffer in the stream format above.
  friend PALLADIN_API std::ostream& operator<<(std::ostream& os, DynaBuffer& dybuf);
  // Replaces the contents from the stream. Throws ulPalladinAbort on a bad
  // version, an oversized length or a short stream (the buffer is then
  // empty).
  friend PALLADIN_API std::istream& operator>>(std::istream& is, DynaBuffer& dybuf);

 private:
  static void MemCpy(char* pcTo, const char* pcFrom, uint32_t nCount);
  // Makes the storage hold at least nBytes bytes (keeps contents).
  void Reserve(uint64_t nBytes);
  void FreeStorage();
  // AppendTextChar for a buffer at its reported capacity (or without text):
  // moves the reported capacity up one increment when the storage already
  // has room, as GrowTo(nLength + 1) would, then appends. False, changing
  // nothing, when there is no text or growing would need new storage.
  bool AppendTextCharAtCapacity(char c);

  uint32_t nBufferSize;   // reported capacity, in whole increments
  uint32_t nStorageSize;  // bytes actually allocated at pcBuffer
  uint32_t nLength;
  char bOwnsBuffer;
  char bCRCValid;
  char* pcBuffer;
  uint16_t nCRC;

  static uint16_t nDeltaSize;
};

}  // namespace palladin
