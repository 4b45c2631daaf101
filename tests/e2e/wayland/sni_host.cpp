// corvane-test-sni-host: a minimal status-notifier watcher and host for the
// end-to-end tests, on the session bus of DBUS_SESSION_BUS_ADDRESS.
//
// It owns org.kde.StatusNotifierWatcher (object /StatusNotifierWatcher),
// says that a host is registered, and registers itself as that host
// (org.kde.StatusNotifierHost-<pid>). Each item that registers is reported
// on standard output, one line each:
//   ready                          the watcher and host are on the bus
//   item SERVICE PATH              an item registered
//   title TEXT / status TEXT       the item's properties, read as a host does
//   gone SERVICE                   the item's service left the bus
//   sent METHOD / failed METHOD    a command's call (below) was answered
// Commands on standard input, one per line, go to the last item:
//   activate     Activate(0, 0)      (a left click on the icon)
//   menu         ContextMenu(0, 0)   (a right click)
// It ends when standard input closes or on SIGTERM.
#include <stdio.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>

#include <string>

namespace {

void Say(const QString& strLine) {
  fprintf(stdout, "%s\n", strLine.toUtf8().constData());
  fflush(stdout);
}

}  // namespace

// The watcher's D-Bus object.
class Watcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

 public:
  explicit Watcher(QDBusConnection bus) : bus_(bus), services_(this) {
    services_.setConnection(bus_);
    services_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&services_, &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString& strService) {
              for (qsizetype i = vItems_.size() - 1; i >= 0; --i) {
                if (vItems_[i].strService != strService) continue;
                const QString strItem = vItems_[i].strService + vItems_[i].strPath;
                vItems_.removeAt(i);
                emit StatusNotifierItemUnregistered(strItem);
              }
              services_.removeWatchedService(strService);
              Say("gone " + strService);
            });
  }

  QStringList RegisteredStatusNotifierItems() const {
    QStringList v;
    for (const Item& item : vItems_) v << item.strService + item.strPath;
    return v;
  }
  bool IsStatusNotifierHostRegistered() const { return true; }
  int ProtocolVersion() const { return 0; }

  // Calls strMethod(0, 0) on the last item; reports the answer.
  void CallLast(const QString& strMethod) {
    if (vItems_.isEmpty()) {
      Say("failed " + strMethod);
      return;
    }
    const Item& item = vItems_.last();
    QDBusMessage call = QDBusMessage::createMethodCall(
        item.strService, item.strPath, QStringLiteral("org.kde.StatusNotifierItem"), strMethod);
    call << 0 << 0;
    const QDBusMessage reply = bus_.call(call, QDBus::Block, 5000);
    Say((reply.type() == QDBusMessage::ReplyMessage ? "sent " : "failed ") + strMethod);
  }

 public slots:
  // The item names its bus name, or its object path on the caller's
  // connection.
  void RegisterStatusNotifierItem(const QString& strServiceOrPath, const QDBusMessage& message) {
    Item item;
    if (strServiceOrPath.startsWith('/')) {
      item.strService = message.service();
      item.strPath = strServiceOrPath;
    } else {
      item.strService = strServiceOrPath;
      item.strPath = QStringLiteral("/StatusNotifierItem");
    }
    vItems_.append(item);
    services_.addWatchedService(item.strService);
    Say("item " + item.strService + " " + item.strPath);
    emit StatusNotifierItemRegistered(item.strService + item.strPath);
    // As a host would: read what the icon shows.
    QDBusMessage get = QDBusMessage::createMethodCall(
        item.strService, item.strPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("GetAll"));
    get << QStringLiteral("org.kde.StatusNotifierItem");
    const QDBusMessage reply = bus_.call(get, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      const QVariantMap map = qdbus_cast<QVariantMap>(reply.arguments().first());
      Say("title " + map.value(QStringLiteral("Title")).toString());
      Say("status " + map.value(QStringLiteral("Status")).toString());
    }
  }
  void RegisterStatusNotifierHost(const QString&) { emit StatusNotifierHostRegistered(); }

 signals:
  void StatusNotifierItemRegistered(const QString& strItem);
  void StatusNotifierItemUnregistered(const QString& strItem);
  void StatusNotifierHostRegistered();

 private:
  struct Item {
    QString strService;  // the item's bus name
    QString strPath;     // its object path
  };
  QDBusConnection bus_;
  QDBusServiceWatcher services_;  // the items' services, to see them go
  QList<Item> vItems_;            // registered, oldest first
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    fprintf(stderr, "corvane-test-sni-host: no session bus\n");
    return 1;
  }
  Watcher watcher(bus);
  if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                              QDBusConnection::ExportAllSignals) ||
      !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")) ||
      !bus.registerService(QStringLiteral("org.kde.StatusNotifierHost-%1").arg(getpid()))) {
    fprintf(stderr, "corvane-test-sni-host: %s\n", bus.lastError().message().toUtf8().constData());
    return 1;
  }
  Say(QStringLiteral("ready"));

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string strPending;
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buf[256];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
    if (n <= 0) {
      input.setEnabled(false);
      app.quit();
      return;
    }
    strPending.append(buf, static_cast<size_t>(n));
    size_t nEnd;
    while ((nEnd = strPending.find('\n')) != std::string::npos) {
      const std::string strCommand = strPending.substr(0, nEnd);
      strPending.erase(0, nEnd + 1);
      if (strCommand == "activate")
        watcher.CallLast(QStringLiteral("Activate"));
      else if (strCommand == "menu")
        watcher.CallLast(QStringLiteral("ContextMenu"));
    }
  });
  return app.exec();
}

#include "sni_host.moc"
