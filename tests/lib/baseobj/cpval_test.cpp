// CPValue core: state, typing, setting with bounds, sub-values in both
// forms, selector, parent, attributes, cycle refusal, and a randomized
// check against a plain model.
#include <palladin/baseobj/cpval.h>
#include <palladin/cpcoll/btree.h>

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "values_fixture.h"

using namespace palladin;

namespace {

// A counted value released at scope end.
struct Val {
  // Takes the one reference that the destructor gives back, so every Val releases its value when
  // the scope closes and the fixture's object counts balance.
  Val() : p(new CPValue()) { p->AddRef(); }
  ~Val() { p->Release(); }
  CPValue* operator->() const { return p; }
  CPValue* p;
};

// Returns a double value that already holds one reference; the caller must Release it, as the
// bound tests do right after handing it to a setter that keeps its own.
CPValue* NewValue(double db) {
  CPValue* p = new CPValue();
  p->AddRef();
  p->SetValue(db);
  return p;
}

// Runs fn and answers the code of the palladin Exception it throws, or 0 when fn returns normally;
// exceptions of other types pass on to the test.
int16_t CodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e._get_nException();
  }
  return 0;
}

using CPValueTest = ValuesTest;

}  // namespace

// A fresh value is undefined, has no sub-values, a selector of -1 meaning none, units preserved on
// assignment, and no optional slots in use.
TEST_F(CPValueTest, NewValueIsUndefined) {
  Val v;
  EXPECT_EQ(v->IsDefined(), 0);
  EXPECT_EQ(v->GetType(), TY_UNDEFINED);
  EXPECT_EQ(v->GetSubvalueCount(), 0u);
  EXPECT_EQ(v->GetSubvalueByName("x"), nullptr);
  EXPECT_EQ(v->GetFirstSubvalue(), nullptr);
  EXPECT_EQ(v->_get_nSelector(), -1);
  EXPECT_EQ(v->_get_bPreserveUnitsOnAssignment(), 1);
  EXPECT_EQ(v->_get_nOptionalMask(), 0);
}

// With flag 1 a taken name is made unique: N and NX are both held, so the third becomes NXX. With
// flag 0 the same-named N is replaced, so the count stays 3 and N reads 4.
TEST_F(CPValueTest, MakeUniqueAndReplace) {
  Val v;
  v->AddSubvalue(int32_t{1}, "N", 0);
  v->AddSubvalue(int32_t{2}, "NX", 0);
  CPValue* p = v->AddSubvalue(int32_t{3}, "N", 1);
  EXPECT_STREQ(p->_get_szName(), "NXX");
  EXPECT_EQ(v->GetSubvalueCount(), 3u);
  v->AddSubvalue(int32_t{4}, "N", 0);
  EXPECT_EQ(v->GetSubvalueCount(), 3u);
  EXPECT_EQ(v->GetSubvalueByName("N")->GetAsLong(), 4);
  // Unnamed values with flag 0 never replace an unnamed sibling.
  v->AddSubvalue(int32_t{5}, nullptr, 0);
  v->AddSubvalue(int32_t{6}, nullptr, 0);
  v->AddSubvalue(int32_t{7}, "", 0);
  v->AddSubvalue(int32_t{8}, "", 0);
  // The four unnamed additions, with null and empty names, all stay: 3 plus 4 gives 7.
  EXPECT_EQ(v->GetSubvalueCount(), 7u);
}

// Adding a sub-value to scalar a turns it into a collection and drops its 5, while
// PromoteToCollection(1) on b keeps the 5 as the first sub-value.
TEST_F(CPValueTest, PromoteDropsOrKeepsTheScalar) {
  Val a, b;
  a->Set(int32_t{5});
  a->AddSubvalue(int32_t{9}, "n", 0);
  EXPECT_EQ(a->IsCollection(), 1);
  EXPECT_EQ(a->GetSubvalueCount(), 1u);
  EXPECT_EQ(a->GetSubvalueByIndex(0)->GetAsLong(), 9);
  b->Set(int32_t{5});
  b->PromoteToCollection(1);
  ASSERT_EQ(b->GetSubvalueCount(), 1u);
  EXPECT_EQ(b->GetSubvalueByIndex(0)->GetAsLong(), 5);
}

