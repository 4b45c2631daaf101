#include <palladin/baseobj/unitstr.h>

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include <palladin/baseobj/exception.h>
#include <palladin/omdiunit/unitcol.h>

#include "scoped_env.h"

using namespace palladin;

namespace {

std::string T(const CPString& str) {
  return str._get_szBuffer();
}

class UnitStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Exception::_set_bDisableMessageBoxes(1);
    // The process's first preferences load (which the first unit string
    // would make from the user's file) happens here, from no file.
    UnitString::LoadUnitPreferences("/nonexistent/unitprefs.xml", nullptr, 0);
  }
  void TearDown() override {
    UnitString::_get_pprefs()->Clear();
    Exception::_set_bDisableMessageBoxes(0);
    for (const std::string& s : vFiles) unlink(s.c_str());
  }
  std::string WriteFile(const std::string& strText) {
    char sz[] = "/tmp/unitprefsXXXXXX";
    int fd = mkstemp(sz);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, strText.data(), strText.size()), static_cast<ssize_t>(strText.size()));
    close(fd);
    vFiles.push_back(sz);
    return sz;
  }
  // The code and text of the Exception pfn throws.
  template <class F>
  static std::pair<int, std::string> Thrown(F pfn) {
    try {
      pfn();
    } catch (const Exception& e) {
      return {e._get_nException(), e._get_szError()};
    }
    return {0, ""};
  }
  std::vector<std::string> vFiles;
};

TEST_F(UnitStringTest, TextsAreValidatedOnCopy) {
  UnitString degC("degC");
  EXPECT_EQ(T(degC), "C");
  EXPECT_EQ(degC._get_nUnitID(), 0x100000u);
  UnitString unknown("nosuchunit");
  EXPECT_EQ(T(unknown), "");
  EXPECT_EQ(unknown._get_nUnitID(), 0u);
  UnitString quennix("kJ/kg-C");  // translated from the Quennix form
  EXPECT_EQ(T(quennix), "kJ*kg^-1*C^-1");
  EXPECT_EQ(quennix._get_nUnitID(), 0x70F802u);
  UnitString copy(quennix);
  EXPECT_EQ(T(copy), "kJ*kg^-1*C^-1");
  EXPECT_EQ(copy._get_nUnitID(), 0x70F802u);
  CPString str("kPa");
  UnitString assigned;
  assigned = str;
  EXPECT_EQ(assigned._get_nUnitID(), 0xF87Fu);
  assigned = "m*s^-2";
  EXPECT_EQ(assigned._get_nUnitID(), 0xF801u);
  EXPECT_EQ(assigned._get_bIsBaseUnitString(), 0);
}

TEST_F(UnitStringTest, ExistsAndEquivalentDimensions) {
  UnitString kpa("kPa");
  CPString strBar("bar"), strNo("xyz");
  EXPECT_EQ(kpa.Exists(&strBar), 1);
  EXPECT_EQ(kpa.Exists(&strNo), 0);
  EXPECT_EQ(T(kpa), "kPa");
  EXPECT_EQ(kpa.Exists(), 1);
  EXPECT_EQ(kpa.EquivalentDimensions("psi"), 1);
  EXPECT_EQ(kpa.EquivalentDimensions("m"), 0);
  EXPECT_EQ(kpa.EquivalentDimensions("N/m2"), 1);  // a Quennix text
  CPString strUnknown("qq");
  EXPECT_EQ(Thrown([&] { kpa.ValidateUnitString(&strUnknown); }),
            std::make_pair(1343, std::string("Unknown unit string Invalid Unit: qq")));
  CPString strQ("kg/m3");
  kpa.ValidateUnitString(&strQ);
  EXPECT_EQ(T(strQ), "kg*m^-3");
}

TEST_F(UnitStringTest, ConvertTo) {
  UnitString kpa("kPa");
  CPString strOut;
  EXPECT_EQ(kpa.ConvertTo("bar", 100, &strOut, 0), 1.0);
  EXPECT_EQ(T(strOut), "bar");
}

TEST_F(UnitStringTest, ConvertToErrors) {
  UnitString kpa("kPa");
  CPString strOut;
  auto r = Thrown([&] { kpa.ConvertTo("m", 1, &strOut, 0); });
  EXPECT_EQ(r.first, 1344);
  EXPECT_NE(r.second.find("Cannot perform conversion: Unit dimensions inequivalent |kPa| , |m|"),
            std::string::npos)
      << r.second;
  r = Thrown([&] { kpa.ConvertTo("nosuch", 1, &strOut, 0); });
  EXPECT_EQ(r.first, 1343);
  UnitString meter("m");
  r = Thrown([&] { meter.ConvertTo("m^40", 1, &strOut, 0); });
  EXPECT_EQ(r.first, 1343);
}

