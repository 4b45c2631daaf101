// PMoniker and PalladinMoniker: scanning, printing, copying, Concat, and the
// walks (FollowPath, TraversePath, ReleasePath, Navigable::FollowPath) over
// CPValue trees.
#include <palladin/baseobj/mnkr.h>

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <palladin/baseobj/cpval.h>

#include "moniker_fixture.h"

using namespace palladin;

namespace {

// The steps as one text: "name" for a name step, "#n" for an index step,
// "@name/type/supplemental" for a name step of another relation type,
// separated by "|".
std::string Steps(const PMoniker& mnk) {
  // Builds the text by appending '|' before every step and cutting the first one off at the end.
  // For "p" the steps are an empty item step and "p": the text grows to "|", then "||p", and is
  // returned as "|p". An unnamed item step therefore always shows as a leading '|'.
  std::string str;
  // Without this return, substr(1) on the empty text would throw std::out_of_range.
  if (mnk.StepCount() == 0) return str;
  // The callback gets each EdgeSpec and the output string as untyped pointers. The text is the
  // second argument of ForEachStep.
  mnk.ForEachStep(
      [](void* pvStep, void* pvOut) {
        auto* pes = static_cast<EdgeSpec*>(pvStep);
        auto* pstr = static_cast<std::string*>(pvOut);
        *pstr += '|';
        // A step of type 2 is printed by its index, as "#n".
        if (pes->_get_nType() == 2) {
          *pstr += "#" + std::to_string(pes->_get_nDX());
        } else if (pes->_get_nRelationType() != RT_CONTAINMENT) {
          *pstr += std::string("@") + pes->_get_szName() + "/" +
                   std::to_string(pes->_get_nRelationType()) + "/" + pes->_get_szSupplemental();
        } else {
          *pstr += pes->_get_szName();
        }
      },
      &str, 0);
  return str.substr(1);
}

// The buffer text is copied into a std::string within the same full expression, so the result does
// not depend on the temporary that BuildMonikerString returns.
std::string Printed(const PalladinMoniker& mnk) {
  return mnk.BuildMonikerString()._get_szBuffer();
}

// Answers the code of a palladin Exception thrown by fn, or 0 when fn returns normally. Exceptions
// of any other type reach gtest unchanged.
int16_t CodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e._get_nException();
  }
  return 0;
}

// A counted value released at scope end.
struct Val {
  // The one reference taken here is dropped in the destructor. TraversePath later expects the
  // root's count to rise from 1 to 2.
  Val() : p(new CPValue()) { p->AddRef(); }
  ~Val() { p->Release(); }
  CPValue* operator->() const { return p; }
  CPValue* p;
};

// root { a { b = 5, c { d = 7 }, i = 1 }, list { 10, 20, 30 }, idx = 2 }
struct Tree {
  Tree() {
    CPValue* a = root->AddSubvalue(new CPValue(), "a", 0);
    b = a->AddSubvalue(int32_t{5}, "b", 0);
    CPValue* c = a->AddSubvalue(new CPValue(), "c", 0);
    c->AddSubvalue(int32_t{7}, "d", 0);
    a->AddSubvalue(int32_t{1}, "i", 0);
    CPValue* list = root->AddSubvalue(new CPValue(), "list", 0);
    // The list items get no names, so only index steps reach them.
    for (int32_t l : {10, 20, 30}) list->AddSubvalue(l, nullptr, 0);
    // "idx" is read as an index by ScanPath's bracket lookups ("list[idx]" gives #2) and by
    // FollowPath ("list[idx]" reaches 30).
    root->AddSubvalue(int32_t{2}, "idx", 0);
  }
  // Looks "a" up by name on every call, so it sees nodes that were detached or created after the
  // tree was built.
  CPValue* A() const { return root->GetSubvalueByName("a"); }
  Val root;
  // The value node "b" (5), kept for direct access.
  CPValue* b = nullptr;
};

// --- PalladinMoniker::Scan and ScanPath

struct ScanCase {
  const char* szText;
  // Selects ScanPath instead of Scan. The two forms split the same text differently.
  bool bPathForm;
  int nSpecified;
  int nIndirection;
  int nFetchHandle;
  // The expected output of Steps for the scanned moniker.
  const char* szSteps;
  const char* szPrinted;  // null: not printed back
};

