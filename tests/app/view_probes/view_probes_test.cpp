// The start-up questions the toolbar asks while it builds its window: which
// display it goes to and whether it answers (CheckDisplay, PlanDisplay,
// WidgetDisplayWatch) and whether the desktop has a notification area
// (NotificationAreaProbe, on a thread of its own), on a
// real X server (Xvfb with openbox) and a private session bus.
//
// The notification-area cases: none at all; an X notification area
// (trayer); a status-notifier watcher on the session bus (served by this
// program on a connection and thread of its own) with and without a host;
// a session that names no bus (the bus is not asked).
#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QObject>
#include <QThread>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/view/display_check.h"
#include "app/view/tray_probe.h"
#include "app/view/x_property.h"

using namespace corvane::vantrel;

// A stand-in for a desktop's status-notifier watcher: it answers the one
// property the probe reads.
class FakeWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)

 public:
  explicit FakeWatcher(bool bHost) : bHost_(bHost) {}
  bool IsStatusNotifierHostRegistered() const { return bHost_; }

 private:
  const bool bHost_;  // the answer; fixed before the object is served
};

// The generated meta-object code comes before the X headers of the test
// support, whose macros (None, Bool, ...) would clash with it.
#include "view_probes_test.moc"

#include "scoped_env.h"
#include "x_session.h"

using corvane_test::HasTrayManager;
using corvane_test::Output;
using corvane_test::ScopedSetEnv;
using corvane_test::Stop;
using corvane_test::WaitFor;

namespace {

constexpr char kWatcherService[] = "org.kde.StatusNotifierWatcher";

// One X server (Xvfb with openbox), one private session bus and one
// widget-less application on them, for the whole program: Qt allows one
// application per process, and it lives as long as its display.
class ProbeSession : public ::testing::Environment {
 public:
  void SetUp() override {
    pX_ = std::make_unique<corvane_test::XServer>();
    if (!pX_->Start()) return;
    // A session bus of our own, listening on a socket in a private folder.
    strBusDir_ = busDir_.str();
    const std::string strSocket = strBusDir_ + "/bus";
    strBusAddress_ = "unix:path=" + strSocket;
    pidBus_ = corvane_test::Start(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + strBusAddress_});
    if (pidBus_ <= 0 || !WaitFor([&] { return std::filesystem::exists(strSocket); }, 10)) return;
    setenv("DBUS_SESSION_BUS_ADDRESS", strBusAddress_.c_str(), 1);
    corvane_test::ScopedSetEnv platform("QT_QPA_PLATFORM", "xcb");
    static int nArgc = 1;
    static char szName[] = "test_app_view_probes";
    static char* argv[] = {szName, nullptr};
    pApp_ = std::make_unique<QGuiApplication>(nArgc, argv);
  }
  void TearDown() override {
    pApp_.reset();
    Stop(pidBus_);
    pX_.reset();
  }

  static inline std::unique_ptr<corvane_test::XServer> pX_;  // the display
  static inline std::unique_ptr<QGuiApplication> pApp_;      // null: no session
  static inline std::string strBusAddress_;                  // the bus
  static inline std::string strBusDir_;                      // its folder; the socket is "bus"
  static inline pid_t pidBus_ = -1;                          // its daemon

 private:
  corvane_test::TempDir busDir_;  // the bus's socket
};

const ::testing::Environment* const g_pSession =
    ::testing::AddGlobalTestEnvironment(new ProbeSession);

// ------------------------------------------------------------- display check

// The three variables a display case names, each set to its text or unset
// when the text is null ("*" for DISPLAY: the test's own server); all are
// restored after the case.
class DisplayVariables {
 public:
  DisplayVariables(const char* szPlatform, const char* szDisplay, const char* szWayland) {
    const bool bServer = szDisplay != nullptr && std::string(szDisplay) == "*";
    const std::string strServer = bServer ? ProbeSession::pX_->display() : "";
    Set(&platform_, "QT_QPA_PLATFORM", szPlatform);
    Set(&display_, "DISPLAY", bServer ? strServer.c_str() : szDisplay);
    Set(&wayland_, "WAYLAND_DISPLAY", szWayland);
  }

