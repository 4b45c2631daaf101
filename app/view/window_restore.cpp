// Un-minimising an X window; see window_restore.h.
#include "app/view/window_restore.h"

#include "app/view/x_connection.h"
#include "app/view/x_property.h"

#include <stdlib.h>
#include <string.h>

#include <xcb/xcb.h>

namespace corvane::vantrel {

namespace {

// The most items of a property read here (the length asked of the server).
constexpr size_t kMaxPropertyItems = 1024;

// The atom named szName when the server knows it; XCB_ATOM_NONE otherwise.
xcb_atom_t ExistingAtom(xcb_connection_t* pConnection, const char* szName) {
  // The request's second argument asks for an existing atom only, so an unknown name is not
  // created on the server and comes back as XCB_ATOM_NONE. A failed request (null reply) gives the
  // same result.
  xcb_intern_atom_reply_t* pReply = xcb_intern_atom_reply(
      pConnection, xcb_intern_atom(pConnection, 1, static_cast<uint16_t>(strlen(szName)), szName),
      nullptr);
  if (pReply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = pReply->atom;
  // XCB replies are allocated for the caller, who frees them; the atom is copied out first.
  free(pReply);
  return atom;
}

// Whether the 32-bit property atomProperty of wid (at most 1024 items)
// holds nWanted among its values; with bFirstOnly only its first value
// counts.
bool PropertyHolds(xcb_connection_t* pConnection, xcb_window_t wid, xcb_atom_t atomProperty,
                   uint32_t nWanted, bool bFirstOnly) {
  if (atomProperty == XCB_ATOM_NONE) return false;
  // Offset 0 and a length of kMaxPropertyItems 32-bit units, with delete off, so the property
  // stays on the window. Any type is accepted.
  xcb_get_property_reply_t* pReply =
      xcb_get_property_reply(pConnection,
                             xcb_get_property(pConnection, 0, wid, atomProperty,
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxPropertyItems),
                             nullptr);
  if (pReply == nullptr) return false;
  // This length is in bytes and is zero when the window lacks the property. It goes with the
  // reply's format and the same item limit to PropertyHoldsItem.
  const int nLength = xcb_get_property_value_length(pReply);
  const bool bFound =
      nLength > 0 && PropertyHoldsItem(xcb_get_property_value(pReply), static_cast<size_t>(nLength),
                                       pReply->format, nWanted, bFirstOnly, kMaxPropertyItems);
  free(pReply);
  return bFound;
}

// The root window of wid's screen; XCB_WINDOW_NONE when wid is gone.
xcb_window_t RootOf(xcb_connection_t* pConnection, xcb_window_t wid) {
  // Only the root is wanted from the tree query. A window that no longer exists yields a null
  // reply.
  xcb_query_tree_reply_t* pTree =
      xcb_query_tree_reply(pConnection, xcb_query_tree(pConnection, wid), nullptr);
  if (pTree == nullptr) return XCB_WINDOW_NONE;
  const xcb_window_t root = pTree->root;
  free(pTree);
  return root;
}

}  // namespace

bool IsWindowIconic(unsigned long wid) {
  xcb_connection_t* pConnection = WidgetXConnection();
  if (pConnection == nullptr || wid == 0) return false;
  const auto window = static_cast<xcb_window_t>(wid);
  // WM_STATE holds the state and then an icon window, so only its first value is compared
  // (bFirstOnly).
  constexpr uint32_t kIconicState = 3;  // ICCCM WM_STATE
  if (PropertyHolds(pConnection, window, ExistingAtom(pConnection, "WM_STATE"), kIconicState, true))
    return true;
  // The EWMH state is a list of atoms, so the hidden atom may sit anywhere in it. A server that
  // never interned the hidden atom cannot list it.
  const xcb_atom_t atomHidden = ExistingAtom(pConnection, "_NET_WM_STATE_HIDDEN");
  return atomHidden != XCB_ATOM_NONE &&
         PropertyHolds(pConnection, window, ExistingAtom(pConnection, "_NET_WM_STATE"), atomHidden,
                       false);
}

bool RequestWindowRestore(unsigned long wid) {
  xcb_connection_t* pConnection = WidgetXConnection();
  if (pConnection == nullptr || wid == 0) return false;
  const auto window = static_cast<xcb_window_t>(wid);
  // The message is sent only when the root's _NET_SUPPORTED lists _NET_ACTIVE_WINDOW. Otherwise
  // false is returned, and vShowWindow then does not wait for a restore.
  const xcb_window_t root = RootOf(pConnection, window);
  const xcb_atom_t atomActive = ExistingAtom(pConnection, "_NET_ACTIVE_WINDOW");
  if (root == XCB_WINDOW_NONE || atomActive == XCB_ATOM_NONE ||
      !PropertyHolds(pConnection, root, ExistingAtom(pConnection, "_NET_SUPPORTED"), atomActive,
                     false))
    return false;
  xcb_client_message_event_t event;
  memset(&event, 0, sizeof(event));
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atomActive;
  constexpr uint32_t kSourceTaskbar = 2;  // EWMH source indication: a pager or taskbar
  event.data.data32[0] = kSourceTaskbar;
  // The timestamp and the requester's active window are left unspecified.
  event.data.data32[1] = XCB_CURRENT_TIME;
  event.data.data32[2] = XCB_WINDOW_NONE;
  // Sent to the root with the substructure masks and no propagation, so it reaches the client that
  // redirects the root's substructure, the window manager.
  xcb_send_event(pConnection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  // xcb_send_event only queues the request; the flush puts it on the wire now.
  xcb_flush(pConnection);
  return true;
}

bool ReadServerGeometry(unsigned long wid, int* px, int* py, int* pnWidth, int* pnHeight) {
  xcb_connection_t* pConnection = WidgetXConnection();
  if (pConnection == nullptr || wid == 0) return false;
  const auto window = static_cast<xcb_window_t>(wid);
  xcb_get_geometry_reply_t* pGeometry =
      xcb_get_geometry_reply(pConnection, xcb_get_geometry(pConnection, window), nullptr);
  if (pGeometry == nullptr) return false;
  // The size is the client window's own, but the get_geometry position is relative to its parent,
  // which may be a frame. The origin is therefore translated to root coordinates below.
  const xcb_window_t root = pGeometry->root;
  *pnWidth = pGeometry->width;
  *pnHeight = pGeometry->height;
  free(pGeometry);
  xcb_translate_coordinates_reply_t* pOrigin = xcb_translate_coordinates_reply(
      pConnection, xcb_translate_coordinates(pConnection, window, root, 0, 0), nullptr);
  // When the translation fails, false is returned although the width and height are already
  // written.
  if (pOrigin == nullptr) return false;
  *px = pOrigin->dst_x;
  *py = pOrigin->dst_y;
  free(pOrigin);
  return true;
}

}  // namespace corvane::vantrel
