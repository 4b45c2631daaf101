// CPDictionary: the keyed hash table of the library, mapping string keys or
// numeric keys to element pointers; CPDictionaryAssociation, its entry; and
// CPHashTable, a CPList that carries an extra table.
//
// Observable layout: exactly 256 slots, each null or a CPList of entries.
// A string key lives in slot CRC-16(key) AND 255 (or the low byte of a
// precomputed hash the caller passes), a numeric key in slot key AND 255.
// Iteration order is slot 0 to 255 and, within a slot, the order of adding.
// A slot list exists exactly while it holds an entry. Index access goes
// through an entry vector rebuilt lazily after a change.
//
// Lookup: underneath the slots, an open-addressing index over every key
// answers FindKeyString/FindKeyNum and the "already present" checks of the
// adds in constant time, with exactly the answers a scan of the key's slot
// list gives: the first entry, in slot order, whose key equals the text in
// that slot. The index keeps a copy of each first entry's value; change a
// value through SetValue or _set_pvTheData (never by other means).
//
// Key rules worth knowing:
//   - An entry whose value is null counts as absent for ExistsKeyString, so
//     a second AddKeyString under that key makes a second entry (the first
//     one still answers FindKeyString with null).
//   - An empty (or absent) key text is stored as "UnNamed" in the slot of
//     the empty text (slot 0); neither "" nor "UnNamed" finds it again.
//   - A CPString key is not shared with the caller: the entry keeps its own
//     string sharing the caller's buffer (copy on write), so later changes
//     to the caller's string do not move the entry.
//   - Keys of an entry that is in a dictionary must not be changed.
//
// Ownership: the dictionary never owns its values. Entries and slot lists
// belong to the dictionary: entries are counted (one reference held while
// in the dictionary). AllThat results and CreateInstance hold no reference:
// the caller deletes them.
//
// Walks with callbacks (ForEach, FirstThat, AllThat and their forms) abort
// with ulPalladinAbort when a callback changes the dictionary's length.
//
// Threading: none; see cpcoll/iterate.h.
#pragma once

#include <palladin/util/export.h>
#include <stddef.h>
#include <stdint.h>

#include <palladin/cpcoll/cplist.h>
#include <palladin/util/pstring.h>

namespace palladin {

class CPDictionary;

// Called with (value, user data, key): key is the entry's CPString* for a
// string key, the numeric key (cast) otherwise.
typedef void (*PFNITERATEKEY)(void* pvValue, void* pvData, void* pvKey);
// Called with (numeric key, user data); string keys give 0.
typedef void (*PFNITERATECARD)(unsigned long ulKey, void* pvData);
typedef int16_t (*PFNCONDCARD)(unsigned long ulKey, void* pvData);

// One dictionary entry: a key (text or number) and a value.
class PALLADIN_API CPDictionaryAssociation : public CPInternalContainer {
 public:
  // Key texts shorter than this many bytes live inside the entry; longer
  // ones in a heap copy.
  static constexpr size_t kInlineKey = 16;

  // No key (string kind), no value.
  CPDictionaryAssociation();
  ~CPDictionaryAssociation() override;

  // Entries come from a block pool (cpcoll/nodepool.h), each block with
  // room for the entry's slot-list bucket behind it; the block is freed when
  // both are gone. Larger derived classes fall back to the heap.
  static void* operator new(size_t nSize);
  static void operator delete(void* p, size_t nSize) noexcept;

  // The key becomes a copy of the text; an empty or absent text becomes
  // "UnNamed".
  void SetKeyString(const char* szKey);
  // The key becomes a new string sharing pstrKey's buffer; an empty or
  // absent string becomes "UnNamed".
  void SetKeyString(CPString* pstrKey);
  void SetKeyCardinal(unsigned long ulKey);

