#include "ble_rig.h"
#include "device/WLHidHelper.h"
#include "device/WLMyUtils.h"
#include "device_fixture.h"

using Bytes = std::vector<uint8_t>;
using platform::SimBleAir;
using platform::SimBlePeripheral;
using simmouse::BlePeripheralMouse;
using simmouse::Profile;
using simmouse::SimulatedMouse;

// The link's contract, on each central backend.
class BleLink : public DeviceTest, public ::testing::WithParamInterface<BleBackend> {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    rig_ = BleRig::make(GetParam());
    rig_->install();
  }
  void TearDown() override {
    rig_->tearDown();
    DeviceTest::TearDown();
  }
  BleRig& rig() { return *rig_; }
  BluetoothService& link() { return BluetoothService::sharedManager(); }
  void advance(double seconds) { rig_->advance(seconds); }
  void settle() { rig_->settle(); }
  // Power-on, the one-shot second, then the first poll tick.
  void untilFirstPoll() {
    link();
    settle();
    advance(2.0);
  }

  std::unique_ptr<BleRig> rig_;
};

INSTANTIATE_TEST_SUITE_P(Backends, BleLink, ::testing::Values(BleBackend::sim, BleBackend::bluez), backendName);

TEST_P(BleLink, MouseOnServiceFff0) {
  SimulatedMouse mouse(Profile::bleFff0());
  auto peer = rig().addMouse(mouse);
  untilFirstPoll();
  EXPECT_TRUE(link().connected());
  EXPECT_TRUE(peer->isSubscribed("FFF1"));
  ASSERT_TRUE(link().writeCharacteristic());
  EXPECT_EQ(link().writeCharacteristic()->uuid(), "FFF2");
  EXPECT_EQ(link().uuid(), "0000fff0-0000-1000-8000-00805f9b34fb");
  EXPECT_FALSE(link().isNewAgreement());
  EXPECT_FALSE(link().isPolling());
  EXPECT_EQ(link().BLEName(), "Orvane BLE");
  EXPECT_TRUE(testenv::logContains("当前连接模式：蓝牙"));
  EXPECT_EQ(record()->deviceConnectionMode(), 2);

  EXPECT_TRUE(peer->writes().empty());
  advance(0.5);
  ASSERT_EQ(peer->writes().size(), 1u);
  EXPECT_EQ(peer->writes()[0].characteristic, "FFF2");
  EXPECT_EQ(peer->writes()[0].bytes, hex("0a 04 a0 00 00"));
  EXPECT_FALSE(peer->writes()[0].withResponse);
  advance(0.1);  // the report arrives
  EXPECT_EQ(record()->deviceNum(), 0x25);
  EXPECT_EQ(record()->deviceConnectionMode(), 2);
  EXPECT_EQ(record()->vid(), 0);

  mouse.sendKeyCode(0x21);
  settle();
  EXPECT_EQ(presses->presses, (std::vector<RecordingPresses::Press>{{21, true}}));
}

TEST_P(BleLink, MouseFoundByDiscovery) {
  SimulatedMouse mouse(Profile::bleFff0());
  auto peer = rig().addMouse(mouse, /*connected=*/false);
  untilFirstPoll();
  EXPECT_FALSE(link().connected());  // not connected to the system: the poll finds nothing
  link().startScan();
  settle();
  EXPECT_TRUE(testenv::logContains("Connecting to peripheral Orvane BLE"));
  EXPECT_TRUE(link().connected());
  advance(0.6);
  EXPECT_EQ(record()->deviceNum(), 0x25);
  mouse.sendKeyCode(0x22);
  settle();
  EXPECT_EQ(presses->presses, (std::vector<RecordingPresses::Press>{{22, true}}));
}

TEST_P(BleLink, PowerOnStartsThePollAfterOneSecondWithoutBlocking) {
  SimulatedMouse mouse(Profile::bleFff0());
  auto peer = rig().addMouse(mouse);
  link();
  settle();
  EXPECT_EQ(link().bleWorkState(), "蓝牙已打开");
  EXPECT_FALSE(link().isPolling());
  advance(1.0);
  EXPECT_TRUE(link().isPolling());
  EXPECT_TRUE(testenv::logContains("蓝牙已开启"));
  advance(0.99);
  EXPECT_FALSE(link().discoveredPeripheral());
  advance(0.01);
  EXPECT_TRUE(link().discoveredPeripheral());

  rig().setPowered(false);
  settle();
  EXPECT_FALSE(link().isPolling());
  EXPECT_EQ(link().bleWorkState(), "蓝牙已关闭");
}

