// Unit conversion of palladin against UDUNITS-2.
//
//   scripts/build bench
//   build/bench/bin/bench_units --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true
//
// Texts: a value and two unit texts given as text, converted (ours:
// Convert over the texts; UDUNITS-2: parse both units, get a converter,
// convert, free). Parsed: repeated conversion of an already parsed unit
// (ours: UnitString::ConvertTo; UDUNITS-2: a kept converter), fed either a
// chain of dependent values (each the last plus one) or a column of 1,024
// unrelated values (fixed seed, magnitudes 1e-3 to 1e6), one call per
// value on both sides. Compare the medians of each Ours/Peer pair (see
// bench/README.md).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <udunits2.h>

#include <cmath>
#include <random>
#include <vector>

#include <palladin/baseobj/unitstr.h>
#include <palladin/omdiunit/unitcol.h>

using namespace palladin;

namespace {

struct Pair {
  const char* szOursFrom;
  const char* szOursTo;
  const char* szPeerFrom;
  const char* szPeerTo;
};
const Pair kPairs[] = {
    {"kJ*kg^-1*K^-1", "cal*g^-1*C^-1", "kJ*kg^-1*K^-1", "cal*g^-1*degC^-1"},
    {"kPa", "psi", "kPa", "psi"},
    {"km*h^-1", "mi*h^-1", "km*h^-1", "mile*h^-1"},
    {"m^3*s^-1", "galUS*min^-1", "m^3*s^-1", "gallon*min^-1"},
    {"N*m", "ftI*lbf", "N*m", "ft*lbf"},
};

ut_system* Peer() {
  static ut_system* psys = [] {
    ut_set_error_message_handler(ut_ignore);
    return ut_read_xml(nullptr);
  }();
  return psys;
}

void BM_Texts_Ours_Convert(benchmark::State& state) {
  const Pair& p = kPairs[state.range(0)];
  for (auto _ : state) {
    const double dbValue = strtod("1", nullptr);
    CPString strFrom(p.szOursFrom), strTo(p.szOursTo);
    benchmark::DoNotOptimize(Convert(dbValue, strFrom, strTo, 0));
  }
}
BENCHMARK(BM_Texts_Ours_Convert)->DenseRange(0, 4);

void BM_Texts_Peer_Udunits(benchmark::State& state) {
  const Pair& p = kPairs[state.range(0)];
  ut_system* psys = Peer();
  for (auto _ : state) {
    const double dbValue = strtod("1", nullptr);
    ut_unit* pFrom = ut_parse(psys, p.szPeerFrom, UT_ASCII);
    ut_unit* pTo = ut_parse(psys, p.szPeerTo, UT_ASCII);
    cv_converter* pcv = ut_get_converter(pFrom, pTo);
    benchmark::DoNotOptimize(cv_convert_double(pcv, dbValue));
    cv_free(pcv);
    ut_free(pFrom);
    ut_free(pTo);
  }
}
BENCHMARK(BM_Texts_Peer_Udunits)->DenseRange(0, 4);

void BM_Parsed_Ours_ConvertTo(benchmark::State& state) {
  const Pair& p = kPairs[state.range(0)];
  UnitString unit(p.szOursFrom);
  CPString strTarget(p.szOursTo);
  double dbValue = 1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(unit.ConvertTo(&strTarget, dbValue, nullptr, 0));
    dbValue += 1.0;
  }
}
BENCHMARK(BM_Parsed_Ours_ConvertTo)->DenseRange(0, 4);

void BM_Parsed_Peer_Udunits(benchmark::State& state) {
  const Pair& p = kPairs[state.range(0)];
  ut_system* psys = Peer();
  ut_unit* pFrom = ut_parse(psys, p.szPeerFrom, UT_ASCII);
  ut_unit* pTo = ut_parse(psys, p.szPeerTo, UT_ASCII);
  cv_converter* pcv = ut_get_converter(pFrom, pTo);
  double dbValue = 1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cv_convert_double(pcv, dbValue));
    dbValue += 1.0;
  }
  cv_free(pcv);
  ut_free(pFrom);
  ut_free(pTo);
}
BENCHMARK(BM_Parsed_Peer_Udunits)->DenseRange(0, 4);

// The column of unrelated values: one per call, results kept.
constexpr int kColumn = 1024;

const std::vector<double>& Column() {
  static const std::vector<double> v = [] {
    std::mt19937 rng(1024);
    std::uniform_real_distribution<double> exponent(-3.0, 6.0), mantissa(1.0, 10.0);
    std::vector<double> vdb(kColumn);
    for (double& db : vdb) db = mantissa(rng) * std::pow(10.0, std::floor(exponent(rng)));
    return vdb;
  }();
  return v;
}

void BM_Column_Ours_ConvertTo(benchmark::State& state) {
  const Pair& p = kPairs[state.range(0)];
  UnitString unit(p.szOursFrom);
  CPString strTarget(p.szOursTo);
  const std::vector<double>& vIn = Column();
  std::vector<double> vOut(kColumn);
  for (auto _ : state) {
    for (int i = 0; i < kColumn; ++i) vOut[i] = unit.ConvertTo(&strTarget, vIn[i], nullptr, 0);
    benchmark::DoNotOptimize(vOut.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kColumn);
}
BENCHMARK(BM_Column_Ours_ConvertTo)->DenseRange(0, 4);

void BM_Column_Peer_Udunits(benchmark::State& state) {
  const Pair& p = kPairs[state.range(0)];
  ut_system* psys = Peer();
  ut_unit* pFrom = ut_parse(psys, p.szPeerFrom, UT_ASCII);
  ut_unit* pTo = ut_parse(psys, p.szPeerTo, UT_ASCII);
  cv_converter* pcv = ut_get_converter(pFrom, pTo);
  const std::vector<double>& vIn = Column();
  std::vector<double> vOut(kColumn);
  for (auto _ : state) {
    for (int i = 0; i < kColumn; ++i) vOut[i] = cv_convert_double(pcv, vIn[i]);
    benchmark::DoNotOptimize(vOut.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kColumn);
  cv_free(pcv);
  ut_free(pFrom);
  ut_free(pTo);
}
BENCHMARK(BM_Column_Peer_Udunits)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
