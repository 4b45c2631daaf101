// NamedObject, EdgeSpec and its pool, relation texts, and the generic
// navigation of Navigable over a small recording graph.
#include <palladin/baseobj/namedobj.h>

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "values_fixture.h"

using namespace palladin;

namespace {

// A node whose links are a plain vector; records every AddRelation.
class GraphNode : public Navigable {
 public:
  // One recorded edge: the relation bits exactly as the EdgeSpec carried them, the name only when
  // the spec is named (nType 1, otherwise empty), and the target.
  struct Link {
    int16_t nRelationType;
    std::string strName;
    GraphNode* pnode;
  };
  // A null name, the default, leaves the node unnamed.
  explicit GraphNode(const char* szName = nullptr) { _set_szName(szName); }
  // Releases only outward targets, mirroring AddRelation, which counts only those. Releasing an
  // inward target would drop a reference this node never took.
  ~GraphNode() override {
    for (Link& l : vLinks)
      if ((l.nRelationType & RT_IN) == 0) l.pnode->Release();
  }

  // Refuses with 0 any Navigable that is not a GraphNode, and returns 1 otherwise. Links keep
  // insertion order, which both the index lookup in TraverseRelation and the cursor walk depend
  // on.
  int16_t AddRelation(Navigable* pnvg, EdgeSpec* pes) override {
    auto* pnode = dynamic_cast<GraphNode*>(pnvg);
    if (pnode == nullptr) return 0;
    // Outward links hold a reference; inward ones do not (no count cycle).
    if ((pes->_get_nRelationType() & RT_IN) == 0) pnode->AddRef();
    vLinks.push_back(
        {pes->_get_nRelationType(), pes->_get_nType() == 1 ? pes->_get_szName() : "", pnode});
    return 1;
  }
  // Matches the target and the exact relation value, RT_IN bit included, and removes only the
  // first match. A 257 link is not removed by a request for 1.
  int16_t RemoveRelation(Navigable* pnvg, EdgeSpec* pes) override {
    for (size_t i = 0; i < vLinks.size(); ++i)
      if (vLinks[i].pnode == pnvg && vLinks[i].nRelationType == pes->_get_nRelationType()) {
        // The link is copied out because erase invalidates the element. The release happens after
        // the erase so the vector no longer refers to a node that may be freed.
        Link l = vLinks[i];
        vLinks.erase(vLinks.begin() + static_cast<long>(i));
        if ((l.nRelationType & RT_IN) == 0) l.pnode->Release();
        return 1;
      }
    return 0;
  }
  // Resolves the spec to a node and removes that node's link of the same relation. It answers 0
  // when nothing matches.
  int16_t RemoveRelation(EdgeSpec* pes) override {
    Navigable* p = TraverseRelation(pes);
    return p != nullptr ? RemoveRelation(p, pes) : 0;
  }
  // nIndex counts only links of the requested relation, so index 0 is the first such link, not
  // vLinks[0]. For example, with links [1 "x", 257 "p", 1 "z"], an index spec with nDX 1 and
  // relation 1 yields z. An nType other than 1 or 2 never matches and gives nullptr.
  Navigable* TraverseRelation(EdgeSpec* pes) override {
    int nIndex = 0;
    for (Link& l : vLinks) {
      if (l.nRelationType != pes->_get_nRelationType()) continue;
      if (pes->_get_nType() == 1 && l.strName == pes->_get_szName()) return l.pnode;
      if (pes->_get_nType() == 2 && nIndex == pes->_get_nDX()) return l.pnode;
      ++nIndex;
    }
    return nullptr;
  }
  // Counts exact relation matches; the name filter is ignored.
  int16_t GetRelatedNodeCount(int16_t nRelationType, const char*) override {
    int16_t n = 0;
    for (Link& l : vLinks) n += l.nRelationType == nRelationType ? 1 : 0;
    return n;
  }
  // Starts the cursor at -1 so the pre-increment in GetNextRelatedNode begins at link 0. The
  // cursor is per node, so a second First on the same node restarts any enumeration in progress.
  Navigable* GetFirstRelatedNode(int16_t nRelationType, const char*) override {
    nCursor = -1;
    nCursorRelation = nRelationType;
    return GetNextRelatedNode();
  }
  // Resumes just past the last hit. At the end it returns nullptr and leaves the cursor at the
  // vector's size.
  Navigable* GetNextRelatedNode() override {
    for (++nCursor; nCursor < static_cast<int>(vLinks.size()); ++nCursor)
      if (vLinks[static_cast<size_t>(nCursor)].nRelationType == nCursorRelation)
        return vLinks[static_cast<size_t>(nCursor)].pnode;
    return nullptr;
  }
  // The new node leaves with one reference, which the caller owns.
  Navigable* CreateInstance() override {
    auto* p = new GraphNode();
    p->AddRef();
    return p;
  }
  void* GetRoot() override { return this; }
  // The void*-based step hooks are inert: stepping and creating answer null, and releasing does
  // nothing.
  void* TraverseStep(void*, EdgeSpec*) override { return nullptr; }
  void* CreateNode(void*, EdgeSpec*) override { return nullptr; }
  void ReleaseNode(void*) override {}
  using Navigable::RemoveRelation;
  using Navigable::TraverseRelation;

