// CPDictionary, CPDictionaryAssociation, DictionaryIterationState and
// CPHashTable.
//
// The 256 slot lists hold the entries in their observable order. The index
// underneath is an open-addressing table (linear probing, power-of-two
// capacity, at most 3/4 full, backward-shift deletion) with one record per
// distinct key. A record holds the first entry (in adding order) with the
// key and a copy of what a lookup needs from it: 32 bits of the key's
// hash, the key length, slot and flags, the key itself for numeric keys and
// texts of up to 16 bytes, and the value. A hit on such a key is answered
// from the record alone; longer texts are compared in the entry. Entries
// tell their dictionary when their value changes (SetValue,
// _set_pvTheData), so the copy stays right.
//
// Further entries with the same key (possible for string keys: null values
// count as absent, and a caller may pass its own hash and so its own slot)
// are chained through pdaNextSame in adding order. A lookup picks the first
// chained entry that lives in the key's slot, which is the entry a scan of
// that slot list would meet first.

#include <cpcoll/cpdict.h>

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <new>

#include <baseobj/exception.h>
#include <cpcoll/nodepool.h>
#include <util/dynabuf.h>
#include <util/pstring.h>

namespace {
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
}  // namespace

// ---------------------------------------------------------------------------
// CPDictionaryAssociation

static_assert(sizeof(CPDictionaryAssociation) <= 112, "entries must fit the large pool blocks");
static_assert(sizeof(CPList) <= 112, "slot lists must fit the large pool blocks");

namespace {
// Slot lists belong to their dictionary and are made and deleted only
// here; a small dictionary makes up to one per key, so they come from the
// entries' block pool instead of the heap.
CPList* NewSlotList() {
  void* pv = cpcoll_pool::Allocate(cpcoll_pool::kPoolLarge);
  return ::new (pv) CPList();
}

void DeleteSlotList(CPList* plst) {
  if (plst == nullptr) return;
  plst->~CPList();
  cpcoll_pool::Free(plst, cpcoll_pool::kPoolLarge);
}
}  // namespace

void* CPDictionaryAssociation::operator new(size_t nSize) {
  if (nSize <= cpcoll_pool::BlockSize(cpcoll_pool::kPoolLarge))
    return cpcoll_pool::Allocate(cpcoll_pool::kPoolLarge);
  return Createable::operator new(nSize);
}

void CPDictionaryAssociation::operator delete(void* p, size_t nSize) noexcept {
  if (nSize <= cpcoll_pool::BlockSize(cpcoll_pool::kPoolLarge))
    cpcoll_pool::Free(p, cpcoll_pool::kPoolLarge);
  else
    Createable::operator delete(p);
}

CPDictionaryAssociation::CPDictionaryAssociation()
    : bUseString(1),
      nSlot(0),
      bSlotFromCRC(0),
      nKeyLen(0),
      ulKey(0),
      szKey(nullptr),
      ulIndexHash(0),
      pstrKey(nullptr),
      pdaNextSame(nullptr),
      pdctOwner(nullptr),
      pbktSlot(nullptr),
      nAddPos(0) {
  rgchInline[0] = '\0';
}

void CPDictionaryAssociation::_set_pvTheData(void* pv) {
  pvTheData = pv;
  if (pdctOwner != nullptr) pdctOwner->IndexNoteValue(this);
}

CPDictionaryAssociation::~CPDictionaryAssociation() {
  ClearKey();
}

void CPDictionaryAssociation::ClearKey() {
  if (pstrKey != nullptr) {
    pstrKey->Release();
    pstrKey = nullptr;
  }
  if (szKey != nullptr && szKey != rgchInline) free(szKey);
  szKey = nullptr;
  nKeyLen = 0;
  ulKey = 0;
}

void CPDictionaryAssociation::StoreText(const char* sz, size_t n) {
  if (n < kInlineKey) {
    szKey = rgchInline;
  } else {
    szKey = static_cast<char*>(malloc(n + 1));
    PALLADIN_FAIL_IF_NIL(kModule, szKey);
  }
  memcpy(szKey, sz, n);
  szKey[n] = '\0';
  nKeyLen = static_cast<uint32_t>(n);
}

void CPDictionaryAssociation::SetKeyString(const char* sz) {
  ClearKey();
  size_t n = sz != nullptr ? strlen(sz) : 0;
  if (n == 0)
    StoreText(kUnNamed, kUnNamedLength);
  else
    StoreText(sz, n);
  bUseString = 1;
}

void CPDictionaryAssociation::SetKeyString(CPString* pstr) {
  ClearKey();
  const char* sz = pstr != nullptr ? pstr->_get_szBuffer() : "";
  size_t n = strlen(sz);
  if (n == 0) {
    StoreText(kUnNamed, kUnNamedLength);
  } else {
    StoreText(sz, n);
    pstrKey = new CPString(*pstr);  // shares the buffer, not the object
    PALLADIN_FAIL_IF_NIL(kModule, pstrKey);
    pstrKey->AddRef();
  }
  bUseString = 1;
}

void CPDictionaryAssociation::SetKeyCardinal(unsigned long ul) {
  ClearKey();
  ulKey = ul;
  bUseString = 0;
}

int16_t CPDictionaryAssociation::MatchKeyString(const char* sz) const {
  return (bUseString && szKey != nullptr && sz != nullptr && strcmp(szKey, sz) == 0) ? 1 : 0;
}

int16_t CPDictionaryAssociation::MatchKeyCardinal(unsigned long ul) const {
  return (!bUseString && ulKey == ul) ? 1 : 0;
}

const char* CPDictionaryAssociation::GetKeyString(CPString* pstrOut) {
  const char* sz = _get_szKey();
  if (pstrOut != nullptr) {
    if (*sz != '\0')
      pstrOut->Copy(sz);
    else
      pstrOut->Clear();
  }
  return sz;
}