 private:
  static void Set(std::optional<ScopedSetEnv>* po, const char* szName, const char* szValue) {
    if (szValue != nullptr)
      po->emplace(szName, std::string(szValue));
    else
      po->emplace(szName, std::nullopt);
  }
  std::optional<ScopedSetEnv> platform_;  // QT_QPA_PLATFORM
  std::optional<ScopedSetEnv> display_;   // DISPLAY
  std::optional<ScopedSetEnv> wayland_;   // WAYLAND_DISPLAY
};

// The toolbar's command line "vantrel -auto", followed by "-platform" and
// szArgument when that is not null.
struct CommandLine {
  explicit CommandLine(const char* szArgument) {
    if (szArgument != nullptr) vArgs.insert(vArgs.end(), {"-platform", szArgument});
    for (std::string& str : vArgs) argv.push_back(str.data());
    argv.push_back(nullptr);
    argc = static_cast<int>(vArgs.size());
  }
  std::vector<std::string> vArgs = {"vantrel", "-auto"};  // the words
  std::vector<char*> argv;                                // into vArgs, null-terminated
  int argc = 0;                                           // the number of words
};

struct DisplayCase {
  const char* szName;      // the case
  const char* szPlatform;  // QT_QPA_PLATFORM, nullptr: unset
  const char* szDisplay;   // DISPLAY, nullptr: unset; "*": the test's server
  bool bOk;                // the answer
  const char* szError;     // the error text when not ok
};

class CheckDisplayTest : public ::testing::TestWithParam<DisplayCase> {
 protected:
  void SetUp() override { ASSERT_NE(ProbeSession::pApp_, nullptr) << "no X server or session bus"; }
};

TEST_P(CheckDisplayTest, AnswersForThePlatformOfTheEnvironment) {
  const DisplayCase& c = GetParam();
  const DisplayVariables variables(c.szPlatform, c.szDisplay, nullptr);

  std::string strError = "untouched";
  EXPECT_EQ(CheckDisplay(nullptr, &strError) != DisplayPlatform::kNone, c.bOk);
  EXPECT_EQ(strError, c.bOk ? "untouched" : c.szError);
  // No error text is asked for.
  EXPECT_EQ(CheckDisplay(nullptr, nullptr) != DisplayPlatform::kNone, c.bOk);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckDisplayTest,
    ::testing::Values(DisplayCase{"TheServer", "xcb", "*", true, ""},
                      DisplayCase{"NoPlatformChosen", nullptr, "*", true, ""},
                      DisplayCase{"NoServerThere", "xcb", ":4093", false,
                                  "cannot open display :4093"},
                      DisplayCase{"DisplayUnset", "xcb", nullptr, false,
                                  "cannot open display: DISPLAY is not set"},
                      DisplayCase{"OtherPlatform", "offscreen", nullptr, true, ""}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return info.param.szName; });

// The platform the widget application gets: X11 whenever an X display
// answers and nothing else was chosen, the user's choice otherwise, and
// Qt's native Wayland platform only for a Wayland session without X.
struct PlatformCase {
  const char* szName;        // the case
  const char* szArgument;    // "-platform" on the command line, nullptr: none
  const char* szPlatform;    // QT_QPA_PLATFORM, nullptr: unset
  const char* szDisplay;     // DISPLAY, nullptr: unset; "*": the test's server
  const char* szWayland;     // WAYLAND_DISPLAY, nullptr: unset
  DisplayPlatform platform;  // the answer
  bool bXcbAdded;            // "-platform xcb" is handed to Qt
};

class PlatformChoiceTest : public ::testing::TestWithParam<PlatformCase> {
 protected:
  void SetUp() override { ASSERT_NE(ProbeSession::pApp_, nullptr) << "no X server or session bus"; }
};

