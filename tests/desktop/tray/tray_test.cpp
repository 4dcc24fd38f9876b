// The status item on the tray: on a private session bus with a StatusNotifierWatcher
// written for the test, the item registers with its image, title and the menu's two
// items, and a click on the first one runs the model's menu action. Without a
// watcher the program runs on; with the bus stopped the main thread never waits for it.
// The program itself registers under the same id at every start and leaves none of
// its icon files behind when SIGTERM ends it.
#include <gtest/gtest.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/desktop/desktop.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/ui.h"
#include "tests/desktop/x_session.h"
#include "tests/support/test_env.h"

using namespace platform::ui;

namespace {

// A private session bus, started once for the binary and stopped by its pid.
struct SessionBus {
  pid_t pid = -1;
  std::string address;
  SessionBus() {
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
      _exit(127);
    }
    close(out[1]);
    char buf[512];
    ssize_t n = read(out[0], buf, sizeof buf - 1);
    close(out[0]);
    if (n > 0) {
      address.assign(buf, static_cast<size_t>(n));
      while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
    }
  }
  ~SessionBus() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

SessionBus* gBus = nullptr;
SessionBus& bus() {
  if (!gBus) gBus = new SessionBus();
  return *gBus;
}

class Tray : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    delete gBus;
    gBus = nullptr;
  }
  void SetUp() override {
    const auto& s = xsession::session();
    if (!s.ok) GTEST_SKIP() << "no X server could be started: " << s.why;
    if (bus().address.empty()) GTEST_SKIP() << "no dbus-daemon could be started";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus().address.c_str(), 1);
    testenv::resetPlatform();
    platform::ui::resetForTesting();
    char arg0[] = "desktop_tray_tests";
    char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(platform::desktop::installBackend(1, argv));
    // The bus stops before this process does.
    if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(c, FALSE);
      g_object_unref(c);
    }
  }
  void TearDown() override {
    if (!xsession::session().ok) return;
    platform::desktop::uninstallForTesting();
  }
  bool pump(const std::function<bool()>& pred, double seconds = 10) { return platform::desktop::runUntil(pred, seconds); }

  // The item start-up makes: a red square, a title, "Open" and "Quit".
  std::shared_ptr<StatusItem> makeItem(int& opened, int& quit) {
    auto item = StatusBar::system().statusItemWithLength(StatusItem::kVariableLength);
    item->toolTip = "Orvane";
    auto image = std::make_shared<Image>();
    Bitmap b(16, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) b.setPixel(x, y, Color{1, 0, 0, 1});
    image->addRepresentation(b);
    item->image = image;
    auto menu = std::make_shared<Menu>();
    menu->addItem(std::make_shared<MenuItem>("Open", [&opened](MenuItem&) { ++opened; }));
    menu->addItem(std::make_shared<MenuItem>("Quit", [&quit](MenuItem&) { ++quit; }));
    item->menu = menu;
    item->changed();
    return item;
  }
};

TEST_F(Tray, ItemRegistersWithItsMenuAndAClickOpens) {
  xsession::Child watcher({"/usr/bin/python3", ORVANE_WATCHER}, false, true);
  ASSERT_TRUE(pump([&] { return watcher.hasLine("READY") || watcher.exited(); })) << watcher.output();
  if (watcher.exited()) GTEST_SKIP() << "the watcher could not start (python3 dbus): " << watcher.output();
  int opened = 0, quit = 0;
  auto item = makeItem(opened, quit);
  ASSERT_TRUE(pump([&] { return watcher.output().find("CLICKED") != std::string::npos || watcher.exited(); }, 15))
      << watcher.output();
  const std::string out = watcher.output();
  EXPECT_NE(out.find("status=Active title=Orvane"), std::string::npos) << out;
  EXPECT_NE(out.find("MENU Open|Quit\n"), std::string::npos) << out;
  EXPECT_NE(out.find(".png"), std::string::npos) << "icon is the item's image file: " << out;
  EXPECT_TRUE(pump([&] { return opened == 1; }));
  EXPECT_EQ(quit, 0);
  watcher.stop();
}

TEST_F(Tray, WithoutAWatcherItIsLoggedOnceAndTheProgramRunsOn) {
  std::vector<std::string> messages;
  platform::log::setSink([&](const std::string&, const std::string& m) { messages.push_back(m); });
  int opened = 0, quit = 0;
  auto item = makeItem(opened, quit);
  item->toolTip = "changed";
  item->changed();
  auto second = StatusBar::system().statusItemWithLength(StatusItem::kSquareLength);
  StatusBar::system().removeStatusItem(item);
  // The question goes to the bus without waiting: its answer comes a little later.
  auto told = [&] {
    return std::count_if(messages.begin(), messages.end(),
                         [](const std::string& m) { return m.find("no tray host") != std::string::npos; });
  };
  EXPECT_TRUE(pump([&] { return told() > 0; }));
  EXPECT_TRUE(pump([] { return true; }));
  platform::log::setSink({});
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("no tray host") != std::string::npos; }),
            1);
  EXPECT_EQ(opened, 0);
}