TEST_F(MonikerTest, ScanGivesStepsFlagsAndPrintsBack) {
  // "a[2].b" shows that a '.' step becomes a name step of relation type 128 with supplemental
  // "Attr_b" and prints back as ":b". A lone "<obj>" or "[obj]" sets the fetch-handle flag, leaves
  // no steps and prints as "".
  const ScanCase rg[] = {
      {"<obj>->x:y[3]", false, 1, 0, 0, "obj|x|y|#3", "<obj>->x:y[3]"},
      {"[a:b]->c", false, 1, 1, 0, "a:b|c", "[a:b]->c"},
      {"[a:b]->c:d[12]:e", false, 1, 1, 0, "a:b|c|d|#12|e", "[a:b]->c:d[12]:e"},
      {"a[2].b", false, 0, 0, 0, "|a|#2|@b/128/Attr_b", "a[2]:b"},
      {"p", false, 0, 0, 0, "|p", "p"},
      {"<obj>", false, 1, 0, 1, "", ""},
      {"[obj]", false, 1, 1, 1, "", ""},
      {"x-y z:w/v[-1]", false, 0, 0, 0, "|x-y z|w/v|#-1", "x-y z:w/v[-1]"},
      // The path form keeps the item alone, has no empty item step and
      // takes only ':' and '[' steps.
      {"<obj>", true, 1, 0, 1, "obj", nullptr},
      {"<obj>->x:y[3].z", true, 1, 0, 0, "obj|x|y|#3", nullptr},
      {"x:y[4]", true, 0, 0, 0, "x|y|#4", nullptr},
  };
  for (const ScanCase& c : rg) {
    SCOPED_TRACE(c.szText);
    PalladinMoniker mnk;
    // Both Scan and ScanPath answer 1 on success.
    EXPECT_EQ(c.bPathForm ? mnk.ScanPath(c.szText) : mnk.Scan(c.szText), 1);
    EXPECT_EQ(mnk._get_bItemSpecified(), c.nSpecified);
    EXPECT_EQ(mnk._get_bItemIndirection(), c.nIndirection);
    EXPECT_EQ(mnk._get_bFetchItemHandle(), c.nFetchHandle);
    EXPECT_EQ(Steps(mnk), c.szSteps);
    if (c.szPrinted != nullptr) {
      EXPECT_EQ(Printed(mnk), c.szPrinted);
    }
  }
}

// Each text is scanned twice, once by direct reading and once by the scanner. Both must agree on
// the thrown code, the steps and all three flags, including for texts the direct reading hands on
// to the scanner.
TEST_F(MonikerTest, CommonTextsReadDirectlyAsTheScannerReadsThem) {
  const char* rg[] = {
      "<obj>->x:y[3]",
      "[a:b]->c:d[12]:e",
      "a[2].b",
      "p",
      "<obj>",
      "[obj]",
      "a.b:c-d[-7]",
      "x[123456789]:y",
      "<o_1>->p_2:q/r;s,t",
      "[a:b:c]->d",
      // Texts the direct reading leaves to the scanner.
      "x[0012]",
      "x[1e3]",
      "x[2].5",
      "x y:z",
      "<obj>abc",
      "<obj>-5",
      "x:\"q r\"",
      "x:if",
      "if:x",
      "x[1234567890]",
      "x[0x10]",
      "x:7",
      "x[a]",
      "\tx",
      "x:y]",
      "<obj]",
      "<obj>-x",
  };
  for (const char* sz : rg) {
    SCOPED_TRACE(sz);
    PalladinMoniker mnkDirect;
    PalladinMoniker mnkScanner;
    const int16_t nDirect = CodeOf([&] { mnkDirect.Scan(sz); });
    // The static switch forces the scanner for this one scan. CodeOf catches its Exception, so the
    // switch is always set back before the next text.
    PalladinMoniker::_set_bDirectScan(false);
    const int16_t nScanner = CodeOf([&] { mnkScanner.Scan(sz); });
    PalladinMoniker::_set_bDirectScan(true);
    EXPECT_EQ(nDirect, nScanner);
    EXPECT_EQ(Steps(mnkDirect), Steps(mnkScanner));
    EXPECT_EQ(mnkDirect._get_bItemSpecified(), mnkScanner._get_bItemSpecified());
    EXPECT_EQ(mnkDirect._get_bItemIndirection(), mnkScanner._get_bItemIndirection());
    EXPECT_EQ(mnkDirect._get_bFetchItemHandle(), mnkScanner._get_bFetchItemHandle());
  }
}

