/*
 * Tests the unit tables: the built-in dimension table, the unit classes, and user units read from
 * a text file. Each test starts and ends with the tables uninitialized, because the tables are
 * global and built on first use. IdFromString and StringFromId translate between dimension texts
 * and packed ids, while UnitWhat, UnitSymbol and UnitComposit look an id up in the table. A
 * user-unit file names one extra dimension, which takes user exponent 1 (id 0x10000000), followed
 * by its units. Malformed files throw FWError code 2 and leave the tables working without user
 * units.
 */
#include <palladin/omdiunit/omdiunit.h>

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include <palladin/omdiunit/cuserunit.h>
#include <palladin/omdiunit/unitcol.h>

#include "scoped_env.h"

using namespace palladin;

namespace {

class UnitTablesTest : public ::testing::Test {
 protected:
  // The tables are global, so uninitializing here keeps one test's user units from reaching the
  // next.
  void SetUp() override { UnitUnInitialize(); }
  void TearDown() override {
    UnitUnInitialize();
    for (const std::string& s : vFiles) unlink(s.c_str());
  }
  std::string WriteFile(const std::string& strText) {
    // mkstemp fills in the XXXXXX in place, so sz then holds the file's path, which TearDown
    // unlinks.
    char sz[] = "/tmp/userunitsXXXXXX";
    int fd = mkstemp(sz);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, strText.data(), strText.size()), static_cast<ssize_t>(strText.size()));
    close(fd);
    vFiles.push_back(sz);
    return sz;
  }
  std::vector<std::string> vFiles;
};

// Turns a CPString into a std::string so EXPECT_EQ can compare and print it.
std::string S(const CPString& str) {
  return str._get_szBuffer();
}

