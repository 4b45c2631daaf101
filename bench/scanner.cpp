// Scanning and number texts: palladin::Scanner against a flex scanner (-Cf)
// for the same token classes, filling the same Token, over 10 MiB of
// generated source; Token's text conversions against std::to_chars and
// std::from_chars.

#include <benchmark/benchmark.h>
#include <stdint.h>
#include <string.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include <palladin/baseobj/lex.h>
#include <palladin/baseobj/token.h>

#include "scanner_peer.h"
#include "source_text.h"

using namespace palladin;

namespace {

// --------------------------------------------------------------------------
// Source text

const std::string& Source() {
  static const std::string str = palladin_bench::MakeSource(10u << 20);
  return str;
}

struct Summary {
  uint64_t nTokens = 0;
  uint64_t nTypes = 0;
  uint64_t nPositions = 0;
  double dbValues = 0;
  void Add(const Token& tok) {
    ++nTokens;
    nTypes += tok._get_nDataType();
    nPositions += tok._get_nRow() * 131u + tok._get_nCol();
    if (tok.IsNumericType()) dbValues += tok.FetchDouble();
  }
  bool operator==(const Summary& o) const {
    return nTokens == o.nTokens && nTypes == o.nTypes && nPositions == o.nPositions &&
           dbValues == o.dbValues;
  }
};

Summary ScanOurs() {
  Summary sum;
  Scanner scan(nullptr);
  scan._set_pcBuffer(Source().c_str());
  Token tok;
  // GetToken keeps the target's position; read it from the scan instead.
  for (;;) {
    Token* ptok = scan.PeekTokenPtr();
    if (ptok == nullptr) break;
    sum.Add(*ptok);
    scan.ConsumePeekedToken();
  }
  return sum;
}

Summary ScanPeer() {
  Summary sum;
  std::string strCopy = Source();
  strCopy.push_back('\0');
  strCopy.push_back('\0');
  palladin_bench::PeerBegin(strCopy.data(), strCopy.size());
  Token tok;
  while (palladin_bench::PeerNext(tok)) sum.Add(tok);
  palladin_bench::PeerEnd();
  return sum;
}

// Both scanners must agree on the whole source before they are timed.
bool SameTokens() {
  static const bool b = ScanOurs() == ScanPeer();
  return b;
}

void BM_Scan10MiB_Ours(benchmark::State& state) {
  if (!SameTokens()) {
    state.SkipWithError("the scanners disagree");
    return;
  }
  const std::string& str = Source();
  uint64_t nTokens = 0;
  for (auto _ : state) {
    Scanner scan(nullptr);
    scan._set_pcBuffer(str.c_str());
    Token tok;
    while (scan.GetToken(&tok)) ++nTokens;
    benchmark::DoNotOptimize(tok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * str.size()));
  state.counters["tokens"] = static_cast<double>(nTokens / state.iterations());
}
BENCHMARK(BM_Scan10MiB_Ours)->Unit(benchmark::kMillisecond);

void BM_Scan10MiB_OursBuildToken(benchmark::State& state) {
  const std::string& str = Source();
  for (auto _ : state) {
    Scanner scan(nullptr);
    scan._set_pcBuffer(str.c_str());
    for (Token* ptok; (ptok = scan.BuildToken()) != nullptr;) delete ptok;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * str.size()));
}
BENCHMARK(BM_Scan10MiB_OursBuildToken)->Unit(benchmark::kMillisecond);

void BM_Scan10MiB_Peer(benchmark::State& state) {
  if (!SameTokens()) {
    state.SkipWithError("the scanners disagree");
    return;
  }
  // flex scans in place and needs two NUL bytes at the end: a copy, made
  // outside the timing.
  std::string strCopy = Source();
  strCopy.push_back('\0');
  strCopy.push_back('\0');
  for (auto _ : state) {
    state.PauseTiming();
    memcpy(strCopy.data(), Source().data(), Source().size());
    state.ResumeTiming();
    palladin_bench::PeerBegin(strCopy.data(), strCopy.size());
    Token tok;
    while (palladin_bench::PeerNext(tok)) {
    }
    palladin_bench::PeerEnd();
    benchmark::DoNotOptimize(tok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Source().size()));
}
BENCHMARK(BM_Scan10MiB_Peer)->Unit(benchmark::kMillisecond);

// --------------------------------------------------------------------------
// Number texts