// "p" gives two steps, an empty item step and the parent "p". Only the names after the parent
// count as sub-values.
TEST_F(MonikerTest, ScanWithoutSubvalueSteps) {
  PalladinMoniker mnk;
  mnk.Scan("p");
  EXPECT_EQ(mnk.StepCount(), 2);
  EXPECT_EQ(mnk.HasSubvalues(), 0);
  EXPECT_EQ(mnk.GetFirstSubval(), nullptr);
  mnk.Scan("p:q");
  EXPECT_EQ(mnk.HasSubvalues(), 1);
  ASSERT_NE(mnk.GetFirstSubval(), nullptr);
  EXPECT_STREQ(mnk.GetFirstSubval()->_get_szName(), "q");
  // "p:q" has a single sub-value, so the walk ends after "q".
  EXPECT_EQ(mnk.GetNextSubval(), nullptr);
}

// Observed codes: 214 for empty, blank or cut-off texts; 271 for '<' closed by ']'; 270 for '['
// closed by '>'; 292 for an unclosed quote.
TEST_F(MonikerTest, ScanErrors) {
  const struct {
    const char* szText;
    int16_t nCode;
  } rg[] = {
      {"", 214},      {"   ", 214},     {"<obj]", 271},  {"<obj>-x", 214},
      {"[obj>", 270}, {"<obj>->", 214}, {"x:", 214},     {"x[", 214},
      {"<", 214},     {"a[1].", 214},   {"[a:b]-", 214}, {"\"open", 292},
  };
  for (const auto& c : rg) {
    SCOPED_TRACE(c.szText);
    PalladinMoniker mnk;
    EXPECT_EQ(CodeOf([&] { mnk.Scan(c.szText); }), c.nCode);
  }
  PalladinMoniker mnk;
  // A 300-character name throws 274. The same moniker is then reused for the scans below.
  EXPECT_EQ(CodeOf([&] { mnk.Scan(std::string(300, 'w').c_str()); }), 274);
  // A scan that throws inside a square-bracket item leaves ':' a separator
  // for the next text.
  EXPECT_EQ(CodeOf([&] { mnk.Scan("[a:b"); }), 214);
  EXPECT_EQ(CodeOf([&] { mnk.Scan("[a:b>"); }), 270);
  // If the failed bracketed scans had left ':' inside an item, this text would come back as a
  // single step.
  mnk.Scan("a:b");
  EXPECT_EQ(Steps(mnk), "|a|b");
}

// A second Scan drops all steps of the first. The item flag of "<obj>->x:y[3]" stays set, yet
// printing follows the new steps.
TEST_F(MonikerTest, ScanReplacesTheStepsOfAnEarlierText) {
  PalladinMoniker mnk;
  mnk.Scan("<obj>->x:y[3]");
  mnk.Scan("p:q");
  EXPECT_EQ(Steps(mnk), "|p|q");
  // The flags of the earlier text stay until Clear.
  EXPECT_EQ(mnk._get_bItemSpecified(), 1);
  EXPECT_EQ(Printed(mnk), "p:q");
  mnk.Clear();
  EXPECT_EQ(mnk._get_bItemSpecified(), 0);
  EXPECT_EQ(mnk.StepCount(), 0);
}

// --- Printing