TEST_P(BleLink, NewProtocolService) {
  SimulatedMouse mouse(Profile::ble0783());
  auto peer = rig().addMouse(mouse);
  untilFirstPoll();
  EXPECT_TRUE(link().isNewAgreement());
  EXPECT_EQ(link().uuid(), "00000783fff1-8535-b5a0-7140-a304d2495cb8-0000-1000-8000-00805f9b34fb");
  advance(0.6);
  EXPECT_EQ(record()->deviceNum(), 4622);  // new protocol through the 0783 service
}

TEST_P(BleLink, ServiceWithoutCharacteristicsIsNoLink) {
  auto bare = rig().addPeripheral("bare", {{"FFF0", {}}});
  untilFirstPoll();
  EXPECT_FALSE(link().isNewAgreement());
  EXPECT_FALSE(link().connected());
}

TEST_P(BleLink, WriteChoices) {
  // Write and write-without-response: written with response. Two listed
  // write-without-response characteristics: the later one, link up twice.
  auto p = rig().addPeripheral("two", {{"FFF0",
                                        {{"FFF1", platform::kBlePropertyWriteWithoutResponse},
                                         {"FFF2", platform::kBlePropertyWrite | platform::kBlePropertyWriteWithoutResponse},
                                         {"FFF3", platform::kBlePropertyWrite}}}});
  untilFirstPoll();
  ASSERT_TRUE(link().writeCharacteristic());
  EXPECT_EQ(link().writeCharacteristic()->uuid(), "FFF2");
  advance(0.5);
  ASSERT_EQ(p->writes().size(), 2u);
  EXPECT_TRUE(p->writes()[0].withResponse);
  EXPECT_EQ(p->writes()[1].characteristic, "FFF2");
}

TEST_P(BleLink, CommandFramesGoOutWithTheirWriteType) {
  struct Case {
    const char* name;
    Profile profile;
  };
  for (const Case& c : {Case{"FFF0", Profile::bleFff0()}, Case{"RQ", Profile::bleRq()}}) {
    SCOPED_TRACE(c.name);
    SimulatedMouse mouse(c.profile);
    auto peer = rig().addMouse(mouse);
    untilFirstPoll();
    advance(0.6);
    ASSERT_TRUE(link().connected());
    peer->clearWrites();
    link().sendData(WLHidHelper::sharedManager().sendSetDpiNum(131));
    link().sendData(WLHidHelper::sharedManager().sendControlV());
    settle();
    ASSERT_EQ(peer->writes().size(), 2u);
    for (const auto& w : peer->writes()) {
      EXPECT_EQ(w.characteristic, platform::bleUuidText(c.profile.writeCharacteristic));
      EXPECT_FALSE(w.withResponse);
    }
    EXPECT_EQ(mouse.currentDpi(), 131);
    EXPECT_EQ(mouse.commandNames().back(), "paste");
    peer.reset();
    BluetoothService::resetForTesting();
    settle();
  }
}

TEST_P(BleLink, SpeechDecodedToPcm) {
  struct Case {
    const char* name;
    Profile profile;
    size_t frameSamples;
    double minSnr;
  };
  for (const Case& c : {Case{"SBC", Profile::bleFff0(), 128, 10.0}, Case{"mSBC", Profile::bleRq(), 120, 20.0}}) {
    SCOPED_TRACE(c.name);
    SimulatedMouse mouse(c.profile);
    auto peer = rig().addMouse(mouse);
    untilFirstPoll();
    advance(1.0);
    PcmRecorder rec;
    cdm().pcmAudioCallBack(rec.callback());
    auto source = simmouse::tone(440, 1.0);
    advance(mouse.speak(source) + 0.1);
    auto decoded = simmouse::samplesOf(rec.all());
    EXPECT_EQ(decoded.size(), mouse.encodedFrames().size() * c.frameSamples);
    EXPECT_GT(simmouse::snrDb(source, decoded), c.minSnr);
    cdm().pcmAudioCallBack(nullptr);
    peer.reset();
    BluetoothService::resetForTesting();
    settle();
  }
}

