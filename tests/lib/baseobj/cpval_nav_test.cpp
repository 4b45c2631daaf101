// CPValue as a navigable node: relations of each kind, the related-node
// enumeration, references followed from a context, walks by moniker and
// the level names of a value.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/mnkr.h>

#include "cpval_text_fixture.h"
#include "moniker_fixture.h"

namespace {

using palladin::CPString;
using palladin::CPValue;
using palladin::EdgeSpec;
using palladin::Navigable;
using palladin::PalladinMoniker;
using palladin::PooledEdgeSpec;
using value_text_test::Val;

// A node of another class: no relations at all.
class OtherNode : public LinklessNode {};

// root { a: 1, b: "two", c { d: 4 } } with the attributes Color and Size on root.
struct Tree {
  Tree() {
    root->AddSubvalue(static_cast<int32_t>(1), "a", 0);
    root->AddSubvalue("two", "b", 0);
    CPValue* pc = root->InternSubvalue("c");
    pc->AddSubvalue(static_cast<int32_t>(4), "d", 0);
    for (const char* sz : {"Color", "Size"}) {
      auto* pval = new CPValue();
      pval->AddRef();
      pval->Set(sz);
      root->SetAttribute(sz, pval);
      pval->Release();
    }
  }
  Val root;
};

class CpvalNavTest : public ValueTextTest {
 protected:
  void SetUp() override {
    // The pool's steps and the scanners the monikers keep per thread are
    // made once, before the counts are taken.
    palladin::Recycler<EdgeSpec>* prec = EdgeSpec::Pool();
    for (int nRound = 0; nRound < 2; ++nRound) {
      std::vector<EdgeSpec*> v;
      for (int i = 0; i < 32; ++i) v.push_back(prec->Obtain());
      for (EdgeSpec* p : v) prec->Recycle(p);
    }
    {
      PalladinMoniker mnk;
      mnk.Scan("<a>->b");
      mnk.ScanPath("a");
    }
    ValueTextTest::SetUp();
  }
};

TEST_F(CpvalNavTest, TraverseRelationByKindAndSelector) {
  Tree t;
  t.root->_set_pnvgContext(t.root.p);
  PooledEdgeSpec es;
  es->_set_nRelationType(palladin::RT_REFERENCE);
  t.root->AddPseudoRelation("c:d", es.get());
  struct Case {
    int16_t nRelation;
    int nSelector;  // 0 none, 1 name, 2 index
    const char* szName;
    long nIndex;
    const char* szSupplemental;
    const char* szExpected;  // name of the node reached, null for none
  };
  const Case rg[] = {
      {palladin::RT_CONTAINMENT, 0, nullptr, 0, "", "a"},  // kind 0 uses the index
      {palladin::RT_CONTAINMENT, 1, "c", 0, "", "c"},
      {palladin::RT_CONTAINMENT, 2, nullptr, 0, "", "a"},
      {palladin::RT_CONTAINMENT, 2, nullptr, 9, "", nullptr},
      {palladin::RT_CONTAINMENT, 1, "zz", 0, "", nullptr},
      {palladin::RT_NAMED, 1, "Size", 0, "Attr_Size", "Size"},
      {palladin::RT_NAMED, 1, "Size", 0, "Size", nullptr},
      {palladin::RT_NAMED, 1, "Nope", 0, "Attr_Nope", nullptr},
      {palladin::RT_NAMED, 1, "LockStatus", 0, "Attr_LockStatus", nullptr},  // no new value
      {palladin::RT_REFERENCE, 1, "c:d", 0, "", "d"},
      {palladin::RT_REFERENCE, 1, "c:e", 0, "", nullptr},
      {palladin::RT_CREATION, 1, "a", 0, "", nullptr},
  };
  for (const Case& c : rg) {
    PooledEdgeSpec edge;
    edge->_set_nRelationType(c.nRelation);
    // Selector kind 0 (a fresh edge specifier): the index, which is 0.
    if (c.nSelector == 1) {
      edge->SetName(c.szName);
    } else if (c.nSelector == 2) {
      edge->SetIndex(c.nIndex);
    }
    edge->_set_szSupplemental(const_cast<char*>(c.szSupplemental));
    Navigable* pnvg = t.root->TraverseRelation(edge.get());
    SCOPED_TRACE(std::string(c.szName != nullptr ? c.szName : "#") + " kind " +
                 std::to_string(c.nRelation));
    if (c.szExpected == nullptr) {
      EXPECT_EQ(pnvg, nullptr);
    } else {
      ASSERT_NE(pnvg, nullptr);
      if (c.nRelation == palladin::RT_NAMED) {
        EXPECT_EQ(value_text_test::T(dynamic_cast<CPValue*>(pnvg)->GetAsString()), c.szExpected);
      } else {
        EXPECT_STREQ(pnvg->_get_szName(), c.szExpected);
      }
    }
  }
  t.root->_set_pnvgContext(nullptr);
}

TEST_F(CpvalNavTest, AddRelationOfAnotherClassUnderContainmentChangesNothing) {
  Val val;
  OtherNode* pother = new OtherNode();
  pother->AddRef();
  PooledEdgeSpec es;
  es->SetName("x");
  EXPECT_EQ(val->AddRelation(pother, es.get()), 0);
  EXPECT_EQ(val->GetSubvalueCount(), 0u);
  EXPECT_EQ(val->FetchType(), palladin::TY_UNDEFINED);
  pother->Release();
}

TEST_F(CpvalNavTest, ReferencesAreAddedCountedFollowedAndRemoved) {
  Tree t;
  Val holder;
  holder->_set_pnvgContext(t.root.p);
  CPValue* pd = t.root->GetSubvalueByName("c")->GetSubvalueByName("d");
  PooledEdgeSpec es;
  es->_set_nRelationType(palladin::RT_REFERENCE);
  // AddRelation records the node's name as a path from the context.
  EXPECT_EQ(holder->AddRelation(t.root->GetSubvalueByName("a"), es.get()), 1);
  EXPECT_EQ(holder->AddPseudoRelation("c:d", es.get()), 1);
  EXPECT_EQ(holder->AddPseudoRelation("missing", es.get()), 1);
  EXPECT_EQ(holder->GetRelatedNodeCount(palladin::RT_REFERENCE, nullptr), 3);
  // Texts that reach nothing are passed over by the enumeration.
  EXPECT_EQ(holder->GetFirstRelatedNode(palladin::RT_REFERENCE, nullptr),
            static_cast<Navigable*>(t.root->GetSubvalueByName("a")));
  EXPECT_EQ(holder->_get_nEnumKind(), CPValue::kEnumReferences);
  EXPECT_EQ(holder->GetNextRelatedNode(), static_cast<Navigable*>(pd));
  EXPECT_EQ(holder->GetNextRelatedNode(), nullptr);
  EXPECT_EQ(holder->_get_nEnumKind(), CPValue::kEnumNone);
  EXPECT_EQ(holder->GetNextRelatedNode(), nullptr);
  // A copy carries its own reference texts.
  {
    Val copy;
    copy->Copy(*holder);
    EXPECT_EQ(copy->GetReferenceCount(), 3);
    EXPECT_STREQ(copy->GetReferenceText(1), "c:d");
  }
  // Removal by node name and by the edge specifier's name; a second removal finds none.
  EXPECT_EQ(holder->RemoveRelation(t.root->GetSubvalueByName("a"), es.get()), 1);
  es->SetName("c:d");
  EXPECT_EQ(holder->RemoveRelation(es.get()), 1);
  EXPECT_EQ(holder->RemoveRelation(es.get()), 0);
  EXPECT_EQ(holder->GetReferenceCount(), 1);
  EXPECT_STREQ(holder->GetReferenceText(0), "missing");
  // Without a context no reference is followed.
  holder->_set_pnvgContext(nullptr);
  EXPECT_EQ(holder->GetFirstRelatedNode(palladin::RT_REFERENCE, nullptr), nullptr);
  PooledEdgeSpec other;
  other->_set_nRelationType(palladin::RT_NAMED);
  EXPECT_EQ(holder->AddPseudoRelation("x", other.get()), 0);
}

static void CountVisit(void* pv, void* pvCount) {
  (void)pv;
  ++*static_cast<int*>(pvCount);
}

TEST_F(CpvalNavTest, ReferencesThatLoopEndTheWalk) {
  // root.a refers to root.b and back; root.c refers to itself.
  Tree t;
  CPValue* pa = t.root->GetSubvalueByName("a");
  CPValue* pb = t.root->GetSubvalueByName("b");
  CPValue* pc = t.root->GetSubvalueByName("c");
  PooledEdgeSpec es;
  es->_set_nRelationType(palladin::RT_REFERENCE);
  for (CPValue* p : {pa, pb, pc}) p->_set_pnvgContext(t.root.p);
  pa->AddPseudoRelation("b", es.get());
  pb->AddPseudoRelation("a", es.get());
  pc->AddPseudoRelation("c", es.get());
  es->SetName("c");
  EXPECT_EQ(pc->TraverseRelation(es.get()), static_cast<Navigable*>(pc));
  EXPECT_EQ(pc->GetFirstRelatedNode(palladin::RT_REFERENCE, nullptr), static_cast<Navigable*>(pc));
  for (CPValue* p : {pa, pc}) {
    int nVisits = 0;
    p->ForEach(CountVisit, &nVisits, 1, palladin::RT_REFERENCE, nullptr, nullptr, nullptr, nullptr);
    EXPECT_GT(nVisits, 0);
  }
  for (CPValue* p : {pa, pb, pc}) p->_set_pnvgContext(nullptr);
}

TEST_F(CpvalNavTest, EnumerationKindsAndAttributes) {
  Tree t;
  struct Case {
    int16_t nRelation;
    const char* szName;
    int nExpected;  // nodes enumerated
    int16_t nKind;  // kind after the first node
  };
  const Case rg[] = {
      {palladin::RT_CONTAINMENT, nullptr, 3, CPValue::kEnumSubvalues},
      {palladin::RT_NAMED, "Attr", 2, CPValue::kEnumAttributes},
      {palladin::RT_NAMED, "Size", 0, CPValue::kEnumNone},
      {palladin::RT_NAMED, nullptr, 0, CPValue::kEnumNone},
      {palladin::RT_REFERENCE, nullptr, 0, CPValue::kEnumNone},
      {palladin::RT_SUMMARY, nullptr, 0, CPValue::kEnumNone},
  };
  for (const Case& c : rg) {
    SCOPED_TRACE(c.nRelation);
    int n = 0;
    Navigable* pnvg = t.root->GetFirstRelatedNode(c.nRelation, c.szName);
    EXPECT_EQ(t.root->_get_nEnumKind(), c.nKind);
    for (; pnvg != nullptr && n < 10; pnvg = t.root->GetNextRelatedNode()) ++n;
    EXPECT_EQ(n, c.nExpected);
    EXPECT_EQ(t.root->_get_nEnumKind(), CPValue::kEnumNone);
  }
  EXPECT_EQ(t.root->GetClass(), 3);
  EXPECT_EQ(t.root->GetSubClass(), palladin::TY_COLLECTION);
}

TEST_F(CpvalNavTest, MonikersInternFindAndDetach) {
  Tree t;
  PalladinMoniker mnk;
  mnk.Scan("x:c:e:f");
  EXPECT_EQ(t.root->GetSubvalue(&mnk), nullptr);
  EXPECT_EQ(t.root->GetSubvalueByName("c")->GetSubvalueByName("e"), nullptr);
  CPValue* pf = t.root->InternSubvalue(&mnk);
  ASSERT_NE(pf, nullptr);
  EXPECT_STREQ(pf->_get_szName(), "f");
  EXPECT_EQ(t.root->GetSubvalue(&mnk), pf);
  // From any value of the tree the walk starts at the root.
  EXPECT_EQ(t.root->GetSubvalueByName("a")->GetSubvalue(&mnk), pf);
  PalladinMoniker byIndex;
  byIndex.Scan("x:c[0]");
  EXPECT_STREQ(t.root->GetSubvalue(&byIndex)->_get_szName(), "d");
  CPValue* pdetached = t.root->DeleteSubvalue(&mnk);
  ASSERT_EQ(pdetached, pf);
  EXPECT_EQ(pdetached->_get_pvalParent(), nullptr);
  EXPECT_EQ(t.root->GetSubvalue(&mnk), nullptr);
  pdetached->Release();
  EXPECT_EQ(t.root->InternSubvalue(static_cast<PalladinMoniker*>(nullptr)), nullptr);
  EXPECT_EQ(t.root->DeleteSubvalue(nullptr), nullptr);
}

TEST_F(CpvalNavTest, ThisValuesMonikerNamesEachLevel) {
  Val root;
  CPValue* pb = root->InternSubvalue("b");
  CPValue* pc = pb->InternSubvalue("c");
  CPString str;
  EXPECT_EQ(pc->BuildThisValuesMoniker(&str), 1);
  EXPECT_EQ(value_text_test::T(str), "[]:b:c");
  Val out;
  EXPECT_EQ(pc->BuildThisValuesMoniker(out.p), 1);
  ASSERT_EQ(out->GetSubvalueCount(), 3u);
  EXPECT_EQ(value_text_test::T(out->GetSubvalueByIndex(0)->GetAsString()), "[]");
  EXPECT_EQ(value_text_test::T(out->GetSubvalueByIndex(2)->GetAsString()), "c");
  // The buffer form is bounded and reports the whole length.
  char sz[5];
  memset(sz, 'Z', sizeof sz);
  EXPECT_EQ(pc->BuildThisValuesMoniker(sz, sizeof sz), 6u);
  EXPECT_STREQ(sz, "[]:b");
  EXPECT_EQ(pc->BuildThisValuesMoniker(static_cast<char*>(nullptr), 5), 0u);
  EXPECT_EQ(pc->BuildThisValuesMoniker(static_cast<CPValue*>(nullptr)), 0);
  EXPECT_EQ(root->BuildThisValuesMoniker(&str), 1);
  EXPECT_EQ(value_text_test::T(str), "[]");
}

}  // namespace