const char* CPDictionaryAssociation::GetKeyString(char* szOut, size_t nOutSize) const {
  const char* sz = _get_szKey();
  if (szOut != nullptr && nOutSize > 0) {
    size_t n = strlen(sz);
    if (n >= nOutSize) n = nOutSize - 1;
    memcpy(szOut, sz, n);
    szOut[n] = '\0';
  }
  return sz;
}

CPString* CPDictionaryAssociation::_get_pstrKey() {
  if (!bUseString || szKey == nullptr) return nullptr;
  if (pstrKey == nullptr) {
    pstrKey = new CPString(szKey);
    PALLADIN_FAIL_IF_NIL(kModule, pstrKey);
    pstrKey->AddRef();
  }
  return pstrKey;
}

// ---------------------------------------------------------------------------
// DictionaryIterationState

DictionaryIterationState::DictionaryIterationState(CPDictionary* pdct)
    : IterationState(pdct), pdctThe(pdct), nSlot(-1), pbkt(nullptr) {}

DictionaryIterationState::~DictionaryIterationState() = default;

int16_t DictionaryIterationState::vgotoTop() {
  for (int s = 0; s < CPDictionary::kNumberOfSlots; ++s) {
    if (pdctThe->aplstSlot[s] != nullptr) {
      nSlot = static_cast<int16_t>(s);
      pbkt = pdctThe->aplstSlot[s]->_get_pbktHead();
      return 1;
    }
  }
  nSlot = -1;
  pbkt = nullptr;
  return 0;
}

int16_t DictionaryIterationState::vgotoBottom() {
  for (int s = CPDictionary::kNumberOfSlots - 1; s >= 0; --s) {
    if (pdctThe->aplstSlot[s] != nullptr) {
      nSlot = static_cast<int16_t>(s);
      pbkt = pdctThe->aplstSlot[s]->_get_pbktTail();
      return 1;
    }
  }
  return vgotoTop();
}

int16_t DictionaryIterationState::vgotoIDX(unsigned long ulIndex) {
  if (!vgotoTop()) return 0;
  for (unsigned long i = 0; i < ulIndex; ++i)
    if (!vgotoNext()) return 0;
  return 1;
}

int16_t DictionaryIterationState::vgotoNext() {
  if (pbkt == nullptr) return 0;
  pbkt = pbkt->pbktNext;
  if (pbkt != nullptr) return 1;
  for (int s = nSlot + 1; s < CPDictionary::kNumberOfSlots; ++s) {
    if (pdctThe->aplstSlot[s] != nullptr) {
      nSlot = static_cast<int16_t>(s);
      pbkt = pdctThe->aplstSlot[s]->_get_pbktHead();
      return 1;
    }
  }
  nSlot = -1;
  return 0;
}

int16_t DictionaryIterationState::vgotoPrev() {
  if (pbkt == nullptr) return 0;
  pbkt = pbkt->pbktPrev;
  if (pbkt != nullptr) return 1;
  for (int s = nSlot - 1; s >= 0; --s) {
    if (pdctThe->aplstSlot[s] != nullptr) {
      nSlot = static_cast<int16_t>(s);
      pbkt = pdctThe->aplstSlot[s]->_get_pbktTail();
      return 1;
    }
  }
  nSlot = -1;
  return 0;
}

void* DictionaryIterationState::vretrieve() {
  return pbkt != nullptr ? pbkt->_get_pvData() : nullptr;
}

CPInternalContainer* DictionaryIterationState::vretrieveInternalContainer() {
  return pbkt;
}

// ---------------------------------------------------------------------------
// CPDictionary: construction and hashing

CPDictionary::CPDictionary(unsigned long)
    : nCurSlot(-1),
      aplstSlot{},
      bVectorStale(1),
      ppdaVector(nullptr),
      pdaLast(nullptr),
      prgIndex(nullptr),
      prgProbe(nullptr),
      nIndexMask(0),
      nIndexCount(0),
      nRecUsed(0),
      nRecGone(0),
      nRecCap(0),
      ppdaAdded(nullptr),
      nAdded(0),
      nAddedGone(0),
      nAddedCap(0) {}

CPDictionary::~CPDictionary() {
  DetachAll();
  free(ppdaVector);
  free(ppdaAdded);
  IndexClear();
}

unsigned long CPDictionary::HashOnString(const char* szText) {
  if (szText == nullptr) return 0;
  return Crc(szText, strlen(szText));
}

CPList* CPDictionary::_get_plstSlot(int nSlot) const {
  return (nSlot >= 0 && nSlot < kNumberOfSlots) ? aplstSlot[nSlot] : nullptr;
}

// ---------------------------------------------------------------------------
// CPDictionary: the index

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

CPDictionary::IndexRecord* CPDictionary::IndexFindEntry(CPDictionaryAssociation* pda) const {
  if (prgProbe == nullptr) return nullptr;
  const uint64_t ulHashBits = pda->ulIndexHash & kMetaHash;
  const uint32_t nTag = IndexTag(pda->ulIndexHash);
  for (uint32_t i = static_cast<uint32_t>(pda->ulIndexHash) & nIndexMask;;
       i = (i + 1) & nIndexMask) {
    const IndexProbe prb = prgProbe[i];
    if (prb.nTag == 0) return nullptr;
    if (prb.nTag != nTag) continue;
    IndexRecord* prec = &prgIndex[prb.nRec];
    if ((prec->ulMeta & kMetaHash) != ulHashBits) continue;
    for (CPDictionaryAssociation* pdaIt = prec->pda; pdaIt != nullptr; pdaIt = pdaIt->pdaNextSame)
      if (pdaIt == pda) return prec;
  }
}

