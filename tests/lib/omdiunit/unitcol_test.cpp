#include <palladin/omdiunit/unitcol.h>

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace palladin;

namespace {

std::string S(const CPString& str) {
  return str._get_szBuffer();
}

TEST(UnitTextTest, IdFromString) {
  struct Case {
    const char* szText;
    unsigned long ulId;
  };
  const Case cases[] = {
      {"kPa", 0xF87F},
      {"m*s^-2", 0xF801},
      {"m", 0x1},
      {"kg", 0x40},
      {"g", 0x40},
      {"mm", 0x1},
      {"dam", 0x1},
      {"dm", 0x1},
      {"min", 0x400},
      {"kJ*kg^-1*K^-1", 0x70F802},
      {"N*m", 0xF842},
      {"\x01"
       "92"
       "m",
       0x1},
      {"m^", 0x0},  // atoi of nothing: power 0
      {"m^+2", 0x2},
      {"m^3*m^-3", 0x0},
      {"/\x01"
       "93",
       0x0},
      {"gpm", 0xFC03},
      {"nosuch", 0},
      {"", 0},
      {"m*", 0},
      {"*m", 0},
      {"km^2x", 0x2},  // atoi stops at the first other character
      {"xm", 0},       // no prefix x
      {"dax", 0},      // deka taken, rest unknown
      {"m^99999", 0},  // the power does not fit 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szText);
    EXPECT_EQ(IdFromString(CPString(c.szText)), c.ulId);
  }
}

TEST(UnitTextTest, IdentifierOutOfRangeThrows) {
  EXPECT_THROW(IdFromString(CPString("m^32")), FWError);
  EXPECT_THROW(IdFromString(CPString("kg^8")), FWError);
  EXPECT_THROW(IdFromString(CPString("m^256")), FWError);
  EXPECT_EQ(xIdFromString(CPString("m^256")), 0ul);
  EXPECT_EQ(IdFromString(CPString("m^31")), 31ul);
}

TEST(UnitTextTest, LengthLimit) {
  // 85 terms "m^0" joined by "*": 85 * 3 + 84 = 339; build exactly 255/256.
  std::string str255 = "m";
  while (str255.size() + 4 <= 255) str255 += "*m^0";
  str255 += std::string(255 - str255.size(), '0');  // power digits: m^0000...
  ASSERT_EQ(str255.size(), 255u);
  EXPECT_EQ(IdFromString(CPString(str255.c_str())), 0x1ul);
  const std::string str256 = str255 + "0";
  try {
    IdFromString(CPString(str256.c_str()));
    ADD_FAILURE() << "256 characters accepted";
  } catch (const FWError&) {
    EXPECT_EQ(std::string(FWError::ErrorString()).rfind("unit string too big ", 0), 0u);
  }
  EXPECT_EQ(xIdFromString(CPString(str256.c_str())), 0ul);
  EXPECT_THROW(ConvertToSI(1.0, CPString(str256.c_str()), 0), FWError);
}

TEST(UnitTextTest, PrefixedTemperatureScalesAreRefused) {
  // A scale with an offset takes no prefix (the offset would be scaled
  // with it); the absolute scales and the differences do.
  struct Case {
    const char* szText;
    unsigned long ulId;  // 0: refused
    double dbKelvin;     // 1 of the unit in K, when accepted
  };
  const Case cases[] = {
      {"daC", 0, 0},          {"kC", 0, 0},        {"mF", 0, 0},
      {"cC", 0, 0},           {"kC*s", 0, 0},      {"C", 0x100000, 274.15},
      {"kK", 0x100000, 1000}, {"mR", 0x100000, 0}, {"kdelC", 0x100000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szText);
    EXPECT_EQ(IdFromString(CPString(c.szText)), c.ulId);
    if (c.ulId == 0) {
      EXPECT_THROW(Convert(1, CPString(c.szText), CPString("K"), 0), FWError);
      EXPECT_THROW(Convert(1, CPString("K"), CPString(c.szText), 0), FWError);
      EXPECT_EQ(ConvertToSI(1, CPString(c.szText), 0), 0.0);
    } else if (c.dbKelvin != 0) {
      EXPECT_NEAR(ConvertToSI(1, CPString(c.szText), 0), c.dbKelvin, 1e-9 * c.dbKelvin);
    }
  }
}

TEST(UnitTextTest, ConvertToAndFromSI) {
  struct Case {
    double dbValue;
    const char* szUnit;
    short bIgnore;
    double dbSI;
  };
  const Case cases[] = {
      {1, "C", 0, 274.15},
      {1, "C", 1, 1},
      {1, "C*s", 0, 1},
      {1, "g", 0, 0.001},
      {1, "kg", 0, 1},
      {1, "cm^2", 0, 0.0001},
      {2, "km", 0, 2000},
      {1, "g^2", 0, 1e-6},
      {1, "mg", 0, 1e-6},
      {1, "psig", 0, 108219.757},
      {1, "F", 0, 255.92777777777},
      {1, "kJ*kg^-1*K^-1", 0, 1000},
      {3, "h^-1", 0, 3.0 / 3600},
      {1, "C^2", 0, 1},
      {1, "lbmole", 0, 453.59237},  // a pound in grams, in moles
      {1, "nosuch", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szUnit);
    const double dbSI = ConvertToSI(c.dbValue, CPString(c.szUnit), c.bIgnore);
    EXPECT_NEAR(dbSI, c.dbSI, 1e-9 * fabs(c.dbSI));
    if (c.dbSI != 0) {
      EXPECT_NEAR(ConvertFromSI(dbSI, CPString(c.szUnit), c.bIgnore), c.dbValue,
                  1e-9 * fabs(c.dbValue));
    }
  }
  EXPECT_EQ(ConvertFromSI(5, CPString("nosuch"), 0), 0.0);
}

TEST(UnitTextTest, Convert) {
  EXPECT_EQ(Convert(1, CPString("ftI"), CPString("in"), 0), 12.0);  // exactly
  EXPECT_EQ(Convert(12, CPString("in"), CPString("ftI"), 0), 1.0);
  EXPECT_EQ(Convert(100, CPString("kPa"), CPString("bar"), 0), 1.0);
  EXPECT_EQ(Convert(0, CPString("C"), CPString("K"), 0), 273.15);
  EXPECT_EQ(Convert(100, CPString("C"), CPString("F"), 0), 212.0);
  EXPECT_EQ(Convert(100, CPString("C"), CPString("F"), 1), 180.0);
  EXPECT_EQ(Convert(1, CPString("mm"), CPString("km"), 0), 1e-6);
  // Equal texts: no rounding at all.
  EXPECT_EQ(Convert(5.123456789, CPString("bar"), CPString("bar"), 0), 5.123456789);
  try {
    Convert(1, CPString("m"), CPString("s"), 0);
    ADD_FAILURE() << "converted";
  } catch (const FWError&) {
    EXPECT_EQ(std::string(FWError::ErrorString()).rfind("not same type ", 0), 0u);
  }
  // Unknown texts are an error, not a silent 0.
  EXPECT_THROW(Convert(1, CPString("foo"), CPString("bar2"), 0), FWError);
  EXPECT_THROW(Convert(1, CPString("foo"),
                       CPString("/\x01"
                                "93"),
                       0),
               FWError);
  EXPECT_THROW(Convert(1, CPString("m"), CPString("foo"), 0), FWError);
}

TEST(UnitTextTest, RoundingOfConvert) {
  struct Case {
    double dbIn;
    double dbOut;
  };
  const Case cases[] = {
      {12.000000000000002, 12.0},
      {1.234564, 1.23456},
      {1.234565, 1.23456},  // 1.234565 is 1.2345649999... in binary
      {1.2345650001, 1.23457},
      {-1.234566, -1.23457},
      {0.0123456789, 0.0123457},  // two more decimals below 0.1
      {0.5, 0.5},
      {0.123456789, 0.123457},
      {0.0, 0.0},
      {1e304, 1e304},
      {-1e304, -1e304},
      {5e-324, 5e-324},
      {123456789012.123456, 123456789012.12346},
      {1e12 + 0.3, 1e12 + 0.3},  // beyond 2^53 once scaled: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbIn);
    EXPECT_EQ(RoundConverted(c.dbIn), c.dbOut);
  }
  EXPECT_TRUE(isnan(RoundConverted(NAN)));
  EXPECT_EQ(RoundConverted(INFINITY), INFINITY);
  EXPECT_DOUBLE_EQ(RoundConverted(1e-300), 1e-300);
  EXPECT_EQ(Convert(1e306, CPString("m"), CPString("mm"), 0),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(Convert(1e300, CPString("mm"), CPString("m"), 0), 1e297);
}

// The rounding written with log10 and pow, as its decimals are defined:
// 5, plus trunc(1 - log10|x|) below 1 (for |x| >= 1e-17, where the powers
// of ten it needs are exact doubles).
double RoundedByLog10(double x) {
  if (x == 0.0 || !std::isfinite(x)) return x;
  long nDecimals = 5;
  const double ax = std::fabs(x);
  if (ax < 1.0) nDecimals += static_cast<long>(1.0 - std::log10(ax));
  const double dbScale = std::pow(10.0, static_cast<double>(nDecimals));
  const double q = x * dbScale;
  if (!std::isfinite(dbScale) || !std::isfinite(q) || std::fabs(q) > 9007199254740992.0) return x;
  double n = std::floor(q);
  if (q - n >= 0.5) n += 1.0;  // half up
  const double r = n / dbScale;
  return std::isfinite(r) ? r : x;
}

TEST(UnitTextTest, RoundingKeepsTheLog10Decimals) {
  std::vector<double> v;
  // Around every power of ten down to 1e-25: the double nearest to it, its
  // neighbours a few steps either way and values just inside the margin
  // the table leaves to log10.
  for (int k = 0; k <= 25; ++k) {
    const double p = std::pow(10.0, -k);
    for (const double f : {1.0, 1.0 + 1e-9, 1.0 - 1e-9, 1.0 + 2e-9, 1.0 - 2e-9, 1.0 + 1e-15,
                           1.0 - 1e-15, 1.5, 2.0, 5.0, 9.99999}) {
      double d = p * f;
      v.push_back(d);
      double up = d, down = d;
      for (int i = 0; i < 4; ++i) {
        up = std::nextafter(up, 10.0);
        down = std::nextafter(down, 0.0);
        v.push_back(up);
        v.push_back(down);
      }
    }
  }
  // Random magnitudes from 1e-20 to 1e3 and random digit patterns.
  std::mt19937_64 gen(20261214);
  std::uniform_real_distribution<double> exponent(-20.0, 3.0);
  std::uniform_int_distribution<int64_t> digits(1, 9999999);
  for (int i = 0; i < 200000; ++i) {
    v.push_back(std::pow(10.0, exponent(gen)));
    v.push_back(static_cast<double>(digits(gen)) * std::pow(10.0, -static_cast<int>(i % 24)));
  }
  for (const double d : v) {
    // Below 1e-17 both take log10 and need powers of ten past 10^22.
    if (d < 1.1e-17) continue;
    for (const double x : {d, -d}) {
      const double dbOurs = RoundConverted(x);
      const double dbRef = RoundedByLog10(x);
      ASSERT_EQ(memcmp(&dbOurs, &dbRef, sizeof dbOurs), 0) << std::hexfloat << x;
    }
  }
}

TEST(UnitTextTest, UnitGetInfo) {
  struct Case {
    const char* szUnit;
    const char* szInfo;
  };
  const Case cases[] = {
      {"m^2", "square meter"},
      {"m*s^-2", "meter per square second"},
      {"kJ*kg^-1", "kilojoule per kilogram"},
      {"m^3*s^-4", "cubic meter per quartic second"},
      {"m^5", "power 5 meter"},
      {"m^-300", " per power 300 meter"},
      {"m^0", " per"},
      {"km*h^-1", "kilometer per hour"},
      {"nosuch", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szUnit);
    EXPECT_EQ(S(UnitGetInfo(CPString(c.szUnit))), c.szInfo);
  }
}

// The parsed-text cache never answers for another text, also when many
// texts share its slots, and is dropped when the tables are rebuilt.
TEST(UnitTextTest, CacheAnswersOnlyItsOwnText) {
  for (int nRound = 0; nRound < 2; ++nRound) {
    for (int i = 1; i <= 200; ++i) {
      std::string str = "m^" + std::to_string(i % 31 + 1);
      EXPECT_EQ(IdFromString(CPString(str.c_str())), static_cast<unsigned long>(i % 31 + 1));
      str = "s^-" + std::to_string(i % 31 + 1);
      EXPECT_EQ(CUnitId(IdFromString(CPString(str.c_str()))).Time_Get(), -(i % 31 + 1));
    }
  }
  EXPECT_EQ(IdFromString(CPString("kPa")), 0xF87Ful);
  UnitUnInitialize();
  EXPECT_EQ(IdFromString(CPString("kPa")), 0xF87Ful);
}

}  // namespace

namespace {

// ---- Repeated conversions: the folded factor and the plain operations
// answer exactly the doubles of the term-by-term conversion, or decline.

struct Prepared {
  std::vector<UnitCollection::Step> vFrom, vTo;
  UnitCollection::Folded folded{};
  UnitCollection::Exact exact{};
  bool bFolded = false;
};

Prepared Prepare(const char* szFrom, const char* szTo, short bDelta) {
  Prepared p;
  UnitCollection colFrom, colTo;
  EXPECT_EQ(ParseUnitText(CPString(szFrom), &colFrom), 1) << szFrom;
  EXPECT_EQ(ParseUnitText(CPString(szTo), &colTo), 1) << szTo;
  colFrom.Steps(bDelta, &p.vFrom);
  colTo.Steps(bDelta, &p.vTo);
  p.bFolded = UnitCollection::Fold(p.vFrom, p.vTo, &p.folded);
  UnitCollection::Compile(p.vFrom, p.vTo, &p.exact);
  return p;
}

uint64_t Bits(double db) {
  uint64_t ul;
  memcpy(&ul, &db, sizeof ul);
  return ul;
}

// A deterministic spread of values: signs, magnitudes 1e-20 to 1e20, and
// the exact step boundaries of the rounding (halves of 1e-5 and below).
std::vector<double> Values(const Prepared& p) {
  std::vector<double> v = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           12.0,
                           1e-7,
                           123.456,
                           1e300,
                           -1e-300,
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           4.9e-324};
  uint64_t ulState = 0x9E3779B97F4A7C15u;
  auto next = [&ulState] {
    ulState ^= ulState << 13;
    ulState ^= ulState >> 7;
    ulState ^= ulState << 17;
    return ulState;
  };
  for (int i = 0; i < 20000; ++i) {
    const double dbExp = static_cast<double>(next() % 4000) / 100.0 - 20.0;
    const double db = pow(10.0, dbExp) * (1.0 + static_cast<double>(next() % 1000) / 1000.0);
    v.push_back(next() & 1 ? db : -db);
  }
  // Values whose converted result lies on a rounding half: the folded
  // factor must not settle these by itself.
  for (int i = 1; i < 2000; ++i) {
    const double dbHalf = (100000 + i * 37 + 0.5) / 1e5;    // 5 decimals kept
    const double dbHalf6 = (100000 + i * 370 + 0.5) / 1e6;  // 6 decimals kept (below 1)
    v.push_back(dbHalf / p.folded.dbFactor);
    v.push_back(dbHalf6 / p.folded.dbFactor);
  }
  return v;
}

TEST(RepeatedConversionTest, FoldedAndExactGiveTheStepwiseDoubles) {
  struct Case {
    const char* szFrom;
    const char* szTo;
    short bDelta;
    bool bFolds;
  };
  const Case cases[] = {
      {"kPa", "psi", 0, true},
      {"ftI", "in", 0, true},
      {"kJ*kg^-1*K^-1", "cal*g^-1*C^-1", 0, true},
      {"km*h^-1", "mi*h^-1", 0, true},
      {"m^3*s^-1", "galUS*min^-1", 0, true},
      {"N*m", "ftI*lbf", 0, true},
      {"mg*L^-1", "lb*ft^-3", 0, true},
      {"C", "F", 1, true},   // differences: no offsets
      {"C", "F", 0, false},  // offsets are never folded
      {"psig", "Pag", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.szFrom) + " -> " + c.szTo);
    const Prepared p = Prepare(c.szFrom, c.szTo, c.bDelta);
    EXPECT_EQ(p.bFolded, c.bFolds);
    int nFolded = 0, nDeclinedHalves = 0, nExact = 0;
    const std::vector<double> vValues = Values(p);
    for (size_t i = 0; i < vValues.size(); ++i) {
      const double db = vValues[i];
      const double dbStepwise =
          RoundConverted(UnitCollection::FromSI(p.vTo, UnitCollection::ToSI(p.vFrom, db)));
      double dbResult = 0.0;
      if (p.bFolded && UnitCollection::ConvertFolded(p.folded, db, &dbResult)) {
        ++nFolded;
        ASSERT_EQ(Bits(dbResult), Bits(dbStepwise)) << "folded, value " << db;
      } else if (i >= vValues.size() - 3998) {
        ++nDeclinedHalves;
      }
      if (UnitCollection::ConvertExact(p.exact, db, true, &dbResult)) {
        ++nExact;
        ASSERT_EQ(Bits(dbResult), Bits(dbStepwise)) << "exact, value " << db;
      }
      if (!std::isnan(db) && (i % 97) == 0) {  // the text path agrees as well
        const double dbText = Convert(db, CPString(c.szFrom), CPString(c.szTo), c.bDelta);
        ASSERT_EQ(Bits(dbText), Bits(dbStepwise)) << "text path, value " << db;
      }
    }
    // Both shortcuts settle most values; the folded factor declines the
    // values on rounding halves.
    EXPECT_GT(nExact, 10000);
    if (c.bFolds) {
      EXPECT_GT(nFolded, 10000);
      EXPECT_GT(nDeclinedHalves, 1000);
    }
  }
}

