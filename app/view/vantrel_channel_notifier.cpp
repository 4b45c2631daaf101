// The tool window's message channel on the GUI thread; see
// vantrel_channel_notifier.h.
#include "app/view/vantrel_channel_notifier.h"

#include <QSocketNotifier>

#include <cstdio>
#include <cstring>

#include "app/vantrel_channel.h"
#include "platform/message_channel.h"

namespace corvane::vantrel {

using corvane::platform::MessageChannelServer;
using corvane::platform::MessageFrame;

VantrelChannelNotifier::VantrelChannelNotifier(IVantrelView* pView) {
  int nErr = 0;
  pServer_ = MessageChannelServer::Listen(
      kVantrelChannelName,
      [pView](const MessageFrame& frame) {
        // Frames that are not remote messages are refused and never reach the view.
        if (!IsRemoteMessage(frame.nMessage, frame.wParam)) return false;
        // Posted rather than handled here, so Serve returns before the command runs; the lParam is
        // converted first by RemoteMessageLParam.
        pView->vPostMessage(frame.nMessage, frame.wParam,
                            RemoteMessageLParam(frame.nMessage, frame.lParam));
        return true;
      },
      &nErr);
  // The object stays usable without a channel: no notifier is made, and _get_bListening returns
  // false.
  if (pServer_ == nullptr) {
    fprintf(stderr, "vantrel: no message channel for other programs: %s\n", strerror(nErr));
    return;
  }
  pNotifier_ = std::make_unique<QSocketNotifier>(pServer_->_get_fd(), QSocketNotifier::Read);
  MessageChannelServer* pServer = pServer_.get();
  // The lambda holds a raw server pointer; this is sound because the destructor removes the
  // notifier before the server.
  QObject::connect(pNotifier_.get(), &QSocketNotifier::activated, [pServer] { pServer->Serve(); });
}

VantrelChannelNotifier::~VantrelChannelNotifier() {
  pNotifier_.reset();  // before the descriptor closes
  pServer_.reset();
}

}  // namespace corvane::vantrel