// The program's side of the stalled-bus case, run in a child of this binary (below):
// the session bus is stopped (SIGSTOP), so any blocking call on it would hang the main
// thread until the bus is let go. Start-up and the status item must not wait for it.
TEST(StalledBusChild, DISABLED_Run) {
  const char* address = std::getenv("ORVANE_STALLED_BUS");
  const char* pidText = std::getenv("ORVANE_STALLED_BUS_PID");
  if (!address || !pidText) GTEST_SKIP() << "run by StalledBus.TheMainThreadNeverWaitsForTheBus";
  const pid_t busPid = static_cast<pid_t>(std::atol(pidText));
  setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
  // A safety release: a main thread blocked on the bus gets it back after 5 s.
  std::mutex mutex;
  std::condition_variable wake;
  bool letGo = false;
  std::atomic<bool> released{false};
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait_for(lock, std::chrono::seconds(5), [&] { return letGo; });
    released = true;
    kill(busPid, SIGCONT);
  });
  std::vector<std::string> messages;
  std::mutex messagesMutex;
  platform::log::setSink([&](const std::string&, const std::string& m) {
    std::lock_guard<std::mutex> lock(messagesMutex);
    messages.push_back(m);
  });
  testenv::resetPlatform();
  platform::ui::resetForTesting();
  char arg0[] = "desktop_tray_tests";
  char* argv[] = {arg0, nullptr};
  EXPECT_TRUE(platform::desktop::installBackend(1, argv));
  auto item = StatusBar::system().statusItemWithLength(StatusItem::kVariableLength);
  item->toolTip = "Orvane";
  item->changed();
  bool ran = false;
  platform::MainQueue::post([&] { ran = true; });
  EXPECT_TRUE(platform::desktop::runUntil([&] { return ran; }, 3));
  EXPECT_FALSE(released) << "the main thread waited for the stopped bus";
  {
    std::lock_guard<std::mutex> lock(mutex);
    letGo = true;
  }
  wake.notify_all();
  watchdog.join();
  // With the bus back, the tray host is asked after all (there is none on this bus).
  EXPECT_TRUE(platform::desktop::runUntil(
      [&] {
        std::lock_guard<std::mutex> lock(messagesMutex);
        return std::any_of(messages.begin(), messages.end(),
                           [](const std::string& m) { return m.find("no tray host") != std::string::npos; });
      },
      10));
  StatusBar::system().removeStatusItem(item);
  platform::desktop::uninstallForTesting();
  platform::log::setSink({});
}

TEST(StalledBus, TheMainThreadNeverWaitsForTheBus) {
  const auto& s = xsession::session();
  if (!s.ok) GTEST_SKIP() << "no X server could be started: " << s.why;
  SessionBus stalled;
  if (stalled.address.empty()) GTEST_SKIP() << "no dbus-daemon could be started";
  ASSERT_EQ(kill(stalled.pid, SIGSTOP), 0);
  setenv("ORVANE_STALLED_BUS", stalled.address.c_str(), 1);
  setenv("ORVANE_STALLED_BUS_PID", std::to_string(stalled.pid).c_str(), 1);
  xsession::Child child({"/proc/self/exe", "--gtest_filter=StalledBusChild.DISABLED_Run", "--gtest_also_run_disabled_tests"}, false, true);
  unsetenv("ORVANE_STALLED_BUS");
  unsetenv("ORVANE_STALLED_BUS_PID");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (!child.exited() && std::chrono::steady_clock::now() < end) {
    child.output();  // drained, so the child never blocks on a full pipe
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 50);  // the child's exit is the event; this only paces the check
  }
  kill(stalled.pid, SIGCONT);
  ASSERT_TRUE(child.exited()) << child.output();
  const std::string out = child.output();
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  EXPECT_EQ(child.exitStatus(), 0) << out;
}

// Orvane's files and folders in `folder` and below (GTK's own, such as dconf's, not counted).
int entriesBelow(const std::filesystem::path& folder) {
  int n = 0;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto relative = it->path().lexically_relative(folder);
    if (relative.begin()->string().rfind("orvane", 0) == 0) ++n;
  }
  return n;
}

TEST_F(Tray, TheProgramKeepsItsIdAndLeavesNoIconFilesAfterSigterm) {
  namespace fs = std::filesystem;
  const fs::path root = testenv::home() / "tray-program";
  const fs::path runtime = root / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  std::vector<std::string> ids;
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start + 1));
    xsession::Child watcher({"/usr/bin/python3", ORVANE_WATCHER}, false, true);
    ASSERT_TRUE(pump([&] { return watcher.hasLine("READY") || watcher.exited(); })) << watcher.output();
    if (watcher.exited()) GTEST_SKIP() << "the watcher could not start (python3 dbus): " << watcher.output();
    const fs::path home = root / ("home-" + std::to_string(start));
    fs::create_directories(home);
    // The second start has no runtime folder: the icons go to the temporary folder.
    const std::string runtimeDir = start == 0 ? runtime.string() : "";
    xsession::Child program({"env", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                             "ORVANE_HOME=" + (home / "orvane").string(), "XDG_RUNTIME_DIR=" + runtimeDir,
                             "TMPDIR=" + runtime.string(), ORVANE_PROGRAM},
                            false, false);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(pump([&] { return watcher.output().find("CLICKED") != std::string::npos || program.exited(); }, 30))
        << watcher.output();
    ASSERT_FALSE(program.exited()) << "status " << program.exitStatus();
    const std::string out = watcher.output();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("ITEM .* icon=(\\S+) id=(\\S+)"))) << out;
    ids.push_back(m[2]);
    EXPECT_EQ(fs::path(m[1].str()).parent_path().parent_path(), runtime) << "icon under $XDG_RUNTIME_DIR or $TMPDIR: " << out;
    EXPECT_GT(entriesBelow(runtime), 0);
    program.stop();  // SIGTERM, then waits for it
    EXPECT_TRUE(WIFEXITED(program.exitStatus())) << program.exitStatus();
    EXPECT_EQ(entriesBelow(runtime), 0) << "left in the runtime folder after SIGTERM";
    watcher.stop();
  }
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], "orvane");
  EXPECT_EQ(ids[1], ids[0]);
}

}  // namespace
