// CPValue arithmetic against UDUNITS-2 and plain doubles.
//
//   scripts/build bench
//   build/bench/bin/bench_values_arith --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//
// Units: one operation per iteration on values with different units of one
// dimension. Ours: CPValue::AddOperator into a result value (10 m + 50 cm;
// 20 C + a DeltaTemp of 5 C; 0.5 C + a DeltaTemp of 0.2 C, a sum below 1
// that keeps more decimals) and CPValue::IsLessThan (100 kPa vs 14.5
// psi). Peer: UDUNITS-2 with kept converters and a double add or compare
// (cm to m, then the add; C to K, the add, K to C; psi to kPa, then the
// compare).
// Units over a column: the same four cases on 1,024 different pairs of
// values taken in turn (ours: a value and a unit string of its own each;
// peer: two arrays of doubles), so no operand repeats from one operation
// to the next.
// Plain: the same operations on values without units against the double
// operation in the same loop.
// Collection: element-wise *= of 100k doubles in cm by 2.5 in (ours: the
// collection's operator*=; peer: cv_convert_doubles of the vector with a
// kept cm-to-m converter and a multiply by the scalar converted once);
// ReadOnly: reading every element once, the floor of the collection's walk.
// Compare the medians of each Ours/Peer pair (see bench/README.md).

#include <benchmark/benchmark.h>
#include <udunits2.h>

#include <vector>

#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/unitstr.h>

using namespace palladin;