constexpr size_t kCount = 4096;

std::vector<int32_t> Longs() {
  std::mt19937 rng(7);
  std::vector<int32_t> v(kCount);
  for (int32_t& l : v) l = static_cast<int32_t>(rng()) >> static_cast<int>(rng() % 31);
  return v;
}

std::vector<double> Doubles() {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> dist(-1e6, 1e6);
  std::vector<double> v(kCount);
  for (size_t i = 0; i < kCount; ++i) v[i] = i % 4 == 0 ? static_cast<double>(i) : dist(rng);
  return v;
}

void BM_LongToText_Ours(benchmark::State& state) {
  std::vector<Token> vTok(kCount);
  std::vector<int32_t> v = Longs();
  for (size_t i = 0; i < kCount; ++i) vTok[i].SetValue(v[i]);
  char rgc[Token::kMaxScalarText];
  for (auto _ : state) {
    for (const Token& tok : vTok) {
      tok.FetchAsString(rgc, 6);
      benchmark::DoNotOptimize(rgc);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_LongToText_Ours);

void BM_LongToText_Peer(benchmark::State& state) {
  std::vector<int32_t> v = Longs();
  char rgc[Token::kMaxScalarText];
  for (auto _ : state) {
    for (int32_t l : v) {
      *std::to_chars(rgc, rgc + sizeof rgc, l).ptr = '\0';
      benchmark::DoNotOptimize(rgc);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_LongToText_Peer);

void BM_DoubleToText_Ours(benchmark::State& state) {
  std::vector<Token> vTok(kCount);
  std::vector<double> v = Doubles();
  for (size_t i = 0; i < kCount; ++i) vTok[i].SetValue(v[i]);
  char rgc[Token::kMaxScalarText];
  for (auto _ : state) {
    for (const Token& tok : vTok) {
      tok.FetchAsString(rgc, 6);
      benchmark::DoNotOptimize(rgc);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_DoubleToText_Ours);

// The same 12 significant digits ("%.12g") that the token formats before
// trimming.
void BM_DoubleToText_Peer(benchmark::State& state) {
  std::vector<double> v = Doubles();
  char rgc[Token::kMaxScalarText];
  for (auto _ : state) {
    for (double db : v) {
      *std::to_chars(rgc, rgc + sizeof rgc, db, std::chars_format::general, 12).ptr = '\0';
      benchmark::DoNotOptimize(rgc);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_DoubleToText_Peer);

std::vector<std::string> Texts(bool bReal) {
  std::vector<std::string> v;
  char rgc[64];
  if (bReal) {
    for (double db : Doubles()) {
      *std::to_chars(rgc, rgc + sizeof rgc, db).ptr = '\0';  // shortest round trip
      v.emplace_back(rgc);
    }
  } else {
    for (int32_t l : Longs()) v.push_back(std::to_string(l));
  }
  return v;
}

void BM_TextToDouble_Ours(benchmark::State& state) {
  std::vector<std::string> v = Texts(true);
  Token tok;
  for (auto _ : state) {
    for (const std::string& s : v) {
      tok._set_nDataType(TY_DOUBLE);
      tok.SetValueFromString(s.c_str());
      benchmark::DoNotOptimize(tok);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_TextToDouble_Ours);

void BM_TextToDouble_Peer(benchmark::State& state) {
  std::vector<std::string> v = Texts(true);
  double db = 0;
  for (auto _ : state) {
    for (const std::string& s : v) {
      std::from_chars(s.c_str(), s.c_str() + s.size(), db);
      benchmark::DoNotOptimize(db);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_TextToDouble_Peer);

void BM_TextToLong_Ours(benchmark::State& state) {
  std::vector<std::string> v = Texts(false);
  Token tok;
  for (auto _ : state) {
    for (const std::string& s : v) {
      tok._set_nDataType(TY_LONG);
      tok.SetValueFromString(s.c_str());
      benchmark::DoNotOptimize(tok);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_TextToLong_Ours);

void BM_TextToLong_Peer(benchmark::State& state) {
  std::vector<std::string> v = Texts(false);
  int32_t l = 0;
  for (auto _ : state) {
    for (const std::string& s : v) {
      std::from_chars(s.c_str(), s.c_str() + s.size(), l);
      benchmark::DoNotOptimize(l);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_TextToLong_Peer);

}  // namespace

BENCHMARK_MAIN();
