// One instance on the desktop: the well-known session-bus name on a private bus, with
// the built program on the X session. A second start calls "Reopen" on the first and
// exits 0; the first shows its home window.
#include <gtest/gtest.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/desktop/desktop.h"
#include "platform/instance.h"
#include "platform/runloop.h"
#include "tests/desktop/x_session.h"
#include "tests/support/program_run.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using testprogram::Program;

namespace {

// A private session bus for this binary's instance tests, stopped by its pid.
struct PrivateBus {
  pid_t pid = -1;
  std::string address, config;
  PrivateBus() {
    // No service folders: nothing (an accessibility bus) is started on demand.
    config = (testenv::home() / "instance-bus.conf").string();
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                             "<policy context='default'><allow send_destination='*' eavesdrop='true'/>"
                             "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>\n";
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      const std::string flag = "--config-file=" + config;
      execlp("dbus-daemon", "dbus-daemon", flag.c_str(), "--nofork", "--print-address=1", nullptr);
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
  ~PrivateBus() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

class DesktopInstance : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }
  void SetUp() override {
    const auto& s = xsession::session();
    if (!s.ok) GTEST_SKIP() << "no X server could be started: " << s.why;
    if (!bus_) bus_ = new PrivateBus();
    if (bus_->address.empty()) GTEST_SKIP() << "no dbus-daemon could be started";
    saved_ = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address.c_str(), 1);
    // The bus stops before this process does.
    if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(c, FALSE);
      g_object_unref(c);
    }
    env_ = {"DISPLAY=" + s.display, "DBUS_SESSION_BUS_ADDRESS=" + bus_->address, "NO_AT_BRIDGE=1"};
  }
  void TearDown() override {
    platform::desktop::releaseBusName();
    if (!saved_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", saved_.c_str(), 1);
  }
  static fs::path freshHome(const std::string& name) {
    const fs::path home = testenv::home() / name;
    fs::remove_all(home);
    fs::create_directories(home);
    return home;
  }
  // Whether a name has an owner on the private bus.
  static bool owned(const std::string& name) {
    GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!c) return false;
    GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                              G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean has = FALSE;
    if (r) {
      g_variant_get(r, "(b)", &has);
      g_variant_unref(r);
    }
    g_object_unref(c);
    return has;
  }
  static inline PrivateBus* bus_ = nullptr;
  std::string saved_;
  std::vector<std::string> env_;
};

}  // namespace

TEST_F(DesktopInstance, TheNameOwnerGetsTheReopenOfARealSecondStart) {
  // This process owns the name of its own home, as the first instance would.
  int reopens = 0;
  const std::string name = platform::instance::busName();
  ASSERT_EQ(platform::desktop::claimBusName(name, [&] { ++reopens; }), platform::desktop::BusClaim::owned);
  EXPECT_TRUE(owned(name));

  Program second(testenv::home(), {}, env_);
  ASSERT_TRUE(second.started());
  // The call is answered while GLib's main context runs here.
  int code = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline && (code = second.exitCode(0)) == -1) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    platform::RunLoop::main().runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(code, 0) << second.out() << second.err();
  EXPECT_NE(second.out().find("session bus " + name), std::string::npos) << second.out();
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(reopens, 1);

  platform::desktop::releaseBusName();
  EXPECT_FALSE(owned(name));
}

TEST_F(DesktopInstance, ASecondStartOfTheProgramHandsOverThroughTheBus) {
  const fs::path home = freshHome("desktop-single");
  Program first(home, {}, env_);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.logHas("start-up done", 1, 30)) << first.log();
  EXPECT_NE(first.log().find("running on the desktop"), std::string::npos) << first.log();

  Program second(home, {}, env_);
  EXPECT_EQ(second.exitCode(15), 0) << second.out() << second.err();
  EXPECT_NE(second.out().find("Orvane is already running"), std::string::npos) << second.out();
  EXPECT_NE(second.out().find("session bus"), std::string::npos) << second.out();
  EXPECT_TRUE(first.logHas("reopen asked on the session bus")) << first.log();
  EXPECT_TRUE(first.logHas("reopen: another start handed over")) << first.log();

  EXPECT_EQ(first.stop(), 0);
}
