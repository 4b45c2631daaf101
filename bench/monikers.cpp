// Monikers: scanning and printing moniker texts against
// nlohmann::json_pointer parsing and printing the same paths, and following
// 4-step name/index paths over a value tree of 100k values (as text, and
// as monikers scanned beforehand) against boost::property_tree's
// get_child with the same path.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/mnkr.h>

using namespace palladin;

namespace {

// Number of moniker texts and of JSON pointers scanned and printed per iteration.
constexpr int kTexts = 100000;

// prefix followed by n.
std::string Named(const char* szPrefix, int n) {
  std::string str(szPrefix);
  str += std::to_string(n);
  return str;
}

// Moniker texts of the two shapes and the equivalent JSON pointers.
struct Texts {
  std::vector<std::string> vMoniker;
  std::vector<std::string> vPointer;
};

// Built once. Even i gives "<obj0>->x0:y0[0]" with pointer "/obj0/x0/y0/0"; odd i gives
// "[obj1:b]->x1:y1[1]:e" with pointer "/obj1:b/x1/y1/1/e".
const Texts& ScanTexts() {
  static const Texts t = [] {
    Texts r;
    // Built by appending (GCC 12 warns wrongly about chains of operator+).
    const auto Join = [](std::initializer_list<std::string> l) {
      std::string str;
      for (const std::string& s : l) str += s;
      return str;
    };
    for (int i = 0; i < kTexts; ++i) {
      const std::string a = Named("obj", i % 97);
      const std::string x = Named("x", i % 13);
      const std::string y = Named("y", i % 31);
      const std::string n = std::to_string(i % 50);
      if (i % 2 == 0) {
        r.vMoniker.push_back(Join({"<", a, ">->", x, ":", y, "[", n, "]"}));
        r.vPointer.push_back(Join({"/", a, "/", x, "/", y, "/", n}));
      } else {
        r.vMoniker.push_back(Join({"[", a, ":b]->", x, ":", y, "[", n, "]:e"}));
        r.vPointer.push_back(Join({"/", a, ":b/", x, "/", y, "/", n, "/e"}));
      }
    }
    return r;
  }();
  return t;
}

void BM_ScanPrint_Moniker(benchmark::State& st) {
  Exception::_set_bDisableMessageBoxes(1);
  const Texts& t = ScanTexts();
  size_t nTotal = 0;
  for (auto _ : st) {
    // One moniker object serves every text in an iteration, scanned again for each one.
    PalladinMoniker mnk;
    for (const std::string& str : t.vMoniker) {
      mnk.Scan(str.c_str());
      // The printed lengths are summed so the work cannot be dropped; the sum is passed to
      // DoNotOptimize only after the loop.
      nTotal += mnk.BuildMonikerString().Length();
    }
  }
  benchmark::DoNotOptimize(nTotal);
  // Each iteration counts as 100,000 items, one per text.
  st.SetItemsProcessed(st.iterations() * kTexts);
}
BENCHMARK(BM_ScanPrint_Moniker)->Unit(benchmark::kMillisecond);

void BM_ScanPrint_JsonPointer(benchmark::State& st) {
  const Texts& t = ScanTexts();
  size_t nTotal = 0;
  for (auto _ : st) {
    for (const std::string& str : t.vPointer) {
      // Every pointer starts with '/' and holds no '~', so the constructor, which throws on a
      // malformed pointer, never throws here.
      const nlohmann::json::json_pointer ptr(str);
      nTotal += ptr.to_string().size();
    }
  }
  benchmark::DoNotOptimize(nTotal);
  st.SetItemsProcessed(st.iterations() * kTexts);
}
BENCHMARK(BM_ScanPrint_JsonPointer)->Unit(benchmark::kMillisecond);

// The tree: 10 x 10 x 10 named levels, then 100 values per leaf
// collection (101,111 values). Paths: aI:bJ:cK[N], in ptree form
// aI.bJ.cK.N.
constexpr int kFan = 10;
constexpr int kLeafValues = 100;
// Number of random paths followed per iteration.
constexpr int kPaths = 10000;

struct Paths {
  std::vector<std::string> vMoniker;
  std::vector<std::string> vPtree;
};

const Paths& FollowPaths() {
  static const Paths p = [] {
    Paths r;
    uint32_t ul = 12345;
    // A linear congruential step with a fixed seed; bits 8 and up, taken mod n, give 0..n-1, drawn
    // for a, b, c and the index in that order.
    const auto Next = [&ul](int n) {
      ul = ul * 1103515245u + 12345u;
      return static_cast<int>((ul >> 8) % static_cast<uint32_t>(n));
    };
    for (int i = 0; i < kPaths; ++i) {
      const std::string a = Named("a", Next(kFan));
      const std::string b = Named("b", Next(kFan));
      const std::string c = Named("c", Next(kFan));
      const std::string n = std::to_string(Next(kLeafValues));
      // For draws 3, 7, 0 and 42 this builds "a3:b7:c0[42]" and, below, "a3.b7.c0.42".
      std::string strMoniker = a;
      for (const std::string& str :
           {std::string(":"), b, std::string(":"), c, std::string("["), n, std::string("]")})
        strMoniker += str;
      std::string strPtree = a;
      for (const std::string& str : {std::string("."), b, std::string("."), c, std::string("."), n})
        strPtree += str;
      r.vMoniker.push_back(strMoniker);
      r.vPtree.push_back(strPtree);
    }
    return r;
  }();
  return p;
}

CPValue* BuildValueTree() {
  // The root gets one reference here, which the caller gives back with Release after timing.
  CPValue* proot = new CPValue();
  proot->AddRef();
  for (int i = 0; i < kFan; ++i) {
    // AddSubvalue returns the new child, which becomes the parent of the next level.
    CPValue* pa = proot->AddSubvalue(new CPValue(), Named("a", i).c_str(), 0);
    for (int j = 0; j < kFan; ++j) {
      CPValue* pb = pa->AddSubvalue(new CPValue(), Named("b", j).c_str(), 0);
      for (int k = 0; k < kFan; ++k) {
        CPValue* pc = pb->AddSubvalue(new CPValue(), Named("c", k).c_str(), 0);
        // The leaf collections get unnamed int32 values 0 to 99, added in that order.
        for (int n = 0; n < kLeafValues; ++n) pc->AddSubvalue(int32_t{n}, nullptr, 0);
      }
    }
  }
  return proot;
}

boost::property_tree::ptree BuildPtree() {
  boost::property_tree::ptree root;
  for (int i = 0; i < kFan; ++i) {
    // push_back returns an iterator, and ->second is the new child tree, so each level fills the
    // node just added.
    auto& ta = root.push_back({Named("a", i), {}})->second;
    for (int j = 0; j < kFan; ++j) {
      auto& tb = ta.push_back({Named("b", j), {}})->second;
      for (int k = 0; k < kFan; ++k) {
        auto& tc = tb.push_back({Named("c", k), {}})->second;
        for (int n = 0; n < kLeafValues; ++n)
          tc.push_back({std::to_string(n), boost::property_tree::ptree(std::to_string(n))});
      }
    }
  }
  return root;
}

void BM_FollowText_CPValue(benchmark::State& st) {
  const Paths& p = FollowPaths();
  CPValue* proot = BuildValueTree();
  long lSum = 0;
  for (auto _ : st) {
    for (const std::string& str : p.vMoniker)
      lSum += static_cast<CPValue*>(proot->FollowPath(str.c_str(), 0, 0))->FetchLong(0);
  }
  benchmark::DoNotOptimize(lSum);
  proot->Release();
  st.SetItemsProcessed(st.iterations() * kPaths);
}
BENCHMARK(BM_FollowText_CPValue)->Unit(benchmark::kMillisecond);

void BM_FollowScanned_CPValue(benchmark::State& st) {
  const Paths& p = FollowPaths();
  CPValue* proot = BuildValueTree();
  // Each path is scanned once against the root before timing, so the loop measures following
  // alone.
  std::vector<PMoniker> vmnk(p.vMoniker.size());
  for (size_t i = 0; i < vmnk.size(); ++i) vmnk[i].ScanPath(p.vMoniker[i].c_str(), proot);
  long lSum = 0;
  for (auto _ : st) {
    for (PMoniker& mnk : vmnk)
      lSum += static_cast<CPValue*>(proot->FollowPath(&mnk, 0, 0))->FetchLong(0);
  }
  benchmark::DoNotOptimize(lSum);
  // The scanned monikers are destroyed before the root's reference is released.
  vmnk.clear();
  proot->Release();
  st.SetItemsProcessed(st.iterations() * kPaths);
}
BENCHMARK(BM_FollowScanned_CPValue)->Unit(benchmark::kMillisecond);

void BM_GetChild_Ptree(benchmark::State& st) {
  const Paths& p = FollowPaths();
  // get_child throws ptree_bad_path on a missing path; every generated path exists.
  const boost::property_tree::ptree root = BuildPtree();
  long lSum = 0;
  for (auto _ : st) {
    for (const std::string& str : p.vPtree)
      lSum += static_cast<long>(root.get_child(str).data().size());
  }
  benchmark::DoNotOptimize(lSum);
  st.SetItemsProcessed(st.iterations() * kPaths);
}
BENCHMARK(BM_GetChild_Ptree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
