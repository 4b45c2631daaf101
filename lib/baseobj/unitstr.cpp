// Map: process-wide state; the Quennix scanner and the translation caches;
// UnitString (copying, validation, dimensions, PerformOperation, ConvertTo,
// Quennix translation both ways, display units, the preferences file's
// place). UnitPreferences and its file reader: baseobj/unitprefs.cpp.
#include <palladin/baseobj/unitstr.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <palladin/baseobj/cxcache.h>
#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/lex.h>
#include <palladin/baseobj/token.h>
#include <palladin/cpcoll/symmap.h>
#include <palladin/omdiunit/omdiunit.h>
#include <palladin/omdiunit/unitcol.h>

namespace palladin {

namespace {

constexpr const char* kModule = "baseobj/unitstr";

// The process-wide state of unit strings. Invariants: every value of
// dctKnownBase holds one reference of this state; every pair of
// symTranslations carries a UnitTxParms; both caches hold CPStrings.
struct State {
  CPDictionary dctIds;             // unit text -> identifier (as a pointer value)
  CPDictionary dctKnownBase;       // identifier -> shared base-unit UnitString*
  CPSymmetricMap symTranslations;  // Quennix name <-> library name, UnitTxParms each
  // Quennix text -> its library text, library text -> its Quennix text
  // (CPStrings); bounded at the start, before any unit string can use them.
  CreateableCache cacheTranslated{UnitString::kCacheEntries, CreateableCache::cacheFlush};
  CreateableCache cacheQuennix{UnitString::kCacheEntries, CreateableCache::cacheFlush};
  CPString strPreferencesFilePath;   // the preferences file
  CPString strPreferredUnitSetName;  // stored only
  UnitPreferences prefs;             // the display preferences
  bool bFirstInitDone = false;       // the preferences were loaded once
  bool bTranslationsDone = false;    // InitTranslations ran
};
State* pState = nullptr;

State& S() {
  if (pState == nullptr) pState = new State;
  return *pState;
}

std::string Str(const CPString& str) {
  return std::string(str._get_szBuffer(), str.Length());
}

// The cached text of szKey, or nullptr (a miss is counted).
const CPString* FindCached(CreateableCache& cache, const char* szKey) {
  return static_cast<const CPString*>(cache.Find(szKey));
}

// Caches a copy of the text under szKey (an empty key is not cached).
void AddCached(CreateableCache& cache, const char* szKey, const char* szText, const char* szWhat) {
  auto* pstr = new CPString(szText);
  PALLADIN_FAIL_IF_NIL_TEXT(kModule, pstr, szWhat);
  pstr->AddRef();
  cache.Add(szKey, pstr);
  pstr->Release();  // the cache holds its own reference (or none)
}

// A scanner over a unit text: digits end words, the backslash continues
// them ("gal\US", "Btu\IT"), and no word is reserved (unit symbols are
// plain texts). The scanner reads a backslash inside a word as an escape
// ("\n" a line feed, "\I" an I), which would lose the qualifier of such
// symbols, so every backslash inside a word reaches it doubled (an escaped
// backslash is a backslash).
class UnitTextScanner {
 public:
  explicit UnitTextScanner(const char* szText) : strText(Escaped(szText)) {
    scan._set_bDisableReservedWords(1);
    for (char c = '0'; c <= '9'; ++c) scan.DiminishStringSpec(c);
    scan.AugmentStringSpec('\\');
    scan._set_pcBuffer(strText.c_str());
  }
  UnitTextScanner(const UnitTextScanner&) = delete;
  UnitTextScanner& operator=(const UnitTextScanner&) = delete;
  // The next token into *ptok: false at the end. Throws Exception 274 or
  // 292 for a word that is too long or an unterminated quote or comment.
  bool Next(Token* ptok) { return scan.GetToken(ptok) != 0; }
  // The next token when it is a number (consumed), else false.
  bool NextNumber(Token* ptok) {
    const Token* ptokPeek = scan.PeekTokenPtr();
    if (ptokPeek == nullptr || !ptokPeek->IsNumericType()) return false;
    return Next(ptok);
  }

 private:
  // The text with each backslash that continues a word (one begun by a
  // letter and going on with letters, '_' and backslashes) doubled.
  static std::string Escaped(const char* sz) {
    std::string str;
    bool bWord = false;
    for (; *sz != '\0'; ++sz) {
      const unsigned char c = static_cast<unsigned char>(*sz);
      const bool bLetter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
      if (bWord && c == '\\') {
        str += "\\\\";
        continue;
      }
      bWord = bLetter || (bWord && c == '_');
      str += static_cast<char>(c);
    }
    return str;
  }