TEST_F(CPValueTest, BoundsRefuseAndKeepTheValue) {
  Val v;
  v->Set(int32_t{3});
  CPValue* pUp = NewValue(5);
  v->SetAttribute("UpperBound", pUp);
  // The value keeps its own reference to the bound, so the test's reference is given back here.
  pUp->Release();
  // Set tests the bounds: 10 is above the upper bound 5, so code 106 is thrown and 3 stays; 4.5
  // passes and replaces it.
  EXPECT_EQ(CodeOf([&] { v->Set(int32_t{10}); }), 106);
  EXPECT_EQ(v->GetAsLong(), 3);
  EXPECT_EQ(CodeOf([&] { v->Set(4.5); }), 0);
  EXPECT_DOUBLE_EQ(v->GetAsDouble(), 4.5);
  CPValue* pLow = NewValue(1);
  v->_set_pvalLowerBound(pLow);
  pLow->Release();
  // The lower bound 1, set through the setter instead of the attribute, refuses 0 in the same way.
  EXPECT_EQ(CodeOf([&] { v->Set(int16_t{0}); }), 106);
  // SetValue does not test.
  v->SetValue(int32_t{99});
  EXPECT_EQ(v->GetAsLong(), 99);
}

TEST_F(CPValueTest, AttributesReservedAndCustom) {
  Val v;
  Val text;
  text->Set("why");
  // SetAttribute answers 0 for the reserved name Purpose and 1 for a custom name, even when the
  // custom name is already held.
  EXPECT_EQ(v->SetAttribute("Purpose", text.p), 0);
  CPValue* p = v->GetAttribute("Purpose");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->FetchType(), TY_STRING);
  EXPECT_STREQ(p->GetAsString()._get_szBuffer(), "why");
  p->Release();
  Val one, two;
  one->Set(int32_t{1});
  two->Set(int32_t{2});
  // A second set of Mine keeps the first value, and GetAttribute hands back that stored object,
  // which the test does not release, unlike the reserved answers.
  EXPECT_EQ(v->SetAttribute("Mine", one.p), 1);
  EXPECT_EQ(v->SetAttribute("Mine", two.p), 1);
  EXPECT_EQ(v->GetAttribute("Mine"), one.p);
  EXPECT_EQ(v->DeleteAttribute("Mine"), 1);
  EXPECT_EQ(v->GetAttribute("Mine"), nullptr);
  // Reserved names answer new values of fixed types.
  struct Case {
    const char* szName;
    uint16_t nType;
    double db;
  };
  // Locked first so LockStatus reads 1; the other reserved names report a fresh value's defaults,
  // each as a new value of the listed type that must be released.
  v->SetLockedStatus(1);
  for (const Case& c : {Case{"LockStatus", TY_SHORT, 1}, Case{"DefinitionStatus", TY_SHORT, 0},
                        Case{"Selector", TY_SHORT, -1}, Case{"ValCount", TY_SHORT, 0},
                        Case{"ValueParameter", TY_CHAR, 0}, Case{"Tolerance", TY_DOUBLE, 1e-9}}) {
    CPValue* pv = v->GetAttribute(c.szName);
    ASSERT_NE(pv, nullptr) << c.szName;
    EXPECT_EQ(pv->FetchType(), c.nType) << c.szName;
    EXPECT_DOUBLE_EQ(pv->GetAsDouble(), c.db) << c.szName;
    pv->Release();
  }
}

TEST_F(CPValueTest, VectorFromANumberIsRefused) {
  Val v, n;
  n->Set(int32_t{0x1234});
  // A number is not taken as the Vector attribute: the raw block stays null and reading it back
  // gives an undefined value.
  v->SetAttribute("Vector", n.p);
  EXPECT_EQ(v->_get_pvVector(), nullptr);
  CPValue* p = v->GetAttribute("Vector");
  EXPECT_EQ(p->FetchType(), TY_UNDEFINED);
  p->Release();
  v->_set_pvVector(malloc(16));
  v->_set_pvVector(malloc(8));  // the first block is freed (ASan checks leaks)
  v->DeleteAttribute("Vector");
  EXPECT_EQ(v->_get_pvVector(), nullptr);
}

TEST_F(CPValueTest, UnitsInheritedFromTheParent) {
  Val v;
  v->_set_szUnits("m");
  CPValue* pSub = v->AddSubvalue(1.0, "x", 0);
  // The collection itself never inherits, its sub-value does.
  EXPECT_STREQ(pSub->_get_szUnits(), "m");
  pSub->_set_szUnits("s");
  EXPECT_STREQ(pSub->_get_szUnits(), "s");
  // Once given s, the sub-value reports s, also through the UnitString attribute.
  CPValue* pu = pSub->GetAttribute("UnitString");
  EXPECT_STREQ(pu->GetAsString()._get_szBuffer(), "s");
  pu->Release();
}

