// The message channel: how other processes of the same user post window
// messages (a message number and two parameters) to a running program of
// the suite, in place of posting to its window handle.
//
// Transport. A Unix stream socket <runtime>/<name>.sock in the per-user
// runtime directory (runtime_dir.h: 0700, owned by the user), created 0600.
// The server holds an exclusive flock on <runtime>/<name>.sock.lock for its
// lifetime, so a socket file left by a killed server is recognised as stale
// and replaced (a symbolic link in its place is removed, never followed).
// Every peer's credentials are checked (SO_PEERCRED): a process of another
// user is refused and its connection closed.
//
// Frames. Both directions carry fixed 16-byte frames, all fields
// little-endian:
//   offset 0  uint32  magic: kRequestMagic ("VTM1") or kReplyMagic ("VTR1")
//   offset 4  uint32  message number (a reply echoes it)
//   offset 8  uint32  first parameter (a reply: 1 accepted, 0 ignored)
//   offset 12 int32   second parameter (a reply: 0)
// A request with another magic is malformed: the server closes that
// connection (and nothing else). A connection that ends inside a frame is
// closed as partial. Well-formed requests go to the server's handler, which
// answers whether it accepted the message; unknown messages are counted as
// ignored, never executed. Every request gets one reply frame.
//
// Limits. At most kMaxConnections connections at once (a new one beyond
// that closes the oldest); at most kMaxFramesPerRead frames of one
// connection and kMaxAcceptsPerServe new connections per Serve call, so one
// busy peer cannot hold the serving thread.
//
// Threading. A MessageChannelServer belongs to the thread that calls Serve
// (the user-interface thread of the program); PostMessageFrame may be
// called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

inline constexpr size_t kFrameSize = 16;
inline constexpr uint32_t kRequestMagic = 0x314D5456;  // bytes "VTM1"
inline constexpr uint32_t kReplyMagic = 0x31525456;    // bytes "VTR1"
inline constexpr size_t kMaxConnections = 16;
inline constexpr size_t kMaxFramesPerRead = 32;
inline constexpr size_t kMaxAcceptsPerServe = 8;

// One decoded frame.
struct MessageFrame {
  uint32_t nMagic = kRequestMagic;  // kRequestMagic or kReplyMagic
  uint32_t nMessage = 0;            // the message number
  uint32_t wParam = 0;              // first parameter
  int32_t lParam = 0;               // second parameter
  bool operator==(const MessageFrame&) const = default;
};

enum class FrameStatus : int32_t {
  kOk = 0,        // a whole frame with a known magic
  kShort = 1,     // fewer than kFrameSize bytes
  kBadMagic = 2,  // the magic is neither request nor reply
};

// Writes the frame's 16 bytes to pOut.
void EncodeFrame(const MessageFrame& frame, uint8_t (&aOut)[kFrameSize]);

// Decodes the first kFrameSize bytes of p (nSize bytes readable; never
// reads past them). Returns kShort when nSize < kFrameSize, kBadMagic for
// an unknown magic (*pFrame is filled anyway), else kOk.
FrameStatus DecodeFrame(const uint8_t* p, size_t nSize, MessageFrame* pFrame);

// Reassembles frames from a byte stream that arrives in pieces.
class FrameReader {
 public:
  // Takes up to nSize bytes of p; whole frames are appended to *pvFrames.
  // Stops at the first bad frame and returns its status (the reader is
  // then spoilt and takes nothing more); kOk otherwise. *pnUsed (optional)
  // gets the number of bytes taken.
  FrameStatus Feed(const uint8_t* p, size_t nSize, std::vector<MessageFrame>* pvFrames,
                   size_t* pnUsed = nullptr);
  // Bytes of an unfinished frame held back.
  size_t _get_nPending() const { return nHave_; }
  bool _get_bSpoilt() const { return bSpoilt_; }

 private:
  uint8_t aBuf_[kFrameSize] = {};  // the unfinished frame
  size_t nHave_ = 0;               // bytes of it so far; < kFrameSize
  bool bSpoilt_ = false;           // a bad frame was seen
};