TEST_P(BleLink, DisconnectDropsTheRecordAndReconnects) {
  SimulatedMouse mouse(Profile::bleFff0());
  auto peer = rig().addMouse(mouse);
  untilFirstPoll();
  advance(0.6);
  auto item = record();
  ASSERT_EQ(item->deviceNum(), 0x25);
  peer->drop();
  settle();
  EXPECT_FALSE(link().connected());
  EXPECT_FALSE(link().discoveredPeripheral());
  EXPECT_FALSE(link().writeCharacteristic());
  EXPECT_NE(record(), item);
  EXPECT_TRUE(link().isPolling());
  EXPECT_TRUE(testenv::logContains("外设断开连接"));

  advance(1.6);
  EXPECT_TRUE(link().connected());
  EXPECT_EQ(record()->deviceNum(), 0x25);
  mouse.sendKeyCode(0x21);
  settle();
  EXPECT_EQ(presses->presses.size(), 1u);
}

TEST_P(BleLink, DisconnectWhileOnUsbKeepsTheRecordButResetsThePeripheral) {
  SimulatedMouse mouse(Profile::bleFff0());
  auto peer = rig().addMouse(mouse);
  untilFirstPoll();
  advance(0.6);
  record()->setDeviceConnectionMode(1);
  auto item = record();
  platform::NotificationCenter::defaultCenter().resetForTesting();
  peer->drop();
  settle();
  EXPECT_EQ(record(), item);
  EXPECT_EQ(refreshPosts(), 0);
  EXPECT_FALSE(link().connected());
  EXPECT_TRUE(link().isPolling());
}

TEST_P(BleLink, AnotherPeripheralLeavingLeavesTheMouseAlone) {
  SimulatedMouse other(Profile::bleFff0());
  auto otherPeer = rig().addMouse(other);
  SimulatedMouse mouse(Profile::bleFff0());
  auto peer = rig().addMouse(mouse);
  untilFirstPoll();
  advance(0.6);
  ASSERT_TRUE(link().discoveredPeripheral());
  ASSERT_EQ(link().discoveredPeripheral()->identifier(), peer->identifier());
  ASSERT_TRUE(link().connected());
  otherPeer->drop();
  settle();
  EXPECT_TRUE(link().connected());
  EXPECT_EQ(link().discoveredPeripheral()->identifier(), peer->identifier());
  EXPECT_EQ(record()->deviceNum(), 0x25);
}

TEST_P(BleLink, ValueReadAfterSubscribingIsNotSorted) {
  SimulatedMouse mouse(Profile::bleFff0());
  auto peer = rig().addMouse(mouse);
  peer->setReadValue("FFF1", hex("0a 00 00 00 00 21"));  // a key code from before
  untilFirstPoll();
  advance(1.0);
  EXPECT_TRUE(presses->presses.empty());
}

TEST_P(BleLink, FirmwareModeAndCharacteristics) {
  auto p = rig().addPeripheral(
      "fw", {{"FFF0", {{"FFF1", platform::kBlePropertyNotify}, {"FFF2", platform::kBlePropertyWriteWithoutResponse}}},
             {"02F00000-0000-0000-0000-00000000FE00",
              {{BluetoothService::kOtaWriteUuid, platform::kBlePropertyWriteWithoutResponse},
               {BluetoothService::kOtaReadUuid, platform::kBlePropertyNotify}}}});
  untilFirstPoll();
  ASSERT_TRUE(link().OTAWriteCharacteristic());
  ASSERT_TRUE(link().OTAReadCharacteristic());
  EXPECT_TRUE(p->isSubscribed(BluetoothService::kOtaReadUuid));
  link().TestMethodWithState(false);
  settle();
  EXPECT_FALSE(p->isSubscribed(BluetoothService::kOtaReadUuid));
  link().TestMethodWithState(true);
  settle();
  EXPECT_TRUE(link().isOTAWorking());
  EXPECT_TRUE(p->isSubscribed(BluetoothService::kOtaReadUuid));

  // In firmware mode a rediscovered write characteristic announces nothing.
  testenv::clearLog();
  link().discoveredPeripheral()->discoverServices();
  settle();
  EXPECT_FALSE(testenv::logContains("外设已经完成连接"));
}