  // Public so the tests can inspect the recorded edges directly.
  std::vector<Link> vLinks;
  // Cursor state shared by GetFirstRelatedNode and GetNextRelatedNode.
  int nCursor = -1;
  int16_t nCursorRelation = 0;
};

// Counted node; released at scope end.
struct Ref {
  // A new node starts at count 0, as the local node in UnlinkLeavesAnUncountedNodeAlone shows.
  // Taking one reference here makes the Release in the destructor the one that frees it.
  explicit Ref(const char* sz = nullptr) : p(new GraphNode(sz)) { p->AddRef(); }
  ~Ref() { p->Release(); }
  GraphNode* operator->() const { return p; }
  GraphNode* p;
};

using NamedObjectTest = ValuesTest;
using EdgeSpecTest = ValuesTest;
using NavigableTest = ValuesTest;

}  // namespace

// _get_szName copies the name into the caller's buffer and returns the internal name. When the
// name is null it returns nullptr and leaves the buffer empty. The sized form truncates to size
// minus one characters.
TEST_F(NamedObjectTest, NameLifecycle) {
  Ref n("alpha");
  char sz[16] = "junk";
  EXPECT_STREQ(n->_get_szName(sz), "alpha");
  EXPECT_STREQ(sz, "alpha");
  // Self-assignment of the name reads no freed memory (ASan would stop).
  n->_set_szName(n->_get_szName());
  EXPECT_STREQ(n->_get_szName(), "alpha");
  n->_set_szName(nullptr);
  EXPECT_EQ(n->_get_szName(sz), nullptr);
  EXPECT_STREQ(sz, "");
  n->_set_szName("a-long-name");
  char szSmall[4];
  // sizeof szSmall is 4, so three characters ("a-l") plus the terminator fit and the rest of
  // "a-long-name" is cut.
  n->_get_szName(szSmall, sizeof szSmall);
  EXPECT_STREQ(szSmall, "a-l");
}

// A fresh spec is containment and unnamed (nType 0). SetName switches it to named without losing
// the nDX set by SetIndex, and a later SetIndex leaves the name in place.
TEST_F(EdgeSpecTest, FieldsAndLongTexts) {
  PooledEdgeSpec es;
  EXPECT_EQ(es->_get_nRelationType(), RT_CONTAINMENT);
  EXPECT_EQ(es->_get_nType(), 0);
  es->SetIndex(7);
  es->SetName("n");
  EXPECT_EQ(es->_get_nType(), 1);
  EXPECT_EQ(es->_get_nDX(), 7);
  es->SetIndex(3);
  EXPECT_STREQ(es->_get_szName(), "n");
  // Texts past the former 2,047-character field are kept whole.
  const std::string strLong(5000, 'q');
  es->SetName(strLong.c_str());
  es->_set_szSupplemental(strLong.c_str());
  EXPECT_EQ(strlen(es->_get_szName()), 5000u);
  EXPECT_EQ(strlen(es->_get_szSupplemental()), 5000u);
  // RT_NAMED | RT_IN is 128 + 256 = 384. GetRelationType strips the direction bit, giving 128, and
  // GetRelationDirectedness reports 1 for inward.
  es->_set_nRelationType(static_cast<int16_t>(RT_NAMED | RT_IN));
  EXPECT_EQ(es->GetRelationType(), RT_NAMED);
  EXPECT_EQ(es->GetRelationDirectedness(), 1);
  // The copy keeps the relation value and the full 5,000-character supplemental text.
  EdgeSpec esCopy(*es.get());
  EXPECT_EQ(esCopy._get_nRelationType(), 384);
  EXPECT_EQ(strlen(esCopy._get_szSupplemental()), 5000u);
  // Reuse through the pool starts from the constructed state.
  es->InitializeObject();
  EXPECT_EQ(es->_get_nRelationType(), RT_CONTAINMENT);
  EXPECT_STREQ(es->_get_szName(), "");
}

