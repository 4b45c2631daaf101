/*
 * Tests ZlibEngine's file-to-file compress and decompress through RecordingEngine, a subclass that
 * records the progress, status and pump_messages hooks and can set the abort flag at a chosen
 * progress call. Each test writes its inputs into a per-test TempDir and runs one or more
 * operations. It then checks the return code, the recorded hooks and the output bytes, usually by
 * inflating with the helper or reading the file back. Failing runs must also leave an earlier
 * output file untouched and no other files in the folder. The cases cover step-size boundaries,
 * bad streams, abort, output limits, trailing bytes, in-place use, file modes, a capped file size
 * and another zlib client.
 */
#include <palladin/compress/zlibengine.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <palladin/compress/zlibwrap.h>

#include "compress_helpers.h"
#include "scoped_env.h"

namespace {

using namespace palladin;
using compress_test::Deflate;
using compress_test::FolderEntries;
using compress_test::Inflate;
using compress_test::MixedData;
using compress_test::ReadFile;
using compress_test::WriteFile;

// Records what the hooks see; optionally aborts at the nth progress call.
class RecordingEngine : public ZlibEngine {
 public:
  // Percentages in call order; its size is the number of progress calls so far, which progress
  // compares with nAbortAtProgress.
  std::vector<int> vecProgress;
  std::vector<std::string> vecStatus;
  int nPumps = 0;
  // 1-based index of the progress call that sets the abort flag; -1 never equals a size, so by
  // default nothing aborts.
  int nAbortAtProgress = -1;

  uint64_t TotalIn() const { return total_in; }