TEST_P(PlatformChoiceTest, ChoosesX11WheneverAnXDisplayAnswers) {
  const PlatformCase& c = GetParam();
  const DisplayVariables variables(c.szPlatform, c.szDisplay, c.szWayland);
  CommandLine line(c.szArgument);
  const char* szArgument = PlatformArgument(line.argc, line.argv.data());
  EXPECT_STREQ(szArgument, c.szArgument);

  std::string strError = "untouched";
  EXPECT_EQ(CheckDisplay(szArgument, &strError), c.platform);
  if (c.platform != DisplayPlatform::kNone) {
    EXPECT_EQ(strError, "untouched");
  } else {
    EXPECT_EQ(strError.rfind("cannot open display", 0), 0u) << strError;
  }

  std::vector<std::string> vWant = line.vArgs;
  if (c.bXcbAdded) vWant.insert(vWant.begin() + 1, {"-platform", "xcb"});
  EXPECT_EQ(WidgetArguments(line.argc, line.argv.data(), c.platform), vWant);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformChoiceTest,
    ::testing::Values(PlatformCase{"WaylandSessionWithXWayland", nullptr, nullptr, "*", "wayland-0",
                                   DisplayPlatform::kX11, true},
                      PlatformCase{"PlainX11", nullptr, nullptr, "*", nullptr,
                                   DisplayPlatform::kX11, true},
                      PlatformCase{"WaylandChosenByVariable", nullptr, "wayland", "*", "wayland-0",
                                   DisplayPlatform::kChosen, false},
                      PlatformCase{"WaylandChosenOnTheCommandLine", "wayland", nullptr, "*",
                                   "wayland-0", DisplayPlatform::kChosen, false},
                      PlatformCase{"CommandLineWinsOverTheVariable", "xcb", "wayland", "*",
                                   "wayland-0", DisplayPlatform::kX11, false},
                      PlatformCase{"XcbChosenIsNotAddedTwice", nullptr, "xcb", "*", nullptr,
                                   DisplayPlatform::kX11, false},
                      PlatformCase{"WaylandWithoutX", nullptr, nullptr, nullptr, "wayland-0",
                                   DisplayPlatform::kWayland, false},
                      PlatformCase{"WaylandWithADeadXDisplay", nullptr, nullptr, ":4093",
                                   "wayland-0", DisplayPlatform::kWayland, false},
                      PlatformCase{"XcbChosenWithoutX", nullptr, "xcb", nullptr, "wayland-0",
                                   DisplayPlatform::kNone, false},
                      PlatformCase{"NoDisplayAtAll", nullptr, nullptr, nullptr, nullptr,
                                   DisplayPlatform::kNone, false}),
    [](const ::testing::TestParamInfo<PlatformCase>& info) { return info.param.szName; });

// The platform planned from the environment alone: a named DISPLAY is X11
// without asking its server (the widget application's connection checks
// it), and Qt may fall back to its Wayland platform only when the user chose
// nothing and a Wayland session is named.
struct PlanCase {
  const char* szName;        // the case
  const char* szArgument;    // "-platform" on the command line, nullptr: none
  const char* szPlatform;    // QT_QPA_PLATFORM, nullptr: unset
  const char* szDisplay;     // DISPLAY, nullptr: unset
  const char* szWayland;     // WAYLAND_DISPLAY, nullptr: unset
  DisplayPlatform platform;  // the plan
  const char* szAdded;       // the "-platform" word handed to Qt; nullptr: none added
};

class PlanDisplayTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanDisplayTest, PlansWithoutConnecting) {
  const PlanCase& c = GetParam();
  const DisplayVariables variables(c.szPlatform, c.szDisplay, c.szWayland);
  CommandLine line(c.szArgument);

