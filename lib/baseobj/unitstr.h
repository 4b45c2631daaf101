// UnitString: the unit text that values carry, and the unit display
// preferences.
//
// A UnitString is a CPString whose text is a unit text in library form
// (omdiunit/unitcol.h: "kJ*kg^-1*K^-1") and which knows the text's packed
// dimension identifier. Unknown texts are first read as Quennix texts
// ("kJ/kg-C") and translated; a text that is neither leaves the unit string
// empty. Unit strings convert values into other units, combine under
// arithmetic (PerformOperation), give their SI base units and look up the
// preferred display units per purpose and value range.
//
// Process-wide data (created on first use, kept for the process): the table
// of known unit texts and their identifiers, the shared base-unit strings,
// the Quennix translation map (a CPSymmetricMap of Quennix and library
// names, each pair carrying a UnitTxParms), two CreateableCaches of
// translations (50 entries each, emptied when full), the preferences and
// their file path. The preferences file is read when the
// first unit string of the process is made: the path set with
// _set_strPreferencesFilePath / LoadUnitPreferences, else
// DefaultPreferencesPath() ($XDG_CONFIG_HOME/palladin/unitprefs.xml, or
// $HOME/.config/palladin/unitprefs.xml). Without a file the display units
// are the unit itself with kDefaultDecimals decimals.
//
// Errors: unit texts that cannot be used throw Exception (exception.h) 1343
// ("Invalid Unit: ") or 1344 (conversion errors), failures of the identifier
// arithmetic of PerformOperation 2000; the conversion layer below throws
// FWError (omdiunit/cunitid.h), which ConvertTo turns into 1344.
//
// Ownership: unit strings are Createable (heap ones follow the counting
// rule). Results documented "with one reference" belong to the caller.
//
// Threading: none; all the process-wide data above is unguarded.
#pragma once

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <palladin/cpcoll/cpdict.h>
#include <palladin/cpcoll/cplist.h>
#include <palladin/omdiunit/cunitid.h>
#include <palladin/omdiunit/unitcol.h>
#include <palladin/util/createable.h>
#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

class UnitString;
// The last conversion a unit string made with ConvertTo, repeated without
// the text work while this text, the target text, the delta flag and the
// unit tables stay the same (internal, defined in unitstr.cpp).
struct UnitConversionMemo;
// The conversions of a unit string to and from its SI base units, kept for
// the arithmetic (internal, defined in unitstr.cpp).
struct UnitBaseLink;

// The part of a unit string's kept base-unit conversions that ToBase and
// FromBase read inline (held in its UnitBaseLink). Valid while the unit
// string's text buffer, identifier and the tables generation are the ones
// recorded; rgconv[2 * bFrom + bDelta] points into a kept conversion (its
// folded factor when it has one, its plain operations) or holds nulls
// while none is kept.
//
// A conversion whose plain operations are at most a multiplication, an
// addition (or subtraction) and a division, in that order, is also kept
// in that form (nForm): r = ((x * dbMul) + dbAdd) / dbDiv with each
// operation done only when its bit is set. A subtraction of c is the
// addition of -c (IEEE defines x - c as x + (-c)), so the result is the
// plain operations' own double, and the rounding after it is theirs.
struct PALLADIN_API UnitBaseKept {
  struct Conversion {
    // nForm bits.
    static constexpr uint8_t kFormMultiply = 1u << 0;  // r = x * dbMul
    static constexpr uint8_t kFormAdd = 1u << 1;       // then r = r + dbAdd
    static constexpr uint8_t kFormDivide = 1u << 2;    // then r = r / dbDiv
    static constexpr uint8_t kFormShort = 1u << 3;     // the operations are in this form

    const UnitCollection::Folded* pfolded = nullptr;  // null: no folded form
    const UnitCollection::Exact* pexact = nullptr;    // null: none kept
    bool bRound = false;                              // the plain operations' result is rounded
    uint8_t nForm = 0;                                // kForm* bits; 0: use *pexact
    double dbMul = 1.0;                               // the multiplication's operand
    double dbAdd = 0.0;                               // the addition's operand
    double dbDiv = 1.0;                               // the division's operand