  std::string strText;  // what the scanner reads
  Scanner scan;         // reads strText
};

// The text of a token: a word or quoted string as written, a character as
// itself, a number in its shortest form ("3", "-1", "2.5").
std::string TokenText(const Token& tok) {
  char rgc[Token::kMaxScalarText + 1];
  if (tok._get_nDataType() == TY_STRING) {
    const char* sz = tok._get_szVal();
    return sz != nullptr ? sz : "";
  }
  tok.FetchAsString(rgc, sizeof rgc, -6);
  return rgc;
}

// ---- Value functions of the translation map.

double Percent(double x) {
  return x / 100;
}

double Unchanged(double x) {
  return x;
}

double WireGauge(double x, const double* pdbTable, int nEntries) {
  if (!(x >= 1.0 && x < nEntries + 1.0)) return 0.0;  // also NaN
  const int n = static_cast<int>(x);                  // truncation toward zero
  return pdbTable[n - 1];
}

const double kAWG[40] = {0.289,  0.258,  0.229,  0.204,  0.182,  0.162,  0.144,  0.128,
                         0.114,  0.102,  0.091,  0.081,  0.072,  0.064,  0.057,  0.051,
                         0.045,  0.04,   0.036,  0.032,  0.0285, 0.0253, 0.0226, 0.0201,
                         0.0179, 0.0159, 0.0142, 0.0126, 0.0113, 0.01,   0.0089, 0.008,
                         0.0071, 0.0063, 0.0056, 0.005,  0.0045, 0.004,  0.0035, 0.0031};
const double kBWG[36] = {0.3,   0.284, 0.259, 0.238, 0.22,  0.203, 0.18,  0.165, 0.148,
                         0.134, 0.12,  0.109, 0.095, 0.083, 0.072, 0.065, 0.058, 0.049,
                         0.042, 0.035, 0.032, 0.028, 0.025, 0.022, 0.02,  0.018, 0.016,
                         0.014, 0.013, 0.012, 0.01,  0.009, 0.008, 0.007, 0.005, 0.004};

double Awg(double x) {
  return WireGauge(x, kAWG, 40);
}

double Bwg(double x) {
  return WireGauge(x, kBWG, 36);
}

// The detail texts of the library exceptions are cut to what Exception
// keeps; building them never overflows.
[[noreturn]] void ThrowException(int16_t nCode, const std::string& strDetail) {
  throw Exception(nCode, strDetail.c_str());
}

void* IdAsValue(unsigned long ulId) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(ulId));
}

unsigned long ValueAsId(void* pv) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pv));
}

// 1 when the text is a unit text of the tables (also a dimensionless one).
bool Parses(const CPString& str) {
  try {
    UnitCollection col;
    return col.Parse(std::string_view(str._get_szBuffer(), str.Length())) != 0;
  } catch (const FWError&) {
    return false;
  }
}

void AddKnownText(const char* szText, unsigned long ulId) {
  if (ulId != 0) S().dctIds.AddKeyString(szText, IdAsValue(ulId));
}

}  // namespace

// ---- UnitString

// Invariant: strFrom and strTarget share the buffers of the texts the
// conversion was made for (a shared buffer is copied before any change, so
// an unchanged buffer pointer means an unchanged text); vFrom and vTo are
// the conversion steps of their units in table generation nGeneration;
// folded is their folded form when bFolded.
struct UnitConversionMemo {
  CPString strFrom;                 // this unit's text
  CPString strTarget;               // the target text as given
  CPString strT;                    // the target in library form (the out units)
  short bDelta;                     // offsets ignored
  bool bSame;                       // equal texts: the value unchanged
  bool bBase;                       // from SI (base-unit string): no rounding
  bool bFolded;                     // folded is usable
  uint32_t nGeneration;             // UnitTablesGeneration() when made
  const uint32_t* pnGenerationNow;  // UnitTablesGenerationCounter()
  uint64_t ulFastKey;  // Key of the conversion when folded or exact may answer, else kNoKey
  UnitCollection::Folded folded;  // vFrom and vTo as one factor
  UnitCollection::Exact exact;    // vFrom and vTo as plain operations
  std::vector<UnitCollection::Step>
      vFrom;                              // this unit's terms to SI (none from a base-unit string)
  std::vector<UnitCollection::Step> vTo;  // SI to the target's terms

  // The tables generation, delta flag and base-unit flag in one word.
  static uint64_t Key(uint32_t nGenerationIn, short bDeltaIn, uint8_t bBaseIn) {
    return (static_cast<uint64_t>(nGenerationIn) << 32) | static_cast<uint16_t>(bDeltaIn) |
           (static_cast<uint64_t>(bBaseIn != 0) << 16);
  }
  // A key no conversion has (bit 24 is never set by Key).
  static constexpr uint64_t kNoKey = uint64_t{1} << 24;

  // true when the memo answers a conversion from unit (its text, its kind)
  // with the delta flag in the current tables.
  bool Fits(const UnitString& unit, short bDeltaNow) const {
    return bDelta == bDeltaNow && bBase == (unit._get_bIsBaseUnitString() != 0) &&
           nGeneration == *pnGenerationNow &&
           (unit._get_pdybuf() == strFrom._get_pdybuf() ||
            (strFrom.Length() == unit.Length() &&
             memcmp(strFrom._get_szBuffer(), unit._get_szBuffer(), unit.Length()) == 0));
  }
  // The converted value, exactly as the first conversion computed it.
  double Apply(double dbValue) const {
    if (bSame) return dbValue;
    double dbResult;
    if (bFolded && UnitCollection::ConvertFolded(folded, dbValue, &dbResult)) return dbResult;
    if (UnitCollection::ConvertExact(exact, dbValue, !bBase, &dbResult)) return dbResult;
    if (bBase) return UnitCollection::FromSI(vTo, dbValue);
    return RoundConverted(UnitCollection::FromSI(vTo, UnitCollection::ToSI(vFrom, dbValue)));
  }
};

