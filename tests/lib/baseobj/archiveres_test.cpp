// ArchiveContainer: round trips with and without batches and compression,
// damaged archives refused without change, saves killed at random points,
// a full disk, other writers.
#include <palladin/baseobj/archiveres.h>

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <palladin/util/dynabuf.h>

#include "resources_fixture.h"

using namespace palladin;
namespace fs = std::filesystem;

namespace {

// Fixture for archive tests: every entry lives in the one file sets/a.par under the work root, and
// the helpers below build entry specs, simulate a fresh process and make repeatable test contents.
class ArchiveTest : public ResourceTest {
 protected:
  std::string ArchivePath() const { return Work() + "/sets/a.par"; }
  // Spec of the entry strName in the archive; Put and Get take this text, and Open scans it to
  // reach the container itself.
  static std::string ResourceText(const std::string& strName) {
    return "[archive@work:sets/a.par]" + strName;
  }
  // Forgets every open container and cache, as a new process would start.
  static void Restart() {
    // Destroying the manager drops every cached resource and open container, so the following
    // reads must go back to the file; the four registrations restore the resource and container
    // kinds the tests use.
    ResourceManager::DestroyInstance();
    ValueResource::Register();
    ByteResource::Register();
    FolderContainer::Register();
    ArchiveContainer::Register();
  }
  // The open archive container (one reference for the caller).
  static ArchiveContainer* Open(const std::string& strSpec) {
    ResourceMoniker mnk;
    // A spec that does not scan yields null rather than a container; so does a container of
    // another kind, through the dynamic_cast.
    if (mnk.Scan(strSpec.c_str()) == 0) return nullptr;
    return dynamic_cast<ArchiveContainer*>(Rm()->OpenContainer(&mnk));
  }
  // Repeatable noise: each character is the top byte of a linear congruential step, so the same
  // length and seed always give the same bytes, and unrelated seeds give contents that barely
  // compress.
  static std::string Pattern(size_t n, uint32_t uSeed) {
    std::string str(n, '\0');
    for (size_t i = 0; i < n; ++i) {
      uSeed = uSeed * 1664525u + 1013904223u;
      str[i] = static_cast<char>(uSeed >> 24);
    }
    return str;
  }
};

uint16_t Crc(const std::string& str, size_t nFrom, size_t n) {
  // A CRC16 over n bytes of str from nFrom, started from 0, matching the checksums the damage
  // cases recompute.
  return crc16::Update(0, str.data() + nFrom, n);
}
// Stores n little-endian at nAt, low byte first.
void Set16(std::string* pstr, size_t nAt, uint16_t n) {
  (*pstr)[nAt] = static_cast<char>(n & 0xFF);
  (*pstr)[nAt + 1] = static_cast<char>(n >> 8);
}
uint32_t Get32(const std::string& str, size_t nAt) {
  uint32_t n = 0;
  // Little-endian read: byte nAt+3 is shifted in first and ends up highest, so bytes 01 02 00 00
  // give 0x0201 = 513.
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(str[nAt + i]);
  return n;
}
uint64_t Get64(const std::string& str, size_t nAt) {
  return Get32(str, nAt) | (static_cast<uint64_t>(Get32(str, nAt + 4)) << 32);
}
// Recomputes the TOC and header CRCs after a change.
void FixCrcs(std::string* pstr) {
  // The header keeps the TOC offset as 8 bytes at 16, its length as 4 bytes at 24, a CRC of the
  // TOC at 28 and a CRC of bytes 0 to 29 at 30.
  const uint64_t ulToc = Get64(*pstr, 16);
  const uint32_t nToc = Get32(*pstr, 24);
  // When a damage case has moved the offset past the end, only the header CRC is redone, and the
  // CRC call never reads outside the string.
  if (ulToc + nToc <= pstr->size()) Set16(pstr, 28, Crc(*pstr, ulToc, nToc));
  Set16(pstr, 30, Crc(*pstr, 0, 30));
}

TEST_F(ArchiveTest, EntriesRoundTripWithAndWithoutBatchesAndCompression) {
  // All four combinations of compression and batching run from an empty sets folder and a fresh
  // manager, so each starts with no archive file at all.
  for (int bCompress = 0; bCompress < 2; ++bCompress) {
    for (int bBatch = 0; bBatch < 2; ++bBatch) {
      SCOPED_TRACE(testing::Message() << "compress " << bCompress << " batch " << bBatch);
      fs::remove_all(Work() + "/sets");
      Restart();
      ArchiveContainer* pac = Open(ResourceText("x"));
      ASSERT_NE(pac, nullptr) << Error();
      EXPECT_EQ(pac->GetEntryCount(), 0u);
      pac->_set_bCompress(static_cast<int16_t>(bCompress));
      if (bBatch) {
        ASSERT_EQ(pac->BeginBatch(), 1);
      }
      std::vector<std::string> vstr;
      // Of the 20 entries, 7 are 3000+i repeated letters (21063 bytes), 7 are 100+50*i bytes of
      // noise (4200 bytes) and 6 are empty: 25263 content bytes in all.
      for (int i = 0; i < 20; ++i) {
        // Text (compresses), noise (does not), and empty contents.
        std::string str = i % 3 == 0   ? std::string(3000 + i, 'a' + i % 26)
                          : i % 3 == 1 ? Pattern(100 + 50 * i, i)
                                       : std::string();
        vstr.push_back(str);
        ASSERT_TRUE(Put(ResourceText("d:\\e" + std::to_string(i)).c_str(), str)) << Error();
      }
      auto* pvr = new ValueResource();
      pvr->AddRef();
      FillTree(pvr->GetValue());
      const std::string strTree = pvr->GetValue()->GetAsString()._get_szBuffer();
      EXPECT_EQ(Rm()->WriteResource(ResourceText("value").c_str(), pvr), pvr);
      pvr->Release();
      // Reads within the batch see its saves.
      EXPECT_EQ(Get(ResourceText("d:\\e0").c_str()), vstr[0]);
      // Inside a batch nothing reaches the disk before the commit, so with batching the file is
      // still absent here; without it, each Put has already written it.
      EXPECT_EQ(fs::exists(ArchivePath()), bBatch == 0);
      if (bBatch) {
        EXPECT_EQ(pac->CommitBatch(), 1) << pac->_get_strError_As_sz();
      }
      EXPECT_EQ(pac->GetEntryCount(), 21u);
      EXPECT_STREQ(pac->GetEntryName(0), "d:\\e0");
      // The value resource is the 21st entry, listed after the 20 byte entries, and its name
      // carries a trailing colon.
      EXPECT_STREQ(pac->GetEntryName(20), "value:");
      EXPECT_EQ(pac->GetEntryName(21), nullptr);
      Rm()->CloseContainer(pac);
      const auto ulSize = fs::file_size(ArchivePath());
      if (bCompress) {
        // Compressed, the 21063 letter bytes shrink almost to nothing, leaving mostly the 4200
        // noise bytes; stored plainly, the 25263 bytes alone pass 25000.
        EXPECT_LT(ulSize, 12000u);
      } else {
        EXPECT_GT(ulSize, 25000u);
      }

      Restart();
      for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Get(ResourceText("d:\\e" + std::to_string(i)).c_str()), vstr[i]) << i << Error();
      DataResource* p = Rm()->ReadResource(ResourceText("value").c_str(), 1);
      ASSERT_NE(p, nullptr) << Error();
      EXPECT_EQ(static_cast<ValueResource*>(p)->GetValue()->GetAsString()._get_szBuffer(), strTree);
      p->Release();
      // Only the archive remains: no temporary file is left behind by either a batch commit or a
      // single save.
      EXPECT_EQ(FilesBelow(Work() + "/sets"), std::vector<std::string>{"a.par"});
    }
  }
}