TEST_F(CPValueTest, SelectorIsChecked) {
  Val v;
  for (int i = 0; i < 3; ++i) v->AddSubvalue(int32_t{i}, nullptr, 0);
  struct Case {
    int16_t nIndex;
    int16_t bFlag;
    int16_t nStored;
  };
  // Index 7 is past the three sub-values and -3 is negative, so both store -1 under either flag;
  // the in-range 2 and 1 are kept.
  for (const Case& c :
       {Case{7, 0, -1}, Case{2, 0, 2}, Case{-3, 0, -1}, Case{7, 1, -1}, Case{1, 1, 1}}) {
    v->_set_nSelector(c.nIndex, c.bFlag);
    EXPECT_EQ(v->_get_nSelector(), c.nStored) << c.nIndex;
  }
  // The one-argument form selects index 1; GetAsLong then reads the selected sub-value's 1, and
  // that child reports itself selected.
  v->_set_nSelector(1);
  EXPECT_EQ(v->GetAsLong(), 1);
  EXPECT_EQ(v->GetSubvalueByIndex(1)->IsSelectedChild(), 1);
  // Deleting the selected tail resets the selector.
  v->_set_nSelector(2);
  v->DeleteIndexedValue(2);
  EXPECT_EQ(v->_get_nSelector(), -1);
  Val w;
  // An empty value has no index 0, so selecting it leaves -1.
  w->_set_nSelector(0);
  EXPECT_EQ(w->_get_nSelector(), -1);
}

TEST_F(CPValueTest, SetTypeThroughText) {
  Val v;
  v->Set("42");
  // SetType converts through the text: the string 42 becomes the long 42, then the double 42.0.
  v->SetType(TY_LONG);
  EXPECT_EQ(v->FetchType(), TY_LONG);
  EXPECT_EQ(v->GetAsLong(), 42);
  v->SetType(TY_DOUBLE);
  EXPECT_DOUBLE_EQ(v->GetAsDouble(), 42.0);
  // A collection changed to a scalar drops its sub-values.
  v->AddSubvalue(int32_t{1}, "a", 0);
  v->SetType(TY_LONG);
  EXPECT_EQ(v->GetSubvalueCount(), 0u);
  EXPECT_EQ(v->IsCollection(), 0);
}

TEST_F(CPValueTest, CyclesAreRefused) {
  Val root;
  CPValue* pA = root->AddSubvalue(int32_t{1}, "a", 0);
  CPValue* pB = pA->AddSubvalue(int32_t{2}, "b", 0);
  root->AddRef();
  // Every link that would put a value under itself or its own descendant is refused with 101: root
  // under b, root under root, b as root's parent, and a moved under another value.
  EXPECT_EQ(CodeOf([&] { pB->AddSubvalue(root.p, "loop", 0); }), 101);
  root->Release();
  EXPECT_EQ(CodeOf([&] { root->AddSubvalue(root.p, "self", 0); }), 101);
  Val other;
  EXPECT_EQ(CodeOf([&] { root->SetAttribute("Parent", pB); }), 101);
  EXPECT_EQ(CodeOf([&] { pA->_set_pvalParent(other.p); }), 101);
  // After the refusals root is still parentless, and a still has root as its parent; deleting a's
  // Parent attribute answers 0 and leaves that link alone.
  EXPECT_EQ(root->_get_pvalParent(), nullptr);
  EXPECT_EQ(pA->DeleteAttribute("Parent"), 0);
  EXPECT_EQ(pA->_get_pvalParent(), root.p);
  // Both-way containment links through the graph interface.
  Val c;
  // With arguments 1 and 1, c is linked under b in both directions, so c's parent becomes b;
  // linking root under c would close a loop and answers 0.
  EXPECT_EQ(pB->AddRelatedNode(c.p, 1, 1, "c", "parent"), 1);
  EXPECT_EQ(c->_get_pvalParent(), pB);
  EXPECT_EQ(c->AddRelatedNode(root.p, 1, 1, "r", "up"), 0);
  // A held value is not linked under a second holder (and nothing leaks).
  Val d;
  EXPECT_EQ(pB->AddRelatedNode(d.p, 257, 0, "b", nullptr), 0);
  EXPECT_EQ(d->GetSubvalueCount(), 0u);
  EXPECT_EQ(
      root->FollowDirectPath(reinterpret_cast<intptr_t>("a"), reinterpret_cast<intptr_t>("b"), 0),
      c.p);
  // Unlinking with flag 1 also clears c's parent and leaves b with no sub-values.
  EXPECT_EQ(pB->UnlinkRelatedNode(c.p, 1), 0);
  EXPECT_EQ(c->_get_pvalParent(), nullptr);
  EXPECT_EQ(pB->GetSubvalueCount(), 0u);
}