namespace {

bool SameText(const CPString& str, const char* pc, uint32_t n) {
  return str.Length() == n && memcmp(str._get_szBuffer(), pc, n) == 0;
}

}  // namespace

// Invariant: strText shares the buffer the unit string's text had when the
// link was made (kept.pdybuf), with its identifier and the tables
// generation of that moment; while all three are unchanged, kept.bUsable
// and kept.bIdentity hold for the text and rgpm[2 * bFrom + bDelta]
// converts it to (bFrom 0) or from (bFrom 1) its base units exactly as
// ConvertTo does, kept.rgconv[i] pointing into rgpm[i].
struct UnitBaseLink {
  UnitBaseKept kept;                 // what the inline conversions read
  CPString strText;                  // shares the unit string's text buffer
  bool rgbTried[4] = {};             // rgpm[i] was asked for (a null one then cannot be made)
  UnitConversionMemo* rgpm[4] = {};  // owned, or null

  UnitBaseLink() = default;
  ~UnitBaseLink() {
    for (UnitConversionMemo* pm : rgpm) delete pm;
  }
  UnitBaseLink(const UnitBaseLink&) = delete;
  UnitBaseLink& operator=(const UnitBaseLink&) = delete;

  bool Fits(const UnitString& unit) const {
    return unit._get_pdybuf() == kept.pdybuf && unit._get_nUnitID() == kept.nUnitID &&
           kept.nGeneration == *kept.pnGenerationNow;
  }
};

uint32_t UnitString::nInstanceCount = 0;
uint32_t UnitString::nBaseEpochNow = 0;

UnitString::UnitString()
    : nUnitID(0),
      bIsBaseUnitString(0),
      pmemo(nullptr),
      plink(nullptr),
      pkept(nullptr),
      pbaseKnown(nullptr),
      nBaseId(0),
      nBaseEpoch(0) {
  if (++nInstanceCount == 1) InitializeUnits();
}

UnitString::UnitString(const UnitString& src)
    : CPString(),
      nUnitID(0),
      bIsBaseUnitString(0),
      pmemo(nullptr),
      plink(nullptr),
      pkept(nullptr),
      pbaseKnown(nullptr),
      nBaseId(0),
      nBaseEpoch(0) {
  if (++nInstanceCount == 1) InitializeUnits();
  Copy(src);
}

UnitString::UnitString(const char* sz)
    : nUnitID(0),
      bIsBaseUnitString(0),
      pmemo(nullptr),
      plink(nullptr),
      pkept(nullptr),
      pbaseKnown(nullptr),
      nBaseId(0),
      nBaseEpoch(0) {
  if (++nInstanceCount == 1) InitializeUnits();
  Copy(sz);
}

UnitString::~UnitString() {
  ForgetConversion();
  --nInstanceCount;
}

void UnitString::ForgetConversion() {
  delete pmemo;
  pmemo = nullptr;
  delete plink;
  plink = nullptr;
  pkept = nullptr;
}

// --- Kept base-unit conversions

const UnitBaseLink* UnitString::BaseLink() {
  delete plink;
  plink = nullptr;
  pkept = nullptr;
  auto pl = std::make_unique<UnitBaseLink>();
  pl->strText.Copy(*static_cast<CPString*>(this));  // shares the buffer
  UnitBaseKept& k = pl->kept;
  k.pdybuf = pl->strText._get_pdybuf();
  k.pnGenerationNow = UnitTablesGenerationCounter();
  k.nGeneration = UnitTablesGeneration();
  k.nUnitID = nUnitID;
  if (Length() != 0 && nUnitID != 0) {
    try {
      UnitString* pbase = BaseUnits();
      if (pbase == this) {
        // A base-unit string answers itself with one more reference.
        Release();
        k.bUsable = true;
        k.bIdentity = true;
      } else if (pbase != nullptr && pbase->Length() != 0 && pbase->nUnitID == nUnitID) {
        k.bUsable = true;
        k.bIdentity =
            pbase->_get_pdybuf() == pdybufThe ||
            (pbase->Length() == Length() && strcmp(pbase->_get_szBuffer(), _get_szBuffer()) == 0);
      }
    } catch (...) {
      // Not usable: the callers convert the general way, which reports.
      k.bUsable = false;
    }
  }
  plink = pl.release();
  pkept = &plink->kept;
  return plink;
}

uint8_t UnitBaseKept::ShortForm(const UnitCollection::Exact& e, Conversion* pc) {
  using Exact = UnitCollection::Exact;
  uint8_t nForm = 0;
  int i = 0;
  if (e.nOps < 0) return 0;
  if (i < e.nOps && e.rgnKind[i] == Exact::kMultiply) {
    nForm |= Conversion::kFormMultiply;
    pc->dbMul = e.rgdbOperand[i++];
  }
  if (i < e.nOps && (e.rgnKind[i] == Exact::kAdd || e.rgnKind[i] == Exact::kSubtract)) {
    nForm |= Conversion::kFormAdd;
    pc->dbAdd = e.rgnKind[i] == Exact::kAdd ? e.rgdbOperand[i] : -e.rgdbOperand[i];
    ++i;
  }
  if (i < e.nOps && e.rgnKind[i] == Exact::kDivide) {
    nForm |= Conversion::kFormDivide;
    pc->dbDiv = e.rgdbOperand[i++];
  }
  return i == e.nOps ? static_cast<uint8_t>(nForm | Conversion::kFormShort) : 0;
}