TEST_F(ArchiveTest, ReplaceRemoveAndAbandon) {
  ASSERT_TRUE(Put(ResourceText("a").c_str(), "one"));
  ASSERT_TRUE(Put(ResourceText("b").c_str(), "two"));
  // Saving a again replaces its entry rather than adding one, so two entries remain.
  ASSERT_TRUE(Put(ResourceText("a").c_str(), "three"));
  ArchiveContainer* pac = Open(ResourceText("a"));
  ASSERT_NE(pac, nullptr);
  EXPECT_EQ(pac->GetEntryCount(), 2u);
  EXPECT_EQ(Get(ResourceText("a").c_str()), "three");
  // Removing by name returns 1 when an entry went and 0 when there was none.
  EXPECT_EQ(pac->RemoveNamed("b:"), 1);
  EXPECT_EQ(pac->RemoveNamed("b:"), 0);
  // Get reports a missing entry as the text <null>.
  EXPECT_EQ(Get(ResourceText("b").c_str()), "<null>");
  EXPECT_EQ(pac->GetEntryCount(), 1u);
  const std::string strBefore = corvane_test::ReadFile(ArchivePath());
  ASSERT_EQ(pac->BeginBatch(), 1);
  // Batches do not nest: a second BeginBatch while one is open returns 0.
  EXPECT_EQ(pac->BeginBatch(), 0);
  ASSERT_TRUE(Put(ResourceText("c").c_str(), "four"));
  EXPECT_EQ(Get(ResourceText("c").c_str()), "four");
  pac->AbandonBatch();
  EXPECT_EQ(Get(ResourceText("c").c_str()), "<null>");
  // After the abandon there is no open batch, so the commit returns 0 and the file stays byte for
  // byte as it was before the batch.
  EXPECT_EQ(pac->CommitBatch(), 0);
  EXPECT_EQ(corvane_test::ReadFile(ArchivePath()), strBefore);
  Rm()->CloseContainer(pac);
}