namespace {
// Fills a record from the entry heading it.
void FillRecord(uint64_t* pulMeta, uint64_t* pulWord0, uint64_t* pulWord1, void** ppvValue,
                CPDictionaryAssociation* pda, uint64_t ulIndexHash, bool bString, uint32_t nKeyLen,
                const char* szKey, unsigned long ulKey, uint8_t nSlot, bool bSlotFromCRC,
                bool bChained) {
  uint64_t ulMeta = (ulIndexHash & kMetaHash) | (static_cast<uint64_t>(nSlot) << kMetaSlotShift);
  if (bString) {
    ulMeta |= kMetaString |
              (static_cast<uint64_t>(nKeyLen <= 16 ? nKeyLen : kMetaLongKey) << kMetaLenShift);
    if (nKeyLen <= 16)
      ShortWords(szKey, nKeyLen, pulWord0, pulWord1);
    else
      *pulWord0 = *pulWord1 = 0;
  } else {
    *pulWord0 = ulKey;
    *pulWord1 = 0;
  }
  if (bSlotFromCRC) ulMeta |= kMetaSlotFromCRC;
  if (bChained) ulMeta |= kMetaChained;
  *pulMeta = ulMeta;
  *ppvValue = pda->_get_pvTheData();
}
}  // namespace

namespace {
// Index arrays from this size on are mapped directly and asked to be backed
// by huge pages: a large dictionary's index is written all over while it is
// built, and faulting it in 4 KiB at a time cost more than filling it.
constexpr size_t kIndexMapBytes = size_t(32) << 20;

// An array of nCap records (zeroed when bZero), or null when no memory is
// left.
void* IndexAllocate(uint32_t nCap, size_t nRecord, bool bZero) {
  const size_t nBytes = size_t(nCap) * nRecord;
  if (nBytes < kIndexMapBytes) return bZero ? calloc(nCap, nRecord) : malloc(nBytes);
  void* pv = mmap(nullptr, nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pv == MAP_FAILED) return nullptr;
  (void)madvise(pv, nBytes, MADV_HUGEPAGE);  // advice only: fine when refused
  return pv;
}

// Frees an array from IndexAllocate with the same capacity.
void IndexDeallocate(void* pv, uint32_t nCap, size_t nRecord) {
  if (pv == nullptr) return;
  const size_t nBytes = size_t(nCap) * nRecord;
  if (nBytes < kIndexMapBytes)
    free(pv);
  else
    munmap(pv, nBytes);
}
}  // namespace

void CPDictionary::IndexRebuildProbes(uint32_t nCap) {
  auto* prgNew = static_cast<IndexProbe*>(IndexAllocate(nCap, sizeof(IndexProbe), true));
  PALLADIN_FAIL_IF_NIL(kModule, prgNew);
  const uint32_t nNewMask = nCap - 1;
  for (uint32_t r = 0; r < nRecUsed; ++r) {
    const IndexRecord& rec = prgIndex[r];
    if (rec.pda == nullptr) continue;  // a removed record
    uint32_t i = static_cast<uint32_t>(rec.ulMeta) & nNewMask;
    while (prgNew[i].nTag != 0) i = (i + 1) & nNewMask;
    prgNew[i].nTag = IndexTag(rec.pda->ulIndexHash);
    prgNew[i].nRec = r;
  }
  IndexDeallocate(prgProbe, prgProbe != nullptr ? nIndexMask + 1 : 0, sizeof(IndexProbe));
  prgProbe = prgNew;
  nIndexMask = nNewMask;
}

uint32_t CPDictionary::IndexAppendRecord() {
  if (nRecUsed == nRecCap) {
    if (nRecGone > 0 && nRecGone * 2 >= nRecUsed) {
      // Mostly removed records: close the gaps instead of growing.
      uint32_t j = 0;
      for (uint32_t r = 0; r < nRecUsed; ++r)
        if (prgIndex[r].pda != nullptr) prgIndex[j++] = prgIndex[r];
      nRecUsed = j;
      nRecGone = 0;
      IndexRebuildProbes(nIndexMask + 1);
    } else {
      PALLADIN_ASSERT(kModule, nRecCap <= UINT32_MAX / 2);
      uint32_t nNewCap = nRecCap != 0 ? nRecCap * 2 : 16;
      auto* prgNew =
          static_cast<IndexRecord*>(realloc(prgIndex, sizeof(IndexRecord) * size_t(nNewCap)));
      PALLADIN_FAIL_IF_NIL(kModule, prgNew);
      prgIndex = prgNew;
      nRecCap = nNewCap;
    }
  }
  return nRecUsed++;
}

void CPDictionary::IndexInsert(CPDictionaryAssociation* pda, IndexRecord* precHead) {
  pda->pdaNextSame = nullptr;
  if (precHead != nullptr) {
    CPDictionaryAssociation* pdaTail = precHead->pda;
    while (pdaTail->pdaNextSame != nullptr) pdaTail = pdaTail->pdaNextSame;
    pdaTail->pdaNextSame = pda;
    precHead->ulMeta |= kMetaChained;
    return;
  }
  if (prgProbe == nullptr)
    IndexRebuildProbes(16);
  else if ((uint64_t(nIndexCount) + 1) * 4 > (uint64_t(nIndexMask) + 1) * 3)
    IndexRebuildProbes((nIndexMask + 1) * 2);
  const uint32_t r = IndexAppendRecord();
  IndexRecord& rec = prgIndex[r];
  FillRecord(&rec.ulMeta, &rec.ulWord0, &rec.ulWord1, &rec.pvValue, pda, pda->ulIndexHash,
             pda->bUseString != 0, pda->nKeyLen, pda->szKey, pda->ulKey, pda->nSlot,
             pda->bSlotFromCRC != 0, false);
  rec.pda = pda;
  uint32_t i = static_cast<uint32_t>(pda->ulIndexHash) & nIndexMask;
  while (prgProbe[i].nTag != 0) i = (i + 1) & nIndexMask;
  prgProbe[i].nTag = IndexTag(pda->ulIndexHash);
  prgProbe[i].nRec = r;
  ++nIndexCount;
}

void CPDictionary::IndexNoteValue(CPDictionaryAssociation* pda) {
  IndexRecord* prec = IndexFindEntry(pda);
  if (prec != nullptr && prec->pda == pda) prec->pvValue = pda->pvTheData;
}