TEST_F(MonikerTest, PrintsBothStringFormsAndBoundedAreas) {
  PalladinMoniker mnk;
  mnk.Scan("<obj>->x:y[3]");
  // The first part runs through the parent step and the last part holds the sub-value steps, so
  // the two halves rebuild the whole text.
  EXPECT_STREQ(mnk.BuildFirstPartOfMonikerString()._get_szBuffer(), "<obj>->x");
  EXPECT_STREQ(mnk.BuildLastPartOfMonikerString()._get_szBuffer(), ":y[3]");
  // Form 1 prints item and parent together in brackets, joined by '@'. With no item this gives
  // "[@p]:q".
  mnk._set_nStringForm(1);
  EXPECT_EQ(Printed(mnk), "[obj@x]:y[3]");
  mnk.Scan("p:q");
  EXPECT_EQ(Printed(mnk), "[@p]:q");

  mnk._set_nStringForm(2);
  mnk.Scan("[a:b]->c:d[12]:e");
  const std::string strWhole = "[a:b]->c:d[12]:e";
  for (size_t nSize : {size_t{0}, size_t{1}, size_t{5}, strWhole.size(), strWhole.size() + 1}) {
    SCOPED_TRACE(nSize);
    char rgc[32];
    memset(rgc, 'Z', sizeof rgc);
    // Like snprintf, the call answers the full length whatever the area size. It writes at most
    // nSize-1 characters plus a terminator, for example "[a:b" for nSize 5, and nothing at all for
    // nSize 0.
    EXPECT_EQ(mnk.BuildMonikerString(rgc, nSize), strWhole.size());
    if (nSize > 0) {
      EXPECT_EQ(std::string(rgc), strWhole.substr(0, nSize - 1));
    }
    EXPECT_EQ(rgc[nSize], 'Z');  // nothing written past the area
  }
  char rgc[8];
  // The first part "[a:b]->c" has 8 characters. An 8-byte area holds 7 of them plus the
  // terminator, so the call answers 8 and the area holds "[a:b]->". The last part ":d[12]:e" below
  // is cut the same way.
  EXPECT_EQ(mnk.BuildFirstPartOfMonikerString(rgc, sizeof rgc), 8u);
  EXPECT_STREQ(rgc, "[a:b]->");
  EXPECT_EQ(mnk.BuildLastPartOfMonikerString(rgc, sizeof rgc), 8u);
  EXPECT_STREQ(rgc, ":d[12]:");
}

TEST_F(MonikerTest, CachedTextIsPrintedUntilClear) {
  PalladinMoniker mnk;
  // With a second argument of 1 the scanned text is cached and printed verbatim, spaces included,
  // both as a CPString and into a bounded area.
  EXPECT_EQ(mnk.ScanBuffer("<obj>  ->  x", 1), 1);
  EXPECT_EQ(Printed(mnk), "<obj>  ->  x");
  char rgc[64];
  mnk.BuildMonikerString(rgc, sizeof rgc);
  EXPECT_STREQ(rgc, "<obj>  ->  x");
  // A scan that throws keeps no cached text.
  EXPECT_EQ(CodeOf([&] { mnk.ScanBuffer("<obj]", 1); }), 271);
  EXPECT_EQ(mnk._get_pstrCachedMoniker(), nullptr);
  // A plain "a:b" prints the same either way, so this check holds whether or not this scan cached
  // anything.
  mnk.ScanBuffer("a:b", 0);
  EXPECT_EQ(Printed(mnk), "a:b");
}

TEST_F(MonikerTest, StringCallbacks) {
  PalladinMoniker mnk;
  mnk.Scan("p:name[42]");
  CPString str("x");
  // Steps 0 and 1 are the empty item and the parent "p", so steps 2 and 3 are "name" and the index
  // 42.
  PalladinMoniker::itAddEdgeSpecToString(mnk.GetEdgeSpec(2), &str);
  PalladinMoniker::itAddEdgeSpecToString(mnk.GetEdgeSpec(3), &str);
  EXPECT_STREQ(str._get_szBuffer(), "x:name[42]");
  char rgc[6];
  // Six bytes hold ":name" and its terminator, so the following "[42]" finds no room.
  MonikerTextArea area{rgc, sizeof rgc, 0};
  rgc[0] = '\0';
  PalladinMoniker::itAddValszspecToString(mnk.GetEdgeSpec(2), &area);
  PalladinMoniker::itAddValszspecToString(mnk.GetEdgeSpec(3), &area);
  // nLength adds up the full length wanted (5 + 4 = 9) even though the second piece was not
  // written.
  EXPECT_EQ(area.nLength, 9u);
  EXPECT_STREQ(rgc, ":name");
}

// --- Names