// The server side of a channel.
class MessageChannelServer {
 public:
  // Called on the serving thread for each well-formed request; returns
  // true when the message is accepted (it is then executed or queued by
  // the handler), false when it is unknown and ignored. REQUIRES: the
  // handler does not destroy the server.
  using Handler = std::function<bool(const MessageFrame& frame)>;

  struct Stats {
    uint64_t nAccepted = 0;      // requests the handler accepted
    uint64_t nIgnored = 0;       // requests the handler ignored
    uint64_t nRefusedPeers = 0;  // connections of another user, closed
    uint64_t nMalformed = 0;     // connections closed for a bad frame
    uint64_t nPartial = 0;       // connections that ended inside a frame
    uint64_t nDropped = 0;       // connections closed to stay within the limit
  };

  // Listens on <runtime>/<name>.sock. Returns null on failure with an
  // errno value in *pnErr (optional): EADDRINUSE when a live server holds
  // the name, EINVAL for a name with '/', ENAMETOOLONG when the path does
  // not fit a socket address, or the error of the runtime directory or of
  // a socket call.
  static std::unique_ptr<MessageChannelServer> Listen(std::string_view name, Handler handler,
                                                      int* pnErr = nullptr);
  // A server without a socket, fed only through AdoptConnection (tests).
  static std::unique_ptr<MessageChannelServer> CreateDetached(Handler handler);

  // Closes every connection and the socket; removes the socket file when
  // it is still the one this server made.
  ~MessageChannelServer();
  MessageChannelServer(const MessageChannelServer&) = delete;
  MessageChannelServer& operator=(const MessageChannelServer&) = delete;

  // A descriptor that polls readable while Serve has work (an epoll set
  // of the socket and the connections); for a socket notifier.
  int _get_fd() const { return fdEpoll_; }
  // Does the pending work without blocking: accepts new connections and
  // reads and answers the frames that are there, within the limits.
  void Serve();
  // Serves as connections and frames arrive until nMilliseconds pass
  // (tests and tools without an event loop).
  void ServeFor(int32_t nMilliseconds);
  // Takes over a connected stream socket (for example one end of a
  // socketpair): it is checked and served like an accepted one. Returns
  // false (and closes fd) when its peer is another user.
  bool AdoptConnection(int fd);

  const Stats& _get_stats() const { return stats_; }
  size_t _get_nConnections() const { return vConnections_.size(); }
  // The socket file ("" for a detached server).
  const std::string& _get_strPath() const { return strPath_; }

 private:
  struct Connection;
  explicit MessageChannelServer(Handler handler);
  void AcceptPending();
  bool AddConnection(int fd);
  // Reads and answers what one connection has; false when it was closed.
  bool ServeConnection(Connection* pConn);
  void CloseConnection(size_t nIndex);

  Handler handler_;                                        // what requests go to
  int fdListen_ = -1;                                      // the listening socket
  int fdEpoll_ = -1;                                       // socket and connections
  int fdLock_ = -1;                                        // holds the name's flock
  std::string strPath_;                                    // the socket file
  uint64_t nSocketIno_ = 0;                                // its inode, to remove only ours
  uint64_t nNextSerial_ = 1;                               // connection age order
  std::vector<std::unique_ptr<Connection>> vConnections_;  // oldest first
  Stats stats_;                                            // what happened so far
};

enum class PostResult : int32_t {
  kAccepted = 0,  // the server accepted the message
  kIgnored = 1,   // the server answered that it ignores it
  kNoServer = 2,  // no server listens on the name
  kRefused = 3,   // the server closed the connection without an answer
  kFailed = 4,    // anything else (see *pnErr)
};

// Sends one request to the server of `name` and waits up to nTimeoutMs for
// its reply. Checks that the server runs as this user (EPERM otherwise).
// *pnErr (optional) gets an errno value for kNoServer and kFailed.
PostResult PostMessageFrame(std::string_view name, uint32_t nMessage, uint32_t wParam,
                            int32_t lParam, int32_t nTimeoutMs = 2000, int* pnErr = nullptr);

}  // namespace corvane::platform