void CPDictionary::IndexRemove(CPDictionaryAssociation* pda) {
  IndexRecord* prec = IndexFindEntry(pda);
  if (prec == nullptr) return;  // not indexed
  if (prec->pda != pda) {
    CPDictionaryAssociation* pdaBefore = prec->pda;
    while (pdaBefore->pdaNextSame != pda) pdaBefore = pdaBefore->pdaNextSame;
    pdaBefore->pdaNextSame = pda->pdaNextSame;
    pda->pdaNextSame = nullptr;
    if (prec->pda->pdaNextSame == nullptr) prec->ulMeta &= ~kMetaChained;
    return;
  }
  if (pda->pdaNextSame != nullptr) {
    CPDictionaryAssociation* pdaNext = pda->pdaNextSame;
    pda->pdaNextSame = nullptr;
    FillRecord(&prec->ulMeta, &prec->ulWord0, &prec->ulWord1, &prec->pvValue, pdaNext,
               pdaNext->ulIndexHash, pdaNext->bUseString != 0, pdaNext->nKeyLen, pdaNext->szKey,
               pdaNext->ulKey, pdaNext->nSlot, pdaNext->bSlotFromCRC != 0,
               pdaNext->pdaNextSame != nullptr);
    prec->pda = pdaNext;
    return;
  }
  // The record's probe position, then backward-shift deletion: later
  // probes of the cluster move into the hole when their home position
  // does not lie in between.
  const uint32_t r = static_cast<uint32_t>(prec - prgIndex);
  uint32_t i = static_cast<uint32_t>(prec->ulMeta) & nIndexMask;
  while (prgProbe[i].nTag == 0 || prgProbe[i].nRec != r) i = (i + 1) & nIndexMask;
  uint32_t j = i;
  for (;;) {
    j = (j + 1) & nIndexMask;
    if (prgProbe[j].nTag == 0) break;
    uint32_t k = static_cast<uint32_t>(prgIndex[prgProbe[j].nRec].ulMeta) & nIndexMask;
    bool bStays = (i <= j) ? (i < k && k <= j) : (i < k || k <= j);
    if (!bStays) {
      prgProbe[i] = prgProbe[j];
      i = j;
    }
  }
  prgProbe[i] = IndexProbe{};
  *prec = IndexRecord{};
  --nIndexCount;
  if (nIndexCount == 0) {
    nRecUsed = nRecGone = 0;
  } else if (r + 1 == nRecUsed) {
    --nRecUsed;
  } else {
    ++nRecGone;
  }
}

void CPDictionary::IndexClear() {
  IndexDeallocate(prgProbe, prgProbe != nullptr ? nIndexMask + 1 : 0, sizeof(IndexProbe));
  free(prgIndex);
  prgProbe = nullptr;
  prgIndex = nullptr;
  nIndexMask = 0;
  nIndexCount = 0;
  nRecUsed = nRecGone = nRecCap = 0;
}

// ---------------------------------------------------------------------------
// CPDictionary: linking entries

void CPDictionary::AddedAppend(CPDictionaryAssociation* pda) {
  if (nAdded == nAddedCap) {
    if (nAddedGone * 2 >= nAdded && nAddedGone > 0) {
      // Mostly holes: close them up instead of growing.
      uint32_t j = 0;
      for (uint32_t i = 0; i < nAdded; ++i) {
        CPDictionaryAssociation* pdaAt = ppdaAdded[i];
        if (pdaAt == nullptr) continue;
        pdaAt->nAddPos = j;
        ppdaAdded[j++] = pdaAt;
      }
      nAdded = j;
      nAddedGone = 0;
    } else {
      PALLADIN_ASSERT(kModule, nAddedCap <= UINT32_MAX / 2);
      uint32_t nNewCap = nAddedCap != 0 ? nAddedCap * 2 : 16;
      auto* ppdaNew = static_cast<CPDictionaryAssociation**>(
          realloc(ppdaAdded, sizeof(*ppdaAdded) * size_t(nNewCap)));
      PALLADIN_FAIL_IF_NIL(kModule, ppdaNew);
      ppdaAdded = ppdaNew;
      nAddedCap = nNewCap;
    }
  }
  pda->nAddPos = nAdded;
  ppdaAdded[nAdded++] = pda;
}

void CPDictionary::Link(CPDictionaryAssociation* pda, IndexRecord* precHead) {
  CPList*& plstSlot = aplstSlot[pda->nSlot];
  if (plstSlot == nullptr) {
    plstSlot = NewSlotList();
  }
  plstSlot->Add(pda);
  pda->pbktSlot = plstSlot->_get_pbktTail();
  pda->pdctOwner = this;
  AddedAppend(pda);
  IndexInsert(pda, precHead);
  IncrementLength();
  bVectorStale = 1;
}

void CPDictionary::Unlink(CPDictionaryAssociation* pda) {
  int nSlot = pda->nSlot;
  CPList* plstSlot = aplstSlot[nSlot];
  plstSlot->RemoveBucket(pda->pbktSlot);
  pda->pbktSlot = nullptr;
  if (plstSlot->IsMT()) {
    DeleteSlotList(plstSlot);
    aplstSlot[nSlot] = nullptr;
    if (nCurSlot == nSlot) {
      // The cursor was in the emptied slot: go on at the next entry.
      nCurSlot = -1;
      for (int s = nSlot + 1; s < kNumberOfSlots; ++s) {
        if (aplstSlot[s] != nullptr) {
          nCurSlot = static_cast<int16_t>(s);
          aplstSlot[s]->GotoTop();
          break;
        }
      }
    }
  }
  IndexRemove(pda);
  ppdaAdded[pda->nAddPos] = nullptr;
  ++nAddedGone;
  pda->pdctOwner = nullptr;
  pdaLast = nullptr;
  bVectorStale = 1;
  DecrementLength();
}

int16_t CPDictionary::RemoveEntry(CPDictionaryAssociation* pda, PFNKILL pfnKill) {
  if (pda == nullptr) return 0;
  Unlink(pda);
  EntryRef ref(pda);
  if (pfnKill != nullptr) pfnKill(pda->pvTheData, nullptr);
  return 1;
}

