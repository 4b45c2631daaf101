// Shared fixture of the moniker tests: the EdgeSpec pool holds enough free
// steps for the monikers of one test and the per-thread scanners are built
// before the counts of ValuesTest are taken, so every test ends with the
// live objects (tokens among them) and the pool where they started.
#pragma once

#include <vector>

#include <palladin/baseobj/mnkr.h>
#include <palladin/baseobj/namedobj.h>
#include <palladin/baseobj/resmnkr.h>

#include "values_fixture.h"

class MonikerTest : public ValuesTest {
 protected:
  // Steps the monikers of one test hold at one time, with room to spare.
  static constexpr int kWarmSpecs = 96;

  void SetUp() override {
    palladin::Recycler<palladin::EdgeSpec>* prec = palladin::EdgeSpec::Pool();
    for (int nRound = 0; nRound < 2; ++nRound) {
      std::vector<palladin::EdgeSpec*> v;
      for (int i = 0; i < kWarmSpecs; ++i) v.push_back(prec->Obtain());
      for (palladin::EdgeSpec* p : v) prec->Recycle(p);
    }
    {
      palladin::PalladinMoniker mnk;
      mnk.Scan("<a>->b");
      mnk.ScanPath("a");
      // The resource scanner too: common texts are read without it.
      const bool bDirect = palladin::ResourceMoniker::_get_bDirectScan();
      palladin::ResourceMoniker::_set_bDirectScan(false);
      palladin::ResourceMoniker().Scan("c:\\a");
      palladin::ResourceMoniker::_set_bDirectScan(bDirect);
    }
    ValuesTest::SetUp();
  }
};

// A node of its own class with no relations: every primitive finds and
// makes nothing; its root is itself. Tests derive from it to record or
// refuse what they need.
class LinklessNode : public palladin::Navigable {
 public:
  using EdgeSpec = palladin::EdgeSpec;
  using Navigable = palladin::Navigable;
  int16_t AddRelation(Navigable*, EdgeSpec*) override { return 0; }
  int16_t RemoveRelation(Navigable*, EdgeSpec*) override { return 0; }
  int16_t RemoveRelation(EdgeSpec*) override { return 0; }
  Navigable* TraverseRelation(EdgeSpec*) override { return nullptr; }
  int16_t GetRelatedNodeCount(int16_t, const char*) override { return 0; }
  Navigable* GetFirstRelatedNode(int16_t, const char*) override { return nullptr; }
  Navigable* GetNextRelatedNode() override { return nullptr; }
  Navigable* CreateInstance() override { return nullptr; }
  void* GetRoot() override { return this; }
  void* TraverseStep(void*, EdgeSpec*) override { return nullptr; }
  void* CreateNode(void*, EdgeSpec*) override { return nullptr; }
  void ReleaseNode(void*) override {}
  using Navigable::RemoveRelation;
  using Navigable::TraverseRelation;
};