// Every entry of the dimension table: its identifier spells its dimension,
// and the quantity, symbol and composite are those of the table.
TEST_F(UnitTablesTest, DimensionTableIsConsistent) {
  struct Row {
    unsigned long ulId;
    const char* szDim;
    const char* szWhat;
    const char* szSymbol;
    const char* szComposite;  // UnitComposit's answer
  };
  const Row rows[] = {
      {0x1, "m", "length", "m", "m"},
      {0x40, "kg", "mass", "g", "kg"},
      {0x400, "s", "time", "s", "s"},
      {0x10000, "A", "electric_current", "A", "A"},
      {0x100000, "K", "thermodynamic_temperature", "K", "K"},
      {0x800000, "mol", "amount_of_substance", "mol", "mol"},
      {0x4000000, "cd", "luminous_intensity", "cd", "cd"},
      {0x3, "m^3", "volume", "", "m^3"},
      {0x2, "m^2", "area", "", "m^2"},
      {0xfc01, "m*s^-1", "velocity", "", "m*s^-1"},
      {0xf801, "m*s^-2", "acceleration", "", "m*s^-2"},
      {0x3f, "m^-1", "wave_number", "", "m^-1"},
      {0x7d, "m^-3*kg", "density", "", "m^-3*kg"},
      {0x3c3, "m^3*kg^-1", "specific_volume", "", "m^3*kg^-1"},
      {0x1003e, "m^-2*A", "current_density", "", "m^-2*A"},
      {0x1003f, "m^-1*A", "magnetic_field_strength", "", "m^-1*A"},
      {0x80003d, "m^-3*mol", "concentration", "", "m^-3*mol"},
      {0x400003e, "m^-2*cd", "luminance", "", "m^-2*cd"},
      {0xfc00, "s^-1", "frequency", "Hz", "s^-1"},
      {0xf841, "m*kg*s^-2", "force", "N", "m*kg*s^-2"},
      {0xf87f, "m^-1*kg*s^-2", "pressure", "Pa", "N*m^-2"},
      {0xf842, "m^2*kg*s^-2", "energy", "J", "N*m"},
      {0xf442, "m^2*kg*s^-3", "power", "W", "J*s^-1"},
      {0x10400, "s*A", "charge", "Coul", "s*A"},
      {0xff442, "m^2*kg*s^-3*A^-1", "potential", "V", "W*A^-1"},
      {0x213fe, "m^-2*kg^-1*s^4*A^2", "capacitance", "Farad", "Coul*V^-1"},
      {0xef442, "m^2*kg*s^-3*A^-2", "resistance",
       "\x01"
       "94",
       "V*A^-1"},
      {0x20ffe, "m^-2*kg^-1*s^3*A^2", "conductance", "S", "A*V^-1"},
      {0xff842, "m^2*kg*s^-2*A^-1", "magnetic_flux", "Wb", "V*s"},
      {0xff840, "kg*s^-2*A^-1", "magnetic_flux_density", "T", "Wb*m^-2"},
      {0xef842, "m^2*kg*s^-2*A^-2", "inductance", "H", "Wb*A^-1"},
      {0xfc7f, "m^-1*kg*s^-1", "dynamic_viscosity", "", "Pa*s"},
      {0xf840, "kg*s^-2", "surface_tension", "", "N*m^-1"},
      {0xf440, "kg*s^-3", "irradiance", "", "W*m^-2"},
      {0x70f842, "m^2*kg*s^-2*K^-1", "heat_capacity", "", "J*K^-1"},
      {0x70f802, "m^2*s^-2*K^-1", "specific_heat_capacity", "", "J*K^-1*kg^-1"},
      {0xf802, "m^2*s^-2", "specific_energy", "", "J*kg^-1"},
      {0x70f441, "m*kg*s^-3*K^-1", "thermal_conductivity", "", "W*m^-1*K^-1"},
      {0xff441, "m*kg*s^-3*A^-1", "field_strength", "", "V*m^-1"},
      {0x1043d, "m^-3*s*A", "charge_density", "", "Coul*m^-3"},
      {0x1043e, "m^-2*s*A", "flux_density", "", "Coul*m^-2"},
      {0x213fd, "m^-3*kg^-1*s^4*A^2", "permitivity", "", "Farad*m^-1"},
      {0xef841, "m*kg*s^-2*A^-2", "permeability", "", "H*m^-1"},
      {0x380f842, "m^2*kg*s^-2*mol^-1", "molar_energy", "", "J*mol^-1"},
      {0x3f0f842, "m^2*kg*s^-2*K^-1*mol^-1", "molar_heat_capacity", "", "J*mol^-1*K^-1"},
  };
  // The table has 45 rows, so index 45 is the first one outside it.
  ASSERT_EQ(sizeof rows / sizeof rows[0], kDimensionCount);
  std::set<unsigned long> ids;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.szWhat);
    ids.insert(r.ulId);
    // Exponents are spelled in the order m, kg, s, A, K, mol, cd, and an exponent of 1 is written
    // without ^.
    EXPECT_EQ(S(StringFromId(r.ulId)), r.szDim);
    EXPECT_EQ(S(UnitWhat(r.ulId)), r.szWhat);
    EXPECT_EQ(S(UnitSymbol(r.ulId)), r.szSymbol);
    EXPECT_EQ(S(UnitComposit(r.ulId)), r.szComposite);
    // Every composite text reads back as its own dimension.
    EXPECT_EQ(IdFromString(UnitComposit(r.ulId)), r.ulId) << r.szComposite;
  }
  EXPECT_EQ(ids.size(), kDimensionCount);
  // IdFromType walks the table in ascending order.
  unsigned long ulPrevious = 0;
  for (unsigned short i = 0; i < kDimensionCount; ++i) {
    const unsigned long ul = IdFromType(i);
    // Ids rise strictly with the index, so the table is sorted and holds no duplicates.
    EXPECT_GT(ul, ulPrevious);
    EXPECT_EQ(ids.count(ul), 1u);
    EXPECT_EQ(S(StringFromType(i)), S(StringFromId(ul)));
    ulPrevious = ul;
  }
  EXPECT_EQ(IdFromType(0), 0x1ul);
}

TEST_F(UnitTablesTest, LookupsOutsideTheTable) {
  // Any index from 45 up, including the largest unsigned short, gives 0.
  EXPECT_EQ(IdFromType(45), 0ul);
  EXPECT_EQ(IdFromType(65535), 0ul);
  EXPECT_EQ(S(StringFromType(45)), "");
  EXPECT_EQ(S(StringFromId(0)), "");
  EXPECT_EQ(S(UnitWhat(0x5)), "");
  EXPECT_EQ(S(UnitSymbol(0x5)), "");
  EXPECT_EQ(S(UnitComposit(0x5)), "");
  // StringFromId spells any id, but the table lookups give empty text for ids that have no row.
  EXPECT_EQ(S(StringFromId(0x5)), "m^5");
}