CPDictionaryAssociation** CPDictionary::TakeAll(uint32_t* pnCount) {
  uint32_t n = nLength;
  CPDictionaryAssociation** ppda = nullptr;
  if (n > 0) {
    ppda = static_cast<CPDictionaryAssociation**>(malloc(sizeof(*ppda) * n));
    PALLADIN_FAIL_IF_NIL(kModule, ppda);
  }
  uint32_t i = 0;
  for (int s = 0; s < kNumberOfSlots; ++s) {
    CPList* plstSlot = aplstSlot[s];
    if (plstSlot == nullptr) continue;
    for (CPBucket* pbkt = plstSlot->_get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext) {
      auto* pda = static_cast<CPDictionaryAssociation*>(pbkt->_get_pvData());
      pda->pdctOwner = nullptr;
      pda->pdaNextSame = nullptr;
      if (i < n) ppda[i++] = pda;
    }
    DeleteSlotList(plstSlot);
    aplstSlot[s] = nullptr;
  }
  nAdded = nAddedGone = 0;
  IndexClear();
  nCurSlot = -1;
  pdaLast = nullptr;
  bVectorStale = 1;
  ClearLength();
  *pnCount = i;
  return ppda;
}

// ---------------------------------------------------------------------------
// CPDictionary: adding

int16_t CPDictionary::AddText(const char* sz, size_t n, int nSlot, uint16_t nCRCOfText,
                              bool bCRCKnown, CPString* pstrShare, void* pvData) {
  uint64_t ulHash = HashText(sz, n);
  uint64_t ulWord0 = 0, ulWord1 = 0;
  if (n <= 16) ShortWords(sz, n, &ulWord0, &ulWord1);
  IndexRecord* precHead = IndexFindText(sz, n, ulHash, ulWord0, ulWord1);
  CPDictionaryAssociation* pdaOld = FirstInSlot(precHead, sz, n, nSlot);
  if (pdaOld != nullptr && ValueOf(precHead, pdaOld) != nullptr) return 0;

  CPDictionaryAssociation* pdaThis = new CPDictionaryAssociation();
  PALLADIN_FAIL_IF_NIL(kModule, pdaThis);
  pdaThis->AddRef();
  if (n == 0) {
    pdaThis->StoreText(kUnNamed, kUnNamedLength);
    ulHash = HashText(kUnNamed, kUnNamedLength);
    ShortWords(kUnNamed, kUnNamedLength, &ulWord0, &ulWord1);
    precHead = IndexFindText(kUnNamed, kUnNamedLength, ulHash, ulWord0, ulWord1);
    pdaThis->bSlotFromCRC = nSlot == (Crc(kUnNamed, kUnNamedLength) & 255) ? 1 : 0;
  } else {
    pdaThis->StoreText(sz, n);
    if (pstrShare != nullptr) {
      pdaThis->pstrKey = new CPString(*pstrShare);  // shares the buffer, not the object
      PALLADIN_FAIL_IF_NIL(kModule, pdaThis->pstrKey);
      pdaThis->pstrKey->AddRef();
    }
    uint16_t nCRC = bCRCKnown ? nCRCOfText : Crc(sz, n);
    pdaThis->bSlotFromCRC = nSlot == (nCRC & 255) ? 1 : 0;
  }
  pdaThis->bUseString = 1;
  pdaThis->nSlot = static_cast<uint8_t>(nSlot);
  pdaThis->ulIndexHash = ulHash;
  pdaThis->pvTheData = pvData;
  Link(pdaThis, precHead);
  return 1;
}

int16_t CPDictionary::AddKeyString(const char* szKey, void* pvData, unsigned long* pulHash) {
  const char* sz = szKey != nullptr ? szKey : "";
  size_t n = strlen(sz);
  if (pulHash != nullptr)
    return AddText(sz, n, static_cast<int>(*pulHash & 255), 0, false, nullptr, pvData);
  uint16_t nCRC = Crc(sz, n);
  return AddText(sz, n, nCRC & 255, nCRC, true, nullptr, pvData);
}

int16_t CPDictionary::AddKeyString(CPString* pstrKey, void* pvData) {
  if (pstrKey == nullptr) return AddText("", 0, 0, 0, true, nullptr, pvData);
  const char* sz = pstrKey->_get_szBuffer();
  size_t n = strlen(sz);
  uint16_t nCRC = pstrKey->_get_nCRC();
  return AddText(sz, n, nCRC & 255, nCRC, n == pstrKey->Length(), pstrKey, pvData);
}

int16_t CPDictionary::AddKeyNum(unsigned long ulKey, void* pvData) {
  uint64_t ulHash = HashNum(ulKey);
  if (IndexFindNum(ulKey, ulHash) != nullptr) return 0;
  CPDictionaryAssociation* pdaThis = new CPDictionaryAssociation();
  PALLADIN_FAIL_IF_NIL(kModule, pdaThis);
  pdaThis->AddRef();
  pdaThis->bUseString = 0;
  pdaThis->ulKey = ulKey;
  pdaThis->nSlot = static_cast<uint8_t>(ulKey & 255);
  pdaThis->bSlotFromCRC = 0;
  pdaThis->ulIndexHash = ulHash;
  pdaThis->pvTheData = pvData;
  Link(pdaThis, nullptr);
  return 1;
}

int16_t CPDictionary::Add(void* pvData) {
  return AddKeyNum(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pvData)), pvData);
}

int16_t CPDictionary::AddList(CPList* plst) {
  bVectorStale = 1;
  if (plst == nullptr) return 1;
  // Taken first: plst may be this dictionary's own slot list.
  uint32_t n = plst->Length();
  void** ppv = plst->BuildVector();
  for (uint32_t i = 0; i < n; ++i) {
    auto* pda = static_cast<CPDictionaryAssociation*>(ppv[i]);
    if (pda == nullptr) continue;
    if (pda->bUseString)
      AddKeyString(pda->_get_szKey(), pda->pvTheData);
    else
      AddKeyNum(pda->ulKey, pda->pvTheData);
  }
  free(ppv);
  return 1;
}

