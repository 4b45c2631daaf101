// Internal to the dictionary's sources and the object cache (never
// installed): hashing, the index record layout, small helpers shared by the
// entry, index and API files, and the index lookups that the finding
// operations (and the cache's hits) inline.
#pragma once

#include <stdint.h>
#include <string.h>

#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The hash of a text of n <= 16 bytes from its two words.
inline uint64_t HashShortWords(uint64_t w0, uint64_t w1, size_t n) {
  return Mum(Mum(w0 ^ kSeed, w1 ^ kMul1) ^ n, kMul2);
}

inline uint64_t Load8(const char* p);

// Texts of more than 16 bytes take one multiplication per 16 bytes, in two
// independent chains per 32 bytes, and end with the last 16 bytes (read
// overlapping the ones before): the chain a find waits for stays short for
// long keys.
inline uint64_t HashText(const char* p, size_t n) {
  if (n <= 16) {
    uint64_t w0, w1;
    ShortWords(p, n, &w0, &w1);
    return HashShortWords(w0, w1, n);
  }
  const char* pEnd = p + n;
  uint64_t h = kSeed ^ (static_cast<uint64_t>(n) * kMul2);
  if (n > 32) {
    uint64_t h2 = h ^ kNumSeed;
    do {
      h = Mum(Load8(p) ^ kMul1, Load8(p + 8) ^ h);
      h2 = Mum(Load8(p + 16) ^ kMul2, Load8(p + 24) ^ h2);
      p += 32;
    } while (pEnd - p > 32);
    h ^= h2;
  }
  if (pEnd - p > 16) h = Mum(Load8(p) ^ kMul1, Load8(p + 8) ^ h);
  return Mum(Mum(Load8(pEnd - 16) ^ kMul2, Load8(pEnd - 8) ^ h) ^ n, kMul1);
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

// Index records (see CPDictionary::IndexRecord). The head word holds the
// head entry's address in its low 48 bits and, above them, the key's slot,
// its length class, and flags.
constexpr int kRecPointerBits = 48;
constexpr uint64_t kRecPointer = (uint64_t(1) << kRecPointerBits) - 1;
constexpr int kRecSlotShift = 48;
constexpr int kRecLenShift = 56;  // 5 bits: 0..16 exact, kRecLongKey above
constexpr uint64_t kRecLongKey = 17;
constexpr uint64_t kRecString = uint64_t(1) << 61;       // a text key
constexpr uint64_t kRecSlotFromCRC = uint64_t(1) << 62;  // head's slot is its text's CRC slot
constexpr uint64_t kRecChained = uint64_t(1) << 63;      // more entries with the key follow
constexpr uint64_t kRecKeyBits = (uint64_t(31) << kRecLenShift) | kRecString;

// The second word of the record of a text longer than 16 bytes: the head
// entry's copy of the text (its address in the low 48 bits) and the text's
// length above it, kLongTextLengthMax for that length and longer ones.
constexpr uint64_t kLongTextLengthMax = 0xFFFF;
inline uint64_t LongTextLength(size_t n) {
  return n < kLongTextLengthMax ? uint64_t(n) : kLongTextLengthMax;
}
inline uint64_t LongTextWord(const char* szText, size_t n) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(szText)) |
         (LongTextLength(n) << kRecPointerBits);
}
inline const char* LongTextOf(uint64_t ulWord1) {
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(ulWord1 & kRecPointer));
}

// The key-kind bits a record of a text of n bytes carries.
inline uint64_t TextKeyBits(size_t n) {
  return (uint64_t(n <= 16 ? n : kRecLongKey) << kRecLenShift) | kRecString;
}

// Control bytes of the index positions: kCtrlEmpty (never used since the
// last rebuild), kCtrlDeleted (a removed record; probes go on past it), or
// the low 7 bits of the key's hash for a position in use. Positions come in
// aligned groups of kGroup, probed together.
constexpr int8_t kCtrlEmpty = -128;
constexpr int8_t kCtrlDeleted = -2;
constexpr uint32_t kGroup = 16;
constexpr uint32_t kMinIndexCapacity = 16;

inline int8_t CtrlTag(uint64_t ulHash) {
  return static_cast<int8_t>(ulHash & 0x7F);
}
// The first group a key's probe visits (upper hash bits; the tag uses the
// lowest seven).
inline uint32_t HomeGroup(uint64_t ulHash, uint32_t nGroupMask) {
  return static_cast<uint32_t>(ulHash >> 7) & nGroupMask;
}