// The free list holds at most 255 specs. Returning 256 obtained specs fills it to 255, and Recycle
// answers false for the one it refuses.
TEST_F(EdgeSpecTest, PoolReleasesThe256thReturn) {
  Recycler<EdgeSpec>* prec = EdgeSpec::Pool();
  const int nStart = prec->_get_nFreeCount();
  std::vector<EdgeSpec*> v;
  for (int i = 0; i < 256; ++i) v.push_back(prec->Obtain());
  int nRefused = 0;
  // Counts the returns that Recycle answered false.
  for (EdgeSpec* p : v) nRefused += prec->Recycle(p) ? 0 : 1;
  EXPECT_EQ(prec->_get_nFreeCount(), 255);
  EXPECT_EQ(nRefused, 1);
  // Back to the start size.
  while (prec->_get_nFreeCount() > nStart) prec->Obtain()->Release();
}

// Parsing ignores case and accepts '|' or blanks between words, as well as surrounding blanks.
// RT_OUT adds nothing; for example "RT_NAMED|RT_OUT" gives 128. RT_SUMMARY alone yields 264, which
// includes the inward bit 256. Unknown or empty text answers 0 and still stores 256.
TEST_F(NavigableTest, RelationTexts) {
  struct Case {
    const char* szText;
    int16_t nAnswer;
    int16_t nRelation;
  };
  const Case rg[] = {
      {"rt_connection | rt_in", 1, 260},
      {"RT_SUMMARY", 1, 264},
      {"nothing here", 0, 256},
      {"RT_NAMED|RT_OUT", 1, 128},
      {"RT_CONTAINMENT RT_OUT", 1, 1},
      {"  rt_reference   rt_out ", 1, 32},
      {"", 0, 256},
  };
  for (const Case& c : rg) {
    // Seeded with -5 to show the out value is written even when parsing fails.
    int16_t n = -5;
    EXPECT_EQ(Navigable::ConvertString2Relation(c.szText, &n), c.nAnswer) << c.szText;
    EXPECT_EQ(n, c.nRelation) << c.szText;
  }
  char sz[32] = "junk";
  // Outward containment (1) and inward containment (257) have no text: the call answers 0 and
  // leaves an empty string. Named inward (384) is spelled out.
  EXPECT_EQ(Navigable::ConvertRelation2String(1, sz), 0);
  EXPECT_STREQ(sz, "");
  EXPECT_EQ(Navigable::ConvertRelation2String(257, sz), 0);
  EXPECT_EQ(Navigable::ConvertRelation2String(384, sz), 1);
  EXPECT_STREQ(sz, "RT_NAMED | RT_IN");
  // Every text parses back to its value.
  for (int16_t n : {2, 4, 8, 32, 64, 128, 258, 260, 264, 288, 320, 384}) {
    CPString str;
    ASSERT_EQ(Navigable::ConvertRelation2String(n, &str), 1);
    int16_t nBack = 0;
    EXPECT_EQ(Navigable::ConvertString2Relation(str._get_szBuffer(), &nBack), 1);
    EXPECT_EQ(nBack, n);
  }
}