TEST_F(MonikerTest, ItemAndParentNames) {
  PalladinMoniker mnk;
  char rgc[4];
  // With no item the call answers null and still leaves an empty text in the area.
  EXPECT_EQ(mnk._get_szItemName(rgc, sizeof rgc), nullptr);
  EXPECT_STREQ(rgc, "");
  mnk.Scan("<object>->x:y");
  // The call answers the full name while the 4-byte area holds only the cut "obj".
  EXPECT_STREQ(mnk._get_szItemName(rgc, sizeof rgc), "object");
  EXPECT_STREQ(rgc, "obj");
  EXPECT_STREQ(mnk._get_szParentName(), "x");

  // Setting the parent drops the steps after it and clears the item flag, while the item step
  // "object" stays.
  mnk._set_szParentName("z");
  EXPECT_EQ(Steps(mnk), "object|z");
  EXPECT_EQ(mnk._get_bItemSpecified(), 0);
  // Setting the item drops every later step, parent included, and sets the flag again.
  mnk._set_szItemName("it");
  EXPECT_EQ(Steps(mnk), "it");
  EXPECT_EQ(mnk._get_bItemSpecified(), 1);
  EXPECT_EQ(mnk._get_szParentName(), nullptr);
  // A name taken from the moniker itself.
  mnk._set_szItemName(mnk._get_szItemName());
  // Passing the moniker its own name text must not lose the name as the steps are rebuilt.
  EXPECT_EQ(Steps(mnk), "it");
  mnk.Scan("a[1]:b");
  // Resetting the parent from its own name keeps only the item and the parent; "[1]" and "b" go.
  mnk._set_szParentName(mnk._get_szParentName());
  EXPECT_EQ(Steps(mnk), "|a");
}

// --- Copies

TEST_F(MonikerTest, CopiesAreDeep) {
  // The original is counted, so Release below ends it while both copies are still checked.
  PalladinMoniker* pmnk = new PalladinMoniker();
  pmnk->AddRef();
  pmnk->ScanBuffer("[a:b]->c:d[12]:e", 1);
  PalladinMoniker mnkCopy(*pmnk);
  PalladinMoniker mnkAssigned;
  mnkAssigned.Scan("x:y:z");
  mnkAssigned = *pmnk;
  // Changes the original after both copies were made, to show they share no steps with it.
  pmnk->_set_szParentName("changed");
  EXPECT_EQ(Steps(*pmnk), "a:b|changed");
  pmnk->Release();  // the copies outlive the original
  for (PalladinMoniker* p : {&mnkCopy, &mnkAssigned}) {
    EXPECT_EQ(Steps(*p), "a:b|c|d|#12|e");
    EXPECT_EQ(p->_get_bItemIndirection(), 1);
    EXPECT_EQ(Printed(*p), "[a:b]->c:d[12]:e");
  }
  // Self-assignment must leave the steps in place.
  mnkCopy = mnkCopy;
  EXPECT_EQ(Steps(mnkCopy), "a:b|c|d|#12|e");
  // The steps are the copy's own.
  EXPECT_NE(mnkCopy.GetEdgeSpec(0), mnkAssigned.GetEdgeSpec(0));
}

// --- Concat

TEST_F(MonikerTest, ConcatCombinesItemsAndSteps) {
  const struct {
    // For the null case the item is set to an empty name, so the moniker names an item but has no
    // text.
    const char* szThis;  // null: a moniker whose item was set empty
    const char* szOther;
    const char* szSteps;
    int nSpecified;
    int nIndirection;
  } rg[] = {
      // The other names no item: its empty item step is passed over.
      {"<o>->p", "x:y", "o|p|x|y", 1, 0},
      // Only the other names an item: it comes with its item step.
      {"p", "[o]->r", "|p|o|r", 1, 1},
      // Both name one; this item is empty and takes the other's.
      {nullptr, "[o]->r:s", "o|r|s", 1, 1},
      // Both name one; this moniker keeps its own.
      {"<m>->p", "[o]->r:s", "m|p|r|s", 1, 0},
  };
  for (const auto& c : rg) {
    SCOPED_TRACE(c.szOther);
    PalladinMoniker mnk;
    PalladinMoniker mnkOther;
    // Scanned with caching, so the check below shows that Concat drops the cached text.
    if (c.szThis != nullptr)
      mnk.ScanBuffer(c.szThis, 1);
    else
      mnk._set_szItemName("");
    mnkOther.Scan(c.szOther);
    mnk.Concat(&mnkOther);
    EXPECT_EQ(Steps(mnk), c.szSteps);
    EXPECT_EQ(mnk._get_bItemSpecified(), c.nSpecified);
    EXPECT_EQ(mnk._get_bItemIndirection(), c.nIndirection);
    EXPECT_EQ(mnk._get_pstrCachedMoniker(), nullptr);
    // The other moniker must come through unchanged; it is compared with a fresh scan of the same
    // text.
    EXPECT_EQ(Steps(mnkOther), Steps([&] {
                PalladinMoniker m;
                m.Scan(c.szOther);
                return m;
              }()));
  }
  PalladinMoniker mnk;
  mnk.Scan("x:y");
  // Concat with itself works like the first case: the copy's empty item step is passed over,
  // giving "|x|y|x|y".
  mnk.Concat(&mnk);
  EXPECT_EQ(Steps(mnk), "|x|y|x|y");
}

