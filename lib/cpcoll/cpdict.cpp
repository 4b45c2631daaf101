// CPDictionary: construction, adding, finding, removing, the cursor and
// walks.
//
// The dictionary's files:
//   cpdict.cpp          the operations of CPDictionary (this file)
//   cpdict_assoc.cpp    entries (CPDictionaryAssociation), DictionaryIterationState
//   cpdict_index.cpp    the index under the slot lists; linking entries
//   cpdict_internal.h   hashing, record layout, inline index lookups (internal)
//   cphash.cpp          CPHashTable
//
// The 256 slot lists hold the entries in their observable order. Each
// entry's slot-list bucket lives in the entry's own pool block. The index
// underneath is an open-addressing table (power-of-two capacity, at most
// 7/8 used) of positions in aligned groups of 16: a control byte per
// position (empty, deleted, or 7 bits of the key's hash), compared a group
// at a time, and a 32-byte record per position with one record per
// distinct key. A record holds the first entry (in adding order) with the
// key and a copy of what a lookup needs from it: the key itself for numeric
// keys and texts of up to 16 bytes (a longer text's hash and length), its
// slot and flags, and the value. A hit on such a key reads the group's
// control bytes and one record; longer texts are compared in the entry.
// A dictionary with user words (_set_bUserWords) keeps a key's two words at
// its record's position in a third array of the same block, so the plain
// records and finds are the same with or without them.
// Removed records leave a deleted mark unless their group still has an
// empty position; the marks go when the table is rebuilt. Entries tell
// their dictionary when their value changes (SetValue, _set_pvTheData), so
// the copy stays right.
//
// Further entries with the same key (possible for string keys: null values
// count as absent, and a caller may pass its own hash and so its own slot)
// are chained through pdaNextSame in adding order. A lookup picks the first
// chained entry that lives in the key's slot, which is the entry a scan of
// that slot list would meet first.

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
// CPDictionary: construction and hashing

CPDictionary::CPDictionary(unsigned long)
    : nCurSlot(-1),
      aplstSlot{},
      bVectorStale(1),
      ppdaVector(nullptr),
      pdaLast(nullptr),
      prgCtrl(nullptr),
      prgRec(nullptr),
      prgulWords(nullptr),
      bUserWords(0),
      nIndexMask(0),
      nIndexCount(0),
      nGrowthLeft(0),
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
// CPDictionary: adding

int16_t CPDictionary::AddText(const char* sz, size_t n, uint64_t ulHash, int nSlot,
                              uint16_t nCRCOfText, bool bCRCKnown, CPString* pstrShare,
                              void* pvData) {
  uint64_t ulWord0 = 0, ulWord1 = 0;
  if (n <= 16) ShortWords(sz, n, &ulWord0, &ulWord1);
  uint32_t nFree;
  IndexRecord* precHead = IndexFindText(sz, n, ulHash, ulWord0, ulWord1, &nFree);
  CPDictionaryAssociation* pdaOld = FirstInSlot(precHead, sz, n, nSlot);
  if (pdaOld != nullptr && ValueOf(precHead, pdaOld) != nullptr) return 0;
  // A new key's record goes to the first free position of its probe path
  // (unless the table must grow first): fetched now, while the entry is made.
  if (nFree != kNoPosition) __builtin_prefetch(&prgRec[nFree], 1);

  CPDictionaryAssociation* pdaThis = new CPDictionaryAssociation();
  pdaThis->AddRef();
  if (n == 0) {
    pdaThis->StoreText(kUnNamed, kUnNamedLength);
    ulHash = HashText(kUnNamed, kUnNamedLength);
    ShortWords(kUnNamed, kUnNamedLength, &ulWord0, &ulWord1);
    precHead = IndexFindText(kUnNamed, kUnNamedLength, ulHash, ulWord0, ulWord1, &nFree);
    pdaThis->bSlotFromCRC = nSlot == (Crc(kUnNamed, kUnNamedLength) & 255) ? 1 : 0;
  } else {
    pdaThis->StoreText(sz, n);
    if (pstrShare != nullptr) {
      pdaThis->pstrKey = new CPString(*pstrShare);  // shares the buffer, not the object
      pdaThis->pstrKey->AddRef();
    }
    uint16_t nCRC = bCRCKnown ? nCRCOfText : Crc(sz, n);
    pdaThis->bSlotFromCRC = nSlot == (nCRC & 255) ? 1 : 0;
  }
  pdaThis->bUseString = 1;
  pdaThis->nSlot = static_cast<uint8_t>(nSlot);
  pdaThis->pvTheData = pvData;
  Link(pdaThis, precHead, ulHash, nFree);
  return 1;
}

int16_t CPDictionary::AddKeyString(const char* szKey, void* pvData, unsigned long* pulHash) {
  const char* sz = szKey != nullptr ? szKey : "";
  size_t n = strlen(sz);
  // The key's home group is fetched while the CRC is computed.
  const uint64_t ulHash = HashText(sz, n);
  IndexPrefetchGroup(ulHash);
  if (pulHash != nullptr)
    return AddText(sz, n, ulHash, static_cast<int>(*pulHash & 255), 0, false, nullptr, pvData);
  uint16_t nCRC = Crc(sz, n);
  return AddText(sz, n, ulHash, nCRC & 255, nCRC, true, nullptr, pvData);
}

