// The dictionary's index under its 256 slot lists, and the linking of
// entries into both. See cpdict.cpp for the map of the dictionary's files.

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
// CPDictionary: the index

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
  if (prgNew == nullptr) throw std::bad_alloc();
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
      if (prgNew == nullptr) throw std::bad_alloc();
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
      if (ppdaNew == nullptr) throw std::bad_alloc();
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
    if (ppda == nullptr) throw std::bad_alloc();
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

}  // namespace palladin
