// What only the BlueZ backend meets: BlueZ leaving the bus and coming back, bad
// input from the bus, objects vanishing mid-call, and a system bus without BlueZ.
#include <stdlib.h>

#include "ble_rig.h"
#include "device_fixture.h"

using simmouse::Profile;
using simmouse::SimulatedMouse;

class BlueZLink : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    rig_.install();
  }
  void TearDown() override {
    rig_.tearDown();
    DeviceTest::TearDown();
  }
  BluetoothService& link() { return BluetoothService::sharedManager(); }
  mockbluez::MockBlueZ& bluez() { return rig_.bluez(); }
  void untilLinkUp() {
    link();
    rig_.settle();
    rig_.advance(2.6);
  }

  BlueZRig rig_;
};

TEST_F(BlueZLink, BlueZStoppingAndReturningMidWay) {
  SimulatedMouse mouse(Profile::bleFff0());
  auto peer = rig_.addMouse(mouse);
  untilLinkUp();
  ASSERT_TRUE(link().connected());
  ASSERT_EQ(record()->deviceNum(), 0x25);

  bluez().stop();
  rig_.settle();
  EXPECT_FALSE(link().connected());
  EXPECT_FALSE(link().discoveredPeripheral());
  EXPECT_EQ(link().bleWorkState(), "蓝牙重置");
  EXPECT_EQ(link().centralMgr()->state(), platform::BleCentralState::resetting);
  EXPECT_TRUE(testenv::logContains("外设断开连接"));
  rig_.advance(3.0);  // the poll finds nothing while BlueZ is away
  EXPECT_FALSE(link().connected());

  ASSERT_TRUE(bluez().start());
  rig_.settle();
  EXPECT_EQ(link().bleWorkState(), "蓝牙已打开");
  peer->clearWrites();
  rig_.advance(2.6);
  EXPECT_TRUE(link().connected());
  ASSERT_FALSE(peer->writes().empty());
  EXPECT_EQ(peer->writes()[0].bytes, hex("0a 04 a0 00 00"));  // the information request again
  EXPECT_EQ(record()->deviceNum(), 0x25);
  mouse.sendKeyCode(0x21);
  rig_.settle();
  EXPECT_EQ(presses->presses, (std::vector<RecordingPresses::Press>{{21, true}}));
}

TEST_F(BlueZLink, ValueOfTheWrongTypeIsLoggedAndDropped) {
  SimulatedMouse mouse(Profile::bleFff0());
  auto peer = rig_.addMouse(mouse);
  untilLinkUp();
  ASSERT_TRUE(link().connected());
  bluez().notifyWrongType(peer->identifier(), "FFF1");
  rig_.settle();
  EXPECT_TRUE(testenv::logContains("Value of /org/bluez/hci0/dev_"));
  EXPECT_TRUE(presses->presses.empty());
  EXPECT_TRUE(link().connected());
  mouse.sendKeyCode(0x21);
  rig_.settle();
  EXPECT_EQ(presses->presses.size(), 1u);
}

