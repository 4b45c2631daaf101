// Resources in an archive container against SQLite holding the same
// resources as blobs keyed by name in one table of one database file.
//
//   scripts/build bench
//   build/bench/bin/bench_resources --benchmark_repetitions=7
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//
// Compare the medians of each Ours/Peer pair (real time: saving is file I/O
// as much as computing). The files live in a fresh folder under $TMPDIR
// (default /tmp), removed at the end.
//
//   Save:    N resources of S bytes written into a new file. Ours: one
//            batch of ResourceManager::WriteResource calls, then the commit
//            (temporary file, fsync, rename, fsync of the folder). Peer: one
//            transaction of prepared INSERTs (WAL, synchronous=NORMAL), then
//            closing the database, which checkpoints the WAL into the
//            database file with its fsyncs.
//   Read:    each resource read once by its resource text with the
//            resource cache emptied first (the files in the page cache).
//            Ours: ResourceManager::ReadResource read-only; Peer: a prepared
//            SELECT by name. Both touch the bytes.
//   Hit:     the same read-only resource read again (cached). Peer: a
//            CPDictionary text find of the same key among 50.
// The bytes on disk of both files are reported as counters (file_bytes).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <palladin/baseobj/archiveres.h>
#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/folderres.h>
#include <palladin/baseobj/resmgr.h>
#include <palladin/cpcoll/cpdict.h>

using namespace palladin;
namespace fs = std::filesystem;

namespace {

struct Folder {
  std::string strDir;
  Folder() {
    const char* szBase = getenv("TMPDIR");
    std::string strTemplate = std::string(szBase && *szBase ? szBase : "/tmp") + "/bench-XXXXXX";
    if (mkdtemp(strTemplate.data()) == nullptr) abort();
    strDir = strTemplate;
    Exception::_set_bDisableMessageBoxes(1);
    FolderContainer::RegisterFolderRoot("bench", strDir.c_str());
    ValueResource::Register();
    ByteResource::Register();
    ArchiveContainer::Register();
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(strDir, ec);
  }
};

Folder& TheFolder() {
  static Folder f;
  return f;
}

std::string Noise(size_t n, uint32_t u) {
  std::string str(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    u = u * 1664525u + 1013904223u;
    str[i] = static_cast<char>(u >> 24);
  }
  return str;
}

// One set of N resources of S bytes: the names, our resource texts and
// resources, and the blobs.
struct Set {
  std::string strArchive;  // the archive's head path ("bench:<name>.par")
  std::string strDb;       // the database file
  std::vector<std::string> vstrName;
  std::vector<std::string> vstrSpec;
  std::vector<ByteResource*> vpres;
  std::vector<std::string> vstrBlob;

  Set(const char* szName, int nCount, size_t nBytes) {
    strArchive = std::string("bench:") + szName + ".par";
    strDb = TheFolder().strDir + "/" + szName + ".db";
    for (int i = 0; i < nCount; ++i) {
      std::string strName = "d:\\set\\r" + std::to_string(i);
      vstrName.push_back(strName);
      vstrSpec.push_back("[archive@" + strArchive + "]" + strName);
      vstrBlob.push_back(Noise(nBytes, static_cast<uint32_t>(i) + 1));
      auto* p = new ByteResource();
      p->AddRef();
      p->SetData(vstrBlob.back().data(), static_cast<uint32_t>(nBytes));
      vpres.push_back(p);
    }
  }
  std::string ArchiveFile() const {
    return TheFolder().strDir + "/" + strArchive.substr(strlen("bench:"));
  }
};

Set& Small() {
  static Set s("small", 10000, 1024);
  return s;
}
Set& Large() {
  static Set s("large", 1000, 65536);
  return s;
}

void Check(bool b, const char* szWhat) {
  if (!b) {
    fprintf(stderr, "bench_resources: %s failed: %s\n", szWhat,
            ResourceManager::_get_grmThe()->_get_strError_As_sz());
    abort();
  }
}

void SaveOurs(Set& s) {
  ResourceManager* prm = ResourceManager::_get_grmThe();
  ResourceMoniker mnk;
  mnk.Scan(s.vstrSpec[0].c_str());
  auto* pac = static_cast<ArchiveContainer*>(prm->OpenContainer(&mnk));
  Check(pac != nullptr, "open");
  pac->BeginBatch();
  for (size_t i = 0; i < s.vstrSpec.size(); ++i)
    Check(prm->WriteResource(s.vstrSpec[i].c_str(), s.vpres[i]) != nullptr, "write");
  Check(pac->CommitBatch() == 1, "commit");
  prm->CloseContainer(pac);
}

void Exec(sqlite3* pdb, const char* szSql) {
  if (sqlite3_exec(pdb, szSql, nullptr, nullptr, nullptr) != SQLITE_OK) abort();
}

void SavePeer(Set& s) {
  sqlite3* pdb = nullptr;
  if (sqlite3_open(s.strDb.c_str(), &pdb) != SQLITE_OK) abort();
  Exec(pdb, "PRAGMA journal_mode=WAL");
  Exec(pdb, "PRAGMA synchronous=NORMAL");
  Exec(pdb, "CREATE TABLE r(name TEXT PRIMARY KEY, data BLOB)");
  Exec(pdb, "BEGIN");
  sqlite3_stmt* pst = nullptr;
  if (sqlite3_prepare_v2(pdb, "INSERT INTO r VALUES(?, ?)", -1, &pst, nullptr) != SQLITE_OK)
    abort();
  for (size_t i = 0; i < s.vstrName.size(); ++i) {
    sqlite3_bind_text(pst, 1, s.vstrName[i].data(), static_cast<int>(s.vstrName[i].size()),
                      SQLITE_STATIC);
    sqlite3_bind_blob(pst, 2, s.vstrBlob[i].data(), static_cast<int>(s.vstrBlob[i].size()),
                      SQLITE_STATIC);
    if (sqlite3_step(pst) != SQLITE_DONE) abort();
    sqlite3_reset(pst);
  }
  sqlite3_finalize(pst);
  Exec(pdb, "COMMIT");
  sqlite3_close(pdb);
}

void RemoveFiles(Set& s) {
  std::error_code ec;
  fs::remove(s.ArchiveFile(), ec);
  fs::remove(s.strDb, ec);
  fs::remove(s.strDb + "-wal", ec);
  fs::remove(s.strDb + "-shm", ec);
}

void BM_Save_Ours(benchmark::State& state, Set& (*pfnSet)()) {
  Set& s = pfnSet();
  for (auto _ : state) {
    state.PauseTiming();
    RemoveFiles(s);
    state.ResumeTiming();
    SaveOurs(s);
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(s.ArchiveFile()));
}

void BM_Save_Peer(benchmark::State& state, Set& (*pfnSet)()) {
  Set& s = pfnSet();
  for (auto _ : state) {
    state.PauseTiming();
    RemoveFiles(s);
    state.ResumeTiming();
    SavePeer(s);
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(s.strDb));
}

// Both files present for the reads.
void EnsureFiles(Set& s) {
  if (!fs::exists(s.ArchiveFile())) SaveOurs(s);
  if (!fs::exists(s.strDb)) SavePeer(s);
}

void BM_Read_Ours(benchmark::State& state, Set& (*pfnSet)()) {
  Set& s = pfnSet();
  EnsureFiles(s);
  ResourceManager* prm = ResourceManager::_get_grmThe();
  long lSum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Container::ClearResourceCache();
    state.ResumeTiming();
    for (const std::string& strSpec : s.vstrSpec) {
      DataResource* p = prm->ReadResource(strSpec.c_str(), DataResource::ACCESS_MODE_READONLY);
      Check(p != nullptr, "read");
      lSum += static_cast<ByteResource*>(p)->GetData()[0];
      p->Release();
    }
  }
  benchmark::DoNotOptimize(lSum);
}