int16_t CPDictionary::AddKeyString(CPString* pstrKey, void* pvData) {
  if (pstrKey == nullptr) return AddText("", 0, HashText("", 0), 0, 0, true, nullptr, pvData);
  const char* sz = pstrKey->_get_szBuffer();
  size_t n = strlen(sz);
  const uint64_t ulHash = HashText(sz, n);
  IndexPrefetchGroup(ulHash);
  uint16_t nCRC = pstrKey->_get_nCRC();
  return AddText(sz, n, ulHash, nCRC & 255, nCRC, n == pstrKey->Length(), pstrKey, pvData);
}

int16_t CPDictionary::AddKeyNum(unsigned long ulKey, void* pvData) {
  uint64_t ulHash = HashNum(ulKey);
  if (IndexFindNum(ulKey, ulHash) != nullptr) return 0;
  CPDictionaryAssociation* pdaThis = new CPDictionaryAssociation();
  pdaThis->AddRef();
  pdaThis->bUseString = 0;
  pdaThis->key.ulKey = ulKey;
  pdaThis->nSlot = static_cast<uint8_t>(ulKey & 255);
  pdaThis->bSlotFromCRC = 0;
  pdaThis->pvTheData = pvData;
  Link(pdaThis, nullptr, ulHash);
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
      AddKeyNum(pda->key.ulKey, pda->pvTheData);
  }
  free(ppv);
  return 1;
}

int16_t CPDictionary::AddInternalContainer(CPInternalContainer*) {
  return 0;
}

// ---------------------------------------------------------------------------
// CPDictionary: finding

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
  pdaLast = prec != nullptr ? HeadOf(prec) : nullptr;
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
  pdaLast = prec != nullptr ? HeadOf(prec) : nullptr;
  return prec != nullptr ? prec->pvValue : nullptr;
}

void CPDictionary::_set_bUserWords(int16_t b) {
  PALLADIN_ASSERT_TEXT(kModule, nLength == 0, "nLength == 0");
  // An empty dictionary may still have a table (of removed records): the
  // next add makes one of the new shape.
  IndexClear();
  bUserWords = b != 0 ? 1 : 0;
}

CPDictionary::FoundWords CPDictionary::FindKeyNumWords(unsigned long ulKey) {
  return LookupNumWords(ulKey);
}

CPDictionary::FoundWords CPDictionary::FindKeyStringWords(const char* szKey) {
  return LookupTextWords(szKey);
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
  // The entries (each with its bucket in one block) are released in adding
  // order, which is the order the pool carved them: the walk reads memory
  // forward and the pool counts a chunk's frees once per chunk. A slot list
  // was carved just after the first entry added to its slot, so it is
  // deleted when the walk meets its head (the slot's earliest entry),
  // keeping the frees in address order too.
  constexpr uint32_t kAhead = 4;  // entries fetched ahead of the walk
  for (uint32_t i = 0; i < nAdded; ++i) {
    if (i + kAhead < nAdded && ppdaAdded[i + kAhead] != nullptr) {
      const char* pcAhead = reinterpret_cast<const char*>(ppdaAdded[i + kAhead]);
      __builtin_prefetch(pcAhead, 1);
      __builtin_prefetch(pcAhead + 64, 1);
    }
    CPDictionaryAssociation* pda = ppdaAdded[i];
    if (pda == nullptr) continue;
    CPBucket* pbkt = BucketOf(pda);
    CPList*& plstSlot = aplstSlot[pda->nSlot];
    if (plstSlot != nullptr && plstSlot->_get_pbktHead() == pbkt) {
      // Emptied first, so that deleting the list leaves its buckets alone.
      plstSlot->_set_pbktHead(nullptr);
      plstSlot->_set_pbktTail(nullptr);
      DeleteSlotList(plstSlot);
      plstSlot = nullptr;
    }
    pbkt->pbktPrev = pbkt->pbktNext = nullptr;
    pbkt->Release();
    pda->pdctOwner = nullptr;
    pda->pdaNextSame = nullptr;
    pda->Release();
  }
  nAdded = nAddedGone = 0;
  for (int s = 0; s < kNumberOfSlots; ++s) PALLADIN_ASSERT(kModule, aplstSlot[s] == nullptr);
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
  if (ppdaVector == nullptr) throw std::bad_alloc();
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
                                  : reinterpret_cast<void*>(static_cast<uintptr_t>(pda->key.ulKey));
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
      pact->_set_CurrentKey(pda->key.ulKey);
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
    pdct->AddText(pda->_get_szKey(), pda->_get_nKeyLength(),
                  HashText(pda->_get_szKey(), pda->_get_nKeyLength()), pda->nSlot, 0, false,
                  nullptr, pda->pvTheData);
  else
    pdct->AddKeyNum(pda->key.ulKey, pda->pvTheData);
}

CPCollection* CPDictionary::AllThat(PFNCOND pfnTest, void* pvData) {
  CPDictionary* pdctNew = new CPDictionary();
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

}  // namespace palladin
