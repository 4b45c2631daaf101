// CPSymmetricMap and MapKeyPair: lookups from both sides, several pairs
// under one key (the single pair moving into a list), references on pairs
// and data objects, and Clear.

#include <gtest/gtest.h>

#include <palladin/cpcoll/crlist.h>
#include <palladin/cpcoll/symmap.h>
#include <palladin/util/pstring.h>

#include "coll_test_util.h"

using namespace palladin;

using coll_test::CollTest;

namespace {

using SymMapTest = CollTest;

struct Data : Createable {
  Data() { AddRef(); }
};

MapKeyPair* PairAt(CrList& crl, unsigned long i) {
  return static_cast<MapKeyPair*>(crl.RetrieveCreateableIDX(i));
}

TEST_F(SymMapTest, LookupFromBothSides) {
  Data* d = new Data();
  Data* e = new Data();
  Data* f = new Data();
  {
    CPSymmetricMap map;
    EXPECT_EQ(map.AddMapping("x", "1", d), 1);
    EXPECT_EQ(map.AddMapping("x", "2", e), 1);
    EXPECT_EQ(d->_get_nRefCount(), 2);

    CPString strKey("x");
    CPString strOut;
    EXPECT_EQ(map.RetrieveA(&strKey, &strOut), d);
    EXPECT_EQ(strOut, "1");
    EXPECT_EQ(map.RetrieveA(&strKey, nullptr), nullptr);
    EXPECT_EQ(map.RetrieveA(nullptr, &strOut), nullptr);
    CPString strTwo("2");
    EXPECT_EQ(map.RetrieveB(&strTwo, &strOut), e);
    EXPECT_EQ(strOut, "x");
    CPString strNone("none");
    strOut = "unchanged";
    EXPECT_EQ(map.RetrieveB(&strNone, &strOut), nullptr);
    EXPECT_EQ(strOut, "unchanged");

    // A third pair under x is appended to x's list.
    CPString strA("x");
    CPString strB("3");
    EXPECT_EQ(map.AddMapping(strA, strB, f), 1);
    CrList crl;
    map.GetAllThatMatchKeyA(strKey, crl);
    ASSERT_EQ(crl.Length(), 3u);
    EXPECT_EQ(PairAt(crl, 0)->_get_pcreateableTxData(), d);
    EXPECT_EQ(PairAt(crl, 1)->_get_pcreateableTxData(), e);
    EXPECT_EQ(PairAt(crl, 2)->_get_strB(), "3");
    // Each pair: the A index (through x's list), the B index, crl.
    EXPECT_EQ(PairAt(crl, 0)->_get_nRefCount(), 3);
    EXPECT_EQ(map._get_nKeysA(), 1u);
    EXPECT_EQ(map._get_nKeysB(), 3u);

    // Reusing an output list empties it first.
    map.GetAllThatMatchKeyB(strTwo, crl);
    ASSERT_EQ(crl.Length(), 1u);
    EXPECT_EQ(PairAt(crl, 0)->_get_strA(), "x");
    map.GetAllThatMatchKeyB(strNone, crl);
    EXPECT_EQ(crl.Length(), 0u);

    map.Clear();
    EXPECT_EQ(d->_get_nRefCount(), 1);
    EXPECT_EQ(map.RetrieveA(&strKey, &strOut), nullptr);
    EXPECT_EQ(map.AddMapping("y", "1", nullptr), 1);
    EXPECT_EQ(map.RetrieveA(&strKey, &strOut), nullptr);
    CPString strY("y");
    EXPECT_EQ(map.RetrieveA(&strY, &strOut), nullptr);  // a pair without data
    EXPECT_EQ(strOut, "1");
  }
  EXPECT_EQ(e->_get_nRefCount(), 1);
  d->Release();
  e->Release();
  f->Release();
}

TEST_F(SymMapTest, PairHoldsItsData) {
  Data* d = new Data();
  MapKeyPair* p = new MapKeyPair("a", "b", d);
  p->AddRef();
  EXPECT_EQ(d->_get_nRefCount(), 2);
  EXPECT_EQ(p->_get_strA(), "a");
  p->Release();
  EXPECT_EQ(d->_get_nRefCount(), 1);
  d->Release();
}

}  // namespace