int16_t CPDictionary::AddInternalContainer(CPInternalContainer*) {
  return 0;
}

// ---------------------------------------------------------------------------
// CPDictionary: finding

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

CPDictionaryAssociation* CPDictionary::FindDAKeyString(const char* szKey, unsigned long* pulHash,
                                                       int16_t* pnSlot) {
  if (szKey == nullptr) {
    pdaLast = nullptr;
    return nullptr;
  }
  int nSlot = -1;
  if (pulHash != nullptr)
    nSlot = static_cast<int>(*pulHash & 255);
  else if (pnSlot != nullptr)
    nSlot = static_cast<int>(HashOnString(szKey) & 255);
  if (pnSlot != nullptr) *pnSlot = static_cast<int16_t>(nSlot);
  void* pv;
  return LookupText(szKey, nSlot, &pv);
}

CPDictionaryAssociation* CPDictionary::FindDAKeyNum(unsigned long ulKey) {
  IndexRecord* prec = IndexFindNum(ulKey, HashNum(ulKey));
  pdaLast = prec != nullptr ? prec->pda : nullptr;
  return pdaLast;
}

void* CPDictionary::FindKeyString(const char* szKey, unsigned long* pulHash) {
  if (szKey == nullptr) {
    pdaLast = nullptr;
    return nullptr;
  }
  void* pv;
  LookupText(szKey, pulHash != nullptr ? static_cast<int>(*pulHash & 255) : -1, &pv);
  return pv;
}

CPDictionaryAssociation* CPDictionary::FindDAKeyString(CPString* pstrKey) {
  if (pstrKey == nullptr) {
    pdaLast = nullptr;
    return nullptr;
  }
  void* pv;
  const char* sz = pstrKey->_get_szBuffer();
  if (strlen(sz) != pstrKey->Length())  // inner zero byte: the CRC covers more than the text
    return LookupText(sz, pstrKey->_get_nCRC() & 255, &pv);
  return LookupText(sz, -1, &pv, pstrKey);
}

void* CPDictionary::FindKeyString(CPString* pstrKey) {
  if (pstrKey == nullptr) {
    pdaLast = nullptr;
    return nullptr;
  }
  void* pv;
  const char* sz = pstrKey->_get_szBuffer();
  if (strlen(sz) != pstrKey->Length())
    LookupText(sz, pstrKey->_get_nCRC() & 255, &pv);
  else
    LookupText(sz, -1, &pv, pstrKey);
  return pv;
}

void* CPDictionary::FindKeyNum(unsigned long ulKey) {
  IndexRecord* prec = IndexFindNum(ulKey, HashNum(ulKey));
  pdaLast = prec != nullptr ? prec->pda : nullptr;
  return prec != nullptr ? prec->pvValue : nullptr;
}

int16_t CPDictionary::ExistsKeyString(const char* szKey, unsigned long* pulHash) {
  return FindKeyString(szKey, pulHash) != nullptr ? 1 : 0;
}

int16_t CPDictionary::ExistsKeyString(CPString* pstrKey) {
  return FindKeyString(pstrKey) != nullptr ? 1 : 0;
}

int16_t CPDictionary::ExistsKeyNum(unsigned long ulKey) {
  return FindDAKeyNum(ulKey) != nullptr ? 1 : 0;
}

CPDictionaryAssociation* CPDictionary::FirstEntryWithValue(void* pv) const {
  for (int s = 0; s < kNumberOfSlots; ++s) {
    if (aplstSlot[s] == nullptr) continue;
    for (CPBucket* pbkt = aplstSlot[s]->_get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext) {
      auto* pda = static_cast<CPDictionaryAssociation*>(pbkt->_get_pvData());
      if (pda->pvTheData == pv) return pda;
    }
  }
  return nullptr;
}

int16_t CPDictionary::ExistsValue(void* pv) {
  return FirstEntryWithValue(pv) != nullptr ? 1 : 0;
}

// ---------------------------------------------------------------------------
// CPDictionary: removing

int16_t CPDictionary::DetachKeyString(const char* szKey, unsigned long* pulHash) {
  return RemoveEntry(FindDAKeyString(szKey, pulHash, nullptr), nullptr);
}

int16_t CPDictionary::DetachKeyString(CPString* pstrKey) {
  return RemoveEntry(FindDAKeyString(pstrKey), nullptr);
}

int16_t CPDictionary::DetachKeyNum(unsigned long ulKey) {
  return RemoveEntry(FindDAKeyNum(ulKey), nullptr);
}

int16_t CPDictionary::DestroyKeyString(const char* szKey, PFNKILL pfnKill, unsigned long* pulHash) {
  return RemoveEntry(FindDAKeyString(szKey, pulHash, nullptr), pfnKill);
}

int16_t CPDictionary::DestroyKeyString(CPString* pstrKey, PFNKILL pfnKill) {
  return RemoveEntry(FindDAKeyString(pstrKey), pfnKill);
}

int16_t CPDictionary::DestroyKeyNum(unsigned long ulKey, PFNKILL pfnKill) {
  return RemoveEntry(FindDAKeyNum(ulKey), pfnKill);
}

int16_t CPDictionary::Detach(void* pvValue) {
  // The very entry found is removed (not "the first entry under its key",
  // which may be another entry when keys repeat).
  return RemoveEntry(FirstEntryWithValue(pvValue), nullptr);
}

int16_t CPDictionary::Destroy(void* pvValue, PFNKILL pfnKill) {
  PALLADIN_ASSERT_TEXT(kModule, pfnKill != nullptr, "pfnKillFunc!=0");
  return RemoveEntry(FirstEntryWithValue(pvValue), pfnKill);
}

