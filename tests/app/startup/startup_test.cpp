// The start-up decision of CVantrelApp, in process: single instance, the
// automatic start and "DisableToolbar", the registration switches and the
// AppID keys, and the window-less waits.
#include "app/vantrel_app.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/stores/settings.h"
#include "gtest/gtest.h"
#include "platform/named_event.h"
#include "platform/registry.h"
#include "scoped_env.h"

using namespace corvane::vantrel;

namespace {

using corvane::platform::Event;
using corvane::platform::kRegFileNotFound;
using corvane::platform::kRegSuccess;
using corvane::platform::kRegSz;
using corvane::platform::RegKey;
using corvane::platform::RegRoot;
using corvane::platform::WaitResult;

// One of the two keys checked below: this one holds "Vantrel" as its default value, and kExePath
// holds an AppID value naming kAppId.
const std::string kAppIdPath = std::string("AppID\\") + CVantrelModule::kAppId;
const char kExePath[] = "AppID\\Vantrel.EXE";

// A value of a key under HKEY_CLASSES_ROOT, or "<absent>".
std::string ClassesValue(const std::string& strKey, const char* szName) {
  RegKey key;
  // A key or value that cannot be opened or read gives the "<absent>" marker rather than failing
  // the test.
  if (RegKey::Open(RegRoot::kClassesRoot, strKey, &key) != kRegSuccess) return "<absent>";
  std::vector<uint8_t> data;
  uint32_t nType = 0;
  if (key.QueryValue(szName, &nType, &data) != kRegSuccess) return "<absent>";
  EXPECT_EQ(nType, kRegSz);
  // The bytes are returned exactly as stored, so the compare with "Vantrel" holds only if no
  // terminating NUL was stored with the value.
  return std::string(data.begin(), data.end());
}

// True only when both keys hold their values; one without the other returns false and also fails
// the current test through the EXPECT.
bool AppIdRegistered() {
  bool bAppId = ClassesValue(kAppIdPath, "") == "Vantrel";
  bool bExe = ClassesValue(kExePath, "AppID") == CVantrelModule::kAppId;
  EXPECT_EQ(bAppId, bExe) << "the two AppID keys go together";
  return bAppId && bExe;
}

// Every field starts false, so a start that never reaches the dialog leaves bShown and
// bAutoStartSeen false.
struct Outcome {
  bool bInitResult = false;
  bool bShown = false;
  bool bAutoStartSeen = false;
};

// Runs one start-up with a recording window; closes it as the framework
// would (ExitInstance).
Outcome Start(const std::vector<std::string>& args) {
  Outcome out;
  CVantrelApp app;
  // The dialog stub records that it ran and the automatic-start flag it got, then returns at once.
  // The message loop stub returns 0, so Embedding and Automation starts do not block.
  app._set_pfnRunDialog([&](bool bAutoStart) {
    out.bShown = true;
    out.bAutoStartSeen = bAutoStart;
    return 1;
  });
  app._set_pfnRunMessageLoop([] { return 0; });
  // Across the matrix, InitInstance returns true only where a message loop follows, that is the
  // Embedding and Automation rows; a start that showed the dialog returns false.
  out.bInitResult = app.InitInstance(args);
  // ExitInstance must give 0 whatever InitInstance decided, including after a refused start or a
  // registration-only start.
  EXPECT_EQ(app.ExitInstance(), 0);
  return out;
}

class StartupTest : public ::testing::Test {
 protected:
  corvane_test::ScopedCorvaneEnv env_;
};

TEST_F(StartupTest, DecisionMatrix) {
  struct Case {
    const char* szWhat;
    std::vector<std::string> args;
    // When non-zero, this value is written to DisableToolbar before the start; 0 leaves it
    // unwritten.
    int16_t nDisableBefore;
    // expected
    bool bShown;
    bool bAutoStart;
    int16_t nDisableAfter;
    bool bRegistered;
    // Defaults to false, so only the rows that expect a message loop set it.
    bool bInitResult = false;
  };
  // The rows show the rules. "-auto" is found inside any argument in any case, so "file-auto.txt"
  // and "-Automation" count but "/auto" does not. A non-zero DisableToolbar stops only an
  // automatic start, and a manual start or a registration resets it to 0. An automatic start while
  // disabled ends before /Regserver is handled, so nothing is registered.
  const Case aCases[] = {
      {"plain start", {}, 0, true, false, 0, false},
      {"-auto", {"-auto"}, 0, true, true, 0, false},
      {"upper case", {"-AUTO"}, 0, true, true, 0, false},
      {"inside a longer word", {"-autostart"}, 0, true, true, 0, false},
      {"inside another word", {"x", "file-auto.txt"}, 0, true, true, 0, false},
      {"slash form", {"/auto"}, 0, true, false, 0, false},
      {"disabled automatic start", {"-auto"}, 1, false, false, 1, false},
      {"manual start re-enables", {}, 1, true, false, 0, false},
      {"any non-zero disables", {"-Auto"}, -3, false, false, -3, false},
      {"Regserver", {"/Regserver"}, 0, false, false, 0, true},
      {"regserver, minus, any case", {"-REGSERVER"}, 0, false, false, 0, true},
      {"Regserver resets DisableToolbar", {"/Regserver"}, 1, false, false, 0, true},
      {"Regserver -auto while disabled", {"/Regserver", "-auto"}, 1, false, false, 1, false},
      {"Regserver -auto while enabled", {"-auto", "/Regserver"}, 0, false, false, 0, true},
      {"Embedding: message loop", {"-Embedding"}, 0, false, false, 0, false, true},
      {"Automation: message loop", {"/automation"}, 0, false, false, 0, false, true},
      {"Automation counts as -auto", {"-Automation"}, 1, false, false, 1, false, false},
      {"unknown flags are ignored", {"/p", "-x", "doc.txt"}, 0, true, false, 0, false},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.szWhat);
    // A nested environment for each row. The rows depend on starting empty: "Regserver -auto while
    // enabled" would otherwise find the 1 left by the row before it and register nothing.
    corvane_test::ScopedCorvaneEnv env;
    if (c.nDisableBefore != 0) {
      ASSERT_EQ(WriteTaskbarValue("DisableToolbar", c.nDisableBefore), 0);
    }
    Outcome out = Start(c.args);
    EXPECT_EQ(out.bInitResult, c.bInitResult);
    EXPECT_EQ(out.bShown, c.bShown);
    // The flag is only recorded when the dialog ran.
    if (c.bShown) {
      EXPECT_EQ(out.bAutoStartSeen, c.bAutoStart);
    }
    EXPECT_EQ(ReadTaskbarValue("DisableToolbar"), c.nDisableAfter);
    EXPECT_EQ(AppIdRegistered(), c.bRegistered);
    // Nothing outlives the process's handle.
    EXPECT_EQ(Event::OpenNamed(kVantrelEventName), nullptr);
  }
}