TEST_F(ArchiveTest, DamagedArchivesAreRefusedAndLeftAlone) {
  ASSERT_TRUE(Put(ResourceText("a").c_str(), "first entry"));
  ASSERT_TRUE(Put(ResourceText("b").c_str(), "second entry"));
  const std::string strGood = corvane_test::ReadFile(ArchivePath());
  ASSERT_GT(strGood.size(), ArchiveContainer::kHeaderSize);
  const uint64_t ulToc = Get64(strGood, 16);
  ASSERT_LT(ulToc, strGood.size());
  // Each case damages a copy of the good two-entry archive in one way and names the text the
  // refusal must contain.
  const struct {
    const char* szWhat;
    std::function<void(std::string*)> fnDamage;
    const char* szError;
  } rg[] = {
      {"magic", [](std::string* p) { (*p)[1] = 'X'; }, "bad magic"},
      {"header CRC", [](std::string* p) { (*p)[12] ^= 1; }, "damaged header (CRC)"},
      {"version",
       [](std::string* p) {
         (*p)[8] = 2;
         FixCrcs(p);
       },
       "unsupported archive version"},
      {"flags",
       [](std::string* p) {
         (*p)[10] = 1;
         FixCrcs(p);
       },
       "unsupported archive flags"},
      {"truncated", [](std::string* p) { p->pop_back(); }, "file truncated"},
      {"extended", [](std::string* p) { p->push_back('\0'); }, "file truncated"},
      {"too short", [](std::string* p) { p->resize(20); }, "too short"},
      {"TOC CRC", [ulToc](std::string* p) { (*p)[ulToc + 3] ^= 1; }, "(CRC)"},
      {"name twice",
       [ulToc](std::string* p) {
         ASSERT_EQ((*p)[ulToc + 27 + 2], 'b');
         (*p)[ulToc + 27 + 2] = 'a';  // the second item's name ("b:")
         FixCrcs(p);
       },
       "(name twice)"},
      {"TOC offset outside",
       [](std::string* p) {
         (*p)[16 + 5] = 1;
         FixCrcs(p);
       },
       "table outside the file"},
      {"record outside",
       [ulToc](std::string* p) {
         (*p)[ulToc + 2 + 2 + 4] = 0x7F;  // high byte of a's record offset
         FixCrcs(p);
       },
       "record outside the file"},
      {"entry count",
       [](std::string* p) {
         (*p)[12] = 3;
         FixCrcs(p);
       },
       "damaged"},
  };
  for (const auto& c : rg) {
    SCOPED_TRACE(c.szWhat);
    std::string strBad = strGood;
    c.fnDamage(&strBad);
    corvane_test::WriteFile(ArchivePath(), strBad);
    Restart();
    // A refused archive yields no entries and leaves an error starting with the archive path; a
    // save into it also fails, and the file keeps the damaged bytes unchanged.
    EXPECT_EQ(Get(ResourceText("a").c_str()), "<null>");
    EXPECT_NE(Error().find(c.szError), std::string::npos) << Error();
    // rfind at position 0 is a starts-with check on the error text.
    EXPECT_EQ(Error().rfind("Archive refused: " + ArchivePath(), 0), 0u) << Error();
    EXPECT_FALSE(Put(ResourceText("c").c_str(), "new"));
    EXPECT_EQ(corvane_test::ReadFile(ArchivePath()), strBad);
  }
  // A damaged record: the archive opens, the record is refused, the others
  // read, and a save keeps the damaged bytes for a later look.
  std::string strBad = strGood;
  // One bit flipped inside the first record leaves header and TOC intact, so the archive opens and
  // only entry a fails its record CRC while b still reads.
  strBad[ArchiveContainer::kHeaderSize + 3] ^= 0x40;
  corvane_test::WriteFile(ArchivePath(), strBad);
  Restart();
  EXPECT_EQ(Get(ResourceText("a").c_str()), "<null>");
  EXPECT_NE(Error().find("CRC mismatch"), std::string::npos) << Error();
  EXPECT_EQ(Get(ResourceText("b").c_str()), "second entry");
}