  // 1 when the key is a string equal to szKey.
  int16_t MatchKeyString(const char* szKey) const;
  // 1 when the key is numeric and equal to ulKey.
  int16_t MatchKeyCardinal(unsigned long ulKey) const;
  // Copies the key text into pstrOut (when given; emptied for a numeric
  // key) and returns the text ("" for a numeric key).
  const char* GetKeyString(CPString* pstrOut);
  // Copies at most nOutSize - 1 bytes of the key text and a terminator into
  // szOut (nothing when nOutSize is 0); returns the whole text.
  const char* GetKeyString(char* szOut, size_t nOutSize) const;
  // The numeric key, 0 for a string key.
  unsigned long GetKeyCardinal() const { return (bUseString || nKeyText != 0) ? 0 : key.ulKey; }
  // The key string (made on first request, owned by the entry), null for a
  // numeric key or an entry without a key.
  CPString* _get_pstrKey();
  // The key text without making a string: "" for a numeric key.
  const char* _get_szKey() const { return (bUseString && nKeyText != 0) ? KeyText() : ""; }
  uint32_t _get_nKeyLength() const {
    return (bUseString && nKeyText != 0) ? static_cast<uint32_t>(KeyTextLength()) : 0;
  }

  // Changes the value (also as seen by the dictionary holding the entry).
  void SetValue(void* pv) { _set_pvTheData(pv); }
  void _set_pvTheData(void* pv) override;
  void* GetValue() const { return pvTheData; }
  uint8_t _get_bUseString() const { return bUseString; }
  void _set_bUseString(uint8_t b) { bUseString = b != 0 ? 1 : 0; }
  // Slot the entry lives in (meaningful while it is in a dictionary).
  uint8_t _get_nSlot() const { return nSlot; }

 private:
  friend class CPDictionary;
  // nKeyText: no text; a text inside the entry of nKeyText - 1 bytes; or
  // kKeyOnHeap (a copy in a node pool block or, past 111 bytes, on the
  // heap).
  static constexpr uint8_t kKeyOnHeap = 255;
  void ClearKey();
  void StoreText(const char* sz, size_t n);
  // The key text and its length. REQUIRES: nKeyText != 0.
  const char* KeyText() const { return nKeyText == kKeyOnHeap ? key.heap.sz : key.rgchInline; }
  size_t KeyTextLength() const { return nKeyText == kKeyOnHeap ? key.heap.n : nKeyText - 1u; }

  // 72 bytes: the counted base (24), these fields, and the key.
  uint8_t bUseString;
  uint8_t nSlot;
  // 1 when nSlot is the slot of the key text's own CRC.
  uint8_t bSlotFromCRC;
  uint8_t nKeyText;  // see kKeyOnHeap
  uint32_t nAddPos;  // position in the owner's adding-order array
  union {
    char rgchInline[kInlineKey];  // a short text and its terminator
    struct {
      char* sz;  // a heap copy with its terminator
      size_t n;  // its length
    } heap;
    unsigned long ulKey;  // a numeric key
  } key;
  CPString* pstrKey;                     // one reference; made on request for text keys
  CPDictionaryAssociation* pdaNextSame;  // next entry with the same key
  CPDictionary* pdctOwner;               // the dictionary holding the entry, or null
};

// A walk over a dictionary. retrieve answers the entry (the
// CPDictionaryAssociation), retrieveInternalContainer the slot-list bucket
// holding it.
class PALLADIN_API DictionaryIterationState : public IterationState {
 public:
  explicit DictionaryIterationState(CPDictionary* pdct);
  ~DictionaryIterationState() override;
  int16_t _get_nSlot() const { return nSlot; }

 protected:
  int16_t vgotoTop() override;                       // 0 when empty
  int16_t vgotoBottom() override;                    // the last entry of the last slot
  int16_t vgotoIDX(unsigned long ulIndex) override;  // 0 when past the end
  int16_t vgotoNext() override;
  // Steps back (to the previous slot's tail across slots); 0 before the
  // first entry, so a backward walk ends.
  int16_t vgotoPrev() override;
  void* vretrieve() override;
  CPInternalContainer* vretrieveInternalContainer() override;

 private:
  CPDictionary* pdctThe;
  int16_t nSlot;
  CPBucket* pbkt;
};

class PALLADIN_API CPDictionary : public CPKeyedCollection {
 public:
  static constexpr int kNumberOfSlots = 256;

