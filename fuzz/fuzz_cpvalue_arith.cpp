// Builds two CPValues from the input bytes (types, raw numbers, texts,
// units from a table of unit symbols, purposes, bounds, nested collections
// with selections) and applies every arithmetic, logical and comparison
// operator and predicate to them, in every arrangement of the result value
// (separate, the first operand, the second operand, a holder of an
// operand), plus the units and bounds operations. Thrown Exceptions are
// part of the game; a crash, a sanitizer report, comparisons that are not
// antisymmetric, or a live-object count that does not return to its start
// are findings.
//
// Each input runs at least twice: the first run lets the unit layer enter
// the texts it meets in its tables (kept for the process); the second must
// leave the live-object count where it found it (see
// LLVMFuzzerTestOneInput for the unit layer's caches).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/unitstr.h>
#include <palladin/omdiunit/cunitid.h>

using namespace palladin;

namespace {

const char* const kUnits[] = {"m",    "cm",      "km", "in",       "s",  "kPa", "psi",  "bar",
                              "Pa",   "C",       "K",  "F",        "kg", "m^2", "m^-1", "m*s^-1",
                              "degC", "kJ/kg-C", "",   "furlongX", "N",  "J",   "W",    "kg*m^-3"};
constexpr size_t kUnitCount = sizeof(kUnits) / sizeof(kUnits[0]);
const char* const kPurposes[] = {nullptr, "DeltaTemp", "PressureDrop", "Length"};

constexpr int kMaxDepth = 3;
constexpr size_t kMaxText = 48;

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  template <class T>
  T Raw() {
    T t{};
    uint8_t rgb[sizeof(T)] = {};
    for (size_t i = 0; i < sizeof(T); ++i) rgb[i] = Byte();
    memcpy(&t, rgb, sizeof(T));
    return t;
  }
};

// Runs fn, absorbing the library's refusals.
template <class F>
void Try(F&& fn) {
  try {
    fn();
  } catch (const Exception&) {
  } catch (const FWError&) {
  } catch (uint32_t) {
  }
}

// A new counted value (one reference for the caller).
CPValue* Build(Reader& rd, int nDepth) {
  CPValue* pval = new CPValue();
  pval->AddRef();
  const uint8_t bKind = rd.Byte();
  switch (bKind % 10) {
    case 0:
      break;
    case 1:
      pval->SetValue(static_cast<char>(rd.Byte()));
      break;
    case 2:
      pval->SetValueBool(rd.Byte() & 1);
      break;
    case 3:
      pval->SetValue(rd.Raw<int16_t>());
      break;
    case 4:
      pval->SetValue(rd.Raw<int32_t>());
      break;
    case 5:
      pval->SetValue(rd.Raw<float>());
      break;
    case 6:
      pval->SetValue(rd.Raw<double>());
      break;
    case 7:
    case 9: {
      char sz[kMaxText + 1];
      const size_t nLen = rd.Byte() % (kMaxText + 1);
      for (size_t i = 0; i < nLen; ++i) sz[i] = static_cast<char>(rd.Byte());
      pval->SetText(sz, nLen, bKind % 10 == 7 ? TY_STRING : TY_COMMENT);
      break;
    }
    default: {
      pval->PromoteToCollection(0);
      const int nCount = nDepth < kMaxDepth ? rd.Byte() % 5 : 0;
      for (int i = 0; i < nCount; ++i) pval->AddSubvalue(Build(rd, nDepth + 1), nullptr, 0);
      if ((bKind & 0x10) != 0) pval->_set_nSelector(static_cast<int16_t>(rd.Byte() % 6) - 1);
      break;
    }
  }
  const uint8_t bDeco = rd.Byte();
  Try([&] {
    if ((bDeco & 1) != 0) pval->_set_punstrUnits(kUnits[rd.Byte() % kUnitCount]);
    if ((bDeco & 2) != 0) pval->_set_szUnits(kUnits[rd.Byte() % kUnitCount]);
    if ((bDeco & 64) != 0) {
      // A units text of the input's own (the dictionary holds unit symbols).
      char sz[17];
      const size_t nLen = rd.Byte() % sizeof sz;
      for (size_t i = 0; i < nLen; ++i) sz[i] = static_cast<char>(rd.Byte());
      sz[nLen] = '\0';
      if ((bDeco & 128) != 0)
        pval->_set_punstrUnits(sz);
      else
        pval->_set_szUnits(sz);
    }
    if ((bDeco & 12) != 0) pval->_set_szPurpose(kPurposes[(bDeco >> 2) & 3]);
  });
  if ((bDeco & 16) != 0 && nDepth == 0) {
    CPValue* pvalBound = new CPValue();
    pvalBound->AddRef();
    pvalBound->SetValue(rd.Raw<double>());
    if ((bDeco & 32) != 0)
      pval->SetUpperBound(pvalBound);
    else
      pval->SetLowerBound(pvalBound);
    pvalBound->Release();
  }
  return pval;
}

// A counted copy of pval.
CPValue* CopyOf(CPValue* pval) {
  CPValue* p = new CPValue(*pval);
  p->AddRef();
  return p;
}

using Op3 = void (*)(CPValue*, CPValue*, CPValue*);
const Op3 kOps3[] = {&CPValue::AddOperator, &CPValue::SubOperator,     &CPValue::MulOperator,
                     &CPValue::DivOperator, &CPValue::ModOperator,     &CPValue::OrOperator,
                     &CPValue::XorOperator, &CPValue::AndOperator,     &CPValue::LessOperator,
                     &CPValue::LEOperator,  &CPValue::GreaterOperator, &CPValue::GEOperator};

