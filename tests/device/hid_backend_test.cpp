// The HID and Bluetooth LE backends' contract, on the simulated backends, and the
// hidapi backend as far as a machine without a receiver allows.
#include "device_fixture.h"

using Bytes = std::vector<uint8_t>;

class HidBackends : public DeviceTest {};

TEST_F(HidBackends, SimulatedDevicesMatchReportAndGoAway) {
  auto manager = platform::SimHidBus::shared().makeManager();
  std::vector<platform::HidDeviceRef> matched, removed;
  manager->setDeviceMatchingCallback([&](const platform::HidDeviceRef& d) { matched.push_back(d); });
  manager->setDeviceRemovalCallback([&](const platform::HidDeviceRef& d) { removed.push_back(d); });
  auto early = std::make_shared<platform::SimHidDevice>(platform::SimHidDevice::Properties{1, 2, 0xFF02, 1, "M", "P"});
  platform::SimHidBus::shared().plugIn(early);
  manager->open();
  EXPECT_TRUE(matched.empty());  // delivered on the main queue, never inside the call
  testenv::runUntilIdle();
  ASSERT_EQ(matched.size(), 1u);
  EXPECT_EQ(matched[0]->manufacturer(), "M");

  std::vector<Bytes> reports;
  ASSERT_TRUE(early->open());
  early->registerInputReportCallback([&](std::span<const uint8_t> r) { reports.emplace_back(r.begin(), r.end()); });
  early->sendInputReport(hex("0a 01"));
  early->sendInputReport(hex("0a 02"));
  platform::SimHidBus::shared().unplug(early);
  testenv::runUntilIdle();
  // Reports posted before the removal but delivered after it are dropped.
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(removed.size(), 1u);
  EXPECT_TRUE(early->isRemoved());
  EXPECT_FALSE(early->setOutputReport(0x0A, hex("0a 04 a0")));
}

TEST_F(HidBackends, HidapiEnumeratesOnlyUsbNodesAndWaitsForHotplugEventsWithoutATimer) {
  auto manager = platform::HidManager::createHidapi();
  std::vector<platform::HidDeviceRef> matched;
  manager->setDeviceMatchingCallback([&](const platform::HidDeviceRef& d) { matched.push_back(d); });
  manager->setDeviceRemovalCallback([](const platform::HidDeviceRef&) {});
  size_t timersBefore = platform::RunLoop::main().pendingTimers();
  manager->open();
  // Nodes come and go as udev's (or the kernel's) events say: no periodic wake-up. Only
  // where no event can be watched does a one-second poll stand in.
  const bool polled = testenv::logContains("udev monitor unavailable");
  EXPECT_EQ(platform::RunLoop::main().pendingTimers(), timersBefore + (polled ? 1 : 0));
  EXPECT_FALSE(polled) << "netlink events can be watched on this machine";
  testenv::runUntilIdle();
  size_t first = matched.size();
  testenv::advance(1.0);
  // The same nodes are not reported twice.
  EXPECT_EQ(matched.size(), first);
  for (const auto& d : matched) {
    EXPECT_FALSE(d->path().empty());
    EXPECT_FALSE(d->isRemoved());
  }
  manager.reset();
  EXPECT_EQ(platform::RunLoop::main().pendingTimers(), timersBefore);
}

TEST_F(HidBackends, BleUuidTextsInThePlatformForm) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"fff0", "FFF0"},
      {"0000fff0-0000-1000-8000-00805f9b34fb", "FFF0"},
      {"0783fff1-8535-b5a0-7140-a304d2495cb8", "0783FFF1-8535-B5A0-7140-A304D2495CB8"},
      {"02f00000-0000-0000-0000-00000000ff01", "02F00000-0000-0000-0000-00000000FF01"},
      {"0001fff0-0000-1000-8000-00805f9b34fb", "0001FFF0-0000-1000-8000-00805F9B34FB"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::bleUuidText(c.in), c.out) << c.in;
}
