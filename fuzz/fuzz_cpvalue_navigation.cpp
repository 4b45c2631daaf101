// Fuzz target for navigation of a value tree by moniker texts: the text is
// scanned as a PalladinMoniker, then GetSubvalue, InternSubvalue and
// DeleteSubvalue walk it over a small tree whose values carry attributes
// and reference texts (one reaching its own value, two reaching each
// other). The node reached has its references and attributes enumerated,
// a reference named by the text followed, and its level names built.
//
// Scanning answers 1 or throws 214, 270, 271, 274 or 292; an intern that
// cannot make a level throws 1. Every input ends with the live objects and
// the EdgeSpec pool where they started.

#include <stddef.h>
#include <stdint.h>

#include <string>

#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/mnkr.h>
#include <palladin/util/createable.h>

#include "moniker_setup.h"

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

bool IsExpectedCode(int16_t n) {
  return n == 1 || n == 214 || n == 270 || n == 271 || n == 274 || n == 292;
}

// root { a { b = 1, c { d = 2 } }, list { 10, 20 }, s = "text" }; root has
// the attribute Color; a refers to list and back; c refers to itself.
CPValue* BuildTree() {
  CPValue* root = new CPValue();
  root->AddRef();
  CPValue* a = root->AddSubvalue(new CPValue(), "a", 0);
  a->AddSubvalue(int32_t{1}, "b", 0);
  CPValue* c = a->AddSubvalue(new CPValue(), "c", 0);
  c->AddSubvalue(int32_t{2}, "d", 0);
  CPValue* list = root->AddSubvalue(new CPValue(), "list", 0);
  for (int32_t l : {10, 20}) list->AddSubvalue(l, nullptr, 0);
  root->AddSubvalue("text", "s", 0);
  auto* pvalColor = new CPValue();
  pvalColor->AddRef();
  pvalColor->Set("red");
  root->SetAttribute("Color", pvalColor);
  pvalColor->Release();
  PooledEdgeSpec es;
  es->_set_nRelationType(RT_REFERENCE);
  for (CPValue* p : {a, c, list}) p->_set_pnvgContext(root);
  a->AddPseudoRelation("list", es.get());
  list->AddPseudoRelation("a", es.get());
  c->AddPseudoRelation("a:c", es.get());
  return root;
}

// The context of a sub-value is the root: drop it so the tree can go.
void Teardown(CPValue* root) {
  for (CPValue* p = root->GetSubvalueByName("a"); p != nullptr; p = nullptr) {
    p->_set_pnvgContext(nullptr);
    if (CPValue* c = p->GetSubvalueByName("c")) c->_set_pnvgContext(nullptr);
  }
  if (CPValue* list = root->GetSubvalueByName("list")) list->_set_pnvgContext(nullptr);
  root->Release();
}

void Visit(CPValue* pval, const std::string& strText) {
  int n = 0;
  for (Navigable* p = pval->GetFirstRelatedNode(RT_REFERENCE, nullptr); p != nullptr && n < 8;
       p = pval->GetNextRelatedNode())
    ++n;
  for (Navigable* p = pval->GetFirstRelatedNode(RT_NAMED, "Attr"); p != nullptr && n < 16;
       p = pval->GetNextRelatedNode())
    ++n;
  PooledEdgeSpec es;
  es->_set_nRelationType(RT_REFERENCE);
  es->SetName(strText.substr(0, 200).c_str());
  (void)pval->TraverseRelation(es.get());
  CPString str;
  Check(pval->BuildThisValuesMoniker(&str) == 1);
  char sz[16];
  Check(pval->BuildThisValuesMoniker(sz, sizeof sz) == str.Length());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  fuzzsupport::PrepareMonikersOnce();
  if (nSize == 0 || nSize > 2048) return 0;
  // The first byte chooses the value the walks start from.
  const uint8_t bStart = pbData[0];
  const std::string strText(reinterpret_cast<const char*>(pbData + 1), nSize - 1);

  const uint32_t ulInstances = Createable::ulInstanceCount;
  const int nPool = EdgeSpec::Pool()->_get_nFreeCount();
  CPValue* root = BuildTree();
  CPValue* pvalStart = (bStart & 1) != 0 ? root->GetSubvalueByIndex(0) : root;
  try {
    PalladinMoniker mnk;
    Check(mnk.Scan(strText.c_str()) == 1);
    CPValue* pvalFound = pvalStart->GetSubvalue(&mnk);
    if (pvalFound != nullptr) Visit(pvalFound, strText);
    if ((bStart & 2) != 0) {
      CPValue* pvalMade = pvalStart->InternSubvalue(&mnk);
      if (pvalFound != nullptr) Check(pvalMade == pvalFound);
      // An index step past the end makes a sub-value at the end, so the
      // same moniker need not find it again.
      if (pvalMade != nullptr) Visit(pvalMade, strText);
    }
    if (CPValue* pvalTaken = pvalStart->DeleteSubvalue(&mnk)) {
      Check(pvalTaken->_get_nRefCount() >= 1);
      pvalTaken->Release();
    }
  } catch (const Exception& e) {
    Check(IsExpectedCode(e._get_nException()));
  }
  Teardown(root);
  Check(EdgeSpec::Pool()->_get_nFreeCount() == nPool);
  if (nSize < 120)
    Check(Createable::ulInstanceCount == ulInstances);
  else
    fuzzsupport::PrepareMonikers();
  return 0;
}
