// The dictionary's index under its 256 slot lists, and the linking of
// entries into both. See cpdict.cpp for the map of the dictionary's files.

#include <palladin/cpcoll/cpdict.h>

#include <stdlib.h>
#include <string.h>

#include <new>

#include <palladin/cpcoll/nodepool.h>
#include <palladin/util/anonmap.h>
#include <palladin/util/dynabuf.h>
#include <palladin/util/pstring.h>
#include <palladin/util/reporter.h>
#include "cpdict_internal.h"

namespace palladin {

// ---------------------------------------------------------------------------
// CPDictionary: the index

uint64_t CPDictionary::RecordHash(const IndexRecord& rec) {
  if (!(rec.ulHead & kRecString)) return HashNum(rec.ulWord0);
  const size_t n = static_cast<size_t>((rec.ulHead >> kRecLenShift) & 31);
  return n <= 16 ? HashShortWords(rec.ulWord0, rec.ulWord1, n) : rec.ulWord0;
}

uint64_t CPDictionary::EntryHash(const CPDictionaryAssociation* pda) {
  if (!pda->bUseString) return HashNum(pda->key.ulKey);
  return HashText(pda->KeyText(), pda->KeyTextLength());
}

CPDictionary::IndexRecord* CPDictionary::IndexFindEntry(CPDictionaryAssociation* pda) const {
  if (prgCtrl == nullptr) return nullptr;
  return ProbeIndex(prgCtrl, prgRec, nIndexMask, EntryHash(pda), static_cast<uint32_t*>(nullptr),
                    [pda](const IndexRecord* prec) {
                      for (const CPDictionaryAssociation* pdaIt = HeadOf(prec); pdaIt != nullptr;
                           pdaIt = pdaIt->pdaNextSame)
                        if (pdaIt == pda) return true;
                      return false;
                    });
}

namespace {
// The head word of a record headed by pda (key kind, slot, flags).
uint64_t HeadWord(const CPDictionaryAssociation* pda, size_t nKeyLen, bool bString, uint8_t nSlot,
                  bool bSlotFromCRC, bool bChained) {
  const uintptr_t ul = reinterpret_cast<uintptr_t>(pda);
  // Entries live in the user half of a 48-bit address space.
  PALLADIN_ASSERT(kModule, (ul & ~kRecPointer) == 0);
  uint64_t ulHead = ul | (uint64_t(nSlot) << kRecSlotShift);
  if (bString) ulHead |= TextKeyBits(nKeyLen);
  if (bSlotFromCRC) ulHead |= kRecSlotFromCRC;
  if (bChained) ulHead |= kRecChained;
  return ulHead;
}

// Index tables from this size on are mapped directly and asked to be backed
// by huge pages: a large dictionary's index is written all over while it is
// built, and faulting it in 4 KiB at a time cost more than filling it.
constexpr size_t kIndexMapBytes = size_t(32) << 20;

// Bytes of a table of nCap positions: the records, then the control bytes,
// rounded up to whole cache lines, then nWordBytes of user words per
// position (which start on a cache line).
size_t IndexBytes(uint32_t nCap, size_t nRecord, size_t nWordBytes) {
  return ((size_t(nCap) * (nRecord + 1) + 63) & ~size_t(63)) + size_t(nCap) * nWordBytes;
}

// A table of nCap positions (records aligned to a cache line), or null when
// no memory is left.
void* IndexAllocate(uint32_t nCap, size_t nRecord, size_t nWordBytes) {
  const size_t nBytes = IndexBytes(nCap, nRecord, nWordBytes);
  if (nBytes < kIndexMapBytes) return aligned_alloc(64, nBytes);
  return anonmap::Map(nBytes, 64);
}

// Frees a table from IndexAllocate with the same capacity.
void IndexDeallocate(void* pv, uint32_t nCap, size_t nRecord, size_t nWordBytes) {
  if (pv == nullptr) return;
  const size_t nBytes = IndexBytes(nCap, nRecord, nWordBytes);
  if (nBytes < kIndexMapBytes)
    free(pv);
  else
    anonmap::Unmap(pv, nBytes);
}

// Positions of a table of nCap that may hold records before it is rebuilt
// (7/8), so that every probe meets an empty position.
uint32_t MaxRecords(uint32_t nCap) {
  return nCap - nCap / 8;
}

}  // namespace

void CPDictionary::IndexRehash(uint32_t nCap) {
  static_assert(sizeof(IndexRecord) == 32, "index records are 32 bytes");
  PALLADIN_ASSERT(kModule, nCap >= kMinIndexCapacity && (nCap & (nCap - 1)) == 0);
  const size_t nWordBytes = UserWordBytes();
  void* pvNew = IndexAllocate(nCap, sizeof(IndexRecord), nWordBytes);
  if (pvNew == nullptr) throw std::bad_alloc();
  auto* prgRecNew = static_cast<IndexRecord*>(pvNew);
  auto* prgCtrlNew = reinterpret_cast<int8_t*>(prgRecNew + nCap);
  memset(prgCtrlNew, kCtrlEmpty, nCap);
  uint64_t* prgulWordsNew = nullptr;
  if (nWordBytes != 0) {
    prgulWordsNew = reinterpret_cast<uint64_t*>(static_cast<char*>(pvNew) +
                                                IndexBytes(nCap, sizeof(IndexRecord), 0));
    memset(prgulWordsNew, 0, size_t(nCap) * nWordBytes);
  }
  const uint32_t nNewMask = nCap - 1;
  if (prgCtrl != nullptr) {
    // The new table has no removed positions, so each group fills from its
    // first position on: a count per group gives the free position without
    // loading the group's control bytes right after storing one of them
    // (a 16-byte load over a fresh 1-byte store cannot be forwarded).
    const uint32_t nGroups = nCap / kGroup;
    uint8_t rgnSmall[512];
    uint8_t* pnFill =
        nGroups <= sizeof(rgnSmall) ? rgnSmall : static_cast<uint8_t*>(malloc(nGroups));
    if (pnFill == nullptr) {
      IndexDeallocate(pvNew, nCap, sizeof(IndexRecord), nWordBytes);
      throw std::bad_alloc();
    }
    memset(pnFill, 0, nGroups);
    const uint32_t nGroupMask = nGroups - 1;
    for (uint32_t gOld = 0; gOld <= nIndexMask; gOld += kGroup) {
      for (uint32_t m = ~GroupFree(prgCtrl + gOld) & 0xFFFFu; m != 0; m &= m - 1) {
        const IndexRecord& rec = prgRec[gOld + static_cast<uint32_t>(__builtin_ctz(m))];
        const uint64_t ulHash = RecordHash(rec);
        uint32_t g = HomeGroup(ulHash, nGroupMask);
        for (uint32_t nStep = 1; pnFill[g] == kGroup; g = (g + nStep++) & nGroupMask) {
        }
        const uint32_t i = g * kGroup + pnFill[g]++;
        prgCtrlNew[i] = CtrlTag(ulHash);
        prgRecNew[i] = rec;
        if (prgulWordsNew != nullptr)
          memcpy(prgulWordsNew + size_t(i) * kUserWords, WordsOf(&rec), nWordBytes);
      }
    }
    if (pnFill != rgnSmall) free(pnFill);
    IndexDeallocate(prgRec, nIndexMask + 1, sizeof(IndexRecord), nWordBytes);
  }
  prgRec = prgRecNew;
  prgCtrl = prgCtrlNew;
  prgulWords = prgulWordsNew;
  nIndexMask = nNewMask;
  nGrowthLeft = MaxRecords(nCap) - nIndexCount;
}

uint32_t CPDictionary::IndexClaim(uint64_t ulHash) {
  if (prgCtrl == nullptr) IndexRehash(kMinIndexCapacity);
  for (;;) {
    const uint32_t i = FirstFree(prgCtrl, nIndexMask, ulHash);
    if (prgCtrl[i] == kCtrlDeleted) return i;
    if (nGrowthLeft > 0) {
      --nGrowthLeft;
      return i;
    }
    // No empty position may be taken: rebuild in place when removed records
    // hold enough positions, else twice as large.
    const uint32_t nCap = nIndexMask + 1;
    if (uint64_t(nIndexCount) * 32 <= uint64_t(nCap) * 25) {
      IndexRehash(nCap);
    } else {
      PALLADIN_ASSERT(kModule, nCap <= (uint32_t(1) << 30));
      IndexRehash(nCap * 2);
    }
  }
}

void CPDictionary::IndexInsert(CPDictionaryAssociation* pda, IndexRecord* precHead, uint64_t ulHash,
                               uint32_t nFree) {
  pda->pdaNextSame = nullptr;
  if (precHead != nullptr) {
    CPDictionaryAssociation* pdaTail = HeadOf(precHead);
    while (pdaTail->pdaNextSame != nullptr) pdaTail = pdaTail->pdaNextSame;
    pdaTail->pdaNextSame = pda;
    precHead->ulHead |= kRecChained;
    return;
  }
  uint32_t i;
  if (nFree != kNoPosition && (prgCtrl[nFree] == kCtrlDeleted || nGrowthLeft > 0)) {
    // The position the lookup found, still free: nothing changed the table.
    if (prgCtrl[nFree] == kCtrlEmpty) --nGrowthLeft;
    i = nFree;
  } else {
    i = IndexClaim(ulHash);
  }
  IndexRecord& rec = prgRec[i];
  if (pda->bUseString) {
    const size_t n = pda->KeyTextLength();
    if (n <= 16) {
      ShortWords(pda->KeyText(), n, &rec.ulWord0, &rec.ulWord1);
    } else {
      rec.ulWord0 = ulHash;
      rec.ulWord1 = LongTextWord(pda->KeyText(), n);
    }
    rec.ulHead = HeadWord(pda, n, true, pda->nSlot, pda->bSlotFromCRC != 0, false);
  } else {
    rec.ulWord0 = pda->key.ulKey;
    rec.ulWord1 = 0;
    rec.ulHead = HeadWord(pda, 0, false, pda->nSlot, false, false);
  }
  rec.pvValue = pda->pvTheData;
  if (prgulWords != nullptr) memset(WordsOf(&rec), 0, UserWordBytes());
  prgCtrl[i] = CtrlTag(ulHash);
  ++nIndexCount;
}

void CPDictionary::IndexNoteValue(CPDictionaryAssociation* pda) {
  IndexRecord* prec = IndexFindEntry(pda);
  if (prec != nullptr && HeadOf(prec) == pda) prec->pvValue = pda->pvTheData;
}

void CPDictionary::IndexRemove(CPDictionaryAssociation* pda) {
  IndexRecord* prec = IndexFindEntry(pda);
  if (prec == nullptr) return;  // not indexed
  CPDictionaryAssociation* pdaHead = HeadOf(prec);
  if (pdaHead != pda) {
    CPDictionaryAssociation* pdaBefore = pdaHead;
    while (pdaBefore->pdaNextSame != pda) pdaBefore = pdaBefore->pdaNextSame;
    pdaBefore->pdaNextSame = pda->pdaNextSame;
    pda->pdaNextSame = nullptr;
    if (pdaHead->pdaNextSame == nullptr) prec->ulHead &= ~kRecChained;
    return;
  }
  if (pda->pdaNextSame != nullptr) {
    // The next entry with the same key heads the record: same key words,
    // but a long text is read from the new head's copy.
    CPDictionaryAssociation* pdaNext = pda->pdaNextSame;
    pda->pdaNextSame = nullptr;
    const size_t nText = pdaNext->KeyTextLength();
    if (pdaNext->bUseString && nText > 16) prec->ulWord1 = LongTextWord(pdaNext->KeyText(), nText);
    prec->ulHead = HeadWord(pdaNext, pdaNext->KeyTextLength(), true, pdaNext->nSlot,
                            pdaNext->bSlotFromCRC != 0, pdaNext->pdaNextSame != nullptr);
    prec->pvValue = pdaNext->pvTheData;
    return;
  }
  const uint32_t i = static_cast<uint32_t>(prec - prgRec);
  --nIndexCount;
  if (nIndexCount == 0) {
    memset(prgCtrl, kCtrlEmpty, size_t(nIndexMask) + 1);
    nGrowthLeft = MaxRecords(nIndexMask + 1);
  } else if (GroupHasEmpty(prgCtrl + (i & ~(kGroup - 1)))) {
    // No probe goes on past a group with an empty position, so this one
    // may become empty again.
    prgCtrl[i] = kCtrlEmpty;
    ++nGrowthLeft;
  } else {
    prgCtrl[i] = kCtrlDeleted;
  }
  *prec = IndexRecord{};
  if (prgulWords != nullptr) memset(WordsOf(prec), 0, UserWordBytes());
}

void CPDictionary::IndexClear() {
  if (prgCtrl != nullptr)
    IndexDeallocate(prgRec, nIndexMask + 1, sizeof(IndexRecord), UserWordBytes());
  prgCtrl = nullptr;
  prgRec = nullptr;
  prgulWords = nullptr;
  nIndexMask = 0;
  nIndexCount = 0;
  nGrowthLeft = 0;
}

uint32_t CPDictionary::_get_nIndexDeleted() const {
  uint32_t n = 0;
  if (prgCtrl != nullptr)
    for (uint32_t i = 0; i <= nIndexMask; ++i) n += prgCtrl[i] == kCtrlDeleted ? 1 : 0;
  return n;
}

int16_t CPDictionary::CheckIndex() const {
  if (prgCtrl == nullptr)
    return (nIndexCount == 0 && nLength == 0 && prgulWords == nullptr) ? 1 : 0;
  if ((prgulWords != nullptr) != (bUserWords != 0)) return 0;
  const uint32_t nCap = nIndexMask + 1;
  uint32_t nFull = 0, nDeleted = 0, nEmpty = 0, nChained = 0;
  for (uint32_t i = 0; i < nCap; ++i) {
    const int8_t c = prgCtrl[i];
    if (c == kCtrlEmpty || c == kCtrlDeleted) {
      if (c == kCtrlEmpty)
        ++nEmpty;
      else
        ++nDeleted;
      if (prgulWords != nullptr)
        for (uint32_t w = 0; w < kUserWords; ++w)
          if (prgulWords[size_t(i) * kUserWords + w] != 0) return 0;
      continue;
    }
    if (c < 0) return 0;
    ++nFull;
    const IndexRecord& rec = prgRec[i];
    CPDictionaryAssociation* pdaHead = HeadOf(&rec);
    if (pdaHead == nullptr || pdaHead->pdctOwner != this) return 0;
    if (CtrlTag(EntryHash(pdaHead)) != c || RecordHash(rec) != EntryHash(pdaHead)) return 0;
    // The head's copy.
    uint64_t ulWord0 = 0, ulWord1 = 0;
    size_t n = 0;
    if (pdaHead->bUseString) {
      n = pdaHead->KeyTextLength();
      if (n <= 16) {
        ShortWords(pdaHead->KeyText(), n, &ulWord0, &ulWord1);
      } else {
        ulWord0 = EntryHash(pdaHead);
        ulWord1 = LongTextWord(pdaHead->KeyText(), n);
      }
    } else {
      ulWord0 = pdaHead->key.ulKey;
    }
    const uint64_t ulHead = HeadWord(pdaHead, n, pdaHead->bUseString != 0, pdaHead->nSlot,
                                     pdaHead->bSlotFromCRC != 0, pdaHead->pdaNextSame != nullptr);
    if (rec.ulWord0 != ulWord0 || rec.ulWord1 != ulWord1 || rec.ulHead != ulHead ||
        rec.pvValue != pdaHead->pvTheData)
      return 0;
    // Found from the home group, through groups without an empty position.
    if (IndexFindEntry(pdaHead) != &rec) return 0;
    // The chain: same key, adding order.
    for (CPDictionaryAssociation* pda = pdaHead; pda->pdaNextSame != nullptr;
         pda = pda->pdaNextSame) {
      CPDictionaryAssociation* pdaNext = pda->pdaNextSame;
      if (pdaNext->pdctOwner != this || !pdaNext->bUseString || pdaNext->KeyTextLength() != n ||
          memcmp(pdaNext->KeyText(), pdaHead->KeyText(), n) != 0 ||
          pdaNext->nAddPos <= pda->nAddPos)
        return 0;
      ++nChained;
    }
  }
  if (nFull != nIndexCount || nFull + nChained != nLength || nEmpty == 0) return 0;
  if (nGrowthLeft != MaxRecords(nCap) - nFull - nDeleted) return 0;
  // Every entry of the slot lists is reached through its key's record.
  for (int s = 0; s < kNumberOfSlots; ++s) {
    if (aplstSlot[s] == nullptr) continue;
    for (CPBucket* pbkt = aplstSlot[s]->_get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext) {
      auto* pda = static_cast<CPDictionaryAssociation*>(pbkt->_get_pvData());
      if (pda->nSlot != s || BucketOf(pda) != pbkt || IndexFindEntry(pda) == nullptr) return 0;
    }
  }
  return 1;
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

void CPDictionary::Link(CPDictionaryAssociation* pda, IndexRecord* precHead, uint64_t ulHash,
                        uint32_t nFree) {
  CPList*& plstSlot = aplstSlot[pda->nSlot];
  if (plstSlot == nullptr) {
    plstSlot = NewSlotList();
  }
  // The bucket goes into the entry's own block (one allocation per entry).
  CPBucket* pbkt = BucketOf(pda);
  PALLADIN_ASSERT(kModule, PartGone(pbkt));
  ::new (static_cast<void*>(pbkt)) EntryBucket(pda);
  CPBucket* pbktTail = plstSlot->_get_pbktTail();
  pbkt->pbktPrev = pbktTail;
  if (pbktTail != nullptr) pbktTail->pbktNext = pbkt;
  plstSlot->AddBucket(pbkt);
  pda->pdctOwner = this;
  AddedAppend(pda);
  IndexInsert(pda, precHead, ulHash, nFree);
  IncrementLength();
  bVectorStale = 1;
}

void CPDictionary::Unlink(CPDictionaryAssociation* pda) {
  int nSlot = pda->nSlot;
  CPList* plstSlot = aplstSlot[nSlot];
  plstSlot->RemoveBucket(BucketOf(pda));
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