const UnitConversionMemo* UnitString::BaseConversion(bool bFrom, bool bDelta) {
  UnitBaseLink* pl = plink;
  const int i = (bFrom ? 2 : 0) + (bDelta ? 1 : 0);
  if (pl->rgbTried[i]) return pl->rgpm[i];
  pl->rgbTried[i] = true;
  const short nDelta = bDelta ? 1 : 0;
  try {
    // The conversion is made once the general way; the unit string that
    // made it remembers it, and the link takes that memo over.
    UnitString* pbase = BaseUnits();
    UnitString* punitFrom = bFrom ? pbase : this;
    const CPString* pstrTarget = bFrom ? static_cast<CPString*>(this) : pbase;
    punitFrom->ConvertTo(const_cast<CPString*>(pstrTarget), 1.0, nullptr, nDelta);
    UnitConversionMemo* pm = punitFrom->pmemo;
    if (pm != nullptr && pm->Fits(*punitFrom, nDelta) &&
        SameText(pm->strTarget, pstrTarget->_get_szBuffer(), pstrTarget->Length())) {
      pl->rgpm[i] = pm;
      punitFrom->pmemo = nullptr;
      if (!pm->bSame) {
        // What Apply tries first, for the inline conversions.
        UnitBaseKept::Conversion& c = pl->kept.rgconv[i];
        c.pfolded = pm->bFolded ? &pm->folded : nullptr;
        c.pexact = &pm->exact;
        c.bRound = !pm->bBase;
        c.nForm = UnitBaseKept::ShortForm(pm->exact, &c);
      }
    }
  } catch (...) {
    // None kept: the callers convert the general way, which reports.
    pl->rgpm[i] = nullptr;
  }
  return pl->rgpm[i];
}

bool UnitString::BaseKept(bool bFrom, double dbValue, bool bDelta, double* pdb) {
  const UnitBaseLink* pl = plink;
  if (pl == nullptr || !pl->Fits(*this)) pl = BaseLink();
  if (!pl->kept.bUsable) return false;
  if (pl->kept.bIdentity) {
    *pdb = dbValue;
    return true;
  }
  const UnitConversionMemo* pm = pl->rgpm[(bFrom ? 2 : 0) + (bDelta ? 1 : 0)];
  if (pm == nullptr && (pm = BaseConversion(bFrom, bDelta)) == nullptr) return false;
  *pdb = pm->Apply(dbValue);
  return true;
}

CPString UnitString::RemoveDeg(const char* sz) {
  std::string str(sz != nullptr ? sz : "");
  size_t n = 0;
  while ((n = str.find("deg", n)) != std::string::npos) str.erase(n, 3);
  return CPString(str.c_str());
}

CPString& UnitString::Copy(const char* sz, uint32_t, uint32_t) {
  bIsBaseUnitString = 0;
  nUnitID = 0;
  CPString str = RemoveDeg(sz);
  SetText(str._get_szBuffer());
  ValidateUnitString(this);
  return *this;
}

UnitString& UnitString::Copy(const UnitString& src) {
  if (&src == this) return *this;
  bIsBaseUnitString = 0;
  nUnitID = 0;
  if (src.ContainsSubString("deg", nullptr)) {
    const CPString strText(src);
    Copy(strText._get_szBuffer());
    return *this;
  }
  ForgetConversion();
  CPString::Copy(static_cast<const CPString&>(src));
  nUnitID = src.nUnitID;
  if (nUnitID == 0) ValidateUnitString(this);
  return *this;
}

CPString& UnitString::Copy(const CPString& str) {
  if (const auto* punit = dynamic_cast<const UnitString*>(&str)) return Copy(*punit);
  bIsBaseUnitString = 0;
  nUnitID = 0;
  ForgetConversion();
  CPString::Copy(str);
  ValidateUnitString(this);
  return *this;
}

uint8_t UnitString::Exists(CPString* pstrText) {
  if (pstrText == nullptr) return 0;
  if (S().dctIds.FindKeyString(pstrText->_get_szBuffer()) != nullptr) return 1;
  const unsigned long ulId = xIdFromString(*pstrText);
  if (ulId == 0) return 0;
  AddKnownText(pstrText->_get_szBuffer(), ulId);
  return 1;
}

uint8_t UnitString::Exists(UnitString* punit) {
  if (punit == nullptr) punit = this;
  if (punit->nUnitID == 0) {
    unsigned long ulId = ValueAsId(S().dctIds.FindKeyString(punit->_get_szBuffer()));
    if (ulId == 0) {
      ulId = xIdFromString(*punit);
      AddKnownText(punit->_get_szBuffer(), ulId);
    }
    punit->nUnitID = static_cast<uint32_t>(ulId);
  }
  return punit->nUnitID != 0 ? 1 : 0;
}