// Two undefined values are greater (and not less) than each other: an
// undefined right operand gives true to the greater predicates.
void CheckAntisymmetric(CPValue* pa, CPValue* pb) {
  if (pa->GetType() == TY_UNDEFINED && pb->GetType() == TY_UNDEFINED &&
      pa->_get_pprxBound() == nullptr && pb->_get_pprxBound() == nullptr) {
    if (pa->IsLessThan(pb) != 0 || pa->IsGreaterThan(pb) == 0) abort();
    return;
  }
  int16_t bAB = 0, bBA = 0, bGAB = 0, bGBA = 0;
  Try([&] {
    bAB = pa->IsLessThan(pb);
    bBA = pb->IsLessThan(pa);
    bGAB = pa->IsGreaterThan(pb);
    bGBA = pb->IsGreaterThan(pa);
  });
  if ((bAB != 0 && bBA != 0) || (bGAB != 0 && bGBA != 0)) {
    fprintf(stderr, "comparison not antisymmetric\n");
    abort();
  }
}

void RunOnce(const uint8_t* pData, size_t nSize) {
  Reader rd{pData, nSize};
  CPValue* pa = Build(rd, 0);
  CPValue* pb = Build(rd, 0);
  const char* szUnit = kUnits[rd.Byte() % kUnitCount];
  // Compound operators on a copy of a.
  for (int nOp = 0; nOp < 4; ++nOp) {
    CPValue* px = CopyOf(pa);
    CPValue* py = CopyOf(pb);
    Try([&] {
      switch (nOp) {
        case 0:
          *px += *py;
          break;
        case 1:
          *px -= *py;
          break;
        case 2:
          *px *= *py;
          break;
        default:
          *px /= *py;
          break;
      }
    });
    Try([&] { *px += *px; });
    px->Release();
    py->Release();
  }
  // Three-operand operators: a separate result, the result as a, as b,
  // and a result held by a.
  for (Op3 pfn : kOps3) {
    for (int nArr = 0; nArr < 4; ++nArr) {
      CPValue* px = CopyOf(pa);
      CPValue* py = CopyOf(pb);
      CPValue* pr = new CPValue();
      pr->AddRef();
      Try([&] {
        switch (nArr) {
          case 0:
            pfn(pr, px, py);
            break;
          case 1:
            pfn(px, px, py);
            break;
          case 2:
            pfn(py, px, py);
            break;
          default:
            if (CPValue* psub = px->GetSubvalueByIndex(0))
              pfn(psub, px, py);
            else
              pfn(px, px, px);
            break;
        }
      });
      pr->Release();
      px->Release();
      py->Release();
    }
  }
  // Predicates, unary operators, bounds and units.
  CheckAntisymmetric(pa, pb);
  Try([&] {
    pa->IsGreaterThanOrEqualTo(pb);
    pa->IsLessThanOrEqualTo(pb);
    pa->IsEquivalentTo(pb);
    pb->IsEquivalentTo(pa);
    pa->CanPromoteTo(pb->FetchType());
  });
  {
    CPValue* px = CopyOf(pa);
    CPValue* py = CopyOf(pb);
    Try([&] { pb->NotOperator(px); });
    Try([&] { pb->NegOperator(py); });
    Try([&] { px->NegOperator(px); });
    Try([&] { px->TestBounds(py); });
    Try([&] { px->TestBounds(py->GetAsDouble()); });
    Try([&] { py->AssignUnits(szUnit, pa->IsDelta(), pb->IsDelta()); });
    Try([&] { CPValue::AssignResultantUnits(px, pa, pb, static_cast<int16_t>(1 << (nSize % 4))); });
    Try([&] {
      double db = 0;
      CPString str;
      char sz[4];
      py->GetAsSI(&db, &str);
      py->GetAsSI(&db, sz, sizeof sz);
      py->_get_punstrUnits_As_sz(sz, sizeof sz);
      int16_t nDecimals = 0, nRadix = 0;
      py->GetAsPreferred(&db, &str, &nDecimals, &nRadix);
    });
    px->Release();
    py->Release();
  }
  pa->Release();
  pb->Release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Exception::_set_bDisableMessageBoxes(1);
  UnitString::LoadUnitPreferences("/nonexistent/unitprefs.xml", nullptr, 0);
  return 0;
}

// The change of the live-object count over one run.
static int64_t CountChange(const uint8_t* pData, size_t nSize) {
  const uint32_t ulStart = Createable::ulInstanceCount;
  RunOnce(pData, nSize);
  UnitString::PurgeCaches();
  return static_cast<int64_t>(Createable::ulInstanceCount) - ulStart;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  CPValue::_set_dbTolerance(1e-9);
  RunOnce(pData, nSize);
  UnitString::PurgeCaches();
  if (CountChange(pData, nSize) == 0) return 0;
  // The unit layer's translation caches empty themselves when full, so an
  // input that fills one moves the count by itself; a leak moves it by the
  // same amount on every run.
  const int64_t n1 = CountChange(pData, nSize);
  const int64_t n2 = CountChange(pData, nSize);
  if (n1 != 0 && n1 == n2) {
    fprintf(stderr, "live objects: %lld more after each run\n", static_cast<long long>(n1));
    abort();
  }
  return 0;
}