// --- PMoniker::ScanPath

TEST_F(MonikerTest, ScanPathSteps) {
  // With a context value, a bracket that holds no number is read as a path from the context, and
  // the integer found there becomes the index. "list[list[idx]]" gives list[2], which is 30. A
  // path that reaches nothing or a collection gives 0, and without a context every such bracket
  // gives 0.
  Tree t;
  const struct {
    const char* szPath;
    bool bContext;
    const char* szSteps;
  } rg[] = {
      {"a:b", true, "a|b"},
      {"list[1]", true, "list|#1"},
      {"a-b:c-d", true, "a-b|c-d"},
      {"3:a", true, "a"},  // a first token that is no name is dropped
      {"list[idx]", true, "list|#2"},
      {"list[a:i]", true, "list|#1"},
      {"list[a:c:d]", true, "list|#7"},
      {"list[list[idx]]", true, "list|#30"},
      {"list[nothing]", true, "list|#0"},
      {"list[a]", true, "list|#0"},  // a collection holds no index
      {"list[idx]", false, "list|#0"},
      {"a:b]x", true, "a|b"},
  };
  for (const auto& c : rg) {
    SCOPED_TRACE(c.szPath);
    PMoniker mnk;
    EXPECT_EQ(mnk.ScanPath(c.szPath, c.bContext ? t.root.p : nullptr), 1);
    EXPECT_EQ(Steps(mnk), c.szSteps);
  }
}

TEST_F(MonikerTest, ScanPathNestingIsLimited) {
  Tree t;
  // idx[idx[...idx[idx]...]] nested n deep.
  const auto Nested = [](int n) {
    // Nested(1) is "list[idx]". Deeper nests index "idx", which is no list, so they end as #0.
    std::string str = "list";
    for (int i = 0; i < n; ++i) str += "[idx";
    for (int i = 0; i < n; ++i) str += "]";
    return str;
  };
  PMoniker mnk;
  // Exactly kMaxPathDepth levels are accepted, and one more throws 214, as does a far deeper text.
  EXPECT_EQ(CodeOf([&] { mnk.ScanPath(Nested(PMoniker::kMaxPathDepth).c_str(), t.root.p); }), 0);
  EXPECT_EQ(Steps(mnk), "list|#0");
  EXPECT_EQ(CodeOf([&] { mnk.ScanPath(Nested(PMoniker::kMaxPathDepth + 1).c_str(), t.root.p); }),
            214);
  EXPECT_EQ(CodeOf([&] { mnk.ScanPath(Nested(5000).c_str(), t.root.p); }), 214);
  // Unclosed brackets are a missing token.
  EXPECT_EQ(CodeOf([&] { mnk.ScanPath("list[idx", t.root.p); }), 214);
  EXPECT_EQ(CodeOf([&] { mnk.ScanPath("a:", t.root.p); }), 214);
}

// --- FollowPath