void UnitString::ValidateUnitString(UnitString* punit) {
  if (punit == nullptr) punit = this;
  if (punit->Length() == 0 || punit->nUnitID != 0 || Exists(punit)) return;
  const std::string strText = Str(*punit);
  punit->SetText("");
  CPString strOut;
  TranslateFromQuennix(strText.c_str(), &strOut, 0.0);
  if (strOut.Length() == 0) return;
  punit->SetText(strOut._get_szBuffer());
  punit->nUnitID = static_cast<uint32_t>(xIdFromString(*punit));
  if (punit->nUnitID == 0)
    punit->SetText("");
  else
    AddKnownText(punit->_get_szBuffer(), punit->nUnitID);
}

void UnitString::ValidateUnitString(CPString* pstrText) {
  if (pstrText == nullptr || pstrText->Length() == 0 || Exists(pstrText)) return;
  const std::string strText = Str(*pstrText);
  CPString strOut;
  TranslateFromQuennix(strText.c_str(), &strOut, 0.0);
  // Neither known nor translatable into a unit text of the tables.
  if (strOut.Length() == 0 || !Parses(strOut)) ThrowException(1343, "Invalid Unit: " + strText);
  pstrText->Copy(strOut);
}

int16_t UnitString::EquivalentDimensions(const char* szText) {
  CPString str(szText != nullptr ? szText : "");
  return EquivalentDimensions(&str);
}

int16_t UnitString::EquivalentDimensions(CPString* pstrText) {
  if (pstrText == nullptr) return 0;
  unsigned long ulId = ValueAsId(S().dctIds.FindKeyString(pstrText->_get_szBuffer()));
  if (ulId == 0) {
    UnitString unit(pstrText->_get_szBuffer());
    ulId = unit.nUnitID;
    AddKnownText(pstrText->_get_szBuffer(), ulId);
  }
  return ulId == nUnitID ? 1 : 0;
}

UnitString* UnitString::BaseUnits() {
  if (bIsBaseUnitString) {
    AddRef();
    return this;
  }
  if (nUnitID == 0) ValidateUnitString(this);
  // The shared string of an identifier stays the same until PurgeCaches
  // releases the shared strings (which changes the epoch).
  if (pbaseKnown != nullptr && nBaseId == nUnitID && nBaseEpoch == nBaseEpochNow) return pbaseKnown;
  UnitString* punit = UnitStringFromID(nUnitID);
  pbaseKnown = punit;
  nBaseId = nUnitID;
  nBaseEpoch = nBaseEpochNow;
  return punit;
}

UnitString* UnitString::UnitStringFromID(unsigned long ulId) {
  State& st = S();
  auto* punit = static_cast<UnitString*>(st.dctKnownBase.FindKeyNum(ulId));
  if (punit != nullptr) return punit;
  punit = new UnitString();
  PALLADIN_FAIL_IF_NIL_TEXT(kModule, punit, "punstrReturn");
  punit->AddRef();
  const CPString strText = StringFromId(ulId);
  punit->Copy(strText._get_szBuffer());
  punit->bIsBaseUnitString = 1;
  st.dctKnownBase.AddKeyNum(ulId, punit);
  return punit;
}

void UnitString::PurgeCaches() {
  if (pState == nullptr) return;
  ++nBaseEpochNow;
  CPDictionary& dct = pState->dctKnownBase;
  std::vector<UnitString*> v;
  for (unsigned long i = 0; i < dct.Length(); ++i)
    v.push_back(static_cast<UnitString*>(dct.RetrieveIDX(i)));
  dct.DetachAll();
  for (UnitString* p : v) p->Release();
}

UnitString* UnitString::PerformOperation(UnitString* pa, UnitString* pb, char cOp) {
  const bool bA = pa != nullptr && pa->Length() != 0;
  const bool bB = pb != nullptr && pb->Length() != 0;
  if (!bA && !bB) return nullptr;
  if (!bA) return pb;
  if (!bB) return pa;
  pb->ValidateUnitString(pb);
  pa->ValidateUnitString(pa);
  if (cOp == kMultiply || cOp == kDivide) {
    unsigned long ulId;
    try {
      if (cOp == kDivide && pa->nUnitID == pb->nUnitID) return nullptr;
      const CUnitId id = cOp == kMultiply ? CUnitId(pa->nUnitID) * CUnitId(pb->nUnitID)
                                          : CUnitId(pa->nUnitID) / CUnitId(pb->nUnitID);
      ulId = static_cast<unsigned long>(id);
    } catch (const FWError&) {
      ThrowException(2000, "Units library internal error");
    }
    if (ulId == 0) {
      if (cOp == kDivide) return nullptr;
      UnitString* punit = new UnitString();
      PALLADIN_FAIL_IF_NIL_TEXT(kModule, punit, "punstrReturn");
      punit->AddRef();
      return punit;
    }
    UnitString* punit = UnitStringFromID(ulId);
    punit->AddRef();
    punit->bIsBaseUnitString = 1;
    return punit;
  }
  if (pb->EquivalentDimensions(pa)) return pa;
  const char* szWhat = cOp == kSubtract ? "subtraction" : "add";
  ThrowException(1344, std::string("Cannot perform ") + szWhat +
                           ": Unit dimensions inequivalent |" + Str(*pb) + "| , |" + Str(*pa) +
                           "|");
}