void BM_Read_Peer(benchmark::State& state, Set& (*pfnSet)()) {
  Set& s = pfnSet();
  EnsureFiles(s);
  sqlite3* pdb = nullptr;
  if (sqlite3_open(s.strDb.c_str(), &pdb) != SQLITE_OK) abort();
  sqlite3_stmt* pst = nullptr;
  if (sqlite3_prepare_v2(pdb, "SELECT data FROM r WHERE name=?", -1, &pst, nullptr) != SQLITE_OK)
    abort();
  long lSum = 0;
  for (auto _ : state) {
    for (const std::string& strName : s.vstrName) {
      sqlite3_bind_text(pst, 1, strName.data(), static_cast<int>(strName.size()), SQLITE_STATIC);
      if (sqlite3_step(pst) != SQLITE_ROW) abort();
      const char* pc = static_cast<const char*>(sqlite3_column_blob(pst, 0));
      lSum += pc[0] + sqlite3_column_bytes(pst, 0);
      sqlite3_reset(pst);
    }
  }
  sqlite3_finalize(pst);
  sqlite3_close(pdb);
  benchmark::DoNotOptimize(lSum);
}

void BM_Hit_Ours(benchmark::State& state) {
  Set& s = Small();
  EnsureFiles(s);
  ResourceManager* prm = ResourceManager::_get_grmThe();
  const char* szSpec = s.vstrSpec[7].c_str();
  DataResource* pfirst = prm->ReadResource(szSpec, DataResource::ACCESS_MODE_READONLY);
  Check(pfirst != nullptr, "read");
  pfirst->Release();
  for (auto _ : state) {
    DataResource* p = prm->ReadResource(szSpec, DataResource::ACCESS_MODE_READONLY);
    benchmark::DoNotOptimize(p);
    p->Release();
  }
}

void BM_Hit_Peer(benchmark::State& state) {
  Set& s = Small();
  CPDictionary dct;
  for (int i = 0; i < 50; ++i) dct.AddKeyString(s.vstrSpec[i].c_str(), s.vpres[i]);
  const char* szSpec = s.vstrSpec[7].c_str();
  for (auto _ : state) {
    void* pv = dct.FindKeyString(szSpec);
    benchmark::DoNotOptimize(pv);
  }
  dct.DetachAll();
}

BENCHMARK_CAPTURE(BM_Save_Ours, 10k_x_1KiB, &Small)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Save_Peer, 10k_x_1KiB, &Small)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Save_Ours, 1k_x_64KiB, &Large)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Save_Peer, 1k_x_64KiB, &Large)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Read_Ours, 10k_x_1KiB, &Small)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Read_Peer, 10k_x_1KiB, &Small)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Read_Ours, 1k_x_64KiB, &Large)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Read_Peer, 1k_x_64KiB, &Large)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Hit_Ours);
BENCHMARK(BM_Hit_Peer);

}  // namespace

BENCHMARK_MAIN();
