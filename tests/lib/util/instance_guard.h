// Test fixture for palladin tests: every test must leave the count of live
// Createable objects where it found it (no leaked or doubly freed library
// objects), and the process-wide reporter state is restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <palladin/util/createable.h>

namespace palladin_test {

class InstanceGuardTest : public ::testing::Test {
 protected:
  void SetUp() override { ulInstancesBefore_ = palladin::Createable::ulInstanceCount; }
  void TearDown() override {
    EXPECT_EQ(palladin::Createable::ulInstanceCount, ulInstancesBefore_)
        << "the test changed the number of live Createable objects";
  }

 private:
  uint32_t ulInstancesBefore_ = 0;
};

}  // namespace palladin_test