double UnitString::ConvertTo(const char* szTarget, double dbValue, CPString* pstrOutUnits,
                             short bDelta) {
  const UnitConversionMemo* pm = pmemo;
  if (pm != nullptr && szTarget != nullptr && pm->Fits(*this, bDelta) &&
      SameText(pm->strTarget, szTarget, static_cast<uint32_t>(strlen(szTarget)))) {
    if (pstrOutUnits != nullptr) pstrOutUnits->Copy(pm->strT);
    return pm->Apply(dbValue);
  }
  CPString str(szTarget != nullptr ? szTarget : "");
  return ConvertText(&str, dbValue, pstrOutUnits, bDelta);
}

double UnitString::ConvertTo(CPString* pstrTarget, double dbValue, CPString* pstrOutUnits,
                             short bDelta) {
  // The common repeat: the very texts of the remembered conversion, no out
  // units, a value the folded factor or the plain operations settle.
  // Nothing else is looked at here, so this path stays short.
  const UnitConversionMemo* pm = pmemo;
  if (pm != nullptr && pstrTarget != nullptr && pstrOutUnits == nullptr &&
      UnitConversionMemo::Key(*pm->pnGenerationNow, bDelta, bIsBaseUnitString) == pm->ulFastKey &&
      pdybufThe == pm->strFrom._get_pdybuf() &&
      pstrTarget->_get_pdybuf() == pm->strTarget._get_pdybuf()) {
    double dbResult;
    if (pm->bFolded && UnitCollection::ConvertFolded(pm->folded, dbValue, &dbResult))
      return dbResult;
    if (UnitCollection::ConvertExact(pm->exact, dbValue, !pm->bBase, &dbResult)) return dbResult;
  }
  return ConvertRepeat(pstrTarget, dbValue, pstrOutUnits, bDelta);
}

double UnitString::ConvertRepeat(CPString* pstrTarget, double dbValue, CPString* pstrOutUnits,
                                 short bDelta) {
  // Any other repeat of the remembered conversion: no text work, no
  // allocation.
  const UnitConversionMemo* pm = pmemo;
  if (pm != nullptr && pstrTarget != nullptr && pm->Fits(*this, bDelta) &&
      (pstrTarget->_get_pdybuf() == pm->strTarget._get_pdybuf() ||
       SameText(pm->strTarget, pstrTarget->_get_szBuffer(), pstrTarget->Length()))) {
    if (pstrOutUnits != nullptr) pstrOutUnits->Copy(pm->strT);
    return pm->Apply(dbValue);
  }
  return ConvertText(pstrTarget, dbValue, pstrOutUnits, bDelta);
}

double UnitString::ConvertText(CPString* pstrTarget, double dbValue, CPString* pstrOutUnits,
                               short bDelta) {
  State& st = S();
  CPString strTarget = RemoveDeg(pstrTarget != nullptr ? pstrTarget->_get_szBuffer() : "");
  CPString strT;
  bool bRemember = true;  // no value function changed the value
  try {
    if (const CPString* pstr = FindCached(st.cacheTranslated, strTarget._get_szBuffer())) {
      strT = pstr->_get_szBuffer();
    } else if (Exists(&strTarget)) {
      strT = strTarget;
    } else {
      dbValue = TranslateFromQuennix(strTarget._get_szBuffer(), &strT, dbValue);
      bRemember = false;
    }
    if (Length() != 0) {
      ValidateUnitString(this);
      ValidateUnitString(&strT);
      if (!EquivalentDimensions(&strT))
        ThrowException(1344, "Cannot perform conversion: Unit dimensions inequivalent |" +
                                 Str(*this) + "| , |" + Str(strT) + "|");
      if (pstrOutUnits != nullptr) pstrOutUnits->Copy(strT);
      dbValue = bIsBaseUnitString ? ConvertFromSI(dbValue, strT, bDelta)
                                  : Convert(dbValue, *this, strT, bDelta);
      if (bRemember && pstrTarget != nullptr) Remember(pstrTarget, strT, bDelta);
    } else if (pstrOutUnits != nullptr) {
      pstrOutUnits->Copy(strT);
    }
  } catch (const FWError&) {
    char szNumber[16];
    snprintf(szNumber, sizeof szNumber, "%d", FWError::ErrorNumber());
    ThrowException(1344, "Error Converting: |" + Str(*this) + "| to |" + Str(strT) + "|  " +
                             FWError::ErrorString() + "(" + szNumber + ")");
  }
  return dbValue;
}