TEST_F(UnitStringTest, ConvertToDetails) {
  UnitString c("C");
  CPString strOut;
  EXPECT_EQ(c.ConvertTo("F", 100, &strOut, 0), 212.0);
  EXPECT_EQ(c.ConvertTo("F", 100, &strOut, 1), 180.0);
  UnitString ft("ftI");
  EXPECT_EQ(ft.ConvertTo("in", 1, nullptr, 0), 12.0);
  EXPECT_EQ(ft.ConvertTo("ft", 1, &strOut, 0), 0.999998);  // the survey foot, rounded
  UnitString gpm("gpm");
  EXPECT_DOUBLE_EQ(gpm.ConvertTo("L*min^-1", 1, &strOut, 0), 3.78541);
  // A Quennix target: translated, and the value converted into it.
  UnitString cp("kJ*kg^-1*K^-1");
  EXPECT_EQ(cp.ConvertTo("J/kg-K", 1, &strOut, 0), 1000.0);
  EXPECT_EQ(T(strOut), "J*kg^-1*K^-1");
  EXPECT_EQ(cp.ConvertTo("J/kg-K", 2, &strOut, 0), 2000.0);  // from the cache
  // Without a text, the target is only translated.
  UnitString none;
  EXPECT_EQ(none.ConvertTo("Percent", 50, &strOut, 0), 0.5);
  EXPECT_EQ(T(strOut), "");
}

TEST_F(UnitStringTest, TranslateFromQuennix) {
  UnitString empty;
  CPString strOut;
  struct Case {
    const char* szText;
    double dbIn;
    const char* szOut;
    double dbOut;
  };
  const Case cases[] = {
      {"Percent", 50, "", 0.5},    {"%", 50, "", 0.5},
      {"AWG", 10, "in", 0.102},    {"AWG", 0, "in", 0},
      {"AWG", 41, "in", 0},        {"AWG", 40.9, "in", 0.0031},
      {"AWG", -1e300, "in", 0},    {"BWG", 1, "in", 0.3},
      {"BWG", 37, "in", 0},        {"kJ/kg-C", 7, "kJ*kg^-1*C^-1", 7},
      {"kg/m3", 1, "kg*m^-3", 1},  {"1/hr", 1, "h^-1", 1},
      {"m3/s2", 1, "m^3*s^-2", 1}, {"gal\\US", 1, "galUS", 1},
      {"rel_to_air", 3, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szText);
    EXPECT_EQ(empty.TranslateFromQuennix(c.szText, &strOut, c.dbIn), c.dbOut);
    EXPECT_EQ(T(strOut), c.szOut);
  }
  // Cached translations answer with the value unchanged.
  EXPECT_EQ(empty.TranslateFromQuennix("kJ/kg-C", &strOut, 9), 9.0);
  EXPECT_EQ(T(strOut), "kJ*kg^-1*C^-1");
  // Translations with a value function are never cached.
  EXPECT_EQ(empty.TranslateFromQuennix("AWG", &strOut, 10), 0.102);
}

