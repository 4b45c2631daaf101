// The reference-holding collections CrList, CrDictionary and CrTree: one
// reference per element, released on removal and destruction; detaching
// hands the reference to the caller; uncounted and absent elements are
// refused; every count back where it started.

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include <palladin/cpcoll/crdict.h>
#include <palladin/cpcoll/crlist.h>
#include <palladin/cpcoll/crtree.h>
#include <palladin/util/pstring.h>

#include "coll_test_util.h"

using namespace palladin;

using coll_test::CollTest;

namespace {

using CrTest = CollTest;
using CrDeathTest = CollTest;

// A counted element; each test holds one reference on each.
struct Obj : Createable {
  // The constructor takes the test's own reference, so a new Obj starts at a count of 1. Each
  // collection's reference then shows as one above that.
  explicit Obj(int nIn = 0) : n(nIn) { AddRef(); }
  int n;
};

// The collections hand elements back as void*. The pointer was stored as a Createable*, so it is
// cast back to that type before the downcast to Obj.
int ValueOf(void* pv) {
  return static_cast<Obj*>(static_cast<Createable*>(pv))->n;
}

TEST_F(CrTest, ListHoldsOneReferencePerElement) {
  Obj* a = new Obj(1);
  Obj* b = new Obj(2);
  {
    CrList crl;
    // Add returns 1 and takes one reference, raising a's count from 1 to 2.
    EXPECT_EQ(crl.Add(a), 1);
    EXPECT_EQ(a->_get_nRefCount(), 2);
    EXPECT_EQ(crl.Add(b), 1);
    EXPECT_EQ(crl.Length(), 2u);
    // Indexes are zero-based in order of addition, so index 1 is b with value 2.
    EXPECT_EQ(ValueOf(crl.RetrieveIDX(1)), 2);
    EXPECT_EQ(crl.RetrieveCreateableIDX(0), a);
    // GotoTop moves the list's cursor to the first element, and Retrieve returns the element under
    // the cursor.
    EXPECT_EQ(crl.GotoTop(), 1);
    EXPECT_EQ(ValueOf(crl.Retrieve()), 1);
    // Removing a releases only the list's reference. The test's own reference stays, so the count
    // returns to 1.
    EXPECT_EQ(crl.Remove(a), 1);
    EXPECT_EQ(a->_get_nRefCount(), 1);
    EXPECT_EQ(crl.Remove(a), 1);  // not present: nothing released
    EXPECT_EQ(a->_get_nRefCount(), 1);
    EXPECT_EQ(b->_get_nRefCount(), 2);
  }
  // Destroying the list released what it still held.
  EXPECT_EQ(b->_get_nRefCount(), 1);
  // These calls drop the last references the test holds.
  a->Release();
  b->Release();
}

TEST_F(CrTest, DictionaryAddRemoveDetach) {
  Obj* a = new Obj(1);
  Obj* b = new Obj(2);
  CrDictionary crd;
  EXPECT_EQ(crd.AddKeyString("k", a), 1);
  EXPECT_EQ(crd.AddKeyString("k", b), 0);  // present: no reference taken
  EXPECT_EQ(b->_get_nRefCount(), 1);
  EXPECT_EQ(a->_get_nRefCount(), 2);
  CPString strKey("s");
  // The CPString* overload takes a new key "s". A numeric key then adds b once more, so b holds 1
  // (test) + 2 (dictionary) = 3 references.
  EXPECT_EQ(crd.AddKeyString(&strKey, b), 1);
  EXPECT_EQ(crd.AddKeyNum(7, b), 1);
  EXPECT_EQ(b->_get_nRefCount(), 3);
  // Length counts entries under both string and numeric keys.
  EXPECT_EQ(crd.Length(), 3u);
  EXPECT_EQ(ValueOf(crd.FindKeyString("k")), 1);
  EXPECT_EQ(ValueOf(crd.FindKeyString(&strKey)), 2);
  EXPECT_EQ(crd.ExistsKeyNum(7), 1);
  EXPECT_EQ(crd.ExistsKeyString("nope"), 0);

  // Detach: the caller takes over the dictionary's reference.
  EXPECT_EQ(crd.DetachKeyNum(7), 1);
  // Detaching does not release: the count stays at 3, and the test now owns one of those
  // references. The next line drops it.
  EXPECT_EQ(b->_get_nRefCount(), 3);
  b->Release();
  // Remove releases.
  EXPECT_EQ(crd.RemoveKeyString(&strKey), 1);
  EXPECT_EQ(b->_get_nRefCount(), 1);
  // The key is gone, so removing it again returns 0. The numeric key 7 was already detached, so
  // removing it also returns 0.
  EXPECT_EQ(crd.RemoveKeyString(&strKey), 0);
  EXPECT_EQ(crd.RemoveKeyNum(7), 0);

  std::vector<int> v;
  // ForEach calls the function with each element and the caller's data pointer. Only "k" holding a
  // is left, so the vector collects {1}.
  crd.ForEach([](void* pv,
                 void* pvData) { static_cast<std::vector<int>*>(pvData)->push_back(ValueOf(pv)); },
              &v);
  EXPECT_EQ(v, (std::vector<int>{1}));
  EXPECT_EQ(crd.RemoveAll(), 1);
  EXPECT_EQ(a->_get_nRefCount(), 1);
  EXPECT_EQ(crd.Length(), 0u);
  a->Release();
  b->Release();
}

TEST_F(CrTest, TreeKeyedByAddress) {
  std::vector<Obj*> vObj;
  for (int i = 0; i < 8; ++i) vObj.push_back(new Obj(i));
  {
    CrTree crt;
    // Each element is keyed by its own address, so key order and address order agree.
    for (Obj* p : vObj) EXPECT_EQ(crt.AddKeyNum(reinterpret_cast<uintptr_t>(p), p), 1);
    // A duplicate key is refused, and vObj[1] takes no second reference.
    EXPECT_EQ(crt.AddKeyNum(reinterpret_cast<uintptr_t>(vObj[0]), vObj[1]), 0);
    EXPECT_EQ(vObj[1]->_get_nRefCount(), 2);
    EXPECT_EQ(crt.Length(), 8u);
    for (Obj* p : vObj)
      EXPECT_EQ(crt.FindKeyNum(reinterpret_cast<uintptr_t>(p)), static_cast<Createable*>(p));
    // Walks are in address order.
    uintptr_t ulLast = 0;
    // Next's result is narrowed to int16_t. The walk ends when it returns 0.
    for (int16_t b = crt.GotoTop(); b; b = static_cast<int16_t>(crt.Next())) {
      uintptr_t ul = reinterpret_cast<uintptr_t>(crt.Retrieve());
      EXPECT_GT(ul, ulLast);
      ulLast = ul;
    }
    EXPECT_EQ(crt.RemoveKeyNum(reinterpret_cast<uintptr_t>(vObj[3])), 1);
    EXPECT_EQ(vObj[3]->_get_nRefCount(), 1);
    // As in the dictionary, the detached reference passes to the test, which releases it on the
    // next line.
    EXPECT_EQ(crt.DetachKeyNum(reinterpret_cast<uintptr_t>(vObj[4])), 1);
    EXPECT_EQ(vObj[4]->_get_nRefCount(), 2);
    vObj[4]->Release();

    // A second tree is used for string keys. A tree that already holds numeric keys refuses string
    // keys (see the "tree key kinds" case).
    CrTree crtText;
    CPString strKey("x");
    EXPECT_EQ(crtText.AddKeyString(&strKey, vObj[5]), 1);
    EXPECT_EQ(crtText.AddKeyString("y", vObj[6]), 1);
    EXPECT_EQ(crtText.ExistsKeyString("x"), 1);
    EXPECT_EQ(crtText.RemoveKeyString("y"), 1);
    EXPECT_EQ(vObj[6]->_get_nRefCount(), 2);  // still in crt
  }
  // Both trees are gone by now, so each object is back to the test's single reference.
  for (Obj* p : vObj) {
    EXPECT_EQ(p->_get_nRefCount(), 1);
    p->Release();
  }
}

// An absent CPString key: the tree refuses it and takes no reference; the
// dictionary keeps it (under its name for unnamed keys) and counts it once.
TEST_F(CrTest, AbsentStringKeyTakesAReferenceOnlyWhenAdded) {
  Obj* p = new Obj(1);
  {
    CrTree crt;
    // The cast selects the CPString* overload, which a tree refuses without taking a reference.
    EXPECT_EQ(crt.AddKeyString(static_cast<CPString*>(nullptr), p), 0);
    EXPECT_EQ(p->_get_nRefCount(), 1);
    EXPECT_EQ(crt.Length(), 0u);

    CrDictionary crd;
    // The dictionary accepts the same absent key and takes exactly one reference. Its destructor
    // releases it.
    EXPECT_EQ(crd.AddKeyString(static_cast<CPString*>(nullptr), p), 1);
    EXPECT_EQ(p->_get_nRefCount(), 2);
    EXPECT_EQ(crd.Length(), 1u);
  }
  EXPECT_EQ(p->_get_nRefCount(), 1);
  p->Release();
}

// Each case runs in a child process. It must exit with code 204 and print text matching its
// regular expression.
TEST_F(CrDeathTest, RefusedElementsAndOperations) {
  struct Case {
    const char* szName;
    void (*pfn)();
    const char* szText;
  };
  const Case cases[] = {
      {"absent element",
       [] {
         CrList l;
         l.Add(nullptr);
       },
       "cpcoll/crlist  Line [0-9]+ : pcrEntry"},
      {"uncounted element in a list",
       [] {
         // A Createable that was never AddRef'd has a count of 0, so every collection refuses it.
         Createable local;
         CrList l;
         l.Add(&local);
       },
       "pcrEntry->_get_nRefCount\\(\\) > 0"},
      {"uncounted element in a dictionary",
       [] {
         Createable local;
         CrDictionary d;
         d.AddKeyNum(1, &local);
       },
       "pcrEntry->_get_nRefCount\\(\\) > 0"},
      {"uncounted element in a tree",
       [] {
         Createable local;
         CrTree t;
         t.AddKeyString("a", &local);
       },
       "pcrEntry->_get_nRefCount\\(\\) > 0"},
      {"dictionary AllThatInternalContainer",
       [] {
         CrDictionary d;
         d.AllThatInternalContainer(nullptr, nullptr);
       },
       "cpcoll/crdict  Line [0-9]+ : 1==0"},
      {"tree AllThatInternalContainer",
       [] {
         CrTree t;
         t.AllThatInternalContainer(nullptr, nullptr);
       },
       "cpcoll/crtree  Line [0-9]+ : 1==0"},
      {"tree three-argument ForEach",
       [] {
         CrTree t;
         // The cast selects the PFNITERATEKEY overload, which a tree rejects outright.
         t.ForEach(static_cast<PFNITERATEKEY>(nullptr), nullptr);
       },
       "cpcoll/crtree  Line [0-9]+ : 1==0"},
      {"tree key kinds",
       [] {
         Obj* p = new Obj(1);
         CrTree t;
         // The first key's kind fixes the tree's kind, so the string key that follows fails the
         // etdsState check.
         t.AddKeyNum(1, p);
         t.AddKeyString("a", p);
       },
       "etdsState == etreeString"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    // SCOPED_TRACE names the failing case, because the loop body is shared by all of them.
    EXPECT_EXIT(c.pfn(), ::testing::ExitedWithCode(204), c.szText);
  }
}

}  // namespace