// Records short and long (long contents are read straight into the
// resource): one bad byte anywhere in the record is refused on the first
// read from the file, and the entries beside it read.
TEST_F(ArchiveTest, ADamagedRecordOfAnySizeIsRefused) {
  const std::string strOther = Pattern(20000, 9);
  // The sizes lie on both sides of 16384, and 70000 spans several such lengths, so short records
  // and long, directly read records are both covered.
  for (size_t nSize : {size_t{1000}, size_t{16383}, size_t{16384}, size_t{70000}}) {
    fs::remove_all(Work() + "/sets");
    Restart();
    const std::string strA = Pattern(nSize, static_cast<uint32_t>(nSize));
    ASSERT_TRUE(Put(ResourceText("a").c_str(), strA)) << Error();
    ASSERT_TRUE(Put(ResourceText("b").c_str(), strOther)) << Error();
    const std::string strGood = corvane_test::ReadFile(ArchivePath());
    // Entry a's record starts after the header; its contents end it.
    const size_t nRecord = ArchiveContainer::kHeaderSize;
    // Entry a's contents appear verbatim in the file; its first byte is at nContentsEnd - nSize.
    const size_t nContentsEnd = strGood.find(strA) + nSize;
    ASSERT_NE(strGood.find(strA), std::string::npos);
    // Three damage points per size: a byte early in the record, the first content byte and the
    // last content byte.
    for (size_t nAt : {nRecord + 1, nContentsEnd - nSize, nContentsEnd - 1}) {
      SCOPED_TRACE(testing::Message() << "size " << nSize << " byte " << nAt);
      std::string strBad = strGood;
      strBad[nAt] ^= 0x10;
      corvane_test::WriteFile(ArchivePath(), strBad);
      Restart();
      EXPECT_EQ(Get(ResourceText("a").c_str()), "<null>");
      EXPECT_NE(Error().find("CRC mismatch"), std::string::npos) << Error();
      EXPECT_EQ(Get(ResourceText("b").c_str()), strOther);
      // The good file is put back before the next damage point, and reading it again shows that a
      // refused read leaves nothing cached that blocks a good copy.
      corvane_test::WriteFile(ArchivePath(), strGood);
      Restart();
      EXPECT_EQ(Get(ResourceText("a").c_str()), strA);
      // Read into a resource the caller gives.
      ByteResource* pbr = Bytes("given");
      EXPECT_EQ(Rm()->ReadResource(ResourceText("a").c_str(), 0, pbr), pbr) << Error();
      EXPECT_EQ(std::string(pbr->GetData(), pbr->GetLength()), strA);
      pbr->Release();
      pbr->Release();
    }
  }
}

