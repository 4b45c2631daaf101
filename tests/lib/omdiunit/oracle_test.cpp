// The unit tables and unit texts checked against two independent
// references: GNU units (the program, run per unit) for every named unit,
// UDUNITS-2 (the library) for composite texts with prefixes and powers.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <udunits2.h>

#include <map>
#include <string>

#include <palladin/omdiunit/omdiunit.h>
#include <palladin/omdiunit/unitcol.h>

using namespace palladin;

namespace {

// "units -t -d 15 -- <expr> <si>" as a number; NaN when it fails.
double GnuUnits(const std::string& strExpr, const std::string& strSI) {
  // -t prints only the bare number and -d 15 asks for 15 digits; "--" ends the option list. The
  // single quotes keep spaces, * and ^ in each expression as one shell argument. Stderr is
  // discarded, so a failed conversion shows up only as missing or unparsable output.
  const std::string strCommand = "units -t -d 15 -- '" + strExpr + "' '" + strSI + "' 2>/dev/null";
  // popen runs the command through the shell and returns nullptr only when the process cannot be
  // started; a failing units run still gives a stream.
  FILE* pf = popen(strCommand.c_str(), "r");
  if (pf == nullptr) return NAN;
  // The buffer starts empty, so a failed read leaves nothing that strtod could parse.
  char sz[128] = "";
  // Only the first output line is read; with -t that line holds the result.
  const bool bRead = fgets(sz, sizeof sz, pf) != nullptr;
  // The exit status of pclose is ignored, so success is judged only by what was read.
  pclose(pf);
  char* pcEnd = nullptr;
  // strtod skips leading whitespace and stops at the trailing newline; for output "0.3048\n" it
  // gives 0.3048.
  const double db = bRead ? strtod(sz, &pcEnd) : NAN;
  // pcEnd still equal to sz means no number was found, as with an error message or empty output,
  // and the result is then NaN.
  return (bRead && pcEnd != sz) ? db : NAN;
}

// One row per named unit: our symbol, a GNU units expression for one of that unit, and the SI unit
// to express it in.
struct GnuRow {
  const char* szSymbol;  // ours
  // Units GNU units lacks under one name are written as expressions, such as "43560 surveyfoot^2",
  // "psi + atm" or "tempC(1)", so that both sides describe the same quantity.
  const char* szExpr;    // the same unit for GNU units
  // The second argument to units; the printed number is one of szExpr measured in this unit.
  const char* szSI;      // its SI unit
};
// Every row is converted from a value of 1, so each reference is the unit's SI factor, plus its
// offset for the scales with one.
const GnuRow kGnuRows[] = {
    {"L", "liter", "m^3"},
    {"t", "tonne", "kg"},
    {"min", "minute", "s"},
    {"d", "day", "s"},
    {"h", "hour", "s"},
    {"u", "u", "kg"},
    {"eV", "eV", "J"},
    {"acre", "43560 surveyfoot^2", "m^2"},
    {"\x01"
     "90",
     "angstrom", "m"},
    {"are", "are", "m^2"},
    {"AU", "au", "m"},
    {"atm", "atm", "Pa"},
    {"at", "at", "Pa"},
    {"bar", "bar", "Pa"},
    {"b", "barn", "m^2"},
    {"bbl", "barrel", "m^3"},
    {"Bi", "biot", "A"},
    {"Btu", "btu_mean", "J"},
    {"Btu\\th", "btu_th", "J"},
    {"Btu\\IT", "btu_IT", "J"},
    {"bu", "bushel", "m^3"},
    {"cal\\th", "cal_th", "J"},
    {"cal\\IT", "cal_IT", "J"},
    {"cal", "cal_mean", "J"},
    {"carat", "carat", "kg"},
    {"cmHg", "cm Hg", "Pa"},
    {"ch", "surveychain", "m"},
    {"cmil", "circularmil", "m^2"},
    {"cord", "cord", "m^3"},
    {"cup", "uscup", "m^3"},
    {"darcy", "darcy", "m^2"},
    {"C", "tempC(1)", "K"},
    {"F", "tempF(1)", "K"},
    {"R", "degR", "K"},
    {"delC", "K", "K"},
    {"delF", "degF", "K"},
    {"delR", "degR", "K"},
    {"dyn", "dyne", "N"},
    {"erg", "erg", "J"},
    {"faraday", "faraday", "C"},
    {"fathom", "surveyfathom", "m"},
    {"fermi", "fermi", "m"},
    {"fl_ozUS", "usfloz", "m^3"},
    {"fl_oz", "brfloz", "m^3"},
    {"ft", "surveyfoot", "m"},
    {"ftI", "ft", "m"},
    {"ftHg", "ft Hg", "Pa"},
    {"Fr", "statcoulomb", "C"},
    {"Gal", "galileo", "m/s^2"},
    {"gal", "brgallon", "m^3"},
    {"galUS", "usgallon", "m^3"},
    {"G", "gauss", "T"},
    {"Gi", "gilbert", "A"},
    {"gi", "brgill", "m^3"},
    {"giUS", "usgill", "m^3"},
    {"gr", "grain", "kg"},
    {"ha", "hectare", "m^2"},
    {"hp", "hp", "W"},
    {"hp\\UK", "hp", "W"},
    {"hp\\electric", "electrichorsepower", "W"},
    {"hp\\metric", "metrichorsepower", "W"},
    {"long", "longhundredweight", "kg"},
    {"short", "shorthundredweight", "kg"},
    {"in", "inch", "m"},
    {"inHg", "inHg", "Pa"},
    {"inWater", "inH2O", "Pa"},
    {"kgf", "kgf", "N"},
    {"kp", "kilopond", "N"},
    {"kip", "kip", "N"},
    {"knot", "knot", "m/s"},
    {"lambert", "lambert", "cd/m^2"},
    {"l.y.", "lightyear", "m"},
    {"Mx", "maxwell", "Wb"},
    {"mho", "mho", "S"},
    {"micron", "micron", "m"},
    {"mi", "mile", "m"},
    {"mmHg", "mmHg", "Pa"},
    {"mil", "mil", "m"},
    {"mi\\nautical", "nauticalmile", "m"},
    {"oz", "ounce", "kg"},
    {"oz\\troy", "troyounce", "kg"},
    {"ozf", "ounce force", "N"},
    {"pc", "parsec", "m"},
    {"pk", "uspeck", "m^3"},
    {"dwt", "pennyweight", "kg"},
    {"pica", "computerpica", "m"},
    {"dry_pt", "drypint", "m^3"},
    {"liq_pt", "uspint", "m^3"},
    {"pt", "pint", "m^3"},
    {"Pt", "point", "m"},
    {"lb", "pound", "kg"},
    {"lb\\troy", "troypound", "kg"},
    {"poundal", "poundal", "N"},
    {"lbf", "lbf", "N"},
    {"quad", "quad", "J"},
    {"dry_qt", "dryquart", "m^3"},
    {"liq_qt", "usquart", "m^3"},
    {"qt", "quart", "m^3"},
    {"rd", "surveyrod", "m"},
    {"shake", "shake", "s"},
    {"slug", "slug", "kg"},
    {"st", "stere", "m^3"},
    {"sb", "stilb", "cd/m^2"},
    {"tbs", "ustablespoon", "m^3"},
    {"tsp", "usteaspoon", "m^3"},
    {"therm", "ECtherm", "J"},
    {"therm\\US", "UStherm", "J"},
    {"AT", "assayton", "kg"},
    {"Torr", "torr", "Pa"},
    {"yd", "yard", "m"},
    {"year", "365 day", "s"},
    {"xu", "xunit", "m"},
    {"P", "poise", "Pa*s"},
    {"Oe", "oersted", "A/m"},
    {"/g\\n", "gravity", "m/s^2"},
    {"/e", "e", "C"},
    {"/m\\e", "electronmass", "kg"},
    {"/m\\n", "neutronmass", "kg"},
    {"/m\\p", "protonmass", "kg"},
    {"/R", "R", "J/K/mol"},
    {"/h", "h", "J*s"},
    {"/R\\H", "rydberg", "J"},
    {"/c", "c", "m/s"},
    {"/a\\0", "bohrradius", "m"},
    {"Wk", "week", "s"},
    {"Ton", "ton", "kg"},
    {"psi", "psi", "Pa"},
    {"psig", "psi + atm", "Pa"},
    {"Pag", "Pa + atm", "Pa"},
    {"psia", "psi", "Pa"},
    {"lbmole", "pound mol / gram", "mol"},
    {"kgmole", "kmol", "mol"},
    {"/\x01"
     "93",
     "pi", "1"},
    {"clo", "clo", "K*m^2/W"},
    {"D", "debye", "C*m"},
    {"denier", "denier", "kg/m"},
    {"tex", "tex", "kg/m"},
    {"gpm", "gpm", "m^3/s"},
    {"langley", "langley", "J/m^2"},
    {"rhe", "rhe", "1/Pa/s"},
    {"St", "stokes", "m^2/s"},
    {"/V\\m", "molarvolume/mol", "m^3/mol"},
    {"/F", "N_A e", "C/mol"},
    {"/N\\a", "avogadro", "1/mol"},
};

// Units whose table factor differs from the references by more than 1e-9,
// with the largest relative difference accepted and the reason.
struct Deviation {
  // Relative tolerance, used in place of the 1e-9 default.
  double dbTolerance;
  // Text kept next to the tolerance to explain it; the comparison does not read it.
  const char* szReason;
};
// Keyed by the same symbol text as kGnuRows; a symbol missing here falls back to 1e-9.
const std::map<std::string, Deviation> kDeviations = {
    {"u", {1e-06, "the 1986 CODATA value (the references use the 2018 values)"}},
    {"eV", {1e-06, "the 1986 CODATA value (the references use the 2018 values)"}},
    {"acre", {1e-07, "rounded to seven significant digits"}},
    {"pica", {1e-07, "rounded to seven significant digits"}},
    {"AU", {1e-06, "given to the digits shown (rounded)"}},
    {"bbl", {1e-07, "rounded to seven significant digits"}},
    {"Btu", {1e-05, "given to the digits shown (rounded)"}},
    {"Btu\\th", {1e-06, "given to the digits shown (rounded)"}},
    {"bu", {1e-08, "rounded to seven significant digits"}},
    {"cmHg", {1e-07, "rounded to seven significant digits"}},
    {"ch", {1e-07, "rounded to seven significant digits"}},
    {"cmil", {0.0001, "given to four significant digits"}},
    {"cord", {1e-06, "rounded to seven significant digits"}},
    {"cup", {1e-06, "rounded to seven significant digits"}},
    {"darcy", {1e-07, "rounded to seven significant digits"}},
    {"faraday", {1e-06, "the 1986 CODATA value (the references use the 2018 values)"}},
    {"fathom", {1e-06, "rounded to seven significant digits"}},
    {"fl_ozUS", {1e-07, "rounded to seven significant digits"}},
    {"fl_oz", {1e-07, "rounded to seven significant digits"}},
    {"ft", {1e-07, "rounded to seven significant digits"}},
    {"ftHg", {1e-07, "rounded to seven significant digits"}},
    {"Fr", {1e-07, "rounded to seven significant digits"}},
    {"galUS", {1e-07, "rounded to seven significant digits"}},
    {"Gi", {1e-07, "rounded to seven significant digits"}},
    {"gi", {1e-07, "rounded to seven significant digits"}},
    {"giUS", {1e-06, "rounded to seven significant digits"}},
    {"hp", {1e-07, "rounded to seven significant digits"}},
    {"hp\\UK", {1e-06, "given to the digits shown (rounded)"}},
    {"hp\\metric", {1e-07, "given to the digits shown (rounded)"}},
    {"long", {1e-07, "rounded to seven significant digits"}},
    {"short", {1e-07, "rounded to seven significant digits"}},
    {"inHg",
     {0.01,
      "at 60 degrees F, as UDUNITS-2's inch_Hg_60F/inch_H2O_60F (GNU units: 0 and 4 degrees C)"}},
    {"inWater",
     {0.001,
      "at 60 degrees F, as UDUNITS-2's inch_Hg_60F/inch_H2O_60F (GNU units: 0 and 4 degrees C)"}},
    {"kip", {1e-07, "rounded to seven significant digits"}},
    {"knot", {1e-07, "rounded to seven significant digits"}},
    {"lambert", {1e-07, "rounded to seven significant digits"}},
    {"l.y.", {1e-07, "given to the digits shown (rounded)"}},
    {"mmHg", {1e-07, "rounded to seven significant digits"}},
    {"oz", {1e-06, "rounded to seven significant digits"}},
    {"oz\\troy", {1e-06, "rounded to seven significant digits"}},
    {"ozf", {1e-06, "rounded to seven significant digits"}},
    {"pc", {1e-06, "given to the digits shown (rounded)"}},
    {"pk", {1e-07, "rounded to seven significant digits"}},
    {"dwt", {1e-06, "rounded to seven significant digits"}},
    {"dry_pt", {1e-07, "rounded to seven significant digits"}},
    {"liq_pt", {1e-07, "rounded to seven significant digits"}},
    {"pt",
     {0.1,
      "the mean pint/quart, which neither reference defines (compared with the US liquid "
      "measure)"}},
    {"Pt", {1e-07, "rounded to seven significant digits"}},
    {"lb", {1e-07, "rounded to seven significant digits"}},
    {"lb\\troy", {1e-07, "rounded to seven significant digits"}},
    {"poundal", {1e-06, "given to the digits shown (rounded)"}},
    {"lbf", {1e-07, "rounded to seven significant digits"}},
    {"quad", {1e-06, "given to the digits shown (rounded)"}},
    {"dry_qt", {1e-07, "rounded to seven significant digits"}},
    {"liq_qt", {1e-07, "rounded to seven significant digits"}},
    {"qt",
     {0.1,
      "the mean pint/quart, which neither reference defines (compared with the US liquid "
      "measure)"}},
    {"rd", {1e-07, "rounded to seven significant digits"}},
    {"slug", {1e-06, "given to the digits shown (rounded)"}},
    {"tbs", {1e-06, "rounded to seven significant digits"}},
    {"tsp", {1e-07, "rounded to seven significant digits"}},
    {"AT", {1e-06, "given to the digits shown (rounded)"}},
    {"Torr", {1e-06, "rounded to seven significant digits"}},
    {"xu", {0.0001, "given to four significant digits"}},
    {"Oe", {1e-07, "rounded to seven significant digits"}},
    {"/e", {1e-06, "the 1986 CODATA value (the references use the 2018 values)"}},
    {"/m\\e", {1e-06, "the 1986 CODATA value (the references use the 2018 values)"}},
    {"/m\\n", {1e-06, "the 1986 CODATA value (the references use the 2018 values)"}},
    {"/m\\p", {1e-06, "the 1986 CODATA value (the references use the 2018 values)"}},
    {"/R", {1e-05, "the 1986 CODATA value (the references use the 2018 values)"}},
    {"/h", {1e-06, "the 1986 CODATA value (the references use the 2018 values)"}},
    {"/R\\H", {1e-06, "the 1986 CODATA value (the references use the 2018 values)"}},
    {"/a\\0", {1e-06, "the 1986 CODATA value (the references use the 2018 values)"}},
    {"Ton", {1e-06, "given to the digits shown (rounded)"}},
    {"psi", {1e-07, "rounded to seven significant digits"}},
    {"psig", {1e-08, "rounded to seven significant digits"}},
    {"psia", {1e-07, "rounded to seven significant digits"}},
    {"D", {1e-07, "rounded to seven significant digits"}},
    {"denier", {1e-06, "given to the digits shown (rounded)"}},
    {"gpm", {1e-07, "rounded to seven significant digits"}},
    {"/V\\m", {1e-05, "the 1986 CODATA value (the references use the 2018 values)"}},
    {"/F", {1e-06, "the 1986 CODATA value (the references use the 2018 values)"}},
    {"/N\\a", {1e-06, "the 1986 CODATA value (the references use the 2018 values)"}},
};

TEST(UnitOracleTest, NamedUnitsAgreeWithGnuUnits) {
  // A nonzero exit status, including a shell that cannot find the program, skips the whole test
  // instead of failing every row.
  if (system("units -t m m >/dev/null 2>&1") != 0) GTEST_SKIP() << "GNU units not installed";
  int nChecked = 0;
  for (const GnuRow& r : kGnuRows) {
    // Labels any failure in this iteration with the row's symbol.
    SCOPED_TRACE(r.szSymbol);
    const double dbRef = GnuUnits(r.szExpr, r.szSI);
    // A fatal assertion, so one expression that GNU units cannot parse ends the test at that row.
    ASSERT_FALSE(isnan(dbRef)) << r.szExpr;
    // A last argument of 0 keeps scale offsets, so "C" yields 274.15 K, which matches tempC(1) on
    // the reference side.
    const double dbOurs = ConvertToSI(1.0, CPString(r.szSymbol), 0);
    // The relative error: a table factor of 0.3048006 against 0.3048006096 gives about 3.1e-8,
    // which passes the 1e-7 allowed for "ft".
    const double dbRel = fabs(dbOurs - dbRef) / fabs(dbRef);
    auto it = kDeviations.find(r.szSymbol);
    // Rows without a deviation entry must agree to 1e-9.
    const double dbTolerance = it != kDeviations.end() ? it->second.dbTolerance : 1e-9;
    // Non-fatal, so the remaining rows are still checked after a mismatch.
    EXPECT_LE(dbRel, dbTolerance) << r.szSymbol << " ours " << dbOurs << " units " << dbRef;
    // Reached only by rows that passed the fatal NaN check.
    ++nChecked;
  }
  // Pins the number of rows, so adding or removing one without updating this count fails the test.
  EXPECT_EQ(nChecked, 144);  // every symbol of the table ("gpm" twice)
}

// The fixture shares one UDUNITS-2 unit system across all tests of the suite.
class UdunitsOracle : public ::testing::Test {
 protected:
  // gtest runs this once, before the first test of the suite.
  static void SetUpTestSuite() {
    // ut_ignore silences UDUNITS-2 diagnostics; failures still show as null pointers.
    ut_set_error_message_handler(ut_ignore);
    // A null argument loads the default XML database. A load failure leaves psys null, which the
    // test asserts against.
    psys = ut_read_xml(nullptr);
  }
  // Runs once, after the suite's last test.
  static void TearDownTestSuite() {
    ut_free_system(psys);
    // Reset so that no dangling pointer outlives the suite.
    psys = nullptr;
  }
  // value 1 of strUnit in SI units of strSI; NaN when UDUNITS-2 fails.
  static double ToSI(const char* szUnit, const std::string& strSI) {
    // Parses with the ASCII encoding, matching the ASCII spellings in the pairs table.
    ut_unit* pFrom = ut_parse(psys, szUnit, UT_ASCII);
    // An empty SI text stands for a dimensionless result and is parsed as "1".
    ut_unit* pTo = ut_parse(psys, strSI.empty() ? "1" : strSI.c_str(), UT_ASCII);
    double db = NAN;
    // Converting needs both units parsed; otherwise the result stays NaN.
    if (pFrom != nullptr && pTo != nullptr) {
      // Returns null when the two units are not convertible, for example when they differ in
      // dimension.
      cv_converter* pcv = ut_get_converter(pFrom, pTo);
      if (pcv != nullptr) {
        // The value of 1 szUnit in strSI, including any offset between them.
        db = cv_convert_double(pcv, 1.0);
        cv_free(pcv);
      }
    }
    // Both parsed units are freed on every path, whether or not a converter was made.
    ut_free(pFrom);
    ut_free(pTo);
    return db;
  }
  // Static, so the helper and the suite hooks share it without an instance.
  static ut_system* psys;
};
// An out-of-class definition is required for this non-inline static member.
ut_system* UdunitsOracle::psys = nullptr;

TEST_F(UdunitsOracle, CompositeTextsAgreeWithUdunits) {
  // Fatal, because every conversion below needs the loaded unit system.
  ASSERT_NE(psys, nullptr);
  struct Pair {
    const char* szOurs;
    const char* szUdunits;
  };
  // Our text first, then the UDUNITS-2 spelling of the same quantity. The two differ only where
  // the names differ, as "ftI" against "ft" or "pFarad" against "pF".
  const Pair pairs[] = {
      {"kJ*kg^-1*K^-1", "kJ*kg^-1*K^-1"},
      {"kPa", "kPa"},
      {"MPa*s", "MPa*s"},
      {"km*h^-1", "km*h^-1"},
      {"mm^2", "mm^2"},
      {"cm^3*s^-1", "cm^3*s^-1"},
      {"g*cm^-3", "g*cm^-3"},
      {"mg*L^-1", "mg*L^-1"},
      {"in^3*min^-1", "in^3*min^-1"},
      {"ftI*s^-2", "ft*s^-2"},
      {"kgf*cm^-2", "kgf*cm^-2"},
      {"Btu\\IT*g^-1", "Btu*g^-1"},
      {"cal\\IT*g^-1*C^-1", "cal*g^-1*K^-1"},
      {"kW*h", "kW*h"},
      {"GW", "GW"},
      {"ns", "ns"},
      {"\x01"
       "92m",
       "um"},
      {"nm^-1", "nm^-1"},
      {"pFarad", "pF"},
      {"kCoul", "kC"},
      {"mV*m^-1", "mV*m^-1"},
      {"k\x01"
       "94",
       "kohm"},
      {"mS*cm^-1", "mS*cm^-1"},
      {"mWb", "mWb"},
      {"\x01"
       "92T",
       "uT"},
      {"mH", "mH"},
      {"MHz", "MHz"},
      {"kmol*m^-3", "kmol*m^-3"},
      {"W*m^-2*K^-1", "W*m^-2*K^-1"},
      {"kN*m^-1", "kN*m^-1"},
      {"J*mol^-1*K^-1", "J*mol^-1*K^-1"},
      {"atm*L", "atm*L"},
      {"bar*m^3*h^-1", "bar*m^3*h^-1"},
      {"eV*kg^-1", "eV*kg^-1"},
      {"mi*h^-1", "mile*h^-1"},
      {"cd*m^-2", "cd*m^-2"},
      {"dag", "dag"},
      {"hPa", "hPa"},
      {"Mg", "Mg"},
      {"daN", "daN"},
      {"TJ*ms^-1", "TJ*ms^-1"},
      {"zs", "zs"},
      {"Ym", "Ym"},
      {"am*fs^-2", "am*fs^-2"},
      {"dm^3", "dm^3"},
      {"hL", "hL"},
      {"cm^-1", "cm^-1"},
      {"yg*Zm^2", "yg*Zm^2"},
      {"Eg*Tm^-1*Ps^-2", "Eg*Tm^-1*Ps^-2"},
      // The table's mercury and water columns are those of 60 degrees F.
      {"inHg", "inch_Hg_60F"},
      {"inWater*m^2", "inch_H2O_60F*m^2"},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.szOurs);
    // A result of 0 means the text was not recognised, which would leave no SI target.
    const unsigned long ulId = IdFromString(CPString(p.szOurs));
    ASSERT_NE(ulId, 0ul);
    // The SI text for this dimension is used as the UDUNITS-2 target, so both sides land in the
    // same units.
    const std::string strSI = StringFromId(ulId)._get_szBuffer();
    // dbRef is the reference SI value of one szUdunits.
    const double dbRef = ToSI(p.szUdunits, strSI);
    ASSERT_FALSE(isnan(dbRef)) << p.szUdunits << " -> " << strSI;
    // A last argument of 1 drops scale offsets; "C" then counts as 1 K, so "cal\IT*g^-1*C^-1"
    // matches the reference's K^-1.
    const double dbOurs = ConvertToSI(1.0, CPString(p.szOurs), 1);
    // The 60 degrees F columns are given to six digits.
    const double dbTolerance = strncmp(p.szOurs, "in", 2) == 0 ? 1e-5 : 1e-9;
    // Relative error, as in the GNU units test.
    EXPECT_LE(fabs(dbOurs - dbRef) / fabs(dbRef), dbTolerance) << dbOurs << " vs " << dbRef;
  }
  // Keeps the composite table from shrinking below 30 pairs unnoticed.
  EXPECT_GE(sizeof pairs / sizeof pairs[0], 30u);
}

}  // namespace
