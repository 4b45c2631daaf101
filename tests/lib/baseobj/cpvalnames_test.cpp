// CPValue lookups by name: tree keys that share their values' name buffers,
// renames of held values, the name index of the list form, and a
// randomized check of both forms against a walk by position; lookups by
// position against a model.
#include <palladin/baseobj/cpval.h>

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "values_fixture.h"

using namespace palladin;

namespace {

struct Val {
  Val() : p(new CPValue()) { p->AddRef(); }
  ~Val() { p->Release(); }
  CPValue* operator->() const { return p; }
  CPValue* p;
};

// The first sub-value of that name in position order, or null.
CPValue* FirstNamed(CPValue* pval, const char* szName) {
  for (uint32_t i = 0; i < pval->GetSubvalueCount(); ++i) {
    CPValue* p = pval->GetSubvalueByIndex(i);
    if (p->_get_szName() != nullptr && strcmp(p->_get_szName(), szName) == 0) return p;
  }
  return nullptr;
}

// The names in position order, "-" for a value without one.
std::string Names(CPValue* pval) {
  std::string str;
  for (uint32_t i = 0; i < pval->GetSubvalueCount(); ++i) {
    const char* sz = pval->GetSubvalueByIndex(i)->_get_szName();
    str += sz != nullptr ? sz : "-";
    str += " ";
  }
  return str;
}

// Records the rename calls; optionally takes the old buffers over.
class Watched : public NamedObject {
 public:
  bool vnameChanged(char* pcOld) noexcept override {
    vstrSeen.push_back(std::string(pcOld != nullptr ? pcOld : "(null)") + ">" +
                       (_get_szName() != nullptr ? _get_szName() : "(null)"));
    if (!bKeep || pcOld == nullptr) return false;
    vpcKept.push_back(pcOld);
    return true;
  }
  ~Watched() override {
    for (char* pc : vpcKept) free(pc);
  }
  bool bKeep = false;
  std::vector<std::string> vstrSeen;
  std::vector<char*> vpcKept;
};

using CPValueNamesTest = ValuesTest;

}  // namespace

TEST_F(CPValueNamesTest, RenameReportsTheOldBufferAfterTheNewNameIsInPlace) {
  auto* pw = new Watched();
  pw->AddRef();
  pw->_set_szName("a");
  pw->bKeep = true;
  const char* pcA = pw->_get_szName();
  pw->_set_szName("b");
  pw->_set_szName(nullptr);
  ASSERT_EQ(pw->vstrSeen.size(), 3u);
  EXPECT_EQ(pw->vstrSeen[0], "(null)>a");
  EXPECT_EQ(pw->vstrSeen[1], "a>b");
  EXPECT_EQ(pw->vstrSeen[2], "b>(null)");
  // Taken over: still readable (the sanitizer would stop on a freed one).
  ASSERT_EQ(pw->vpcKept.size(), 2u);
  EXPECT_EQ(pw->vpcKept[0], pcA);
  EXPECT_STREQ(pw->vpcKept[0], "a");
  EXPECT_STREQ(pw->vpcKept[1], "b");
  pw->Release();
}

TEST_F(CPValueNamesTest, NameHashFollowsEveryRename) {
  Val v;
  EXPECT_EQ(v->_get_ulNameHash(), CPValue::NameHash(nullptr));
  for (const char* sz : {"alpha", "", "beta", "alpha"}) {
    v->_set_szName(sz);
    EXPECT_EQ(v->_get_ulNameHash(), CPValue::NameHash(sz)) << sz;
  }
  EXPECT_NE(CPValue::NameHash("node1"), CPValue::NameHash("node2"));
  EXPECT_NE(CPValue::NameHash(""), CPValue::NameHash(nullptr));
  Val w;
  w->AddSubvalue(int32_t{1}, "x", 0)->_set_szName(nullptr);
  EXPECT_EQ(w->GetSubvalueByIndex(0)->_get_ulNameHash(), CPValue::NameHash(nullptr));
}

