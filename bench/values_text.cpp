// Value trees as text and bytes: one document of 100k values (named longs,
// doubles and texts in collections nested four deep) printed as an
// expression, written to and read from a byte stream in memory, CPValue side
// by side with nlohmann::json (dump, to_cbor, from_cbor); and assignments
// from "number|units(purpose)" texts against strtod plus a unit lookup.
// Bytes per value are reported as counters beside CBOR's. Get and set of a
// double through a value bound to a TokenProxyValue against the same on an
// unbound value.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/proxyval.h>
#include <palladin/omdiunit/unitcol.h>
#include <palladin/util/pstring.h>

using namespace palladin;

namespace {

// 2 x 2 x 2 collections of 12,500 leaves each, under one root: four
// levels, 15 collections (an expression prints at most 20 of them).
constexpr int kFanOut = 2;
// Each of the eight innermost collections holds this many leaves, so the tree has 8 × 12,500 =
// 100,000 leaves.
constexpr int kLeavesPerCollection = 12500;
// Every node is counted, collections included: 1 root + 2 + 4 + 8 collections + 100,000 leaves =
// 100,015. All bytes_per_value counters divide by this.
constexpr int kValues = 1 + kFanOut + kFanOut * kFanOut + kFanOut * kFanOut * kFanOut +
                        kFanOut * kFanOut * kFanOut * kLeavesPerCollection;

// Appends the decimal index to the prefix, e.g. Key("b", 1) gives "b1". The same helper makes
// collection names, leaf names and the text leaves ("text 2").
std::string Key(const char* szPrefix, int i) {
  std::string str(szPrefix);
  str += std::to_string(i);
  return str;
}

std::string LeafName(int i) {
  return Key("value", i);
}

// Leaf i: a long, a double or a text, by i modulo 3.
CPValue* BuildOurs() {
  // Only the root gets an AddRef here. The caller holds that single reference and must Release the
  // root. The inner collections and leaves are only handed to AddSubvalue.
  CPValue* proot = new CPValue();
  proot->AddRef();
  proot->PromoteToCollection(0);
  for (int a = 0; a < kFanOut; ++a) {
    CPValue* p1 = new CPValue();
    p1->PromoteToCollection(0);
    proot->AddSubvalue(p1, Key("a", a).c_str(), 0);
    for (int b = 0; b < kFanOut; ++b) {
      CPValue* p2 = new CPValue();
      p2->PromoteToCollection(0);
      p1->AddSubvalue(p2, Key("b", b).c_str(), 0);
      for (int c = 0; c < kFanOut; ++c) {
        CPValue* p3 = new CPValue();
        p3->PromoteToCollection(0);
        p2->AddSubvalue(p3, Key("c", c).c_str(), 0);
        for (int i = 0; i < kLeavesPerCollection; ++i) {
          const std::string strName = LeafName(i);
          // The leaf kind cycles with i: i=0 is the long 0, i=1 the double 0.25, i=2 the text
          // "text 2", i=3 the long 21.
          if (i % 3 == 0)
            p3->AddSubvalue(int32_t{i * 7}, strName.c_str(), 0);
          else if (i % 3 == 1)
            p3->AddSubvalue(i * 0.25, strName.c_str(), 0);
          else
            p3->AddSubvalue(Key("text ", i).c_str(), strName.c_str(), 0);
        }
      }
    }
  }
  return proot;
}

// Gives the JSON document the same shape, names and leaf values as BuildOurs, so each Ours/Json
// pair handles the same content.
nlohmann::json BuildPeer() {
  nlohmann::json root = nlohmann::json::object();
  for (int a = 0; a < kFanOut; ++a) {
    // The assignment returns a reference to the new member, and the loops below fill that member
    // through it.
    nlohmann::json& j1 = root[Key("a", a)] = nlohmann::json::object();
    for (int b = 0; b < kFanOut; ++b) {
      nlohmann::json& j2 = j1[Key("b", b)] = nlohmann::json::object();
      for (int c = 0; c < kFanOut; ++c) {
        nlohmann::json& j3 = j2[Key("c", c)] = nlohmann::json::object();
        for (int i = 0; i < kLeavesPerCollection; ++i) {
          const std::string strName = LeafName(i);
          if (i % 3 == 0)
            j3[strName] = i * 7;
          else if (i % 3 == 1)
            j3[strName] = i * 0.25;
          else
            j3[strName] = Key("text ", i);
        }
      }
    }
  }
  return root;
}

// Constructing this at static initialisation disables Exception's message boxes before
// BENCHMARK_MAIN runs any benchmark in this file.
struct Setup {
  Setup() { Exception::_set_bDisableMessageBoxes(1); }
};
const Setup setup;

// The tree is built once, outside the timed loop. Only the printing is measured.
void BM_Print_CPValue(benchmark::State& st) {
  CPValue* proot = BuildOurs();
  size_t nBytes = 0;
  for (auto _ : st) {
    CPString str = proot->GetAsString(6);
    // Only the last iteration's length is kept for the counter. Every iteration prints the same
    // tree.
    nBytes = str.Length();
    benchmark::DoNotOptimize(str);
  }
  st.counters["bytes_per_value"] = static_cast<double>(nBytes) / kValues;
  proot->Release();
}
BENCHMARK(BM_Print_CPValue)->Unit(benchmark::kMillisecond);

void BM_Print_Json(benchmark::State& st) {
  const nlohmann::json j = BuildPeer();
  size_t nBytes = 0;
  for (auto _ : st) {
    std::string str = j.dump();
    nBytes = str.size();
    benchmark::DoNotOptimize(str);
  }
  st.counters["bytes_per_value"] = static_cast<double>(nBytes) / kValues;
}
BENCHMARK(BM_Print_Json)->Unit(benchmark::kMillisecond);

void BM_Write_CPValue(benchmark::State& st) {
  CPValue* proot = BuildOurs();
  size_t nBytes = 0;
  for (auto _ : st) {
    std::ostringstream os;
    // Writes the whole tree to the in-memory stream, and tellp then gives the number of bytes
    // written.
    os << *proot;
    nBytes = static_cast<size_t>(os.tellp());
    benchmark::DoNotOptimize(os);
  }
  st.counters["bytes_per_value"] = static_cast<double>(nBytes) / kValues;
  proot->Release();
}
BENCHMARK(BM_Write_CPValue)->Unit(benchmark::kMillisecond);

void BM_Write_Cbor(benchmark::State& st) {
  const nlohmann::json j = BuildPeer();
  size_t nBytes = 0;
  for (auto _ : st) {
    std::vector<uint8_t> v = nlohmann::json::to_cbor(j);
    nBytes = v.size();
    benchmark::DoNotOptimize(v);
  }
  st.counters["bytes_per_value"] = static_cast<double>(nBytes) / kValues;
}
BENCHMARK(BM_Write_Cbor)->Unit(benchmark::kMillisecond);

void BM_Read_CPValue(benchmark::State& st) {
  // The bytes are produced once, untimed, and the source tree is released before timing starts.
  // Each iteration then reads a fresh value from its own stream over those bytes.
  CPValue* proot = BuildOurs();
  std::ostringstream os;
  os << *proot;
  proot->Release();
  const std::string strBytes = os.str();
  for (auto _ : st) {
    std::istringstream is(strBytes);
    CPValue* pval = new CPValue();
    pval->AddRef();
    is >> *pval;
    benchmark::DoNotOptimize(pval);
    // Pausing around Release keeps the freeing of the read tree out of the measured time, matching
    // the delete in BM_Read_Cbor.
    st.PauseTiming();
    pval->Release();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_Read_CPValue)->Unit(benchmark::kMillisecond);

void BM_Read_Cbor(benchmark::State& st) {
  // The CBOR bytes are encoded once, untimed. Only from_cbor is measured.
  const std::vector<uint8_t> v = nlohmann::json::to_cbor(BuildPeer());
  for (auto _ : st) {
    auto* pj = new nlohmann::json(nlohmann::json::from_cbor(v));
    benchmark::DoNotOptimize(pj);
    st.PauseTiming();
    delete pj;
    st.ResumeTiming();
  }
}
BENCHMARK(BM_Read_Cbor)->Unit(benchmark::kMillisecond);

// 1M assignments per iteration.
constexpr int kAssignments = 1000000;

void BM_SetFromString_CPValue(benchmark::State& st) {
  CPValue* pval = new CPValue();
  pval->AddRef();
  pval->SetValue(1.0);
  pval->_set_szUnits("m");
  const char* const rgsz[] = {"12.5|m(DeltaTemp)", "7.25|m(DeltaTemp)"};
  for (auto _ : st) {
    // i & 1 alternates the two texts, so no assignment repeats the one just before it.
    for (int i = 0; i < kAssignments; ++i) pval->SetFromString(rgsz[i & 1], 1);
    benchmark::DoNotOptimize(pval->FetchDouble());
  }
  // With an iteration-invariant rate, the value becomes kAssignments × 1e-9 × iterations /
  // seconds. kInvert flips that into seconds per 1e-9 assignments, i.e. nanoseconds per
  // assignment.
  st.counters["ns_per_call"] = benchmark::Counter(
      static_cast<double>(kAssignments) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  pval->Release();
}
BENCHMARK(BM_SetFromString_CPValue)->Unit(benchmark::kMillisecond);

// Baseline for the same work done by hand: one strtod of the number and one IdFromString of the
// unit text per assignment. The sums keep both calls from being dropped.
void BM_SetFromString_StrtodUnitLookup(benchmark::State& st) {
  const char* const rgsz[] = {"12.5", "7.25"};
  const CPString strUnits("m");
  double dbSum = 0;
  unsigned long ulIds = 0;
  for (auto _ : st) {
    for (int i = 0; i < kAssignments; ++i) {
      dbSum += strtod(rgsz[i & 1], nullptr);
      ulIds += IdFromString(strUnits);
    }
    benchmark::DoNotOptimize(dbSum);
    benchmark::DoNotOptimize(ulIds);
  }
  st.counters["ns_per_call"] = benchmark::Counter(
      static_cast<double>(kAssignments) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SetFromString_StrtodUnitLookup)->Unit(benchmark::kMillisecond);

// --- Get and set through a proxy: 1M rounds of SetValue (double) and
// FetchDouble on one value.
constexpr int kProxyRounds = 1000000;

// Returns 0 + 1 + … + 999,999 = 499,999,500,000 when each fetch returns the value just set.
// Returning the sum keeps every round's work in use.
double GetSetRounds(CPValue* pval) {
  double dbSum = 0.0;
  for (int i = 0; i < kProxyRounds; ++i) {
    pval->SetValue(static_cast<double>(i));
    dbSum += pval->FetchDouble();
  }
  return dbSum;
}

void BM_GetSet_BoundProxy(benchmark::State& st) {
  auto* pprx = new TokenProxyValue();
  pprx->AddRef();
  // The token is created before the value is bound to the proxy.
  pprx->CreateToken();
  auto* pval = new CPValue();
  pval->AddRef();
  pval->BindToProxy(pprx);
  for (auto _ : st) benchmark::DoNotOptimize(GetSetRounds(pval));
  // Binding is undone with a null proxy before either reference is released.
  pval->BindToProxy(nullptr);
  pval->Release();
  pprx->Release();
}
BENCHMARK(BM_GetSet_BoundProxy)->Unit(benchmark::kMillisecond);

// Baseline: the same rounds on a value that was never bound to a proxy.
void BM_GetSet_Unbound(benchmark::State& st) {
  auto* pval = new CPValue();
  pval->AddRef();
  for (auto _ : st) benchmark::DoNotOptimize(GetSetRounds(pval));
  pval->Release();
}
BENCHMARK(BM_GetSet_Unbound)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, which runs every benchmark registered in this file.
BENCHMARK_MAIN();
