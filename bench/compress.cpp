// Whole-file compression and loading of palladin against zlib used directly.
//
//   scripts/build bench
//   build/bench/bin/bench_compress --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true
//
// Compare the medians of each Ours/Peer pair (real time: the work is file
// I/O as much as computing; see bench/README.md). The data files live in a
// fresh folder under $TMPDIR (default /tmp), removed at the end.
//
//   ZlibEngine::compress of a 64 MiB mixed file at level 6 vs one read of
//     the file, compress2 into a preallocated buffer, one write.
//   ZlibEngine::decompress of that stream vs one read, uncompress into a
//     preallocated buffer, one write.
//   FileObject::CreateBuffer of a 256 MiB plain file (+ DeleteBuffer) vs one
//     read into a preallocated buffer.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <palladin/compress/zlibengine.h>
#include <palladin/util/fileobj.h>

using namespace palladin;

namespace {

constexpr size_t kMixedSize = 64u << 20;
constexpr size_t kLargeSize = 256u << 20;

// Text-like runs mixed with pseudo-random bytes (compresses about 3:1).
std::string MixedData(size_t nSize) {
  static const char* const kWords[] = {"alpha ",       "beta ",     "gamma\n",     "delta ",
                                       "{ x = 1; }\n", "palladin ", "0123456789 ", "return 0;\n"};
  std::string str;
  str.reserve(nSize);
  uint32_t u = 12345;
  while (str.size() < nSize) {
    u = u * 1664525u + 1013904223u;
    if ((u >> 28) < 12) {
      str += kWords[(u >> 8) % 8];
    } else {
      for (int i = 0; i < 16; ++i) {
        u = u * 1664525u + 1013904223u;
        str += static_cast<char>(u >> 24);
      }
    }
  }
  str.resize(nSize);
  return str;
}

bool WriteAll(int fd, const void* pv, size_t n) {
  const char* pc = static_cast<const char*>(pv);
  while (n > 0) {
    ssize_t r = write(fd, pc, n);
    if (r <= 0) return false;
    pc += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

size_t ReadAll(int fd, void* pv, size_t n) {
  char* pc = static_cast<char*>(pv);
  size_t nDone = 0;
  while (nDone < n) {
    ssize_t r = read(fd, pc + nDone, n - nDone);
    if (r <= 0) break;
    nDone += static_cast<size_t>(r);
  }
  return nDone;
}

void WriteFile(const std::string& strPath, const void* pv, size_t n) {
  int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !WriteAll(fd, pv, n)) abort();
  close(fd);
}

// The data files, made once.
struct Files {
  std::string strDir;
  std::string strMixed;   // 64 MiB mixed
  std::string strMixedZ;  // its zlib stream at level 6
  std::string strLarge;   // 256 MiB mixed
  size_t nMixedZ = 0;

  Files() {
    const char* szBase = getenv("TMPDIR");
    std::string strTemplate = std::string(szBase && *szBase ? szBase : "/tmp") + "/bench-XXXXXX";
    if (mkdtemp(strTemplate.data()) == nullptr) abort();
    strDir = strTemplate;
    strMixed = strDir + "/mixed";
    strMixedZ = strDir + "/mixed.z";
    strLarge = strDir + "/large";
    std::string str = MixedData(kMixedSize);
    WriteFile(strMixed, str.data(), str.size());
    uLongf ul = compressBound(str.size());
    std::vector<Bytef> vec(ul);
    if (compress2(vec.data(), &ul, reinterpret_cast<const Bytef*>(str.data()), str.size(), 6) !=
        Z_OK)
      abort();
    nMixedZ = ul;
    WriteFile(strMixedZ, vec.data(), ul);
    std::string strLargeData;
    strLargeData.reserve(kLargeSize);
    for (int i = 0; i < 4; ++i) strLargeData += str;
    WriteFile(strLarge, strLargeData.data(), strLargeData.size());
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(strDir, ec);
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

void BM_FileCompress_Ours_ZlibEngine(benchmark::State& state) {
  Files& f = TheFiles();
  std::string strOut = f.strDir + "/ours.z";
  ZlibEngine engine;
  for (auto _ : state) {
    if (engine.compress(f.strMixed.c_str(), strOut.c_str(), 6) != 0) state.SkipWithError("failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMixedSize));
}
BENCHMARK(BM_FileCompress_Ours_ZlibEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileCompress_Peer_Compress2(benchmark::State& state) {
  Files& f = TheFiles();
  std::string strOut = f.strDir + "/peer.z";
  std::vector<Bytef> vecIn(kMixedSize);
  std::vector<Bytef> vecOut(compressBound(kMixedSize));
  for (auto _ : state) {
    int fd = open(f.strMixed.c_str(), O_RDONLY | O_CLOEXEC);
    size_t n = ReadAll(fd, vecIn.data(), vecIn.size());
    close(fd);
    uLongf ul = vecOut.size();
    if (compress2(vecOut.data(), &ul, vecIn.data(), n, 6) != Z_OK) state.SkipWithError("failed");
    WriteFile(strOut, vecOut.data(), ul);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMixedSize));
}
BENCHMARK(BM_FileCompress_Peer_Compress2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileDecompress_Ours_ZlibEngine(benchmark::State& state) {
  Files& f = TheFiles();
  std::string strOut = f.strDir + "/ours.out";
  ZlibEngine engine;
  for (auto _ : state) {
    if (engine.decompress(f.strMixedZ.c_str(), strOut.c_str()) != 0) state.SkipWithError("failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMixedSize));
}
BENCHMARK(BM_FileDecompress_Ours_ZlibEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileDecompress_Peer_Uncompress(benchmark::State& state) {
  Files& f = TheFiles();
  std::string strOut = f.strDir + "/peer.out";
  std::vector<Bytef> vecIn(f.nMixedZ);
  std::vector<Bytef> vecOut(kMixedSize);
  for (auto _ : state) {
    int fd = open(f.strMixedZ.c_str(), O_RDONLY | O_CLOEXEC);
    size_t n = ReadAll(fd, vecIn.data(), vecIn.size());
    close(fd);
    uLongf ul = vecOut.size();
    if (uncompress(vecOut.data(), &ul, vecIn.data(), n) != Z_OK) state.SkipWithError("failed");
    WriteFile(strOut, vecOut.data(), ul);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMixedSize));
}
BENCHMARK(BM_FileDecompress_Peer_Uncompress)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadFile_Ours_CreateBuffer(benchmark::State& state) {
  Files& f = TheFiles();
  for (auto _ : state) {
    long lLength = 0;
    char* pc = FileObject::CreateBuffer(f.strLarge.c_str(), 0, &lLength);
    if (pc == nullptr || lLength != static_cast<long>(kLargeSize)) state.SkipWithError("failed");
    benchmark::DoNotOptimize(pc);
    FileObject::DeleteBuffer(pc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSize));
}
BENCHMARK(BM_LoadFile_Ours_CreateBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadFile_Peer_ReadPreallocated(benchmark::State& state) {
  Files& f = TheFiles();
  std::vector<char> vec(kLargeSize + 1);
  for (auto _ : state) {
    int fd = open(f.strLarge.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n = read(fd, vec.data(), kLargeSize);
    close(fd);
    if (n != static_cast<ssize_t>(kLargeSize)) state.SkipWithError("failed");
    benchmark::DoNotOptimize(vec.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSize));
}
BENCHMARK(BM_LoadFile_Peer_ReadPreallocated)->Unit(benchmark::kMillisecond)->UseRealTime();

// For scale: the same read into a new buffer each time (what any loader
// that hands out a fresh buffer pays: the kernel supplies zeroed pages).
void BM_LoadFile_Peer_ReadFreshMalloc(benchmark::State& state) {
  Files& f = TheFiles();
  for (auto _ : state) {
    char* pc = static_cast<char*>(malloc(kLargeSize + 1));
    int fd = open(f.strLarge.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n = read(fd, pc, kLargeSize);
    close(fd);
    if (n != static_cast<ssize_t>(kLargeSize)) state.SkipWithError("failed");
    benchmark::DoNotOptimize(pc);
    free(pc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSize));
}
BENCHMARK(BM_LoadFile_Peer_ReadFreshMalloc)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
