// Internal to the units library (never installed): the symbol list, the
// prefix table and the process-wide state shared by omdiunit, cuserunit and
// unitcol.
//
// Symbol list: 64 buckets; the bucket of a key is (L + S) mod 64 with L the
// key length (16 bits) and S the wrapping 32-bit sum of the key's complete
// little-endian 4-byte words plus its remaining bytes one by one. Keys
// compare byte-wise (strcmp); adding a present key keeps the first unit.
// The list holds no references: the units belong to the tables.
//
// Threading: none.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include <palladin/omdiunit/omdiunit.h>
#include <palladin/util/pstring.h>

namespace palladin {
namespace unitpriv {

class HashList {
 public:
  static constexpr int kBuckets = 64;

  static uint32_t Bucket(std::string_view sKey);
  // 1 when added, 0 when the key was present (the first unit stays).
  int16_t Add(std::string_view sKey, CUnit* pUnit);
  // The unit under the key, nullptr when absent.
  CUnit* Find(std::string_view sKey) const;
  void Clear();
  // Removes every pair whose unit is a user unit (CUserUnit).
  void RemoveUserUnits();
  size_t Count() const { return nCount; }

 private:
  struct HashPair {
    std::string strKey;  // symbol
    CUnit* pUnit;        // not owned
  };
  std::vector<HashPair> vBuckets[kBuckets];  // the pairs of each bucket
  size_t nCount = 0;                         // pairs in all buckets
};

struct Prefix {
  int16_t nExponent;     // power of ten
  const char* szName;    // "kilo"
  const char* szSymbol;  // "k"
};
inline constexpr int kPrefixCount = 20;
extern const Prefix kPrefixes[kPrefixCount];

// Builds the tables without user file when they do not exist.
void EnsureInitialized();
// The symbol list (REQUIRES initialised tables).
HashList& Symbols();
// The dimension-table unit of ulId, nullptr when none (bisection search).
CUnit* FindDimension(unsigned long ulId);
// The gram (mass base unit) of the tables.
CUnit* Gram();
// Incremented by every UnitInitialize/UnitUnInitialize: caches of parsed
// texts compare it to know that their unit pointers are stale.
uint32_t Generation();
// The counter Generation answers (lives for the process).
const uint32_t* GenerationCounter();

// Takes the user units out of the symbol list (when the tables exist) and
// invalidates caches of parsed texts.
void ForgetUserUnits();

// The user dimension (cuserunit.cpp).
const CPString& UserName();
const CPString& UserSymbol();

}  // namespace unitpriv
}  // namespace palladin
