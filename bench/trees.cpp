// Trees and the object cache against peer containers, side by side in one
// binary.
//
//   TreeInsert*, TreeFind*, TreeWalk*   CPTree numeric keys (_Ours) vs
//                                       std::map<uint64_t, void*> (_Peer) and
//                                       absl::btree_map<uint64_t, void*>
//                                       (_BTree), 1M keys inserted in random
//                                       order, or ascending (*Asc*)
//   TreeMemory*                         resident bytes per entry of the same
//                                       three at 1M keys (counter
//                                       bytes_per_entry), each measured in a
//                                       fresh process
//   TreeMerge*                          CPTree::Merge of two 500k trees vs
//                                       std::merge of two std::maps into a
//                                       vector
//   TreeString*                         AddKeyString/FindKeyString at 100k
//                                       vs std::map<std::string, void*>
//   CacheHit_Ours / CacheHit_Dict       CreateableCache::Find hit vs
//                                       CPDictionary::FindKeyNum, 10k keys
//   CacheHitString_Ours / _Dict         the same with 10k text keys
//                                       (FindKeyString), same visiting order
//   CacheLRUAdd                         adds of new keys to a full LRU
//                                       cache (evicting) at bounds 1k, 10k,
//                                       100k: the cost per add must not grow
//                                       with the bound
//
// Compare the medians of ours/peer (see bench/README.md).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <palladin/baseobj/cxcache.h>
#include <palladin/cpcoll/btree.h>
#include <palladin/cpcoll/cpdict.h>

#include <absl/container/btree_map.h>

using namespace palladin;

namespace {

// 1,000,000 keys for the numeric benchmarks; the merge inputs take half of it each, 500,000.
constexpr size_t kTreeKeys = 1000000;
constexpr size_t kStringKeys = 100000;

// Values are never null and are multiples of 16: index 0 gives 16 and index 1 gives 32, so each
// found entry adds a nonzero amount to the sums.
void* Value(size_t i) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1) * 16);
}

// Distinct random keys and a shuffled visiting order.
struct NumKeys {
  // The keys in random order, each distinct.
  std::vector<uint64_t> vul;
  // Indices into vul, 0 to n-1 shuffled, giving the order in which finds visit the keys.
  std::vector<uint32_t> vnOrder;
};

// Builds the key set for one (count, seed) pair once and keeps it in a static map, so later calls
// with the same pair return the same reference; std::map nodes do not move when other pairs are
// added.
const NumKeys& Keys(size_t n, uint64_t ulSeed) {
  static std::map<std::pair<size_t, uint64_t>, NumKeys> s_mp;
  NumKeys& ks = s_mp[{n, ulSeed}];
  if (ks.vul.empty()) {
    // The seed mixes both inputs: count 10,000 with seed 4 gives 4,010,012.
    std::mt19937_64 rng(ulSeed * 1000003 + n);
    std::vector<uint64_t> v;
    // Draw, sort and drop duplicates until exactly n distinct keys remain; each pass only draws
    // the shortfall.
    while (v.size() < n) {
      // The shift keeps every key below 2^63, so the casts to long in the cache benchmarks stay
      // non-negative on a 64-bit long.
      for (size_t i = v.size(); i < n; ++i) v.push_back(rng() >> 1);
      std::sort(v.begin(), v.end());
      v.erase(std::unique(v.begin(), v.end()), v.end());
    }
    // Sorting left the keys ascending; this shuffle restores a random insertion order.
    std::shuffle(v.begin(), v.end(), rng);
    ks.vul = v;
    for (size_t i = 0; i < n; ++i) ks.vnOrder.push_back(static_cast<uint32_t>(i));
    std::shuffle(ks.vnOrder.begin(), ks.vnOrder.end(), rng);
  }
  return ks;
}

// --- Numeric keys at 1M: the tree, std::map and absl::btree_map through one
// adapter each, for both insertion orders. Finds always visit the keys in
// a shuffled order; the walk goes through every element in key order.

enum Order { kRandom = 0, kAscending = 1 };