TEST_F(CPValueTest, CopyOntoSelfAndFromADescendant) {
  Val v;
  v->AddSubvalue(int32_t{1}, "a", 0)->AddSubvalue(int32_t{2}, "b", 0);
  // Copying a value onto itself, by Copy or by assignment, leaves its one sub-value a.
  v->Copy(*v.p);
  *v.p = *v.p;
  EXPECT_EQ(v->GetSubvalueCount(), 1u);
  CPValue* pA = v->GetSubvalueByName("a");
  v->Copy(*pA);  // the source dies with this value's old content
  ASSERT_EQ(v->GetSubvalueCount(), 1u);
  // After copying from a, v holds a's content, so b is now v's only sub-value.
  EXPECT_EQ(v->GetSubvalueByName("b")->GetAsLong(), 2);
  // A copy from a descendant that the bounds refuse throws and leaks
  // nothing (the fixture checks the counts).
  Val bounded;
  CPValue* pSub = bounded->AddSubvalue(int32_t{9}, "s", 0);
  CPValue* pUp = NewValue(-5);
  bounded->_set_pvalUpperBound(pUp);
  pUp->Release();
  // The copied 9 is checked against the holder's upper bound of -5 and refused with 106.
  EXPECT_EQ(CodeOf([&] { bounded->Copy(*pSub); }), 106);
  Val w;
  w->Set(*v.p);
  EXPECT_EQ(w->GetSubvalueByName("b")->GetAsLong(), 2);
  // Set from v gives w its own sub-value b, whose parent is w and not v.
  EXPECT_EQ(w->GetSubvalueByName("b")->_get_pvalParent(), w.p);
}

TEST_F(CPValueTest, LockedAndUndefinedAssignment) {
  Val v, src, undef;
  src->Set(int32_t{4});
  v->SetLockedStatus(1);
  // A locked value refuses assignment with 321.
  EXPECT_EQ(CodeOf([&] { v->Set(src.p); }), 321);
  v->SetLockedStatus(0);
  v->_set_bCannotAssumeUndefinedState(1);
  // A value that cannot become undefined refuses an undefined source with 350 but still takes the
  // defined 4.
  EXPECT_EQ(CodeOf([&] { v->Set(undef.p); }), 350);
  EXPECT_EQ(CodeOf([&] { v->Set(src.p); }), 0);
  EXPECT_EQ(v->GetAsLong(), 4);
  Val m, s;
  m->_set_szUnits("m");
  s->_set_szUnits("s");
  // Assigning between values in m and in s is refused with 1344.
  EXPECT_EQ(CodeOf([&] { *m.p = *s.p; }), 1344);
}

TEST_F(CPValueTest, TreeFormWalksByPositionInNameOrder) {
  Val v;
  v->ConvertSublistRepresentation(1);
  // In tree form the sub-values are walked in name order, a c m x, whatever the order of adding.
  for (const char* sz : {"m", "c", "x", "a"}) v->AddSubvalue(sz, sz, 0);
  std::string str;
  for (CPValue* p = v->GetFirstSubvalue(); p != nullptr; p = v->GetNextSubvalue())
    str += p->_get_szName();
  EXPECT_EQ(str, "acmx");
  // A string-keyed tree is walked by position, never by numeric key.
  EXPECT_NE(dynamic_cast<CPTree*>(v->_get_pclValues()), nullptr);
  EXPECT_STREQ(v->GetSubvalueByIndex(3)->_get_szName(), "x");
  // Unnamed values and a renamed one stay reachable; equal keys never
  // replace a held value.
  v->AddSubvalue(int32_t{1}, nullptr, 0);
  v->AddSubvalue(int32_t{2}, nullptr, 0);
  v->GetSubvalueByName("m")->_set_szName("q");
  v->AddSubvalue("m2", "m", 0);
  // Two unnamed values, the rename of m to q, and a new m sitting beside q give 4 plus 3 = 7.
  EXPECT_EQ(v->GetSubvalueCount(), 7u);
  EXPECT_STREQ(v->GetSubvalueByName("q")->GetAsString()._get_szBuffer(), "m");
  EXPECT_EQ(v->DeleteNamedValue("q"), 1);
  EXPECT_EQ(v->DeleteIndexedValue(0), 1);
  EXPECT_EQ(v->DeleteIndexedValue(0), 1);
  EXPECT_EQ(v->GetSubvalueCount(), 4u);
  EXPECT_EQ(v->GetSubvalueByName("x")->GetAsString(), CPString("x"));
  v->ConvertSublistRepresentation(0);
  EXPECT_EQ(v->_get_nSublistRepresentation(), 0);
  EXPECT_EQ(v->GetSubvalueCount(), 4u);
  // Only 0 and 1 are valid representations; 2 throws a plain uint32_t, not an Exception.
  EXPECT_THROW(v->ConvertSublistRepresentation(2), uint32_t);
  EXPECT_EQ(v->DeleteNamedValue("c"), 1);
  EXPECT_EQ(v->DeleteNamedValue("c"), 0);
  EXPECT_EQ(v->GetSubvalueCount(), 3u);
}

