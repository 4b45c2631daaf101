// Value trees: building a tree of about 100k named values (depth 3, fan-out
// 46) and finding every leaf by its name path, CPValue (list and tree forms)
// side by side with boost::property_tree::ptree. The leaves are looked up
// in nested order (all leaves of one collection after another) and in one
// fixed shuffled order of all paths. Memory per leaf is reported as a
// counter (heap bytes in use after one untimed build / leaves).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <boost/property_tree/ptree.hpp>
#include <random>
#include <string>
#include <vector>

#include <palladin/baseobj/cpval.h>

using namespace palladin;

namespace {

constexpr int kFanOut = 46;
constexpr int kLeaves = kFanOut * kFanOut * kFanOut;

const std::vector<std::string>& Names() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> vn;
    for (int i = 0; i < kFanOut; ++i) vn.push_back("node" + std::to_string(i));
    return vn;
  }();
  return v;
}

// Every leaf path (i, j, k), in nested order or shuffled (fixed seed).
const std::vector<std::array<uint8_t, 3>>& Paths(bool bShuffled) {
  static const auto build = [](bool bShuffle) {
    std::vector<std::array<uint8_t, 3>> v;
    v.reserve(kLeaves);
    for (int i = 0; i < kFanOut; ++i)
      for (int j = 0; j < kFanOut; ++j)
        for (int k = 0; k < kFanOut; ++k)
          v.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(j), static_cast<uint8_t>(k)});
    if (bShuffle) std::shuffle(v.begin(), v.end(), std::mt19937(20261214));
    return v;
  };
  static const std::vector<std::array<uint8_t, 3>> vNested = build(false);
  static const std::vector<std::array<uint8_t, 3>> vShuffled = build(true);
  return bShuffled ? vShuffled : vNested;
}

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

CPValue* BuildOurs(uint8_t nForm) {
  const auto& vn = Names();
  CPValue* proot = new CPValue();
  proot->AddRef();
  proot->ConvertSublistRepresentation(nForm);
  for (int i = 0; i < kFanOut; ++i) {
    CPValue* p1 = new CPValue();
    p1->ConvertSublistRepresentation(nForm);
    proot->AddSubvalue(p1, vn[i].c_str(), 0);
    for (int j = 0; j < kFanOut; ++j) {
      CPValue* p2 = new CPValue();
      p2->ConvertSublistRepresentation(nForm);
      p1->AddSubvalue(p2, vn[j].c_str(), 0);
      for (int k = 0; k < kFanOut; ++k) p2->AddSubvalue(int32_t{k}, vn[k].c_str(), 0);
    }
  }
  return proot;
}

boost::property_tree::ptree BuildPeer() {
  const auto& vn = Names();
  boost::property_tree::ptree root;
  for (int i = 0; i < kFanOut; ++i) {
    auto& c1 = root.push_back({vn[i], {}})->second;
    for (int j = 0; j < kFanOut; ++j) {
      auto& c2 = c1.push_back({vn[j], {}})->second;
      for (int k = 0; k < kFanOut; ++k)
        c2.push_back({vn[k], boost::property_tree::ptree(std::to_string(k))});
    }
  }
  return root;
}

void BM_Build_CPValue(benchmark::State& st) {
  const uint8_t nForm = static_cast<uint8_t>(st.range(0));
  // Memory is taken once, outside the timed loop: mallinfo2 walks (and
  // first consolidates) the whole heap.
  const size_t nBefore = HeapInUse();
  CPValue* pMeasured = BuildOurs(nForm);
  const double dbPerLeaf = static_cast<double>(HeapInUse() - nBefore) / kLeaves;
  pMeasured->Release();
  for (auto _ : st) {
    CPValue* p = BuildOurs(nForm);
    st.PauseTiming();
    p->Release();
    st.ResumeTiming();
  }
  st.counters["bytes_per_leaf"] = dbPerLeaf;
}
BENCHMARK(BM_Build_CPValue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Build_Ptree(benchmark::State& st) {
  const size_t nBefore = HeapInUse();
  auto* ptMeasured = new boost::property_tree::ptree(BuildPeer());
  const double dbPerLeaf = static_cast<double>(HeapInUse() - nBefore) / kLeaves;
  delete ptMeasured;
  for (auto _ : st) {
    auto* pt = new boost::property_tree::ptree(BuildPeer());
    st.PauseTiming();
    delete pt;
    st.ResumeTiming();
  }
  st.counters["bytes_per_leaf"] = dbPerLeaf;
}
BENCHMARK(BM_Build_Ptree)->Unit(benchmark::kMillisecond);

// range(0): the sub-value form; range(1): 0 nested order, 1 shuffled.
void BM_Lookup_CPValue(benchmark::State& st) {
  const auto& vn = Names();
  const auto& vPaths = Paths(st.range(1) != 0);
  CPValue* proot = BuildOurs(static_cast<uint8_t>(st.range(0)));
  long lSum = 0;
  for (auto _ : st) {
    for (const auto& path : vPaths)
      lSum += proot->GetSubvalueByName(vn[path[0]].c_str())
                  ->GetSubvalueByName(vn[path[1]].c_str())
                  ->GetSubvalueByName(vn[path[2]].c_str())
                  ->FetchLong(0);
  }
  benchmark::DoNotOptimize(lSum);
  proot->Release();
}
BENCHMARK(BM_Lookup_CPValue)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// range(0): 0 nested order, 1 shuffled.
void BM_Lookup_Ptree(benchmark::State& st) {
  const auto& vn = Names();
  const auto& vPaths = Paths(st.range(0) != 0);
  const boost::property_tree::ptree root = BuildPeer();
  long lSum = 0;
  for (auto _ : st) {
    for (const auto& path : vPaths)
      lSum += static_cast<long>(root.find(vn[path[0]])
                                    ->second.find(vn[path[1]])
                                    ->second.find(vn[path[2]])
                                    ->second.data()
                                    .size());
  }
  benchmark::DoNotOptimize(lSum);
}
BENCHMARK(BM_Lookup_Ptree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
