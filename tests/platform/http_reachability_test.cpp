// The reachability monitor: status from the interface state, listeners at start
// and on each change only.
#include <gtest/gtest.h>

#include "platform/reachability.h"
#include "platform/runloop.h"
#include "tests/support/test_env.h"

using platform::Reachability;

namespace {

Reachability::Interface iface(const char* name, bool up, bool running, bool addr, bool wireless = false,
                              bool cellular = false, bool loopback = false) {
  Reachability::Interface i;
  i.name = name;
  i.up = up;
  i.running = running;
  i.hasAddress = addr;
  i.wireless = wireless;
  i.cellular = cellular;
  i.loopback = loopback;
  return i;
}

TEST(Reachability, StatusFromInterfaces) {
  struct Case {
    const char* name;
    std::vector<Reachability::Interface> interfaces;
    Reachability::Status want;
  } cases[] = {
      {"nothing", {}, Reachability::NotReachable},
      {"loopback only", {iface("lo", true, true, true, false, false, true)}, Reachability::NotReachable},
      {"cable up without address", {iface("eth0", true, true, false)}, Reachability::NotReachable},
      {"cable down", {iface("eth0", true, false, true)}, Reachability::NotReachable},
      {"cable", {iface("eth0", true, true, true)}, Reachability::ViaWiFi},
      {"wireless", {iface("wlan0", true, true, true, true)}, Reachability::ViaWiFi},
      {"mobile broadband", {iface("wwan0", true, true, true, false, true)}, Reachability::ViaCellular},
      {"broadband and wireless", {iface("wwan0", true, true, true, false, true), iface("wlan0", true, true, true, true)},
       Reachability::ViaWiFi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Reachability::evaluate(c.interfaces), c.want);
  }
}

TEST(Reachability, SystemInterfacesIncludeLoopback) {
  auto all = Reachability::systemInterfaces();
  bool lo = false;
  for (const auto& i : all) lo = lo || (i.name == "lo" && i.loopback);
  EXPECT_TRUE(lo);
}

TEST(Reachability, ListenersHearTheFirstStatusAndChangesOnly) {
  testenv::resetPlatform();
  std::vector<Reachability::Interface> now = {iface("eth0", true, true, true)};
  Reachability::setProbeForTesting([&] { return now; });
  {
    Reachability monitor;
    EXPECT_EQ(monitor.status(), Reachability::Unknown);
    std::vector<Reachability::Status> heard;
    monitor.addListener([&](Reachability::Status s) { heard.push_back(s); });
    monitor.startMonitoring();
    EXPECT_TRUE(heard.empty());  // posted, never inside the caller's stack
    testenv::runUntilIdle();
    EXPECT_EQ(heard, std::vector<Reachability::Status>{Reachability::ViaWiFi});

    monitor.refresh();
    testenv::runUntilIdle();
    EXPECT_EQ(heard.size(), 1u);  // unchanged: nothing told

    now = {iface("eth0", true, false, true)};
    monitor.refresh();
    testenv::runUntilIdle();
    now = {iface("wwan0", true, true, true, false, true)};
    monitor.refresh();
    testenv::runUntilIdle();
    EXPECT_EQ(heard, (std::vector<Reachability::Status>{Reachability::ViaWiFi, Reachability::NotReachable,
                                                         Reachability::ViaCellular}));
    EXPECT_EQ(monitor.status(), Reachability::ViaCellular);
    monitor.stopMonitoring();
    EXPECT_FALSE(monitor.isMonitoring());
  }
  Reachability::setProbeForTesting(nullptr);
}

}  // namespace
