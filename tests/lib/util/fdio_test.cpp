// The library's descriptor loops (util/fdio.h, internal: the program builds
// its own copy). Pipes give short transfers; a signal without SA_RESTART
// interrupts blocked calls with EINTR.
#include <palladin/util/fdio.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scoped_env.h"

using namespace palladin;

namespace {

void OnSignal(int) {}

// Interrupts the calling thread with SIGUSR2 (no SA_RESTART) every
// millisecond while the object lives.
class Interrupter {
 public:
  Interrupter() : target_(pthread_self()) {
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGUSR2, &sa, &old_);
    thread_ = std::thread([this] {
      while (!stop_) {
        pthread_kill(target_, SIGUSR2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~Interrupter() {
    stop_ = true;
    thread_.join();
    sigaction(SIGUSR2, &old_, nullptr);
  }

 private:
  pthread_t target_;
  struct sigaction old_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string Pattern(size_t n) {
  std::string str(n, '\0');
  for (size_t i = 0; i < n; ++i) str[i] = static_cast<char>('a' + i * 7 % 26);
  return str;
}

// ReadFull gathers dribbled pieces, through interruptions, up to the count
// or the end of the stream.
TEST(FdIoTest, ReadFullGathersPiecesUntilCountOrEnd) {
  struct Case {
    size_t nSent;   // bytes the writer sends, in pieces of 1,000
    size_t nAsked;  // bytes asked for
  };
  for (const Case& c : {Case{50000, 50000}, Case{50000, 20000}, Case{7000, 50000}, Case{0, 10}}) {
    SCOPED_TRACE(std::to_string(c.nSent) + " sent, " + std::to_string(c.nAsked) + " asked");
    int rgfd[2];
    ASSERT_EQ(pipe2(rgfd, O_CLOEXEC), 0);
    const std::string strSent = Pattern(c.nSent);
    std::thread writer([&] {
      for (size_t n = 0; n < strSent.size(); n += 1000) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        ASSERT_EQ(fdio::WriteFull(rgfd[1], strSent.data() + n, std::min<size_t>(1000, c.nSent - n)),
                  0);
      }
      close(rgfd[1]);
    });
    std::vector<char> v(c.nAsked);
    ssize_t nRead;
    {
      Interrupter interrupt;
      nRead = fdio::ReadFull(rgfd[0], v.data(), v.size());
    }
    writer.join();
    const size_t nExpected = std::min(c.nSent, c.nAsked);
    ASSERT_EQ(nRead, static_cast<ssize_t>(nExpected));
    EXPECT_EQ(std::string(v.data(), nExpected), strSent.substr(0, nExpected));
    close(rgfd[0]);
  }
}

// WriteFull pushes more than a pipe holds through a slow reader, with
// interruptions; ReadSome answers what one read gives (0 at the end).
TEST(FdIoTest, WriteFullOutlastsAFullPipeAndReadSomeSeesTheEnd) {
  int rgfd[2];
  ASSERT_EQ(pipe2(rgfd, O_CLOEXEC), 0);
  const std::string strSent = Pattern(1 << 20);
  std::string strGot;
  std::thread reader([&] {
    char rgc[4096];
    for (;;) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      const ssize_t r = fdio::ReadSome(rgfd[0], rgc, sizeof rgc);
      ASSERT_GE(r, 0);
      if (r == 0) break;
      ASSERT_LE(static_cast<size_t>(r), sizeof rgc);
      strGot.append(rgc, static_cast<size_t>(r));
    }
  });
  {
    Interrupter interrupt;
    EXPECT_EQ(fdio::WriteFull(rgfd[1], strSent.data(), strSent.size()), 0);
  }
  close(rgfd[1]);
  reader.join();
  EXPECT_TRUE(strGot == strSent);
  close(rgfd[0]);
}

TEST(FdIoTest, FailuresAreErrnoValues) {
  const int fdFull = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fdFull, 0);
  EXPECT_EQ(fdio::WriteFull(fdFull, "abc", 3), ENOSPC);
  close(fdFull);
  EXPECT_EQ(fdio::WriteFull(-1, "abc", 3), EBADF);
  char c;
  errno = 0;
  EXPECT_EQ(fdio::ReadFull(-1, &c, 1), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(fdio::ReadSome(-1, &c, 1), -1);
}

std::vector<std::string> Entries(const std::string& strDir) {
  std::vector<std::string> v;
  for (const auto& e : std::filesystem::directory_iterator(strDir))
    v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// The temporary file sits beside the target under a hidden name within
// NAME_MAX; committing renames it over the target.
TEST(FdIoTest, TemporaryBesideTheTargetReplacesIt) {
  corvane_test::TempDir dir;
  for (const std::string& strName : {std::string("t.txt"), std::string(255, 'n')}) {
    SCOPED_TRACE(strName.size());
    const std::string strTarget = dir.str() + "/" + strName;
    int fd = -1;
    std::string strTemp;
    ASSERT_EQ(fdio::CreateTemporaryBeside(strTarget, &fd, &strTemp), 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    const std::string strTempName = std::filesystem::path(strTemp).filename().string();
    EXPECT_EQ(std::filesystem::path(strTemp).parent_path(), dir.path());
    EXPECT_LE(strTempName.size(), 255u);
    EXPECT_EQ(strTempName.front(), '.');
    EXPECT_EQ(strTempName.substr(strTempName.size() - 4), ".tmp");
    ASSERT_EQ(fdio::WriteFull(fd, "new", 3), 0);
    ASSERT_EQ(fdio::CommitTemporary(fd, true, strTemp, strTarget), 0);
    EXPECT_EQ(Entries(dir.str()), std::vector<std::string>{strName});
    EXPECT_EQ(std::filesystem::file_size(strTarget), 3u);
    std::filesystem::remove(strTarget);
  }
}

// A rename that fails (the target is a non-empty folder) removes the
// temporary file and leaves the target as it was; a target without a name
// gets no temporary file.
TEST(FdIoTest, FailedCommitRemovesTheTemporaryFile) {
  corvane_test::TempDir dir;
  const std::string strTarget = dir.str() + "/folder";
  std::filesystem::create_directory(strTarget);
  std::filesystem::create_directory(strTarget + "/inside");
  int fd = -1;
  std::string strTemp;
  ASSERT_EQ(fdio::CreateTemporaryBeside(strTarget, &fd, &strTemp), 0);
  EXPECT_NE(fdio::CommitTemporary(fd, false, strTemp, strTarget), 0);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed
  EXPECT_EQ(Entries(dir.str()), std::vector<std::string>{"folder"});
  EXPECT_TRUE(std::filesystem::is_directory(strTarget + "/inside"));

  EXPECT_EQ(fdio::CreateTemporaryBeside(dir.str() + "/", &fd, &strTemp), EISDIR);
  EXPECT_EQ(fd, -1);
  EXPECT_TRUE(strTemp.empty());
  EXPECT_EQ(fdio::CreateTemporaryBeside(dir.str() + "/missing/t", &fd, &strTemp), ENOENT);
}

}  // namespace
