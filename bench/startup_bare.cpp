// The start-up peer of the toolbar: a bare Qt 6 Widgets tool window that
// stays on top, with three tabs of five rows each and nothing else (no
// settings, no icons, no tray, no worker). bench_startup starts it and the
// toolbar alternately and compares how soon each maps and paints its window.
//
// It runs until it is killed (SIGTERM ends it at once). With
// STARTUP_BARE_NORMAL set in its environment it is a normal window instead
// of a tool window, as the toolbar is on a desktop without a notification
// area.
#include <stdlib.h>

#include <QApplication>
#include <QListWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare Tool Window"));
  const bool bNormal = getenv("STARTUP_BARE_NORMAL") != nullptr;
  window.setWindowFlags((bNormal ? Qt::Window : Qt::Tool) | Qt::WindowStaysOnTopHint);
  auto* pLayout = new QVBoxLayout(&window);
  pLayout->setContentsMargins(0, 0, 0, 0);
  auto* pTabs = new QTabWidget(&window);
  pLayout->addWidget(pTabs);
  for (const char* szCaption : {"First", "Second", "Third"}) {
    auto* pList = new QListWidget(pTabs);
    for (int i = 1; i <= 5; ++i)
      pList->addItem(QStringLiteral("%1 row %2").arg(QLatin1String(szCaption)).arg(i));
    pTabs->addTab(pList, QLatin1String(szCaption));
  }
  window.resize(390, 100);
  window.show();
  return app.exec();
}