// An event of that name already existing makes every later start in this process end at once,
// whatever its switches; this is tried with the event both unsignalled and signalled.
TEST_F(StartupTest, SecondStartEndsAtOnceAndLeavesTheFirstUntouched) {
  for (bool bSignalled : {false, true}) {
    bool bExisted = true;
    // bExisted starts true, so the assert below proves that CreateNamed reported a new event.
    auto pRunning = Event::CreateNamed(kVantrelEventName, false, bSignalled, &bExisted);
    ASSERT_NE(pRunning, nullptr);
    ASSERT_FALSE(bExisted);
    // Set to 1, which a manual start or /Regserver would otherwise reset to 0.
    ASSERT_EQ(WriteTaskbarValue("DisableToolbar", 1), 0);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"/Regserver"}, {"/Unregserver"}, {"-Embedding"}}) {
      Outcome out = Start(args);
      EXPECT_FALSE(out.bInitResult);
      EXPECT_FALSE(out.bShown);
    }
    // Not signalled, not consumed, not re-enabled, nothing registered.
    EXPECT_EQ(pRunning->Wait(0), bSignalled ? WaitResult::kObject0 : WaitResult::kTimeout);
    EXPECT_EQ(ReadTaskbarValue("DisableToolbar"), 1);
    EXPECT_FALSE(AppIdRegistered());
    // The running one still holds the event.
    EXPECT_NE(Event::OpenNamed(kVantrelEventName), nullptr);
    // Reset for the next round. pRunning goes out of scope at the end of the iteration and
    // releases the event, so the next CreateNamed can report it as new.
    ASSERT_EQ(WriteTaskbarValue("DisableToolbar", 0), 0);
  }
}

