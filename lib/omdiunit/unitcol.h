// Unit texts: parsing into unit collections, dimension identifiers,
// conversion to and from SI and between units, and descriptions in words.
//
// A unit text is a list of terms joined by "*"; each term is a symbol of the
// symbol list (omdiunit.h), optionally preceded by a decimal prefix and
// followed by "^" and an integer power: "kPa", "m^3", "kJ*kg^-1*K^-1".
// A scale with an offset (C, F) takes no prefix: "kC" does not parse (the
// absolute scales do: "kK", "mR").
// Texts of 256 characters or more throw FWError "unit string too big".
// Unit texts are split by hand here, not read with the library's Scanner:
// their symbols hold characters no scanner word holds ("l.y.", "/c", the
// byte 0x01 of the special glyphs, "\" qualifiers that the scanner reads as
// escapes) and a term's power is whatever atoi reads after its last "^".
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

#include <math.h>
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
  // is neither a symbol of the list nor a prefixed symbol without an offset,
  // or its power is not a 16-bit number (the collection is then empty).
  // Throws FWError "unit string too big" for 256 characters or more.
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

  // A conversion between two units without offsets, folded into a single
  // factor. The folded product differs from the term-by-term one only in
  // its last bits, so it is used only where Convert's rounding provably
  // gives the same double either way (ConvertFolded).
  struct Folded {
    double dbFactor;        // FromSI(vTo, ToSI(vFrom, 1))
    double dbFactorScaled;  // dbFactor * 1e5
    double dbTolerance;     // bound on |stepwise - folded| / |folded| after the scaling
    double dbLowest;        // smallest |partial product| / |dbFactor| of the steps
    double dbHighest;       // largest |partial product| / |dbFactor| of the steps
  };
  // Folds the steps of vFrom (to SI) and vTo (from SI). false, with *pf
  // unusable, when a step has an offset, a factor is 0 or not finite, or
  // the terms are too many for a useful bound.
  static bool Fold(const std::vector<Step>& vFrom, const std::vector<Step>& vTo, Folded* pf);
  // RoundConverted(FromSI(vTo, ToSI(vFrom, dbValue))) for the steps f was
  // folded from, computed with one multiplication: true with the result in
  // *pdb when it is certainly the same double; false (nothing written) when
  // the value is near a rounding boundary, near a power of ten below 1,
  // outside the safe range, 0 or not finite, or too large to be rounded.
  static inline bool ConvertFolded(const Folded& f, double dbValue, double* pdb);
  // The steps as the plain operations they make, in their order, leaving
  // out multiplications and divisions by exactly 1 (which change no bit):
  // the stepwise conversion without the per-step tests.
  struct Exact {
    static constexpr int kMaxOps = 12;
    enum : uint8_t { kMultiply, kDivide, kAdd, kSubtract };
    int32_t nOps;                 // operations, -1 when more than kMaxOps
    uint8_t rgnKind[kMaxOps];     // what each operation does
    double rgdbOperand[kMaxOps];  // with what
  };
  static void Compile(const std::vector<Step>& vFrom, const std::vector<Step>& vTo, Exact* pe);
  // FromSI(vTo, ToSI(vFrom, dbValue)) for the steps e was compiled from,
  // followed by RoundConverted when bRound: true with the result in *pdb.
  // false (nothing written) when the value or the unrounded result is 0 or
  // not finite (where adding a zero offset may change the sign of a zero),
  // when e has too many operations, or when the result to be rounded is
  // below 1 in magnitude and FoldedDecimalsBelowOne leaves its decimals to
  // log10; the caller then takes the steps.
  static inline bool ConvertExact(const Exact& e, double dbValue, bool bRound, double* pdb);
  // The rounding of ConvertExact: RoundConverted of r (not 0, finite) with
  // the same operations, so the same double; false (nothing written) when
  // |r| is below 1 and FoldedDecimalsBelowOne leaves its decimals to log10.
  static inline bool RoundExact(double r, double* pdb);
  // 10^k for k = 0..22, each exactly a double: the scales of the rounding
  // (Convert keeps at most 22 decimals where FoldedDecimalsBelowOne answers).
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // The decimals Convert keeps for a converted magnitude ax below 1 that is
  // at least 1e-9 (relative) away from every power of ten, so that log10
  // and the nearby stepwise result agree on them; -1 otherwise (and below
  // 1e-17).
  static inline int FoldedDecimalsBelowOne(double ax);

 private:
  std::vector<UnitTerm> vTerms;  // the terms in text order
};

// Changes whenever the tables are built or torn down (or user units are
// cleared): parsed collections of an older generation are stale.
PALLADIN_API uint32_t UnitTablesGeneration();
// The counter UnitTablesGeneration answers, for callers that compare it on
// every call (it stays at this address for the process).
PALLADIN_API const uint32_t* UnitTablesGenerationCounter();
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

