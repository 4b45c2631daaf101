// Shared fixture of the value tests: every test ends with the live-object
// count and the EdgeSpec pool back at their start values.
#pragma once

#include <gtest/gtest.h>

#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/namedobj.h>
#include <palladin/util/createable.h>

class ValuesTest : public ::testing::Test {
 protected:
  // EdgeSpec objects one operation of these tests uses at the same time.
  static constexpr int kWarmEdgeSpecs = 4;

  void SetUp() override {
    palladin::Exception::_set_bDisableMessageBoxes(1);
    // Warm the pool so that the nested scopes of one operation find free
    // EdgeSpec objects and the counts below stay put. Twice: a new
    // EdgeSpec gets the buffers of its texts when the pool first
    // hands it out again (InitializeObject), and keeps them from then on.
    palladin::Recycler<palladin::EdgeSpec>* prec = palladin::EdgeSpec::Pool();
    for (int nRound = 0; nRound < 2; ++nRound) {
      palladin::EdgeSpec* rg[kWarmEdgeSpecs];
      for (auto*& p : rg) p = prec->Obtain();
      for (auto* p : rg) prec->Recycle(p);
    }
    ulInstancesAtStart = palladin::Createable::ulInstanceCount;
    nPoolAtStart = prec->_get_nFreeCount();
  }
  void TearDown() override {
    EXPECT_EQ(palladin::Createable::ulInstanceCount, ulInstancesAtStart);
    EXPECT_EQ(palladin::EdgeSpec::Pool()->_get_nFreeCount(), nPoolAtStart);
  }

  uint32_t ulInstancesAtStart = 0;
  int nPoolAtStart = 0;
};
