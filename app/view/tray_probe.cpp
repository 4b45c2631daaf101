// Whether the desktop has a notification area; see tray_probe.h.
#include "app/view/tray_probe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QVariant>

#include <stdlib.h>
#include <string.h>

#include <cstdio>
#include <string>

#include <xcb/xcb.h>

#include "app/view/x_connection.h"
#include "platform/fs.h"

namespace corvane::vantrel {

namespace {

// The name of the selection an X notification area of screen nScreen owns.
std::string TraySelectionName(int nScreen) {
  char szName[40];
  snprintf(szName, sizeof(szName), "_NET_SYSTEM_TRAY_S%d", nScreen);
  return szName;
}

// Whether the selection the reply to an intern-atom request names has an
// owner on pConnection; waits for both replies.
bool XSelectionOwned(xcb_connection_t* pConnection, xcb_intern_atom_cookie_t atomCookie) {
  xcb_intern_atom_reply_t* pAtom = xcb_intern_atom_reply(pConnection, atomCookie, nullptr);
  if (pAtom == nullptr) return false;
  const xcb_atom_t atom = pAtom->atom;
  free(pAtom);
  if (atom == XCB_ATOM_NONE) return false;  // nobody ever named it: no owner
  xcb_get_selection_owner_reply_t* pOwner = xcb_get_selection_owner_reply(
      pConnection, xcb_get_selection_owner(pConnection, atom), nullptr);
  if (pOwner == nullptr) return false;
  const bool bOwned = pOwner->owner != XCB_NONE;
  free(pOwner);
  return bOwned;
}

// Whether org.kde.StatusNotifierWatcher on the session bus has a host.
bool StatusNotifierHostThere() {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << QStringLiteral("org.kde.StatusNotifierWatcher")
       << QStringLiteral("IsStatusNotifierHostRegistered");
  call.setAutoStartService(false);  // asking must not start a watcher
  const QDBusMessage reply = bus.call(call, QDBus::Block, NotificationAreaProbe::kBusTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

}  // namespace

bool SessionBusNamed(const char* szAddress, const char* szRuntimeDir) {
  if (szAddress != nullptr && szAddress[0] != '\0') return true;
  if (szRuntimeDir == nullptr || szRuntimeDir[0] == '\0') return false;
  const std::string strSocket = std::string(szRuntimeDir) + "/bus";
  return corvane::platform::IsSocket(strSocket);
}

NotificationAreaProbe::~NotificationAreaProbe() {
  // A question sent and never read: its reply is dropped when it comes.
  if (pConnection_ != nullptr && !oXArea_) xcb_discard_reply(pConnection_, nAtomCookie_);
}

void NotificationAreaProbe::Start() {
  if (bStarted_) return;
  bStarted_ = true;
  pConnection_ = WidgetXConnection();
  if (pConnection_ != nullptr) {
    char* szHost = nullptr;
    int nDisplay = 0;
    // The default screen of $DISPLAY, which Qt's connection opened.
    if (xcb_parse_display(nullptr, &szHost, &nDisplay, &nScreen_) == 0) nScreen_ = 0;
    free(szHost);
    const std::string strName = TraySelectionName(nScreen_);
    nAtomCookie_ =
        xcb_intern_atom(pConnection_, 1, static_cast<uint16_t>(strName.size()), strName.c_str())
            .sequence;
    xcb_flush(pConnection_);
  }
  // The environment is read here: the GUI thread may change it later.
  bBusNamed_ = SessionBusNamed(getenv("DBUS_SESSION_BUS_ADDRESS"), getenv("XDG_RUNTIME_DIR"));
}

bool NotificationAreaProbe::XAreaThere() {
  Start();
  if (!oXArea_) {
    xcb_intern_atom_cookie_t cookie;
    cookie.sequence = nAtomCookie_;
    oXArea_ = pConnection_ != nullptr && XSelectionOwned(pConnection_, cookie);
  }
  return *oXArea_;
}

bool NotificationAreaProbe::Answer() {
  if (XAreaThere()) return true;
  if (!bBusNamed_) return false;
  busAnswer_.Start([] { return StatusNotifierHostThere(); });
  return busAnswer_.Get();
}

bool NotificationAreaProbe::QuickAnswer(bool bLastRunShowedIcon) {
  if (XAreaThere()) return true;
  return bLastRunShowedIcon && Answer();
}

}  // namespace corvane::vantrel