    // The conversion of dbValue as KeptConvert makes it (the folded factor
    // when it settles the value, else the plain operations and their
    // rounding): true with the result, false (nothing written) where the
    // kept conversion leaves the value to its fallbacks.
    // Neither 0 nor infinite nor NaN: the doubled bit pattern less one is
    // below that of the infinities (0 wraps around to the top).
    static bool FiniteNonZero(double db) {
      uint64_t ul = 0;
      memcpy(&ul, &db, sizeof ul);
      ul <<= 1;
      return ul - 1u < (uint64_t{0x7FF0000000000000} << 1) - 1u;
    }
    bool Apply(double dbValue, double* pdb) const {
      if (pfolded != nullptr && UnitCollection::ConvertFolded(*pfolded, dbValue, pdb)) return true;
      if ((nForm & kFormShort) == 0)
        return pexact != nullptr && UnitCollection::ConvertExact(*pexact, dbValue, bRound, pdb);
      // The tests of ConvertExact around the same operations.
      if (!FiniteNonZero(dbValue)) return false;
      double r = dbValue;
      if ((nForm & kFormMultiply) != 0) r = dbMul * r;
      if ((nForm & kFormAdd) != 0) r = dbAdd + r;
      if ((nForm & kFormDivide) != 0) r = r / dbDiv;
      if (!FiniteNonZero(r)) return false;
      if (!bRound) {
        *pdb = r;
        return true;
      }
      return UnitCollection::RoundExact(r, pdb);
    }
  };
  // The nForm bits of e's operations, 0 when they are not in the short
  // form; the operands into *pc.
  static uint8_t ShortForm(const UnitCollection::Exact& e, Conversion* pc);

  const DynaBuffer* pdybuf = nullptr;         // the text buffer when made
  const uint32_t* pnGenerationNow = nullptr;  // UnitTablesGenerationCounter()
  uint32_t nGeneration = 0;                   // the tables generation when made
  uint32_t nUnitID = 0;                       // the identifier when made
  bool bUsable = false;    // base units: this string, or with text and the same identifier
  bool bIdentity = false;  // no conversion either way (this string or its text)
  Conversion rgconv[4];    // [2 * bFrom + bDelta]

  // rgconv[i] of dbValue (i = 2 * bFrom + bDelta), as KeptConvert gives it.
  // REQUIRES: the link is current and usable (UnitString::CurrentKept).
  bool Convert(int i, double dbValue, double* pdb) const {
    if (bIdentity) {
      *pdb = dbValue;
      return true;
    }
    return rgconv[i].Apply(dbValue, pdb);
  }
};

// The data a pair of the Quennix translation map carries: the value
// function that converts a value written in the Quennix unit into the
// library unit (null for none).
class PALLADIN_API UnitTxParms : public Createable {
 public:
  explicit UnitTxParms(double (*pfnValueIn)(double)) : pfnValue(pfnValueIn) {}
  double (*_get_pfnValue() const)(double) { return pfnValue; }

 private:
  double (*pfnValue)(double);  // value function, or null
};

// One display range: values from dbStart up use strDisplay with nDecimals.
class PALLADIN_API RangeSpec : public Createable {
 public:
  RangeSpec(double dbStart, const char* szDisplay, int16_t nDecimals)
      : start(dbStart), strDisplay(szDisplay), nDecimals(nDecimals) {}
  double start;         // lowest value of the range
  CPString strDisplay;  // display units text
  int16_t nDecimals;    // decimals to show
};

// Purpose name -> (unit identifier -> CPList of RangeSpec*, in adding
// order). Owns its dictionaries, lists and ranges.
class PALLADIN_API UnitPreferences : public CPDictionary {
 public:
  // The longest purpose name kept (longer names are cut).
  static constexpr uint32_t kMaxPurpose = 255;
  // Decimals of a range without a "Decimals" attribute, and of units
  // without preferences.
  static constexpr int16_t kDefaultDecimals = 4;

  UnitPreferences();
  ~UnitPreferences() override;

