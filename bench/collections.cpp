// Collections against peer containers, side by side in one binary.
//
//   Dict*     CPDictionary vs absl::flat_hash_map<std::string, void*>
//   DictLen*  the same by key length: 8-15, 20-40 and 64-128 bytes
//   DictNum*  CPDictionary numeric keys vs std::unordered_map<uint64_t, void*>
//   List*     CPList vs std::list<void*>
//
// Each pair runs the same work; compare the medians of ours/peer (see
// bench/README.md for the command and the goals).

#include <benchmark/benchmark.h>

#include <stdint.h>

#include <algorithm>
#include <list>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <palladin/cpcoll/cpdict.h>
#include <palladin/cpcoll/cplist.h>
#include <palladin/util/pstring.h>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>

using namespace palladin;

// The string-keyed peer rows all use this alias over absl::flat_hash_map; the numeric peer names
// std::unordered_map directly, so changing the alias leaves that row alone.
template <class K, class V>
using PeerMap = absl::flat_hash_map<K, V>;

namespace {

// Distinct keys of 9 to 14 characters, and a shuffled visiting order.
struct KeySet {
  // Key i as text; in every map it is stored with Value(i).
  std::vector<std::string> vstr;
  // Key i as a number drawn from the generator seeded with n, used by the DictNum rows only.
  std::vector<uint64_t> vul;
  // A permutation of 0 to n-1, so lookups visit the keys in an order unrelated to the order they
  // were inserted.
  std::vector<uint32_t> vnOrder;
};

// Builds the set for n on first use and caches it, so ours and peer at the same size search
// identical keys; the fixed seed makes runs repeatable, and a returned reference stays valid as
// other sizes are added because unordered_map never moves its elements.
const KeySet& Keys(size_t n) {
  static std::unordered_map<size_t, KeySet> s_mp;
  KeySet& ks = s_mp[n];
  if (ks.vstr.empty()) {
    std::mt19937_64 rng(n);
    for (size_t i = 0; i < n; ++i) {
      // The number is the product reduced below 10^10, so at most ten digits: i 1 gives
      // key-2654435761, 14 characters.
      ks.vstr.push_back("key-" + std::to_string(i * 2654435761ull % 10000000000ull));
      ks.vul.push_back(rng());
      ks.vnOrder.push_back(static_cast<uint32_t>(i));
    }
    // Shuffled with the same generator after the numeric keys were drawn, so the order too depends
    // on n alone.
    std::shuffle(ks.vnOrder.begin(), ks.vnOrder.end(), rng);
  }
  return ks;
}

// Distinct and never null for any i: i 0 gives 16, i 1 gives 32; the benchmarks only store and sum
// these values, never dereference them.
void* Value(size_t i) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1) * 16);
}

// Each size-driven row runs four times, with 256, 10000, 100000 and 1000000 keys.
void SizeArgs(benchmark::internal::Benchmark* b) {
  for (long n : {256L, 10000L, 100000L, 1000000L}) b->Arg(n);
}

// --- successful find by string key

void BM_DictFindString_Ours(benchmark::State& state) {
  // The map is filled before the timed loop; only the lookups below are measured.
  const KeySet& ks = Keys(static_cast<size_t>(state.range(0)));
  CPDictionary dct;
  for (size_t i = 0; i < ks.vstr.size(); ++i) dct.AddKeyString(ks.vstr[i].c_str(), Value(i));
  size_t j = 0, n = ks.vstr.size();
  for (auto _ : state) {
    // j follows vnOrder round and round, so over n iterations each key is looked up exactly once.
    benchmark::DoNotOptimize(dct.FindKeyString(ks.vstr[ks.vnOrder[j]].c_str()));
    if (++j == n) j = 0;
  }
}
BENCHMARK(BM_DictFindString_Ours)->Apply(SizeArgs);

void BM_DictFindString_Peer(benchmark::State& state) {
  const KeySet& ks = Keys(static_cast<size_t>(state.range(0)));
  PeerMap<std::string, void*> mp;
  for (size_t i = 0; i < ks.vstr.size(); ++i) mp.emplace(ks.vstr[i], Value(i));
  size_t j = 0, n = ks.vstr.size();
  for (auto _ : state) {
    // Every looked-up key was inserted above, so the iterator is never end() and reading
    // it->second is defined.
    auto it = mp.find(ks.vstr[ks.vnOrder[j]]);
    benchmark::DoNotOptimize(it->second);
    if (++j == n) j = 0;
  }
}
BENCHMARK(BM_DictFindString_Peer)->Apply(SizeArgs);

