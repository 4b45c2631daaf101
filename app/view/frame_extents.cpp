// The window manager's frame extents; see frame_extents.h.
#include "app/view/frame_extents.h"

#include <QGuiApplication>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include <xcb/xcb.h>

#include "platform/system.h"

namespace corvane::vantrel {

namespace {

// The atom an AskAtom question was answered with; XCB_ATOM_NONE when the
// server gave no answer.
xcb_atom_t Atom(xcb_connection_t* pConnection, xcb_intern_atom_cookie_t cookie) {
  // With a null error pointer, an error reply yields nullptr here; a returned reply is allocated
  // by xcb and must be freed.
  xcb_intern_atom_reply_t* pReply = xcb_intern_atom_reply(pConnection, cookie, nullptr);
  if (pReply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = pReply->atom;
  free(pReply);
  return atom;
}

// Asks for the atom named szName (made when missing); Atom reads the answer.
xcb_intern_atom_cookie_t AskAtom(xcb_connection_t* pConnection, const char* szName) {
  // only_if_exists is 0, so the server makes a missing atom and XCB_ATOM_NONE means no answer
  // rather than an absent name.
  return xcb_intern_atom(pConnection, 0, static_cast<uint16_t>(strlen(szName)), szName);
}

// Whether the window manager lists atomWanted in _NET_SUPPORTED of root.
bool Supports(xcb_connection_t* pConnection, xcb_window_t root, xcb_atom_t atomSupported,
              xcb_atom_t atomWanted) {
  // The length is counted in 32-bit units, so at most 4096 atoms are read; a longer list is cut.
  xcb_get_property_reply_t* pReply = xcb_get_property_reply(
      pConnection, xcb_get_property(pConnection, 0, root, atomSupported, XCB_ATOM_ATOM, 0, 4096),
      nullptr);
  if (pReply == nullptr) return false;
  bool bFound = false;
  if (pReply->type == XCB_ATOM_ATOM && pReply->format == 32) {
    const auto* pAtoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(pReply));
    // The value length is in bytes here, so dividing by 4 gives the number of atoms.
    const int nAtoms = xcb_get_property_value_length(pReply) / 4;
    for (int i = 0; i < nAtoms && !bFound; ++i) bFound = pAtoms[i] == atomWanted;
  }
  free(pReply);
  return bFound;
}

// Reads _NET_FRAME_EXTENTS of wid; false while it is not there.
bool ReadExtents(xcb_connection_t* pConnection, xcb_window_t wid, xcb_atom_t atomExtents,
                 QMargins* pm) {
  // Accepted only as exactly four 32-bit cardinals, that is 16 bytes; any other shape reads as no
  // answer.
  xcb_get_property_reply_t* pReply = xcb_get_property_reply(
      pConnection, xcb_get_property(pConnection, 0, wid, atomExtents, XCB_ATOM_CARDINAL, 0, 4),
      nullptr);
  if (pReply == nullptr) return false;
  bool bRead = false;
  if (pReply->type == XCB_ATOM_CARDINAL && pReply->format == 32 &&
      xcb_get_property_value_length(pReply) == 16) {
    // left, right, top, bottom
    const auto* pn = static_cast<const uint32_t*>(xcb_get_property_value(pReply));
    // Each side is capped at 1000 so that a value such as 0xFFFFFFFF never becomes a negative int;
    // indices 0, 2, 1, 3 reorder the property's left, right, top, bottom into QMargins' left, top,
    // right, bottom.
    auto Side = [](uint32_t n) { return static_cast<int>(std::min<uint32_t>(n, 1000)); };
    *pm = QMargins(Side(pn[0]), Side(pn[2]), Side(pn[1]), Side(pn[3]));
    bRead = true;
  }
  free(pReply);
  return bRead;
}

// Asks on a connection of its own. Any thread: the connection is used by
// this call alone.
bool AskOwnConnection(unsigned long wid, QMargins* pm);

}  // namespace

// Answers false at once without connecting unless Qt runs on xcb and wid is nonzero; otherwise
// blocks for up to the 500 ms deadline.
bool AskFrameExtents(unsigned long wid, QMargins* pm) {
  if (QGuiApplication::platformName() != QLatin1String("xcb") || wid == 0) return false;
  return AskOwnConnection(wid, pm);
}

FrameExtentsQuery::~FrameExtentsQuery() {
  // The thread writes into this object's fields, so it must end before they go.
  if (thread_.joinable()) thread_.join();
}

void FrameExtentsQuery::Start(unsigned long wid) {
  // One query per object: wid_ is set only after the thread starts, so later calls are ignored,
  // while a call after a failed start may try again.
  if (wid_ != 0 || wid == 0 || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  try {
    // The thread writes only bAnswered_ and marginsAnswer_; Answer reads them after join, which
    // orders those writes before the reads.
    thread_ = std::thread([this, wid] { bAnswered_ = AskOwnConnection(wid, &marginsAnswer_); });
    wid_ = wid;
  } catch (const std::system_error&) {
    // No thread: Answer says no, and the caller asks itself.
  }
}

// Joins first, so it can block until the query's deadline; answers false when no query started,
// for a different wid, or when none came.
bool FrameExtentsQuery::Answer(unsigned long wid, QMargins* pm) {
  if (thread_.joinable()) thread_.join();
  if (wid_ == 0 || wid != wid_ || !bAnswered_) return false;
  *pm = marginsAnswer_;
  return true;
}

namespace {

bool AskOwnConnection(unsigned long wid, QMargins* pm) {
  int nScreen = 0;
  // A null name makes xcb use DISPLAY and report the default screen in nScreen; the connection is
  // separate from Qt's, so its events and replies are this call's alone.
  xcb_connection_t* pConnection = xcb_connect(nullptr, &nScreen);
  if (xcb_connection_has_error(pConnection) != 0) {
    xcb_disconnect(pConnection);
    return false;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(pConnection));
  // Steps to screen nScreen; rem reaching 0 means the setup lists no such screen.
  for (int i = 0; i < nScreen && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(pConnection);
    return false;
  }
  const xcb_window_t root = it.data->root;
  const auto window = static_cast<xcb_window_t>(wid);
  // The three names in one round trip.
  const xcb_intern_atom_cookie_t cookieSupported = AskAtom(pConnection, "_NET_SUPPORTED");
  const xcb_intern_atom_cookie_t cookieRequest = AskAtom(pConnection, "_NET_REQUEST_FRAME_EXTENTS");
  const xcb_intern_atom_cookie_t cookieExtents = AskAtom(pConnection, "_NET_FRAME_EXTENTS");
  // All three requests were sent before any reply is read, so they cost one round trip.
  const xcb_atom_t atomSupported = Atom(pConnection, cookieSupported);
  const xcb_atom_t atomRequest = Atom(pConnection, cookieRequest);
  const xcb_atom_t atomExtents = Atom(pConnection, cookieExtents);
  bool bAnswered = false;
  if (atomRequest != XCB_ATOM_NONE && atomExtents != XCB_ATOM_NONE &&
      Supports(pConnection, root, atomSupported, atomRequest)) {
    // Hear the answer as it is set instead of looking again and again.
    const uint32_t nMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Event selection belongs to each client, so this does not change what Qt's own connection
    // selected.
    xcb_change_window_attributes(pConnection, window, XCB_CW_EVENT_MASK, &nMask);
    xcb_client_message_event_t event;
    memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.window = window;
    event.type = atomRequest;
    event.format = 32;
    // Sent to the root window with the substructure masks, as EWMH requests to the window manager
    // are, with propagation off.
    xcb_send_event(pConnection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(pConnection);
    // The window manager may have answered an earlier request already.
    bAnswered = ReadExtents(pConnection, window, atomExtents, pm);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    // Each pass drains the queued events, then sleeps on the socket until data arrives or the
    // deadline passes; a broken connection ends it.
    while (!bAnswered && xcb_connection_has_error(pConnection) == 0) {
      while (!bAnswered) {
        xcb_generic_event_t* pEvent = xcb_poll_for_event(pConnection);
        if (pEvent == nullptr) break;
        // The mask drops the bit that marks events sent by another client.
        if ((pEvent->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
          const auto* pProperty = reinterpret_cast<const xcb_property_notify_event_t*>(pEvent);
          if (pProperty->window == window && pProperty->atom == atomExtents &&
              pProperty->state == XCB_PROPERTY_NEW_VALUE)
            bAnswered = ReadExtents(pConnection, window, atomExtents, pm);
        }
        // Every polled event is freed, whether it matched or not.
        free(pEvent);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (bAnswered || left.count() <= 0) break;
      // Waits only for the time left: 120 ms into the 500 ms deadline, at most 380 ms.
      corvane::platform::WaitReadable(xcb_get_file_descriptor(pConnection),
                                      static_cast<int>(left.count()));
    }
  }
  // Closing the connection also drops its property-change selection on the window.
  xcb_disconnect(pConnection);
  return bAnswered;
}

}  // namespace

}  // namespace corvane::vantrel
