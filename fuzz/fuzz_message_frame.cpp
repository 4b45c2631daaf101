// Fuzzes the message channel's frame decoding: the decoder on the bytes as
// they are, the reassembling reader fed in pieces whose sizes come from the
// input, and a detached server reading the bytes from a socketpair. Every
// frame the reader yields must re-encode to the bytes it came from.
#include <sys/socket.h>
#include <unistd.h>

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/message_channel.h"

using namespace corvane::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize > 4096) return 0;
  MessageFrame frame;
  FrameStatus nStatus = DecodeFrame(pData, nSize, &frame);
  if (nStatus == FrameStatus::kOk) {
    uint8_t a[kFrameSize];
    EncodeFrame(frame, a);
    if (memcmp(a, pData, kFrameSize) != 0) abort();
  }

  // The reader, in pieces of 1 to 16 bytes chosen by the data itself.
  FrameReader reader;
  std::vector<MessageFrame> vFrames;
  size_t nPos = 0;
  size_t nTaken = 0;
  while (nPos < nSize && !reader._get_bSpoilt()) {
    size_t nPiece = 1 + pData[nPos] % 16;
    if (nPiece > nSize - nPos) nPiece = nSize - nPos;
    size_t nUsed = 0;
    reader.Feed(pData + nPos, nPiece, &vFrames, &nUsed);
    if (nUsed > nPiece) abort();
    nTaken += nUsed;
    nPos += nPiece;
  }
  if (reader._get_nPending() >= kFrameSize) abort();
  if (vFrames.size() * kFrameSize > nTaken) abort();
  for (size_t i = 0; i < vFrames.size(); ++i) {
    uint8_t a[kFrameSize];
    EncodeFrame(vFrames[i], a);
    if (memcmp(a, pData + i * kFrameSize, kFrameSize) != 0) abort();
  }

  // The server: whatever arrives, it answers at most one reply per frame
  // and never handles more frames than the bytes hold.
  size_t nHandled = 0;
  auto pServer = MessageChannelServer::CreateDetached([&](const MessageFrame& f) {
    ++nHandled;
    return (f.nMessage & 1) == 0;
  });
  int sv[2];
  if (pServer == nullptr || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  if (!pServer->AdoptConnection(sv[0])) {
    close(sv[1]);
    return 0;
  }
  if (nSize > 0 && send(sv[1], pData, nSize, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) abort();
  shutdown(sv[1], SHUT_WR);
  for (int i = 0; i < 300 && pServer->_get_nConnections() != 0; ++i) pServer->Serve();
  if (pServer->_get_nConnections() != 0) abort();
  if (nHandled > nSize / kFrameSize) abort();
  const MessageChannelServer::Stats& st = pServer->_get_stats();
  if (st.nAccepted + st.nIgnored != nHandled) abort();
  close(sv[1]);
  return 0;
}
