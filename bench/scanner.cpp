// Scanning and number texts: palladin::Scanner against a flex scanner (-Cf)
// for the same token classes, filling the same Token, over 10 MiB of
// generated source; against a plain flex scanner (-Cf) giving (class,
// text, line) records over 10 MiB of the machine's C headers, with
// reserved words on and off; Token's text conversions against
// std::to_chars and std::from_chars.

#include <benchmark/benchmark.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <palladin/baseobj/exception.h>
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
// C headers against the plain peer

// About 10 MiB of the headers under /usr/include, whole files in path
// order, each ending with a line feed. Left out: files with a NUL or 0xFF
// byte (both end the scanner's input) and files the scanner refuses (an
// unterminated string, as in '"', a word of 254 characters or an
// unterminated comment: the library throws where flex would go on).
struct HeaderText {
  std::string str;
  size_t nFiles = 0;
  size_t nLeftOut = 0;
};

bool ScansWhole(const std::string& strFile) {
  Scanner scan(nullptr);
  scan._set_pcBuffer(strFile.c_str());
  Token tok;
  try {
    while (scan.GetToken(&tok)) {
    }
  } catch (const Exception&) {
    return false;
  }
  return true;
}

const HeaderText& Headers() {
  static const HeaderText ht = [] {
    HeaderText h;
    std::vector<std::string> vPaths;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             "/usr/include", std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && it->path().extension() == ".h")
        vPaths.push_back(it->path().string());
    }
    std::sort(vPaths.begin(), vPaths.end());
    for (const std::string& strPath : vPaths) {
      if (h.str.size() >= (10u << 20)) break;
      std::ifstream is(strPath, std::ios::binary);
      std::string strFile((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
      if (strFile.find('\0') != std::string::npos || strFile.find('\xFF') != std::string::npos ||
          !ScansWhole(strFile)) {
        ++h.nLeftOut;
        continue;
      }
      h.str += strFile;
      h.str += '\n';
      ++h.nFiles;
    }
    return h;
  }();
  return ht;
}

// The token classes both sides give, with the numbers as one class (the
// library gives a real for an integer beyond 32 bits).
enum HeaderClass {
  kHcWord,
  kHcReserved,
  kHcQuoted,
  kHcNumber,
  kHcComment,
  kHcPlaceholder,
  kHcChar
};

struct HeaderSummary {
  uint64_t rgnCount[7] = {};
  uint64_t nLines = 0;     // sum of the lines (as a token keeps them: at most 0xFFFE)
  uint64_t nWordHash = 0;  // texts of the words, identifiers of the reserved words
  void Add(int nClass, int32_t nLine, const char* pc, size_t n, int32_t lId) {
    ++rgnCount[nClass];
    nLines += static_cast<uint64_t>(nLine > 0xFFFE ? 0xFFFE : nLine);
    if (nClass == kHcWord) {
      for (size_t i = 0; i < n; ++i)
        nWordHash = nWordHash * 131 + static_cast<unsigned char>(pc[i]);
    } else if (nClass == kHcReserved) {
      nWordHash = nWordHash * 131 + static_cast<uint64_t>(lId);
    }
  }
  bool operator==(const HeaderSummary& o) const {
    return std::equal(rgnCount, rgnCount + 7, o.rgnCount) && nLines == o.nLines &&
           nWordHash == o.nWordHash;
  }
};