// With the fourth argument 1, the link is made on both nodes. a gets outward 1 named "child", and
// b gets the inward counterpart 257 named "parent". ForgeRelation instead records the given value,
// 257, unchanged on both nodes.
TEST_F(NavigableTest, AddRelatedNodeBothWaysAndForge) {
  Ref a("a"), b("b");
  EXPECT_EQ(a->AddRelatedNode(b.p, 1, 1, "child", "parent"), 1);
  ASSERT_EQ(a->vLinks.size(), 1u);
  EXPECT_EQ(a->vLinks[0].nRelationType, 1);
  EXPECT_EQ(a->vLinks[0].strName, "child");
  ASSERT_EQ(b->vLinks.size(), 1u);
  EXPECT_EQ(b->vLinks[0].nRelationType, 257);
  EXPECT_EQ(b->vLinks[0].strName, "parent");
  Ref c("c"), d("d");
  EXPECT_EQ(c->ForgeRelation(d.p, 257, "sup"), 1);
  EXPECT_EQ(c->vLinks[0].nRelationType, 257);
  EXPECT_EQ(d->vLinks[0].nRelationType, 257);
  // Unlinking removes both directions.
  EXPECT_EQ(a->UnlinkRelatedNode(b.p, 1), 1);
  EXPECT_TRUE(a->vLinks.empty());
  EXPECT_TRUE(b->vLinks.empty());
  // After both directions are gone, a second unlink finds nothing and answers 0.
  EXPECT_EQ(a->UnlinkRelatedNode(b.p, 1), 0);
}

TEST_F(NavigableTest, UnlinkLeavesAnUncountedNodeAlone) {
  // A local node (count 0) reached through inward links that hold no
  // reference: unlinking must neither count nor delete it.
  Ref a("a");
  GraphNode b("b");
  ASSERT_EQ(a->AddRelatedNode(&b, 257, 1, "in", "out"), 1);
  // a's 257 link is inward and takes no reference on b. b's reverse link is outward and counts a,
  // so a stands at 2: Ref's reference plus b's.
  EXPECT_EQ(b._get_nRefCount(), 0);
  EXPECT_EQ(a->_get_nRefCount(), 2);
  EXPECT_EQ(a->UnlinkRelatedNode(&b, 257), 1);
  EXPECT_EQ(b._get_nRefCount(), 0);
  EXPECT_TRUE(b.vLinks.empty());
  EXPECT_TRUE(a->vLinks.empty());
  // Unlinking dropped b's reference to a, back to Ref's single one.
  EXPECT_EQ(a->_get_nRefCount(), 1);
  EXPECT_STREQ(b._get_szName(), "b");
}

// A step is either a string address, which names a child, or a small number, which indexes
// children. -1 ends the path. InternDirectPath creates the missing "a" and "b" and returns the
// last one.
TEST_F(NavigableTest, DirectPaths) {
  Ref root("root");
  static const char szA[] = "a";
  static const char szB[] = "b";
  // The arrays are static so the addresses used as steps stay valid for the whole test.
  const auto step = [](const char* sz) { return reinterpret_cast<intptr_t>(sz); };
  EXPECT_EQ(root->FollowDirectPath(step(szA), step(szB), -1), nullptr);
  Navigable* pb = root->InternDirectPath(step(szA), step(szB), -1);
  ASSERT_NE(pb, nullptr);
  Navigable* pa = root->TraverseRelation("a", 1);
  ASSERT_NE(pa, nullptr);
  EXPECT_EQ(pa->TraverseRelation("b", 1), pb);
  EXPECT_EQ(root->FollowDirectPath(step(szA), step(szB), -1), pb);
  // Index steps: below 1000 an index.
  EXPECT_EQ(root->FollowDirectPath(0, 0, -1), pb);
  EXPECT_EQ(root->FollowDirectPath(999), nullptr);
  // Steps after -1 are ignored.
  EXPECT_EQ(root->FollowDirectPath(step(szA), -1, step(szB)), pa);
}