inline bool UnitCollection::ConvertExact(const Exact& e, double dbValue, bool bRound, double* pdb) {
  if (e.nOps < 0 || dbValue == 0.0 || !(fabs(dbValue) <= 1.7976931348623157e308)) return false;
  double r = dbValue;
  for (int32_t i = 0; i < e.nOps; ++i) {
    const double c = e.rgdbOperand[i];
    switch (e.rgnKind[i]) {
      case Exact::kMultiply:
        r = c * r;
        break;
      case Exact::kDivide:
        r = r / c;
        break;
      case Exact::kAdd:
        r = c + r;
        break;
      default:
        r = r - c;
        break;
    }
  }
  const double ar = fabs(r);
  if (r == 0.0 || !(ar <= 1.7976931348623157e308)) return false;
  if (!bRound) {
    *pdb = r;
    return true;
  }
  return RoundExact(r, pdb);
}

inline bool UnitCollection::RoundExact(double r, double* pdb) {
  // RoundConverted of r: the decimals it keeps (5 from 1 up, more below 1
  // as FoldedDecimalsBelowOne finds them away from the powers of ten) and
  // the same operations, so the same double.
  const double ar = fabs(r);
  double dbScale = kPowersOfTen[5];
  if (ar < 1.0) {
    const int nDecimals = FoldedDecimalsBelowOne(ar);
    if (nDecimals < 0) return false;  // near a power of ten: log10 decides
    dbScale = kPowersOfTen[nDecimals];
  }
  const double q = r * dbScale;
  if (!(fabs(q) <= 9007199254740992.0)) {  // beyond 2^53: unrounded
    *pdb = r;
    return true;
  }
  double n = static_cast<double>(static_cast<int64_t>(q));
  if (n > q) n -= 1.0;
  if (q - n >= 0.5) n += 1.0;
  *pdb = n / dbScale;
  return true;
}

inline int UnitCollection::FoldedDecimalsBelowOne(double ax) {
  // kPowers[j] is 10^-j; the nearest doubles are within 2^-53 relative.
  static constexpr double kPowers[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,
                                       1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
                                       1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17};
  constexpr double kMargin = 1e-9;
  for (int j = 1; j < static_cast<int>(sizeof kPowers / sizeof kPowers[0]); ++j) {
    if (!(ax > kPowers[j] * (1.0 + kMargin))) continue;
    // 10^-j < ax < 10^-(j-1), both with the margin: log10 gives a value
    // strictly between -j and -j + 1, so Convert keeps 5 + j decimals.
    return ax < kPowers[j - 1] * (1.0 - kMargin) ? 5 + j : -1;
  }
  return -1;
}

// Invariant used by ConvertFolded: RoundConverted(x) for |x| >= 1 keeps 5
// decimals (q = x * 1e5, rounded half up to an integer n, answer n / 1e5),
// and for 10^-j < |x| < 10^-(j-1) keeps 5 + j. The stepwise result x' and
// the folded x differ by at most f.dbTolerance * |q| after the scaling, so
// when q's fraction is farther than that from one half, n is the same for
// both and so is n / scale, bit for bit.
inline bool UnitCollection::ConvertFolded(const Folded& f, double dbValue, double* pdb) {
  // Fold keeps every partial product within dbLowest..dbHighest of the
  // folded factor, so a result in the rounded range below (10^-17 to 2^51
  // after scaling) means no step of the stepwise conversion left the
  // normal doubles. 0, infinities and NaN fall out below.
  double q = dbValue * f.dbFactorScaled;  // the result times 1e5
  double aq = fabs(q);
  double dbScale = 1e5;
  // 5 decimals for results from 1 up to 2^51 / 1e5 (far from the
  // unrounded range).
  if (!(aq >= 100000.0001 && aq <= 2251799813685248.0)) {
    if (!(aq < 100000.0)) return false;  // large, just above 1, or NaN
    const int nDecimals = FoldedDecimalsBelowOne(aq * 1e-5);
    if (nDecimals < 0) return false;
    q *= kPowersOfTen[nDecimals - 5];  // exact powers of ten
    aq = fabs(q);
    dbScale = kPowersOfTen[nDecimals - 5] * 1e5;  // 10^nDecimals, exact up to 10^22
  }
  // t: q rounded to an integer (adding and taking away 1.5 * 2^52 leaves
  // no fraction bits for |q| <= 2^51; plain IEEE arithmetic keeps both
  // operations). When q is nearer to t than one half by more than the
  // allowance, the stepwise q' rounds half up to t as well.
  constexpr double kRounder = 6755399441055744.0;  // 1.5 * 2^52
  const double t = (q + kRounder) - kRounder;
  if (!(fabs(q - t) < 0.5 - aq * f.dbTolerance)) return false;  // q - t is exact
  *pdb = t / dbScale;
  return true;
}
// The unit described in words ("kilojoule per kilogram" for kJ*kg^-1); ""
// when the text does not parse. Powers above 4 are written "power <n> ".
PALLADIN_API CPString UnitGetInfo(const CPString& strUnit);

}  // namespace palladin
