// The dictionary's entries (CPDictionaryAssociation) and its iteration
// state. See cpdict.cpp for the map of the dictionary's files.

#include <palladin/cpcoll/cpdict.h>

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <new>

#include <palladin/cpcoll/nodepool.h>
#include <palladin/util/dynabuf.h>
#include <palladin/util/pstring.h>
#include <palladin/util/reporter.h>
#include "cpdict_internal.h"

namespace palladin {

// ---------------------------------------------------------------------------
// CPDictionaryAssociation

namespace {

// The pool class whose blocks hold a key text of nBytes (its terminator
// included), or -1 for the heap. Long keys of up to 111 bytes come from the
// node pools: cheaper to make and free than heap blocks, and the texts of
// keys added one after the other lie together.
int KeyTextPool(size_t nBytes) {
  if (nBytes <= cpcoll_pool::BlockSize(cpcoll_pool::kPoolSmall)) return cpcoll_pool::kPoolSmall;
  if (nBytes <= cpcoll_pool::BlockSize(cpcoll_pool::kPoolLeaf)) return cpcoll_pool::kPoolLeaf;
  if (nBytes <= cpcoll_pool::BlockSize(cpcoll_pool::kPoolLarge)) return cpcoll_pool::kPoolLarge;
  return -1;
}

// Room for a key text of nBytes (never null: std::bad_alloc).
char* AllocateKeyText(size_t nBytes) {
  const int nPool = KeyTextPool(nBytes);
  if (nPool >= 0) return static_cast<char*>(cpcoll_pool::Allocate(nPool));
  char* pc = static_cast<char*>(malloc(nBytes));
  if (pc == nullptr) throw std::bad_alloc();
  return pc;
}

// Frees room from AllocateKeyText of the same nBytes.
void FreeKeyText(char* pc, size_t nBytes) {
  const int nPool = KeyTextPool(nBytes);
  if (nPool >= 0)
    cpcoll_pool::Free(pc, nPool);
  else
    free(pc);
}

}  // namespace

static_assert(sizeof(CPDictionaryAssociation) <= kEntryBucketOffset,
              "an entry must leave room for its bucket");
static_assert(kEntryBucketOffset + sizeof(EntryBucket) <= 112,
              "an entry and its bucket must fit a large pool block");
static_assert(sizeof(CPList) <= 112, "slot lists must fit the large pool blocks");

// An entry's block: the entry, then (from kEntryBucketOffset) its slot-list
// bucket while it has one. The first word of each part is its vtable
// pointer while the part is alive and is set to 0 when the part is deleted
// (or, for the bucket, before one is made); whichever part goes last frees
// the block.
void* CPDictionaryAssociation::operator new(size_t nSize) {
  if (nSize > kEntryBucketOffset) return Createable::operator new(nSize);
  char* pBlock = static_cast<char*>(cpcoll_pool::Allocate(cpcoll_pool::kPoolLarge));
  MarkPartGone(pBlock + kEntryBucketOffset);
  return pBlock;
}

void CPDictionaryAssociation::operator delete(void* p, size_t nSize) noexcept {
  if (nSize > kEntryBucketOffset) {
    Createable::operator delete(p);
    return;
  }
  char* pBlock = static_cast<char*>(p);
  if (PartGone(pBlock + kEntryBucketOffset))
    cpcoll_pool::Free(pBlock, cpcoll_pool::kPoolLarge);
  else
    MarkPartGone(pBlock);
}

void EntryBucket::operator delete(void* p, size_t) noexcept {
  char* pBlock = static_cast<char*>(p) - kEntryBucketOffset;
  if (PartGone(pBlock))
    cpcoll_pool::Free(pBlock, cpcoll_pool::kPoolLarge);
  else
    MarkPartGone(p);
}

CPDictionaryAssociation::CPDictionaryAssociation()
    : bUseString(1),
      nSlot(0),
      bSlotFromCRC(0),
      nKeyText(0),
      nAddPos(0),
      pstrKey(nullptr),
      pdaNextSame(nullptr),
      pdctOwner(nullptr) {
  key.heap.sz = nullptr;
  key.heap.n = 0;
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
  if (nKeyText == kKeyOnHeap) FreeKeyText(key.heap.sz, key.heap.n + 1);
  nKeyText = 0;
  key.heap.sz = nullptr;
  key.heap.n = 0;
}

void CPDictionaryAssociation::StoreText(const char* sz, size_t n) {
  if (n < kInlineKey) {
    memcpy(key.rgchInline, sz, n);
    key.rgchInline[n] = '\0';
    nKeyText = static_cast<uint8_t>(n + 1);
    return;
  }
  char* szHeap = AllocateKeyText(n + 1);
  memcpy(szHeap, sz, n);
  szHeap[n] = '\0';
  key.heap.sz = szHeap;
  key.heap.n = n;
  nKeyText = kKeyOnHeap;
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
    pstrKey->AddRef();
  }
  bUseString = 1;
}

void CPDictionaryAssociation::SetKeyCardinal(unsigned long ul) {
  ClearKey();
  key.ulKey = ul;
  bUseString = 0;
}

int16_t CPDictionaryAssociation::MatchKeyString(const char* sz) const {
  return (bUseString && nKeyText != 0 && sz != nullptr && strcmp(KeyText(), sz) == 0) ? 1 : 0;
}

int16_t CPDictionaryAssociation::MatchKeyCardinal(unsigned long ul) const {
  return (!bUseString && GetKeyCardinal() == ul) ? 1 : 0;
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
  if (!bUseString || nKeyText == 0) return nullptr;
  if (pstrKey == nullptr) {
    pstrKey = new CPString(KeyText());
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

}  // namespace palladin