TEST_F(CPValueNamesTest, TreeFormRenameKeepsThePositionAndFindsTheNewName) {
  Val v;
  v->ConvertSublistRepresentation(1);
  for (const char* sz : {"d", "b", "a", "c", "e"}) v->AddSubvalue(sz, sz, 0);
  CPValue* pc = v->GetSubvalueByName("c");
  ASSERT_NE(pc, nullptr);
  // The key was c's own name buffer: it must outlive the rename.
  pc->_set_szName("zz");
  EXPECT_EQ(Names(v.p), "a b zz d e ");
  EXPECT_EQ(v->GetSubvalueByName("zz"), pc);
  EXPECT_EQ(v->GetSubvalueByName("c"), nullptr);
  // A new "c" does not replace the renamed value under its old key.
  CPValue* pcNew = v->AddSubvalue("c2", "c", 0);
  EXPECT_EQ(v->GetSubvalueCount(), 6u);
  EXPECT_EQ(v->GetSubvalueByName("c"), pcNew);
  EXPECT_EQ(v->GetSubvalueByName("zz"), pc);
  // Renamed onto a taken name: the value keyed by that name stays the answer.
  CPValue* pb = v->GetSubvalueByName("b");
  v->GetSubvalueByName("e")->_set_szName("b");
  EXPECT_EQ(v->GetSubvalueByName("b"), pb);
  EXPECT_EQ(v->DeleteNamedValue("zz"), 1);
  EXPECT_EQ(v->GetSubvalueByName("zz"), nullptr);
  EXPECT_EQ(v->DeleteValue(pb), 1);
  EXPECT_STREQ(v->GetSubvalueByName("b")->GetAsString()._get_szBuffer(), "e");
  EXPECT_EQ(v->GetSubvalueCount(), 4u);
  // Back to the list form and again to the tree: keys from the names now.
  v->ConvertSublistRepresentation(0);
  v->ConvertSublistRepresentation(1);
  EXPECT_EQ(Names(v.p), "a b c d ");
}

TEST_F(CPValueNamesTest, RenamingDuringAWalkVisitsEveryValueOnce) {
  for (uint8_t nForm : {0, 1}) {
    Val v;
    v->ConvertSublistRepresentation(nForm);
    for (const char* sz : {"m", "c", "x", "a", "q"}) v->AddSubvalue(sz, sz, 0);
    std::string strSeen;
    for (CPValue* p = v->GetFirstSubvalue(); p != nullptr; p = v->GetNextSubvalue()) {
      strSeen += p->_get_szName();
      const std::string strUpper(1, static_cast<char>(p->_get_szName()[0] - 'a' + 'A'));
      p->_set_szName(strUpper.c_str());
    }
    EXPECT_EQ(strSeen, nForm == 0 ? "mcxaq" : "acmqx");
    for (const char* sz : {"M", "C", "X", "A", "Q"}) {
      EXPECT_NE(v->GetSubvalueByName(sz), nullptr) << sz;
    }
  }
}

TEST_F(CPValueNamesTest, KeptScalarOfAPromotionIsFoundAfterARename) {
  for (uint8_t nForm : {0, 1}) {
    Val v;
    v->ConvertSublistRepresentation(nForm);
    v->SetValue(int32_t{5});
    v->PromoteToCollection(1);
    for (int i = 0; i < 10; ++i) v->AddSubvalue(int32_t{i}, ("n" + std::to_string(i)).c_str(), 0);
    EXPECT_NE(v->GetSubvalueByName("n9"), nullptr);
    // The kept copy has no parent link, so its holder hears nothing of it.
    CPValue* pKept = nullptr;
    for (uint32_t i = 0; i < v->GetSubvalueCount(); ++i)
      if (v->GetSubvalueByIndex(i)->_get_pvalParent() == nullptr) pKept = v->GetSubvalueByIndex(i);
    ASSERT_NE(pKept, nullptr);
    pKept->_set_szName("kept");
    EXPECT_EQ(v->GetSubvalueByName("kept"), pKept) << int(nForm);
    EXPECT_EQ(v->GetSubvalueByName("kept")->GetAsLong(), 5);
  }
}

