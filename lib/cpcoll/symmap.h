// CPSymmetricMap: a two-way multi-map. Each mapping joins a text key A and
// a text key B and carries one counted data object; it can be looked up
// from either side. MapKeyPair is one mapping.
//
// Storage: two CrDictionary indexes, one per side. The value under a key is
// either one MapKeyPair or, once a second pair has the same key, a CrList
// of the key's pairs in the order they were added; the two are told apart
// by their type. Each pair is held by both indexes (directly or through a
// list), one reference per holder.
//
// Results are borrowed: RetrieveA/RetrieveB return the data object without
// taking a reference for the caller; it stays valid until Clear (or the
// map's destruction) unless the caller takes its own reference.
//
// Key texts follow CPDictionary's rules: an empty key is stored as
// "UnNamed" and cannot be looked up.
//
// Threading: none.
#pragma once

#include <stdint.h>

#include <palladin/cpcoll/crdict.h>
#include <palladin/cpcoll/crlist.h>
#include <palladin/util/createable.h>
#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

class PALLADIN_API MapKeyPair : public Createable {
 public:
  // Copies the keys (sharing their text) and takes one reference on the
  // data object when given. REQUIRES: a given data object is counted
  // (count >= 1).
  MapKeyPair(CPString& strAIn, CPString& strBIn, Createable* pcreateableData);
  // Absent texts count as empty.
  MapKeyPair(const char* szA, const char* szB, Createable* pcreateableData);
  // Releases the data object when present.
  ~MapKeyPair() override;
  MapKeyPair(const MapKeyPair&) = delete;
  MapKeyPair& operator=(const MapKeyPair&) = delete;

  CPString& _get_strA() { return strA; }
  CPString& _get_strB() { return strB; }
  // Borrowed; null when the pair carries none.
  Createable* _get_pcreateableTxData() const { return pcreateableTxData; }

 private:
  void TakeData(Createable* pcreateableData);

  CPString strA;                  // key A
  CPString strB;                  // key B
  Createable* pcreateableTxData;  // one reference, or null
};

// Called with (pair, user data).
typedef void (*PFNITERATEPAIR)(MapKeyPair* pmkp, void* pvData);

class PALLADIN_API CPSymmetricMap : public Createable {
 public:
  CPSymmetricMap();
  // Clear.
  ~CPSymmetricMap() override;
  CPSymmetricMap(const CPSymmetricMap&) = delete;
  CPSymmetricMap& operator=(const CPSymmetricMap&) = delete;

  // Adds a new mapping a <-> b carrying data (may be null). Returns 1.
  int16_t AddMapping(CPString& strAIn, CPString& strBIn, Createable* pcreateableData);
  int16_t AddMapping(const char* szA, const char* szB, Createable* pcreateableData);

  // The first pair under key A (in adding order): *pstrOutB becomes its key
  // B and its data object is returned (borrowed; may be null when the pair
  // carries none). Null when either argument is absent or A is not mapped
  // (the output is then untouched).
  Createable* RetrieveA(CPString* pstrKeyA, CPString* pstrOutB);
  // The mirror image over key B.
  Createable* RetrieveB(CPString* pstrKeyB, CPString* pstrOutA);

  // Empties crlOut, then adds every pair mapped under the key, in adding
  // order (crlOut takes its own references).
  void GetAllThatMatchKeyA(CPString& strKeyA, CrList& crlOut);
  void GetAllThatMatchKeyB(CPString& strKeyB, CrList& crlOut);

  // Removes every mapping.
  void Clear();

  // Number of distinct keys on each side.
  uint32_t _get_nKeysA() { return crdctKeyA.Length(); }
  uint32_t _get_nKeysB() { return crdctKeyB.Length(); }

 private:
  // Calls pfn (pair, pvData) for every pair under the key in the index.
  void Iterate(CPString& strKey, CrDictionary& crdctIndex, PFNITERATEPAIR pfn, void* pvData);
  // The first pair under the key, or null.
  MapKeyPair* FirstPair(CPString* pstrKey, CrDictionary& crdctIndex);
  // Enters the pair under the key: alone, into a new list with the pair
  // already there, or appended to the key's list.
  void Enter(CrDictionary& crdctIndex, CPString& strKey, MapKeyPair* pmkp);
  int16_t AddPair(MapKeyPair* pmkp);

  CrDictionary crdctKeyA;  // key A -> MapKeyPair or CrList of them
  CrDictionary crdctKeyB;  // key B -> MapKeyPair or CrList of them
};

}  // namespace palladin
