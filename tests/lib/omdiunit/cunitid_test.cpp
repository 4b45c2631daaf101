/*
 * Tests CUnitId, which packs eight signed dimension exponents into one unsigned long, and FWError,
 * which reports failures through a class-wide message and number. The example ids show the layout:
 * length in bits 0-5, mass in 6-9, time in 10-15, current in 16-19, temperature in 20-22,
 * substance in 23-25, intensity in 26-27 and user in 28-29. Arithmetic works on the unpacked
 * exponents. Range checks happen when an id is packed into an unsigned long, or in Validate, which
 * the tests expect to throw for any field outside its width. FWError keeps its text and number
 * after the throw, so callers read them from the class after catching.
 */
#include <palladin/omdiunit/cunitid.h>

#include <gtest/gtest.h>

#include <string>

using namespace palladin;

namespace {

// Returns the class-wide message of the FWError that pfn throws, or a fixed marker if pfn returns
// normally.
std::string ThrownMessage(void (*pfn)()) {
  try {
    pfn();
  } catch (const FWError&) {
    return FWError::ErrorString();
  }
  return "(nothing thrown)";
}

TEST(CUnitIdTest, PacksAndUnpacksTheExamples) {
  struct Case {
    unsigned long ulId;
    int m, kg, s, A, K, mol, cd, user;
  };
  // Worked example for 0xF841: the low 6 bits are 1 (length 1), bits 6-9 give 1 (mass), and bits
  // 10-15 are 0x3E = 62, which reads as -2 in 6 bits (time).
  const Case cases[] = {
      {0x1, 1, 0, 0, 0, 0, 0, 0, 0},
      {0x40, 0, 1, 0, 0, 0, 0, 0, 0},
      {0x400, 0, 0, 1, 0, 0, 0, 0, 0},
      {0xF841, 1, 1, -2, 0, 0, 0, 0, 0},
      {0xF87F, -1, 1, -2, 0, 0, 0, 0, 0},
      {0xF842, 2, 1, -2, 0, 0, 0, 0, 0},
      {0x213FE, -2, -1, 4, 2, 0, 0, 0, 0},
      {0x3F0F842, 2, 1, -2, 0, -1, -1, 0, 0},
      {0x10000000, 0, 0, 0, 0, 0, 0, 0, 1},
      {0x4000000, 0, 0, 0, 0, 0, 0, 1, 0},
      {0x2AAAAAAA, -22, -6, -22, -6, 2, -3, -2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ulId);
    CUnitId id(c.ulId);
    EXPECT_EQ(id.Length_Get(), c.m);
    EXPECT_EQ(id.Mass_Get(), c.kg);
    EXPECT_EQ(id.Time_Get(), c.s);
    EXPECT_EQ(id.Current_Get(), c.A);
    EXPECT_EQ(id.Temperature_Get(), c.K);
    EXPECT_EQ(id.Substance_Get(), c.mol);
    EXPECT_EQ(id.Intensity_Get(), c.cd);
    EXPECT_EQ(id.User_Get(), c.user);
    // Converting back must reproduce the id exactly, so unpacking and packing are inverses for
    // these values.
    EXPECT_EQ(static_cast<unsigned long>(id), c.ulId);
  }
}

TEST(CUnitIdTest, ArithmeticOfDimensions) {
  CUnitId m(0x1), s(0x400), force(0xF841);
  // Multiplying adds exponents, so length 1+1 = 2 gives 0x2.
  EXPECT_EQ(static_cast<unsigned long>(m * m), 0x2ul);
  // Length 1-2 = -1 packs as 0x3F, mass stays 1 (0x40), and time -2 gives 0xF800. Together these
  // make 0xF87F.
  EXPECT_EQ(static_cast<unsigned long>(force / (m * m)), 0xF87Ful);
  CUnitId v = m;
  v /= s;
  EXPECT_EQ(static_cast<unsigned long>(v), 0xFC01ul);
  v *= s;
  EXPECT_TRUE(v == m);
  EXPECT_TRUE(v != s);
  EXPECT_EQ(static_cast<unsigned long>(CUnitId(0xF842).pow(1)), 0xF842ul);
  // pow multiplies every exponent: pow(0) gives the dimensionless 0, and pow(-3) of a metre gives
  // length -3, or 0x3D in 6 bits.
  EXPECT_EQ(static_cast<unsigned long>(CUnitId(0xF842).pow(0)), 0ul);
  EXPECT_EQ(static_cast<unsigned long>(CUnitId(0x1).pow(-3)), 0x3Dul);
  // Count is 3 here, matching the three nonzero exponents (length 2, mass 1, time -2).
  EXPECT_EQ(CUnitId(0xF842).Count(), 3);
  EXPECT_EQ(CUnitId().Count(), 0);
  // Adding or subtracting equal dimensions keeps the dimension unchanged.
  EXPECT_EQ(static_cast<unsigned long>(m + m), 0x1ul);
  CUnitId w = s;
  w -= s;
  EXPECT_EQ(static_cast<unsigned long>(w), 0x400ul);
}

TEST(CUnitIdTest, AddingUnequalDimensionsThrowsWithTheOperator) {
  EXPECT_EQ(ThrownMessage([] {
              (void)(CUnitId(0x1) + CUnitId(0x400));
            }).rfind("units not equal : + cunitid ", 0),
            0u);
  EXPECT_EQ(ThrownMessage([] {
              (void)(CUnitId(0x1) - CUnitId(0x400));
            }).rfind("units not equal : - cunitid ", 0),
            0u);
  EXPECT_EQ(ThrownMessage([] {
              CUnitId a(0x1);
              a += CUnitId(0x40);
            }).rfind("units not equal : += ", 0),
            0u);
  EXPECT_EQ(ThrownMessage([] {
              CUnitId a(0x1);
              a -= CUnitId(0x40);
            }).rfind("units not equal : -= ", 0),
            0u);
  // The operator errors use the text-only constructor, which sets the number to -1.
  EXPECT_EQ(FWError::ErrorNumber(), -1);
}

// Each field packs exactly the range of its width; one beyond throws
// instead of packing into the neighbouring bits or changing sign.
TEST(CUnitIdTest, ValidateChecksEachFieldAgainstItsWidth) {
  struct Case {
    void (CUnitId::*pfnSet)(int8_t);
    int nMin, nMax;
    const char* szName;
  };
  const Case cases[] = {
      {&CUnitId::Mass_Set, -8, 7, "mass"},
      {&CUnitId::Current_Set, -8, 7, "current"},
      {&CUnitId::Temperature_Set, -4, 3, "temperature"},
      {&CUnitId::Substance_Set, -4, 3, "substance"},
      {&CUnitId::Intensity_Set, -2, 1, "intensity"},
      {&CUnitId::Length_Set, -32, 31, "length"},
      {&CUnitId::Time_Set, -32, 31, "time"},
      {&CUnitId::User_Set, -2, 1, "user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    for (int n : {c.nMin, c.nMax}) {
      CUnitId id;
      (id.*c.pfnSet)(static_cast<int8_t>(n));
      EXPECT_NO_THROW(id.Validate());
      // A value at either end of the range must survive a round trip through unsigned long.
      EXPECT_EQ(CUnitId(static_cast<unsigned long>(id)), id);
    }
    for (int n : {c.nMin - 1, c.nMax + 1}) {
      CUnitId id;
      (id.*c.pfnSet)(static_cast<int8_t>(n));
      try {
        (void)static_cast<unsigned long>(id);
        ADD_FAILURE() << n << " packed";
      } catch (const FWError&) {
        char sz[64];
        // The expected message prints the failing value in decimal and the field's maximum in hex.
        snprintf(sz, sizeof sz, "exponent overflow : %s %d (%02X) cunitid ", c.szName, n, c.nMax);
        EXPECT_EQ(std::string(FWError::ErrorString()).rfind(sz, 0), 0u) << FWError::ErrorString();
        EXPECT_EQ(FWError::ErrorNumber(), -1);
      }
    }
  }
  // A mass exponent of 8 would pack as -8.
  CUnitId id;
  // 8 is 1000 in binary, so a 4-bit field would read it back as -8.
  id.Mass_Set(8);
  EXPECT_THROW(id.Validate(), FWError);
}

TEST(CUnitIdTest, ArithmeticNeverWraps) {
  // m^256 would wrap to the dimensionless 0 in 8 bits.
  EXPECT_THROW(CUnitId(0x1).pow(256), FWError);
  EXPECT_THROW(CUnitId(0x1).pow(-32768), FWError);
  CUnitId big;
  big.Length_Set(100);
  // 100 + 100 = 200 does not fit an int8_t exponent, so multiplying throws rather than wrapping.
  EXPECT_THROW(big * big, FWError);
  CUnitId neg;
  neg.Length_Set(-100);
  EXPECT_THROW(neg / big, FWError);
  // A result within 8 bits but outside the field fails on packing only.
  CUnitId m40 = CUnitId(0x1).pow(40);
  EXPECT_EQ(m40.Length_Get(), 40);
  EXPECT_THROW((void)static_cast<unsigned long>(m40), FWError);
  // Dividing takes length back to 40 - 20 = 20, which fits in 6 bits and packs as 20.
  EXPECT_EQ(static_cast<unsigned long>(m40 / CUnitId(0x1).pow(20)), 20ul);
}

TEST(CUnitIdTest, UserExponentIsIndependent) {
  CUnitId id;
  id.User_Set(2);
  // Exponents are stored unpacked, so 2 reads back even though the 2-bit user field could not pack
  // it. Neighbouring fields stay 0.
  EXPECT_EQ(id.User_Get(), 2);
  EXPECT_EQ(id.Time_Get(), 0);
  id.User_Set(1);
  EXPECT_EQ(static_cast<unsigned long>(id), 0x10000000ul);
  // Bits 30 and 31 are ignored on unpacking.
  EXPECT_EQ(CUnitId(0xC0000001ul), CUnitId(0x1));
}

TEST(FWErrorTest, MessageFormatsAndReset) {
  try {
    throw FWError(7, "a", "b", 9);
  } catch (const FWError&) {
    // The number-text-text-number form prints its four parts separated by spaces.
    EXPECT_STREQ(FWError::ErrorString(), "a 7 b 9\n");
    EXPECT_EQ(FWError::ErrorNumber(), 7);
  }
  try {
    throw FWError(2, "cuserunit", 41);
  } catch (const FWError&) {
    // The number-file-line form is prefixed with "Error".
    EXPECT_STREQ(FWError::ErrorString(), "Error 2 cuserunit 41\n");
    EXPECT_EQ(FWError::ErrorNumber(), 2);
  }
  try {
    throw FWError("not same type", "unitcol", 12);
  } catch (const FWError&) {
    EXPECT_STREQ(FWError::ErrorString(), "not same type unitcol 12\n");
    EXPECT_EQ(FWError::ErrorNumber(), -1);
  }
  // A long message is cut, never written past the class-wide text.
  std::string strLong(2000, 'x');
  try {
    throw FWError(strLong.c_str(), "f", 1);
  } catch (const FWError&) {
    // The message is cut to kMaxMessageSize - 1 characters, leaving room for the terminating zero.
    EXPECT_EQ(strlen(FWError::ErrorString()), FWError::kMaxMessageSize - 1u);
  }
  // Reset empties the text and sets the number to 0.
  FWError::Reset();
  EXPECT_STREQ(FWError::ErrorString(), "");
  EXPECT_EQ(FWError::ErrorNumber(), 0);
}

}  // namespace