TEST_P(BleLink, FirmwareRouteByCharacteristic) {
  SimulatedMouse mouse(Profile::bleFff0());
  auto peer = rig().addMouse(mouse);
  untilFirstPoll();
  std::vector<std::string> routed;
  auto& entry = BluetoothManager::sharedBluetoothManager();
  // Limited to FFF2: the mouse's FFF1 values go on to the sorter.
  entry.bleEventCallBack([&](const std::string& hexText, const Bytes&) { routed.push_back(hexText); }, "FFF2");
  mouse.sendKeyCode(0x21);
  settle();
  EXPECT_TRUE(routed.empty());
  EXPECT_EQ(presses->presses.size(), 1u);
  // Unlimited: every value goes to the route.
  entry.bleEventCallBack([&](const std::string& hexText, const Bytes&) { routed.push_back(hexText); });
  mouse.sendKeyCode(0x21);
  settle();
  EXPECT_EQ(routed, std::vector<std::string>{"0a0000000021"});
  EXPECT_EQ(presses->presses.size(), 1u);
  entry.receivedMessage({});
  EXPECT_EQ(routed.back(), "");
}

TEST_P(BleLink, ConnectionModeFromTheLinks) {
  link();
  settle();
  EXPECT_EQ(WLMyUtils::getsTheConnectionModeOfTheCurrentDevice(), 0);
  EXPECT_TRUE(testenv::logContains("当前连接模式：未连接"));
  EXPECT_EQ(record()->deviceConnectionMode(), 0);
}

TEST_P(BleLink, DisconnectMidSpeechThenBack) {
  SimulatedMouse mouse(Profile::bleRq());
  auto peer = rig().addMouse(mouse);
  untilFirstPoll();
  advance(0.6);
  PcmRecorder rec;
  cdm().pcmAudioCallBack(rec.callback());
  mouse.faults().disconnectAfter = mouse.packetsSent() + 20;
  mouse.speak(simmouse::tone(500, 1.0));
  advance(0.5);
  EXPECT_EQ(rec.all().size(), 20u * 240);
  EXPECT_FALSE(link().connected());
  mouse.faults().disconnectAfter.reset();
  advance(1.6);
  EXPECT_TRUE(link().connected());
}

// Link behaviour that needs the simulated air's knobs.
using SimBleLink = DeviceTest;

TEST_F(SimBleLink, ConnectIsNotReissuedWhileConnecting) {
  SimulatedMouse mouse(Profile::bleFff0());
  BlePeripheralMouse ble(mouse);
  ble.addToAir();
  ble.peripheral()->setConnectDelay(3.5);
  BluetoothService::sharedManager();
  testenv::runUntilIdle();
  testenv::advance(2.0);
  testenv::advance(3.0);  // three more ticks
  EXPECT_EQ(ble.peripheral()->connectRequests(), 1);
  testenv::advance(0.6);
  EXPECT_TRUE(BluetoothService::sharedManager().connected());
}

TEST_P(BleLink, ConnectingAChosenPeripheralStopsTheScanAndTakesItUp) {
  SimulatedMouse mouse(Profile::bleFff0());
  auto peer = rig().addMouse(mouse);
  untilFirstPoll();
  ASSERT_TRUE(link().connected());
  const auto chosen = link().discoveredPeripheral();
  link().cancelPeripheralConnection();
  settle();
  ASSERT_FALSE(link().connected());
  // Another mouse advertises: a scan still running would take it.
  SimulatedMouse other(Profile::bleFff0());
  auto otherPeer = rig().addMouse(other, /*connected=*/false);
  testenv::clearLog();
  link().startScan();
  link().connectBluetoothDevice(chosen);
  settle();
  EXPECT_TRUE(testenv::logContains("正在连接外设:Orvane BLE"));
  EXPECT_TRUE(link().connected());
  EXPECT_EQ(link().discoveredPeripheral(), chosen);
  EXPECT_FALSE(testenv::logContains("Connecting to peripheral")) << "the scan went on";
}