// The peer given the same input as ours: a terminated text (so it measures
// the length too), looked up without building a std::string.
void BM_DictFindCString_Peer(benchmark::State& state) {
  const KeySet& ks = Keys(static_cast<size_t>(state.range(0)));
  PeerMap<std::string, void*> mp;
  for (size_t i = 0; i < ks.vstr.size(); ++i) mp.emplace(ks.vstr[i], Value(i));
  size_t j = 0, n = ks.vstr.size();
  for (auto _ : state) {
    const char* sz = ks.vstr[ks.vnOrder[j]].c_str();
    // Hides the pointer from the optimiser, so string_view must measure the text with strlen on
    // each lookup instead of reusing a known length.
    benchmark::DoNotOptimize(sz);
    auto it = mp.find(absl::string_view(sz));
    benchmark::DoNotOptimize(it->second);
    if (++j == n) j = 0;
  }
}
BENCHMARK(BM_DictFindCString_Peer)->Apply(SizeArgs);

// The same lookups with CPString keys, whose CRC is cached.
void BM_DictFindCPString_Ours(benchmark::State& state) {
  const KeySet& ks = Keys(static_cast<size_t>(state.range(0)));
  CPDictionary dct;
  for (size_t i = 0; i < ks.vstr.size(); ++i) dct.AddKeyString(ks.vstr[i].c_str(), Value(i));
  std::vector<CPString> vstrKeys;
  vstrKeys.reserve(ks.vstr.size());
  for (const std::string& str : ks.vstr) vstrKeys.emplace_back(str.c_str());
  // The CRCs are computed here, before timing, so the loop measures lookups with each key's CRC
  // already at hand.
  for (CPString& str : vstrKeys) str._get_nCRC();
  size_t j = 0, n = ks.vstr.size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(dct.FindKeyString(&vstrKeys[ks.vnOrder[j]]));
    if (++j == n) j = 0;
  }
}
BENCHMARK(BM_DictFindCPString_Ours)->Apply(SizeArgs);

// --- building (and tearing down) a map of n string keys

void BM_DictBuild_Ours(benchmark::State& state) {
  const KeySet& ks = Keys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // A fresh map per iteration: its destruction at the end of the scope is timed along with the
    // inserts.
    CPDictionary dct;
    for (size_t i = 0; i < ks.vstr.size(); ++i) dct.AddKeyString(ks.vstr[i].c_str(), Value(i));
    benchmark::DoNotOptimize(dct.Length());
  }
  // Reports keys inserted per second: iterations times n, range(0) being the key count in these
  // rows.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DictBuild_Ours)->Apply(SizeArgs)->Unit(benchmark::kMillisecond);