void UnitString::Remember(const CPString* pstrTarget, const CPString& strT, short bDelta) {
  auto pm = std::make_unique<UnitConversionMemo>();
  pm->strFrom.Copy(*static_cast<CPString*>(this));  // shares the buffers
  pm->strTarget.Copy(*pstrTarget);
  pm->strT = strT._get_szBuffer();
  pm->bDelta = bDelta;
  pm->bBase = bIsBaseUnitString != 0;
  pm->bSame = !pm->bBase && SameText(pm->strT, _get_szBuffer(), Length());
  pm->nGeneration = UnitTablesGeneration();
  pm->pnGenerationNow = UnitTablesGenerationCounter();
  UnitCollection colFrom, colTo;
  if (!ParseUnitText(*this, &colFrom) || !ParseUnitText(pm->strT, &colTo)) return;
  // A base-unit string's value is in SI already: its conversion is the
  // target's steps from SI alone (ConvertFromSI), so vFrom stays empty.
  // (The base text's own steps to SI, such as kilo times gram for kg, need
  // not cancel exactly in doubles.)
  if (!pm->bBase) colFrom.Steps(bDelta, &pm->vFrom);
  colTo.Steps(bDelta, &pm->vTo);
  pm->bFolded = !pm->bSame && !pm->bBase && UnitCollection::Fold(pm->vFrom, pm->vTo, &pm->folded);
  UnitCollection::Compile(pm->vFrom, pm->vTo, &pm->exact);
  pm->ulFastKey = pm->bSame ? UnitConversionMemo::kNoKey
                            : UnitConversionMemo::Key(pm->nGeneration, bDelta, pm->bBase);
  delete pmemo;  // the kept base-unit conversions stay
  pmemo = pm.release();
}

double UnitString::TranslateFromQuennix(const char* szText, CPString* pstrOut, double dbValue) {
  PALLADIN_FAIL_IF_NIL_TEXT(kModule, pstrOut, "pstrOut");
  State& st = S();
  InitTranslations();
  if (szText == nullptr) szText = "";
  pstrOut->Copy("");
  if (const CPString* pstr = FindCached(st.cacheTranslated, szText)) {
    pstrOut->Copy(pstr->_get_szBuffer());
    return dbValue;
  }
  const double dbGiven = dbValue;
  std::string strOut;
  bool bDivide = false, bApplied = false;
  try {
    UnitTextScanner scan(szText);
    Token tok;
    while (scan.Next(&tok)) {
      const uint16_t nType = tok._get_nDataType();
      if (nType != TY_CHAR && nType != TY_STRING) continue;  // numbers, comments, "%s"
      if (tok.Match('-')) {
        if (!strOut.empty()) strOut += '*';
        continue;
      }
      if (tok.Match('/')) {
        bDivide = true;
        if (!strOut.empty()) strOut += '*';
        continue;
      }
      // A text W: a word, a quoted string or any other character.
      CPString strW(TokenText(tok).c_str()), strName;
      auto* ptx = static_cast<UnitTxParms*>(st.symTranslations.RetrieveA(&strW, &strName));
      if (ptx == nullptr) {
        strOut.append(strW._get_szBuffer(), strW.Length());
      } else {
        strOut.append(strName._get_szBuffer(), strName.Length());
        if (double (*pfn)(double) = ptx->_get_pfnValue()) {
          const CPString strSoFar(strOut.c_str());
          if (bDivide)
            dbValue =
                dbValue / (Length() != 0 ? palladin::Convert(1.0, *this, strSoFar, 0) : pfn(1.0));
          else
            dbValue = Length() != 0 ? palladin::Convert(dbValue, *this, strSoFar, 0) : pfn(dbValue);
          bApplied = true;
        }
      }
      Token tokNumber;
      if (scan.NextNumber(&tokNumber)) {
        strOut += bDivide ? "^-" : "^";
        strOut += TokenText(tokNumber);
      } else if (bDivide) {
        strOut += "^-1";
      }
    }
  } catch (const Exception&) {
    // Not readable as a unit text (a word too long, an unterminated quote
    // or comment): no translation.
    return dbGiven;
  }
  pstrOut->Copy(strOut.c_str());
  if (!bApplied) AddCached(st.cacheTranslated, szText, strOut.c_str(), "pstrResult");
  return dbValue;
}

int16_t UnitString::GetQUENNIXUnitString(CPString* pstrOut) {
  if (pstrOut == nullptr) return 0;
  State& st = S();
  const std::string strText = Str(*this);
  if (const CPString* pstr = FindCached(st.cacheQuennix, strText.c_str())) {
    pstrOut->Copy(pstr->_get_szBuffer());
    return 1;
  }
  std::string strNumerator, strDenominator;
  auto join = [](std::string& str, const std::string& strPart) {
    if (!str.empty()) str += '-';
    str += strPart;
  };
  auto fail = [&](const std::string& strToken) -> int16_t {
    Exceptions* pexc = _get_gexeptnsThe();
    pexc->Comment(kModule, __LINE__, "Unable to parse unit string");
    pexc->Comment(kModule, __LINE__, strText.c_str());
    pexc->Comment(kModule, __LINE__, strToken.c_str());
    return 0;
  };
  std::string strName;
  try {
    UnitTextScanner scan(strText.c_str());
    Token tokName, tok, tokPower;
    while (scan.Next(&tokName)) {
      strName = TokenText(tokName);
      if (!scan.Next(&tok)) {
        join(strNumerator, strName);
        break;
      }
      if (tok.Match('*')) {
        join(strNumerator, strName);
        continue;
      }
      if (!tok.Match('^') || !scan.Next(&tokPower) || !tokPower.IsNumericType())
        return fail(strName);
      const int64_t nPower = tokPower.FetchLong();
      if (nPower == -1)
        join(strDenominator, strName);
      else if (nPower <= 0)
        join(strDenominator, strName + std::to_string(-nPower));
      else
        join(strNumerator, strName + TokenText(tokPower));
      if (!scan.Next(&tok)) break;  // the '*' after the power
    }
  } catch (const Exception&) {
    return fail(strName);
  }
  std::string strResult = strNumerator.empty() && !strDenominator.empty() ? "1" : strNumerator;
  if (!strDenominator.empty()) strResult += "/" + strDenominator;
  AddCached(st.cacheQuennix, strText.c_str(), strResult.c_str(), "pstrCachedString");
  pstrOut->Copy(strResult.c_str());
  return 1;
}

