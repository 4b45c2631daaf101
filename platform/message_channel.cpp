// The message channel; see message_channel.h.
#include "platform/message_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/runtime_dir.h"

namespace corvane::platform {

namespace {

// Bytes are written least significant first whatever the host's order, so both ends agree on the
// layout.
void PutLe32(uint8_t* p, uint32_t n) {
  p[0] = static_cast<uint8_t>(n);
  p[1] = static_cast<uint8_t>(n >> 8);
  p[2] = static_cast<uint8_t>(n >> 16);
  p[3] = static_cast<uint8_t>(n >> 24);
}

uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Refuses '/', NUL, "." and "..", so the name stays a single file inside the runtime folder. The
// 200-byte cap keeps the socket path short.
bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\0') return false;
  return true;
}

// The socket file of a name, or "" with *pnErr set.
std::string SocketPath(std::string_view name, int* pnErr) {
  if (!ValidName(name)) {
    *pnErr = EINVAL;
    return std::string();
  }
  std::string strDir = RuntimeDirectory(pnErr);
  if (strDir.empty()) return std::string();
  std::string strPath = strDir + "/" + std::string(name) + ".sock";
  // sun_path must hold the path plus its terminating NUL, hence the >= test.
  if (strPath.size() >= sizeof(sockaddr_un::sun_path)) {
    *pnErr = ENAMETOOLONG;
    return std::string();
  }
  *pnErr = 0;
  return strPath;
}

sockaddr_un Address(const std::string& strPath) {
  sockaddr_un addr;
  // Zeroing first leaves a NUL after the copied path, because the assert keeps the path shorter
  // than sun_path.
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  assert(strPath.size() < sizeof addr.sun_path);
  memcpy(addr.sun_path, strPath.data(), strPath.size());
  return addr;
}

// The uid of a connected socket's peer, or -1.
int64_t PeerUid(int fd) {
  ucred cred;
  socklen_t nLen = sizeof cred;
  // SO_PEERCRED gives the credentials the peer had when it connected. A failure or a short result
  // returns -1, which matches no uid.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &nLen) != 0 || nLen != sizeof cred) return -1;
  return static_cast<int64_t>(cred.uid);
}

int64_t NowMs() {
  timespec ts;
  // The monotonic clock keeps time-outs unaffected by changes to the wall clock.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// ---------------------------------------------------------------------------
// Frames

void EncodeFrame(const MessageFrame& frame, uint8_t (&aOut)[kFrameSize]) {
  // A frame is four 32-bit fields at offsets 0, 4, 8 and 12. lParam travels as its
  // two's-complement bits and is made signed again on decoding.
  PutLe32(aOut, frame.nMagic);
  PutLe32(aOut + 4, frame.nMessage);
  PutLe32(aOut + 8, frame.wParam);
  PutLe32(aOut + 12, static_cast<uint32_t>(frame.lParam));
}

FrameStatus DecodeFrame(const uint8_t* p, size_t nSize, MessageFrame* pFrame) {
  if (p == nullptr || nSize < kFrameSize) return FrameStatus::kShort;
  pFrame->nMagic = GetLe32(p);
  pFrame->nMessage = GetLe32(p + 4);
  pFrame->wParam = GetLe32(p + 8);
  pFrame->lParam = static_cast<int32_t>(GetLe32(p + 12));
  // Only the magic is checked here; which magic a side accepts is decided by its caller.
  if (pFrame->nMagic != kRequestMagic && pFrame->nMagic != kReplyMagic)
    return FrameStatus::kBadMagic;
  return FrameStatus::kOk;
}

// Copies bytes into aBuf_ until a frame is complete, decodes it, and repeats. A partial frame
// stays buffered for the next call. Example: with 10 bytes pending and 30 fed, 6 bytes complete a
// frame, 16 make the next, and 8 wait.
FrameStatus FrameReader::Feed(const uint8_t* p, size_t nSize, std::vector<MessageFrame>* pvFrames,
                              size_t* pnUsed) {
  size_t nUsed = 0;
  FrameStatus nStatus = FrameStatus::kOk;
  while (!bSpoilt_ && nUsed < nSize) {
    size_t nTake = std::min(kFrameSize - nHave_, nSize - nUsed);
    memcpy(aBuf_ + nHave_, p + nUsed, nTake);
    nHave_ += nTake;
    nUsed += nTake;
    if (nHave_ < kFrameSize) break;
    nHave_ = 0;
    MessageFrame frame;
    nStatus = DecodeFrame(aBuf_, kFrameSize, &frame);
    if (nStatus != FrameStatus::kOk) {
      // Once spoilt, the reader stays so. Later calls consume nothing and report kBadMagic.
      bSpoilt_ = true;
      break;
    }
    pvFrames->push_back(frame);
  }
  assert(nHave_ < kFrameSize);
  if (pnUsed != nullptr) *pnUsed = nUsed;
  return bSpoilt_ ? (nStatus == FrameStatus::kOk ? FrameStatus::kBadMagic : nStatus)
                  : FrameStatus::kOk;
}

// ---------------------------------------------------------------------------
// Server

struct MessageChannelServer::Connection {
  int fd = -1;           // the connected socket; owned
  uint64_t nSerial = 0;  // larger is younger
  FrameReader reader;    // the frame being received
};

MessageChannelServer::MessageChannelServer(Handler handler) : handler_(std::move(handler)) {
  // A failed epoll_create1 leaves fdEpoll_ negative, and both factories check for that.
  fdEpoll_ = epoll_create1(EPOLL_CLOEXEC);
}

std::unique_ptr<MessageChannelServer> MessageChannelServer::CreateDetached(Handler handler) {
  std::unique_ptr<MessageChannelServer> pServer(new MessageChannelServer(std::move(handler)));
  if (pServer->fdEpoll_ < 0) return nullptr;
  return pServer;
}

std::unique_ptr<MessageChannelServer> MessageChannelServer::Listen(std::string_view name,
                                                                   Handler handler, int* pnErr) {
  int nErrLocal = 0;
  // nErr refers to the caller's slot or to a local, so every path below sets it the same way.
  int& nErr = pnErr != nullptr ? *pnErr : nErrLocal;
  std::string strPath = SocketPath(name, &nErr);
  if (strPath.empty()) return nullptr;

  std::unique_ptr<MessageChannelServer> pServer(new MessageChannelServer(std::move(handler)));
  if (pServer->fdEpoll_ < 0) {
    nErr = errno;
    return nullptr;
  }
  // One live server per name: the lock dies with its holder, whatever
  // ends it.
  pServer->fdLock_ =
      open((strPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (pServer->fdLock_ < 0) {
    nErr = errno;
    return nullptr;
  }
  // LOCK_NB makes a second server for the name fail at once with EADDRINUSE instead of waiting. On
  // each early return the destructor closes what is open.
  while (flock(pServer->fdLock_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    nErr = errno == EWOULDBLOCK ? EADDRINUSE : errno;
    return nullptr;
  }
  // Whatever is left at the path belongs to a dead server (we hold the
  // lock): remove it. unlink never follows a symbolic link.
  struct stat st;
  if (lstat(strPath.c_str(), &st) == 0) {
    // A folder at the path is not removed and is reported as EEXIST.
    if (S_ISDIR(st.st_mode)) {
      nErr = EEXIST;
      return nullptr;
    }
    if (unlink(strPath.c_str()) != 0 && errno != ENOENT) {
      nErr = errno;
      return nullptr;
    }
  }

  // The socket is non-blocking, so accept4 in AcceptPending returns EAGAIN once the queue is
  // empty.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    nErr = errno;
    return nullptr;
  }
  // The descriptor is stored at once so the destructor closes it on any failure below. strPath_ is
  // still empty at this point, so the destructor then unlinks nothing.
  pServer->fdListen_ = fd;
  // The socket node takes the socket's mode (less the umask) at bind.
  fchmod(fd, 0600);
  sockaddr_un addr = Address(strPath);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    nErr = errno;
    return nullptr;
  }
  pServer->strPath_ = strPath;
  // The node must be a socket owned by this user. Its inode is kept so the destructor removes only
  // this very node.
  if (lstat(strPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
    nErr = lstat(strPath.c_str(), &st) != 0 ? errno : EPERM;
    return nullptr;
  }
  pServer->nSocketIno_ = static_cast<uint64_t>(st.st_ino);
  if ((st.st_mode & 0777) != 0600 && chmod(strPath.c_str(), 0600) != 0) {
    nErr = errno;
    return nullptr;
  }
  // The backlog equals the table size; a longer queue makes a client's connect wait.
  if (listen(fd, static_cast<int>(kMaxConnections)) != 0) {
    nErr = errno;
    return nullptr;
  }
  epoll_event ev;
  memset(&ev, 0, sizeof ev);
  ev.events = EPOLLIN;
  ev.data.u64 = 0;  // 0: the listening socket; a connection: its serial
  if (epoll_ctl(pServer->fdEpoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
    nErr = errno;
    return nullptr;
  }
  nErr = 0;
  return pServer;
}

MessageChannelServer::~MessageChannelServer() {
  while (!vConnections_.empty()) CloseConnection(vConnections_.size() - 1);
  if (fdListen_ >= 0) {
    struct stat st;
    if (!strPath_.empty() && lstat(strPath_.c_str(), &st) == 0 &&
        static_cast<uint64_t>(st.st_ino) == nSocketIno_ && S_ISSOCK(st.st_mode))
      unlink(strPath_.c_str());
    close(fdListen_);
  }
  if (fdEpoll_ >= 0) close(fdEpoll_);
  if (fdLock_ >= 0) close(fdLock_);  // drops the lock last
}

// Makes an already connected descriptor fit the loop: non-blocking and close-on-exec, then the
// same checks as an accepted one. Every failure closes fd, so the server owns it either way.
bool MessageChannelServer::AdoptConnection(int fd) {
  if (fd < 0) return false;
  int nFlags = fcntl(fd, F_GETFL);
  if (nFlags < 0 || fcntl(fd, F_SETFL, nFlags | O_NONBLOCK) != 0 ||
      fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    close(fd);
    return false;
  }
  return AddConnection(fd);
}

bool MessageChannelServer::AddConnection(int fd) {
  // Only a peer with this process's effective uid is kept.
  if (PeerUid(fd) != static_cast<int64_t>(geteuid())) {
    ++stats_.nRefusedPeers;
    close(fd);
    return false;
  }
  // A full table drops the oldest connection to make room for the newest.
  if (vConnections_.size() >= kMaxConnections) {
    ++stats_.nDropped;
    CloseConnection(0);  // the oldest
  }
  auto pConn = std::make_unique<Connection>();
  pConn->fd = fd;
  pConn->nSerial = nNextSerial_++;
  epoll_event ev;
  memset(&ev, 0, sizeof ev);
  // EPOLLRDHUP reports a peer that shut its end; the next recv then returns 0 and the connection
  // closes.
  ev.events = EPOLLIN | EPOLLRDHUP;
  ev.data.u64 = pConn->nSerial;
  if (epoll_ctl(fdEpoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
    close(fd);
    return false;
  }
  vConnections_.push_back(std::move(pConn));
  assert(vConnections_.size() <= kMaxConnections);
  return true;
}

void MessageChannelServer::CloseConnection(size_t nIndex) {
  assert(nIndex < vConnections_.size());
  int fd = vConnections_[nIndex]->fd;
  epoll_ctl(fdEpoll_, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  // erase keeps the rest in age order, so index 0 stays the oldest.
  vConnections_.erase(vConnections_.begin() + static_cast<ptrdiff_t>(nIndex));
}

void MessageChannelServer::AcceptPending() {
  if (fdListen_ < 0) return;
  // At most kMaxAcceptsPerServe connections are taken per call. Pending ones keep the listening
  // socket ready for the next Serve.
  for (size_t i = 0; i < kMaxAcceptsPerServe; ++i) {
    int fd = accept4(fdListen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // ECONNABORTED means the peer left before accept, so the next one is tried.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: nothing more; other errors: try at the next call
    }
    AddConnection(fd);
  }
}

bool MessageChannelServer::ServeConnection(Connection* pConn) {
  std::vector<MessageFrame> vFrames;
  uint8_t aBuf[kFrameSize * kMaxFramesPerRead];
  // Read no more than whole frames' worth beyond what is pending, so at
  // most kMaxFramesPerRead frames are handled now; the rest stays in the
  // socket and keeps it readable.
  size_t nWant = sizeof aBuf - pConn->reader._get_nPending();
  ssize_t n;
  do {
    n = recv(pConn->fd, aBuf, nWant, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // A wakeup with no data keeps the connection.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;
  }
  if (n == 0) {
    // An end of stream in the middle of a frame is counted as partial.
    if (pConn->reader._get_nPending() != 0) ++stats_.nPartial;
    return false;
  }
  FrameStatus nStatus = pConn->reader.Feed(aBuf, static_cast<size_t>(n), &vFrames);
  for (const MessageFrame& frame : vFrames) {
    // A reply magic passes DecodeFrame but is refused here. Later frames of the same read are not
    // handled.
    if (frame.nMagic != kRequestMagic) {
      // A reply sent to the server is not a request.
      ++stats_.nMalformed;
      return false;
    }
    // An empty handler counts as ignoring every request.
    bool bAccepted = handler_ && handler_(frame);
    if (bAccepted)
      ++stats_.nAccepted;
    else
      ++stats_.nIgnored;
    // The reply echoes nMessage; wParam 1 means accepted and 0 ignored, which is what
    // PostMessageFrame checks.
    MessageFrame reply{kReplyMagic, frame.nMessage, bAccepted ? 1u : 0u, 0};
    uint8_t aReply[kFrameSize];
    EncodeFrame(reply, aReply);
    // Never block the serving thread: a peer that does not read its
    // replies loses them.
    send(pConn->fd, aReply, sizeof aReply, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  // Frames decoded before the bad one have already been answered; only then does the connection
  // close.
  if (nStatus != FrameStatus::kOk) {
    ++stats_.nMalformed;
    return false;
  }
  return true;
}

void MessageChannelServer::Serve() {
  if (fdEpoll_ < 0) return;
  epoll_event aEvents[kMaxConnections + 1];
  // A zero time-out never waits. The array has room for every connection plus the listening
  // socket.
  int nReady = epoll_wait(fdEpoll_, aEvents, static_cast<int>(kMaxConnections + 1), 0);
  for (int i = 0; i < nReady; ++i) {
    uint64_t nSerial = aEvents[i].data.u64;
    // Serial 0 marks the listening socket, as registered in Listen.
    if (nSerial == 0) {
      AcceptPending();
      continue;
    }
    // The connection may have been closed meanwhile (dropped for a new
    // one): look it up by serial.
    auto it = std::find_if(vConnections_.begin(), vConnections_.end(),
                           [nSerial](const auto& p) { return p->nSerial == nSerial; });
    if (it == vConnections_.end()) continue;
    if (!ServeConnection(it->get())) {
      // ServeConnection never changes the table, so the index is valid.
      CloseConnection(static_cast<size_t>(it - vConnections_.begin()));
    }
  }
}

void MessageChannelServer::ServeFor(int32_t nMilliseconds) {
  // Waits on the epoll descriptor itself, which polls readable when any registered socket is
  // ready. Early wakeups loop until the deadline, and a non-positive nMilliseconds returns at
  // once.
  const int64_t nEnd = NowMs() + nMilliseconds;
  for (;;) {
    int64_t nLeft = nEnd - NowMs();
    if (nLeft <= 0) return;
    pollfd pfd{fdEpoll_, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(nLeft)) > 0) Serve();
  }
}

// ---------------------------------------------------------------------------
// Client

PostResult PostMessageFrame(std::string_view name, uint32_t nMessage, uint32_t wParam,
                            int32_t lParam, int32_t nTimeoutMs, int* pnErr) {
  // Connects, sends one request frame, and waits within nTimeoutMs for the matching reply. The
  // result is kNoServer with no socket or no listener, kRefused when the server closes early, and
  // otherwise kAccepted or kIgnored from the reply's wParam.
  int nErrLocal = 0;
  int& nErr = pnErr != nullptr ? *pnErr : nErrLocal;
  std::string strPath = SocketPath(name, &nErr);
  if (strPath.empty()) return PostResult::kFailed;

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    nErr = errno;
    return PostResult::kFailed;
  }
  // Closer closes fd on every return below.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};

  // A server whose queue is full makes connect wait: no longer than the
  // time-out (a blocking connect of a Unix socket honours SO_SNDTIMEO).
  timeval tv{};
  // Example: 2500 ms gives 2 s and 500000 microseconds.
  tv.tv_sec = nTimeoutMs / 1000;
  tv.tv_usec = (nTimeoutMs % 1000) * 1000;
  // A zero or negative time-out leaves connect without a time limit.
  if (nTimeoutMs > 0) setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_un addr = Address(strPath);
  int r;
  do {
    r = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    // A connect stopped by SO_SNDTIMEO fails with EAGAIN, which is reported as ETIMEDOUT.
    nErr = errno == EAGAIN ? ETIMEDOUT : errno;
    // No socket, or a stale one nobody listens on.
    return errno == ENOENT || errno == ECONNREFUSED ? PostResult::kNoServer : PostResult::kFailed;
  }
  // The server must run as this user, otherwise the frame is not sent.
  if (PeerUid(fd) != static_cast<int64_t>(geteuid())) {
    nErr = EPERM;
    return PostResult::kFailed;
  }

  uint8_t aFrame[kFrameSize];
  EncodeFrame(MessageFrame{kRequestMagic, nMessage, wParam, lParam}, aFrame);
  size_t nSent = 0;
  // Loops over short sends; MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE.
  while (nSent < sizeof aFrame) {
    ssize_t n = send(fd, aFrame + nSent, sizeof aFrame - nSent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      nErr = errno;
      return errno == EPIPE || errno == ECONNRESET ? PostResult::kRefused : PostResult::kFailed;
    }
    nSent += static_cast<size_t>(n);
  }

  uint8_t aReply[kFrameSize];
  size_t nHave = 0;
  // The reply deadline starts after the send. A negative time-out becomes 0, so poll checks only
  // once.
  const int64_t nEnd = NowMs() + (nTimeoutMs < 0 ? 0 : nTimeoutMs);
  while (nHave < sizeof aReply) {
    int64_t nLeft = nEnd - NowMs();
    if (nLeft < 0) nLeft = 0;
    pollfd pfd{fd, POLLIN, 0};
    int nReady = poll(&pfd, 1, static_cast<int>(nLeft));
    // After EINTR the remaining time is computed again from the deadline.
    if (nReady < 0 && errno == EINTR) continue;
    if (nReady <= 0) {
      nErr = nReady == 0 ? ETIMEDOUT : errno;
      return PostResult::kFailed;
    }
    ssize_t n = recv(fd, aReply + nHave, sizeof aReply - nHave, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A server that closes before a whole reply (dropped as the oldest, or as malformed) gives
      // kRefused.
      nErr = n == 0 ? ECONNRESET : errno;
      return n == 0 || errno == ECONNRESET ? PostResult::kRefused : PostResult::kFailed;
    }
    nHave += static_cast<size_t>(n);
  }
  MessageFrame reply;
  // The reply must carry the reply magic and the same nMessage, or the exchange is EPROTO.
  if (DecodeFrame(aReply, sizeof aReply, &reply) != FrameStatus::kOk ||
      reply.nMagic != kReplyMagic || reply.nMessage != nMessage) {
    nErr = EPROTO;
    return PostResult::kFailed;
  }
  nErr = 0;
  // Any wParam other than 1 reads as ignored.
  return reply.wParam == 1 ? PostResult::kAccepted : PostResult::kIgnored;
}

}  // namespace corvane::platform