void BM_DictBuild_Peer(benchmark::State& state) {
  const KeySet& ks = Keys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    PeerMap<std::string, void*> mp;
    for (size_t i = 0; i < ks.vstr.size(); ++i) mp.emplace(ks.vstr[i], Value(i));
    benchmark::DoNotOptimize(mp.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DictBuild_Peer)->Apply(SizeArgs)->Unit(benchmark::kMillisecond);

// --- finding and building by key length

// Key length classes of the DictLen rows: bytes from .. to (both included).
struct KeyLengths {
  size_t nFrom;
  size_t nTo;
};
constexpr KeyLengths kKeyLengths[] = {{8, 15}, {20, 40}, {64, 128}};

// n distinct keys of the class's lengths (uniform), and a shuffled visiting
// order. A key is letters of a small alphabet ending in its number, so
// equal-length keys share nothing systematic and every find compares the
// whole key.
struct LengthKeySet {
  std::vector<std::string> vstr;
  std::vector<uint32_t> vnOrder;
};

const LengthKeySet& LengthKeys(size_t nClass, size_t n) {
  static std::unordered_map<size_t, LengthKeySet> s_mp;
  // One cache slot per pair: class 1 with 10000 keys is slot 1000010007; pairs stay apart while n
  // is below the multiplier.
  LengthKeySet& ks = s_mp[nClass * 1000000007u + n];
  if (ks.vstr.empty()) {
    const KeyLengths& len = kKeyLengths[nClass];
    // Seeded per class and count, so each row pair sees its own repeatable keys.
    std::mt19937_64 rng(n * 31 + nClass);
    std::uniform_int_distribution<size_t> dLen(len.nFrom, len.nTo);
    for (size_t i = 0; i < n; ++i) {
      std::string strNumber = "/" + std::to_string(i);
      // The drawn length is raised to the suffix length, so a key always ends in its whole number.
      const size_t nLen = std::max(dLen(rng), strNumber.size());
      std::string str;
      str.reserve(nLen);
      while (str.size() + strNumber.size() < nLen) str += static_cast<char>('a' + rng() % 26);
      str += strNumber;
      ks.vstr.push_back(std::move(str));
      ks.vnOrder.push_back(static_cast<uint32_t>(i));
    }
    std::shuffle(ks.vnOrder.begin(), ks.vnOrder.end(), rng);
  }
  return ks;
}

// Arguments: key length class (0, 1, 2), number of keys.
void LengthArgs(benchmark::internal::Benchmark* b) {
  // Names the two arguments, so rows read as len:1/n:10000.
  b->ArgNames({"len", "n"});
  // Three length classes times two counts: six runs per row.
  for (long nClass : {0L, 1L, 2L})
    for (long n : {10000L, 1000000L}) b->Args({nClass, n});
}

const LengthKeySet& LengthKeysOf(const benchmark::State& state) {
  return LengthKeys(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
}

void BM_DictLenFind_Ours(benchmark::State& state) {
  const LengthKeySet& ks = LengthKeysOf(state);
  CPDictionary dct;
  for (size_t i = 0; i < ks.vstr.size(); ++i) dct.AddKeyString(ks.vstr[i].c_str(), Value(i));
  size_t j = 0, n = ks.vstr.size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(dct.FindKeyString(ks.vstr[ks.vnOrder[j]].c_str()));
    if (++j == n) j = 0;
  }
}
BENCHMARK(BM_DictLenFind_Ours)->Apply(LengthArgs);

void BM_DictLenFind_Peer(benchmark::State& state) {
  const LengthKeySet& ks = LengthKeysOf(state);
  PeerMap<std::string, void*> mp;
  for (size_t i = 0; i < ks.vstr.size(); ++i) mp.emplace(ks.vstr[i], Value(i));
  size_t j = 0, n = ks.vstr.size();
  for (auto _ : state) {
    auto it = mp.find(ks.vstr[ks.vnOrder[j]]);
    benchmark::DoNotOptimize(it->second);
    if (++j == n) j = 0;
  }
}
BENCHMARK(BM_DictLenFind_Peer)->Apply(LengthArgs);

// The peer with ours' input: a terminated text, its length measured.
void BM_DictLenFindCString_Peer(benchmark::State& state) {
  const LengthKeySet& ks = LengthKeysOf(state);
  PeerMap<std::string, void*> mp;
  for (size_t i = 0; i < ks.vstr.size(); ++i) mp.emplace(ks.vstr[i], Value(i));
  size_t j = 0, n = ks.vstr.size();
  for (auto _ : state) {
    const char* sz = ks.vstr[ks.vnOrder[j]].c_str();
    benchmark::DoNotOptimize(sz);
    auto it = mp.find(absl::string_view(sz));
    benchmark::DoNotOptimize(it->second);
    if (++j == n) j = 0;
  }
}
BENCHMARK(BM_DictLenFindCString_Peer)->Apply(LengthArgs);

void BM_DictLenBuild_Ours(benchmark::State& state) {
  const LengthKeySet& ks = LengthKeysOf(state);
  for (auto _ : state) {
    CPDictionary dct;
    for (size_t i = 0; i < ks.vstr.size(); ++i) dct.AddKeyString(ks.vstr[i].c_str(), Value(i));
    benchmark::DoNotOptimize(dct.Length());
  }
  // range(1) here, because range(0) is the length class in these rows.
  state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_DictLenBuild_Ours)->Apply(LengthArgs)->Unit(benchmark::kMillisecond);

void BM_DictLenBuild_Peer(benchmark::State& state) {
  const LengthKeySet& ks = LengthKeysOf(state);
  for (auto _ : state) {
    PeerMap<std::string, void*> mp;
    for (size_t i = 0; i < ks.vstr.size(); ++i) mp.emplace(ks.vstr[i], Value(i));
    benchmark::DoNotOptimize(mp.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_DictLenBuild_Peer)->Apply(LengthArgs)->Unit(benchmark::kMillisecond);

// --- successful find by numeric key

void BM_DictNumFind_Ours(benchmark::State& state) {
  const KeySet& ks = Keys(static_cast<size_t>(state.range(0)));
  CPDictionary dct;
  for (size_t i = 0; i < ks.vul.size(); ++i) dct.AddKeyNum(ks.vul[i], Value(i));
  size_t j = 0, n = ks.vul.size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(dct.FindKeyNum(ks.vul[ks.vnOrder[j]]));
    if (++j == n) j = 0;
  }
}
BENCHMARK(BM_DictNumFind_Ours)->Apply(SizeArgs);

void BM_DictNumFind_Peer(benchmark::State& state) {
  const KeySet& ks = Keys(static_cast<size_t>(state.range(0)));
  std::unordered_map<uint64_t, void*> mp;
  for (size_t i = 0; i < ks.vul.size(); ++i) mp.emplace(ks.vul[i], Value(i));
  size_t j = 0, n = ks.vul.size();
  for (auto _ : state) {
    auto it = mp.find(ks.vul[ks.vnOrder[j]]);
    benchmark::DoNotOptimize(it->second);
    if (++j == n) j = 0;
  }
}
BENCHMARK(BM_DictNumFind_Peer)->Apply(SizeArgs);

// --- list: add n elements, then walk them once

constexpr long kListSize = 1000000;

// Each iteration builds a million-element list, walks it and destroys it at scope end, all timed.
void BM_ListAddWalk_Ours(benchmark::State& state) {
  for (auto _ : state) {
    CPList lst;
    for (long i = 0; i < kListSize; ++i) lst.Add(Value(static_cast<size_t>(i)));
    uintptr_t ulSum = 0;
    // The loop ends on a null cursor, so it needs Next to leave the cursor null past the last
    // element.
    for (lst.GotoTop(); lst._get_pbktCursor() != nullptr; lst.Next())
      ulSum += reinterpret_cast<uintptr_t>(lst.Retrieve());
    benchmark::DoNotOptimize(ulSum);
  }
}
BENCHMARK(BM_ListAddWalk_Ours)->Unit(benchmark::kMillisecond);

void BM_ListAddWalk_Peer(benchmark::State& state) {
  for (auto _ : state) {
    std::list<void*> lst;
    for (long i = 0; i < kListSize; ++i) lst.push_back(Value(static_cast<size_t>(i)));
    uintptr_t ulSum = 0;
    for (void* pv : lst) ulSum += reinterpret_cast<uintptr_t>(pv);
    benchmark::DoNotOptimize(ulSum);
  }
}
BENCHMARK(BM_ListAddWalk_Peer)->Unit(benchmark::kMillisecond);

// --- list: RetrieveIDX (0 .. n-1) against a plain cursor walk

CPList& SharedList() {
  // Built once on first use and kept until the process ends, so the two walk rows below share one
  // list and neither times its building.
  static CPList* s_plst = [] {
    auto* plst = new CPList();
    for (long i = 0; i < kListSize; ++i) plst->Add(Value(static_cast<size_t>(i)));
    return plst;
  }();
  return *s_plst;
}

void BM_ListWalk_Ours(benchmark::State& state) {
  CPList& lst = SharedList();
  for (auto _ : state) {
    uintptr_t ulSum = 0;
    for (lst.GotoTop(); lst._get_pbktCursor() != nullptr; lst.Next())
      ulSum += reinterpret_cast<uintptr_t>(lst.Retrieve());
    benchmark::DoNotOptimize(ulSum);
  }
}
BENCHMARK(BM_ListWalk_Ours)->Unit(benchmark::kMillisecond);

// Reads the same list by index instead of by cursor; on the same million elements both rows sum to
// 16 × 500000500000 = 8000008000000, a check that they read the same values.
void BM_ListRetrieveIDX_Ours(benchmark::State& state) {
  CPList& lst = SharedList();
  for (auto _ : state) {
    uintptr_t ulSum = 0;
    const unsigned long n = lst.Length();
    for (unsigned long i = 0; i < n; ++i) ulSum += reinterpret_cast<uintptr_t>(lst.RetrieveIDX(i));
    benchmark::DoNotOptimize(ulSum);
  }
}
BENCHMARK(BM_ListRetrieveIDX_Ours)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every row registered above; the benchmark library's command-line flags
// pick and repeat rows.
BENCHMARK_MAIN();