TEST_F(BlueZLink, SignalsFromAnotherSenderAreIgnored) {
  SimulatedMouse mouse(Profile::bleFff0());
  auto peer = rig_.addMouse(mouse);
  untilLinkUp();
  ASSERT_TRUE(link().connected());
  std::string device = "/org/bluez/hci0/dev_" + peer->identifier();
  for (char& c : device) c = c == ':' ? '_' : c;
  platform::DBusThread impostor("impostor");
  std::string address = rig_.busAddress();
  ASSERT_TRUE(impostor.start([address] { return sdbus::createSessionBusConnectionWithAddress(address); }));
  impostor.runAndWait([&](sdbus::IConnection& c) {
    auto emit = [&](const std::string& path, const char* interface, std::map<std::string, sdbus::Variant> props) {
      auto object = sdbus::createObject(c, path);
      auto signal = object->createSignal("org.freedesktop.DBus.Properties", "PropertiesChanged");
      signal << std::string(interface) << props << std::vector<std::string>{};
      object->emitSignal(signal);
    };
    emit(device, "org.bluez.Device1", {{"Connected", sdbus::Variant(false)}});
    emit(device + "/service000a/char000b", "org.bluez.GattCharacteristic1",
         {{"Value", sdbus::Variant(hex("0a 00 00 00 00 21"))}});
    // The object tree's signals: a connected mouse that is not there, the real one gone.
    auto root = sdbus::createObject(c, "/");
    auto added = root->createSignal("org.freedesktop.DBus.ObjectManager", "InterfacesAdded");
    const std::string ghost = "/org/bluez/hci0/dev_0A_0B_0C_0D_0E_0F";
    std::map<std::string, std::map<std::string, sdbus::Variant>> interfaces{
        {"org.bluez.Device1",
         {{"Address", sdbus::Variant(std::string("0A:0B:0C:0D:0E:0F"))},
          {"Adapter", sdbus::Variant(sdbus::ObjectPath("/org/bluez/hci0"))},
          {"Connected", sdbus::Variant(true)},
          {"ServicesResolved", sdbus::Variant(true)},
          {"UUIDs", sdbus::Variant(std::vector<std::string>{"0000fff0-0000-1000-8000-00805f9b34fb"})}}}};
    added << sdbus::ObjectPath(ghost) << interfaces;
    root->emitSignal(added);
    auto removed = root->createSignal("org.freedesktop.DBus.ObjectManager", "InterfacesRemoved");
    removed << sdbus::ObjectPath(device)
            << std::vector<std::string>{"org.bluez.Device1", "org.freedesktop.DBus.Properties"};
    root->emitSignal(removed);
    // A round trip through the daemon: the signals above are routed before it answers.
    platform::DBusThread::nameOwner(c, "org.bluez");
  });
  rig_.settle();
  EXPECT_TRUE(link().connected());
  EXPECT_TRUE(presses->presses.empty());
  // The tree is BlueZ's alone: the real mouse is still there, the impostor's is not.
  const auto connected = link().centralMgr()->retrieveConnectedPeripheralsWithServices({"FFF0"});
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_EQ(connected[0]->identifier(), peer->identifier());
  mouse.sendKeyCode(0x21);  // the same bytes from BlueZ are taken
  rig_.settle();
  EXPECT_EQ(presses->presses.size(), 1u);
}

TEST_F(BlueZLink, DeviceVanishingWhileItConnects) {
  SimulatedMouse mouse(Profile::bleFff0());
  auto peer = rig_.addMouse(mouse, /*connected=*/false);
  link();
  rig_.settle();
  bluez().holdConnects(true);
  link().startScan();
  rig_.settle();
  ASSERT_EQ(bluez().connectCalls(peer->identifier()), 1);
  // Discovery is filtered on the configured services, in BlueZ's 128-bit form.
  EXPECT_TRUE(bluez().discovering());
  EXPECT_EQ(bluez().discoveryTransport(), "le");
  auto uuids = bluez().discoveryUuids();
  for (const char* u : {"0000fff0-0000-1000-8000-00805f9b34fb", "0783fff1-8535-b5a0-7140-a304d2495cb8"}) {
    EXPECT_NE(std::find(uuids.begin(), uuids.end(), u), uuids.end()) << u;
  }
  EXPECT_FALSE(link().connected());
  bluez().removeDevice(peer->identifier());
  rig_.settle();
  EXPECT_TRUE(testenv::logContains("Failed to connect to Orvane BLE."));
  EXPECT_FALSE(link().connected());
  // A connect BlueZ never answers fails after its time-out.
  SimulatedMouse slow(Profile::bleFff0());
  auto slowPeer = rig_.addMouse(slow, /*connected=*/false);
  link().startScan();
  rig_.settle();
  ASSERT_EQ(bluez().connectCalls(slowPeer->identifier()), 1);
  testenv::clearLog();
  rig_.advance(platform::BlueZCentral::kConnectTimeout - 0.1);
  EXPECT_FALSE(testenv::logContains("Failed to connect to"));
  rig_.advance(0.1);
  EXPECT_TRUE(testenv::logContains("Failed to connect to Orvane BLE. (the connection timed out)"));
  bluez().removeDevice(slowPeer->identifier());
  bluez().holdConnects(false);
  // The link goes on: a mouse that comes later is taken.
  SimulatedMouse next(Profile::bleFff0());
  auto nextPeer = rig_.addMouse(next);
  rig_.advance(2.6);
  EXPECT_TRUE(link().connected());
}