// The keys in insertion order: random, or the same keys sorted.
const std::vector<uint64_t>& InsertKeys(Order eOrder) {
  static std::vector<uint64_t> s_vulAsc;
  // The random order is the key vector of Keys(kTreeKeys, 1) itself, so both orders hold the same
  // key set.
  if (eOrder == kRandom) return Keys(kTreeKeys, 1).vul;
  // The sorted copy is made once, on the first ascending request.
  if (s_vulAsc.empty()) {
    s_vulAsc = Keys(kTreeKeys, 1).vul;
    std::sort(s_vulAsc.begin(), s_vulAsc.end());
  }
  return s_vulAsc;
}

struct OursTree {
  CPTree tree;
  void Insert(uint64_t ul, void* pv) { tree.AddKeyNum(ul, pv); }
  void* Find(uint64_t ul) { return tree.FindKeyNum(ul); }
  // The cursor walk (GotoTop, Next, Retrieve).
  uintptr_t Walk() {
    uintptr_t ulSum = 0;
    // The loop runs while GotoTop and then Next return nonzero, summing the value at each cursor
    // position.
    for (int16_t b = tree.GotoTop(); b; b = static_cast<int16_t>(tree.Next()))
      ulSum += reinterpret_cast<uintptr_t>(tree.Retrieve());
    return ulSum;
  }
  size_t Size() const { return tree.Length(); }
};

template <class Map>
struct PeerTree {
  Map map;
  void Insert(uint64_t ul, void* pv) { map.emplace(ul, pv); }
  // Dereferences the result without an end check, so the key must be present; BM_NumFind only
  // looks up inserted keys.
  void* Find(uint64_t ul) { return map.find(ul)->second; }
  uintptr_t Walk() {
    uintptr_t ulSum = 0;
    for (const auto& kv : map) ulSum += reinterpret_cast<uintptr_t>(kv.second);
    return ulSum;
  }
  size_t Size() const { return map.size(); }
};
using StdTree = PeerTree<std::map<uint64_t, void*>>;
using BTree = PeerTree<absl::btree_map<uint64_t, void*>>;

template <class T>
void Fill(T* pt, Order eOrder) {
  const std::vector<uint64_t>& vul = InsertKeys(eOrder);
  // Each value follows its insertion index, so random and ascending fills give the same keys
  // different values.
  for (size_t i = 0; i < vul.size(); ++i) pt->Insert(vul[i], Value(i));
}

// 1M inserts into an empty tree (destruction not timed).
template <class T>
void BM_NumInsert(benchmark::State& st, Order eOrder) {
  // Builds the keys, and for ascending also sorts them, before timing starts.
  InsertKeys(eOrder);
  for (auto _ : st) {
    // On the heap so that the destructor can run with timing paused.
    T* pt = new T();
    Fill(pt, eOrder);
    benchmark::DoNotOptimize(pt->Size());
    st.PauseTiming();
    delete pt;
    st.ResumeTiming();
  }
}

// 1M successful finds in shuffled order.
template <class T>
void BM_NumFind(benchmark::State& st, Order eOrder) {
  // Finds use the random-order vector and its shuffled indices for both fills, since both trees
  // hold the same keys.
  const NumKeys& ks = Keys(kTreeKeys, 1);
  auto pt = std::make_unique<T>();
  Fill(pt.get(), eOrder);
  for (auto _ : st) {
    uintptr_t ulSum = 0;
    for (uint32_t n : ks.vnOrder) ulSum += reinterpret_cast<uintptr_t>(pt->Find(ks.vul[n]));
    benchmark::DoNotOptimize(ulSum);
  }
}

// In-order walk of 1M.
template <class T>
void BM_NumWalk(benchmark::State& st, Order eOrder) {
  auto pt = std::make_unique<T>();
  Fill(pt.get(), eOrder);
  for (auto _ : st) benchmark::DoNotOptimize(pt->Walk());
}