int16_t CPDictionary::DetachAll() {
  // The entries and their buckets are released in adding order, which is
  // the order the pools carved them: the walk reads memory forward and the
  // pools count a chunk's frees once per chunk. The slot lists are emptied
  // first and deleted after.
  for (int s = 0; s < kNumberOfSlots; ++s) {
    if (aplstSlot[s] == nullptr) continue;
    aplstSlot[s]->_set_pbktHead(nullptr);
    aplstSlot[s]->_set_pbktTail(nullptr);
  }
  for (uint32_t i = 0; i < nAdded; ++i) {
    CPDictionaryAssociation* pda = ppdaAdded[i];
    if (pda == nullptr) continue;
    CPBucket* pbkt = pda->pbktSlot;
    pbkt->pbktPrev = pbkt->pbktNext = nullptr;
    pbkt->Release();
    pda->pbktSlot = nullptr;
    pda->pdctOwner = nullptr;
    pda->pdaNextSame = nullptr;
    pda->Release();
  }
  nAdded = nAddedGone = 0;
  for (int s = 0; s < kNumberOfSlots; ++s) {
    DeleteSlotList(aplstSlot[s]);
    aplstSlot[s] = nullptr;
  }
  IndexClear();
  nCurSlot = -1;
  pdaLast = nullptr;
  bVectorStale = 1;
  ClearLength();
  return 1;
}

int16_t CPDictionary::DestroyAll(PFNKILL pfnKill) {
  PALLADIN_ASSERT_TEXT(kModule, pfnKill != nullptr, "pfnKillFunc !=0");
  uint32_t n = 0;
  CPDictionaryAssociation** ppda = TakeAll(&n);
  uint32_t i = 0;
  try {
    for (; i < n; ++i) {
      EntryRef ref(ppda[i]);
      pfnKill(ppda[i]->pvTheData, nullptr);
    }
  } catch (...) {
    for (++i; i < n; ++i) ppda[i]->Release();
    free(ppda);
    throw;
  }
  free(ppda);
  return 1;
}

// ---------------------------------------------------------------------------
// CPDictionary: the cursor

int16_t CPDictionary::GotoTop() {
  for (int s = 0; s < kNumberOfSlots; ++s) {
    if (aplstSlot[s] != nullptr) {
      nCurSlot = static_cast<int16_t>(s);
      aplstSlot[s]->GotoTop();
      return 1;
    }
  }
  nCurSlot = -1;
  return 0;
}

int16_t CPDictionary::GotoBottom() {
  for (int s = kNumberOfSlots - 1; s >= 0; --s) {
    if (aplstSlot[s] != nullptr) {
      nCurSlot = static_cast<int16_t>(s);
      aplstSlot[s]->GotoBottom();
      return 1;
    }
  }
  return GotoTop();
}

long CPDictionary::Next() {
  if (nCurSlot < 0) return 0;
  CPList* plstSlot = aplstSlot[nCurSlot];
  if (plstSlot != nullptr && plstSlot->Next()) return 1;
  for (int s = nCurSlot + 1; s < kNumberOfSlots; ++s) {
    if (aplstSlot[s] != nullptr) {
      nCurSlot = static_cast<int16_t>(s);
      aplstSlot[s]->GotoTop();
      return 1;
    }
  }
  nCurSlot = -1;
  return 0;
}

long CPDictionary::Prev() {
  return 0;
}

CPInternalContainer* CPDictionary::RetrieveInternalContainer() {
  if (nCurSlot < 0 || aplstSlot[nCurSlot] == nullptr) return nullptr;
  return static_cast<CPDictionaryAssociation*>(aplstSlot[nCurSlot]->Retrieve());
}

void* CPDictionary::Retrieve() {
  CPInternalContainer* pda = RetrieveInternalContainer();
  return pda != nullptr ? pda->_get_pvTheData() : nullptr;
}

void CPDictionary::RefreshParallelVector() {
  if (!bVectorStale) return;
  bVectorStale = 0;
  free(ppdaVector);
  ppdaVector = nullptr;
  if (nLength == 0) return;
  ppdaVector = static_cast<CPDictionaryAssociation**>(malloc(sizeof(*ppdaVector) * nLength));
  PALLADIN_FAIL_IF_NIL(kModule, ppdaVector);
  uint32_t i = 0;
  for (int s = 0; s < kNumberOfSlots; ++s) {
    if (aplstSlot[s] == nullptr) continue;
    for (CPBucket* pbkt = aplstSlot[s]->_get_pbktHead(); pbkt != nullptr && i < nLength;
         pbkt = pbkt->pbktNext)
      ppdaVector[i++] = static_cast<CPDictionaryAssociation*>(pbkt->_get_pvData());
  }
}

CPDictionaryAssociation* CPDictionary::RetrieveDAIDX(unsigned long ulIndex) {
  RefreshParallelVector();
  return ulIndex < nLength ? ppdaVector[ulIndex] : nullptr;
}

void* CPDictionary::RetrieveIDX(unsigned long ulIndex) {
  CPDictionaryAssociation* pda = RetrieveDAIDX(ulIndex);
  return pda != nullptr ? pda->pvTheData : nullptr;
}

// ---------------------------------------------------------------------------
// CPDictionary: walks with callbacks

// Calls fn (entry) for every entry in iteration order until it answers
// true. Throws ulPalladinAbort when a call changed the length.
template <class F>
void CPDictionary::WalkEntries(F&& fn) {
  const uint16_t nXACTStart = nXACT;
  for (int s = 0; s < kNumberOfSlots; ++s) {
    if (aplstSlot[s] == nullptr) continue;
    for (CPBucket* pbkt = aplstSlot[s]->_get_pbktHead(); pbkt != nullptr;) {
      if (fn(static_cast<CPDictionaryAssociation*>(pbkt->_get_pvData()))) return;
      if (nXACT != nXACTStart) throw ulPalladinAbort;
      pbkt = pbkt->pbktNext;
    }
  }
}

void CPDictionary::ForEach(PFNITERATE pfn, void* pvData) {
  if (pfn == nullptr) return;
  WalkEntries([&](CPDictionaryAssociation* pda) {
    pfn(pda->pvTheData, pvData);
    return false;
  });
}