 protected:
  void progress(int nPercent) override {
    vecProgress.push_back(nPercent);
    // The comparison runs after push_back, so nAbortAtProgress = 1 aborts from inside the very
    // first progress call.
    if (static_cast<int>(vecProgress.size()) == nAbortAtProgress) set_abort_flag(1);
  }
  void status(const char* szText) override { vecStatus.push_back(szText); }
  void pump_messages() override { ++nPumps; }
};

class ZlibEngineTest : public ::testing::Test {
 protected:
  // Joins a file name onto the fixture's temporary folder, which every test uses for its inputs
  // and outputs.
  std::string Path(const char* szName) const { return dir_.str() + "/" + szName; }
  corvane_test::TempDir dir_;
};

// An empty input must still give a stream that inflates to nothing, end progress at 100 and report
// exactly one "Success".
TEST_F(ZlibEngineTest, CompressingAnEmptyFileGivesAValidStream) {
  WriteFile(Path("empty"), "");
  RecordingEngine engine;
  EXPECT_EQ(engine.compress(Path("empty").c_str(), Path("empty.z").c_str(), 6), 0);
  ASSERT_FALSE(engine.vecProgress.empty());
  EXPECT_EQ(engine.vecProgress.back(), 100);
  EXPECT_EQ(engine.vecStatus, std::vector<std::string>{"Success"});
  std::string strStream = ReadFile(Path("empty.z"));
  EXPECT_EQ(Inflate(strStream, 0), "");
  EXPECT_EQ(engine.decompress(Path("empty.z").c_str(), Path("empty.out").c_str()), 0);
  EXPECT_EQ(ReadFile(Path("empty.out")), "");
}

TEST_F(ZlibEngineTest, RoundTripsAcrossStepBoundaries) {
  const size_t kStep = ZlibEngine::kStepSize;
  // Sizes one below, at and one above kStepSize check a short last read and an exact multiple; 3 *
  // kStep + 17 adds several full steps with a partial tail.
  const std::string rgCases[] = {
      "x",
      MixedData(kStep - 1),
      MixedData(kStep),
      MixedData(kStep + 1),
      MixedData(3 * kStep + 17, 5),
      std::string(10u << 20, '\0'),  // output far larger than the input steps
  };
  for (const std::string& strText : rgCases) {
    WriteFile(Path("in"), strText);
    RecordingEngine engine;
    // The case size is streamed on failure so the failing row can be told apart.
    ASSERT_EQ(engine.compress(Path("in").c_str(), Path("in.z").c_str(), 9), 0) << strText.size();
    std::string strStream = ReadFile(Path("in.z"));
    EXPECT_TRUE(Inflate(strStream, strText.size()) == strText) << strText.size();
    ASSERT_EQ(engine.decompress(Path("in.z").c_str(), Path("out").c_str()), 0) << strText.size();
    EXPECT_TRUE(ReadFile(Path("out")) == strText) << strText.size();
    // A fresh engine per case, so exactly two statuses: one from compress, one from decompress.
    EXPECT_EQ(engine.vecStatus, (std::vector<std::string>{"Success", "Success"}));
  }
}

TEST_F(ZlibEngineTest, ProgressRisesToOneHundredAndHooksRunEveryStep) {
  WriteFile(Path("in"), MixedData(10 * ZlibEngine::kStepSize));
  RecordingEngine engine;
  ASSERT_EQ(engine.compress(Path("in").c_str(), Path("in.z").c_str(), 1), 0);
  // Ten full steps of input at level 1 must produce at least ten progress calls, never falling,
  // starting above 0 and ending at 100.
  ASSERT_GE(engine.vecProgress.size(), 10u);
  for (size_t i = 1; i < engine.vecProgress.size(); ++i)
    EXPECT_LE(engine.vecProgress[i - 1], engine.vecProgress[i]);
  EXPECT_GT(engine.vecProgress.front(), 0);
  EXPECT_EQ(engine.vecProgress.back(), 100);
  EXPECT_GE(engine.nPumps, 2 * 10);  // before each read and each write
}

TEST_F(ZlibEngineTest, DecompressingNonZlibDataFailsAndLeavesNoOutput) {
  WriteFile(Path("junk"), "this is plain text and not a zlib stream at all");
  WriteFile(Path("out"), "previous");
  RecordingEngine engine;
  int nResult = engine.decompress(Path("junk").c_str(), Path("out").c_str());
  // Plain text fails the zlib header check, so the engine hands back zlib's Z_DATA_ERROR.
  EXPECT_EQ(nResult, Z_DATA_ERROR);
  EXPECT_EQ(engine.vecStatus, std::vector<std::string>{"Zlib Error"});
  EXPECT_EQ(ReadFile(Path("out")), "previous");
  // Only the two files written here remain, so no temporary or partial output survives the
  // failure.
  EXPECT_EQ(FolderEntries(dir_.str()), (std::vector<std::string>{"junk", "out"}));
}

TEST_F(ZlibEngineTest, FailuresTable) {
  const std::string strText = MixedData(200000, 9);
  const std::string strStream = Deflate(strText);
  // Half the stream: inflate runs out of input before the end, which the table expects as
  // Z_BUF_ERROR.
  WriteFile(Path("truncated.z"), strStream.substr(0, strStream.size() / 2));
  std::string strDamaged = strStream;
  strDamaged[strDamaged.size() - 2] ^= 0x20;  // the Adler-32 checksum
  WriteFile(Path("damaged.z"), strDamaged);
  WriteFile(Path("plain"), strText);
  struct Case {
    const char* szName;
    bool bCompress;
    std::string strInput;
    std::string strOutput;
    int nLevel;
    int nExpected;
  } rgCases[] = {
      {"truncated stream", false, Path("truncated.z"), Path("out"), 0, Z_BUF_ERROR},
      {"bad checksum", false, Path("damaged.z"), Path("out"), 0, Z_DATA_ERROR},
      {"missing input", true, Path("absent"), Path("out"), 6, Z_ERRNO},
      {"input is a folder", true, dir_.str(), Path("out"), 6, Z_ERRNO},
      {"output folder missing", true, Path("plain"), Path("no/such/out"), 6, Z_ERRNO},
      {"level out of range", true, Path("plain"), Path("out"), 10, Z_STREAM_ERROR},
  };
  // "out" is rewritten before each row so that each row's check of the old content stands on its
  // own.
  for (const Case& c : rgCases) {
    WriteFile(Path("out"), "previous");
    RecordingEngine engine;
    int nResult = c.bCompress ? engine.compress(c.strInput.c_str(), c.strOutput.c_str(), c.nLevel)
                              : engine.decompress(c.strInput.c_str(), c.strOutput.c_str());
    EXPECT_EQ(nResult, c.nExpected) << c.szName;
    EXPECT_EQ(engine.vecStatus, std::vector<std::string>{"Zlib Error"}) << c.szName;
    EXPECT_EQ(ReadFile(Path("out")), "previous") << c.szName;
    EXPECT_EQ(FolderEntries(dir_.str()),
              (std::vector<std::string>{"damaged.z", "out", "plain", "truncated.z"}))
        << c.szName;
  }
}

TEST_F(ZlibEngineTest, AbortFromTheFirstProgressCall) {
  WriteFile(Path("in"), MixedData(5 * ZlibEngine::kStepSize));
  for (bool bCompress : {true, false}) {
    // The second pass swaps in a deflated copy, so decompress reads a valid stream and stops only
    // because of the abort.
    if (!bCompress) WriteFile(Path("in"), Deflate(MixedData(5 * ZlibEngine::kStepSize)));
    RecordingEngine engine;
    engine.nAbortAtProgress = 1;
    int nResult = bCompress ? engine.compress(Path("in").c_str(), Path("out").c_str(), 6)
                            : engine.decompress(Path("in").c_str(), Path("out").c_str());
    EXPECT_EQ(nResult, -7);
    EXPECT_EQ(engine.vecStatus, std::vector<std::string>{"User Abort"});
    EXPECT_FALSE(std::filesystem::exists(Path("out")));
    // The next operation starts with the flag cleared.
    engine.nAbortAtProgress = -1;
    // Only compress is rerun on the same engine, showing the abort flag from the previous call
    // does not carry over.
    if (bCompress) {
      EXPECT_EQ(engine.compress(Path("in").c_str(), Path("out").c_str(), 6), 0);
    }
    std::filesystem::remove(Path("out"));
  }
}

TEST_F(ZlibEngineTest, OutputLimitStopsABomb) {
  // 64 MiB of zeros: a legal stream of about 64 KiB.
  WriteFile(Path("zeros"), std::string(64u << 20, '\0'));
  RecordingEngine engine;
  ASSERT_EQ(engine.compress(Path("zeros").c_str(), Path("bomb.z").c_str(), 9), 0);
  std::filesystem::remove(Path("zeros"));
  // Caps the output at 1 MiB against the 64 MiB the stream expands to, so decompress must stop
  // with Z_MEM_ERROR and create no output.
  engine._set_ullMaxOutput(1u << 20);
  EXPECT_EQ(engine.decompress(Path("bomb.z").c_str(), Path("out").c_str()), Z_MEM_ERROR);
  EXPECT_FALSE(std::filesystem::exists(Path("out")));
  // Within the limit it decompresses.
  engine._set_ullMaxOutput(64u << 20);
  EXPECT_EQ(engine.decompress(Path("bomb.z").c_str(), Path("out").c_str()), 0);
  EXPECT_EQ(std::filesystem::file_size(Path("out")), 64u << 20);
}

TEST_F(ZlibEngineTest, StreamEndsBeforeTheFileDoes) {
  std::string strStream = Deflate("hello, world");
  // Extra bytes after the stream end; decompress stops at the stream's end, returns 0 and writes
  // only the original text.
  WriteFile(Path("in.z"), strStream + "trailing bytes");
  RecordingEngine engine;
  EXPECT_EQ(engine.decompress(Path("in.z").c_str(), Path("out").c_str()), 0);
  EXPECT_EQ(ReadFile(Path("out")), "hello, world");
}

TEST_F(ZlibEngineTest, InputMayBeTheOutput) {
  const std::string strText = MixedData(300000, 4);
  WriteFile(Path("f"), strText);
  RecordingEngine engine;
  // Input and output are the same path; the round trip holds only if the engine does not overwrite
  // the input while still reading it.
  ASSERT_EQ(engine.compress(Path("f").c_str(), Path("f").c_str(), 6), 0);
  ASSERT_EQ(engine.decompress(Path("f").c_str(), Path("f").c_str()), 0);
  EXPECT_TRUE(ReadFile(Path("f")) == strText);
}

TEST_F(ZlibEngineTest, NewOutputFollowsTheUmaskAndAnOldOneKeepsItsMode) {
  WriteFile(Path("in"), "abc");
  // Under umask 022 a newly created output gets 0644, while an existing 0600 output keeps its mode
  // after being replaced.
  mode_t nOld = umask(022);
  RecordingEngine engine;
  ASSERT_EQ(engine.compress(Path("in").c_str(), Path("new.z").c_str(), 6), 0);
  EXPECT_EQ(std::filesystem::status(Path("new.z")).permissions(),
            static_cast<std::filesystem::perms>(0644));
  WriteFile(Path("old.z"), "x");
  chmod(Path("old.z").c_str(), 0600);
  ASSERT_EQ(engine.compress(Path("in").c_str(), Path("old.z").c_str(), 6), 0);
  EXPECT_EQ(std::filesystem::status(Path("old.z")).permissions(),
            static_cast<std::filesystem::perms>(0600));
  umask(nOld);
}

TEST_F(ZlibEngineTest, FullDiskFailsAndKeepsTheOldOutput) {
  const std::string strText = MixedData(4u << 20, 2);  // compresses to well over 64 KiB
  WriteFile(Path("in"), strText);
  WriteFile(Path("in.z"), Deflate(strText));
  WriteFile(Path("out"), "previous");
  for (bool bCompress : {true, false}) {
    // The operation runs in a child under a 64 KiB file size limit, so writing the larger output
    // fails; child codes 1 and 2 say which check failed.
    int nChild = compress_test::RunWithFileSizeLimit(64 * 1024, [&] {
      RecordingEngine engine;
      int nResult = bCompress ? engine.compress(Path("in").c_str(), Path("out").c_str(), 1)
                              : engine.decompress(Path("in.z").c_str(), Path("out").c_str());
      if (nResult != Z_ERRNO) return 1;
      if (engine.vecStatus != std::vector<std::string>{"Zlib Error"}) return 2;
      return 0;
    });
    EXPECT_EQ(nChild, 0) << (bCompress ? "compress" : "decompress");
    // After the failed write the old output is intact and only the three prepared files exist.
    EXPECT_EQ(ReadFile(Path("out")), "previous");
    EXPECT_EQ(FolderEntries(dir_.str()), (std::vector<std::string>{"in", "in.z", "out"}));
  }
}

TEST_F(ZlibEngineTest, InteroperatesWithAnotherZlibClient) {
  if (!compress_test::HaveZlibFlate()) GTEST_SKIP() << "zlib-flate (qpdf) is not installed";
  const std::string strText = MixedData(700000, 21);
  WriteFile(Path("plain"), strText);
  RecordingEngine engine;
  // Streams cross in both directions with zlib-flate to show the engine reads and writes ordinary
  // zlib streams.
  ASSERT_EQ(engine.compress(Path("plain").c_str(), Path("ours.z").c_str(), 6), 0);
  ASSERT_TRUE(compress_test::ZlibFlate("-uncompress", Path("ours.z"), Path("back1")));
  EXPECT_TRUE(ReadFile(Path("back1")) == strText);
  ASSERT_TRUE(compress_test::ZlibFlate("-compress", Path("plain"), Path("theirs.z")));
  ASSERT_EQ(engine.decompress(Path("theirs.z").c_str(), Path("back2").c_str()), 0);
  EXPECT_TRUE(ReadFile(Path("back2")) == strText);
}

}  // namespace