  std::string strError = "untouched";
  EXPECT_EQ(PlanDisplay(PlatformArgument(line.argc, line.argv.data()), &strError), c.platform);
  EXPECT_EQ(strError, c.platform == DisplayPlatform::kNone
                          ? "cannot open display: DISPLAY is not set"
                          : "untouched");
  std::vector<std::string> vWant = line.vArgs;
  if (c.szAdded != nullptr) vWant.insert(vWant.begin() + 1, {"-platform", c.szAdded});
  EXPECT_EQ(PlannedWidgetArguments(line.argc, line.argv.data(), c.platform), vWant);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanDisplayTest,
    ::testing::Values(PlanCase{"PlainX11", nullptr, nullptr, ":0", nullptr, DisplayPlatform::kX11,
                               "xcb"},
                      PlanCase{"ADeadDisplayIsNotAsked", nullptr, nullptr, ":4093", nullptr,
                               DisplayPlatform::kX11, "xcb"},
                      PlanCase{"WaylandSessionFallsBack", nullptr, nullptr, ":4093", "wayland-0",
                               DisplayPlatform::kX11, "xcb;wayland"},
                      PlanCase{"XcbChosenByVariableHasNoFallback", nullptr, "xcb", ":0",
                               "wayland-0", DisplayPlatform::kX11, nullptr},
                      PlanCase{"XcbChosenOnTheCommandLineHasNoFallback", "xcb", nullptr, ":0",
                               "wayland-0", DisplayPlatform::kX11, nullptr},
                      PlanCase{"WaylandChosen", "wayland", nullptr, ":0", "wayland-0",
                               DisplayPlatform::kChosen, nullptr},
                      PlanCase{"OtherPlatformChosen", nullptr, "offscreen", nullptr, nullptr,
                               DisplayPlatform::kChosen, nullptr},
                      PlanCase{"WaylandWithoutX", nullptr, nullptr, nullptr, "wayland-0",
                               DisplayPlatform::kWayland, nullptr},
                      PlanCase{"XcbChosenWithoutX", nullptr, "xcb", nullptr, "wayland-0",
                               DisplayPlatform::kNone, nullptr},
                      PlanCase{"NoDisplayAtAll", nullptr, nullptr, nullptr, nullptr,
                               DisplayPlatform::kNone, nullptr}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return info.param.szName; });

// The watch over the widget application's start holds Qt's platform
// messages until it ends and passes every other message at once.
std::vector<std::string> g_vSeen;  // the messages the handler below got

void RecordMessage(QtMsgType, const QMessageLogContext& context, const QString& strText) {
  g_vSeen.push_back(std::string(context.category != nullptr ? context.category : "") + ": " +
                    strText.toStdString());
}

Q_LOGGING_CATEGORY(lcQpaSample, "qt.qpa.sample")
Q_LOGGING_CATEGORY(lcOther, "corvane.sample")

TEST(WidgetDisplayWatchTest, HoldsPlatformMessagesUntilItEnds) {
  ASSERT_NE(ProbeSession::pApp_, nullptr) << "no X server or session bus";
  g_vSeen.clear();
  const QtMessageHandler pfnBefore = qInstallMessageHandler(RecordMessage);
  {
    WidgetDisplayWatch watch(nullptr, DisplayPlatform::kX11);
    qCWarning(lcQpaSample) << "held";
    qCWarning(lcOther) << "passed";
    EXPECT_EQ(g_vSeen, std::vector<std::string>{"corvane.sample: passed"});
    watch.End();
    EXPECT_EQ(g_vSeen, (std::vector<std::string>{"corvane.sample: passed", "qt.qpa.sample: held"}));
    watch.End();  // a second end does nothing
  }
  // The handler before the watch is back.
  qCWarning(lcQpaSample) << "after";
  EXPECT_EQ(g_vSeen.back(), "qt.qpa.sample: after");
  EXPECT_EQ(g_vSeen.size(), 3u);
  qInstallMessageHandler(pfnBefore);
}