TEST_F(CPValueNamesTest, ListFormFindsTheFirstOfDuplicateNames) {
  // Short lists are walked, longer ones indexed: both answer alike.
  for (int nCount : {3, 8, 40}) {
    Val v;
    for (int i = 0; i < nCount; ++i)
      v->AddSubvalue(int32_t{i}, ("v" + std::to_string(i)).c_str(), 0);
    for (int i = 0; i < nCount; ++i) {
      CPValue* p = v->GetSubvalueByName(("v" + std::to_string(i)).c_str());
      ASSERT_NE(p, nullptr) << nCount << " " << i;
      EXPECT_EQ(p->GetAsLong(), i);
    }
    EXPECT_EQ(v->GetSubvalueByName("v"), nullptr);
    EXPECT_EQ(v->GetSubvalueByName(""), nullptr);
    // The last one takes the first one's name: the first stays the answer
    // until it goes.
    CPValue* pLast = v->GetSubvalueByIndex(static_cast<uint32_t>(nCount - 1));
    pLast->_set_szName("v0");
    EXPECT_EQ(v->GetSubvalueByName("v0")->GetAsLong(), 0) << nCount;
    EXPECT_EQ(v->GetSubvalueByName(("v" + std::to_string(nCount - 1)).c_str()), nullptr);
    EXPECT_EQ(v->DeleteIndexedValue(0), 1);
    EXPECT_EQ(v->GetSubvalueByName("v0"), pLast) << nCount;
    // Unnamed and empty names: an empty name is found, a null one never.
    CPValue* pUnnamed = v->AddSubvalue(int32_t{-1}, nullptr, 0);
    EXPECT_EQ(v->GetSubvalueByName(""), nullptr);
    pUnnamed->_set_szName("");
    EXPECT_EQ(v->GetSubvalueByName(""), pUnnamed) << nCount;
    // Replacing keeps one value per name.
    v->AddSubvalue(int32_t{99}, "v1", 0);
    EXPECT_EQ(FirstNamed(v.p, "v1")->GetAsLong(), 99);
    EXPECT_EQ(v->GetSubvalueByName("v1")->GetAsLong(), 99);
  }
}

