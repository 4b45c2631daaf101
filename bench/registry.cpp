// Export of one registry key of 5k, 10k, 20k and 40k values: the store's
// enumeration ("Ours", RegExportText) side by side with one plain SQLite
// query over the same file that formats the same lines ("Peer", the floor
// any export over this store can reach). Linear enumeration shows as a
// constant time per value across the four sizes.
//
//   scripts/build bench
//   build/bench/bin/bench_registry --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true
//
// See bench/README.md for the figures.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_file.h"

namespace {

using corvane::platform::kRegSuccess;
using corvane::platform::kRegSz;
using corvane::platform::RegKey;
using corvane::platform::RegRoot;
using corvane::platform::RegTransaction;

constexpr char kKey[] = "Software\\Corvane\\Bench";

// A private store per process, filled once per size.
class Store {
 public:
  Store() {
    std::string strTemplate = access("/dev/shm", W_OK) == 0 ? "/dev/shm/corvane-bench-XXXXXX"
                                                            : "/tmp/corvane-bench-XXXXXX";
    if (mkdtemp(strTemplate.data()) == nullptr) abort();
    strDir_ = strTemplate;
    setenv("CORVANE_REGISTRY_DIR", strDir_.c_str(), 1);
  }
  ~Store() {
    std::error_code ec;
    std::filesystem::remove_all(strDir_, ec);
  }

  // Makes the key hold exactly nValues values "value<n>" = "data <n>".
  void Fill(int nValues) {
    if (nValues == nFilled_) return;
    corvane::platform::RegDeleteTree(RegRoot::kCurrentUser, kKey);
    RegTransaction tx(RegRoot::kCurrentUser);
    RegKey key;
    if (RegKey::Create(RegRoot::kCurrentUser, kKey, &key) != kRegSuccess) abort();
    for (int n = 0; n < nValues; ++n) {
      std::string strName = "value" + std::to_string(n);
      std::string strData = "data " + std::to_string(n);
      strData.push_back('\0');
      if (key.SetValue(strName, kRegSz, strData.data(), static_cast<uint32_t>(strData.size())) !=
          kRegSuccess)
        abort();
    }
    key.Close();
    if (tx.Commit() != kRegSuccess) abort();
    nFilled_ = nValues;
  }

  std::string file() const { return strDir_ + "/current-user.db"; }

 private:
  std::string strDir_;
  int nFilled_ = -1;
};

Store& TheStore() {
  static Store store;
  return store;
}

void BM_ExportKey_Ours(benchmark::State& state) {
  const int nValues = static_cast<int>(state.range(0));
  TheStore().Fill(nValues);
  for (auto _ : state) {
    std::string strText;
    if (corvane::platform::RegExportText(RegRoot::kCurrentUser, kKey, &strText) != kRegSuccess)
      abort();
    benchmark::DoNotOptimize(strText);
  }
  state.SetItemsProcessed(state.iterations() * nValues);
}
BENCHMARK(BM_ExportKey_Ours)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);

// The same lines from one query: name, type and data of every value of the
// key in name order, formatted by the same functions.
void BM_ExportKey_Peer(benchmark::State& state) {
  const int nValues = static_cast<int>(state.range(0));
  TheStore().Fill(nValues);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(TheStore().file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    abort();
  sqlite3_stmt* pStmt = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT vals.name, vals.type, vals.data FROM vals WHERE vals.key ="
                         " (SELECT id FROM keys WHERE name_fold = 'bench') ORDER BY name_fold",
                         -1, &pStmt, nullptr) != SQLITE_OK)
    abort();
  std::vector<uint8_t> data;
  for (auto _ : state) {
    std::string strText = corvane::platform::kRegFileHeader;
    strText += "\n\n[";
    strText += corvane::platform::RegFullKeyName(RegRoot::kCurrentUser, kKey);
    strText += "]\n";
    while (sqlite3_step(pStmt) == SQLITE_ROW) {
      std::string_view name(reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 0)),
                            static_cast<size_t>(sqlite3_column_bytes(pStmt, 0)));
      const uint8_t* pBlob = static_cast<const uint8_t*>(sqlite3_column_blob(pStmt, 2));
      data.assign(pBlob, pBlob + sqlite3_column_bytes(pStmt, 2));
      std::string strLine = corvane::platform::RegFormatValueName(name) + "=";
      strLine += corvane::platform::RegFormatValueData(
          static_cast<uint32_t>(sqlite3_column_int64(pStmt, 1)), data, strLine.size());
      strText += strLine;
      strText += '\n';
    }
    sqlite3_reset(pStmt);
    strText += '\n';
    benchmark::DoNotOptimize(strText);
  }
  sqlite3_finalize(pStmt);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * nValues);
}
BENCHMARK(BM_ExportKey_Peer)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