namespace {

constexpr int kCollection = 100000;

ut_system* Peer() {
  static ut_system* psys = [] {
    ut_set_error_message_handler(ut_ignore);
    return ut_read_xml(nullptr);
  }();
  return psys;
}

cv_converter* Converter(const char* szFrom, const char* szTo) {
  ut_unit* pFrom = ut_parse(Peer(), szFrom, UT_ASCII);
  ut_unit* pTo = ut_parse(Peer(), szTo, UT_ASCII);
  cv_converter* pcv = ut_get_converter(pFrom, pTo);
  ut_free(pFrom);
  ut_free(pTo);
  return pcv;
}

// The peer's kept converters for the units cases, freed at scope end.
struct PeerConverters {
  PeerConverters()
      : pcvCmM(Converter("cm", "m")),
        pcvCK(Converter("degC", "K")),
        pcvKC(Converter("K", "degC")),
        pcvPsiKPa(Converter("psi", "kPa")) {}
  PeerConverters(const PeerConverters&) = delete;
  PeerConverters& operator=(const PeerConverters&) = delete;
  ~PeerConverters() {
    for (cv_converter* p : {pcvCmM, pcvCK, pcvKC, pcvPsiKPa}) cv_free(p);
  }
  // One operation of case nCase: 0 a m + b cm, 1 and 3 a degC + a
  // difference of b degC, 2 a kPa < b psi; sums are added to *pdb.
  void Apply(int nCase, double a, double b, double* pdb) const {
    if (nCase == 0) {
      *pdb += a + cv_convert_double(pcvCmM, b);
    } else if (nCase == 1 || nCase == 3) {
      *pdb += cv_convert_double(pcvKC, cv_convert_double(pcvCK, a) + b);
    } else {
      benchmark::DoNotOptimize(a < cv_convert_double(pcvPsiKPa, b));
    }
  }
  cv_converter* pcvCmM;     // cm -> m
  cv_converter* pcvCK;      // degC -> K
  cv_converter* pcvKC;      // K -> degC
  cv_converter* pcvPsiKPa;  // psi -> kPa
};

// A counted value released at scope end.
struct Val {
  Val() : p(new CPValue()) { p->AddRef(); }
  ~Val() { p->Release(); }
  Val(const Val&) = delete;
  Val& operator=(const Val&) = delete;
  CPValue* p;
};

void Setup() {
  static bool bDone = [] {
    Exception::_set_bDisableMessageBoxes(1);
    UnitString::LoadUnitPreferences("/nonexistent/unitprefs.xml", nullptr, 0);
    return true;
  }();
  (void)bDone;
}

// --- Units: 0 = 10 m + 50 cm, 1 = 20 C + DeltaTemp 5 C, 2 = kPa < psi,
// 3 = 0.5 C + DeltaTemp 0.2 C (a sum below 1 in the units of a)

void BM_Units_Ours(benchmark::State& state) {
  Setup();
  Val a, b, r;
  const int nCase = static_cast<int>(state.range(0));
  if (nCase == 0) {
    a.p->Set(10.0);
    a.p->_set_punstrUnits("m");
    b.p->Set(50.0);
    b.p->_set_punstrUnits("cm");
  } else if (nCase == 1) {
    a.p->Set(20.0);
    a.p->_set_punstrUnits("C");
    b.p->Set(5.0);
    b.p->_set_punstrUnits("C");
    b.p->_set_szPurpose("DeltaTemp");
  } else if (nCase == 3) {
    a.p->Set(0.5);
    a.p->_set_punstrUnits("C");
    b.p->Set(0.2);
    b.p->_set_punstrUnits("C");
    b.p->_set_szPurpose("DeltaTemp");
  } else {
    a.p->Set(100.0);
    a.p->_set_punstrUnits("kPa");
    b.p->Set(14.5);
    b.p->_set_punstrUnits("psi");
  }
  double db = 0;
  for (auto _ : state) {
    if (nCase == 2) {
      benchmark::DoNotOptimize(a.p->IsLessThan(b.p));
    } else {
      CPValue::AddOperator(r.p, a.p, b.p);
      db += r.p->FetchDouble();
    }
  }
  benchmark::DoNotOptimize(db);
}
BENCHMARK(BM_Units_Ours)->DenseRange(0, 3);

void BM_Units_Peer_Udunits(benchmark::State& state) {
  const int nCase = static_cast<int>(state.range(0));
  const PeerConverters cv;
  const double rgA[] = {10.0, 20.0, 100.0, 0.5};
  const double rgB[] = {50.0, 5.0, 14.5, 0.2};
  double a = rgA[nCase];
  double b = rgB[nCase];
  benchmark::DoNotOptimize(a);
  benchmark::DoNotOptimize(b);
  double db = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    cv.Apply(nCase, a, b, &db);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(db);
}
BENCHMARK(BM_Units_Peer_Udunits)->DenseRange(0, 3);

// --- Units over a column: the same cases on 1,024 different pairs of
// values (each value with a unit string of its own, made from its text as
// an application makes them), one pair per iteration in turn.

constexpr int kColumn = 1024;

// The operands of case nCase for pair i: a around the case's a, b around
// its b (different numbers for every pair).
void ColumnValues(int nCase, int i, double* pa, double* pb) {
  const double rgA[] = {10.0, 20.0, 100.0, 0.5};
  const double rgB[] = {50.0, 5.0, 14.5, 0.2};
  const double dbStep = nCase == 3 ? 1e-4 : 0.01;
  *pa = rgA[nCase] + dbStep * i;
  *pb = rgB[nCase] + dbStep * (kColumn - i);
}

void BM_UnitsColumn_Ours(benchmark::State& state) {
  Setup();
  const int nCase = static_cast<int>(state.range(0));
  const char* rgszA[] = {"m", "C", "kPa", "C"};
  const char* rgszB[] = {"cm", "C", "psi", "C"};
  std::vector<CPValue*> va, vb;
  for (int i = 0; i < kColumn; ++i) {
    double a = 0, b = 0;
    ColumnValues(nCase, i, &a, &b);
    CPValue* pa = new CPValue();
    CPValue* pb = new CPValue();
    pa->AddRef();
    pb->AddRef();
    pa->Set(a);
    pa->_set_punstrUnits(rgszA[nCase]);
    pb->Set(b);
    pb->_set_punstrUnits(rgszB[nCase]);
    if (nCase == 1 || nCase == 3) pb->_set_szPurpose("DeltaTemp");
    va.push_back(pa);
    vb.push_back(pb);
  }
  Val r;
  double db = 0;
  int i = 0;
  for (auto _ : state) {
    if (nCase == 2) {
      benchmark::DoNotOptimize(va[i]->IsLessThan(vb[i]));
    } else {
      CPValue::AddOperator(r.p, va[i], vb[i]);
      db += r.p->FetchDouble();
    }
    i = (i + 1) & (kColumn - 1);
  }
  benchmark::DoNotOptimize(db);
  for (int j = 0; j < kColumn; ++j) {
    va[j]->Release();
    vb[j]->Release();
  }
}
BENCHMARK(BM_UnitsColumn_Ours)->DenseRange(0, 3);

void BM_UnitsColumn_Peer_Udunits(benchmark::State& state) {
  const int nCase = static_cast<int>(state.range(0));
  const PeerConverters cv;
  std::vector<double> va(kColumn), vb(kColumn);
  for (int i = 0; i < kColumn; ++i) ColumnValues(nCase, i, &va[i], &vb[i]);
  double db = 0;
  int i = 0;
  for (auto _ : state) {
    const double a = va[i];
    const double b = vb[i];
    cv.Apply(nCase, a, b, &db);
    benchmark::ClobberMemory();
    i = (i + 1) & (kColumn - 1);
  }
  benchmark::DoNotOptimize(db);
}
BENCHMARK(BM_UnitsColumn_Peer_Udunits)->DenseRange(0, 3);

// --- Plain: 0 = add, 1 = compare, without units

void BM_Plain_Ours(benchmark::State& state) {
  Setup();
  Val a, b, r;
  a.p->Set(10.0);
  b.p->Set(0.5);
  const bool bAdd = state.range(0) == 0;
  double db = 0;
  for (auto _ : state) {
    if (bAdd) {
      CPValue::AddOperator(r.p, a.p, b.p);
      db += r.p->FetchDouble();
    } else {
      benchmark::DoNotOptimize(a.p->IsLessThan(b.p));
    }
  }
  benchmark::DoNotOptimize(db);
}
BENCHMARK(BM_Plain_Ours)->DenseRange(0, 1);

void BM_Plain_Peer_Double(benchmark::State& state) {
  double a = 10.0, b = 0.5;
  benchmark::DoNotOptimize(a);
  benchmark::DoNotOptimize(b);
  const bool bAdd = state.range(0) == 0;
  double db = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    if (bAdd) {
      double r = a + b;
      benchmark::DoNotOptimize(r);
      db += r;
    } else {
      benchmark::DoNotOptimize(a < b);
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(db);
}
BENCHMARK(BM_Plain_Peer_Double)->DenseRange(0, 1);

// --- Collection: 100k doubles in cm, *= 2.5 in

void BM_Collection_Ours(benchmark::State& state) {
  Setup();
  Val scalar;
  scalar.p->Set(2.5);
  scalar.p->_set_punstrUnits("in");
  for (auto _ : state) {
    state.PauseTiming();
    CPValue* pc = new CPValue();
    pc->AddRef();
    pc->PromoteToCollection(0);
    for (int i = 0; i < kCollection; ++i) pc->AddSubvalue(1.0 + i, nullptr, 0);
    pc->_set_punstrUnits("cm");
    state.ResumeTiming();
    *pc *= *scalar.p;
    benchmark::DoNotOptimize(pc->GetSubvalueByIndex(kCollection - 1)->FetchDouble());
    state.PauseTiming();
    pc->Release();  // freed outside the timing
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Collection_Ours)->Unit(benchmark::kMicrosecond);

// Where the time of BM_Collection_Ours goes: one read of every element
// through the sub-value chain (CPValue::ForEach), no arithmetic.
void BM_Collection_Ours_ReadOnly(benchmark::State& state) {
  Setup();
  CPValue* pc = new CPValue();
  pc->AddRef();
  pc->PromoteToCollection(0);
  for (int i = 0; i < kCollection; ++i) pc->AddSubvalue(1.0 + i, nullptr, 0);
  for (auto _ : state) {
    double db = 0;
    pc->ForEach([](CPValue* pval, void* pv) { *static_cast<double*>(pv) += pval->FetchDouble(); },
                &db);
    benchmark::DoNotOptimize(db);
  }
  pc->Release();
}
BENCHMARK(BM_Collection_Ours_ReadOnly)->Unit(benchmark::kMicrosecond);

void BM_Collection_Peer_Udunits(benchmark::State& state) {
  cv_converter* pcvCmM = Converter("cm", "m");
  cv_converter* pcvInM = Converter("in", "m");
  std::vector<double> v(kCollection);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kCollection; ++i) v[i] = 1.0 + i;
    state.ResumeTiming();
    const double dbScalar = cv_convert_double(pcvInM, 2.5);
    cv_convert_doubles(pcvCmM, v.data(), v.size(), v.data());
    for (double& db : v) db *= dbScalar;
    benchmark::DoNotOptimize(v.data());
    benchmark::ClobberMemory();
  }
  cv_free(pcvCmM);
  cv_free(pcvInM);
}
BENCHMARK(BM_Collection_Peer_Udunits)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
