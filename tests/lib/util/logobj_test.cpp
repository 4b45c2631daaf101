/*
 * Checks LogObj, which opens a log file when it is constructed, writes a time-stamp header and
 * sends each streamed value to disk at once. The class-wide file counter decides whether an object
 * is the first of a run. The first object restarts a file that is larger than the KB limit: at a
 * limit of 1, 1024 bytes stay and 1025 bytes restart. The fixture saves and restores the counter
 * and the limit and, through InstanceGuardTest, checks that no Createable objects leak. Each test
 * works on test.log in its own temporary folder.
 */
#include <palladin/util/logobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "scoped_env.h"
#include "tests/lib/util/instance_guard.h"

using namespace palladin;

namespace {

using corvane_test::ReadFile;
using corvane_test::WriteFile;
using palladin_test::InstanceGuardTest;

// Matches FormatTime's 25-character output: weekday, month, two-digit day, clock time, year and a
// newline, as in "Wed Jan 02 02:03:55 1980\n".
const char kTime[] = "[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n";

// Restores the class-wide values the tests change.
class LogObjTest : public InstanceGuardTest {
 protected:
  void SetUp() override {
    InstanceGuardTest::SetUp();
    nCountBefore_ = LogObj::nFileCount;
    nMaxBefore_ = LogObj::_get_nMaxSizeKB();
    strPath_ = dir_.str() + "/test.log";
  }
  void TearDown() override {
    LogObj::nFileCount = nCountBefore_;
    LogObj::_set_nMaxSizeKB(nMaxBefore_);
    InstanceGuardTest::TearDown();
  }
  // Makes the next LogObj the first of the run.
  void StartRun() { LogObj::nFileCount = 0; }

  corvane_test::TempDir dir_;
  std::string strPath_;

 private:
  int16_t nCountBefore_ = 0;
  uint32_t nMaxBefore_ = 0;
};

TEST_F(LogObjTest, TimeTextHasTheFixedLayout) {
  char sz[32];
  // Time 0 comes out in whatever local zone is set, so only the layout is checked here.
  LogObj::FormatTime(0, sz);
  EXPECT_EQ(strlen(sz), 25u);
  EXPECT_TRUE(std::regex_match(sz, std::regex(kTime))) << sz;
  corvane_test::ScopedSetEnv tz("TZ", "UTC0");
  // tzset makes the C library read TZ again, so the fixed time below is formatted in UTC.
  tzset();
  LogObj::FormatTime(315626635, sz);  // 1980-01-02 02:03:55 UTC
  EXPECT_STREQ(sz, "Wed Jan 02 02:03:55 1980\n");
}

TEST_F(LogObjTest, FirstLogOfRunRestartsNonEmptyFileAtLimitZero) {
  WriteFile(strPath_, "old content\n");
  StartRun();
  { LogObj log(strPath_.c_str()); }
  std::string strText = ReadFile(strPath_);
  EXPECT_TRUE(std::regex_match(strText, std::regex(std::string("Log File erased and restarted ") +
                                                   kTime + "\nSystem Time Stamp " + kTime + "\n")))
      << strText;
  { LogObj log(strPath_.c_str()); }  // second of the run: appends only
  std::string strAgain = ReadFile(strPath_);
  // The second object of the run appends one more time stamp after the old content instead of
  // restarting the file.
  EXPECT_EQ(strAgain.substr(0, strText.size()), strText);
  EXPECT_TRUE(std::regex_match(strAgain.substr(strText.size()),
                               std::regex(std::string("\nSystem Time Stamp ") + kTime + "\n")));
}

TEST_F(LogObjTest, SizeLimitKeepsOrRestarts) {
  struct Case {
    size_t nSize;
    bool bRestarted;
  } rgCases[] = {{1024, false}, {1025, true}, {0, false}};
  for (const Case& c : rgCases) {
    WriteFile(strPath_, std::string(c.nSize, 'z'));
    // At a limit of 1 KB, a 1024-byte file is kept, a 1025-byte file is restarted and an empty
    // file stays as it is.
    LogObj::_set_nMaxSizeKB(1);
    StartRun();
    { LogObj log(strPath_.c_str()); }
    std::string strText = ReadFile(strPath_);
    EXPECT_EQ(strText.rfind("Log File erased and restarted ", 0) == 0, c.bRestarted) << c.nSize;
    EXPECT_EQ(strText.find(std::string(c.nSize, 'z')) == 0, !c.bRestarted || c.nSize == 0);
  }
}

// Each << must reach the file before the next one, so the file is read after every write and only
// the new tail is compared.
TEST_F(LogObjTest, WritesEachValueAtOnce) {
  StartRun();
  LogObj log(strPath_.c_str());
  size_t nStart = ReadFile(strPath_).size();
  struct Case {
    std::function<void()> fnWrite;
    const char* szExpected;
  } rgCases[] = {
      {[&] { log << static_cast<short>(-5); }, "-5"},
      {[&] { log << static_cast<unsigned char>(65); }, "A"},
      {[&] { log << static_cast<signed char>('b'); }, "b"},
      {[&] { log << 'c'; }, "c"},
      {[&] { log << static_cast<unsigned short>(65535); }, "65535"},
      {[&] { log << -2147483647 - 1; }, "-2147483648"},
      {[&] { log << 4294967295u; }, "4294967295"},
      {[&] { log << -9000000000L; }, "-9000000000"},
      {[&] { log << 18446744073709551615ul; }, "18446744073709551615"},
      {[&] { log << 0.1f; }, "0.1"},
      {[&] { log << 1234567.0; }, "1.23457e+06"},
      {[&] { log << 0.00001; }, "1e-05"},
      {[&] { log << 2.5; }, "2.5"},
      {[&] { log << 100.0; }, "100"},
      {[&] { log << "text"; }, "text"},
      {[&] { log << reinterpret_cast<const unsigned char*>("bytes"); }, "bytes"},
      {[&] { log << static_cast<const char*>(nullptr); }, ""},
  };
  // Character types write the character, so unsigned char 65 gives "A". Doubles keep six
  // significant digits and switch to exponent form, so 1234567.0 gives "1.23457e+06". A null char
  // pointer writes nothing.
  for (const Case& c : rgCases) {
    c.fnWrite();
    std::string strText = ReadFile(strPath_);  // already on disk
    EXPECT_EQ(strText.substr(nStart), c.szExpected);
    nStart = strText.size();
  }
  EXPECT_TRUE(log.IsGood());
  log << "a" << 1 << 'b';
  EXPECT_EQ(ReadFile(strPath_).substr(nStart), "a1b");
}

// A log that cannot be opened reports IsGood as false and ignores whatever is written to it.
TEST_F(LogObjTest, UnopenableLogDoesNothing) {
  LogObj log((dir_.str() + "/no/such/dir/x.log").c_str());
  EXPECT_FALSE(log.IsGood());
  log << "x" << 1;  // no effect, no crash
  LogObj logNone(nullptr);
  EXPECT_FALSE(logNone.IsGood());
}

// The int16_t counter stops at 32767 instead of wrapping when more logs are created.
TEST_F(LogObjTest, FileCountSaturates) {
  LogObj::nFileCount = 32766;
  { LogObj a(nullptr); }
  { LogObj b(nullptr); }
  EXPECT_EQ(LogObj::_get_nFileCount(), 32767);
}

}  // namespace
