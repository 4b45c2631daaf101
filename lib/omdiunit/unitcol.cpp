// Map: term parsing; the parsed-text cache; identifiers; conversion with its
// rounding; descriptions in words.
#include <palladin/omdiunit/unitcol.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "unitpriv.h"

namespace palladin {

namespace {

// x^n by repeated squaring; a negative n gives the reciprocal.
double IntPow(double x, long n) {
  unsigned long u = n < 0 ? static_cast<unsigned long>(-n) : static_cast<unsigned long>(n);
  double r = 1.0;
  while (u != 0) {
    if (u & 1) r *= x;
    x *= x;
    u >>= 1;
  }
  return n < 0 ? 1.0 / r : r;
}

// atoi's reading of a power, bounded to 16 bits: blanks, a sign, digits up
// to the first other character (none: 0). false when it does not fit.
bool ReadPower(std::string_view s, int16_t* pnPower) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool bNegative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) bNegative = s[i++] == '-';
  long n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    n = n * 10 + (s[i] - '0');
    if (n > 32768) return false;
  }
  if (bNegative) n = -n;
  if (n > INT16_MAX || n < INT16_MIN) return false;
  *pnPower = static_cast<int16_t>(n);
  return true;
}

bool ParseTerm(std::string_view sTerm, UnitTerm* pTerm) {
  pTerm->nPrefix = -1;
  pTerm->nPower = 1;
  const size_t nCaret = sTerm.rfind('^');
  if (nCaret != std::string_view::npos) {
    if (!ReadPower(sTerm.substr(nCaret + 1), &pTerm->nPower)) return false;
    sTerm = sTerm.substr(0, nCaret);
  }
  const unitpriv::HashList& symbols = unitpriv::Symbols();
  pTerm->pUnit = symbols.Find(sTerm);
  if (pTerm->pUnit != nullptr) return true;
  for (int i = 0; i < unitpriv::kPrefixCount; ++i) {
    const std::string_view sPrefix(unitpriv::kPrefixes[i].szSymbol);
    if (sPrefix.size() < sTerm.size() && sTerm.substr(0, sPrefix.size()) == sPrefix) {
      pTerm->pUnit = symbols.Find(sTerm.substr(sPrefix.size()));
      if (pTerm->pUnit == nullptr) return false;
      // A scale with an offset (C, F, ...) takes no prefix: the offset is
      // in the unscaled unit, so 1 kC would not be 1000 C in any sense.
      if (pTerm->pUnit->GetOffset() != 0.0) return false;
      pTerm->nPrefix = static_cast<int16_t>(i);
      return true;
    }
  }
  return false;
}

// The parsed-text cache: direct mapped by the symbol-list hash of the text.
struct CacheEntry {
  std::string strText;       // the unit text
  UnitCollection col;        // its terms
  uint32_t nGeneration = 0;  // tables generation when parsed (0: empty)
  bool bHaveId = false;      // ulId is known
  unsigned long ulId = 0;    // packed identifier
};
constexpr size_t kCacheSize = 64;
CacheEntry* pCache = nullptr;

[[noreturn]] void ThrowTooBig(int nLine) {
  throw FWError("unit string too big", "unitcol", nLine);
}

// The cached collection of a text, parsing it on a miss; nullptr when the
// text does not parse (never cached).
CacheEntry* Lookup(const CPString& strText) {
  unitpriv::EnsureInitialized();
  const std::string_view sText(strText._get_szBuffer(), strText.Length());
  if (sText.size() > UnitCollection::kMaxText) ThrowTooBig(__LINE__);
  if (pCache == nullptr) pCache = new CacheEntry[kCacheSize];
  CacheEntry& e = pCache[unitpriv::HashList::Bucket(sText) % kCacheSize];
  const uint32_t nGeneration = unitpriv::Generation();
  if (e.nGeneration == nGeneration && e.strText == sText) return &e;
  UnitCollection col;
  if (!col.Parse(sText)) return nullptr;
  e.strText.assign(sText);
  e.col = std::move(col);
  e.nGeneration = nGeneration;
  e.bHaveId = false;
  return &e;
}

unsigned long CachedId(CacheEntry* pe) {
  if (!pe->bHaveId) {
    pe->ulId = pe->col.Id();  // may throw; then nothing is remembered
    pe->bHaveId = true;
  }
  return pe->ulId;
}

}  // namespace