// In every mode the root itself is never visited. Mode 0 visits direct children only, mode 1
// visits each parent before its children, mode 2 visits children before their parent, and an
// unknown mode (7) visits nothing.
TEST_F(NavigableTest, WalkModes) {
  // root -> x -> y ; root -> z ; all named.
  Ref root("root"), x("x"), y("y"), z("z");
  root->AddRelatedNode(x.p, 1, 0, "x", nullptr);
  x->AddRelatedNode(y.p, 1, 0, "y", nullptr);
  root->AddRelatedNode(z.p, 1, 0, "z", nullptr);
  // Static because the captureless lambdas below must convert to plain function pointers.
  static std::string strOrder;
  const auto Visit = [](void* pv, void*) {
    strOrder += static_cast<Navigable*>(pv)->_get_szName();
  };
  struct Case {
    int16_t nMode;
    const char* szOrder;
  };
  for (const Case& c : {Case{0, "xz"}, Case{1, "xyz"}, Case{2, "yxz"}, Case{7, ""}}) {
    strOrder.clear();
    root->ForEach(static_cast<Navigable::PFNVISIT>(Visit), nullptr, c.nMode, 1, nullptr);
    EXPECT_EQ(strOrder, c.szOrder) << c.nMode;
  }
  // Stop-capable form: fn answering 0 in mode 1 keeps the walk at that node.
  strOrder.clear();
  const auto Stop = [](void* pv, void*) -> int {
    strOrder += static_cast<Navigable*>(pv)->_get_szName();
    return 0;
  };
  // In mode 1, x answers 0, so y below it is skipped, but the walk still moves on to z.
  root->ForEach(static_cast<Navigable::PFNTEST>(Stop), nullptr, 1, 1, nullptr);
  EXPECT_EQ(strOrder, "xz");
  // FirstThat: mode 2 answers the deepest match before its parent.
  const auto Any = [](void*, void*) -> int { return 1; };
  // A test that is always true returns the first node in walk order: y in mode 2 and x in mode 1.
  // A null test in mode 0 also answers the first child, x. Mode 5 finds nothing.
  EXPECT_EQ(root->FirstThat(Any, nullptr, 2, 1, nullptr), y.p);
  EXPECT_EQ(root->FirstThat(Any, nullptr, 1, 1, nullptr), x.p);
  EXPECT_EQ(root->FirstThat(nullptr, nullptr, 0, 1, nullptr), x.p);
  EXPECT_EQ(root->FirstThat(Any, nullptr, 5, 1, nullptr), nullptr);
  const auto IsX = [](void* pv, void*) -> int {
    return strcmp(static_cast<Navigable*>(pv)->_get_szName(), "x") == 0;
  };
  // With IsX as the extra test, x and the y below it are both passed over, so the answer is z.
  EXPECT_EQ(root->FirstThat(Any, nullptr, 2, 1, nullptr, IsX, nullptr), z.p);
  // ForEachThat in mode 2 tests children first.
  strOrder.clear();
  const auto NotX = [](void* pv, void*) -> int {
    return strcmp(static_cast<Navigable*>(pv)->_get_szName(), "x") != 0;
  };
  // x fails NotX yet its child y is still visited, because mode 2 tests children before their
  // parent.
  root->ForEachThat(Visit, nullptr, NotX, nullptr, 2, 1, nullptr);
  EXPECT_EQ(strOrder, "yz");
}

// Both links are outward, so each node holds a reference to the other. The walk never runs out of
// nodes and stops only at kMaxWalkDepth.
TEST_F(NavigableTest, LoopingRelationEndsAtTheDepthLimit) {
  // A connection that loops (a -> b -> a) is walked to the depth limit.
  Ref a("a"), b("b");
  a->AddRelatedNode(b.p, RT_CONNECTION, 0, "b", nullptr);
  b->AddRelatedNode(a.p, RT_CONNECTION, 0, "a", nullptr);
  static int nVisits;
  nVisits = 0;
  a->ForEach([](void*, void*) { ++nVisits; }, nullptr, 1, RT_CONNECTION, nullptr);
  EXPECT_EQ(nVisits, Navigable::kMaxWalkDepth);
  // A test that never matches still ends, at the same depth limit, with nullptr.
  EXPECT_EQ(a->FirstThat([](void*, void*) -> int { return 0; }, nullptr, 2, RT_CONNECTION, nullptr),
            nullptr);
  // Break the count cycle before the scope ends.
  a->UnlinkRelatedNode(b.p, RT_CONNECTION);
  // Each AddRelatedNode above used one-way mode (0), so b's own outward link to a has to be
  // removed separately. Without it, a's count would never reach zero.
  b->RemoveRelation(a.p, RT_CONNECTION, nullptr);
}