// Bit i set when control byte i of the group at pc equals nTag.
inline uint32_t GroupMatch(const int8_t* pc, int8_t nTag) {
#if defined(__SSE2__)
  __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(pc));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(nTag))));
#else
  uint32_t m = 0;
  for (uint32_t i = 0; i < kGroup; ++i) m |= uint32_t(pc[i] == nTag) << i;
  return m;
#endif
}

// Bit i set when control byte i of the group is free (empty or deleted).
inline uint32_t GroupFree(const int8_t* pc) {
#if defined(__SSE2__)
  __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(pc));
  return static_cast<uint32_t>(_mm_movemask_epi8(v));
#else
  uint32_t m = 0;
  for (uint32_t i = 0; i < kGroup; ++i) m |= uint32_t(pc[i] < 0) << i;
  return m;
#endif
}

inline bool GroupHasEmpty(const int8_t* pc) {
  return GroupMatch(pc, kCtrlEmpty) != 0;
}

// The first free position on the probe path of the hash.
inline uint32_t FirstFree(const int8_t* prgCtrl, uint32_t nIndexMask, uint64_t ulHash) {
  const uint32_t nGroupMask = nIndexMask / kGroup;
  for (uint32_t g = HomeGroup(ulHash, nGroupMask), nStep = 1;; g = (g + nStep++) & nGroupMask) {
    uint32_t m = GroupFree(prgCtrl + size_t(g) * kGroup);
    if (m != 0) return g * kGroup + static_cast<uint32_t>(__builtin_ctz(m));
  }
}

// The one probe loop of the index: walks the probe path of ulHash group by
// group and offers fnMatch every record whose control byte carries the
// hash's tag, in probe order. Returns the first record fnMatch accepts, or
// null once a group with an empty position has been searched. When pnFree
// is given, it receives the first free position met on the path (left as
// it was when none is met). REQUIRES: an index (prgCtrl not null).
template <class Record, class Match>
inline Record* ProbeIndex(const int8_t* prgCtrl, Record* prgRec, uint32_t nIndexMask,
                          uint64_t ulHash, uint32_t* pnFree, Match fnMatch) {
  const int8_t nTag = CtrlTag(ulHash);
  const uint32_t nGroupMask = nIndexMask / kGroup;
  bool bFreeSeen = false;
  for (uint32_t g = HomeGroup(ulHash, nGroupMask), nStep = 1;; g = (g + nStep++) & nGroupMask) {
    const int8_t* pc = prgCtrl + size_t(g) * kGroup;
    if (pnFree != nullptr && !bFreeSeen) {
      const uint32_t mFree = GroupFree(pc);
      if (mFree != 0) {
        *pnFree = g * kGroup + static_cast<uint32_t>(__builtin_ctz(mFree));
        bFreeSeen = true;
      }
    }
    for (uint32_t m = GroupMatch(pc, nTag); m != 0; m &= m - 1) {
      Record* prec = &prgRec[size_t(g) * kGroup + static_cast<uint32_t>(__builtin_ctz(m))];
      if (fnMatch(prec)) return prec;
    }
    if (GroupHasEmpty(pc)) return nullptr;
  }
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

// An entry's slot-list bucket lives in the entry's pool block, behind the
// entry (see CPDictionaryAssociation::operator new): one block per entry.
constexpr size_t kEntryBucketOffset = 72;

// Whether a part of an entry's block (entry or bucket) is gone, and marking
// it so; p is the part's first byte.
inline bool PartGone(const void* p) {
  uintptr_t ul;
  memcpy(&ul, p, sizeof(ul));
  return ul == 0;
}
inline void MarkPartGone(void* p) {
  const uintptr_t ul = 0;
  memcpy(p, &ul, sizeof(ul));
}

// The bucket made inside an entry's block; deleting it frees the block when
// the entry is gone too.
class EntryBucket final : public CPBucket {
 public:
  explicit EntryBucket(void* pv) : CPBucket(pv) {}
  ~EntryBucket() override = default;
  static void operator delete(void* p, size_t nSize) noexcept;
};

}  // namespace cpdict_detail

using namespace cpdict_detail;

// The entry's bucket (made by Link). REQUIRES: an entry made by the
// dictionary.
inline CPBucket* CPDictionary::BucketOf(CPDictionaryAssociation* pda) {
  return reinterpret_cast<CPBucket*>(reinterpret_cast<char*>(pda) + kEntryBucketOffset);
}