TEST_F(UnitStringTest, GetQuennixUnitString) {
  struct Case {
    const char* szUnit;
    int16_t nResult;
    const char* szOut;
  };
  const Case cases[] = {
      {"kJ*kg^-1*C^-1", 1, "kJ/kg-C"}, {"s^-1", 1, "1/s"}, {"m^3*s^-2", 1, "m3/s2"},
      {"kg*m^-3", 1, "kg/m3"},         {"m", 1, "m"},      {"N*m", 1, "N-m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szUnit);
    UnitString unit(c.szUnit);
    CPString strOut;
    EXPECT_EQ(unit.GetQUENNIXUnitString(&strOut), c.nResult);
    EXPECT_EQ(T(strOut), c.szOut);
    EXPECT_EQ(unit.GetQUENNIXUnitString(&strOut), c.nResult);  // from the cache
    EXPECT_EQ(T(strOut), c.szOut);
  }
  UnitString unit("m");
  EXPECT_EQ(unit.GetQUENNIXUnitString(nullptr), 0);
}

TEST_F(UnitStringTest, PerformOperation) {
  UnitString m("m"), s("s"), m2("m"), empty;
  UnitString* p = UnitString::PerformOperation(&m, &s, UnitString::kDivide);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(T(*p), "m*s^-1");
  EXPECT_EQ(p->_get_nUnitID(), 0xFC01u);
  EXPECT_EQ(p->_get_bIsBaseUnitString(), 1);
  EXPECT_EQ(p->BaseUnits(), p);
  p->Release();  // BaseUnits' reference
  p->Release();  // PerformOperation's reference
  EXPECT_EQ(UnitString::PerformOperation(&m, &m2, UnitString::kDivide), nullptr);
  p = UnitString::PerformOperation(&m, &m2, UnitString::kMultiply);
  EXPECT_EQ(T(*p), "m^2");
  p->Release();
  EXPECT_EQ(UnitString::PerformOperation(&m, &m2, UnitString::kAdd), &m);
  EXPECT_EQ(UnitString::PerformOperation(&m, &m2, UnitString::kSubtract), &m);
  EXPECT_EQ(UnitString::PerformOperation(nullptr, &empty, UnitString::kAdd), nullptr);
  EXPECT_EQ(UnitString::PerformOperation(nullptr, &s, UnitString::kAdd), &s);
  EXPECT_EQ(UnitString::PerformOperation(&m, nullptr, UnitString::kMultiply), &m);
  auto r = Thrown([&] { UnitString::PerformOperation(&m, &s, UnitString::kAdd); });
  EXPECT_EQ(r.first, 1344);
  EXPECT_NE(r.second.find("Cannot perform add: Unit dimensions inequivalent |s| , |m|"),
            std::string::npos);
  r = Thrown([&] { UnitString::PerformOperation(&m, &s, UnitString::kSubtract); });
  EXPECT_NE(r.second.find("Cannot perform subtraction: Unit dimensions inequivalent |s| , |m|"),
            std::string::npos);
  UnitString m31("m^31");
  r = Thrown([&] { UnitString::PerformOperation(&m31, &m, UnitString::kMultiply); });
  EXPECT_EQ(r.first, 2000);
  EXPECT_NE(r.second.find("Units library internal error"), std::string::npos);
  UnitString perm("m^-1");
  UnitString* pDimensionless = UnitString::PerformOperation(&m, &perm, UnitString::kMultiply);
  ASSERT_NE(pDimensionless, nullptr);
  EXPECT_EQ(T(*pDimensionless), "");
  pDimensionless->Release();
}

TEST_F(UnitStringTest, BaseUnitsAreShared) {
  UnitString kpa("kPa"), psi("psi");
  UnitString* p1 = kpa.BaseUnits();
  UnitString* p2 = psi.BaseUnits();
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(T(*p1), "m^-1*kg*s^-2");
  EXPECT_EQ(p1->_get_bIsBaseUnitString(), 1);
  CPString strOut;
  EXPECT_EQ(p1->ConvertTo("kPa", 1000, &strOut, 0), 1.0);  // from SI
  UnitString::PurgeCaches();
  UnitString* p3 = kpa.BaseUnits();
  EXPECT_EQ(T(*p3), "m^-1*kg*s^-2");
}

TEST_F(UnitStringTest, BaseUnitsFollowTheText) {
  // One unit string given texts of other dimensions in turn (and back)
  // answers the base units of its present text each time.
  struct Case {
    const char* szText;  // the text given
    const char* szBase;  // its base units
  };
  const Case rgCase[] = {
      {"kPa", "m^-1*kg*s^-2"}, {"cm", "m"}, {"kPa", "m^-1*kg*s^-2"}, {"h", "s"}, {"km", "m"}};
  UnitString unit("kPa");
  for (const Case& c : rgCase) {
    SCOPED_TRACE(c.szText);
    unit = c.szText;
    UnitString* pbase = unit.BaseUnits();
    ASSERT_NE(pbase, nullptr);
    EXPECT_EQ(T(*pbase), c.szBase);
    EXPECT_EQ(pbase->_get_nUnitID(), unit._get_nUnitID());
    // Asked again: the same shared string.
    EXPECT_EQ(unit.BaseUnits(), pbase);
  }
  // Across a release of the shared strings: found anew, still right.
  UnitString::PurgeCaches();
  UnitString* pbase = unit.BaseUnits();
  EXPECT_EQ(T(*pbase), "m");
  EXPECT_EQ(pbase->_get_bIsBaseUnitString(), 1);
}

TEST_F(UnitStringTest, DisplayUnitsByRange) {
  UnitPreferences* pprefs = UnitString::_get_pprefs();
  pprefs->AddRange(0xF87F, 0, "kPa", 2, nullptr);
  pprefs->AddRange(0xF87F, 1000, "MPa", 3, "");
  pprefs->AddRange(0xF87F, 0, "bar", 5, "Weather");
  UnitString kpa("kPa");
  struct Case {
    double dbValue;
    const char* szPurpose;
    int16_t nResult;
    const char* szOut;
    int16_t nDecimals;
  };
  const Case cases[] = {
      {500, nullptr, 1, "kPa", 2},    {5000, nullptr, 1, "MPa", 3}, {-1, nullptr, 1, "kPa", 2},
      {1000, "Default", 1, "MPa", 3}, {7, "Weather", 1, "bar", 5},  {7, "Other", 0, "kPa", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbValue);
    CPString strOut;
    int16_t nDecimals = -99;
    EXPECT_EQ(kpa.GetDisplayUnits(c.dbValue, &strOut, &nDecimals, c.szPurpose), c.nResult);
    EXPECT_EQ(T(strOut), c.szOut);
    EXPECT_EQ(nDecimals, c.nDecimals);
  }
  // No preferences for the unit: the unit itself with the default decimals.
  UnitString m("m");
  CPString strOut;
  char cDecimals = 0;
  EXPECT_EQ(m.GetDisplayUnits(3, &strOut, &cDecimals, nullptr), 0);
  EXPECT_EQ(T(strOut), "m");
  EXPECT_EQ(cDecimals, 4);
}

TEST_F(UnitStringTest, PreferencesFile) {
  const std::string strPath = WriteFile(
      "<?xml version=\"1.0\"?>\n<!-- unit preferences -->\n<Preferences>\n"
      "  <Unit NISTString=\"kPa\">\n"
      "    <Range Start=\"0\" DisplayString=\"kPa\" Decimals=\"2\"/>\n"
      "    <Range Start=\" 1e3\" DisplayString=\"MPa\" Decimals=\"3\"></Range>\n"
      "    <Purpose Name=\"Weather\"><Range DisplayString=\"bar\"/></Purpose>\n"
      "  </Unit>\n"
      "  <Unit QUENNIXString=\"kJ/kg-C\"><Range DisplayString=\"J*kg^-1*K^-1\" Decimals=\"99999\"/>"
      "</Unit>\n"
      "  <Unit UnitString=\"m\"><Range Start=\"x\" DisplayString=\"&lt;m&gt;\" Decimals=\"-x\"/>"
      "</Unit>\n"
      "</Preferences>\n");
  EXPECT_EQ(UnitString::LoadUnitPreferences(strPath.c_str(), "SI", 0), 1);
  EXPECT_EQ(T(UnitString::_get_strPreferencesFilePath()), strPath);
  UnitString kpa("kPa"), cp("kJ*kg^-1*K^-1"), m("m");
  CPString strOut;
  int16_t nDecimals = 0;
  EXPECT_EQ(kpa.GetDisplayUnits(5000, &strOut, &nDecimals, nullptr), 1);
  EXPECT_EQ(T(strOut), "MPa");
  EXPECT_EQ(nDecimals, 3);
  EXPECT_EQ(kpa.GetDisplayUnits(5000, &strOut, &nDecimals, "Weather"), 1);
  EXPECT_EQ(T(strOut), "bar");
  EXPECT_EQ(nDecimals, 4);
  EXPECT_EQ(cp.GetDisplayUnits(1, &strOut, &nDecimals, nullptr), 1);
  EXPECT_EQ(nDecimals, 32767);  // cut to 16 bits
  EXPECT_EQ(m.GetDisplayUnits(1, &strOut, &nDecimals, nullptr), 1);
  EXPECT_EQ(T(strOut), "<m>");
  EXPECT_EQ(nDecimals, 4);
  // A missing file reads as empty preferences.
  EXPECT_EQ(UnitString::LoadUnitPreferences("/nonexistent/unitprefs.xml", nullptr, 0), 1);
  EXPECT_EQ(kpa.GetDisplayUnits(5000, &strOut, &nDecimals, nullptr), 0);
}

TEST_F(UnitStringTest, PreferencesReadingErrors) {
  UnitPreferences prefs;
  // A range outside a unit block ends the reading with 0 (ranges read
  // before it stay).
  const std::string strOutside =
      "<Unit UnitString=\"kPa\"><Range DisplayString=\"bar\"/></Unit><Range Start=\"0\"/>"
      "<Unit UnitString=\"m\"><Range DisplayString=\"cm\"/></Unit>";
  EXPECT_EQ(prefs.ReadPreferencesText(strOutside.data(), strOutside.size(), 0), 0);
  UnitString kpaRead("kPa"), mRead("m");
  CPString strRead;
  int16_t nRead;
  EXPECT_EQ(prefs.GetUnitPreference(1, &kpaRead, &strRead, &nRead, nullptr), 1);
  EXPECT_EQ(prefs.GetUnitPreference(1, &mRead, &strRead, &nRead, nullptr), 0);
  // Broken markup adds nothing it cannot read and never fails the reader.
  const char* const broken[] = {
      "<Unit UnitString=\"kPa></Unit><Range DisplayString=\"x\"/>",  // value not closed
      "<Unit UnitString=\"&bogus;\"><Range DisplayString=\"x\"/></Unit>",
      "<a></b>",
      "<!-- no end",
      "<Unit/><Range DisplayString=\"x\"/>",  // empty unit: its block is closed
  };
  for (const char* sz : broken) {
    SCOPED_TRACE(sz);
    const int16_t n = prefs.ReadPreferencesText(sz, strlen(sz), 0);
    EXPECT_TRUE(n == 0 || n == 1);
    EXPECT_EQ(prefs.Length(), 0u);
  }
  // The reading state starts afresh for every file: an unclosed unit block
  // of one file does not let the next add ranges outside its own blocks.
  const std::string strOpen = "<Unit UnitString=\"kPa\"><Purpose Name=\"P\">";
  EXPECT_EQ(prefs.ReadPreferencesText(strOpen.data(), strOpen.size(), 0), 1);
  const std::string strNext = "<X><Range DisplayString=\"bar\"/></X>";
  EXPECT_EQ(prefs.ReadPreferencesText(strNext.data(), strNext.size(), 1), 0);
  UnitString kpa("kPa");
  CPString strOut;
  int16_t nDecimals;
  EXPECT_EQ(prefs.GetUnitPreference(1, &kpa, &strOut, &nDecimals, "P"), 0);
  EXPECT_EQ(prefs.GetUnitPreference(1, &kpa, &strOut, &nDecimals, nullptr), 0);
  // A long purpose name is cut to 255 characters.
  const std::string strLong = "<Unit UnitString=\"kPa\"><Purpose Name=\"" + std::string(300, 'p') +
                              "\"><Range DisplayString=\"bar\"/></Purpose></Unit>";
  EXPECT_EQ(prefs.ReadPreferencesText(strLong.data(), strLong.size(), 0), 1);
  EXPECT_EQ(prefs.GetUnitPreference(1, &kpa, &strOut, &nDecimals, std::string(255, 'p').c_str()),
            1);
  // The reader never reads past its size.
  const std::string strCut = "<Unit UnitString=\"kPa\"/>garbage<";
  EXPECT_EQ(prefs.ReadPreferencesText(strCut.data(), strCut.size() - 1, 0), 1);
}

TEST_F(UnitStringTest, DefaultPreferencesPath) {
  {
    corvane_test::ScopedSetEnv env("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(T(UnitString::DefaultPreferencesPath()), "/cfg/palladin/unitprefs.xml");
  }
  corvane_test::ScopedSetEnv envX("XDG_CONFIG_HOME", "");
  corvane_test::ScopedSetEnv envH("HOME", "/home/u");
  EXPECT_EQ(T(UnitString::DefaultPreferencesPath()), "/home/u/.config/palladin/unitprefs.xml");
}

}  // namespace

namespace {

// A repeated conversion answers from the unit string's memo exactly as the
// first one did, and never for another text.
TEST_F(UnitStringTest, RepeatedConversionsMatchTheFirst) {
  struct Case {
    const char* szFrom;
    const char* szTo;
    short bDelta;
  };
  const Case cases[] = {{"C", "F", 0},
                        {"C", "F", 1},
                        {"kPa", "psi", 0},
                        {"kPa", "kPa", 0},
                        {"ftI", "in", 0},
                        {"psig", "Pag", 0},
                        {"kJ*kg^-1*K^-1", "cal*g^-1*C^-1", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szFrom);
    UnitString unit(c.szFrom);
    CPString strTarget(c.szTo), strOut1, strOut2;
    for (double db : {0.0, 1.0, -40.0, 123.456, 1e-7, 1e300}) {
      UnitString fresh(c.szFrom);
      const double dbFirst = fresh.ConvertTo(&strTarget, db, &strOut1, c.bDelta);
      EXPECT_EQ(unit.ConvertTo(&strTarget, db, &strOut2, c.bDelta), dbFirst);
      EXPECT_EQ(unit.ConvertTo(c.szTo, db, &strOut2, c.bDelta), dbFirst);
      EXPECT_EQ(T(strOut2), T(strOut1));
    }
  }
  UnitString unit("kPa");
  EXPECT_EQ(unit.ConvertTo("bar", 100, nullptr, 0), 1.0);
  unit.Copy("MPa");
  EXPECT_EQ(unit.ConvertTo("bar", 100, nullptr, 0), 1000.0);
  UnitString base("kPa");
  UnitString* pbase = base.BaseUnits();
  EXPECT_EQ(pbase->ConvertTo("bar", 1e5, nullptr, 0), 1.0);
  EXPECT_EQ(pbase->ConvertTo("bar", 1e5, nullptr, 0), 1.0);
}

uint64_t Bits(double db) {
  uint64_t ul = 0;
  memcpy(&ul, &db, sizeof ul);
  return ul;
}

// A base-unit string's repeated conversion gives the double of its first
// one, also where the base text's own steps to SI (kilo times gram) would
// not cancel exactly: 6894.757 Pa is 6.894757 kPa either way.
TEST_F(UnitStringTest, BaseUnitStringsRepeatTheirFirstConversion) {
  struct Case {
    const char* szUnits;
    double db;
  };
  const Case rgcase[] = {{"kPa", 6894.757},   {"kPa", 3447.3785}, {"psi", 6894.757},
                         {"bar", 123456.789}, {"N", 0.1},         {"kJ*kg^-1*K^-1", 4186.8},
                         {"g", 0.0123},       {"MPa", -1e-3},     {"kPa", 0.0}};
  for (const Case& c : rgcase) {
    SCOPED_TRACE(c.szUnits);
    UnitString unit(c.szUnits);
    UnitString* pbase = unit.BaseUnits();
    ASSERT_NE(pbase, nullptr);
    ASSERT_NE(pbase, &unit);
    // Another target first, so the next conversion is made from the texts.
    pbase->ConvertTo(static_cast<CPString*>(pbase), 1.0, nullptr, 0);
    const double dbFirst = pbase->ConvertTo(&unit, c.db, nullptr, 0);
    const double dbRepeat = pbase->ConvertTo(&unit, c.db, nullptr, 0);
    EXPECT_EQ(Bits(dbRepeat), Bits(dbFirst)) << dbFirst << " " << dbRepeat;
  }
}

// The kept conversions to and from the base units give what ConvertTo
// gives, bit for bit, with and without offsets, and follow a text change.
TEST_F(UnitStringTest, KeptBaseConversionsMatchConvertTo) {
  const char* const rgszUnits[] = {"m",      "cm",  "in",  "km",  "C",    "F",
                                   "K",      "kPa", "psi", "bar", "psig", "kJ*kg^-1*K^-1",
                                   "m*s^-1", "ftI"};
  const double rgdb[] = {0.0,    -0.0, 1.0,  -40.0,    123.456,     1e-7,   1e300,
                         -1e300, 0.5,  2.54, 0.123455, 99999.99999, 1e-320, 273.15};
  for (const char* sz : rgszUnits) {
    SCOPED_TRACE(sz);
    UnitString unit(sz);
    ASSERT_NE(unit.Length(), 0u);
    for (int i = 0; i < 2; ++i) {  // made on first use, then kept
      for (short bDelta : {short{0}, short{1}}) {
        for (double db : rgdb) {
          UnitString fresh(sz);
          UnitString* pbase = fresh.BaseUnits();
          ASSERT_NE(pbase, nullptr);
          const bool bSelf = pbase == &fresh;
          const bool bSame = bSelf || T(*pbase) == T(fresh);
          const double dbTo =
              bSame ? db : fresh.ConvertTo(static_cast<CPString*>(pbase), db, nullptr, bDelta);
          const double dbFrom = bSame ? db : pbase->ConvertTo(&fresh, db, nullptr, bDelta);
          if (bSelf) pbase->Release();
          double dbKept = 7.0;
          ASSERT_TRUE(unit.ToBase(db, bDelta != 0, &dbKept)) << db;
          EXPECT_EQ(Bits(dbKept), Bits(dbTo)) << db << " " << dbKept << " " << dbTo;
          ASSERT_TRUE(unit.FromBase(db, bDelta != 0, &dbKept)) << db;
          EXPECT_EQ(Bits(dbKept), Bits(dbFrom)) << db << " " << dbKept << " " << dbFrom;
        }
      }
    }
  }
  // A new text drops the kept conversions.
  UnitString unit("cm");
  double db = 0.0;
  ASSERT_TRUE(unit.ToBase(250.0, false, &db));
  EXPECT_EQ(db, 2.5);
  unit.Copy("km");
  ASSERT_TRUE(unit.ToBase(2.5, false, &db));
  EXPECT_EQ(db, 2500.0);
  ASSERT_TRUE(unit.FromBase(2500.0, false, &db));
  EXPECT_EQ(db, 2.5);
  // An empty unit string converts nothing.
  UnitString none;
  db = 7.0;
  EXPECT_FALSE(none.ToBase(1.0, false, &db));
  EXPECT_FALSE(none.FromBase(1.0, false, &db));
  EXPECT_EQ(db, 7.0);
}

// The short form of a kept conversion (a multiplication, an addition or
// subtraction, a division, each optional, in that order) gives the plain
// operations' own double, rounded or not, and answers false where they do.
TEST_F(UnitStringTest, ShortFormOfKeptConversionsMatchesThePlainOperations) {
  using Exact = UnitCollection::Exact;
  struct Case {
    std::vector<std::pair<uint8_t, double>> vOps;  // the plain operations
    uint8_t nForm;                                 // the short form expected (0: none)
  };
  using C = UnitBaseKept::Conversion;
  const Case rgcase[] = {
      {{}, C::kFormShort},
      {{{Exact::kMultiply, 0.01}}, C::kFormShort | C::kFormMultiply},
      {{{Exact::kAdd, 273.15}}, C::kFormShort | C::kFormAdd},
      {{{Exact::kSubtract, 273.15}}, C::kFormShort | C::kFormAdd},
      {{{Exact::kDivide, 1.8}}, C::kFormShort | C::kFormDivide},
      {{{Exact::kMultiply, 5.0 / 9.0}, {Exact::kAdd, 255.37222222222223}},
       C::kFormShort | C::kFormMultiply | C::kFormAdd},
      {{{Exact::kSubtract, 255.37222222222223}, {Exact::kDivide, 5.0 / 9.0}},
       C::kFormShort | C::kFormAdd | C::kFormDivide},
      {{{Exact::kMultiply, 3.0}, {Exact::kSubtract, 0.1}, {Exact::kDivide, 7.0}},
       C::kFormShort | C::kFormMultiply | C::kFormAdd | C::kFormDivide},
      // Out of order, or more than one of a kind: the plain operations.
      {{{Exact::kAdd, 1.0}, {Exact::kMultiply, 2.0}}, 0},
      {{{Exact::kMultiply, 2.0}, {Exact::kMultiply, 3.0}}, 0},
      {{{Exact::kDivide, 2.0}, {Exact::kAdd, 3.0}}, 0},
      {{{Exact::kAdd, 2.0}, {Exact::kSubtract, 3.0}}, 0},
  };
  std::mt19937_64 rng(20261214);
  std::vector<double> vdb = {0.0,      -0.0,    1.0,      -1.0,      5.0,     0.2,
                             0.5,      -40.0,   273.15,   1e-300,    -1e-320, 1e300,
                             1.7e308,  -1e308,  0.1,      0.123455,  1.00001, 99999.5,
                             0.000995, 2.5e-17, INFINITY, -INFINITY, NAN};
  std::uniform_real_distribution<double> dist(-1000.0, 1000.0);
  for (int i = 0; i < 2000; ++i) vdb.push_back(dist(rng));
  for (int i = 0; i < 2000; ++i) vdb.push_back(std::round(dist(rng)) / 100.0);
  for (const Case& c : rgcase) {
    Exact e{};
    e.nOps = static_cast<int32_t>(c.vOps.size());
    for (size_t i = 0; i < c.vOps.size(); ++i) {
      e.rgnKind[i] = c.vOps[i].first;
      e.rgdbOperand[i] = c.vOps[i].second;
    }
    C conv;
    conv.pexact = &e;
    conv.nForm = UnitBaseKept::ShortForm(e, &conv);
    ASSERT_EQ(conv.nForm, c.nForm) << c.vOps.size();
    for (bool bRound : {false, true}) {
      conv.bRound = bRound;
      for (double db : vdb) {
        double dbExact = 7.0, dbShort = 7.0;
        const bool bExact = UnitCollection::ConvertExact(e, db, bRound, &dbExact);
        const bool bShort = conv.Apply(db, &dbShort);
        ASSERT_EQ(bShort, bExact) << db;
        EXPECT_EQ(Bits(dbShort), Bits(dbExact)) << db << " " << dbShort << " " << dbExact;
      }
    }
  }
  // Too many operations: no short form.
  Exact eLong{};
  eLong.nOps = -1;
  C conv;
  EXPECT_EQ(UnitBaseKept::ShortForm(eLong, &conv), 0);
}

TEST_F(UnitStringTest, FiniteNonZeroTable) {
  struct Case {
    double db;
    bool bExpected;
  };
  const Case rgcase[] = {
      {0.0, false},
      {-0.0, false},
      {INFINITY, false},
      {-INFINITY, false},
      {NAN, false},
      {-NAN, false},
      {1.0, true},
      {-1.0, true},
      {5e-324, true},
      {-5e-324, true},
      {1.7976931348623157e308, true},
      {-1.7976931348623157e308, true},
      {2.2250738585072014e-308, true},
  };
  for (const Case& c : rgcase)
    EXPECT_EQ(UnitBaseKept::Conversion::FiniteNonZero(c.db), c.bExpected) << c.db;
}

}  // namespace

namespace {

// Quennix texts are read with the library's scanner: digits end words, the
// backslash continues them, no word is reserved, and a text the scanner
// cannot read is no Quennix text.
TEST_F(UnitStringTest, QuennixTextsThroughTheScanner) {
  UnitString empty;
  CPString strOut;
  struct Case {
    const char* szText;
    const char* szOut;
  };
  const Case cases[] = {
      {"Btu\\IT/lb", "Btu\\IT*lb^-1"},  // qualifiers stay
      {"mi\\nautical/hr", "mi\\nautical*h^-1"},
      {"\\x", "\\x"},
      {"if/s", "if*s^-1"},  // a reserved word of the scanner is a plain text here
      {"m2.5", "m^2.5"},
      {"ft3/min", "ft^3*min^-1"},
      {"kg/\"m", ""},  // an unterminated quote
      {"m/*s", ""},    // an unterminated comment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szText);
    EXPECT_EQ(empty.TranslateFromQuennix(c.szText, &strOut, 7.0), 7.0);
    EXPECT_EQ(T(strOut), c.szOut);
  }
  const std::string strLong(300, 'm');  // longer than a scanner word
  EXPECT_EQ(empty.TranslateFromQuennix(strLong.c_str(), &strOut, 7.0), 7.0);
  EXPECT_EQ(T(strOut), "");
  for (const char* sz : {"kg/\"m", "m/*s", strLong.c_str()}) {
    SCOPED_TRACE(sz);
    UnitString unit(sz);
    EXPECT_EQ(T(unit), "");
    EXPECT_EQ(unit._get_nUnitID(), 0u);
  }
  UnitString btu("Btu\\IT/lb");
  EXPECT_EQ(T(btu), "Btu\\IT*lb^-1");
  EXPECT_EQ(btu.GetQUENNIXUnitString(&strOut), 1);
  EXPECT_EQ(T(strOut), "Btu\\IT/lb");
  // A library text with a symbol the Quennix form cannot hold.
  UnitString ly("l.y.");
  EXPECT_EQ(ly._get_nUnitID(), 0x1u);
  EXPECT_EQ(ly.GetQUENNIXUnitString(&strOut), 0);
}

// A remembered conversion answers exactly the doubles of the text path, with
// or without out units, and follows a target text changed in place.
TEST_F(UnitStringTest, RepeatedConversionsGiveTheDoublesOfTheTextPath) {
  const char* const pairs[][2] = {
      {"kJ*kg^-1*K^-1", "cal*g^-1*C^-1"}, {"m^3*s^-1", "galUS*min^-1"}, {"C", "F"}, {"ftI", "in"}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair[0]);
    UnitString unit(pair[0]);
    CPString strTarget(pair[1]), strOut;
    const CPString strFrom(pair[0]);
    double db = 0.37;
    for (int i = 0; i < 3000; ++i, db = db * 1.37 + 0.5) {
      const double dbText = Convert(db, strFrom, strTarget, 0);
      ASSERT_EQ(Bits(unit.ConvertTo(&strTarget, db, nullptr, 0)), Bits(dbText)) << db;
      ASSERT_EQ(Bits(unit.ConvertTo(&strTarget, -db, &strOut, 0)),
                Bits(Convert(-db, strFrom, strTarget, 0)))
          << db;
      if (db > 1e12) db = 0.37;
    }
  }
  UnitString ft("ftI");
  CPString strTarget("in");
  EXPECT_EQ(ft.ConvertTo(&strTarget, 1, nullptr, 0), 12.0);
  strTarget += "^2";  // changed in place: in^2 is not a length
  CPString strOut;
  EXPECT_EQ(Thrown([&] { ft.ConvertTo(&strTarget, 1, &strOut, 0); }).first, 1344);
  strTarget = "yd";
  EXPECT_EQ(ft.ConvertTo(&strTarget, 3, nullptr, 0), 1.0);
}

}  // namespace