  // The slot count argument is accepted and not used: 256 slots always.
  explicit CPDictionary(unsigned long ulSlots = kNumberOfSlots);
  ~CPDictionary() override;

  // CRC-16 of the text up to its terminator; 0 for an absent text.
  static unsigned long HashOnString(const char* szText);
  // The low byte of the value: the slot of a numeric key, and of a string
  // key through its CRC.
  static unsigned long HashOnCardinal(unsigned long ulValue) { return ulValue & 255; }
  int16_t _get_nNumberOfSlots() const { return kNumberOfSlots; }
  int16_t _get_nCurSlot() const { return nCurSlot; }
  // The list of a slot, null when the slot is empty (or out of range).
  CPList* _get_plstSlot(int nSlot) const;
  CPDictionaryAssociation* _get_pdaLast() const { return pdaLast; }

  // --- Adding (1 when an entry was added, 0 when the key was present)
  int16_t AddKeyString(const char* szKey, void* pvData, unsigned long* pulHash = nullptr) override;
  int16_t AddKeyString(CPString* pstrKey, void* pvData) override;
  int16_t AddKeyNum(unsigned long ulKey, void* pvData) override;
  // AddKeyNum with the pointer's value as key.
  int16_t Add(void* pvData) override;
  // Re-adds every entry of plst (a list of CPDictionaryAssociation*) under
  // its key. Returns 1.
  int16_t AddList(CPList* plst);
  // Does nothing; answers 0.
  int16_t AddInternalContainer(CPInternalContainer* pic) override;

  // --- Finding
  void* FindKeyString(const char* szKey, unsigned long* pulHash = nullptr) override;
  void* FindKeyString(CPString* pstrKey) override;
  void* FindKeyNum(unsigned long ulKey) override;
  // 1 when FindKeyString gives a non-null value.
  int16_t ExistsKeyString(const char* szKey, unsigned long* pulHash = nullptr) override;
  int16_t ExistsKeyString(CPString* pstrKey) override;
  // 1 when an entry has the numeric key (also with a null value).
  int16_t ExistsKeyNum(unsigned long ulKey) override;
  // 1 when some entry's value is pv.
  int16_t ExistsValue(void* pv);

  // --- Per-key user words
  // A dictionary may keep two 64-bit words for each distinct key inside its
  // lookup index, next to the copy of the key's value that a find reads
  // anyway, so that a caller can attach a little data to each key (a
  // pointer, a stamp) and reach it on a find without a further load. The
  // words of a key are 0 when its first entry is added, stay with the key
  // while any entry has it (also when the first one leaves), and go with the
  // key's last entry. Off unless switched on; new dictionaries made from
  // this one (AllThat, CreateInstance) start without them.
  //
  // Switches the words on (b != 0) or off. REQUIRES: the dictionary is
  // empty.
  void _set_bUserWords(int16_t b);
  int16_t _get_bUserWords() const { return bUserWords; }
  // What a find with user words answers (returned in registers).
  struct FoundWords {
    void* pvValue;       // the value the plain find answers
    uint64_t* pulWords;  // the key's two words; null when no entry was found or the words are off
  };
  // FindKeyNum (same value, same pdaLast) and the key's words. The words
  // may be read and written until the dictionary next changes (an add or a
  // removal may move them).
  FoundWords FindKeyNumWords(unsigned long ulKey);
  // The same for FindKeyString (a key text without a precomputed hash).
  FoundWords FindKeyStringWords(const char* szKey);