TEST_F(BlueZLink, DeviceVanishingWhileLinkedAndMidWrite) {
  SimulatedMouse mouse(Profile::bleFff0());
  auto peer = rig_.addMouse(mouse);
  untilLinkUp();
  ASSERT_TRUE(link().connected());
  // A write queued behind the removal reaches an object that is gone.
  link().sendData(hex("0a 04 a0 00 00"));
  bluez().removeDevice(peer->identifier());
  rig_.settle();
  EXPECT_FALSE(link().connected());
  EXPECT_TRUE(testenv::logContains("外设断开连接"));
  link().sendData(hex("0a 04 a0 00 00"));  // nothing kept: nothing goes out
  rig_.settle();
  EXPECT_TRUE(link().isPolling());
}

TEST_F(BlueZLink, AdapterPowerIsTheCentralState) {
  SimulatedMouse mouse(Profile::bleFff0());
  auto peer = rig_.addMouse(mouse);
  untilLinkUp();
  rig_.setPowered(false);
  EXPECT_EQ(link().bleWorkState(), "蓝牙已关闭");
  EXPECT_FALSE(link().connected());
  EXPECT_FALSE(link().isPolling());
  rig_.setPowered(true);
  EXPECT_EQ(link().bleWorkState(), "蓝牙已打开");
  rig_.advance(2.6);
  EXPECT_TRUE(link().connected());
}

// Without BlueZ the link says so once and does not poll.
class NoBlueZ : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    platform::BleCentral::setFactory(nullptr);  // the default: BlueZ on the system bus
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    saved_ = old ? old : "";
  }
  void TearDown() override {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_.c_str(), 1);
    DeviceTest::TearDown();
  }
  void expectIdleLink(const std::string& reason) {
    BluetoothService::sharedManager();
    testenv::advance(5.0);
    EXPECT_EQ(BluetoothService::sharedManager().centralMgr(), nullptr);
    EXPECT_FALSE(BluetoothService::sharedManager().isPolling());
    int lines = 0;
    for (const auto& m : testenv::logMessages()) lines += m.find("Bluetooth LE is not available: " + reason) == 0;
    EXPECT_EQ(lines, 1);
    EXPECT_FALSE(testenv::logContains("开始扫描"));
  }
  std::string saved_;
};

TEST_F(NoBlueZ, NoSystemBus) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (testenv::home() / "nothing-here").string()).c_str(), 1);
  expectIdleLink("the system bus cannot be reached");
}

TEST_F(NoBlueZ, SystemBusWithoutBlueZ) {
  if (!BlueZRig::bus().running()) GTEST_SKIP() << "dbus-daemon cannot be started here";
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", BlueZRig::bus().address().c_str(), 1);
  expectIdleLink("no BlueZ on the system bus");
}

TEST_F(NoBlueZ, SystemBusWithBlueZIsChosen) {
  if (!BlueZRig::bus().running()) GTEST_SKIP() << "dbus-daemon cannot be started here";
  mockbluez::MockBlueZ bluez(BlueZRig::bus().address());
  ASSERT_TRUE(bluez.start());
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", BlueZRig::bus().address().c_str(), 1);
  auto* central = dynamic_cast<platform::BlueZCentral*>(BluetoothService::sharedManager().centralMgr());
  ASSERT_NE(central, nullptr);
  EXPECT_TRUE(platform::RunLoop::main().runUntil(
      [] { return BluetoothService::sharedManager().bleWorkState() == "蓝牙已打开"; }, 10.0));
  BluetoothService::resetForTesting();
}