HeaderSummary HeadersOurs(bool bReserved) {
  HeaderSummary sum;
  Scanner scan(nullptr);
  scan._set_bDisableReservedWords(bReserved ? 0 : 1);
  scan._set_pcBuffer(Headers().str.c_str());
  for (Token* ptok; (ptok = scan.PeekTokenPtr()) != nullptr; scan.ConsumePeekedToken()) {
    const char* pc = nullptr;
    size_t n = 0;
    int nClass = kHcChar;
    int32_t lId = 0;
    switch (ptok->_get_nDataType()) {
      case TY_STRING:
        pc = ptok->FetchStringPointer();
        n = strlen(pc);
        nClass = pc[0] == '"' ? kHcQuoted : kHcWord;
        break;
      case TY_TOKEN:
        lId = ptok->FetchLong();
        nClass = lId == kFormatPlaceholderId ? kHcPlaceholder : kHcReserved;
        break;
      case TY_SHORT:
      case TY_LONG:
      case TY_DOUBLE:
        nClass = kHcNumber;
        break;
      case TY_COMMENT:
        nClass = kHcComment;
        break;
      default:
        break;
    }
    sum.Add(nClass, ptok->_get_nRow(), pc, n, lId);
  }
  return sum;
}

std::string HeadersForFlex() {
  std::string str = Headers().str;
  str.push_back('\0');
  str.push_back('\0');
  return str;
}

HeaderSummary HeadersPlain(bool bReserved) {
  static const int kClassOf[] = {kHcWord,   kHcReserved, kHcQuoted,      kHcNumber,
                                 kHcNumber, kHcComment,  kHcPlaceholder, kHcChar};
  HeaderSummary sum;
  std::string str = HeadersForFlex();
  palladin_bench::PlainBegin(str.data(), str.size(), bReserved);
  palladin_bench::PlainToken pt;
  while (palladin_bench::PlainNext(pt))
    sum.Add(kClassOf[pt.nClass], pt.nLine, pt.pcText, pt.nLength, pt.lId);
  palladin_bench::PlainEnd();
  return sum;
}

// Both scanners must agree on the whole text, reserved words on and off.
bool SameHeaderTokens(bool bReserved) {
  static const bool rgb[2] = {HeadersOurs(false) == HeadersPlain(false),
                              HeadersOurs(true) == HeadersPlain(true)};
  return rgb[bReserved ? 1 : 0];
}

// Ours: GetToken into one token (type, value, row and column computed;
// the target keeps its own position, as GetToken defines).
void BM_ScanHeaders_Ours(benchmark::State& state) {
  const bool bReserved = state.range(0) != 0;
  if (!SameHeaderTokens(bReserved)) {
    state.SkipWithError("the scanners disagree");
    return;
  }
  const std::string& str = Headers().str;
  uint64_t nTokens = 0;
  for (auto _ : state) {
    Scanner scan(nullptr);
    scan._set_bDisableReservedWords(bReserved ? 0 : 1);
    scan._set_pcBuffer(str.c_str());
    Token tok;
    while (scan.GetToken(&tok)) ++nTokens;
    benchmark::DoNotOptimize(tok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * str.size()));
  state.counters["tokens"] = static_cast<double>(nTokens / state.iterations());
  state.counters["files"] = static_cast<double>(Headers().nFiles);
  state.counters["left_out"] = static_cast<double>(Headers().nLeftOut);
}
BENCHMARK(BM_ScanHeaders_Ours)->ArgName("reserved")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The plain peer: one record per token, its line counted, nothing else.
void BM_ScanHeaders_Plain(benchmark::State& state) {
  const bool bReserved = state.range(0) != 0;
  if (!SameHeaderTokens(bReserved)) {
    state.SkipWithError("the scanners disagree");
    return;
  }
  // flex scans in place: a fresh copy before each pass, outside the timing.
  std::string str = HeadersForFlex();
  uint64_t nTokens = 0;
  for (auto _ : state) {
    state.PauseTiming();
    memcpy(str.data(), Headers().str.data(), Headers().str.size());
    state.ResumeTiming();
    palladin_bench::PlainBegin(str.data(), str.size(), bReserved);
    palladin_bench::PlainToken pt{};
    while (palladin_bench::PlainNext(pt)) ++nTokens;
    palladin_bench::PlainEnd();
    benchmark::DoNotOptimize(pt);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Headers().str.size()));
  state.counters["tokens"] = static_cast<double>(nTokens / state.iterations());
}
BENCHMARK(BM_ScanHeaders_Plain)->ArgName("reserved")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