// A record read whole once is checked again when the archive is replaced
// by another file, even one of the same size, and after every save.
TEST_F(ArchiveTest, RecordsAreCheckedAgainInANewFile) {
  // A 500-byte record and a 40000-byte one, so both the short and the long reading paths are
  // checked again.
  for (size_t nSize : {size_t{500}, size_t{40000}}) {
    SCOPED_TRACE(nSize);
    fs::remove_all(Work() + "/sets");
    Restart();
    const std::string strA = Pattern(nSize, 3);
    ASSERT_TRUE(Put(ResourceText("a").c_str(), strA)) << Error();
    ASSERT_TRUE(Put(ResourceText("b").c_str(), "beside")) << Error();
    std::string strBad = corvane_test::ReadFile(ArchivePath());
    // The damaged copy differs from the archive in one bit in the middle of a's contents and has
    // the same size.
    strBad[strBad.find(strA) + nSize / 2] ^= 0x01;
    ASSERT_EQ(Get(ResourceText("a").c_str()), strA);
    // Two good reads, so a's record has already been read and checked from the current file.
    ASSERT_EQ(Get(ResourceText("a").c_str()), strA);
    // Another writer's file renamed over the archive.
    const std::string strOther = Work() + "/sets/other";
    corvane_test::WriteFile(strOther, strBad);
    // Replacing the file by rename, as another writer would, must make the earlier check count for
    // nothing.
    fs::rename(strOther, ArchivePath());
    EXPECT_EQ(Get(ResourceText("a").c_str()), "<null>");
    EXPECT_NE(Error().find("CRC mismatch"), std::string::npos) << Error();
    // A save copies the damaged record as it is; the new file is checked.
    ASSERT_TRUE(Put(ResourceText("b").c_str(), "saved again")) << Error();
    EXPECT_EQ(Get(ResourceText("a").c_str()), "<null>");
    EXPECT_NE(Error().find("CRC mismatch"), std::string::npos) << Error();
    EXPECT_EQ(Get(ResourceText("b").c_str()), "saved again");
  }
}

// A long record of a class read through its byte form, not in place.
TEST_F(ArchiveTest, LongValueResourcesRoundTrip) {
  auto* pvr = new ValueResource();
  pvr->AddRef();
  const std::string strText(30000, 'v');
  // A 30000-character subvalue makes the value record long, so it is read through its byte form.
  pvr->GetValue()->AddSubvalue(strText.c_str(), "long", 0);
  FillTree(pvr->GetValue());
  const std::string strTree = pvr->GetValue()->GetAsString()._get_szBuffer();
  ASSERT_EQ(Rm()->WriteResource(ResourceText("value").c_str(), pvr), pvr) << Error();
  pvr->Release();
  Restart();
  // Reading with flags 1 and then 0 must both rebuild the same tree.
  for (char cFlags : {char{1}, char{0}}) {
    DataResource* p = Rm()->ReadResource(ResourceText("value").c_str(), cFlags);
    ASSERT_NE(p, nullptr) << Error();
    auto* pvrRead = dynamic_cast<ValueResource*>(p);
    ASSERT_NE(pvrRead, nullptr);
    EXPECT_EQ(pvrRead->GetValue()->GetAsString()._get_szBuffer(), strTree);
    p->Release();
  }
}