TEST_F(CPValueTest, OptionalStorePacksSlots) {
  Val v;
  v->_set_szPurpose("p");
  v->_set_szUnits("u");
  // Clearing the purpose leaves bit 4, so units hold bit 4 and purpose bit 5; the units text
  // survives the other slot's removal.
  EXPECT_EQ(v->_get_nOptionalMask(), (1 << 4) | (1 << 5));
  v->_set_szPurpose(nullptr);
  EXPECT_EQ(v->_get_nOptionalMask(), 1 << 4);
  EXPECT_STREQ(v->_get_szUnits(), "u");
  v->_set_szUnits(nullptr);
  EXPECT_EQ(v->_get_nOptionalMask(), 0);
}

// Random operations against a map from name to number.
TEST_F(CPValueTest, RandomOperationsMatchAModel) {
  // Each step picks one of twelve one-letter names and a number below 1000, then adds, deletes,
  // sets or deletes an attribute, rarely changes type or representation, or checks lookups; the
  // count must match after every step.
  std::mt19937 rng(20261213);
  Val v;
  std::map<std::string, int32_t> model;
  std::map<std::string, int32_t> attrs;
  for (int nStep = 0; nStep < 20000; ++nStep) {
    const std::string strName(1, static_cast<char>('a' + rng() % 12));
    const int32_t l = static_cast<int32_t>(rng() % 1000);
    switch (rng() % 7) {
      case 0:
      case 1:
        v->AddSubvalue(l, strName.c_str(), 0);
        // Flag 0 replaces a same-named sub-value, so the model simply overwrites.
        model[strName] = l;
        break;
      case 2:
        // The delete's answer is checked only for a collection in list form; otherwise only the
        // count check after the step guards it.
        if (v->_get_nSublistRepresentation() == 0 && v->IsCollection())
          EXPECT_EQ(v->DeleteNamedValue(strName.c_str()), model.count(strName) != 0 ? 1 : 0);
        else
          v->DeleteNamedValue(strName.c_str());
        model.erase(strName);
        break;
      case 3: {
        CPValue* pa = NewValue(l);
        v->SetAttribute(strName.c_str(), pa);
        pa->Release();
        // emplace keeps an existing entry, matching SetAttribute keeping the first value of a
        // custom attribute.
        attrs.emplace(strName, l);
        break;
      }
      case 4:
        v->DeleteAttribute(strName.c_str());
        attrs.erase(strName);
        break;
      case 5:
        if (rng() % 50 == 0) {
          // Changing to a scalar type drops every sub-value, so the model is emptied.
          v->SetType(TY_LONG);
          model.clear();
        } else if (rng() % 50 == 0) {
          v->ConvertSublistRepresentation(static_cast<uint8_t>(rng() % 2));
        }
        break;
      default: {
        CPValue* p = v->GetSubvalueByName(strName.c_str());
        auto it = model.find(strName);
        ASSERT_EQ(p != nullptr, it != model.end()) << nStep;
        if (p != nullptr) {
          EXPECT_EQ(p->GetAsLong(), it->second);
        }
        // A custom attribute comes back as the stored object, so it is not released here.
        CPValue* pa = v->GetAttribute(strName.c_str());
        auto ita = attrs.find(strName);
        ASSERT_EQ(pa != nullptr, ita != attrs.end()) << nStep;
        if (pa != nullptr) {
          EXPECT_EQ(pa->GetAsLong(), ita->second);
        }
        break;
      }
    }
    ASSERT_EQ(v->GetSubvalueCount(), model.size()) << nStep;
  }
}