  // Reads the preferences file at szPath with XMLReader::ReadXMLFile
  // (after Clear when bAppend is 0). Answers 1 when read (also for a
  // missing file), 0 when reading ended on an error: a "Range" outside a
  // "Unit" element (ranges read before stay), a file the reader cannot
  // load, or a reading started while another is under way. The reader
  // reports no malformed markup; what its rules deliver is used.
  int16_t ReadPreferencesFile(const char* szPath, short bAppend);
  // As above from nSize bytes at pcData (never read beyond).
  int16_t ReadPreferencesText(const char* pcData, size_t nSize, short bAppend);
  // Appends a range for the unit and purpose (null or empty purpose:
  // "Default"). Answers 0.
  int16_t AddRange(long lUnitId, double dbStart, const char* szDisplay, short nDecimals,
                   const char* szPurpose);
  // The display units of value for the unit under the purpose: 1 with
  // *pstrOut and *pnDecimals from the chosen range; 0 with the unit's own
  // text and kDefaultDecimals when the purpose or the unit has no ranges.
  // REQUIRES pstrOut, pnDecimals and punit.
  int16_t GetUnitPreference(double dbValue, UnitString* punit, CPString* pstrOut,
                            int16_t* pnDecimals, const char* szPurpose);
  // Destroys every purpose dictionary with its lists and ranges. Answers 1.
  int16_t Clear();
};

class PALLADIN_API UnitString : public CPString {
 public:
  // The operations of PerformOperation.
  enum : char { kAdd = 1, kSubtract = 2, kMultiply = 4, kDivide = 8 };
  // Entries of each translation cache.
  static constexpr int kCacheEntries = 50;

  // Empty text, identifier 0. The first unit string of the process
  // initialises the units (translations, caches, preferences).
  UnitString();
  UnitString(const UnitString& src);
  // As the default constructor followed by Copy(sz).
  explicit UnitString(const char* sz);
  ~UnitString() override;

  long AddRef() override { return Createable::AddRef(); }
  long Release() override { return Createable::Release(); }

  // Text copied, then validated (an unknown text empties the unit string).
  CPString& Copy(const CPString& str) override;
  // Every "deg" removed (degC becomes C), then validated.
  CPString& Copy(const char* sz, uint32_t ulUnused1 = 0, uint32_t ulUnused2 = 0) override;
  // As Copy(const char*) when the source's text holds "deg"; otherwise
  // text and identifier copied (validated when the source's is 0).
  UnitString& Copy(const UnitString& src);
  CPString& operator=(const CPString& str) override { return Copy(str); }
  CPString& operator=(const char* sz) override { return Copy(sz); }
  UnitString& operator=(const UnitString& src) { return Copy(src); }

  unsigned long _get_nUnitID() const { return nUnitID; }
  uint8_t _get_bIsBaseUnitString() const { return bIsBaseUnitString; }

  // 1 when the text is a known unit text (entering it in the table of known
  // texts), else 0. Does not change this unit string.
  uint8_t Exists(CPString* pstrText);
  // 1 when the unit string's identifier is known or derived (null: this).
  uint8_t Exists(UnitString* punit);
  uint8_t Exists() { return Exists(this); }
  // Makes punit (null: this) hold a known text: an unknown text is
  // translated from the Quennix form, and emptied when that fails.
  void ValidateUnitString(UnitString* punit);
  void ValidateUnitString() { ValidateUnitString(this); }
  // Replaces an unknown *pstrText by its translation; nothing for a null,
  // empty or known text. An untranslatable text throws Exception 1343.
  void ValidateUnitString(CPString* pstrText);
  // 1 when the text's identifier equals this unit string's.
  int16_t EquivalentDimensions(const char* szText);
  int16_t EquivalentDimensions(CPString* pstrText);
  // The SI base units of this unit string (no reference added; a base-unit
  // string answers itself with one reference added). The shared string
  // found for an identifier is kept here and answered again without a
  // lookup while the identifier and the shared strings stay the same.
  UnitString* BaseUnits();

