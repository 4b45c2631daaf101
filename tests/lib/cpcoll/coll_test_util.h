// Shared helpers for the collection tests: a fixture that checks every test
// leaves the number of live Createable objects unchanged, element fixtures
// and callbacks that record what they were called with.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include <palladin/cpcoll/cpcollec.h>
#include <palladin/util/createable.h>

namespace coll_test {

using palladin::CPCollection;

class CollTest : public ::testing::Test {
 protected:
  void SetUp() override { ulBefore_ = palladin::Createable::ulInstanceCount; }
  void TearDown() override {
    EXPECT_EQ(palladin::Createable::ulInstanceCount, ulBefore_)
        << "the test changed the number of live Createable objects";
  }

  // Distinct element pointers: &rgn[i] holds the value i.
  int rgn[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  void* P(int i) { return &rgn[i]; }

 private:
  uint32_t ulBefore_ = 0;
};

// Records (element, user data) of every call.
struct CallLog {
  std::vector<void*> vpvItems;
  std::vector<void*> vpvData;
};

inline CallLog* g_pLog = nullptr;

inline void RecordKill(void* pv, void* pvData) {
  g_pLog->vpvItems.push_back(pv);
  g_pLog->vpvData.push_back(pvData);
}

inline void RecordItem(void* pv, void* pvData) {
  static_cast<CallLog*>(pvData)->vpvItems.push_back(pv);
}

// Ascending order of the ints pointed to.
inline int CompareInts(const void* ppv1, const void* ppv2) {
  int n1 = **static_cast<int* const*>(ppv1);
  int n2 = **static_cast<int* const*>(ppv2);
  return n1 < n2 ? -1 : (n1 > n2 ? 1 : 0);
}

// Matches the element equal to the int pointed to by pvData.
inline int16_t IsValue(void* pv, void* pvData) {
  return *static_cast<int*>(pv) == *static_cast<int*>(pvData) ? 1 : 0;
}

// The elements of a collection in cursor order.
inline std::vector<void*> Elements(CPCollection& cl) {
  std::vector<void*> v;
  void** ppv = cl.BuildVector();
  for (uint32_t i = 0; i < cl.Length(); ++i) v.push_back(ppv[i]);
  free(ppv);
  return v;
}

// Runs fn and answers whether it threw the abort value 0xDEADF0CC.
template <class F>
bool ThrowsAbort(F&& fn) {
  try {
    fn();
  } catch (uint32_t ul) {
    return ul == 0xDEADF0CCu;
  }
  return false;
}

}  // namespace coll_test
