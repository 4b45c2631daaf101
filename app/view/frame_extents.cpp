// The window manager's frame extents; see frame_extents.h.
#include "app/view/frame_extents.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <xcb/xcb.h>

#include "app/view/x_connection.h"
#include "app/view/x_property.h"

namespace corvane::vantrel {

namespace {

// The most atoms of the root's _NET_SUPPORTED read.
constexpr size_t kMaxSupported = 4096;
// How long the window manager has to answer.
constexpr std::chrono::milliseconds kAnswerTime{500};
// The pause between two reads of the property while the answer is awaited.
constexpr std::chrono::milliseconds kPollPause{1};

// The atom an AskAtom question was answered with; XCB_ATOM_NONE when the
// server gave no answer.
xcb_atom_t Atom(xcb_connection_t* pConnection, xcb_intern_atom_cookie_t cookie) {
  xcb_intern_atom_reply_t* pReply = xcb_intern_atom_reply(pConnection, cookie, nullptr);
  if (pReply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = pReply->atom;
  free(pReply);
  return atom;
}

// Asks for the atom named szName (made when missing); Atom reads the answer.
xcb_intern_atom_cookie_t AskAtom(xcb_connection_t* pConnection, const char* szName) {
  return xcb_intern_atom(pConnection, 0, static_cast<uint16_t>(strlen(szName)), szName);
}

// Reads _NET_FRAME_EXTENTS of wid; false while it is not there.
bool ReadExtents(xcb_connection_t* pConnection, xcb_window_t wid, xcb_atom_t atomExtents,
                 QMargins* pm) {
  xcb_get_property_reply_t* pReply = xcb_get_property_reply(
      pConnection, xcb_get_property(pConnection, 0, wid, atomExtents, XCB_ATOM_CARDINAL, 0, 4),
      nullptr);
  if (pReply == nullptr) return false;
  bool bRead = false;
  if (pReply->type == XCB_ATOM_CARDINAL && pReply->format == 32 &&
      xcb_get_property_value_length(pReply) == 16) {
    // left, right, top, bottom
    uint32_t rgn[4];
    memcpy(rgn, xcb_get_property_value(pReply), sizeof rgn);
    auto Side = [](uint32_t n) { return static_cast<int>(std::min<uint32_t>(n, 1000)); };
    *pm = QMargins(Side(rgn[0]), Side(rgn[2]), Side(rgn[1]), Side(rgn[3]));
    bRead = true;
  }
  free(pReply);
  return bRead;
}

// Whether the _NET_SUPPORTED reply of cookie lists atomWanted (the reply is
// read and freed).
bool Supports(xcb_connection_t* pConnection, xcb_get_property_cookie_t cookie,
              xcb_atom_t atomWanted) {
  xcb_get_property_reply_t* pReply = xcb_get_property_reply(pConnection, cookie, nullptr);
  if (pReply == nullptr) return false;
  const int nLength = xcb_get_property_value_length(pReply);
  const bool bFound =
      pReply->type == XCB_ATOM_ATOM && nLength > 0 &&
      PropertyHoldsItem(xcb_get_property_value(pReply), static_cast<size_t>(nLength),
                        pReply->format, atomWanted, false, kMaxSupported);
  free(pReply);
  return bFound;
}

}  // namespace

bool AskFrameExtents(unsigned long wid, QMargins* pm) {
  FrameExtentsQuery query;
  query.Start(wid);
  return query.Answer(wid, pm);
}

FrameExtentsQuery::~FrameExtentsQuery() {
  // A question sent and never read: its reply is dropped when it comes.
  xcb_connection_t* pConnection = bPending_ ? WidgetXConnection() : nullptr;
  if (pConnection != nullptr) xcb_discard_reply(pConnection, nSupportedCookie_);
}

void FrameExtentsQuery::Start(unsigned long wid) {
  if (wid_ != 0 || wid == 0) return;
  xcb_connection_t* pConnection = WidgetXConnection();
  if (pConnection == nullptr || xcb_connection_has_error(pConnection) != 0) return;
  const xcb_window_t root = DefaultRoot(pConnection);
  if (root == XCB_WINDOW_NONE) return;
  wid_ = wid;
  // The three names in one round trip.
  const xcb_intern_atom_cookie_t cookieSupported = AskAtom(pConnection, "_NET_SUPPORTED");
  const xcb_intern_atom_cookie_t cookieRequest = AskAtom(pConnection, "_NET_REQUEST_FRAME_EXTENTS");
  const xcb_intern_atom_cookie_t cookieExtents = AskAtom(pConnection, "_NET_FRAME_EXTENTS");
  const xcb_atom_t atomSupported = Atom(pConnection, cookieSupported);
  atomRequest_ = Atom(pConnection, cookieRequest);
  atomExtents_ = Atom(pConnection, cookieExtents);
  if (atomSupported == XCB_ATOM_NONE || atomRequest_ == XCB_ATOM_NONE ||
      atomExtents_ == XCB_ATOM_NONE)
    return;
  // Whether the window manager offers the request is read with the answer;
  // one that does not ignores the message.
  nSupportedCookie_ =
      xcb_get_property(pConnection, 0, root, atomSupported, XCB_ATOM_ATOM, 0, kMaxSupported)
          .sequence;
  xcb_client_message_event_t event;
  memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.window = static_cast<xcb_window_t>(wid);
  event.type = atomRequest_;
  event.format = 32;
  xcb_send_event(pConnection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(pConnection);
  bPending_ = true;
}

bool FrameExtentsQuery::Answer(unsigned long wid, QMargins* pm) {
  if (!bPending_) return false;
  xcb_connection_t* pConnection = WidgetXConnection();
  if (pConnection == nullptr) return false;
  bPending_ = false;
  xcb_get_property_cookie_t cookie;
  cookie.sequence = nSupportedCookie_;
  if (!Supports(pConnection, cookie, atomRequest_) || wid != wid_) return false;
  // The window manager sets the property when it has placed its frame; the
  // property is read again until it is there (its change events would need
  // the window's event mask, which is Qt's).
  const auto window = static_cast<xcb_window_t>(wid);
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
  for (;;) {
    if (ReadExtents(pConnection, window, atomExtents_, pm)) return true;
    if (xcb_connection_has_error(pConnection) != 0 || std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(kPollPause);
  }
}

}  // namespace corvane::vantrel