  // The kept conversions between these units and their SI base units, for
  // arithmetic that brings operands to base units and back. ToBase gives
  // exactly ConvertTo(BaseUnits(), dbValue, nullptr, bDelta), or dbValue
  // itself when BaseUnits() is this string or has its text; FromBase
  // exactly BaseUnits()->ConvertTo(this, dbValue, nullptr, bDelta), or
  // dbValue itself in the same two cases. Each conversion is made once,
  // on first use, and kept until this text, its identifier or the unit
  // tables change. Both answer false (nothing written, nothing thrown)
  // when they cannot give that result: an empty text, base units without
  // text or of another identifier, a conversion that failed or that the
  // unit layer does not remember (the caller then converts the general
  // way). REQUIRES: pdb.
  // The common case (a kept conversion that settles the value) is inline.
  bool ToBase(double dbValue, bool bDelta, double* pdb) {
    return KeptConvert(bDelta ? 1 : 0, dbValue, pdb) || BaseKept(false, dbValue, bDelta, pdb);
  }
  bool FromBase(double dbValue, bool bDelta, double* pdb) {
    return KeptConvert(bDelta ? 3 : 2, dbValue, pdb) || BaseKept(true, dbValue, bDelta, pdb);
  }

  // The kept base-unit link when it is current (this text buffer, this
  // identifier, the present unit tables) and usable, else null. While it
  // is, the text is not empty, and UnitBaseKept::Convert(i, ...) gives what
  // ToBase (i = bDelta) and FromBase (i = 2 + bDelta) give whenever it
  // answers true; false there means the caller takes ToBase or FromBase.
  const UnitBaseKept* CurrentKept() const {
    const UnitBaseKept* pk = pkept;
    if (pk == nullptr || pk->pdybuf != pdybufThe || pk->nUnitID != nUnitID ||
        pk->nGeneration != *pk->pnGenerationNow || !pk->bUsable)
      return nullptr;
    return pk;
  }

  // The units of a op b (kAdd, kSubtract, kMultiply, kDivide). Null when
  // both are absent (null or empty) and for dimensionless quotients; a or
  // b itself when the other is absent or for add/subtract (no reference
  // added); for products and quotients a shared base-unit string with one
  // reference for the caller (an empty new unit string, with one
  // reference, for a dimensionless product). Inequivalent add/subtract
  // throws Exception 1344; identifier overflow Exception 2000.
  static UnitString* PerformOperation(UnitString* pa, UnitString* pb, char cOp);

  // dbValue converted from this unit into the target (Quennix texts are
  // translated); *pstrOutUnits (when given) receives the target in library
  // form. bDelta ignores offsets. Throws Exception 1343 for an unknown
  // target and 1344 for inequivalent units or a failed conversion.
  // The unit string remembers its last conversion; repeating it (same
  // texts, delta flag and unit tables) does no text work and no allocation
  // and gives exactly the same double as the first one.
  double ConvertTo(CPString* pstrTarget, double dbValue, CPString* pstrOutUnits, short bDelta);
  double ConvertTo(const char* szTarget, double dbValue, CPString* pstrOutUnits, short bDelta);

  // The library form of a Quennix text into *pstrOut (emptied first), and
  // dbValue passed through the value functions of the translated names.
  // The text is read with the library's Scanner (digits end words, a
  // backslash continues them, no reserved words); a text it cannot read (a
  // word of more than Scanner::kMaxWordLength characters, an unterminated
  // quote or comment) gives an empty *pstrOut and dbValue unchanged.
  // Translations without a value function are cached (50 entries).
  // REQUIRES pstrOut. May throw FWError from the conversions it makes.
  double TranslateFromQuennix(const char* szText, CPString* pstrOut, double dbValue);
  // The Quennix form of this unit's text into *pstrOut: 1, or 0 for a null
  // out or a malformed text (then three comments go to the reporter). Read
  // with the Scanner as above; results are cached (50 entries).
  int16_t GetQUENNIXUnitString(CPString* pstrOut);