// While the dialog runs, the app's event can be opened by name: the first zero-timeout wait
// succeeds and consumes the signal, and the second times out. The refresh event and the registry
// key are set before the dialog, and the refresh event is gone once Main returns.
TEST_F(StartupTest, RunningToolbarHoldsASignalledAutoResetEvent) {
  CVantrelApp app;
  bool bChecked = false;
  app._set_pfnRunDialog([&](bool) {
    auto pOther = Event::OpenNamed(kVantrelEventName);
    EXPECT_NE(pOther, nullptr);
    if (pOther != nullptr) {
      EXPECT_EQ(pOther->Wait(0), WaitResult::kObject0);  // created signalled
      EXPECT_EQ(pOther->Wait(0), WaitResult::kTimeout);  // auto-reset
    }
    EXPECT_NE(app._get_hRefreshEvent(), nullptr);
    EXPECT_EQ(app._get_strRegistryKey(), "CorvaneApp");
    bChecked = true;
    return 0;
  });
  // No message loop stub is set: the dialog returns 0 and Main ends with 0.
  EXPECT_EQ(app.Main({}), 0);
  EXPECT_TRUE(bChecked);
  EXPECT_EQ(app._get_hRefreshEvent(), nullptr);
  EXPECT_EQ(Event::OpenNamed(kVantrelEventName), nullptr);
}

// Each spelling removes both keys, while AppID itself and a sibling key stay; a later
// unregistration with nothing registered still ends without a window.
TEST_F(StartupTest, UnregistrationRemovesBothKeysButNeverAppId) {
  for (const char* szFlag : {"/Unregserver", "-unregister", "/UNREGSERVER"}) {
    SCOPED_TRACE(szFlag);
    ASSERT_FALSE(Start({"/Regserver"}).bShown);
    ASSERT_TRUE(AppIdRegistered());
    {
      // Created in an inner scope so that its handle is closed before the unregistration runs.
      RegKey other;
      ASSERT_EQ(RegKey::Create(RegRoot::kClassesRoot, "AppID\\{other}", &other), kRegSuccess);
    }
    Outcome out = Start({szFlag});
    EXPECT_FALSE(out.bShown);
    EXPECT_FALSE(AppIdRegistered());
    RegKey key;
    EXPECT_EQ(RegKey::Open(RegRoot::kClassesRoot, kAppIdPath, &key), kRegFileNotFound);
    EXPECT_EQ(RegKey::Open(RegRoot::kClassesRoot, kExePath, &key), kRegFileNotFound);
    EXPECT_EQ(RegKey::Open(RegRoot::kClassesRoot, "AppID", &key), kRegSuccess);
    EXPECT_EQ(RegKey::Open(RegRoot::kClassesRoot, "AppID\\{other}", &key), kRegSuccess);
  }
  // Unregistering what is not there ends quietly as well.
  EXPECT_FALSE(Start({"/Unregserver"}).bShown);
  RegKey key;
  EXPECT_EQ(RegKey::Open(RegRoot::kClassesRoot, "AppID", &key), kRegSuccess);
}

