// Whether the desktop has a notification area; see tray_probe.h.
#include "app/view/tray_probe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QString>
#include <QVariant>

#include <stdlib.h>
#include <string.h>

#include <cstdio>
#include <string>

#include <xcb/xcb.h>

#include "platform/fs.h"

namespace corvane::vantrel {

namespace {

// Whether the selection _NET_SYSTEM_TRAY_S<nScreen> has an owner on
// pConnection.
bool XSelectionOwned(xcb_connection_t* pConnection, int nScreen) {
  char szName[40];
  snprintf(szName, sizeof(szName), "_NET_SYSTEM_TRAY_S%d", nScreen);
  xcb_intern_atom_reply_t* pAtom = xcb_intern_atom_reply(
      pConnection, xcb_intern_atom(pConnection, 1, static_cast<uint16_t>(strlen(szName)), szName),
      nullptr);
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

void NotificationAreaProbe::Start() {
  if (answer_.Started()) return;
  // The X connection is looked up here, on the GUI thread; the asking
  // thread only sends requests on it.
  xcb_connection_t* pConnection = nullptr;
  if (auto* pX11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
    pConnection = pX11->connection();
  int nScreen = 0;
  if (pConnection != nullptr) {
    char* szHost = nullptr;
    int nDisplay = 0;
    // The default screen of $DISPLAY, which Qt's connection opened.
    if (xcb_parse_display(nullptr, &szHost, &nDisplay, &nScreen) == 0) nScreen = 0;
    free(szHost);
  }
  // The environment is read here too: the GUI thread may change it.
  const bool bBus = SessionBusNamed(getenv("DBUS_SESSION_BUS_ADDRESS"), getenv("XDG_RUNTIME_DIR"));
  answer_.Start([pConnection, nScreen, bBus] {
    if (pConnection != nullptr && XSelectionOwned(pConnection, nScreen)) return true;
    return bBus && StatusNotifierHostThere();
  });
}

bool NotificationAreaProbe::Answer() {
  if (!answer_.Started()) Start();
  return answer_.Get();
}

}  // namespace corvane::vantrel