  // --- Removing (1 when an entry was removed, 0 when the key is absent)
  int16_t DetachKeyString(const char* szKey, unsigned long* pulHash = nullptr) override;
  int16_t DetachKeyString(CPString* pstrKey) override;
  int16_t DetachKeyNum(unsigned long ulKey) override;
  // As the detach forms; the kill function (when given) is called with
  // (value, 0) after the entry left the dictionary.
  int16_t DestroyKeyString(const char* szKey, PFNKILL pfnKill,
                           unsigned long* pulHash = nullptr) override;
  int16_t DestroyKeyString(CPString* pstrKey, PFNKILL pfnKill) override;
  int16_t DestroyKeyNum(unsigned long ulKey, PFNKILL pfnKill) override;
  // Removes the first entry (in iteration order) holding the value.
  int16_t Detach(void* pvValue) override;
  // As Detach, then pfnKill (value, 0). REQUIRES: pfnKill.
  int16_t Destroy(void* pvValue, PFNKILL pfnKill) override;
  int16_t DetachAll() override;
  // Empties the dictionary, then calls pfnKill (value, 0) for every former
  // entry in iteration order. REQUIRES: pfnKill.
  int16_t DestroyAll(PFNKILL pfnKill) override;

  // --- Walking with the dictionary's cursor
  int16_t GotoTop() override;
  int16_t GotoBottom() override;
  long Next() override;
  // Does not move; answers 0.
  long Prev() override;
  void* Retrieve() override;
  CPInternalContainer* RetrieveInternalContainer() override;
  // The value at the index in iteration order, null past the end.
  void* RetrieveIDX(unsigned long ulIndex) override;
  void* operator[](unsigned long ulIndex) { return RetrieveIDX(ulIndex); }
  // The entry at the index, null past the end.
  CPDictionaryAssociation* RetrieveDAIDX(unsigned long ulIndex);

  // --- Walking with callbacks, in iteration order
  void ForEach(PFNITERATE pfn, void* pvData) override;
  void ForEach(PFNITERATEKEY pfn, void* pvData);
  void ForEach(IteratorAction* pact) override;
  void ForEachInternalContainer(PFNITERATEIC pfn, void* pvData) override;
  void ForEachKeyCardinal(PFNITERATECARD pfn, void* pvData);
  void* FirstThat(PFNCOND pfnTest, void* pvData) override;
  CPInternalContainer* FirstThatInternalContainer(PFNCONDIC pfnTest, void* pvData) override;
  // The first entry whose numeric key the test accepts.
  CPDictionaryAssociation* FirstThatKeyCardinal(PFNCONDCARD pfnTest, void* pvData);
  // Not supported: reported as "1==0".
  void* NextThat(PFNCOND pfnTest, void* pvData) override;
  CPInternalContainer* NextThatInternalContainer(PFNCONDIC pfnTest, void* pvData) override;
  // A new dictionary (the caller deletes it) with the entries whose test
  // answers exactly 1, under the same keys and in the same slots.
  CPCollection* AllThat(PFNCOND pfnTest, void* pvData) override;
  CPCollection* AllThatInternalContainer(PFNCONDIC pfnTest, void* pvData) override;

  // Writes each key text followed by "\r\n" (numeric keys: just "\r\n") into
  // szOut of nOutSize bytes, always terminated. Answers 1 when everything
  // fit, 0 when the text was cut (or nOutSize is 0).
  int16_t StringKeyList(char* szOut, size_t nOutSize);
  // The same into a string.
  void StringKeyList(CPString* pstrOut);

  CPCollection* CreateInstance() override;
  IterationState* CreateIterationState() override;

 protected:
  // The entry for the key text: the first, in slot order, with a string key
  // equal to szKey in the key's slot (from *pulHash when given, else the
  // CRC). *pnSlot (when given) receives the slot. Remembered in pdaLast.
  // Null for an absent key.
  CPDictionaryAssociation* FindDAKeyString(const char* szKey, unsigned long* pulHash,
                                           int16_t* pnSlot);
  CPDictionaryAssociation* FindDAKeyNum(unsigned long ulKey);
  // As FindDAKeyString for a CPString key (its cached CRC gives the slot).
  CPDictionaryAssociation* FindDAKeyString(CPString* pstrKey);
  // Rebuilds the entry vector when it is stale.
  void RefreshParallelVector();

