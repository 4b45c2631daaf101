// Map: CUnit defaults; the prefix, dimension and named-unit tables;
// UnitInitialize/UnitUnInitialize; the symbol list; the dimension texts.
#include <palladin/omdiunit/omdiunit.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <palladin/omdiunit/cuserunit.h>

#include "unitpriv.h"

namespace palladin {

namespace {

// Packs exponents (length, mass, time, current, temperature, substance,
// intensity) into an identifier at compile time.
constexpr unsigned long Dim(int m, int kg = 0, int s = 0, int A = 0, int K = 0, int mol = 0,
                            int cd = 0) {
  // Each exponent is masked to its field width, so negatives are stored in two's complement:
  // Dim(2, 1, -2) = 2 | 1<<6 | 0x3e<<10 = 0xf842, the joule's identifier below. Fields: length
  // bits 0-5, mass 6-9, time 10-15, current 16-19, temperature 20-22, substance 23-25, intensity
  // 26-27; an exponent outside a field's range wraps.
  return (static_cast<unsigned long>(m) & 0x3f) | ((static_cast<unsigned long>(kg) & 0xf) << 6) |
         ((static_cast<unsigned long>(s) & 0x3f) << 10) |
         ((static_cast<unsigned long>(A) & 0xf) << 16) |
         ((static_cast<unsigned long>(K) & 0x7) << 20) |
         ((static_cast<unsigned long>(mol) & 0x7) << 23) |
         ((static_cast<unsigned long>(cd) & 0x3) << 26);
}

// One SI base unit per row; BuildTables relies on the mass row being second, since pGram is taken
// by index before sorting.
struct BaseRow {
  unsigned long ulId;
  const char* szWhat;
  const char* szName;
  const char* szSymbol;
};
constexpr BaseRow kBase[] = {
    {0x1, "length", "meter", "m"},
    {0x40, "mass", "gram", "g"},
    {0x400, "time", "second", "s"},
    {0x10000, "electric_current", "ampere", "A"},
    {0x100000, "thermodynamic_temperature", "kelvin", "K"},
    {0x800000, "amount_of_substance", "mole", "mol"},
    {0x4000000, "luminous_intensity", "candela", "cd"},
};

struct DerivedRow {
  unsigned long ulId;
  const char* szWhat;
  const char* szName;
};
// Identifiers are Dim packings written out: 0xfc01 is 1 | 0x3f<<10, length 1 and time -1.
constexpr DerivedRow kDerived[] = {
    {0x3, "volume", "cubic meter"},
    {0x2, "area", "square meter"},
    {0xfc01, "velocity", "meter per second"},
    {0xf801, "acceleration", "meter per second squared"},
    {0x3f, "wave_number", "reciprocal meter"},
    {0x7d, "density", "kilogram per cubic meter"},
    // m^3*kg^-1 (0x43 would be m^3*kg, which no quantity is).
    {0x3c3, "specific_volume", "cubic meter per kilogram"},
    {0x1003e, "current_density", "ampere per square meter"},
    {0x1003f, "magnetic_field_strength", "ampere per meter"},
    {0x80003d, "concentration", "mole per cubic meter"},
    {0x400003e, "luminance", "candela per square meter"},
};

// Derived units with their own symbol, which BuildTables enters into the symbol list; szComposite
// is the text UnitComposit returns, and when it is empty the exponent string is built instead.
struct DerivedARow {
  unsigned long ulId;
  const char* szWhat;
  const char* szName;
  const char* szSymbol;
  const char* szComposite;
};
constexpr DerivedARow kDerivedA[] = {
    {0xfc00, "frequency", "hertz", "Hz", ""},
    {0xf841, "force", "newton", "N", ""},
    {0xf87f, "pressure", "pascal", "Pa", "N*m^-2"},
    {0xf842, "energy", "joule", "J", "N*m"},
    {0xf442, "power", "watt", "W", "J*s^-1"},
    {0x10400, "charge", "coulomb", "Coul", ""},
    {0xff442, "potential", "volt", "V", "W*A^-1"},
    {0x213fe, "capacitance", "farad", "Farad", "Coul*V^-1"},
    {0xef442, "resistance", "ohm",
     "\x01"
     "94",
     "V*A^-1"},
    {0x20ffe, "conductance", "siemens", "S", "A*V^-1"},
    {0xff842, "magnetic_flux", "weber", "Wb", "V*s"},
    {0xff840, "magnetic_flux_density", "tesla", "T", "Wb*m^-2"},
    {0xef842, "inductance", "henry", "H", "Wb*A^-1"},
};

// Derived quantities with no name or symbol of their own: only the identifier, the quantity name
// and the composite text are kept.
struct DerivedBRow {
  unsigned long ulId;
  const char* szWhat;
  const char* szComposite;
};
constexpr DerivedBRow kDerivedB[] = {
    {0xfc7f, "dynamic_viscosity", "Pa*s"},
    {0xf840, "surface_tension", "N*m^-1"},
    {0xf440, "irradiance", "W*m^-2"},
    {0x70f842, "heat_capacity", "J*K^-1"},
    {0x70f802, "specific_heat_capacity", "J*K^-1*kg^-1"},
    {0xf802, "specific_energy", "J*kg^-1"},  // the power sign was missing
    {0x70f441, "thermal_conductivity", "W*m^-1*K^-1"},
    {0xff441, "field_strength", "V*m^-1"},
    {0x1043d, "charge_density", "Coul*m^-3"},
    {0x1043e, "flux_density", "Coul*m^-2"},
    {0x213fd, "permitivity", "Farad*m^-1"},
    {0xef841, "permeability", "H*m^-1"},
    {0x380f842, "molar_energy", "J*mol^-1"},
    {0x3f0f842, "molar_heat_capacity", "J*mol^-1*K^-1"},
};

// Selects the class BuildTables creates for a row: kSI makes CSIOtherUnit, kO makes COtherUnit, kW
// makes COtherWUnit.
enum NamedClass : char { kSI, kO, kW };
struct NamedRow {
  NamedClass nClass;
  const char* szSymbol;
  const char* szName;
  unsigned long ulId;
  // The temperature rows fit SI value = x*dbFactor + dbOffset: for the "F" row, 32*0.5556 +
  // 255.372 gives about 273.15.
  double dbFactor;
  double dbOffset;
};

// kPress = Dim(-1, 1, -2) = 0x3f | 0x40 | 0xf800 = 0xf87f, the pascal's identifier in kDerivedA.
constexpr unsigned long kLen = Dim(1), kArea = Dim(2), kVol = Dim(3), kMassU = Dim(0, 1),
                        kTimeU = Dim(0, 0, 1), kTempU = Dim(0, 0, 0, 0, 1), kEnergy = Dim(2, 1, -2),
                        kPress = Dim(-1, 1, -2), kForce = Dim(1, 1, -2), kPower = Dim(2, 1, -3),
                        kCharge = Dim(0, 0, 1, 1), kCurrentU = Dim(0, 0, 0, 1),
                        kSubst = Dim(0, 0, 0, 0, 0, 1), kLumin = Dim(-2, 0, 0, 0, 0, 0, 1);

// Factors corrected against two independent references (GNU units and
// UDUNITS-2): fermi is 1e-15 m, the pennyweight 1.555174 g (0.001555174 kg),
// Planck's constant has the dimension of an action (J*s), the Faraday
// constant that of a charge per amount of substance, the pound-mole is
// 453.59237 mol (a pound in grams).
const NamedRow kNamed[] = {
    {kSI, "L", "liter", kVol, 0.001, 0},
    {kSI, "t", "tonne", kMassU, 1000.0, 0},
    {kSI, "min", "minute", kTimeU, 60.0, 0},
    {kSI, "d", "day", kTimeU, 86400.0, 0},
    {kSI, "h", "hour", kTimeU, 3600.0, 0},
    {kSI, "u", "unified atomic mass unit", kMassU, 1.6605402e-27, 0},
    {kSI, "eV", "electronvolt", kEnergy, 1.60217733e-19, 0},
    {kO, "acre", "acre", kArea, 4046.873, 0},
    {kO,
     "\x01"
     "90",
     "angstrom", kLen, 1e-10, 0},
    {kO, "are", "are", kArea, 100.0, 0},
    {kO, "AU", "astronomical unit", kLen, 149597900000.0, 0},
    {kO, "atm", "standard atmosphere", kPress, 101325.0, 0},
    {kO, "at", "technical atmosphere", kPress, 98066.5, 0},
    {kO, "bar", "bar", kPress, 100000.0, 0},
    {kO, "b", "barn", kArea, 1e-28, 0},
    {kO, "bbl", "barrel", kVol, 0.1589873, 0},
    {kO, "Bi", "biot", kCurrentU, 10.0, 0},
    {kO, "Btu", "British thermal unit (mean)", kEnergy, 1055.87, 0},
    {kO, "Btu\\th", "British thermal unit (thermochemical)", kEnergy, 1054.35, 0},
    {kO, "Btu\\IT", "British thermal unit (international table)", kEnergy, 1055.05585262, 0},
    {kO, "bu", "bushel", kVol, 0.03523907, 0},
    {kO, "cal\\th", "calorie (thermochemical)", kEnergy, 4.184, 0},
    {kO, "cal\\IT", "calorie (international table)", kEnergy, 4.1868, 0},
    {kO, "cal", "calorie (mean)", kEnergy, 4.19002, 0},
    {kO, "carat", "carat", kMassU, 0.0002, 0},
    {kO, "cmHg", "centimeter of mercury", kPress, 1333.224, 0},
    {kO, "ch", "chain", kLen, 20.11684, 0},
    {kO, "cmil", "circular mil", kArea, 5.067e-10, 0},
    {kO, "cord", "cord", kVol, 3.624556, 0},
    {kO, "cup", "cup", kVol, 0.0002365882, 0},
    {kO, "darcy", "darcy", kArea, 9.869233e-13, 0},
    {kO, "C", "degree Celcius", kTempU, 1.0, 273.15},
    {kO, "F", "degree Fahrenheit", kTempU, 0.55555555555, 255.37222222222},
    {kO, "R", "degree Rankine", kTempU, 0.55555555555, 0},
    {kO, "delC", "delta degree Celcius", kTempU, 1.0, 0},
    {kO, "delF", "delta degree Fahrenheit", kTempU, 0.55555555555, 0},
    {kO, "delR", "delta degree Rankine", kTempU, 0.55555555555, 0},
    {kO, "dyn", "dyne", kForce, 1e-05, 0},
    {kO, "erg", "erg", kEnergy, 1e-07, 0},
    {kO, "faraday", "faraday", kCharge, 96485.31, 0},
    {kO, "fathom", "fathom", kLen, 1.828804, 0},
    {kO, "fermi", "fermi", kLen, 1e-15, 0},
    {kO, "fl_ozUS", "fluid ounce (US)", kVol, 2.957353e-05, 0},
    {kO, "fl_oz", "fluid once", kVol, 2.841306e-05, 0},
    {kO, "ft", "foot (US survey)", kLen, 0.3048006, 0},
    {kO, "ftI", "foot (international)", kLen, 0.3048, 0},
    {kO, "ftHg", "foot of mercury", kPress, 40636.66, 0},
    {kO, "Fr", "franklin", kCharge, 3.335641e-10, 0},
    {kO, "Gal", "gal", Dim(1, 0, -2), 0.01, 0},
    {kO, "gal", "gallon (imperial)", kVol, 0.00454609, 0},
    {kO, "galUS", "gallon (US)", kVol, 0.003785412, 0},
    {kO, "G", "gauss", Dim(0, 1, -2, -1), 0.0001, 0},
    {kO, "Gi", "gilbert", kCurrentU, 0.7957747, 0},
    {kO, "gi", "gill (imperial)", kVol, 0.0001420653, 0},
    {kO, "giUS", "gill (US)", kVol, 0.0001182941, 0},
    {kO, "gr", "grain", kMassU, 6.479891e-05, 0},
    {kO, "ha", "hectare", kArea, 10000.0, 0},
    {kO, "hp", "horsepower", kPower, 745.6999, 0},
    {kO, "hp\\UK", "horsepower (UK)", kPower, 745.7, 0},
    {kO, "hp\\electric", "horsepower (electric)", kPower, 746.0, 0},
    {kO, "hp\\metric", "horsepower (metric)", kPower, 735.4988, 0},
    {kO, "long", "hundredweight (long)", kMassU, 50.80235, 0},
    {kO, "short", "hundredweight (short)", kMassU, 45.35924, 0},
    {kO, "in", "inch", kLen, 0.0254, 0},
    {kO, "inHg", "inch of mercury", kPress, 3376.85, 0},
    {kO, "inWater", "inch of water", kPress, 248.84, 0},
    {kO, "kgf", "kilogram-force", kForce, 9.80665, 0},
    {kO, "kp", "kilopond", kForce, 9.80665, 0},
    {kO, "kip", "kip", kForce, 4448.222, 0},
    {kO, "knot", "nautical mile per hour", Dim(1, 0, -1), 0.5144444, 0},
    {kO, "lambert", "lambert", kLumin, 3183.099, 0},
    {kO, "l.y.", "light year", kLen, 9460730000000000.0, 0},
    {kO, "Mx", "maxwell", Dim(2, 1, -2, -1), 1e-08, 0},
    {kO, "mho", "mho", Dim(-2, -1, 3, 2), 1.0, 0},
    {kO, "micron", "micron", kLen, 1e-06, 0},
    {kO, "mi", "mile", kLen, 1609.344, 0},
    {kO, "mmHg", "millimeter of mercury", kPress, 133.3224, 0},
    {kO, "mil", "mil", kLen, 2.54e-05, 0},
    {kO, "mi\\nautical", "nautical mile", kLen, 1852.0, 0},
    {kO, "oz", "ounce", kMassU, 0.02834952, 0},
    {kO, "oz\\troy", "ounce (troy)", kMassU, 0.03110348, 0},
    {kO, "ozf", "ounce force", kForce, 0.2780139, 0},
    {kO, "pc", "parsec", kLen, 3.085678e+16, 0},
    {kO, "pk", "peck", kVol, 0.008809768, 0},
    {kO, "dwt", "pennyweight", kMassU, 0.001555174, 0},
    {kO, "pica", "pica", kLen, 0.004233333, 0},
    {kO, "dry_pt", "pint (dry)", kVol, 0.0005506105, 0},
    {kO, "liq_pt", "pint (liquid)", kVol, 0.0004731765, 0},
    {kO, "pt", "pint (mean)", kVol, 0.00051, 0},
    {kO, "Pt", "point", kLen, 0.0003527778, 0},
    {kO, "lb", "pound", kMassU, 0.4535924, 0},
    {kO, "lb\\troy", "pound (troy)", kMassU, 0.3732417, 0},
    {kO, "poundal", "poundal", kForce, 0.138255, 0},
    {kO, "lbf", "pound force", kForce, 4.448222, 0},
    {kO, "quad", "10^15 Btu\\IT", kEnergy, 1.055056e+18, 0},
    {kO, "dry_qt", "quart (dry)", kVol, 0.001101221, 0},
    {kO, "liq_qt", "quart (liquid)", kVol, 0.0009463529, 0},
    {kO, "qt", "quart (mean)", kVol, 0.0010375, 0},
    {kO, "rd", "rod", kLen, 5.02921, 0},
    {kO, "shake", "shake", kTimeU, 1e-08, 0},
    {kO, "slug", "slug", kMassU, 14.5939, 0},
    {kO, "st", "stere", kVol, 1.0, 0},
    {kO, "sb", "stilb", kLumin, 10000.0, 0},
    {kO, "tbs", "tablespoon", kVol, 1.478676e-05, 0},
    {kO, "tsp", "teaspoon", kVol, 4.928922e-06, 0},
    {kO, "therm", "therm (EC)", kEnergy, 105506000.0, 0},
    {kO, "therm\\US", "therm (US)", kEnergy, 105480400.0, 0},
    {kO, "AT", "assay ton", kMassU, 0.02916667, 0},
    {kO, "Torr", "torr", kPress, 133.3224, 0},
    {kO, "yd", "yard", kLen, 0.9144, 0},
    {kO, "year", "year, 365 day", kTimeU, 31536000.0, 0},
    {kO, "xu", "x unit", kLen, 1.002e-13, 0},
    {kO, "P", "poise", Dim(-1, 1, -1), 0.1, 0},
    {kO, "Oe", "oersted", Dim(-1, 0, 0, 1), 79.57747, 0},
    {kO, "/g\\n", "gravity", Dim(1, 0, -2), 9.80665, 0},
    {kO, "/e", "electron charge", kCharge, 1.60217733e-19, 0},
    {kO, "/m\\e", "electron rest mass", kMassU, 9.1093897e-31, 0},
    {kO, "/m\\n", "neutron rest mass", kMassU, 1.6749286e-27, 0},
    {kO, "/m\\p", "proton rest mass", kMassU, 1.6726231e-27, 0},
    {kO, "/R", "molar gas constant", Dim(2, 1, -2, 0, -1, -1), 8.31451, 0},
    {kO, "/h", "Planck's constant", Dim(2, 1, -1), 6.6260755e-34, 0},
    {kO, "/R\\H", "Rydberg constant", kEnergy, 2.1798741e-18, 0},
    {kO, "/c", "speed of light", Dim(1, 0, -1), 299792458.0, 0},
    {kO, "/a\\0", "Bohr radius", kLen, 5.29177e-11, 0},
    {kO, "Wk", "week, 7 day", kTimeU, 604800.0, 0},
    {kO, "Ton", "ton, imperial (short)", kMassU, 907.185, 0},
    {kO, "psi", "pound force per square inch", kPress, 6894.757, 0},
    {kO, "psig", "Pressure (Gauge)", kPress, 6894.757, 101325.0},
    {kO, "Pag", "Pressure (Gauge)", kPress, 1.0, 101325.0},
    {kO, "psia", "Pressure (Absolute)", kPress, 6894.757, 0},
    {kO, "lbmole", "lb Mole", kSubst, 453.59237, 0},
    {kO, "kgmole", "kg Mole", kSubst, 1000.0, 0},
    {kW,
     "/\x01"
     "93",
     "Pi", 0, 3.141592653589793, 0},
    {kW, "clo", "clo", Dim(0, -1, 3, 0, 1), 0.155, 0},
    {kW, "D", "debye", Dim(1, 0, 1, 1), 3.335641e-30, 0},
    {kW, "denier", "denier", Dim(-1, 1), 1.111111e-07, 0},
    {kW, "tex", "tex", Dim(-1, 1), 1e-06, 0},
    {kW, "gpm", "gallon per minute", Dim(3, 0, -1), 6.30902e-05, 0},
    {kW, "gpm", "us gallon per minute", Dim(3, 0, -1), 6.30902e-05, 0},
    {kW, "langley", "langley", Dim(0, 1, -2), 41840.0, 0},
    {kW, "rhe", "rhe", Dim(1, -1, 1), 10.0, 0},
    {kW, "St", "stokes", Dim(2, 0, -1), 0.0001, 0},
    {kW, "/V\\m", "molar volume (ideal gas)", Dim(3, 0, 0, 0, 0, -1), 0.0224141, 0},
    {kW, "/F", "Faraday constant", Dim(0, 0, 1, 1, 0, -1), 96485.309, 0},
    {kW, "/N\\a", "Avogadro's number", Dim(0, 0, 0, 0, 0, -1), 6.0221367e+23, 0},
};
// Adding or removing a row must update these counts; kDimensionCount sizes the reserve in
// BuildTables and bounds the index of IdFromType.
static_assert(sizeof kNamed / sizeof kNamed[0] == 145, "145 named units");
static_assert(sizeof kBase / sizeof kBase[0] + sizeof kDerived / sizeof kDerived[0] +
                      sizeof kDerivedA / sizeof kDerivedA[0] +
                      sizeof kDerivedB / sizeof kDerivedB[0] ==
                  kDimensionCount,
              "45 dimensions");

// The process-wide tables. Invariant: when pTables is set, vDimensions holds
// kDimensionCount units sorted by identifier (ascending) and every unit of
// vDimensions and vNamed has one reference held here.
struct Tables {
  std::vector<CUnit*> vDimensions;  // sorted dimension table
  std::vector<CUnit*> vNamed;       // named units in table order
  CUnit* pGram = nullptr;           // the mass base unit
  // Keys are bare symbols; a symbol already present keeps its first unit, so the insertion order
  // in BuildTables decides clashes.
  unitpriv::HashList symbols;       // symbol -> unit
};
// Null until UnitInitialize has built the tables and again after UnitUnInitialize; most lookups
// below call EnsureInitialized before reading it.
Tables* pTables = nullptr;
// Raised whenever the tables or the user units change (initialise, tear down, forget user units),
// so a saved value that differs from the current one shows that a change happened since.
uint32_t nGeneration = 0;

// Takes the one reference the tables keep; ReleaseAll gives it back.
CUnit* Hold(CUnit* p) {
  p->AddRef();
  return p;
}

// Drops the reference the tables hold on each unit, then deletes the Tables object.
void ReleaseAll(Tables* pt) {
  for (CUnit* p : pt->vDimensions) p->Release();
  for (CUnit* p : pt->vNamed) p->Release();
  delete pt;
}

Tables* BuildTables() {
  // Until the release at the end, the unique_ptr owns the Tables; the catch releases it together
  // with the unit references already taken.
  std::unique_ptr<Tables> pt(new Tables);
  pt->vDimensions.reserve(kDimensionCount);
  try {
    for (const BaseRow& r : kBase)
      pt->vDimensions.push_back(Hold(new CSIBaseUnit(r.ulId, r.szWhat, r.szName, r.szSymbol)));
    // Taken before the sort, while index 1 is still kBase's mass row.
    pt->pGram = pt->vDimensions[1];
    for (const DerivedRow& r : kDerived)
      pt->vDimensions.push_back(Hold(new CSIDerivedUnit(r.ulId, r.szWhat, r.szName)));
    // Remembered because the symbol loop below finds kDerivedA units by insertion position, which
    // the final sort changes.
    const size_t nFirstA = pt->vDimensions.size();
    for (const DerivedARow& r : kDerivedA)
      pt->vDimensions.push_back(
          Hold(new CSIDerivedAUnit(r.ulId, r.szWhat, r.szName, r.szSymbol, r.szComposite)));
    for (const DerivedBRow& r : kDerivedB)
      pt->vDimensions.push_back(Hold(new CSIDerivedBUnit(r.ulId, r.szWhat, r.szComposite)));
    for (const NamedRow& r : kNamed) {
      CUnit* p;
      switch (r.nClass) {
        case kSI:
          p = new CSIOtherUnit(r.szName, r.szSymbol, r.ulId, r.dbFactor, r.dbOffset);
          break;
        case kO:
          p = new COtherUnit(r.szName, r.szSymbol, r.ulId, r.dbFactor, r.dbOffset);
          break;
        default:
          // COtherWUnit takes the factor before the identifier, unlike the other two classes.
          p = new COtherWUnit(r.szName, r.szSymbol, r.dbFactor, r.ulId, r.dbOffset);
          break;
      }
      pt->vNamed.push_back(Hold(p));
    }
    // Symbols: base units, derived units with symbol, then the named units.
    for (size_t i = 0; i < sizeof kBase / sizeof kBase[0]; ++i)
      pt->symbols.Add(pt->vDimensions[i]->GetSymbol()->_get_szBuffer(), pt->vDimensions[i]);
    for (size_t i = 0; i < sizeof kDerivedA / sizeof kDerivedA[0]; ++i) {
      CUnit* p = pt->vDimensions[nFirstA + i];
      pt->symbols.Add(p->GetSymbol()->_get_szBuffer(), p);
    }
    // A named symbol equal to one already added is ignored by Add, as with the second "gpm" row,
    // so a lookup returns the first.
    for (CUnit* p : pt->vNamed) pt->symbols.Add(p->GetSymbol()->_get_szBuffer(), p);
    // Sorted last, after every index-based access above; the binary search in FindDimension and
    // the index of IdFromType depend on this order.
    std::sort(pt->vDimensions.begin(), pt->vDimensions.end(),
              [](CUnit* a, CUnit* b) { return a->_get_ulUnitId() < b->_get_ulUnitId(); });
  } catch (...) {
    ReleaseAll(pt.release());
    throw;
  }
  return pt.release();
}

}  // namespace

// ---- CUnit defaults

CPString* CUnit::EmptyText() {
  // Created once and never freed, so the pointer stays valid for the whole process; each default
  // text accessor returns it.
  static CPString* pstrEmpty = new CPString("");  // shared, never changed
  return pstrEmpty;
}

CPString* CUnit::GetWhat() {
  return EmptyText();
}

CPString* CUnit::GetName() {
  return EmptyText();
}

CPString* CUnit::GetSymbol() {
  return EmptyText();
}

CPString* CUnit::GetComposite() {
  return EmptyText();
}

CPString* CUnit::GetSIText() {
  // Copy the returned text before the next call on any unit, since that call replaces it.
  static CPString* pstrShared = new CPString();  // overwritten by every call
  *pstrShared = StringFromId(ulUnitId);
  return pstrShared;
}

double CUnit::GetFactor() {
  return 1.0;
}

double CUnit::GetOffset() {
  return 0.0;
}

// ---- Symbol list

namespace unitpriv {

// Each row gives the power of ten, the name and the symbol; the rows are in no numeric order.
const Prefix kPrefixes[kPrefixCount] = {
    {3, "kilo", "k"},
    {-9, "nano", "n"},
    {-6, "micro",
     "\x01"
     "92"},
    {-3, "milli", "m"},
    {1, "deka", "da"},
    {-1, "deci", "d"},
    {-2, "centi", "c"},
    {2, "hecto", "h"},
    {6, "mega", "M"},
    {9, "giga", "G"},
    {-18, "atto", "a"},
    {-15, "femto", "f"},
    {-12, "pico", "p"},
    {12, "tera", "T"},
    {15, "peta", "P"},
    {18, "exa", "E"},
    {21, "zetta", "Z"},
    {-24, "yocto", "y"},
    {-21, "zepto", "z"},
    {24, "yotta", "Y"},
};

// Adds the key as little-endian 4-byte words, then the leftover bytes one by one, plus the length
// cut to 16 bits, all modulo kBuckets; the sum wraps at 2^32. For "m": 1 + 109 = 110, then modulo
// kBuckets. An empty key lands in bucket 0.
uint32_t HashList::Bucket(std::string_view sKey) {
  if (sKey.empty()) return 0;
  const uint16_t nLength = static_cast<uint16_t>(sKey.size());
  uint32_t nSum = 0;
  size_t i = 0;
  for (; i + 4 <= sKey.size(); i += 4) {
    const auto* pb = reinterpret_cast<const unsigned char*>(sKey.data() + i);
    nSum += static_cast<uint32_t>(pb[0]) | (static_cast<uint32_t>(pb[1]) << 8) |
            (static_cast<uint32_t>(pb[2]) << 16) | (static_cast<uint32_t>(pb[3]) << 24);
  }
  for (; i < sKey.size(); ++i) nSum += static_cast<unsigned char>(sKey[i]);
  return (static_cast<uint32_t>(nLength) + nSum) % kBuckets;
}

// Returns 1 when stored and 0 when the key already exists; the existing pair is kept, so the first
// unit added under a symbol wins.
int16_t HashList::Add(std::string_view sKey, CUnit* pUnit) {
  std::vector<HashPair>& v = vBuckets[Bucket(sKey)];
  for (const HashPair& hp : v)
    if (hp.strKey == sKey) return 0;
  v.push_back(HashPair{std::string(sKey), pUnit});
  ++nCount;
  return 1;
}

// Returns nullptr when no pair in the key's bucket matches exactly; case matters.
CUnit* HashList::Find(std::string_view sKey) const {
  for (const HashPair& hp : vBuckets[Bucket(sKey)])
    if (hp.strKey == sKey) return hp.pUnit;
  return nullptr;
}

void HashList::RemoveUserUnits() {
  // An entry is removed when its unit is a CUserUnit; nCount is lowered by the number removed in
  // each bucket, so it stays equal to the pairs stored.
  for (auto& v : vBuckets) {
    const size_t nBefore = v.size();
    v.erase(std::remove_if(
                v.begin(), v.end(),
                [](const HashPair& hp) { return dynamic_cast<CUserUnit*>(hp.pUnit) != nullptr; }),
            v.end());
    nCount -= nBefore - v.size();
  }
}

void ForgetUserUnits() {
  if (pTables != nullptr) pTables->symbols.RemoveUserUnits();
  // Raised even when no tables exist, since the user units changed either way.
  ++nGeneration;
}

void HashList::Clear() {
  for (auto& v : vBuckets) v.clear();
  nCount = 0;
}

void EnsureInitialized() {
  // Returns at once when tables exist, so a file given to an earlier UnitInitialize is never
  // replaced here.
  if (pTables != nullptr) return;
  const CPString strPath = DefaultUserUnitPath();
  try {
    // pTables is set before the file is read, and UnitInitialize only clears the user units on
    // failure, so catching FWError still leaves usable tables; other exception types pass through.
    UnitInitialize(strPath.Length() != 0 ? strPath._get_szBuffer() : nullptr);
  } catch (const FWError&) {
    // A malformed user file: the tables stand without user units.
  }
}

// Does not build the tables: callers must have made pTables non-null first.
HashList& Symbols() {
  return pTables->symbols;
}

CUnit* FindDimension(unsigned long ulId) {
  EnsureInitialized();
  const std::vector<CUnit*>& v = pTables->vDimensions;
  // Binary search over the identifier-sorted table; returns nullptr for an identifier that is no
  // listed dimension, such as one with user bits set.
  size_t nLow = 0, nHigh = v.size();
  while (nLow < nHigh) {
    const size_t nMid = nLow + (nHigh - nLow) / 2;
    const unsigned long ulMid = v[nMid]->_get_ulUnitId();
    if (ulMid == ulId) return v[nMid];
    if (ulMid < ulId)
      nLow = nMid + 1;
    else
      nHigh = nMid;
  }
  return nullptr;
}

// Returns the gram base unit, building the tables first if needed.
CUnit* Gram() {
  EnsureInitialized();
  return pTables->pGram;
}

uint32_t Generation() {
  return nGeneration;
}

// Gives callers the counter's address so they can read its current value without a call.
const uint32_t* GenerationCounter() {
  return &nGeneration;
}

}  // namespace unitpriv

// ---- Initialisation

void UnitInitialize(const char* szUserFile) {
  // A second call, even with another file, does nothing while tables exist.
  if (pTables != nullptr) return;
  FILE* pfile = nullptr;
  // The file is opened before the tables are built, so each failure path below closes it. The 'e'
  // in the mode asks glibc for close-on-exec. A file that cannot be opened means there are no user
  // units.
  if (szUserFile != nullptr) pfile = fopen(szUserFile, "re");
  Tables* pt;
  try {
    pt = BuildTables();
  } catch (...) {
    if (pfile != nullptr) fclose(pfile);
    throw;
  }
  // Published before the user file is read, so a reading failure leaves the built-in tables in
  // place.
  pTables = pt;
  ++nGeneration;
  if (pfile == nullptr) return;
  try {
    ReadUserUnits(pfile);
  } catch (...) {
    fclose(pfile);
    // Removes the units registered before the bad line, so the list never keeps a partial file.
    ClearUserUnits();
    throw;
  }
  fclose(pfile);
  // User symbols are added only after the whole file was read. A symbol equal to a built-in one is
  // ignored by Add, which leaves that user unit in the list but unreachable by symbol.
  for (uint32_t i = 0; i < CUserUnit::_get_nCount(); ++i) {
    CUserUnit* p = CUserUnit::_get_pAt(i);
    pt->symbols.Add(p->GetSymbol()->_get_szBuffer(), p);
  }
}

void UnitUnInitialize() {
  if (pTables == nullptr) return;
  Tables* pt = pTables;
  // Cleared before releasing, so the later ClearUserUnits skips the symbol table, which ReleaseAll
  // has already deleted.
  pTables = nullptr;
  ++nGeneration;
  ReleaseAll(pt);
  ClearUserUnits();
}

int16_t UnitIsInitialized() {
  return pTables != nullptr ? 1 : 0;
}

// ---- Dimension texts and lookups

unsigned long IdFromType(unsigned short nIndex) {
  // The range check comes first, so an out-of-range index returns 0 without building the tables.
  // The index counts in ascending identifier order of the sorted table, so 0 is meter (0x1).
  if (nIndex >= kDimensionCount) return 0;
  unitpriv::EnsureInitialized();
  return pTables->vDimensions[nIndex]->_get_ulUnitId();
}

CPString StringFromType(unsigned short nIndex) {
  return StringFromId(IdFromType(nIndex));
}

CPString StringFromId(unsigned long ulId) {
  // The nullptr slot stands for the user exponent, whose text is the user dimension's name.
  static const char* const kSymbols[] = {"m", "kg", "s", "A", "K", "mol", "cd", nullptr};
  CUnitId id(ulId);
  const int8_t nExp[] = {id.Length_Get(),    id.Mass_Get(),        id.Time_Get(),
                         id.Current_Get(),   id.Temperature_Get(), id.Substance_Get(),
                         id.Intensity_Get(), id.User_Get()};
  char sz[320];
  size_t n = 0;
  sz[0] = '\0';
  // Each non-zero exponent adds "*" when text precedes it, then the symbol cut to 255 characters,
  // then "^n" unless n is 1; exponents length 2, mass 1, time -2 give "m^2*kg*s^-2".
  for (int i = 0; i < 8; ++i) {
    if (nExp[i] == 0) continue;
    const char* szSymbol =
        kSymbols[i] != nullptr ? kSymbols[i] : unitpriv::UserName()._get_szBuffer();
    int nWritten;
    if (nExp[i] == 1)
      nWritten = snprintf(sz + n, sizeof sz - n, "%s%.255s", n != 0 ? "*" : "", szSymbol);
    else
      nWritten =
          snprintf(sz + n, sizeof sz - n, "%s%.255s^%d", n != 0 ? "*" : "", szSymbol, nExp[i]);
    if (nWritten < 0) break;
    n += static_cast<size_t>(nWritten);
    // snprintf returns the length it wanted; once that reaches the buffer size, the text is
    // already cut and terminated, so n is clamped and the loop stops.
    if (n >= sizeof sz) {
      n = sizeof sz - 1;
      break;
    }
  }
  return CPString(sz);
}

CPString UnitWhat(unsigned long ulId) {
  // Any identifier with either bit of 0x30000000 set is reported as the user dimension, whatever
  // its SI exponents.
  if (ulId & 0x30000000ul) return unitpriv::UserName();
  CUnit* p = unitpriv::FindDimension(ulId);
  return p != nullptr ? CPString(*p->GetWhat()) : CPString("");
}

CPString UnitSymbol(unsigned long ulId) {
  // User identifiers return the stored base symbol, which stays "" until a user file supplies one.
  if (ulId & 0x30000000ul) return unitpriv::UserSymbol();
  CUnit* p = unitpriv::FindDimension(ulId);
  return p != nullptr ? CPString(*p->GetSymbol()) : CPString("");
}

CPString UnitComposit(unsigned long ulId) {
  CUnit* p = unitpriv::FindDimension(ulId);
  if (p == nullptr) return CPString("");
  // The row's own composite text comes first; otherwise, as for derived units whose composite is
  // empty, the exponent string is built from the identifier.
  if (p->GetComposite()->Length() != 0) return CPString(*p->GetComposite());
  return StringFromId(ulId);
}

}  // namespace palladin