TEST(RepeatedConversionTest, ShortcutsDeclineWhatTheyCannotSettle) {
  const Prepared p = Prepare("kPa", "psi", 0);
  ASSERT_TRUE(p.bFolded);
  double db = 42.0;
  for (double dbValue : {0.0, -0.0, std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(), 1e300, 1e-300}) {
    SCOPED_TRACE(dbValue);
    EXPECT_FALSE(UnitCollection::ConvertFolded(p.folded, dbValue, &db));
    if (dbValue != 1e300) {
      EXPECT_FALSE(UnitCollection::ConvertExact(p.exact, dbValue, true, &db));
    }
  }
  EXPECT_EQ(db, 42.0);  // nothing written
  // A result near a power of ten below 1: the stepwise log10 decides.
  const double dbTenth = 0.1 / p.folded.dbFactor;
  EXPECT_FALSE(UnitCollection::ConvertFolded(p.folded, dbTenth, &db));
  EXPECT_FALSE(UnitCollection::ConvertExact(p.exact, dbTenth, true, &db));
  // Away from the powers of ten the compiled form rounds results below 1
  // itself, to the decimals Convert keeps there.
  const Prepared cf = Prepare("C", "F", 0);
  struct Below {
    const Prepared* pp;
    double dbValue;
    double dbRounded;
  };
  const Below below[] = {
      {&p, 2.0, 0.290075},               // 0.2900754...: 6 decimals
      {&p, -0.02, -0.00290075},          // 8 decimals
      {&cf, -17.5, 0.5},                 // through an offset
      {&cf, -17.7777, 0.00014},          // 9 decimals
      {&cf, -17.777777777, 1.40396e-9},  // 14 decimals of the offset's leftover
  };
  for (const Below& b : below) {
    SCOPED_TRACE(b.dbValue);
    const double dbStepwise = RoundConverted(
        UnitCollection::FromSI(b.pp->vTo, UnitCollection::ToSI(b.pp->vFrom, b.dbValue)));
    ASSERT_TRUE(UnitCollection::ConvertExact(b.pp->exact, b.dbValue, true, &db));
    EXPECT_EQ(Bits(db), Bits(dbStepwise));
    EXPECT_DOUBLE_EQ(db, b.dbRounded);
  }
  // ftI to in is 12 exactly, by every path.
  const Prepared ft = Prepare("ftI", "in", 0);
  ASSERT_TRUE(UnitCollection::ConvertFolded(ft.folded, 1.0, &db));
  EXPECT_EQ(db, 12.0);
  ASSERT_TRUE(UnitCollection::ConvertExact(ft.exact, 1.0, true, &db));
  EXPECT_EQ(db, 12.0);
  // Results beyond 2^53 after scaling stay unrounded, as Convert leaves them.
  ASSERT_TRUE(UnitCollection::ConvertExact(ft.exact, 1e15, true, &db));
  EXPECT_EQ(Bits(db), Bits(UnitCollection::FromSI(ft.vTo, UnitCollection::ToSI(ft.vFrom, 1e15))));
  // More operations than the compiled form holds: the steps decide.
  std::string strLong = "m";
  for (int i = 0; i < 13; ++i) strLong += "*ftI";
  const Prepared lng = Prepare(strLong.c_str(), "in", 0);
  EXPECT_EQ(lng.exact.nOps, -1);
  EXPECT_FALSE(UnitCollection::ConvertExact(lng.exact, 1.0, true, &db));
}

}  // namespace
