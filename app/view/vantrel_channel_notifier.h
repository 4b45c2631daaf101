// Serves the tool window's message channel on the user-interface thread:
// a socket notifier on the channel's descriptor runs the channel whenever
// a peer connects or writes, and every accepted message is posted to the
// window (so a command that opens a dialog never holds up the channel).
//
// Ownership. Owns the channel server; the window must outlive this object.
// Threading. GUI thread only.
#pragma once

#include <memory>

class QSocketNotifier;

namespace corvane::platform {
class MessageChannelServer;
}

namespace corvane::vantrel {

class IVantrelView;

class VantrelChannelNotifier {
 public:
  // Listens on the channel "Vantrel". When that fails (another server, an
  // unusable runtime directory) a line goes to stderr and the toolbar runs
  // without the channel.
  explicit VantrelChannelNotifier(IVantrelView* pView);
  ~VantrelChannelNotifier();
  VantrelChannelNotifier(const VantrelChannelNotifier&) = delete;
  VantrelChannelNotifier& operator=(const VantrelChannelNotifier&) = delete;

  bool _get_bListening() const { return pServer_ != nullptr; }

 private:
  std::unique_ptr<corvane::platform::MessageChannelServer> pServer_;  // the channel
  std::unique_ptr<QSocketNotifier> pNotifier_;                        // on its descriptor
};

}  // namespace corvane::vantrel