void BM_TreeWalkForEach_Ours(benchmark::State& st) {
  const NumKeys& ks = Keys(kTreeKeys, 1);
  CPTree tree;
  // The same keys and values as Fill with kRandom.
  for (size_t i = 0; i < kTreeKeys; ++i) tree.AddKeyNum(ks.vul[i], Value(i));
  for (auto _ : st) {
    uintptr_t ulSum = 0;
    // The captureless lambda converts to a plain function pointer; ulSum reaches it through the
    // context pointer.
    tree.ForEach(
        [](void* pv, void* pvSum) {
          *static_cast<uintptr_t*>(pvSum) += reinterpret_cast<uintptr_t>(pv);
        },
        &ulSum);
    benchmark::DoNotOptimize(ulSum);
  }
}
BENCHMARK(BM_TreeWalkForEach_Ours)->Unit(benchmark::kMillisecond);

// Memory per entry: a fresh process (this program, started again with
// --tree-memory=KIND,ORDER) reads its resident size, fills one structure
// with 1M keys and reads it again; the growth over the keys is reported as
// the counter bytes_per_entry. A fresh process keeps memory that earlier
// benchmarks freed out of the figure. Kinds: 0 ours, 1 std::map, 2
// absl::btree_map.

size_t ResidentBytes() {
  // statm gives sizes in pages, total first and resident second; the "e" mode, a glibc extension,
  // opens the file close-on-exec.
  FILE* pf = fopen("/proc/self/statm", "re");
  if (pf == nullptr) return 0;
  unsigned long ulSize = 0;
  unsigned long ulResident = 0;
  int n = fscanf(pf, "%lu %lu", &ulSize, &ulResident);
  fclose(pf);
  // Returns 0 on any open, read or parse failure.
  return n == 2 ? ulResident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

template <class T>
double MeasureMemory(Order eOrder) {
  // The keys are made before the first reading, so their vectors stay out of the growth.
  InsertKeys(eOrder);
  size_t nBefore = ResidentBytes();
  auto pt = std::make_unique<T>();
  Fill(pt.get(), eOrder);
  size_t nAfter = ResidentBytes();
  benchmark::DoNotOptimize(pt->Size());
  // The growth includes allocator slack and whole pages: for example, 48,000,000 bytes over
  // 1,000,000 entries prints 48.00.
  return static_cast<double>(nAfter - nBefore) / static_cast<double>(pt->Size());
}

// The child's side: prints the bytes per entry. 0 when the argument is not
// a memory request.
int RunMemoryChild(const char* szArg) {
  int nKind = 0;
  int nOrder = 0;
  // Anything other than two parsed numbers, such as a benchmark flag, returns 0 and leaves the
  // process in normal mode.
  if (sscanf(szArg, "--tree-memory=%d,%d", &nKind, &nOrder) != 2) return 0;
  Order eOrder = nOrder == 0 ? kRandom : kAscending;
  // Kind 0 is ours, 1 is std::map and any other value is absl::btree_map.
  double db = nKind == 0
                  ? MeasureMemory<OursTree>(eOrder)
                  : (nKind == 1 ? MeasureMemory<StdTree>(eOrder) : MeasureMemory<BTree>(eOrder));
  printf("%.2f\n", db);
  // Nonzero tells main to exit before registering or running benchmarks.
  return 1;
}

void BM_NumMemory(benchmark::State& st, int nKind, Order eOrder) {
  double dbBytes = -1;
  for (auto _ : st) {
    int rgfd[2];
    // Close-on-exec keeps both pipe ends out of the child's new program; only the dup2 copy on
    // stdout survives the exec, since dup2 does not carry the flag over.
    if (pipe2(rgfd, O_CLOEXEC) != 0) {
      st.SkipWithError("pipe2");
      return;
    }
    char szArg[64];
    snprintf(szArg, sizeof szArg, "--tree-memory=%d,%d", nKind, static_cast<int>(eOrder));
    pid_t pid = fork();
    if (pid == 0) {
      dup2(rgfd[1], 1);
      // argv[1] is the request, so the child's main sees argc 2 and takes the memory path.
      execl("/proc/self/exe", "bench_trees", szArg, static_cast<char*>(nullptr));
      // Reached only if exec fails; status 127 makes the parent skip the benchmark.
      _exit(127);
    }
    // The parent drops its write end so that read sees end-of-file if the child exits without
    // printing.
    close(rgfd[1]);
    char szOut[64] = {};
    // One read covers the short printed line; a failed fork (pid -1) counts as no output.
    ssize_t nRead = pid > 0 ? read(rgfd[0], szOut, sizeof szOut - 1) : -1;
    close(rgfd[0]);
    int nStatus = 0;
    if (pid > 0) waitpid(pid, &nStatus, 0);
    // Missing output or any abnormal or nonzero exit skips the benchmark instead of reporting a
    // figure.
    if (nRead <= 0 || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
      st.SkipWithError("memory child failed");
      return;
    }
    dbBytes = strtod(szOut, nullptr);
  }
  // Iterations(1) makes the loop run once, so this is the one child's figure.
  st.counters["bytes_per_entry"] = dbBytes;
}

void RegisterNumeric() {
  struct Row {
    const char* szName;
    Order eOrder;
  };
  // Name infix and order for each pass: "" for random and "Asc" for ascending, giving names such
  // as BM_TreeFindAsc_BTree.
  const Row rgrow[] = {{"", kRandom}, {"Asc", kAscending}};
  for (const Row& row : rgrow) {
    std::string str = row.szName;
    Order e = row.eOrder;
    // Applies the millisecond unit to each registration passed to it.
    auto ms = [](benchmark::internal::Benchmark* pb) { pb->Unit(benchmark::kMillisecond); };
    // The trailing argument is passed to the benchmark function's Order parameter.
    ms(benchmark::RegisterBenchmark(("BM_TreeInsert" + str + "_Ours").c_str(),
                                    BM_NumInsert<OursTree>, e));
    ms(benchmark::RegisterBenchmark(("BM_TreeInsert" + str + "_Peer").c_str(),
                                    BM_NumInsert<StdTree>, e));
    ms(benchmark::RegisterBenchmark(("BM_TreeInsert" + str + "_BTree").c_str(), BM_NumInsert<BTree>,
                                    e));
    ms(benchmark::RegisterBenchmark(("BM_TreeFind" + str + "_Ours").c_str(), BM_NumFind<OursTree>,
                                    e));
    ms(benchmark::RegisterBenchmark(("BM_TreeFind" + str + "_Peer").c_str(), BM_NumFind<StdTree>,
                                    e));
    ms(benchmark::RegisterBenchmark(("BM_TreeFind" + str + "_BTree").c_str(), BM_NumFind<BTree>,
                                    e));
    ms(benchmark::RegisterBenchmark(("BM_TreeWalk" + str + "_Ours").c_str(), BM_NumWalk<OursTree>,
                                    e));
    ms(benchmark::RegisterBenchmark(("BM_TreeWalk" + str + "_Peer").c_str(), BM_NumWalk<StdTree>,
                                    e));
    ms(benchmark::RegisterBenchmark(("BM_TreeWalk" + str + "_BTree").c_str(), BM_NumWalk<BTree>,
                                    e));
    const char* rgszKind[] = {"_Ours", "_Peer", "_BTree"};
    // Memory runs keep the default unit and one iteration each, so each one forks a single child.
    for (int nKind = 0; nKind < 3; ++nKind)
      benchmark::RegisterBenchmark(("BM_TreeMemory" + str + rgszKind[nKind]).c_str(), BM_NumMemory,
                                   nKind, e)
          ->Iterations(1);
  }
}

// --- Merge of two 500k trees (building the inputs not timed)

void BM_TreeMerge_Ours(benchmark::State& st) {
  // Seeds 2 and 3 give two separately drawn sets of 500,000 keys; nothing keeps a key from
  // occurring in both.
  const NumKeys& ka = Keys(kTreeKeys / 2, 2);
  const NumKeys& kb = Keys(kTreeKeys / 2, 3);
  for (auto _ : st) {
    st.PauseTiming();
    // Both trees are rebuilt on each iteration with timing paused, so every Merge gets fresh
    // inputs and only Merge itself is timed.
    CPTree* pa = new CPTree();
    CPTree* pb = new CPTree();
    for (size_t i = 0; i < ka.vul.size(); ++i) pa->AddKeyNum(ka.vul[i], Value(i));
    for (size_t i = 0; i < kb.vul.size(); ++i) pb->AddKeyNum(kb.vul[i], Value(i));
    st.ResumeTiming();
    pa->Merge(pb);
    benchmark::DoNotOptimize(pa->Length());
    st.PauseTiming();
    delete pa;
    delete pb;
    st.ResumeTiming();
  }
}
BENCHMARK(BM_TreeMerge_Ours)->Unit(benchmark::kMillisecond);

void BM_TreeMerge_Peer(benchmark::State& st) {
  const NumKeys& ka = Keys(kTreeKeys / 2, 2);
  const NumKeys& kb = Keys(kTreeKeys / 2, 3);
  for (auto _ : st) {
    st.PauseTiming();
    auto* pa = new std::map<uint64_t, void*>();
    auto* pb = new std::map<uint64_t, void*>();
    for (size_t i = 0; i < ka.vul.size(); ++i) pa->emplace(ka.vul[i], Value(i));
    for (size_t i = 0; i < kb.vul.size(); ++i) pb->emplace(kb.vul[i], Value(i));
    st.ResumeTiming();
    std::vector<std::pair<uint64_t, void*>> v;
    // Reserved up front so that vector growth is not part of the merge time.
    v.reserve(pa->size() + pb->size());
    // Compares keys only; the result is a flat vector of pairs, not a map.
    std::merge(pa->begin(), pa->end(), pb->begin(), pb->end(), std::back_inserter(v),
               [](const auto& x, const auto& y) { return x.first < y.first; });
    benchmark::DoNotOptimize(v.data());
    st.PauseTiming();
    delete pa;
    delete pb;
    // Assigning an empty vector frees its buffer outside the timing.
    v = {};
    st.ResumeTiming();
  }
}
BENCHMARK(BM_TreeMerge_Peer)->Unit(benchmark::kMillisecond);

// --- String keys at 100k: build, then finds in shuffled order

struct TextKeys {
  std::vector<std::string> vstr;
  std::vector<uint32_t> vnOrder;
};

// Built once on the first call and kept in the static.
const TextKeys& Texts() {
  static TextKeys tk;
  if (tk.vstr.empty()) {
    std::mt19937_64 rng(7);
    for (size_t i = 0; i < kStringKeys; ++i) {
      // The multiplier is odd and not divisible by 5, so it is coprime to 10^10 and distinct i
      // give distinct keys: i=1 gives "key-2654435761" and i=4 gives "key-617743044". The product
      // fits in 64 bits for i below 100,000.
      tk.vstr.push_back("key-" + std::to_string(i * 2654435761ull % 10000000000ull));
      tk.vnOrder.push_back(static_cast<uint32_t>(i));
    }
    // Shuffling the strings makes index order, and so insertion order, random; the visiting order
    // is shuffled separately.
    std::shuffle(tk.vstr.begin(), tk.vstr.end(), rng);
    std::shuffle(tk.vnOrder.begin(), tk.vnOrder.end(), rng);
  }
  return tk;
}

void BM_TreeStringAdd_Ours(benchmark::State& st) {
  const TextKeys& tk = Texts();
  for (auto _ : st) {
    CPTree* ptree = new CPTree();
    for (size_t i = 0; i < kStringKeys; ++i) ptree->AddKeyString(tk.vstr[i].c_str(), Value(i));
    benchmark::DoNotOptimize(ptree->Length());
    st.PauseTiming();
    delete ptree;
    st.ResumeTiming();
  }
}
BENCHMARK(BM_TreeStringAdd_Ours)->Unit(benchmark::kMillisecond);

void BM_TreeStringAdd_Peer(benchmark::State& st) {
  const TextKeys& tk = Texts();
  for (auto _ : st) {
    auto* pmap = new std::map<std::string, void*>();
    for (size_t i = 0; i < kStringKeys; ++i) pmap->emplace(tk.vstr[i], Value(i));
    benchmark::DoNotOptimize(pmap->size());
    st.PauseTiming();
    delete pmap;
    st.ResumeTiming();
  }
}
BENCHMARK(BM_TreeStringAdd_Peer)->Unit(benchmark::kMillisecond);

void BM_TreeStringFind_Ours(benchmark::State& st) {
  const TextKeys& tk = Texts();
  CPTree tree;
  // Built outside the timed loop, so only the finds are measured.
  for (size_t i = 0; i < kStringKeys; ++i) tree.AddKeyString(tk.vstr[i].c_str(), Value(i));
  for (auto _ : st) {
    uintptr_t ulSum = 0;
    for (uint32_t n : tk.vnOrder)
      ulSum += reinterpret_cast<uintptr_t>(tree.FindKeyString(tk.vstr[n].c_str()));
    benchmark::DoNotOptimize(ulSum);
  }
}
BENCHMARK(BM_TreeStringFind_Ours)->Unit(benchmark::kMillisecond);

void BM_TreeStringFind_Peer(benchmark::State& st) {
  const TextKeys& tk = Texts();
  std::map<std::string, void*> map;
  for (size_t i = 0; i < kStringKeys; ++i) map.emplace(tk.vstr[i], Value(i));
  for (auto _ : st) {
    uintptr_t ulSum = 0;
    for (uint32_t n : tk.vnOrder)
      ulSum += reinterpret_cast<uintptr_t>(map.find(tk.vstr[n])->second);
    benchmark::DoNotOptimize(ulSum);
  }
}
BENCHMARK(BM_TreeStringFind_Peer)->Unit(benchmark::kMillisecond);

// --- The object cache

struct Obj : Createable {
  // Each object starts with one reference, held through the vector and given up in the final
  // Release loop.
  Obj() { AddRef(); }
};

constexpr size_t kCacheKeys = 10000;

void BM_CacheHit_Ours(benchmark::State& st) {
  const NumKeys& ks = Keys(kCacheKeys, 4);
  std::vector<Obj*> vObj;
  // The bound is one above the key count, so filling with 10,000 keys stays within it and every
  // timed Find looks up a stored key.
  CreateableCache cache(kCacheKeys + 1, CreateableCache::cacheLRU);
  for (size_t i = 0; i < kCacheKeys; ++i) {
    vObj.push_back(new Obj());
    cache.Add(static_cast<long>(ks.vul[i]), vObj.back());
  }
  for (auto _ : st) {
    uintptr_t ulSum = 0;
    for (uint32_t n : ks.vnOrder)
      ulSum += reinterpret_cast<uintptr_t>(cache.Find(static_cast<long>(ks.vul[n])));
    benchmark::DoNotOptimize(ulSum);
  }
  st.SetItemsProcessed(st.iterations() * kCacheKeys);
  // The cache is emptied while the objects still hold their vector reference; that reference is
  // dropped afterwards.
  cache.Clear();
  for (Obj* p : vObj) p->Release();
}
BENCHMARK(BM_CacheHit_Ours);

void BM_CacheHit_Dict(benchmark::State& st) {
  const NumKeys& ks = Keys(kCacheKeys, 4);
  std::vector<Obj*> vObj;
  CPDictionary dct;
  for (size_t i = 0; i < kCacheKeys; ++i) {
    vObj.push_back(new Obj());
    dct.AddKeyNum(ks.vul[i], vObj.back());
  }
  for (auto _ : st) {
    uintptr_t ulSum = 0;
    for (uint32_t n : ks.vnOrder) ulSum += reinterpret_cast<uintptr_t>(dct.FindKeyNum(ks.vul[n]));
    benchmark::DoNotOptimize(ulSum);
  }
  st.SetItemsProcessed(st.iterations() * kCacheKeys);
  // Emptied before the Release loop, in the same order as Clear for the cache.
  dct.DetachAll();
  for (Obj* p : vObj) p->Release();
}
BENCHMARK(BM_CacheHit_Dict);

// The same formula as Texts for the first 10,000 indices, unshuffled; the visiting order is
// Keys(kCacheKeys, 4).vnOrder, as in the numeric cache tests.
std::vector<std::string> CacheTexts() {
  std::vector<std::string> v;
  for (size_t i = 0; i < kCacheKeys; ++i)
    v.push_back("key-" + std::to_string(i * 2654435761ull % 10000000000ull));
  return v;
}

void BM_CacheHitString_Ours(benchmark::State& st) {
  const NumKeys& ks = Keys(kCacheKeys, 4);
  std::vector<std::string> vstr = CacheTexts();
  std::vector<Obj*> vObj;
  CreateableCache cache(kCacheKeys + 1, CreateableCache::cacheLRU);
  for (size_t i = 0; i < kCacheKeys; ++i) {
    vObj.push_back(new Obj());
    cache.Add(vstr[i].c_str(), vObj.back());
  }
  for (auto _ : st) {
    uintptr_t ulSum = 0;
    for (uint32_t n : ks.vnOrder) ulSum += reinterpret_cast<uintptr_t>(cache.Find(vstr[n].c_str()));
    benchmark::DoNotOptimize(ulSum);
  }
  st.SetItemsProcessed(st.iterations() * kCacheKeys);
  cache.Clear();
  for (Obj* p : vObj) p->Release();
}
BENCHMARK(BM_CacheHitString_Ours);

void BM_CacheHitString_Dict(benchmark::State& st) {
  const NumKeys& ks = Keys(kCacheKeys, 4);
  std::vector<std::string> vstr = CacheTexts();
  std::vector<Obj*> vObj;
  CPDictionary dct;
  for (size_t i = 0; i < kCacheKeys; ++i) {
    vObj.push_back(new Obj());
    dct.AddKeyString(vstr[i].c_str(), vObj.back());
  }
  for (auto _ : st) {
    uintptr_t ulSum = 0;
    for (uint32_t n : ks.vnOrder)
      ulSum += reinterpret_cast<uintptr_t>(dct.FindKeyString(vstr[n].c_str()));
    benchmark::DoNotOptimize(ulSum);
  }
  st.SetItemsProcessed(st.iterations() * kCacheKeys);
  dct.DetachAll();
  for (Obj* p : vObj) p->Release();
}
BENCHMARK(BM_CacheHitString_Dict);

// Adds of new keys to a full LRU cache; time per add.
void BM_CacheLRUAdd(benchmark::State& st) {
  // The bound comes from Arg: 1,000, 10,000 or 100,000.
  const size_t nBound = static_cast<size_t>(st.range(0));
  // Objects shared by many entries (a 16-bit count allows 65,535 holders).
  std::vector<Obj*> vObj;
  // 1,024 objects, chosen by the low 10 bits of the key.
  for (int i = 0; i < 1024; ++i) vObj.push_back(new Obj());
  CreateableCache cache(nBound, CreateableCache::cacheLRU);
  long lKey = 0;
  // Fills keys 0 to nBound-1 and leaves the cache full; with a bound of 1,000 the first timed add
  // uses key 1,000 and object 1,000.
  for (size_t i = 0; i < nBound; ++i, ++lKey) cache.Add(lKey, vObj[lKey & 1023]);
  for (auto _ : st) {
    // Every timed key is new, so each add meets a full cache.
    cache.Add(lKey, vObj[lKey & 1023]);
    ++lKey;
  }
  benchmark::DoNotOptimize(cache.Length());
  cache.Clear();
  for (Obj* p : vObj) p->Release();
}
BENCHMARK(BM_CacheLRUAdd)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

int main(int argc, char** argv) {
  // Only a single argument of the --tree-memory form makes this a memory child; any other command
  // line falls through to the benchmark runner.
  if (argc == 2 && RunMemoryChild(argv[1])) return 0;
  // The numeric set is registered before Initialize parses the runner's flags.
  RegisterNumeric();
  benchmark::Initialize(&argc, argv);
  // Stops if any argument was left unconsumed by the runner.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