// A registration that cannot reach the store ends with exit code 1 (and a
// reason on standard error) instead of reporting success.
TEST_F(StartupTest, RegistrationFailureIsTheExitCode) {
  {
    // 4096 'x' bytes take the place of the current-user store file, so the store cannot be read;
    // the inner scope closes the stream before Main runs.
    std::ofstream garbage(env_.registryDir() / "current-user.db", std::ios::binary);
    garbage << std::string(4096, 'x');
  }
  for (const char* szSwitch : {"/Regserver", "/Unregserver"}) {
    SCOPED_TRACE(szSwitch);
    CVantrelApp app;
    app._set_pfnRunDialog([](bool) { return 1; });
    // Each CaptureStderr is paired with the GetCapturedStderr below, which ends that capture
    // before the next switch is tried.
    testing::internal::CaptureStderr();
    EXPECT_EQ(app.Main({szSwitch}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("registry store"), std::string::npos);
  }
  // With the file gone, the same switch succeeds, so the failures above came from that file.
  std::filesystem::remove(env_.registryDir() / "current-user.db");
  CVantrelApp app;
  EXPECT_EQ(app.Main({"/Regserver"}), 0);
  EXPECT_TRUE(AppIdRegistered());
}

// Without a stubbed dialog or loop, a plain start and an Embedding start both keep running and
// hold the event until RequestQuit is called from another thread; Main then returns 0 and the
// event is gone.
TEST_F(StartupTest, WithoutAWindowItWaitsForAQuitRequest) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"-Embedding"}}) {
    CVantrelApp app;
    // bDone is atomic because the worker sets it while this thread reads it; nExit is read only
    // after join, which orders the two threads.
    std::atomic<bool> bDone{false};
    int nExit = -1;
    std::thread main([&] {
      nExit = app.Main(args);
      bDone = true;
    });
    // It runs and holds the event until asked to quit.
    for (int i = 0; i < 500 && Event::OpenNamed(kVantrelEventName) == nullptr; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Once the event shows up (polled for up to 500 x 10 ms = 5 s), 50 ms more show that Main has
    // not returned on its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(bDone.load());
    EXPECT_NE(Event::OpenNamed(kVantrelEventName), nullptr);
    app.RequestQuit();
    main.join();
    EXPECT_EQ(nExit, 0);
    EXPECT_EQ(Event::OpenNamed(kVantrelEventName), nullptr);
  }
}

// A flag counts only as one whole word with a single '/' or '-' and the exact name in any case, so
// "Regserver", "--Regserver" and "/Regserverx" are ignored. HasAutoStartSwitch instead searches
// every argument for "-auto": "B-AuTo" counts, while "/auto", "-aut" and "- auto" do not.
TEST(CommandLineTest, FlagsAfterSlashOrMinusWithoutRegardToCase) {
  struct Case {
    std::vector<std::string> args;
    bool bEmbedded, bAutomated;
    VantrelCommandLineInfo::ShellCommand nCommand;
  };
  using Info = VantrelCommandLineInfo;
  const Case aCases[] = {
      {{}, false, false, Info::kNothing},
      {{"Regserver"}, false, false, Info::kNothing},  // a word, not a flag
      {{"--Regserver"}, false, false, Info::kNothing},
      {{"/regSERVER"}, false, false, Info::kAppRegister},
      {{"-Unregister"}, false, false, Info::kAppUnregister},
      {{"/Unregserver"}, false, false, Info::kAppUnregister},
      {{"/Embedding", "-AUTOMATION"}, true, true, Info::kNothing},
      {{"/Regserverx"}, false, false, Info::kNothing},
  };
  for (const Case& c : aCases) {
    Info info;
    // Set to the opposite of the expected result, so the check proves that the parse assigns
    // bRunEmbedded rather than leaving the old value.
    info.bRunEmbedded = !c.bEmbedded;  // parsing starts afresh
    ParseVantrelCommandLine(c.args, &info);
    EXPECT_EQ(info.bRunEmbedded, c.bEmbedded);
    EXPECT_EQ(info.bRunAutomated, c.bAutomated);
    EXPECT_EQ(info.nShellCommand, c.nCommand);
  }
  EXPECT_FALSE(HasAutoStartSwitch({}));
  EXPECT_FALSE(HasAutoStartSwitch({"/auto", "auto", "-aut", "- auto"}));
  EXPECT_TRUE(HasAutoStartSwitch({"a", "B-AuTo"}));
}

}  // namespace