int16_t UnitString::GetDisplayUnits(double dbValue, CPString* pstrOut, int16_t* pnDecimals,
                                    const char* szPurpose) {
  if (pstrOut == nullptr) _get_gexeptnsThe()->Assert(kModule, __LINE__, "pstrInto");
  int16_t nDecimals = 0;
  const int16_t nResult =
      S().prefs.GetUnitPreference(dbValue, this, pstrOut, &nDecimals, szPurpose);
  if (pnDecimals != nullptr) *pnDecimals = nDecimals;
  return nResult;
}

int16_t UnitString::GetDisplayUnits(double dbValue, CPString* pstrOut, char* pcDecimals,
                                    const char* szPurpose) {
  int16_t nDecimals = 0;
  const int16_t nResult = GetDisplayUnits(dbValue, pstrOut, &nDecimals, szPurpose);
  if (pcDecimals != nullptr)
    *pcDecimals = static_cast<char>(nDecimals < -128 ? -128 : nDecimals > 127 ? 127 : nDecimals);
  return nResult;
}

void UnitString::AddUnitMapping(const char* szQuennix, const char* szName, double (*pfn)(double)) {
  State& st = S();
  CPString strQuennix(szQuennix), strFound;
  if (st.symTranslations.RetrieveA(&strQuennix, &strFound) != nullptr) return;  // the first stays
  auto* pupA = new UnitTxParms(pfn);
  PALLADIN_FAIL_IF_NIL_TEXT(kModule, pupA, "pupA");
  pupA->AddRef();
  st.symTranslations.AddMapping(szQuennix, szName, pupA);
  pupA->Release();  // the map's pair holds its own reference
}

void UnitString::InitTranslations() {
  State& st = S();
  if (st.bTranslationsDone) return;
  st.bTranslationsDone = true;
  AddUnitMapping("hr", "h", nullptr);
  AddUnitMapping("day", "d", nullptr);
  AddUnitMapping("barrel", "bbl", nullptr);
  AddUnitMapping("dyne", "dyn", nullptr);
  AddUnitMapping("Percent", "", Percent);
  AddUnitMapping("%", "", Percent);
  AddUnitMapping("STD_m", "m", nullptr);
  AddUnitMapping("ACT_m", "m", nullptr);
  AddUnitMapping("seconds", "s", nullptr);
  AddUnitMapping("rel_to_air", "", Unchanged);
  AddUnitMapping("AWG", "in", Awg);
  AddUnitMapping("BWG", "in", Bwg);
  AddUnitMapping("USG", "galUS", nullptr);
  AddUnitMapping("gal\\US", "galUS", nullptr);
}

int16_t UnitString::InitializeUnits() {
  InitTranslations();
  State& st = S();
  if (st.bFirstInitDone) return 0;
  st.bFirstInitDone = true;
  if (st.strPreferencesFilePath.Length() != 0) return LoadUnitPreferences(nullptr, nullptr, 0);
  const CPString strPath = DefaultPreferencesPath();
  return LoadUnitPreferences(strPath._get_szBuffer(), nullptr, 0);
}

CPString UnitString::DefaultPreferencesPath() {
  const char* szConfig = getenv("XDG_CONFIG_HOME");
  std::string str;
  if (szConfig != nullptr && szConfig[0] == '/') {
    str = szConfig;
  } else {
    const char* szHome = getenv("HOME");
    if (szHome == nullptr || szHome[0] != '/') return CPString("");
    str = std::string(szHome) + "/.config";
  }
  str += "/palladin/unitprefs.xml";
  return CPString(str.c_str());
}

int16_t UnitString::LoadUnitPreferences(const char* szPath, const char* szSetName, short bAppend) {
  State& st = S();
  st.bFirstInitDone = true;  // an explicit load counts as the first one
  if (szPath != nullptr) st.strPreferencesFilePath = szPath;
  if (szSetName != nullptr) st.strPreferredUnitSetName = szSetName;
  if (st.strPreferencesFilePath.Length() == 0) {
    if (!bAppend) st.prefs.Clear();
    return 1;
  }
  return st.prefs.ReadPreferencesFile(st.strPreferencesFilePath._get_szBuffer(), bAppend);
}

void UnitString::_set_strPreferencesFilePath(const CPString& str) {
  S().strPreferencesFilePath.Copy(str);
}

void UnitString::_set_strPreferredUnitSetName(const CPString& str) {
  S().strPreferredUnitSetName.Copy(str);
}

CPString UnitString::_get_strPreferencesFilePath() {
  return S().strPreferencesFilePath;
}

UnitPreferences* UnitString::_get_pprefs() {
  return &S().prefs;
}

}  // namespace palladin