int16_t UnitCollection::Parse(std::string_view sText) {
  vTerms.clear();
  if (sText.size() > kMaxText) ThrowTooBig(__LINE__);
  unitpriv::EnsureInitialized();
  size_t nStart = 0;
  for (;;) {
    const size_t nStar = sText.find('*', nStart);
    const std::string_view sTerm = sText.substr(
        nStart, nStar == std::string_view::npos ? std::string_view::npos : nStar - nStart);
    UnitTerm term;
    if (!ParseTerm(sTerm, &term)) {
      vTerms.clear();
      return 0;
    }
    vTerms.push_back(term);
    if (nStar == std::string_view::npos) break;
    nStart = nStar + 1;
  }
  return 1;
}

unsigned long UnitCollection::Id() const {
  CUnitId id;
  for (const UnitTerm& t : vTerms) {
    CUnitId u(t.pUnit->_get_ulUnitId());
    u.pow(t.nPower);
    id *= u;
  }
  return static_cast<unsigned long>(id);
}

void UnitCollection::Steps(int16_t bIgnoreOffsets, std::vector<Step>* pv) const {
  pv->clear();
  CUnit* pGram = unitpriv::Gram();
  const bool bOffsets = bIgnoreOffsets == 0 && vTerms.size() == 1;
  for (size_t i = vTerms.size(); i-- > 0;) {
    const UnitTerm& t = vTerms[i];
    Step st;
    const double f = t.pUnit->GetFactor();
    st.dbOffset = bOffsets ? t.pUnit->GetOffset() : 0.0;
    st.bAffine = t.nPower == 1;
    st.dbFactor = t.nPower == 1 ? f : IntPow(f, t.nPower);
    st.bPrefix = t.nPrefix >= 0;
    st.dbPrefix =
        st.bPrefix
            ? IntPow(10.0, static_cast<long>(t.nPower) * unitpriv::kPrefixes[t.nPrefix].nExponent)
            : 1.0;
    st.bGram = t.pUnit == pGram;
    st.dbGram = st.bGram ? IntPow(0.001, t.nPower) : 1.0;
    pv->push_back(st);
  }
}

double UnitCollection::ToSI(const std::vector<Step>& v, double r) {
  for (const Step& st : v) {
    r = st.bAffine ? st.dbOffset + st.dbFactor * r : st.dbFactor * r;
    if (st.bPrefix) r = st.dbPrefix * r;
    if (st.bGram) r = st.dbGram * r;
  }
  return r;
}

double UnitCollection::FromSI(const std::vector<Step>& v, double r) {
  for (const Step& st : v) {
    if (st.dbOffset != 0.0 && st.bAffine)
      r = (r - st.dbOffset) / st.dbFactor;
    else
      r = r / st.dbFactor;
    if (st.bPrefix) r = r / st.dbPrefix;
    if (st.bGram) r = r / st.dbGram;
  }
  return r;
}

bool UnitCollection::Fold(const std::vector<Step>& vFrom, const std::vector<Step>& vTo,
                          Folded* pf) {
  // The stepwise conversion of a value v makes one rounded multiplication
  // or division per factor and Convert's rounding one more to scale the
  // result: nOps + 1 roundings. The folded one makes the same operations
  // on 1, scales by 1e5, multiplies by v and, below 1, by a power of ten:
  // nOps + 3. Without underflow or overflow each rounding is off by at most
  // 2^-53 relative, so the two scaled results differ by at most
  // (2 * nOps + 4) * 2^-53 relative; the bound below doubles that.
  double r = 1.0, dbLow = 1.0, dbHigh = 1.0;
  int nOps = 0;
  auto step = [&](double db) {
    r = db;
    const double a = fabs(r);
    if (a < dbLow) dbLow = a;
    if (a > dbHigh) dbHigh = a;
    ++nOps;
  };
  for (const Step& st : vFrom) {
    if (st.dbOffset != 0.0) return false;
    step(st.dbFactor * r);
    if (st.bPrefix) step(st.dbPrefix * r);
    if (st.bGram) step(st.dbGram * r);
  }
  for (const Step& st : vTo) {
    if (st.dbOffset != 0.0) return false;
    step(r / st.dbFactor);
    if (st.bPrefix) step(r / st.dbPrefix);
    if (st.bGram) step(r / st.dbGram);
  }
  // Every intermediate of a stepwise conversion of v is v times one of the
  // partial products seen above (up to a tiny relative error), that is the
  // result x times a partial product over the factor. ConvertFolded only
  // answers for 1e-17 < |x| < 2^51 / 1e5; with those ratios within
  // 1e-250..1e250 every intermediate stays a normal finite double.
  if (!(dbLow > 0.0) || !isfinite(dbHigh) || !isfinite(r * 1e5) || r == 0.0) return false;
  const double u = 1.1102230246251565e-16;  // 2^-53
  pf->dbFactor = r;
  pf->dbFactorScaled = r * 1e5;
  pf->dbTolerance = 2.0 * (2.0 * nOps + 4.0) * u;
  pf->dbLowest = dbLow / fabs(r);
  pf->dbHighest = dbHigh / fabs(r);
  // The decimals test of ConvertFolded keeps a margin of 1e-9 around the
  // powers of ten; the bound must stay well inside it.
  return pf->dbTolerance < 1e-11 && pf->dbLowest >= 1e-250 && pf->dbHighest <= 1e250;
}