// A fatal message while the widget application opens a display that does
// not answer is the toolbar's report and status 1, not Qt's abort; with a
// display that answers it stays Qt's (the process aborts).
TEST(WidgetDisplayWatchDeathTest, AFatalMessageWithoutADisplayEndsWithStatusOne) {
  ASSERT_NE(ProbeSession::pApp_, nullptr) << "no X server or session bus";
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":4093", 1);
        WidgetDisplayWatch watch("xcb", DisplayPlatform::kX11);
        qFatal("no Qt platform plugin could be initialized");
      },
      ::testing::ExitedWithCode(1), "vantrel: cannot open display :4093");
  EXPECT_DEATH(
      {
        WidgetDisplayWatch watch("xcb", DisplayPlatform::kX11);
        qFatal("another failure");
      },
      "another failure");
}

TEST(PlatformArgumentTest, OnlyAWordAfterPlatformCounts) {
  struct Case {
    std::vector<std::string> vArgs;
    const char* szWant;
  } cases[] = {
      {{"vantrel"}, nullptr},
      {{"vantrel", "-platform"}, nullptr},  // no word after it
      {{"vantrel", "-platform", "offscreen"}, "offscreen"},
      {{"vantrel", "-auto", "-platform", "xcb"}, "xcb"},
      {{"vantrel", "--platform", "xcb"}, nullptr},  // refused before Qt sees it
      {{"vantrel", "-platformtheme", "gtk3"}, nullptr},
      {{"-platform", "xcb"}, nullptr},  // the program's own name is no switch
  };
  for (Case& c : cases) {
    std::vector<char*> argv;
    for (std::string& str : c.vArgs) argv.push_back(str.data());
    argv.push_back(nullptr);
    EXPECT_STREQ(PlatformArgument(static_cast<int>(c.vArgs.size()), argv.data()), c.szWant)
        << c.vArgs.size();
  }
}

// Reading an X property's values (WM_STATE, _NET_WM_STATE, _NET_SUPPORTED)
// trusts neither their length nor their format.
TEST(PropertyHoldsItemTest, WholeFormat32ItemsWithinTheLimitOnly) {
  const uint32_t aItems[] = {1, 3, 0x1f5};
  unsigned char aBytes[sizeof(aItems) + 2];
  memcpy(aBytes + 1, aItems, sizeof(aItems));  // unaligned on purpose
  const void* p = aBytes + 1;
  struct Case {
    const char* szName;
    size_t nBytes;
    uint8_t nFormat;
    uint32_t nWanted;
    bool bFirstOnly;
    size_t nMaxItems;
    bool bHolds;
  } cases[] = {
      {"first item", 12, 32, 1, true, 1024, true},
      {"later item, first only", 12, 32, 3, true, 1024, false},
      {"later item", 12, 32, 0x1f5, false, 1024, true},
      {"absent", 12, 32, 2, false, 1024, false},
      {"a part of the last item", 11, 32, 0x1f5, false, 1024, false},
      {"beyond the limit", 12, 32, 0x1f5, false, 2, false},
      {"format 8", 12, 8, 1, false, 1024, false},
      {"format 16", 12, 16, 1, false, 1024, false},
      {"empty", 0, 32, 0, false, 1024, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PropertyHoldsItem(p, c.nBytes, c.nFormat, c.nWanted, c.bFirstOnly, c.nMaxItems),
              c.bHolds)
        << c.szName;
  EXPECT_FALSE(PropertyHoldsItem(nullptr, 0, 32, 0, false, 1024));
}

// ------------------------------------------------------- notification area

class TrayProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(ProbeSession::pApp_, nullptr) << "no X server or session bus";
    ASSERT_FALSE(HasTrayManager());
  }
  void TearDown() override {
    Stop(trayer_);
    WaitFor([] { return !HasTrayManager(); }, 5);
    StopWatcher();
  }

  // Asks on the probe's thread (Start twice: the second does nothing) and,
  // without Start, on this thread; both answers must be bExpected.
  static void ExpectAnswerBothWays(bool bExpected) {
    NotificationAreaProbe probe;
    probe.Start();
    probe.Start();
    EXPECT_EQ(probe.Answer(), bExpected) << "asked on the probe's thread";
    NotificationAreaProbe unstarted;
    EXPECT_EQ(unstarted.Answer(), bExpected) << "asked on the calling thread";
  }

  // Serves a watcher saying bHost on a connection of its own, handled on a
  // thread of its own (the probe's question is answered while the test's
  // thread waits in Answer).
  void ServeWatcher(bool bHost) {
    pWatcherThread_ = std::make_unique<QThread>();
    pWatcher_ = std::make_unique<FakeWatcher>(bHost);
    pWatcher_->moveToThread(pWatcherThread_.get());
    pWatcherThread_->start();
    QDBusConnection bus = QDBusConnection::connectToBus(
        QString::fromStdString(ProbeSession::strBusAddress_), "watcher");
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.registerObject("/StatusNotifierWatcher", pWatcher_.get(),
                                   QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(bus.registerService(kWatcherService));
  }
  void StopWatcher() {
    if (pWatcher_ == nullptr) return;
    {
      QDBusConnection bus("watcher");
      bus.unregisterService(kWatcherService);
      bus.unregisterObject("/StatusNotifierWatcher");
    }
    QDBusConnection::disconnectFromBus("watcher");
    pWatcherThread_->quit();
    pWatcherThread_->wait();
    pWatcher_.reset();
    pWatcherThread_.reset();
  }

  pid_t trayer_ = -1;
  std::unique_ptr<QThread> pWatcherThread_;
  std::unique_ptr<FakeWatcher> pWatcher_;
};