TEST_F(MonikerTest, FollowPathFindsAndCreates) {
  // Mode 0 only looks. nSkip passes over leading steps: "a:b" with a skip of 1 asks root for "b",
  // which it does not hold. Skips of 2 and 9 and an empty path find nothing.
  Tree t;
  const struct {
    const char* szPath;
    int16_t nMode;
    int16_t nSkip;
    bool bFound;
    int32_t lValue;  // of the node reached, when found
  } rg[] = {
      {"a:b", 0, 0, true, 5},        {"a:c:d", 0, 0, true, 7},   {"list[2]", 0, 0, true, 30},
      {"list[idx]", 0, 0, true, 30}, {"a:zz:q", 0, 0, false, 0}, {"list[7]", 0, 0, false, 0},
      {"a:b", 0, 1, false, 0},       {"b", 0, 0, false, 0},      {"a:b", 0, 2, false, 0},
      {"a:b", 0, 9, false, 0},       {"", 0, 0, false, 0},       {"a:b", 1, 0, true, 5},
  };
  for (const auto& c : rg) {
    SCOPED_TRACE(std::string(c.szPath) + " mode " + std::to_string(c.nMode) + " skip " +
                 std::to_string(c.nSkip));
    const uint32_t ulCount = t.A()->GetSubvalueCount();
    Navigable* pnvg = t.root->FollowPath(c.szPath, c.nMode, c.nSkip);
    ASSERT_EQ(pnvg != nullptr, c.bFound);
    if (c.bFound) {
      EXPECT_EQ(dynamic_cast<CPValue*>(pnvg)->GetAsLong(), c.lValue);
    }
    // Neither a failed lookup in mode 0 nor mode 1 on a path that already exists adds a node under
    // "a".
    EXPECT_EQ(t.A()->GetSubvalueCount(), ulCount);  // nothing created
  }
  // A skip passes over the first steps of a scanned moniker.
  PMoniker mnk;
  mnk.ScanPath("a:c:d", t.root.p);
  // Starting at "a" with a skip of 1 passes over the step "a", so "c:d" is walked from there.
  EXPECT_EQ(t.A()->FollowPath(&mnk, 0, 1), t.A()->GetSubvalueByName("c")->GetSubvalueByName("d"));

  // Mode 1 creates the missing nodes and answers the last.
  Navigable* pnvg = t.root->FollowPath("a:zz:q", 1, 0);
  // Mode 1 made "zz" under "a" and "q" under it, and a later mode-0 walk finds the same node.
  ASSERT_NE(pnvg, nullptr);
  CPValue* pvalZz = t.A()->GetSubvalueByName("zz");
  ASSERT_NE(pvalZz, nullptr);
  EXPECT_EQ(pvalZz->GetSubvalueByName("q"), pnvg);
  EXPECT_EQ(t.root->FollowPath("a:zz:q", 0, 0), pnvg);
}

TEST_F(MonikerTest, FollowPathDetachesAndHandsTheNodeToTheCaller) {
  Tree t;
  const uint32_t ulCount = t.A()->GetSubvalueCount();
  // Mode -1 removes "c" from "a" and answers it with one reference that now belongs to the caller.
  Navigable* pnvg = t.root->FollowPath("a:c", -1, 0);
  ASSERT_NE(pnvg, nullptr);
  EXPECT_EQ(t.A()->GetSubvalueCount(), ulCount - 1);
  EXPECT_EQ(t.A()->GetSubvalueByName("c"), nullptr);
  // The detached node and its own sub-values live on for the caller.
  auto* pval = dynamic_cast<CPValue*>(pnvg);
  ASSERT_NE(pval, nullptr);
  EXPECT_EQ(pval->_get_nRefCount(), 1);
  EXPECT_STREQ(pval->_get_szName(), "c");
  EXPECT_EQ(pval->GetSubvalueByName("d")->GetAsLong(), 7);
  // Drops the caller's reference to the detached node.
  pnvg->Release();
  // A missing node detaches nothing and creates nothing.
  EXPECT_EQ(t.root->FollowPath("a:zz", -1, 0), nullptr);
  // The count still reflects only the earlier detachment of "c".
  EXPECT_EQ(t.A()->GetSubvalueCount(), ulCount - 1);
}

// --- TraversePath

TEST_F(MonikerTest, TraversePathWalksTheSubvalueStepsFromTheRoot) {
  Tree t;
  CPValue* pvalD = t.A()->GetSubvalueByName("c")->GetSubvalueByName("d");
  PalladinMoniker mnk;
  mnk.Scan("<item>->root:a:c:d");
  // From any node of the tree: the walk starts at its root.
  for (Navigable* pnvgStart : {static_cast<Navigable*>(t.root.p), static_cast<Navigable*>(pvalD)}) {
    // Whether the walk starts at root or at "d", it begins from the tree's root and follows
    // "a:c:d" to the same node.
    void* pv = mnk.TraversePath(pnvgStart, 0);
    EXPECT_EQ(static_cast<CPValue*>(pv), pvalD);
  }
  mnk.Scan("root:list[1]");
  EXPECT_EQ(static_cast<CPValue*>(mnk.TraversePath(t.root.p, 0))->GetAsLong(), 20);
  // A missing "nothing" makes the mode-0 walk answer null without creating anything.
  mnk.Scan("root:a:nothing:x");
  EXPECT_EQ(mnk.TraversePath(t.root.p, 0), nullptr);
  EXPECT_EQ(t.A()->GetSubvalueByName("nothing"), nullptr);

  // Mode 1 creates.
  auto* pvalNew = static_cast<CPValue*>(mnk.TraversePath(t.root.p, 1));
  ASSERT_NE(pvalNew, nullptr);
  // Mode 1 created both "nothing" under "a" and "x" under it, and answered "x".
  EXPECT_EQ(t.A()->GetSubvalueByName("nothing")->GetSubvalueByName("x"), pvalNew);

  // A step no node can be created for throws 1.
  mnk.Scan("root:a[0].attribute");
  // The '.' step gets a node of relation type 128 that cannot be created here, so the walk throws
  // code 1.
  EXPECT_EQ(CodeOf([&] { mnk.TraversePath(t.root.p, 1); }), 1);
}