void UnitCollection::Compile(const std::vector<Step>& vFrom, const std::vector<Step>& vTo,
                             Exact* pe) {
  // The operations of ToSI and FromSI in their order; an offset of 0 added
  // to a value that is not 0 changes nothing, so only real offsets count.
  pe->nOps = 0;
  auto op = [pe](uint8_t nKind, double db) {
    if ((nKind == Exact::kMultiply || nKind == Exact::kDivide) && db == 1.0) return;
    if (pe->nOps < 0) return;
    if (pe->nOps == Exact::kMaxOps) {
      pe->nOps = -1;
      return;
    }
    pe->rgnKind[pe->nOps] = nKind;
    pe->rgdbOperand[pe->nOps] = db;
    ++pe->nOps;
  };
  for (const Step& st : vFrom) {
    op(Exact::kMultiply, st.dbFactor);
    if (st.bAffine && st.dbOffset != 0.0) op(Exact::kAdd, st.dbOffset);
    if (st.bPrefix) op(Exact::kMultiply, st.dbPrefix);
    if (st.bGram) op(Exact::kMultiply, st.dbGram);
  }
  for (const Step& st : vTo) {
    if (st.dbOffset != 0.0 && st.bAffine) op(Exact::kSubtract, st.dbOffset);
    op(Exact::kDivide, st.dbFactor);
    if (st.bPrefix) op(Exact::kDivide, st.dbPrefix);
    if (st.bGram) op(Exact::kDivide, st.dbGram);
  }
}

double UnitCollection::ToSI(double r, int16_t bIgnoreOffsets) const {
  CUnit* pGram = unitpriv::Gram();
  const bool bOffsets = bIgnoreOffsets == 0 && vTerms.size() == 1;
  for (size_t i = vTerms.size(); i-- > 0;) {
    const UnitTerm& t = vTerms[i];
    const double f = t.pUnit->GetFactor();
    const double o = bOffsets ? t.pUnit->GetOffset() : 0.0;
    if (t.nPower == 1)
      r = o + f * r;
    else
      r = IntPow(f, t.nPower) * r;
    if (t.nPrefix >= 0)
      r = IntPow(10.0, static_cast<long>(t.nPower) * unitpriv::kPrefixes[t.nPrefix].nExponent) * r;
    if (t.pUnit == pGram) r = IntPow(0.001, t.nPower) * r;
  }
  return r;
}

double UnitCollection::FromSI(double r, int16_t bIgnoreOffsets) const {
  CUnit* pGram = unitpriv::Gram();
  const bool bOffsets = bIgnoreOffsets == 0 && vTerms.size() == 1;
  for (size_t i = vTerms.size(); i-- > 0;) {
    const UnitTerm& t = vTerms[i];
    const double f = t.pUnit->GetFactor();
    const double o = bOffsets ? t.pUnit->GetOffset() : 0.0;
    if (o != 0.0 && t.nPower == 1)
      r = (r - o) / f;
    else
      r = r / IntPow(f, t.nPower);
    if (t.nPrefix >= 0)
      r = r / IntPow(10.0, static_cast<long>(t.nPower) * unitpriv::kPrefixes[t.nPrefix].nExponent);
    if (t.pUnit == pGram) r = r / IntPow(0.001, t.nPower);
  }
  return r;
}

uint32_t UnitTablesGeneration() {
  return unitpriv::Generation();
}

const uint32_t* UnitTablesGenerationCounter() {
  return unitpriv::GenerationCounter();
}

int16_t ParseUnitText(const CPString& strText, UnitCollection* pcol) {
  CacheEntry* pe = Lookup(strText);
  if (pe == nullptr) return 0;
  *pcol = pe->col;
  return 1;
}

unsigned long IdFromString(const CPString& strText) {
  CacheEntry* pe = Lookup(strText);
  return pe != nullptr ? CachedId(pe) : 0;
}

unsigned long xIdFromString(const CPString& strText) {
  try {
    return IdFromString(strText);
  } catch (...) {
    return 0;
  }
}