inline CPDictionaryAssociation* CPDictionary::HeadOf(const IndexRecord* prec) {
  return reinterpret_cast<CPDictionaryAssociation*>(
      static_cast<uintptr_t>(prec->ulHead & kRecPointer));
}

inline void CPDictionary::IndexPrefetchGroup(uint64_t ulHash) const {
  if (prgCtrl != nullptr)
    __builtin_prefetch(prgCtrl + size_t(HomeGroup(ulHash, nIndexMask / kGroup)) * kGroup);
}

inline CPDictionary::IndexRecord* CPDictionary::IndexFindText(const char* sz, size_t n,
                                                              uint64_t ulHash, uint64_t ulWord0,
                                                              uint64_t ulWord1,
                                                              uint32_t* pnFree) const {
  if (pnFree != nullptr) *pnFree = kNoPosition;
  if (prgCtrl == nullptr) return nullptr;
  const uint64_t ulWant = TextKeyBits(n);
  return ProbeIndex(prgCtrl, prgRec, nIndexMask, ulHash, pnFree, [&](const IndexRecord* prec) {
    if ((prec->ulHead & kRecKeyBits) != ulWant) return false;
    if (n <= 16) return prec->ulWord0 == ulWord0 && prec->ulWord1 == ulWord1;
    // The full hash and the length first; the entry itself only for a
    // length too long for the record.
    return prec->ulWord0 == ulHash && (prec->ulWord1 >> kRecPointerBits) == LongTextLength(n) &&
           (n < kLongTextLengthMax || HeadOf(prec)->KeyTextLength() == n) &&
           SameBytes(LongTextOf(prec->ulWord1), sz, n);
  });
}

inline CPDictionary::IndexRecord* CPDictionary::IndexFindNum(unsigned long ulKey,
                                                             uint64_t ulHash) const {
  if (prgCtrl == nullptr) return nullptr;
  return ProbeIndex(prgCtrl, prgRec, nIndexMask, ulHash, static_cast<uint32_t*>(nullptr),
                    [ulKey](const IndexRecord* prec) {
                      return (prec->ulHead & kRecKeyBits) == 0 && prec->ulWord0 == ulKey;
                    });
}

inline CPDictionaryAssociation* CPDictionary::FirstInSlot(const IndexRecord* prec, const char* sz,
                                                          size_t n, int nSlot, CPString* pstrCRC) {
  if (prec == nullptr) return nullptr;
  const uint64_t ulHead = prec->ulHead;
  if (!(ulHead & kRecChained)) {
    // One entry with this key: answered from the record.
    if (nSlot < 0) {
      if (ulHead & kRecSlotFromCRC) return HeadOf(prec);
      nSlot = (pstrCRC != nullptr ? pstrCRC->_get_nCRC() : Crc(sz, n)) & 255;
    }
    return static_cast<int>((ulHead >> kRecSlotShift) & 255) == nSlot ? HeadOf(prec) : nullptr;
  }
  for (CPDictionaryAssociation* pda = HeadOf(prec); pda != nullptr; pda = pda->pdaNextSame) {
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

inline CPDictionary::FoundWords CPDictionary::LookupNumWords(unsigned long ulKey) {
  IndexRecord* prec = IndexFindNum(ulKey, HashNum(ulKey));
  if (prec == nullptr) {
    pdaLast = nullptr;
    return FoundWords{nullptr, nullptr};
  }
  pdaLast = HeadOf(prec);
  return FoundWords{prec->pvValue, prgulWords != nullptr ? WordsOf(prec) : nullptr};
}

inline CPDictionary::FoundWords CPDictionary::LookupTextWords(const char* szKey) {
  if (szKey == nullptr) {
    pdaLast = nullptr;
    return FoundWords{nullptr, nullptr};
  }
  const size_t n = strlen(szKey);
  uint64_t ulWord0 = 0, ulWord1 = 0;
  if (n <= 16) ShortWords(szKey, n, &ulWord0, &ulWord1);
  IndexRecord* prec = IndexFindText(szKey, n, HashText(szKey, n), ulWord0, ulWord1);
  pdaLast = FirstInSlot(prec, szKey, n, -1);
  if (pdaLast == nullptr) return FoundWords{nullptr, nullptr};
  return FoundWords{ValueOf(prec, pdaLast), prgulWords != nullptr ? WordsOf(prec) : nullptr};
}

}  // namespace palladin