  // Positions of the lookup index (0 while there is none).
  uint32_t _get_nIndexCapacity() const { return prgCtrl != nullptr ? nIndexMask + 1 : 0; }
  // Positions of the index left by removed records that probes still pass
  // (counted by a walk over the positions).
  uint32_t _get_nIndexDeleted() const;
  // 1 when the lookup index agrees with the slot lists: every entry is
  // reached through the record of its key (the record headed by the first
  // such entry in adding order, the others chained in adding order); every
  // record's copy of the key, slot, flags and value matches its head; every
  // position's control byte is the tag of its record's hash; every record is
  // found from its key's home group; the counts are right and an empty
  // position remains; user words exist exactly when switched on, and a
  // position without a record has zero words. 0 at the first disagreement.
  // Walks everything.
  int16_t CheckIndex() const;

 private:
  friend class DictionaryIterationState;
  friend class CPDictionaryAssociation;
  // The finds with user words, inline (cpdict_internal.h): the object
  // cache's hits inline them too.
  friend class CreateableCache;
  PALLADIN_LOCAL FoundWords LookupNumWords(unsigned long ulKey);
  PALLADIN_LOCAL FoundWords LookupTextWords(const char* szKey);
  // One record per distinct key: the first entry (in adding order) with the
  // key, a copy of what a lookup needs from it, and whether more entries
  // with the key follow through pdaNextSame. 32 bytes: two to a cache line.
  // A find of a long text reads the record and the head entry's copy of the
  // text, not the entry itself.
  struct IndexRecord {
    uint64_t ulWord0;  // numeric key; bytes 0..7 of a short text; a long text's hash
    uint64_t ulWord1;  // bytes 8..15 of a short text; a long text's address and length
                       // (LongTextWord, cpdict_internal.h)
    void* pvValue;     // the value of the head entry
    uint64_t ulHead;   // the head entry's address and kRec* bits (cpdict_internal.h)
  };
  static CPDictionaryAssociation* HeadOf(const IndexRecord* prec);
  static CPBucket* BucketOf(CPDictionaryAssociation* pda);

  // The record of the text key, or null. *pnFree (when given) receives the
  // first free position on the key's probe path (kNoPosition without a
  // table).
  IndexRecord* IndexFindText(const char* sz, size_t n, uint64_t ulHash, uint64_t ulWord0,
                             uint64_t ulWord1, uint32_t* pnFree = nullptr) const;
  static constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
  IndexRecord* IndexFindNum(unsigned long ulKey, uint64_t ulHash) const;
  // The record of the entry's key (the entry may be its head or chained).
  IndexRecord* IndexFindEntry(CPDictionaryAssociation* pda) const;
  // The first entry of the record's key that lives in nSlot (nSlot < 0:
  // the key text's CRC slot), or null.
  // pstrCRC, when given, is a string holding exactly the text whose cached
  // CRC is used when the slot must be computed.
  static CPDictionaryAssociation* FirstInSlot(const IndexRecord* prec, const char* sz, size_t n,
                                              int nSlot, CPString* pstrCRC = nullptr);
  // The entry a lookup of the text finds (remembered in pdaLast); its value
  // in *ppvValue.
  CPDictionaryAssociation* LookupText(const char* sz, int nSlot, void** ppvValue,
                                      CPString* pstrCRC = nullptr);
  // The value of an entry, read from its index record when it heads one.
  static void* ValueOf(const IndexRecord* prec, CPDictionaryAssociation* pda) {
    return (prec != nullptr && HeadOf(prec) == pda) ? prec->pvValue : pda->pvTheData;
  }
  // The entry's value changed.
  void IndexNoteValue(CPDictionaryAssociation* pda);
  // Adds a prepared entry (precHead: the index record of its key, or null
  // when the key is new; ulHash: the key's hash): slot list, index, length.
  // nFree: the first free position on the key's probe path, or kNoPosition.
  void Link(CPDictionaryAssociation* pda, IndexRecord* precHead, uint64_t ulHash,
            uint32_t nFree = kNoPosition);
  // Takes the entry out of its slot list and the index; the caller releases.
  void Unlink(CPDictionaryAssociation* pda);
  // ulHash: HashText of the n bytes at sz.
  int16_t AddText(const char* sz, size_t n, uint64_t ulHash, int nSlot, uint16_t nCRCOfText,
                  bool bCRCKnown, CPString* pstrShare, void* pvData);
  // Cache hint: the key's home group of control bytes.
  void IndexPrefetchGroup(uint64_t ulHash) const;