  // The preferred display units and decimals of dbValue in this unit for
  // the purpose (null or empty: "Default"); see GetUnitPreference. REQUIRES
  // pstrOut (else the process ends through the reporter with "pstrInto").
  // The char form stores the decimals cut to -128..127.
  int16_t GetDisplayUnits(double dbValue, CPString* pstrOut, int16_t* pnDecimals,
                          const char* szPurpose);
  int16_t GetDisplayUnits(double dbValue, CPString* pstrOut, char* pcDecimals,
                          const char* szPurpose);

  // Sets the path (when given) and set name (when given; only stored), then
  // reads the preferences file into the process-wide preferences.
  static int16_t LoadUnitPreferences(const char* szPath, const char* szSetName, short bAppend);
  static void _set_strPreferencesFilePath(const CPString& str);
  static void _set_strPreferredUnitSetName(const CPString& str);
  static CPString _get_strPreferencesFilePath();
  // The process-wide preferences.
  static UnitPreferences* _get_pprefs();
  // Releases every shared base-unit string.
  static void PurgeCaches();
  // $XDG_CONFIG_HOME/palladin/unitprefs.xml, or under $HOME/.config.
  static CPString DefaultPreferencesPath();

  // Live unit strings.
  static uint32_t nInstanceCount;

 private:
  static UnitString* UnitStringFromID(unsigned long ulId);
  static int16_t InitializeUnits();
  static void InitTranslations();
  static void AddUnitMapping(const char* szQuennix, const char* szName, double (*pfn)(double));
  // The text without every "deg".
  static CPString RemoveDeg(const char* sz);
  // Sets the text without validation.
  void SetText(const char* sz) {
    ForgetConversion();
    CPString::Copy(sz);
  }

  // ConvertTo through the remembered conversion when it applies, else
  // ConvertText.
  double ConvertRepeat(CPString* pstrTarget, double dbValue, CPString* pstrOutUnits, short bDelta);
  // ConvertTo by the texts (the first conversion of a target, and any that
  // the memo cannot answer).
  double ConvertText(CPString* pstrTarget, double dbValue, CPString* pstrOutUnits, short bDelta);
  // Forgets the last conversion (see UnitConversionMemo) and the kept
  // base-unit conversions (UnitBaseLink).
  void ForgetConversion();
  // The kept base-unit link for the current text, identifier and tables,
  // made when missing or stale; never null. Does not throw.
  const UnitBaseLink* BaseLink();
  // The kept conversion (bFrom: from the base units) with the delta flag,
  // made on first use; null when it cannot be made. Does not throw.
  const UnitConversionMemo* BaseConversion(bool bFrom, bool bDelta);
  // The conversion rgconv[i] of the kept link when the link is current and
  // the conversion settles dbValue without its fallbacks; false (nothing
  // written) otherwise. The same operations as the kept conversion's own.
  bool KeptConvert(int i, double dbValue, double* pdb) const {
    const UnitBaseKept* pk = CurrentKept();
    return pk != nullptr && pk->Convert(i, dbValue, pdb);
  }
  // ToBase (bFrom false) and FromBase (bFrom true) past KeptConvert: the
  // link and the conversion made when missing or stale, and every fallback
  // of the conversion.
  bool BaseKept(bool bFrom, double dbValue, bool bDelta, double* pdb);
  // Remembers the conversion just made into strT for the target text.
  void Remember(const CPString* pstrTarget, const CPString& strT, short bDelta);

  uint32_t nUnitID;           // packed dimension identifier, 0 while not known
  uint8_t bIsBaseUnitString;  // made from an identifier as SI base units
  UnitConversionMemo* pmemo;  // owned; null until a conversion was remembered
  UnitBaseLink* plink;        // owned; null until a base-unit conversion was asked for
  const UnitBaseKept* pkept;  // the inline part of *plink, null with it
  UnitString* pbaseKnown;     // shared base units of nBaseId (not counted), or null
  uint32_t nBaseId;           // identifier pbaseKnown was found for
  uint32_t nBaseEpoch;        // nBaseEpochNow when pbaseKnown was found
  // Changes whenever shared base-unit strings are released (PurgeCaches):
  // a pbaseKnown of another epoch may be gone.
  static uint32_t nBaseEpochNow;
};

}  // namespace palladin