TEST_F(UnitTablesTest, UnitObjectsAnswerTheirTexts) {
  UnitInitialize(nullptr);
  CUnitId id(0xF842);
  EXPECT_EQ(S(UnitWhat(0xF842)), "energy");
  EXPECT_EQ(S(UnitSymbol(0xF842)), "J");
  CSIDerivedAUnit joule(0xF842, "energy", "joule", "J", "N*m");
  EXPECT_EQ(joule.IsSI(), 1);
  // The SI text is spelled from the id, not from the "N*m" composite passed in.
  EXPECT_EQ(S(*joule.GetSIText()), "m^2*kg*s^-2");
  EXPECT_EQ(joule.GetFactor(), 1.0);
  EXPECT_EQ(joule.GetOffset(), 0.0);
  // COtherUnit takes (name, symbol, id, factor, offset). It sets no quantity name or composite.
  COtherUnit celsius("degree Celcius", "C", 0x100000, 1.0, 273.15);
  EXPECT_EQ(celsius.IsSI(), 0);
  EXPECT_EQ(S(*celsius.GetWhat()), "");
  EXPECT_EQ(S(*celsius.GetComposite()), "");
  EXPECT_EQ(celsius.GetOffset(), 273.15);
  // COtherWUnit takes its factor before the id.
  COtherWUnit tex("tex", "tex", 1e-6, 0xfff, 0.0);
  EXPECT_EQ(tex._get_ulUnitId(), 0xffful);
  EXPECT_EQ(tex.GetFactor(), 1e-6);
  CSIOtherUnit liter("liter", "L", 0x3, 0.001, 0.0);
  EXPECT_EQ(liter.IsSI(), 1);
  CSIDerivedBUnit visc(0xfc7f, "dynamic_viscosity", "Pa*s");
  EXPECT_EQ(S(*visc.GetSymbol()), "");
  EXPECT_EQ(S(*visc.GetComposite()), "Pa*s");
}

TEST_F(UnitTablesTest, UserUnitFileRegistersItsUnits) {
  // Lines starting with # (after spaces) and blank lines are skipped. The first other line names
  // the dimension, and each later line reads as factor, symbol, then a name that may contain
  // spaces, with trailing spaces and \r dropped.
  const std::string strPath = WriteFile(
      "# money\n"
      "  currency\n"
      "1 EUR euro\n"
      "\n"
      "  # comment in between\n"
      "0.5 half half a euro  \r\n");
  UnitInitialize(strPath.c_str());
  ASSERT_EQ(CUserUnit::_get_nCount(), 2u);
  EXPECT_EQ(S(UserDimensionName()), "currency");
  EXPECT_EQ(S(UserBaseSymbol()), "EUR");
  CUserUnit* p = CUserUnit::_get_pAt(1);
  EXPECT_EQ(S(*p->GetName()), "half a euro");
  EXPECT_EQ(S(*p->GetSymbol()), "half");
  EXPECT_EQ(S(*p->GetWhat()), "currency");
  EXPECT_EQ(S(*p->GetSIText()), "");
  EXPECT_EQ(p->GetFactor(), 0.5);
  EXPECT_EQ(S(UnitWhat(0x10000000)), "currency");
  EXPECT_EQ(S(UnitSymbol(0x10000000)), "EUR");
  EXPECT_EQ(S(StringFromId(0x10000001)), "m*currency");
  // half carries the user exponent 1 (0x10000000), and m^-1 adds length -1 (0x3F).
  EXPECT_EQ(IdFromString(CPString("half*m^-1")), 0x1000003Ful);
  // 4 half times the factor 0.5 gives 2 EUR.
  EXPECT_DOUBLE_EQ(ConvertToSI(4.0, CPString("half"), 0), 2.0);
  UnitUnInitialize();
  EXPECT_EQ(CUserUnit::_get_nCount(), 0u);
  // Uninitializing drops the user units, so their symbols no longer parse.
  EXPECT_EQ(IdFromString(CPString("half")), 0ul);
}

