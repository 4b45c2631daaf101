// Value trees: building a tree of about 100k named values (depth 3, fan-out
// 46) and finding every leaf by its name path, CPValue (list and tree forms)
// side by side with boost::property_tree::ptree. Memory per leaf is
// reported as a counter (heap bytes in use after one untimed build / leaves).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <boost/property_tree/ptree.hpp>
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

void BM_Lookup_CPValue(benchmark::State& st) {
  const auto& vn = Names();
  CPValue* proot = BuildOurs(static_cast<uint8_t>(st.range(0)));
  long lSum = 0;
  for (auto _ : st) {
    for (int i = 0; i < kFanOut; ++i)
      for (int j = 0; j < kFanOut; ++j)
        for (int k = 0; k < kFanOut; ++k)
          lSum += proot->GetSubvalueByName(vn[i].c_str())
                      ->GetSubvalueByName(vn[j].c_str())
                      ->GetSubvalueByName(vn[k].c_str())
                      ->FetchLong(0);
  }
  benchmark::DoNotOptimize(lSum);
  proot->Release();
}
BENCHMARK(BM_Lookup_CPValue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Lookup_Ptree(benchmark::State& st) {
  const auto& vn = Names();
  const boost::property_tree::ptree root = BuildPeer();
  long lSum = 0;
  for (auto _ : st) {
    for (int i = 0; i < kFanOut; ++i)
      for (int j = 0; j < kFanOut; ++j)
        for (int k = 0; k < kFanOut; ++k)
          lSum += static_cast<long>(
              root.find(vn[i])->second.find(vn[j])->second.find(vn[k])->second.data().size());
  }
  benchmark::DoNotOptimize(lSum);
}
BENCHMARK(BM_Lookup_Ptree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
