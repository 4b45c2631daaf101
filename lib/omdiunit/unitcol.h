// Unit texts: parsing into unit collections, dimension identifiers,
// conversion to and from SI and between units, and descriptions in words.
//
// A unit text is a list of terms joined by "*"; each term is a symbol of the
// symbol list (omdiunit.h), optionally preceded by a decimal prefix and
// followed by "^" and an integer power: "kPa", "m^3", "kJ*kg^-1*K^-1".
// Texts of 256 characters or more throw FWError "unit string too big".
//
// Parsed texts are kept in a small process-wide cache (64 entries), dropped
// whenever the tables are rebuilt, so repeated conversions between the same
// texts do not parse again.
//
// Every function initialises the tables (with the default user-unit file,
// cuserunit.h) when they do not exist.
//
// Threading: none; the tables and the cache are process-wide and unguarded.
#pragma once

#include <stdint.h>

#include <string_view>
#include <vector>

#include <palladin/omdiunit/omdiunit.h>
#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

// One term of a unit text (8 bytes of data).
struct UnitTerm {
  int16_t nPrefix;  // index into the prefix table, -1 for none
  int16_t nPower;   // integer power (1 when none is written)
  CUnit* pUnit;     // the unit, owned by the tables
};

// The terms of a unit text in text order.
class PALLADIN_API UnitCollection {
 public:
  // The longest unit text accepted, in characters.
  static constexpr uint32_t kMaxText = 255;

  // Parses sText (replacing the terms). Returns 1 on success; 0 when a term
  // is not a (prefixed) symbol of the list or its power is not a 16-bit
  // number (the collection is then empty). Throws FWError "unit string too
  // big" for 256 characters or more.
  int16_t Parse(std::string_view sText);
  uint16_t Count() const { return static_cast<uint16_t>(vTerms.size()); }
  const UnitTerm& operator[](uint16_t i) const { return vTerms[i]; }
  // The packed identifier of the product of the terms; throws FWError
  // "exponent overflow" when it does not fit.
  unsigned long Id() const;
  // value in these units to SI, and back (the Part's term rules).
  double ToSI(double dbValue, int16_t bIgnoreOffsets) const;
  double FromSI(double dbValue, int16_t bIgnoreOffsets) const;

  // The conversion of these units as precomputed steps (last term first)
  // that give exactly the results of ToSI/FromSI, for repeated conversions.
  struct Step {
    double dbFactor;  // f, or f^p for a power other than 1
    double dbOffset;  // o when it applies, else 0
    double dbPrefix;  // 10^(p*e) (used when bPrefix)
    double dbGram;    // 0.001^p (used when bGram)
    bool bAffine;     // the power is 1
    bool bPrefix;     // the term has a prefix
    bool bGram;       // the unit is the gram
  };
  void Steps(int16_t bIgnoreOffsets, std::vector<Step>* pv) const;
  static double ToSI(const std::vector<Step>& v, double dbValue);
  static double FromSI(const std::vector<Step>& v, double dbValue);

 private:
  std::vector<UnitTerm> vTerms;  // the terms in text order
};

// Changes whenever the tables are built or torn down (or user units are
// cleared): parsed collections of an older generation are stale.
PALLADIN_API uint32_t UnitTablesGeneration();
// The parsed collection of a text through the parsed-text cache; 0 when it
// does not parse. Throws as IdFromString for a text that is too long.
PALLADIN_API int16_t ParseUnitText(const CPString& strText, UnitCollection* pcol);

// The packed identifier of sText, 0 when it does not parse. Throws FWError
// for a text that is too long or an identifier out of the exponent ranges.
PALLADIN_API unsigned long IdFromString(const CPString& strText);
// As IdFromString, 0 whenever anything is thrown.
PALLADIN_API unsigned long xIdFromString(const CPString& strText);
// dbValue in strUnit to SI; 0 when strUnit does not parse. An offset is
// applied only to a single term of power 1 and when bIgnoreOffsets is 0.
PALLADIN_API double ConvertToSI(const double& dbValue, const CPString& strUnit,
                                short bIgnoreOffsets);
// An SI value to strUnit; 0 when strUnit does not parse.
PALLADIN_API double ConvertFromSI(const double& dbValue, const CPString& strUnit,
                                  short bIgnoreOffsets);
// dbValue in strFrom to strTo. Equal texts return dbValue unchanged.
// Throws FWError "not same type" for different dimensions and "unknown
// unit" when either text does not parse. The result is rounded to 5
// decimals (more below 1: |x| < 1 keeps trunc(1 - log10|x|) further
// decimals); values whose scaled magnitude exceeds 2^53, and non-finite
// values, are returned unrounded.
PALLADIN_API double Convert(const double& dbValue, const CPString& strFrom, const CPString& strTo,
                            short bIgnoreOffsets);
// The rounding step of Convert (exposed for tests).
PALLADIN_API double RoundConverted(double dbValue);
// The unit described in words ("kilojoule per kilogram" for kJ*kg^-1); ""
// when the text does not parse. Powers above 4 are written "power <n> ".
PALLADIN_API CPString UnitGetInfo(const CPString& strUnit);

}  // namespace palladin
