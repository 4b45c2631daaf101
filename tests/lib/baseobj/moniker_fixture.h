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
      palladin::ResourceMoniker().Scan("c:\\a");
    }
    ValuesTest::SetUp();
  }
};
