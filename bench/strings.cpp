// Strings, buffers and CRC-16 of palladin against their standard peers.
//
//   scripts/build bench
//   build/bench/bin/bench_strings --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true
//
// Compare the medians of each Ours/Peer pair (see bench/README.md).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <palladin/util/dynabuf.h>
#include <palladin/util/pstring.h>

using namespace palladin;

namespace {

const char kText32[] = "0123456789abcdefghijklmnopqrstuv";

void BM_Copy32_Ours_CPString(benchmark::State& state) {
  // Built once outside the loop, so only the copy construction and its destruction are timed.
  CPString str(kText32);
  for (auto _ : state) {
    CPString strCopy(str);
    benchmark::DoNotOptimize(strCopy);
  }
}
BENCHMARK(BM_Copy32_Ours_CPString);

void BM_Copy32_Peer_StdString(benchmark::State& state) {
  std::string str(kText32);
  for (auto _ : state) {
    std::string strCopy(str);
    benchmark::DoNotOptimize(strCopy);
  }
}
BENCHMARK(BM_Copy32_Peer_StdString);

// 1,048,576 one-character appends per iteration.
constexpr size_t kAppendBytes = 1u << 20;

void BM_Append1MiB_Ours_CPString(benchmark::State& state) {
  for (auto _ : state) {
    CPString str;
    // Each iteration starts from an empty string, so all buffer growth is timed; the appended
    // characters cycle from 'a' to 'p'.
    for (size_t i = 0; i < kAppendBytes; ++i) str += static_cast<char>('a' + (i & 15));
    benchmark::DoNotOptimize(str.GetBuffer());
  }
  // Bytes processed are the iteration count times 1 MiB, which the library reports as throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAppendBytes));
}
BENCHMARK(BM_Append1MiB_Ours_CPString)->Unit(benchmark::kMillisecond);

void BM_Append1MiB_Peer_StdString(benchmark::State& state) {
  for (auto _ : state) {
    std::string str;
    for (size_t i = 0; i < kAppendBytes; ++i) str += static_cast<char>('a' + (i & 15));
    benchmark::DoNotOptimize(str.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAppendBytes));
}
BENCHMARK(BM_Append1MiB_Peer_StdString)->Unit(benchmark::kMillisecond);

std::vector<char> Data4K() {
  std::vector<char> v(4096);
  // A fixed pattern truncated to char, rebuilt identically for every CRC benchmark so all three
  // read the same bytes.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<char>(i * 131 + 7);
  return v;
}

void BM_Crc4K_Ours_Crc16(benchmark::State& state) {
  std::vector<char> v = Data4K();
  for (auto _ : state) {
    unsigned short nCRC;
    // The arguments are the data, where to store the result, and the length as a long.
    crc16::lCalc(v.data(), &nCRC, static_cast<long>(v.size()));
    benchmark::DoNotOptimize(nCRC);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_Crc4K_Ours_Crc16);

// The one-byte-at-a-time table loop: the same CRC without slicing.
void BM_Crc4K_Peer_BytewiseCrc16(benchmark::State& state) {
  std::vector<char> v = Data4K();
  uint16_t rgnTable[256];
  // The table comes from the library's own entries and is built outside the timed loop.
  for (unsigned i = 0; i < 256; ++i) rgnTable[i] = crc16::TableEntry(static_cast<uint8_t>(i));
  for (auto _ : state) {
    uint16_t crc = 0;
    // Reflected update: the low byte of crc XORed with the input byte picks the entry, which is
    // XORed with crc shifted right by 8.
    for (char c : v) crc = rgnTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_Crc4K_Peer_BytewiseCrc16);

// zlib's CRC-32, for scale.
void BM_Crc4K_Peer_ZlibCrc32(benchmark::State& state) {
  std::vector<char> v = Data4K();
  for (auto _ : state) {
    // Starts from 0 on each iteration, over the same 4,096 bytes.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(v.data()), static_cast<uInt>(v.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_Crc4K_Peer_ZlibCrc32);

}  // namespace

BENCHMARK_MAIN();
