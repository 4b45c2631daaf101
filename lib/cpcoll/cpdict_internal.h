// Internal to the dictionary's sources (never installed): hashing, the index
// record layout, small helpers shared by the entry, index and API files, and
// the index lookups that the finding operations inline.
#pragma once

#include <stdint.h>
#include <string.h>

#include <new>

#include <palladin/cpcoll/cpdict.h>
#include <palladin/cpcoll/cplist.h>
#include <palladin/cpcoll/nodepool.h>

namespace palladin {
namespace cpdict_detail {
const char kModule[] = "cpcoll/cpdict";
const char kUnNamed[] = "UnNamed";
constexpr size_t kUnNamedLength = sizeof(kUnNamed) - 1;

constexpr uint64_t kSeed = 0x2d358dccaa6c78a5ull;
constexpr uint64_t kMul1 = 0x8bb84b93962eacc9ull;
constexpr uint64_t kMul2 = 0x4b33a62ed433d4a3ull;
constexpr uint64_t kNumSeed = 0x9e3779b97f4a7c15ull;

inline uint64_t Mum(uint64_t a, uint64_t b) {
  unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

// The bytes of a key text of at most 16 bytes as two zero-padded words
// (never reads outside the n bytes).
inline void ShortWords(const char* p, size_t n, uint64_t* pw0, uint64_t* pw1);

inline uint64_t HashText(const char* p, size_t n) {
  if (n <= 16) {
    uint64_t w0, w1;
    ShortWords(p, n, &w0, &w1);
    return Mum(Mum(w0 ^ kSeed, w1 ^ kMul1) ^ n, kMul2);
  }
  uint64_t h = kSeed ^ (static_cast<uint64_t>(n) * kMul2);
  while (n >= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    h = Mum(h ^ w, kMul1);
    p += 8;
    n -= 8;
  }
  uint64_t w = 0;
  if (n > 0) memcpy(&w, p, n);
  return Mum(h ^ w, kMul2);
}

inline uint64_t HashNum(unsigned long ul) {
  return Mum(static_cast<uint64_t>(ul) ^ kNumSeed, kMul1);
}

inline uint16_t Crc(const char* p, size_t n) {
  return crc16::Update(0, p, n);
}

inline uint64_t Load8(const char* p) {
  uint64_t w;
  memcpy(&w, p, 8);
  return w;
}

inline uint32_t Load4(const char* p) {
  uint32_t w;
  memcpy(&w, p, 4);
  return w;
}

inline void ShortWords(const char* p, size_t n, uint64_t* pw0, uint64_t* pw1) {
  uint64_t w0 = 0, w1 = 0;
  if (n >= 8) {
    w0 = Load8(p);
    if (n > 8) w1 = Load8(p + n - 8) >> (8 * (16 - n));
  } else if (n >= 4) {
    w0 = Load4(p) | (static_cast<uint64_t>(Load4(p + n - 4)) << (8 * (n - 4)));
  } else {
    for (size_t i = 0; i < n; ++i)
      w0 |= static_cast<uint64_t>(static_cast<uint8_t>(p[i])) << (8 * i);
  }
  *pw0 = w0;
  *pw1 = w1;
}

// Index record metadata: the low 32 bits of the key's hash (probe position
// and first comparison), the key length (exact up to 16, 255 above), the
// slot, and flags.
constexpr uint64_t kMetaHash = 0xFFFFFFFFull;
constexpr int kMetaLenShift = 32;
constexpr uint64_t kMetaLongKey = 255;
constexpr int kMetaSlotShift = 40;
constexpr uint64_t kMetaString = 1ull << 48;
constexpr uint64_t kMetaSlotFromCRC = 1ull << 49;
constexpr uint64_t kMetaChained = 1ull << 50;
constexpr uint64_t kMetaMatch = kMetaHash | (0xFFull << kMetaLenShift) | kMetaString;

// The probe tag of a key: upper hash bits (the probe position uses the
// lower ones), never 0, which marks a free position.
inline uint32_t IndexTag(uint64_t ulHash) {
  return static_cast<uint32_t>(ulHash >> 32) | 1u;
}

inline uint64_t TextMatchBits(uint64_t ulHash, size_t n) {
  uint64_t nLen = n <= 16 ? n : kMetaLongKey;
  return (ulHash & kMetaHash) | (nLen << kMetaLenShift) | kMetaString;
}

// n bytes of a and b are equal (word-wise; never reads outside the n bytes).
inline bool SameBytes(const char* a, const char* b, size_t n) {
  if (n >= 8) {
    for (; n > 8; n -= 8, a += 8, b += 8)
      if (Load8(a) != Load8(b)) return false;
    return Load8(a + n - 8) == Load8(b + n - 8);
  }
  if (n >= 4) return Load4(a) == Load4(b) && Load4(a + n - 4) == Load4(b + n - 4);
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Releases one reference on an entry when it goes out of scope.
class EntryRef {
 public:
  explicit EntryRef(CPDictionaryAssociation* pda) : pdaThe(pda) {}
  ~EntryRef() { pdaThe->Release(); }
  EntryRef(const EntryRef&) = delete;
  EntryRef& operator=(const EntryRef&) = delete;

 private:
  CPDictionaryAssociation* pdaThe;
};

// Slot lists belong to their dictionary and are made and deleted only
// here; a small dictionary makes up to one per key, so they come from the
// entries' block pool instead of the heap.
inline CPList* NewSlotList() {
  void* pv = cpcoll_pool::Allocate(cpcoll_pool::kPoolLarge);
  return ::new (pv) CPList();
}

inline void DeleteSlotList(CPList* plst) {
  if (plst == nullptr) return;
  plst->~CPList();
  cpcoll_pool::Free(plst, cpcoll_pool::kPoolLarge);
}

}  // namespace cpdict_detail

using namespace cpdict_detail;

inline CPDictionary::IndexRecord* CPDictionary::IndexFindText(const char* sz, size_t n,
                                                              uint64_t ulHash, uint64_t ulWord0,
                                                              uint64_t ulWord1) const {
  if (prgProbe == nullptr) return nullptr;
  const uint64_t ulWant = TextMatchBits(ulHash, n);
  const uint32_t nTag = IndexTag(ulHash);
  for (uint32_t i = static_cast<uint32_t>(ulHash) & nIndexMask;; i = (i + 1) & nIndexMask) {
    const IndexProbe prb = prgProbe[i];
    if (prb.nTag == 0) return nullptr;
    if (prb.nTag != nTag) continue;
    IndexRecord* prec = &prgIndex[prb.nRec];
    if ((prec->ulMeta & kMetaMatch) != ulWant) continue;
    if (n <= 16) {
      if (prec->ulWord0 == ulWord0 && prec->ulWord1 == ulWord1) return prec;
    } else if (prec->pda->nKeyLen == n && SameBytes(prec->pda->szKey, sz, n)) {
      return prec;
    }
  }
}

inline CPDictionary::IndexRecord* CPDictionary::IndexFindNum(unsigned long ulKey,
                                                             uint64_t ulHash) const {
  if (prgProbe == nullptr) return nullptr;
  const uint64_t ulWant = ulHash & kMetaHash;
  const uint32_t nTag = IndexTag(ulHash);
  for (uint32_t i = static_cast<uint32_t>(ulHash) & nIndexMask;; i = (i + 1) & nIndexMask) {
    const IndexProbe prb = prgProbe[i];
    if (prb.nTag == 0) return nullptr;
    if (prb.nTag != nTag) continue;
    IndexRecord* prec = &prgIndex[prb.nRec];
    if ((prec->ulMeta & kMetaMatch) == ulWant && prec->ulWord0 == ulKey) return prec;
  }
}

inline CPDictionaryAssociation* CPDictionary::FirstInSlot(const IndexRecord* prec, const char* sz,
                                                          size_t n, int nSlot, CPString* pstrCRC) {
  if (prec == nullptr) return nullptr;
  const uint64_t ulMeta = prec->ulMeta;
  if (!(ulMeta & kMetaChained)) {
    // One entry with this key: answered from the record.
    if (nSlot < 0) {
      if (ulMeta & kMetaSlotFromCRC) return prec->pda;
      nSlot = (pstrCRC != nullptr ? pstrCRC->_get_nCRC() : Crc(sz, n)) & 255;
    }
    return static_cast<int>((ulMeta >> kMetaSlotShift) & 255) == nSlot ? prec->pda : nullptr;
  }
  for (CPDictionaryAssociation* pda = prec->pda; pda != nullptr; pda = pda->pdaNextSame) {
    if (nSlot < 0) {
      // The key's slot is its CRC slot; entries placed there by their own
      // CRC need no CRC to be computed.
      if (pda->bSlotFromCRC) return pda;
      nSlot = (pstrCRC != nullptr ? pstrCRC->_get_nCRC() : Crc(sz, n)) & 255;
    }
    if (pda->nSlot == nSlot) return pda;
  }
  return nullptr;
}

inline CPDictionaryAssociation* CPDictionary::LookupText(const char* sz, int nSlot, void** ppvValue,
                                                         CPString* pstrCRC) {
  size_t n = strlen(sz);
  uint64_t ulWord0 = 0, ulWord1 = 0;
  if (n <= 16) ShortWords(sz, n, &ulWord0, &ulWord1);
  IndexRecord* prec = IndexFindText(sz, n, HashText(sz, n), ulWord0, ulWord1);
  pdaLast = FirstInSlot(prec, sz, n, nSlot, pstrCRC);
  *ppvValue = pdaLast != nullptr ? ValueOf(prec, pdaLast) : nullptr;
  return pdaLast;
}

}  // namespace palladin
