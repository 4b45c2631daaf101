// TokenStream::ScanBuffer against the bare Scanner producing the same
// tokens (BuildToken, one new Token per token, kept in a std::vector until
// the text is done), over 10 MiB of generated C-like source: the scan alone
// (tokens released outside the timing) and the whole cycle with the
// release. The stream's own cost is its lists and the references.

#include <benchmark/benchmark.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <palladin/baseobj/lex.h>
#include <palladin/baseobj/tokstr.h>

#include "source_text.h"

using namespace palladin;

namespace {

const std::string& Source() {
  static const std::string str = palladin_bench::MakeSource(10u << 20);
  return str;
}

// Both sides must see the same tokens (count, types, positions).
struct Summary {
  uint64_t nTokens = 0;
  uint64_t nSum = 0;
  void Add(const Token& tok) {
    ++nTokens;
    nSum = nSum * 31 + tok._get_nDataType() * 7919u + tok._get_nRow() * 131u + tok._get_nCol();
  }
  bool operator==(const Summary& o) const { return nTokens == o.nTokens && nSum == o.nSum; }
};

std::vector<Token*> ScanPeer(const std::string& str) {
  Scanner scan(nullptr);
  scan.AugmentStringSpec('\\');
  scan._set_pcBuffer(str.c_str());
  std::vector<Token*> v;
  for (Token* ptok; (ptok = scan.BuildToken()) != nullptr;) v.push_back(ptok);
  return v;
}

bool SameTokens() {
  static const bool b = [] {
    Summary sumOurs, sumPeer;
    TokenStream ts;
    ts.ScanBuffer(Source().c_str());
    // Tokens and comments in source order, as the scanner gives them.
    CPBucket* pbktT = ts._get_lstTokens()._get_pbktHead();
    CPBucket* pbktC = ts._get_lstComments()._get_pbktHead();
    std::vector<Token*> v = ScanPeer(Source());
    for (Token* ptok : v) {
      CPBucket*& pbkt = ptok->_get_nDataType() == TY_COMMENT ? pbktC : pbktT;
      if (pbkt == nullptr) return false;
      sumOurs.Add(*static_cast<Token*>(pbkt->_get_pvData()));
      pbkt = pbkt->pbktNext;
      sumPeer.Add(*ptok);
      delete ptok;
    }
    return pbktT == nullptr && pbktC == nullptr && sumOurs == sumPeer;
  }();
  return b;
}

// ScanBuffer alone: the stream's tokens are released outside the timing.
void BM_ScanBuffer10MiB_Ours(benchmark::State& state) {
  if (!SameTokens()) {
    state.SkipWithError("the stream and the scanner disagree");
    return;
  }
  const std::string& str = Source();
  int64_t nTokens = 0;
  for (auto _ : state) {
    TokenStream* pts = new TokenStream();
    pts->AddRef();
    pts->ScanBuffer(str.c_str());
    nTokens = pts->Length() + pts->CommentCount();
    benchmark::DoNotOptimize(pts->PeekToken());
    state.PauseTiming();
    pts->Release();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * str.size()));
  state.counters["tokens"] = static_cast<double>(nTokens);
}
BENCHMARK(BM_ScanBuffer10MiB_Ours)->Unit(benchmark::kMillisecond);

void BM_ScanBuffer10MiB_Peer(benchmark::State& state) {
  if (!SameTokens()) {
    state.SkipWithError("the stream and the scanner disagree");
    return;
  }
  const std::string& str = Source();
  int64_t nTokens = 0;
  for (auto _ : state) {
    std::vector<Token*> v = ScanPeer(str);
    nTokens = static_cast<int64_t>(v.size());
    benchmark::DoNotOptimize(v.data());
    state.PauseTiming();
    for (Token* ptok : v) delete ptok;
    v = std::vector<Token*>();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * str.size()));
  state.counters["tokens"] = static_cast<double>(nTokens);
}
BENCHMARK(BM_ScanBuffer10MiB_Peer)->Unit(benchmark::kMillisecond);

// The whole cycle: scanning, then releasing every token.
void BM_ScanAndRelease10MiB_Ours(benchmark::State& state) {
  if (!SameTokens()) {
    state.SkipWithError("the stream and the scanner disagree");
    return;
  }
  const std::string& str = Source();
  for (auto _ : state) {
    TokenStream ts;
    ts.ScanBuffer(str.c_str());
    benchmark::DoNotOptimize(ts.PeekToken());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * str.size()));
}
BENCHMARK(BM_ScanAndRelease10MiB_Ours)->Unit(benchmark::kMillisecond);

void BM_ScanAndRelease10MiB_Peer(benchmark::State& state) {
  if (!SameTokens()) {
    state.SkipWithError("the stream and the scanner disagree");
    return;
  }
  const std::string& str = Source();
  for (auto _ : state) {
    std::vector<Token*> v = ScanPeer(str);
    benchmark::DoNotOptimize(v.data());
    for (Token* ptok : v) delete ptok;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * str.size()));
}
BENCHMARK(BM_ScanAndRelease10MiB_Peer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
