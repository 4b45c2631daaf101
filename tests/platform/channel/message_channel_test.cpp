// The message channel: frames, the server over a real socket in a private
// runtime directory and over socketpairs, the client, stale sockets, peers
// of another user, and the limits.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "platform/message_channel.h"
#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane::platform;
using corvane_test::ScopedCorvaneEnv;

std::vector<uint8_t> Bytes(const MessageFrame& frame) {
  uint8_t a[kFrameSize];
  // The frame is encoded into a fixed kFrameSize buffer and copied out, so tests can compare and
  // join frames as byte vectors.
  EncodeFrame(frame, a);
  return std::vector<uint8_t>(a, a + kFrameSize);
}

MessageFrame Request(uint32_t nMsg, uint32_t w = 0, int32_t l = 0) {
  // A request is the request magic followed by the message number and the two parameters, which
  // default to zero.
  return MessageFrame{kRequestMagic, nMsg, w, l};
}

bool WriteAll(int fd, const std::vector<uint8_t>& v) {
  // MSG_NOSIGNAL stops a send to a closed peer from raising SIGPIPE. A short send also counts as
  // failure.
  return send(fd, v.data(), v.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(v.size());
}

// True when the peer closed fd (reads what is there first).
bool PeerClosed(int fd) {
  uint8_t buf[256];
  for (;;) {
    // MSG_DONTWAIT drains what is buffered without blocking; a return of 0 is end of stream.
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return true;
    // EAGAIN or EWOULDBLOCK means the peer is open but has sent nothing more. Any other error,
    // such as a reset, counts as closed.
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

// ---------------------------------------------------------------------------
// Frames

TEST(MessageFrameTest, EncodesLittleEndianAndDecodesBack) {
  MessageFrame frame{kRequestMagic, 0x0111, 1000, -2};
  std::vector<uint8_t> v = Bytes(frame);
  // Sixteen bytes: four magic bytes, then three 32-bit little-endian fields. 0x0111 gives 11 01 00
  // 00, 1000 (0x3E8) gives E8 03 00 00, and -2 in two's complement gives FE FF FF FF.
  const std::vector<uint8_t> expected = {'V',  'T',  'M',  '1',  0x11, 0x01, 0x00, 0x00,
                                         0xE8, 0x03, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(v, expected);
  MessageFrame back;
  EXPECT_EQ(DecodeFrame(v.data(), v.size(), &back), FrameStatus::kOk);
  EXPECT_EQ(back, frame);
}

TEST(MessageFrameTest, ShortAndBadFramesAreRejected) {
  std::vector<uint8_t> v = Bytes(Request(1068));
  MessageFrame frame;
  struct Case {
    const char* szWhat;
    std::vector<uint8_t> bytes;
    FrameStatus nExpected;
  };
  std::vector<uint8_t> vBad = v;
  // Only the last magic byte changes, so the length stays valid and only the magic check can fail.
  vBad[3] = '2';
  const Case aCases[] = {
      {"empty", {}, FrameStatus::kShort},
      {"15 bytes", std::vector<uint8_t>(v.begin(), v.end() - 1), FrameStatus::kShort},
      {"wrong magic", vBad, FrameStatus::kBadMagic},
      {"zeros", std::vector<uint8_t>(16, 0), FrameStatus::kBadMagic},
  };
  for (const Case& c : aCases)
    EXPECT_EQ(DecodeFrame(c.bytes.data(), c.bytes.size(), &frame), c.nExpected) << c.szWhat;
  // A null buffer is reported as short even when the length claims 16 bytes.
  EXPECT_EQ(DecodeFrame(nullptr, 16, &frame), FrameStatus::kShort);
}

TEST(MessageFrameTest, ReaderReassemblesPiecesAndStopsAtABadFrame) {
  std::vector<uint8_t> stream;
  for (uint32_t n : {1066u, 1067u, 1068u}) {
    std::vector<uint8_t> v = Bytes(Request(n, n + 1, -static_cast<int32_t>(n)));
    stream.insert(stream.end(), v.begin(), v.end());
  }
  FrameReader reader;
  std::vector<MessageFrame> vFrames;
  // Feeding one byte per call makes the reader hold partial frames between calls. Each call
  // returns kOk even when no frame completes.
  for (uint8_t b : stream) ASSERT_EQ(reader.Feed(&b, 1, &vFrames), FrameStatus::kOk);
  ASSERT_EQ(vFrames.size(), 3u);
  EXPECT_EQ(vFrames[2], Request(1068, 1069, -1068));
  // All 48 bytes, three frames of 16, were consumed, so nothing is pending.
  EXPECT_EQ(reader._get_nPending(), 0u);

  // A good frame, then 16 bytes of garbage, then another good frame.
  std::vector<uint8_t> mixed = Bytes(Request(1));
  mixed.insert(mixed.end(), 16, 0xAB);
  std::vector<uint8_t> good = Bytes(Request(2));
  mixed.insert(mixed.end(), good.begin(), good.end());
  FrameReader r2;
  vFrames.clear();
  size_t nUsed = 0;
  EXPECT_EQ(r2.Feed(mixed.data(), mixed.size(), &vFrames, &nUsed), FrameStatus::kBadMagic);
  EXPECT_EQ(vFrames.size(), 1u);
  // 32 is the good frame's 16 bytes plus the 16 garbage bytes, which were read as one frame and
  // rejected on its magic.
  EXPECT_EQ(nUsed, 32u);
  EXPECT_TRUE(r2._get_bSpoilt());
  // Once spoilt, the reader rejects later input, so a good frame fed now is not added.
  EXPECT_EQ(r2.Feed(good.data(), good.size(), &vFrames), FrameStatus::kBadMagic);
  EXPECT_EQ(vFrames.size(), 1u);
}

// ---------------------------------------------------------------------------
// Server and client

class ChannelTest : public ::testing::Test {
 protected:
  // A server whose handler accepts the messages in vAccept_.
  std::unique_ptr<MessageChannelServer> Listen(int* pnErr = nullptr) {
    // The handler records every frame it receives. It returns true only for numbers in vAccept_,
    // and that decides between an accepted and an ignored reply.
    return MessageChannelServer::Listen(
        "Vantrel",
        [this](const MessageFrame& f) {
          vSeen_.push_back(f);
          return std::find(vAccept_.begin(), vAccept_.end(), f.nMessage) != vAccept_.end();
        },
        pnErr);
  }

  // Posts from another thread while the server serves on this one.
  PostResult PostServed(MessageChannelServer* pServer, uint32_t nMsg, uint32_t w = 0,
                        int32_t l = 0) {
    std::atomic<bool> bDone{false};
    PostResult nResult = PostResult::kFailed;
    std::thread client([&] {
      // The client waits up to 5000 ms. The server answers only while ServeFor runs, so it is
      // driven on this thread while the client blocks on another.
      nResult = PostMessageFrame("Vantrel", nMsg, w, l, 5000);
      bDone = true;
    });
    // Up to 500 slices of 10 ms, about five seconds, roughly the client's timeout. The loop ends
    // early once the client is done.
    for (int i = 0; i < 500 && !bDone; ++i) pServer->ServeFor(10);
    client.join();
    return nResult;
  }

  std::string SocketPath() const {
    // The socket lies in a corvane subdirectory of the runtime directory, named after the channel
    // with a .sock suffix.
    return (env_.runtimeDir() / "corvane" / "Vantrel.sock").string();
  }

  ScopedCorvaneEnv env_;
  std::vector<uint32_t> vAccept_ = {1066, 1068, 0x0111};
  std::vector<MessageFrame> vSeen_;
};

TEST_F(ChannelTest, PostedMessageIsHandledAndAnswered) {
  auto pServer = Listen();
  ASSERT_NE(pServer, nullptr);
  EXPECT_EQ(PostServed(pServer.get(), 0x0111, 1000, 7), PostResult::kAccepted);
  ASSERT_EQ(vSeen_.size(), 1u);
  EXPECT_EQ(vSeen_[0], Request(0x0111, 1000, 7));
  // 1234 is not in vAccept_, so the frame still reaches the handler but the client gets kIgnored.
  EXPECT_EQ(PostServed(pServer.get(), 1234, 1, -1), PostResult::kIgnored);
  EXPECT_EQ(pServer->_get_stats().nAccepted, 1u);
  EXPECT_EQ(pServer->_get_stats().nIgnored, 1u);
  // Both connections were closed by their clients and are gone.
  pServer->ServeFor(20);
  EXPECT_EQ(pServer->_get_nConnections(), 0u);
}

TEST_F(ChannelTest, SocketIsPrivateAndRemovedAtTheEnd) {
  auto pServer = Listen();
  ASSERT_NE(pServer, nullptr);
  EXPECT_EQ(pServer->_get_strPath(), SocketPath());
  struct stat st;
  ASSERT_EQ(lstat(SocketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The socket is 0600 and its directory 0700, so only the owner can reach it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(lstat((env_.runtimeDir() / "corvane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  pServer.reset();
  // Destroying the server unlinks its socket file.
  EXPECT_NE(lstat(SocketPath().c_str(), &st), 0);
}

TEST_F(ChannelTest, WithoutServerThePostSaysSo) {
  int nErr = 0;
  // With no socket file the post reports kNoServer with ENOENT. A name containing a slash fails
  // with EINVAL.
  EXPECT_EQ(PostMessageFrame("Vantrel", 1068, 0, 0, 500, &nErr), PostResult::kNoServer);
  EXPECT_EQ(nErr, ENOENT);
  EXPECT_EQ(PostMessageFrame("bad/name", 1068, 0, 0, 500, &nErr), PostResult::kFailed);
  EXPECT_EQ(nErr, EINVAL);
}

TEST_F(ChannelTest, ServerThatDoesNotServeTimesOutTheClient) {
  auto pServer = Listen();
  ASSERT_NE(pServer, nullptr);
  int nErr = 0;
  auto t0 = std::chrono::steady_clock::now();
  // The server listens but never serves, so no reply comes within 300 ms. The client gives up with
  // ETIMEDOUT, well inside the 3-second bound.
  EXPECT_EQ(PostMessageFrame("Vantrel", 1068, 0, 0, 300, &nErr), PostResult::kFailed);
  EXPECT_EQ(nErr, ETIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_TRUE(vSeen_.empty());
}

TEST_F(ChannelTest, SecondServerOfTheSameNameIsRefused) {
  auto pFirst = Listen();
  ASSERT_NE(pFirst, nullptr);
  int nErr = 0;
  // A second Listen on a live name fails with EADDRINUSE and leaves the first server working.
  EXPECT_EQ(Listen(&nErr), nullptr);
  EXPECT_EQ(nErr, EADDRINUSE);
  EXPECT_EQ(PostServed(pFirst.get(), 1068), PostResult::kAccepted);
}

TEST_F(ChannelTest, KilledServersSocketDoesNotStopTheNextOne) {
  // A child listens and is killed: its socket file stays behind.
  int fds[2];
  // The pipe makes the parent wait until the child's Listen has finished and reported its result.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto pServer =
        MessageChannelServer::Listen("Vantrel", [](const MessageFrame&) { return true; });
    char c = pServer != nullptr ? 'y' : 'n';
    (void)!write(fds[1], &c, 1);
    // pause keeps the child listening until SIGKILL. No destructor runs, so the socket file stays
    // behind.
    pause();
    _exit(0);
  }
  close(fds[1]);
  char c = 0;
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  close(fds[0]);
  ASSERT_EQ(c, 'y');
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  struct stat st;
  ASSERT_EQ(lstat(SocketPath().c_str(), &st), 0) << "the killed server leaves its socket";
  // The stale file exists but nothing accepts on it; the post reports this as kNoServer.
  EXPECT_EQ(PostMessageFrame("Vantrel", 1068, 0, 0, 500), PostResult::kNoServer);

  // Listen has to replace the leftover socket rather than fail with EADDRINUSE.
  auto pServer = Listen();
  ASSERT_NE(pServer, nullptr);
  EXPECT_EQ(PostServed(pServer.get(), 1068), PostResult::kAccepted);
}

TEST_F(ChannelTest, SymlinkInPlaceOfTheSocketIsReplacedNotFollowed) {
  fs::create_directories(env_.runtimeDir() / "corvane");
  fs::permissions(env_.runtimeDir() / "corvane", fs::perms::owner_all);
  const fs::path target = env_.root() / "target.txt";
  { std::ofstream(target) << "keep"; }
  // A symlink to an ordinary file is placed where the socket goes.
  fs::create_symlink(target, SocketPath());
  auto pServer = Listen();
  ASSERT_NE(pServer, nullptr);
  // symlink_status looks at the path itself, so a socket there shows that the link was replaced.
  // The unchanged "keep" shows that nothing was written through it.
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(SocketPath())));
  std::ifstream in(target);
  std::string s;
  in >> s;
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(PostServed(pServer.get(), 1066), PostResult::kAccepted);
}

TEST_F(ChannelTest, BadBytesCloseOnlyTheirConnection) {
  // CreateDetached makes a server without a socket file. Connections reach it only through
  // AdoptConnection, here one end of a socketpair.
  auto pServer = MessageChannelServer::CreateDetached([this](const MessageFrame& f) {
    vSeen_.push_back(f);
    return true;
  });
  ASSERT_NE(pServer, nullptr);
  std::mt19937 rng(12345);
  std::vector<uint8_t> random(64);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  random[0] = 'X';  // never a magic
  std::vector<uint8_t> goodThenBad = Bytes(Request(1068));
  // 36 bytes: one good 16-byte frame, 16 bytes of 0x55 that fail the magic check, and 4 bytes left
  // over.
  goodThenBad.insert(goodThenBad.end(), 20, 0x55);  // oversized: 36 bytes
  // A frame carrying the reply magic, sent as a request, counts as malformed.
  std::vector<uint8_t> reply = Bytes(MessageFrame{kReplyMagic, 1068, 1, 0});
  struct Case {
    const char* szWhat;
    std::vector<uint8_t> bytes;
    bool bShutdown;   // the sender ends its side after writing
    size_t nHandled;  // requests that reach the handler
    uint64_t nMalformed;
    uint64_t nPartial;
  };
  const Case aCases[] = {
      {"short frame then end", std::vector<uint8_t>(7, 'V'), true, 0, 0, 1},
      {"random bytes", random, false, 0, 1, 0},
      {"a good frame, then too many bytes", goodThenBad, false, 1, 1, 0},
      {"a reply frame as request", reply, false, 0, 1, 0},
  };
  // A quiet connection that must survive all of it.
  int quiet[2];
  // The quiet connection stays adopted through every case. It shows that bad input closes only the
  // connection that sent it.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quiet), 0);
  ASSERT_TRUE(pServer->AdoptConnection(quiet[0]));
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.szWhat);
    vSeen_.clear();
    // The counters add up across cases, so each case checks the difference from this snapshot.
    MessageChannelServer::Stats before = pServer->_get_stats();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_TRUE(pServer->AdoptConnection(sv[0]));
    ASSERT_TRUE(WriteAll(sv[1], c.bytes));
    // Without shutdown the 7 short bytes would just wait for more. Closing the write side makes
    // the server count them as a partial frame.
    if (c.bShutdown) shutdown(sv[1], SHUT_WR);
    pServer->ServeFor(50);
    EXPECT_EQ(vSeen_.size(), c.nHandled);
    EXPECT_EQ(pServer->_get_stats().nMalformed - before.nMalformed, c.nMalformed);
    EXPECT_EQ(pServer->_get_stats().nPartial - before.nPartial, c.nPartial);
    EXPECT_TRUE(PeerClosed(sv[1]));
    EXPECT_EQ(pServer->_get_nConnections(), 1u) << "only the quiet connection is left";
    close(sv[1]);
  }
  // The quiet connection still works.
  ASSERT_TRUE(WriteAll(quiet[1], Bytes(Request(1067, 0, 3))));
  vSeen_.clear();
  pServer->ServeFor(50);
  ASSERT_EQ(vSeen_.size(), 1u);
  EXPECT_EQ(vSeen_[0].nMessage, 1067u);
  uint8_t aReply[kFrameSize];
  // The answer is exactly one 16-byte frame. It carries the reply magic, the same message number,
  // and 1 for the handler's true.
  ASSERT_EQ(recv(quiet[1], aReply, sizeof aReply, MSG_DONTWAIT), 16);
  MessageFrame r;
  EXPECT_EQ(DecodeFrame(aReply, 16, &r), FrameStatus::kOk);
  EXPECT_EQ(r, (MessageFrame{kReplyMagic, 1067, 1, 0}));
  close(quiet[1]);
}

TEST_F(ChannelTest, FramesPerServeAndConnectionsAreBounded) {
  int nHandled = 0;
  auto pServer = MessageChannelServer::CreateDetached([&](const MessageFrame&) {
    ++nHandled;
    return true;
  });
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_TRUE(pServer->AdoptConnection(sv[0]));
  std::vector<uint8_t> many;
  for (int i = 0; i < 100; ++i) {
    std::vector<uint8_t> v = Bytes(Request(1068));
    many.insert(many.end(), v.begin(), v.end());
  }
  ASSERT_TRUE(WriteAll(sv[1], many));
  pServer->Serve();
  // One Serve handles at most kMaxFramesPerRead frames from a connection, so the 100 queued frames
  // need further calls.
  EXPECT_EQ(nHandled, static_cast<int>(kMaxFramesPerRead));
  for (int i = 0; i < 10 && nHandled < 100; ++i) pServer->Serve();
  EXPECT_EQ(nHandled, 100);

  // More connections than the limit: the oldest ones make room.
  std::vector<int> vPeers = {sv[1]};
  // One connection already exists, so adding kMaxConnections + 4 puts five over the limit. That
  // gives nDropped 5, and the oldest peer, sv[1], sees its connection closed.
  for (size_t i = 0; i < kMaxConnections + 4; ++i) {
    int p[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, p), 0);
    ASSERT_TRUE(pServer->AdoptConnection(p[0]));
    vPeers.push_back(p[1]);
  }
  EXPECT_EQ(pServer->_get_nConnections(), kMaxConnections);
  EXPECT_EQ(pServer->_get_stats().nDropped, 5u);
  EXPECT_TRUE(PeerClosed(vPeers[0]));
  // The youngest works.
  nHandled = 0;
  ASSERT_TRUE(WriteAll(vPeers.back(), Bytes(Request(1068))));
  pServer->ServeFor(30);
  EXPECT_EQ(nHandled, 1);
  for (int fd : vPeers) close(fd);
}

TEST_F(ChannelTest, PeerOfAnotherUserIsRefused) {
  // Switching the child to another uid needs root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user (uid 65534)";
  auto pServer = Listen();
  ASSERT_NE(pServer, nullptr);
  // Let the other user reach the socket, so that only the credential check
  // stands in its way.
  for (const fs::path& p : {env_.root(), env_.runtimeDir(), env_.runtimeDir() / "corvane"})
    ASSERT_EQ(chmod(p.c_str(), 0711), 0);
  ASSERT_EQ(chmod(SocketPath().c_str(), 0666), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Exit codes 10, 11 and 12 show which step failed in the child; the parent checks for 0.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string strPath = SocketPath();
    memcpy(addr.sun_path, strPath.c_str(), strPath.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(11);
    uint8_t a[kFrameSize];
    EncodeFrame(Request(0x0111, 1004), a);
    (void)!send(fd, a, sizeof a, MSG_NOSIGNAL);
    // The server closes without an answer.
    ssize_t n = recv(fd, a, sizeof a, 0);
    // End of stream or a reset means the server closed without answering, which is what the child
    // expects.
    _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 12);
  }
  int nStatus = -1;
  // The server is served in 10 ms slices for up to about three seconds. The child is polled with
  // WNOHANG, because it ends only after the server has acted on its connection.
  for (int i = 0; i < 300; ++i) {
    pServer->ServeFor(10);
    if (waitpid(pid, &nStatus, WNOHANG) == pid) break;
  }
  ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
  EXPECT_EQ(WEXITSTATUS(nStatus), 0);
  EXPECT_TRUE(vSeen_.empty());
  // The frame never reaches the handler. The refusal is counted and the connection is gone.
  EXPECT_EQ(pServer->_get_stats().nRefusedPeers, 1u);
  EXPECT_EQ(pServer->_get_nConnections(), 0u);
}

}  // namespace