// Kills a process that saves new generations of the archive at random
// points; the archive afterwards is always whole, of one generation, and
// never older than the one before.
TEST_F(ArchiveTest, SavesKilledAtRandomPointsLeaveTheOldOrTheNewArchive) {
  constexpr int kEntries = 16;
  constexpr int kRounds = 50;
  // Entry i of a generation starts with the generation number and is padded to 6000 + 97*i bytes
  // with one letter; entry 3, for example, is 6291 bytes padded with d.
  auto Contents = [](long lGeneration, int i) {
    std::string str = "generation " + std::to_string(lGeneration) + " entry " + std::to_string(i);
    str.resize(6000 + 97 * i, static_cast<char>('a' + i));
    return str;
  };
  for (int i = 0; i < kEntries; ++i)
    ASSERT_TRUE(Put(ResourceText("e" + std::to_string(i)).c_str(), Contents(0, i)));
  // A fixed seed makes the sleep times, and so the kill points, the same on every run.
  std::mt19937 rng(12345);
  long lLast = 0;
  int nNewer = 0;
  for (int nRound = 0; nRound < kRounds; ++nRound) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ArchiveContainer* pac = Open(ResourceText("e0"));
      if (pac == nullptr) _exit(3);
      // Round n's child starts its generations at (n+1)*100000 (100000 in round 0, 200000 in round
      // 1), so any save that lands is newer than any earlier round's; it loops until killed.
      for (long lGen = (nRound + 1) * 100000L;; ++lGen) {
        pac->BeginBatch();
        for (int i = 0; i < kEntries; ++i)
          if (!Put(ResourceText("e" + std::to_string(i)).c_str(), Contents(lGen, i))) _exit(4);
        if (pac->CommitBatch() == 0) _exit(5);
      }
    }
    // A random delay of up to 30 ms before SIGKILL, so the kill can land before the first commit,
    // mid-write, mid-rename or between batches.
    usleep(std::uniform_int_distribution<int>(0, 30000)(rng));
    kill(pid, SIGKILL);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    // Only a death by signal is expected; a normal exit would be one of the child's failure codes.
    ASSERT_TRUE(WIFSIGNALED(nStatus)) << "child ended with " << WEXITSTATUS(nStatus);

    Restart();
    ArchiveContainer* pac = Open(ResourceText("e0"));
    ASSERT_NE(pac, nullptr) << "round " << nRound << ": " << Error();
    ASSERT_EQ(pac->GetEntryCount(), static_cast<uint32_t>(kEntries));
    Rm()->CloseContainer(pac);
    std::string str0 = Get(ResourceText("e0").c_str());
    long lGen = -1;
    // The generation is parsed from e0, and every other entry must then equal that same
    // generation's contents, so a mix of two generations fails.
    ASSERT_EQ(sscanf(str0.c_str(), "generation %ld", &lGen), 1) << str0.substr(0, 40);
    // Generations never go backwards between rounds; a round that saved nothing leaves the
    // previous one.
    EXPECT_GE(lGen, lLast);
    if (lGen > lLast) ++nNewer;
    lLast = lGen;
    for (int i = 0; i < kEntries; ++i)
      ASSERT_EQ(Get(ResourceText("e" + std::to_string(i)).c_str()), Contents(lGen, i))
          << "round " << nRound << " entry " << i;
  }
  // The kills landed at different points: some rounds saved, some did not
  // get that far (reported, not required).
  RecordProperty("rounds_with_a_newer_archive", nNewer);
}

// Writes that fail for want of room (the file size limit gives EFBIG, as a
// full disk gives ENOSPC) leave the old file whole and no temporary file.
TEST_F(ArchiveTest, AFullDiskLeavesTheOldFiles) {
  ASSERT_TRUE(Put(ResourceText("a").c_str(), "small"));
  ASSERT_TRUE(Put("[volume@work]f", "small"));
  const std::string strArchive = corvane_test::ReadFile(ArchivePath());
  const std::string strFile = corvane_test::ReadFile(Work() + "/f");
  struct rlimit rlOld;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &rlOld), 0);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the test
  // process.
  sighandler_t pfnOld = signal(SIGXFSZ, SIG_IGN);
  struct rlimit rlSmall = rlOld;
  // 4096 bytes is far below the 100000-byte pattern, so both saves must fail partway through.
  rlSmall.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &rlSmall), 0);
  const std::string strBig = Pattern(100000, 7);
  const bool bArchive = Put(ResourceText("a").c_str(), strBig);
  const std::string strArchiveError = Error();
  const bool bFile = Put("[volume@work]f", strBig);
  const std::string strFileError = Error();
  // Limit and handler are restored before any check, so a failing expectation cannot leave later
  // tests under them.
  setrlimit(RLIMIT_FSIZE, &rlOld);
  signal(SIGXFSZ, pfnOld);
  EXPECT_FALSE(bArchive);
  EXPECT_NE(strArchiveError.find("File too large"), std::string::npos) << strArchiveError;
  EXPECT_FALSE(bFile);
  EXPECT_NE(strFileError.find("File too large"), std::string::npos) << strFileError;
  EXPECT_EQ(corvane_test::ReadFile(ArchivePath()), strArchive);
  EXPECT_EQ(corvane_test::ReadFile(Work() + "/f"), strFile);
  EXPECT_EQ(Get(ResourceText("a").c_str()), "small");
  EXPECT_EQ(Get("[volume@work]f"), "small");
  // Neither failed save leaves a temporary file: only the plain file and the archive remain.
  EXPECT_EQ(FilesBelow(Work()), (std::vector<std::string>{"f", "sets/a.par"}));
}

