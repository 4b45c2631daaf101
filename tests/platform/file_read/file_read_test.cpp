// Whole small files read with a size limit: the text, the result and the
// error for each kind of path, and the limit's edges.
#include "platform/file_read.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "scoped_env.h"

namespace {

using corvane::platform::FileReadResult;
using corvane::platform::ReadFileBounded;
using corvane_test::TempDir;
using corvane_test::WriteFile;

constexpr size_t kLimit = 8;

struct PathCase {
  const char* szName;     // the case
  const char* szPath;     // the path under the folder
  FileReadResult result;  // what the read answers
  int nErrno;             // the error it gives (0: none)
  std::string strText;    // the text it gives
};

class FileReadPathTest : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override {
    WriteFile(dir_.path() / "empty", "");
    WriteFile(dir_.path() / "short", "abc\n");
    WriteFile(dir_.path() / "at_limit", "12345678");
    WriteFile(dir_.path() / "past_limit", "123456789");
    WriteFile(dir_.path() / "large", std::string(3 * 4096 + 7, 'x'));
    ASSERT_EQ(mkdir((dir_.path() / "folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir_.path() / "fifo").c_str(), 0600), 0);
  }
  TempDir dir_;
};

TEST_P(FileReadPathTest, AnswersEachKindOfPath) {
  const PathCase& c = GetParam();
  std::string strText = "left over";
  int nErrno = -1;
  const FileReadResult result =
      ReadFileBounded((dir_.path() / c.szPath).string(), kLimit, &strText, nullptr, &nErrno);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(nErrno, c.nErrno);
  EXPECT_EQ(strText, c.strText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileReadPathTest,
    ::testing::Values(PathCase{"Empty", "empty", FileReadResult::kOk, 0, ""},
                      PathCase{"Short", "short", FileReadResult::kOk, 0, "abc\n"},
                      PathCase{"AtLimit", "at_limit", FileReadResult::kOk, 0, "12345678"},
                      PathCase{"PastLimit", "past_limit", FileReadResult::kTooLarge, 0, "12345678"},
                      PathCase{"Large", "large", FileReadResult::kTooLarge, 0, "xxxxxxxx"},
                      PathCase{"Missing", "missing", FileReadResult::kMissing, ENOENT, ""},
                      PathCase{"BelowAFile", "short/below", FileReadResult::kMissing, ENOTDIR, ""},
                      PathCase{"Folder", "folder", FileReadResult::kFailed, EISDIR, ""},
                      // A FIFO with no writer is refused at once, not waited on.
                      PathCase{"Fifo", "fifo", FileReadResult::kFailed, EINVAL, ""}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.szName); });

TEST(FileReadTest, ReadsLargeFilesWholeBelowTheLimit) {
  TempDir dir;
  std::string strData;
  for (int i = 0; i < 100000; ++i) strData += static_cast<char>('a' + i % 26);
  WriteFile(dir.path() / "big", strData);
  std::string strText;
  EXPECT_EQ(ReadFileBounded((dir.path() / "big").string(), strData.size(), &strText),
            FileReadResult::kOk);
  EXPECT_EQ(strText, strData);
  EXPECT_EQ(ReadFileBounded((dir.path() / "big").string(), strData.size() - 1, &strText),
            FileReadResult::kTooLarge);
  EXPECT_EQ(strText, strData.substr(0, strData.size() - 1));
}

// A file that holds more than its size says (as the kernel's files do,
// which say 0) is read to its end, or to the limit.
TEST(FileReadTest, ReadsPastTheSizeTheFileGave) {
  std::string strText;
  EXPECT_EQ(ReadFileBounded("/proc/self/status", 1 << 20, &strText), FileReadResult::kOk);
  EXPECT_EQ(strText.rfind("Name:", 0), 0u) << strText;
  EXPECT_NE(strText.find("\nVmRSS:"), std::string::npos);
  EXPECT_EQ(ReadFileBounded("/proc/self/status", 10, &strText), FileReadResult::kTooLarge);
  EXPECT_EQ(strText, "Name:\ttest");
}

TEST(FileReadTest, GivesTheModificationTime) {
  TempDir dir;
  const std::string strPath = (dir.path() / "dated").string();
  WriteFile(strPath, "x");
  const timespec atimes[2] = {{1700000000, 250000000}, {1700000000, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, strPath.c_str(), atimes, 0), 0);
  std::string strText;
  int64_t nMtimeUs = 0;
  EXPECT_EQ(ReadFileBounded(strPath, kLimit, &strText, &nMtimeUs), FileReadResult::kOk);
  EXPECT_EQ(nMtimeUs, int64_t{1700000000} * 1000000 + 250000);
}

}  // namespace