TEST_F(CPValueNamesTest, RandomChangesMatchAWalkByPosition) {
  std::mt19937 rng(1213);
  for (uint8_t nStartForm : {0, 1}) {
    Val v;
    v->ConvertSublistRepresentation(nStartForm);
    const auto Name = [&] { return std::string(1, static_cast<char>('a' + rng() % 20)); };
    for (int nStep = 0; nStep < 6000; ++nStep) {
      const std::string strName = Name();
      const uint32_t nCount = v->GetSubvalueCount();
      switch (rng() % 8) {
        case 0:
        case 1:
        case 2: {
          const bool bUnnamed = rng() % 12 == 0;
          v->AddSubvalue(static_cast<int32_t>(nStep), bUnnamed ? nullptr : strName.c_str(),
                         static_cast<int16_t>(rng() % 4 == 0));
          break;
        }
        case 3:
          v->DeleteNamedValue(strName.c_str());
          break;
        case 4:
          if (nCount > 0) v->DeleteIndexedValue(static_cast<int16_t>(rng() % nCount));
          break;
        case 5:
        case 6:
          if (nCount > 0) {
            CPValue* p = v->GetSubvalueByIndex(rng() % nCount);
            const uint32_t n = rng() % 20;
            p->_set_szName(n == 0 ? nullptr : n == 1 ? "" : strName.c_str());
          }
          break;
        default:
          if (rng() % 40 == 0) {
            v->ConvertSublistRepresentation(static_cast<uint8_t>(rng() % 2));
          } else if (rng() % 60 == 0) {
            // Handed out: the list form gives up its index for good.
            ASSERT_NE(v->_get_plstValues(), nullptr);
          } else if (rng() % 80 == 0) {
            v->DeleteAllSubvalues();
          }
          break;
      }
      for (int nProbe = 0; nProbe < 3; ++nProbe) {
        const std::string strProbe = nProbe == 2 ? std::string() : Name();
        CPValue* pFound = v->GetSubvalueByName(strProbe.c_str());
        CPValue* pFirst = FirstNamed(v.p, strProbe.c_str());
        if (v->_get_nSublistRepresentation() == 0) {
          ASSERT_EQ(pFound, pFirst) << nStep << " " << strProbe;
        } else {
          // The tree form answers the value keyed by the name when there is
          // one, which need not be the first in key order.
          ASSERT_EQ(pFound != nullptr, pFirst != nullptr) << nStep << " " << strProbe;
          if (pFound != nullptr) {
            ASSERT_STREQ(pFound->_get_szName(), strProbe.c_str()) << nStep;
            ASSERT_EQ(pFound->_get_pvalParent(), v.p);
          }
        }
      }
      if (nStep % 97 == 0) {
        for (uint32_t i = 0; i < v->GetSubvalueCount(); ++i) {
          CPValue* p = v->GetSubvalueByIndex(i);
          ASSERT_EQ(p->_get_ulNameHash(), CPValue::NameHash(p->_get_szName())) << nStep;
          ASSERT_EQ(p->_get_pvalParent(), v.p) << nStep;
        }
      }
    }
  }
}

TEST_F(CPValueNamesTest, LookupsByPositionFollowAppendsRemovalsAndClears) {
  Val v;
  std::mt19937 rng(11);
  std::vector<CPValue*> vModel;
  int nNext = 0;
  for (int nStep = 0; nStep < 3000; ++nStep) {
    const uint32_t nOp = rng() % 100;
    if (nOp < 65 || vModel.empty()) {
      // Unique names (or none): an addition never replaces a sibling.
      const std::string strName = "n" + std::to_string(nNext);
      vModel.push_back(
          v->AddSubvalue(int32_t{nNext}, (nNext % 3) != 0 ? strName.c_str() : nullptr, 0));
      ++nNext;
    } else if (nOp < 99) {
      const size_t k = rng() % vModel.size();
      ASSERT_EQ(v->DeleteValue(vModel[k]), 1);
      vModel.erase(vModel.begin() + static_cast<long>(k));
    } else {
      v->DeleteAllSubvalues();
      vModel.clear();
    }
    ASSERT_EQ(v->GetSubvalueCount(), vModel.size());
    EXPECT_EQ(v->GetSubvalueByIndex(static_cast<uint32_t>(vModel.size())), nullptr);
    if (!vModel.empty()) {
      const size_t k = rng() % vModel.size();
      ASSERT_EQ(v->GetSubvalueByIndex(static_cast<uint32_t>(k)), vModel[k]) << nStep;
    }
  }
  while (vModel.size() < 20) vModel.push_back(v->AddSubvalue(int32_t{nNext++}, nullptr, 0));
  // Lookups by position leave a walk's cursor alone, in long and short lists.
  for (size_t nKeep : {vModel.size(), size_t{5}}) {
    while (vModel.size() > nKeep) {
      v->DeleteValue(vModel.back());
      vModel.pop_back();
    }
    size_t i = 0;
    for (CPValue* p = v->GetFirstSubvalue(); p != nullptr; p = v->GetNextSubvalue(), ++i) {
      ASSERT_LT(i, vModel.size());
      EXPECT_EQ(p, vModel[i]);
      EXPECT_EQ(v->GetSubvalueByIndex(static_cast<uint32_t>((i * 7) % vModel.size())),
                vModel[(i * 7) % vModel.size()]);
    }
    EXPECT_EQ(i, vModel.size());
  }
}