double ConvertToSI(const double& dbValue, const CPString& strUnit, short bIgnoreOffsets) {
  CacheEntry* pe = Lookup(strUnit);
  return pe != nullptr ? pe->col.ToSI(dbValue, bIgnoreOffsets) : 0.0;
}

double ConvertFromSI(const double& dbValue, const CPString& strUnit, short bIgnoreOffsets) {
  CacheEntry* pe = Lookup(strUnit);
  return pe != nullptr ? pe->col.FromSI(dbValue, bIgnoreOffsets) : 0.0;
}

double RoundConverted(double x) {
  if (x == 0.0 || !isfinite(x)) return x;
  // Decimals kept: 5, plus k = trunc(1 - log10|x|) for |x| < 1. Away from
  // the powers of ten the table of FoldedDecimalsBelowOne gives the same
  // count; log10 settles the values near them (and below 1e-17).
  long nDecimals = 5;
  const double ax = fabs(x);
  if (ax < 1.0) {
    const int nTable = UnitCollection::FoldedDecimalsBelowOne(ax);
    nDecimals = nTable >= 0 ? nTable : nDecimals + static_cast<long>(1.0 - log10(ax));
  }
  // The step is 1 / 10^nDecimals; dividing by the exact power of ten
  // (instead of multiplying by the inexact step) gives 12 for 12.000000000000002.
  // Powers of ten up to 10^22 are exact doubles (as IntPow computes them).
  const double dbScale =
      nDecimals <= 22 ? UnitCollection::kPowersOfTen[nDecimals] : IntPow(10.0, nDecimals);
  const double q = x * dbScale;
  if (!isfinite(dbScale) || !isfinite(q) || fabs(q) > 9007199254740992.0) return x;
  // floor(q), exact for |q| <= 2^53 (the cast truncates toward zero).
  double n = static_cast<double>(static_cast<int64_t>(q));
  if (n > q) n -= 1.0;
  if (q - n >= 0.5) n += 1.0;  // the multiple above when both are equally near
  const double r = n / dbScale;
  return isfinite(r) ? r : x;
}

double Convert(const double& dbValue, const CPString& strFrom, const CPString& strTo,
               short bIgnoreOffsets) {
  if (strFrom.Length() == strTo.Length() &&
      memcmp(strFrom._get_szBuffer(), strTo._get_szBuffer(), strFrom.Length()) == 0)
    return dbValue;
  // The source is converted to SI before the target's lookup, which may
  // reuse the source's cache slot.
  CacheEntry* peFrom = Lookup(strFrom);
  unsigned long ulFrom = 0;
  double dbSI = 0.0;
  if (peFrom != nullptr) {
    ulFrom = CachedId(peFrom);
    dbSI = peFrom->col.ToSI(dbValue, bIgnoreOffsets);
  }
  CacheEntry* peTo = Lookup(strTo);
  const unsigned long ulTo = peTo != nullptr ? CachedId(peTo) : 0;
  if (ulFrom != ulTo) throw FWError("not same type", "unitcol", __LINE__);
  if (peFrom == nullptr || peTo == nullptr) throw FWError("unknown unit", "unitcol", __LINE__);
  return RoundConverted(peTo->col.FromSI(dbSI, bIgnoreOffsets));
}

CPString UnitGetInfo(const CPString& strUnit) {
  CacheEntry* pe = Lookup(strUnit);
  if (pe == nullptr) return CPString("");
  const UnitCollection& col = pe->col;
  CPString str("");
  auto describe = [&](const UnitTerm& t) {
    const int nMagnitude = t.nPower < 0 ? -t.nPower : t.nPower;
    if (nMagnitude == 2) {
      str += "square ";
    } else if (nMagnitude == 3) {
      str += "cubic ";
    } else if (nMagnitude == 4) {
      str += "quartic ";
    } else if (nMagnitude != 1) {
      char sz[24];
      snprintf(sz, sizeof sz, "power %d ", nMagnitude);
      str += sz;
    }
    if (t.nPrefix >= 0) str += unitpriv::kPrefixes[t.nPrefix].szName;
    str += *t.pUnit->GetName();
  };
  bool bFirst = true, bPer = false;
  for (uint16_t i = 0; i < col.Count(); ++i) {
    if (col[i].nPower <= 0) {
      bPer = true;
      continue;
    }
    if (!bFirst) str += " ";
    describe(col[i]);
    bFirst = false;
  }
  if (bPer) {
    str += " per";
    for (uint16_t i = 0; i < col.Count(); ++i) {
      if (col[i].nPower >= 0) continue;
      str += " ";
      describe(col[i]);
    }
  }
  return str;
}

}  // namespace palladin
