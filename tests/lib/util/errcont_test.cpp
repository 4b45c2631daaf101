/*
 * Checks ErrorContainer, which keeps an error text as a CPString and hands it out as a string
 * object or copied into a caller's char array. It also checks
 * Win32ErrorContainer::Win32ErrorString, which turns an errno value into a new string with one
 * reference. Texts are set directly, formatted with a hex code or appended to.
 */
#include <palladin/util/errcont.h>

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/lib/util/instance_guard.h"

using namespace palladin;

namespace {

using palladin_test::InstanceGuardTest;
// Makes AugmentstrError callable from the tests.
class Holder : public ErrorContainer {
 public:
  using ErrorContainer::AugmentstrError;
};

class ErrorContainerTest : public InstanceGuardTest {
 protected:
  void SetUp() override {
    // The shared empty string lives for the whole process once created.
    Holder()._get_strError();
    // This runs after the shared empty string exists, so the guard's baseline already includes it
    // and no test is blamed for it.
    InstanceGuardTest::SetUp();
  }
};

// An empty container yields "" and empties both the caller's array and strOut, and _get_strError
// still returns a non-null string.
TEST_F(ErrorContainerTest, EmptyContainer) {
  Holder h;
  EXPECT_STREQ(h._get_strError_As_sz(), "");
  char rgc[4] = "xyz";
  EXPECT_STREQ(h._get_strError_As_sz(rgc, sizeof rgc), "");
  EXPECT_STREQ(rgc, "");
  CPString strOut("old");
  CPString* pstr = h._get_strError(&strOut);
  ASSERT_NE(pstr, nullptr);
  EXPECT_EQ(pstr->Length(), 0u);
  EXPECT_EQ(strOut.Length(), 0u);
}

TEST_F(ErrorContainerTest, SetFormatAugment) {
  Holder h;
  // The code is written in lowercase hex after " : 0x", so 5 gives "0x5" and 0xDEADF0CC gives
  // "0xdeadf0cc".
  h.FormatErrorMessage("Open", 5);
  EXPECT_STREQ(h._get_strError_As_sz(), "Open : 0x5");
  h.FormatErrorMessage("Big", 0xDEADF0CC);
  EXPECT_STREQ(h._get_strError_As_sz(), "Big : 0xdeadf0cc");
  h._set_strError("first");
  h.AugmentstrError(" second");
  h.AugmentstrError(CPString(" third"));
  EXPECT_STREQ(h._get_strError_As_sz(), "first second third");
  CPString strOther("other");
  h._set_strError(strOther);
  CPString strOut;
  EXPECT_EQ(h._get_strError(&strOut)->StrCmp("other"), 0);
  EXPECT_TRUE(strOut == "other");
  char rgc[4];
  // The return value is the full text, while the array of 4 gets 3 characters and a terminator.
  EXPECT_STREQ(h._get_strError_As_sz(rgc, sizeof rgc), "other");
  EXPECT_STREQ(rgc, "oth");  // cut to the caller's room
}

TEST_F(ErrorContainerTest, SystemErrorTexts) {
  CPString strUnused;
  // The caller owns the returned reference and must Release it. A value as large as 1L << 40
  // instead gives a failure text that names the value and a reason code.
  CPString* pstr = Win32ErrorContainer::Win32ErrorString(ENOENT, strUnused);
  ASSERT_NE(pstr, nullptr);
  EXPECT_EQ(pstr->_get_nRefCount(), 1);
  EXPECT_GT(pstr->Length(), 0u);
  EXPECT_TRUE(*pstr == strerror(ENOENT));
  pstr->Release();
  pstr = Win32ErrorContainer::Win32ErrorString(1L << 40, strUnused);
  EXPECT_EQ(pstr->StrCmp("Failed to get Win32 Error Message for 1099511627776.  Reason: 22"), 0);
  pstr->Release();
}

}  // namespace