TEST_F(MonikerTest, TraversePathDetachesAndHandsTheNodeToTheCaller) {
  Tree t;
  PalladinMoniker mnk;
  mnk.Scan("root:a:c");
  // Like FollowPath, mode -1 detaches "c" and hands over its single reference.
  auto* pval = static_cast<CPValue*>(mnk.TraversePath(t.root.p, -1));
  ASSERT_NE(pval, nullptr);
  EXPECT_EQ(t.A()->GetSubvalueByName("c"), nullptr);
  EXPECT_EQ(pval->_get_nRefCount(), 1);
  EXPECT_EQ(pval->GetSubvalueByName("d")->GetAsLong(), 7);
  pval->Release();

  // No sub-value step: the root, with a reference, and nothing removed.
  mnk.Scan("root");
  const uint32_t ulCount = t.root->GetSubvalueCount();
  // With no sub-value step the walk answers the root reached from "a", adds a reference to it and
  // removes nothing.
  auto* pvalRoot = static_cast<CPValue*>(mnk.TraversePath(t.A(), -1));
  EXPECT_EQ(pvalRoot, t.root.p);
  EXPECT_EQ(t.root->_get_nRefCount(), 2);
  pvalRoot->Release();
  EXPECT_EQ(t.root->GetSubvalueCount(), ulCount);
}

// --- ReleasePath

// A node that records the handles it is asked to release.
class RecordingNode : public LinklessNode {
 public:
  void* GetRoot() override { return nullptr; }
  // Keeps the handles in call order so the test can compare them.
  void ReleaseNode(void* pv) override { vReleased.push_back(pv); }

  std::vector<void*> vReleased;
};

TEST_F(MonikerTest, ReleasePathReleasesTheAttachedObjectsOfSubvalueSteps) {
  int rgn[4];
  PMoniker mnk;
  // Steps 0 and 1 act as item and parent. The attached object of "head0" must not be released.
  mnk.AddNode("head0", 0)->_set_pvAttachedObject(&rgn[0]);
  mnk.AddNode("head1", 0);
  mnk.AddNode("s1", 0)->_set_pvAttachedObject(&rgn[1]);
  // The index step 3 carries no attached object, so only "s1" and "s3" are released, in step
  // order.
  mnk.AddNode(3L, 1);
  mnk.AddNode("s3", RT_NAMED, "Attr_s3")->_set_pvAttachedObject(&rgn[3]);
  RecordingNode node;
  mnk.ReleasePath(&node);
  EXPECT_EQ(node.vReleased, (std::vector<void*>{&rgn[1], &rgn[3]}));
  // After ReleasePath the steps are still there with their kinds, and out-of-range indices such as
  // 5 and -1 answer null.
  EXPECT_EQ(mnk.GetEdgeSpec(3)->_get_bDirectSpec(), 1);
  EXPECT_EQ(mnk.GetEdgeSpec(4)->_get_nRelationType(), RT_NAMED);
  EXPECT_EQ(mnk.GetEdgeSpec(5), nullptr);
  EXPECT_EQ(mnk.GetEdgeSpec(-1), nullptr);
  // A node without Navigable handles gives no answer in mode -1.
  mnk.Clear();
  // RecordingNode's root is null, so mode -1 has no node to answer.
  EXPECT_EQ(mnk.TraversePath(&node, -1), nullptr);
}

}  // namespace