TEST_F(TrayProbeTest, NoNotificationAreaAtAll) {
  ExpectAnswerBothWays(false);
}

TEST_F(TrayProbeTest, AnXNotificationAreaIsOne) {
  trayer_ = corvane_test::StartTrayer(nullptr);
  ASSERT_TRUE(HasTrayManager());
  ExpectAnswerBothWays(true);
}

TEST_F(TrayProbeTest, TheAnswerIsTheOneOfTheMomentItAsked) {
  trayer_ = corvane_test::StartTrayer(nullptr);
  ASSERT_TRUE(HasTrayManager());
  NotificationAreaProbe probe;
  probe.Start();
  EXPECT_TRUE(probe.Answer());
  Stop(trayer_);
  trayer_ = -1;
  ASSERT_TRUE(WaitFor([] { return !HasTrayManager(); }, 5));
  EXPECT_TRUE(probe.Answer());
  NotificationAreaProbe later;
  EXPECT_FALSE(later.Answer());
}

struct WatcherCase {
  const char* szName;  // the case
  bool bHost;          // whether the watcher has a host
};

class TrayProbeWatcherTest : public TrayProbeTest,
                             public ::testing::WithParamInterface<WatcherCase> {};

TEST_P(TrayProbeWatcherTest, AStatusNotifierWatcherCountsWhenItHasAHost) {
  ServeWatcher(GetParam().bHost);
  ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kWatcherService));
  ExpectAnswerBothWays(GetParam().bHost);
}

TEST_F(TrayProbeTest, ABusTheSessionDoesNotNameIsNotAsked) {
  ServeWatcher(true);
  corvane_test::TempDir emptyRuntime;
  ScopedSetEnv address("DBUS_SESSION_BUS_ADDRESS", "");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  {
    // Neither variable names a bus: no status-notifier host, though the
    // process's connection to the private bus would find one.
    ScopedSetEnv runtime("XDG_RUNTIME_DIR", emptyRuntime.str());
    NotificationAreaProbe probe;
    probe.Start();
    EXPECT_FALSE(probe.Answer());
  }
  {
    // The per-user socket in the runtime folder names it.
    ScopedSetEnv runtime("XDG_RUNTIME_DIR", ProbeSession::strBusDir_);
    NotificationAreaProbe probe;
    probe.Start();
    EXPECT_TRUE(probe.Answer());
  }
}