TEST_F(UnitTablesTest, MalformedUserFilesThrowCode2) {
  const char* const texts[] = {
      "dim\nx1 EUR euro\n",     // malformed number
      "dim\n1\n",               // no symbol
      "dim\n0 EUR euro\n",      // zero factor
      "dim\nnan EUR euro\n",    // not finite
      "dim\ninf EUR euro\n",    // not finite
      "dim\n1e999 EUR euro\n",  // out of range
      "dim\n1,5 EUR euro\n",    // not a "C" locale number
  };
  for (const char* sz : texts) {
    SCOPED_TRACE(sz);
    UnitUnInitialize();
    const std::string strPath = WriteFile(sz);
    try {
      UnitInitialize(strPath.c_str());
      ADD_FAILURE() << "accepted";
    } catch (const FWError&) {
      EXPECT_EQ(FWError::ErrorNumber(), 2);
      EXPECT_EQ(std::string(FWError::ErrorString()).rfind("Error 2 cuserunit ", 0), 0u);
    }
    // The tables stay usable, without user units.
    EXPECT_EQ(UnitIsInitialized(), 1);
    EXPECT_EQ(CUserUnit::_get_nCount(), 0u);
    // A prefixed table symbol still resolves after a failed file.
    EXPECT_EQ(IdFromString(CPString("kPa")), 0xF87Ful);
  }
}

TEST_F(UnitTablesTest, UserLinesAreBounded) {
  // A name of kMaxUserLine characters pushes the line past the bound, so reading it throws.
  std::string strText = "dim\n1 X " + std::string(kMaxUserLine, 'n') + "\n";
  EXPECT_THROW(ReadUserUnits(strText.data(), strText.size()), FWError);
  ClearUserUnits();
  // The bound is never read beyond: the data ends inside a line.
  strText = "dim\n2 Y why";
  // Dropping the last two bytes leaves "w" as the name, so the parser stops at the given size and
  // not at the terminating zero.
  EXPECT_EQ(ReadUserUnits(strText.data(), strText.size() - 2), 1u);
  EXPECT_EQ(S(*CUserUnit::_get_pAt(0)->GetName()), "w");
  ClearUserUnits();
  EXPECT_THROW(CUserUnit::Register(nullptr), FWError);
  // Registering an absent unit throws with code 3.
  EXPECT_EQ(FWError::ErrorNumber(), 3);
  EXPECT_EQ(ReadUserUnits("", 0), 0u);
}

TEST_F(UnitTablesTest, MissingUserFileIsIgnored) {
  // A file that cannot be opened is not an error: the tables are built without user units.
  UnitInitialize("/nonexistent/dir/units.txt");
  EXPECT_EQ(UnitIsInitialized(), 1);
  EXPECT_EQ(CUserUnit::_get_nCount(), 0u);
}

// Tables built on first use read the user's default user-unit file.
TEST_F(UnitTablesTest, DefaultUserUnitFile) {
  corvane_test::TempDir dir;
  const std::string strDir = dir.str() + "/palladin";
  ASSERT_EQ(mkdir(strDir.c_str(), 0700), 0);
  const std::string strFile = strDir + "/userunits.txt";
  FILE* pf = fopen(strFile.c_str(), "w");
  ASSERT_NE(pf, nullptr);
  fputs("currency\n1 EUR euro\n", pf);
  fclose(pf);
  {
    corvane_test::ScopedSetEnv env("XDG_CONFIG_HOME", dir.str());
    EXPECT_EQ(S(DefaultUserUnitPath()), strFile);
    // The first lookup builds the tables, which reads the default file and so knows EUR.
    EXPECT_EQ(IdFromString(CPString("EUR")), 0x10000000ul);
    // A malformed default file leaves the tables without user units.
    UnitUnInitialize();
    pf = fopen(strFile.c_str(), "w");
    fputs("currency\nx EUR euro\n", pf);
    fclose(pf);
    // The rebuild reads the malformed file and does not throw out of the lookup. EUR is unknown,
    // but table units still resolve.
    EXPECT_EQ(IdFromString(CPString("EUR")), 0ul);
    EXPECT_EQ(IdFromString(CPString("m")), 0x1ul);
  }
  UnitUnInitialize();
}

TEST_F(UnitTablesTest, UserUnitsDoNotReplaceTableSymbols) {
  const std::string strPath = WriteFile("dim\n2 m double metre\n");
  UnitInitialize(strPath.c_str());
  // A user symbol that matches a table symbol does not replace it: m stays the metre.
  EXPECT_EQ(IdFromString(CPString("m")), 0x1ul);
}

}  // namespace