  int16_t RemoveEntry(CPDictionaryAssociation* pda, PFNKILL pfnKill);
  void IndexInsert(CPDictionaryAssociation* pda, IndexRecord* precHead, uint64_t ulHash,
                   uint32_t nFree);
  void IndexRemove(CPDictionaryAssociation* pda);
  void IndexClear();
  CPDictionaryAssociation* FirstEntryWithValue(void* pv) const;
  template <class F>
  void WalkEntries(F&& fn);
  void CopyEntryInto(CPDictionary* pdct, CPDictionaryAssociation* pda);
  // Empties the dictionary and hands back its former entries, in iteration
  // order, each still holding the dictionary's reference.
  CPDictionaryAssociation** TakeAll(uint32_t* pnCount);

  int16_t nCurSlot;
  CPList* aplstSlot[kNumberOfSlots];
  uint8_t bVectorStale;
  CPDictionaryAssociation** ppdaVector;
  CPDictionaryAssociation* pdaLast;

  // The index: an open-addressing table of nIndexMask + 1 positions (a
  // power of two, at least 16) in aligned groups of 16, probed a group at a
  // time from the key's home group, then 1, 2, 3 ... groups further. Each
  // position has a control byte (cpdict_internal.h: empty, deleted, or 7
  // bits of the key's hash) and a record; a lookup compares the 16 control
  // bytes of a group at once and reads only the records whose byte
  // matches, and stops at the first group with an empty position.
  // Invariants: nIndexCount records in use, each reachable from its home
  // group without crossing a group that has an empty position; at least
  // one empty position while nGrowthLeft allows no further use of one.
  // The hash of a record's key, recomputed from the record.
  static uint64_t RecordHash(const IndexRecord& rec);
  // The hash of an entry's key.
  static uint64_t EntryHash(const CPDictionaryAssociation* pda);
  // A free position for a new record of the hash (growing or cleaning up
  // the table first when no empty position may be used).
  uint32_t IndexClaim(uint64_t ulHash);
  // Rebuilds the table with nCap positions (a power of two >= 16).
  void IndexRehash(uint32_t nCap);

  int8_t* prgCtrl;      // control bytes, nIndexMask + 1; null when no index
  IndexRecord* prgRec;  // records, same positions (one block with prgCtrl)
  // User words, kUserWords per position (same block, behind the control
  // bytes); null when the words are off or there is no index. The words of
  // a position that holds no record are 0.
  uint64_t* prgulWords;
  static constexpr uint32_t kUserWords = 2;
  // The words of a record.
  uint64_t* WordsOf(const IndexRecord* prec) const {
    return prgulWords + size_t(prec - prgRec) * kUserWords;
  }
  // Bytes of user words per position: 0 when off.
  size_t UserWordBytes() const { return bUserWords ? kUserWords * sizeof(uint64_t) : 0; }
  uint8_t bUserWords;    // 1 when the index keeps user words
  uint32_t nIndexMask;   // positions - 1, 0 when none
  uint32_t nIndexCount;  // records in use
  uint32_t nGrowthLeft;  // empty positions that may still be taken before a rebuild

  // Every entry in adding order (null where one was removed), so DetachAll
  // releases entries and buckets in the order the pools handed them out.
  void AddedAppend(CPDictionaryAssociation* pda);
  CPDictionaryAssociation** ppdaAdded;
  uint32_t nAdded;      // positions used, removed ones included
  uint32_t nAddedGone;  // removed positions
  uint32_t nAddedCap;
};

// A CPList that carries a table of 256 pairs of 32-bit words, zero at
// construction; nothing reads or writes the table afterwards.
class PALLADIN_API CPHashTable : public CPList {
 public:
  CPHashTable();
  ~CPHashTable() override;
  CPCollection* CreateInstance() override;
  const uint32_t (&_get_rgulTable() const)[256][2] { return rgulTable; }

 private:
  uint32_t rgulTable[256][2];
};

}  // namespace palladin