// The same on a small tmpfs, where the machine lets a test mount one (a
// private mount namespace, as root or in a user namespace).
TEST_F(ArchiveTest, AFullTmpfsLeavesTheOldArchive) {
  const std::string strMount = env.root().string() + "/small";
  fs::create_directories(strMount);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Exit code 77 means the machine will not allow the mount, which the parent turns into a skip.
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
    // Making every mount private keeps the tmpfs inside this child's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    if (mount("none", strMount.c_str(), "tmpfs", 0, "size=256k") != 0) _exit(77);
    FolderContainer::RegisterFolderRoot("small", strMount.c_str());
    if (!Put("[archive@small:a.par]x", "small")) _exit(1);
    const std::string strBefore = corvane_test::ReadFile(strMount + "/a.par");
    // 400000 bytes cannot fit in a 256k tmpfs, so the save must fail with ENOSPC; exit codes 1 to
    // 6 tell which check failed.
    if (Put("[archive@small:a.par]x", Pattern(400000, 3))) _exit(2);
    if (Error().find("No space left on device") == std::string::npos) _exit(3);
    if (corvane_test::ReadFile(strMount + "/a.par") != strBefore) _exit(4);
    if (Get("[archive@small:a.par]x") != "small") _exit(5);
    if (FilesBelow(strMount) != std::vector<std::string>{"a.par"}) _exit(6);
    _exit(0);
  }
  int nStatus = 0;
  ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(nStatus));
  if (WEXITSTATUS(nStatus) == 77)
    GTEST_SKIP() << "cannot mount a tmpfs here (no mount namespace); the file size limit test "
                    "covers the full-disk path";
  EXPECT_EQ(WEXITSTATUS(nStatus), 0);
}

TEST_F(ArchiveTest, ChangesByAnotherWriterMakeCachedCopiesStale) {
  ASSERT_TRUE(Put(ResourceText("a").c_str(), "mine"));
  ASSERT_TRUE(Put(ResourceText("b").c_str(), "other"));
  // This reference holds a's contents as read before the other writer's save.
  DataResource* p = Rm()->ReadResource(ResourceText("a").c_str(), 1);
  ASSERT_NE(p, nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The forked child starts with a fresh manager, as a separate process would, and saves a new
    // value of a.
    Restart();
    _exit(Put(ResourceText("a").c_str(), "theirs") ? 0 : 1);
  }
  int nStatus = 0;
  ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
  ASSERT_EQ(nStatus, 0);
  // Reads now see the other writer's file, while the resource held from before keeps its old text.
  EXPECT_EQ(Get(ResourceText("a").c_str(), 1), "theirs");
  EXPECT_EQ(Get(ResourceText("b").c_str(), 1), "other");
  EXPECT_EQ(Text(p), "mine");
  p->Release();
  // This writer's next save keeps the other writer's change.
  ASSERT_TRUE(Put(ResourceText("c").c_str(), "more"));
  Restart();
  EXPECT_EQ(Get(ResourceText("a").c_str()), "theirs");
  EXPECT_EQ(Get(ResourceText("c").c_str()), "more");
}

}  // namespace