// The answer the window is built on waits for the session bus only when
// the last run showed its icon; an X notification area answers at once.
TEST_F(TrayProbeTest, QuickAnswerAsksTheBusOnlyAfterARunWithAnIcon) {
  ServeWatcher(true);
  {
    NotificationAreaProbe probe;
    probe.Start();
    EXPECT_FALSE(probe.XAreaThere());
    EXPECT_FALSE(probe.QuickAnswer(false)) << "the host is not asked for";
    EXPECT_TRUE(probe.Answer()) << "asked now";
  }
  {
    NotificationAreaProbe probe;
    probe.Start();
    EXPECT_TRUE(probe.QuickAnswer(true));
  }
  StopWatcher();
  trayer_ = corvane_test::StartTrayer(nullptr);
  ASSERT_TRUE(HasTrayManager());
  for (const bool bLastRunShowedIcon : {false, true}) {
    NotificationAreaProbe probe;
    probe.Start();
    EXPECT_TRUE(probe.QuickAnswer(bLastRunShowedIcon)) << bLastRunShowedIcon;
    EXPECT_TRUE(probe.XAreaThere());
  }
}

TEST_F(TrayProbeTest, QuickAnswerWithoutAnyNotificationArea) {
  for (const bool bLastRunShowedIcon : {false, true}) {
    NotificationAreaProbe probe;
    probe.Start();
    EXPECT_FALSE(probe.QuickAnswer(bLastRunShowedIcon)) << bLastRunShowedIcon;
  }
  NotificationAreaProbe unstarted;  // never started: the question is asked when read
  EXPECT_FALSE(unstarted.QuickAnswer(true));
}

// SessionBusNamed over a runtime folder holding what `szBus` says at "bus".
struct BusNameCase {
  const char* szName;     // the case
  const char* szAddress;  // DBUS_SESSION_BUS_ADDRESS, nullptr: unset
  const char* szBus;      // in the runtime folder: "socket", "file", "folder",
                          // "" (nothing); nullptr: no runtime folder
  bool bNamed;            // the answer
};

class SessionBusNamedTest : public ::testing::TestWithParam<BusNameCase> {};

TEST_P(SessionBusNamedTest, AnAddressOrTheRuntimeFoldersSocket) {
  const BusNameCase& c = GetParam();
  corvane_test::TempDir runtime;
  const std::string strBus = runtime.str() + "/bus";
  const std::string strKind = c.szBus != nullptr ? c.szBus : "";
  int fd = -1;
  if (strKind == "socket") {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(strBus.size(), sizeof(addr.sun_path));
    memcpy(addr.sun_path, strBus.c_str(), strBus.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  } else if (strKind == "file") {
    corvane_test::WriteFile(strBus, "unix:path=/elsewhere");
  } else if (strKind == "folder") {
    std::filesystem::create_directory(strBus);
  }
  const std::string strRuntime = c.szBus != nullptr ? runtime.str() : "";
  EXPECT_EQ(SessionBusNamed(c.szAddress, c.szBus != nullptr ? strRuntime.c_str() : nullptr),
            c.bNamed);
  if (fd >= 0) close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionBusNamedTest,
    ::testing::Values(BusNameCase{"AddressOnly", "unix:path=/run/bus", nullptr, true},
                      BusNameCase{"AddressBesideNothing", "unix:abstract=x", "", true},
                      BusNameCase{"EmptyAddressNoFolder", "", nullptr, false},
                      BusNameCase{"NothingAtAll", nullptr, nullptr, false},
                      BusNameCase{"EmptyRuntimeFolder", nullptr, "", false},
                      BusNameCase{"SocketInTheFolder", nullptr, "socket", true},
                      BusNameCase{"EmptyAddressSocket", "", "socket", true},
                      BusNameCase{"PlainFileNamedBus", nullptr, "file", false},
                      BusNameCase{"FolderNamedBus", nullptr, "folder", false}),
    [](const ::testing::TestParamInfo<BusNameCase>& info) { return info.param.szName; });

INSTANTIATE_TEST_SUITE_P(Cases, TrayProbeWatcherTest,
                         ::testing::Values(WatcherCase{"WithHost", true},
                                           WatcherCase{"WithoutHost", false}),
                         [](const ::testing::TestParamInfo<WatcherCase>& info) {
                           return info.param.szName;
                         });

}  // namespace