void CPDictionary::ForEach(PFNITERATEKEY pfn, void* pvData) {
  if (pfn == nullptr) return;
  WalkEntries([&](CPDictionaryAssociation* pda) {
    void* pvKey = pda->bUseString ? static_cast<void*>(pda->_get_pstrKey())
                                  : reinterpret_cast<void*>(static_cast<uintptr_t>(pda->ulKey));
    pfn(pda->pvTheData, pvData, pvKey);
    return false;
  });
}

void CPDictionary::ForEach(IteratorAction* pact) {
  if (pact == nullptr) return;
  WalkEntries([&](CPDictionaryAssociation* pda) {
    pact->_set_pvCurrentItem(pda->pvTheData);
    if (pda->bUseString)
      pact->_set_CurrentKey(pda->_get_pstrKey());
    else
      pact->_set_CurrentKey(pda->ulKey);
    pact->Execute();
    return false;
  });
}

void CPDictionary::ForEachInternalContainer(PFNITERATEIC pfn, void* pvData) {
  if (pfn == nullptr) return;
  WalkEntries([&](CPDictionaryAssociation* pda) {
    pfn(pda, pvData);
    return false;
  });
}

void CPDictionary::ForEachKeyCardinal(PFNITERATECARD pfn, void* pvData) {
  if (pfn == nullptr) return;
  WalkEntries([&](CPDictionaryAssociation* pda) {
    pfn(pda->GetKeyCardinal(), pvData);
    return false;
  });
}

void* CPDictionary::FirstThat(PFNCOND pfnTest, void* pvData) {
  if (pfnTest == nullptr) return nullptr;
  void* pvMatch = nullptr;
  WalkEntries([&](CPDictionaryAssociation* pda) {
    if (pfnTest(pda->pvTheData, pvData) == 0) return false;
    pvMatch = pda->pvTheData;
    return true;
  });
  return pvMatch;
}

CPInternalContainer* CPDictionary::FirstThatInternalContainer(PFNCONDIC pfnTest, void* pvData) {
  if (pfnTest == nullptr) return nullptr;
  CPDictionaryAssociation* pdaMatch = nullptr;
  WalkEntries([&](CPDictionaryAssociation* pda) {
    if (pfnTest(pda, pvData) == 0) return false;
    pdaMatch = pda;
    return true;
  });
  return pdaMatch;
}

CPDictionaryAssociation* CPDictionary::FirstThatKeyCardinal(PFNCONDCARD pfnTest, void* pvData) {
  if (pfnTest == nullptr) return nullptr;
  CPDictionaryAssociation* pdaMatch = nullptr;
  WalkEntries([&](CPDictionaryAssociation* pda) {
    if (pfnTest(pda->GetKeyCardinal(), pvData) == 0) return false;
    pdaMatch = pda;
    return true;
  });
  return pdaMatch;
}

void* CPDictionary::NextThat(PFNCOND, void*) {
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1==0");
}

CPInternalContainer* CPDictionary::NextThatInternalContainer(PFNCONDIC, void*) {
  _get_gexeptnsThe()->Assert(kModule, __LINE__, "1==0");
}

void CPDictionary::CopyEntryInto(CPDictionary* pdct, CPDictionaryAssociation* pda) {
  if (pda->bUseString)
    pdct->AddText(pda->_get_szKey(), pda->_get_nKeyLength(), pda->nSlot, 0, false, nullptr,
                  pda->pvTheData);
  else
    pdct->AddKeyNum(pda->ulKey, pda->pvTheData);
}

CPCollection* CPDictionary::AllThat(PFNCOND pfnTest, void* pvData) {
  CPDictionary* pdctNew = new CPDictionary();
  PALLADIN_FAIL_IF_NIL(kModule, pdctNew);
  if (pfnTest == nullptr) return pdctNew;
  try {
    WalkEntries([&](CPDictionaryAssociation* pda) {
      if (pfnTest(pda->pvTheData, pvData) == 1) CopyEntryInto(pdctNew, pda);
      return false;
    });
  } catch (...) {
    delete pdctNew;
    throw;
  }
  return pdctNew;
}

CPCollection* CPDictionary::AllThatInternalContainer(PFNCONDIC pfnTest, void* pvData) {
  CPDictionary* pdctNew = new CPDictionary();
  PALLADIN_FAIL_IF_NIL(kModule, pdctNew);
  if (pfnTest == nullptr) return pdctNew;
  try {
    WalkEntries([&](CPDictionaryAssociation* pda) {
      if (pfnTest(pda, pvData) == 1) CopyEntryInto(pdctNew, pda);
      return false;
    });
  } catch (...) {
    delete pdctNew;
    throw;
  }
  return pdctNew;
}

int16_t CPDictionary::StringKeyList(char* szOut, size_t nOutSize) {
  if (szOut == nullptr || nOutSize == 0) return 0;
  size_t nUsed = 0;
  bool bFits = true;
  auto append = [&](const char* sz, size_t n) {
    size_t nRoom = nOutSize - 1 - nUsed;
    if (n > nRoom) {
      n = nRoom;
      bFits = false;
    }
    memcpy(szOut + nUsed, sz, n);
    nUsed += n;
  };
  WalkEntries([&](CPDictionaryAssociation* pda) {
    append(pda->_get_szKey(), pda->_get_nKeyLength());
    append("\r\n", 2);
    return !bFits;
  });
  szOut[nUsed] = '\0';
  return bFits ? 1 : 0;
}

void CPDictionary::StringKeyList(CPString* pstrOut) {
  if (pstrOut == nullptr) return;
  pstrOut->Copy("");
  WalkEntries([&](CPDictionaryAssociation* pda) {
    *pstrOut += pda->_get_szKey();
    *pstrOut += "\r\n";
    return false;
  });
}

CPCollection* CPDictionary::CreateInstance() {
  return new CPDictionary();
}

IterationState* CPDictionary::CreateIterationState() {
  return new DictionaryIterationState(this);
}

// ---------------------------------------------------------------------------
// CPHashTable

CPHashTable::CPHashTable() : rgulTable{} {}

CPHashTable::~CPHashTable() = default;

CPCollection* CPHashTable::CreateInstance() {
  return new CPHashTable();
}
