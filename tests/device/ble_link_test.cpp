#include "device/WLMyUtils.h"
#include "device_fixture.h"

using Bytes = std::vector<uint8_t>;
using platform::SimBleAir;
using platform::SimBlePeripheral;
using simmouse::BlePeripheralMouse;
using simmouse::Profile;
using simmouse::SimulatedMouse;

class BleLink : public DeviceTest {
 protected:
  BluetoothService& link() { return BluetoothService::sharedManager(); }
  // Power-on, the one-shot second, then the first poll tick.
  void untilFirstPoll() {
    link();
    testenv::runUntilIdle();
    testenv::advance(2.0);
  }
};

TEST_F(BleLink, MouseOnServiceFff0) {
  SimulatedMouse mouse(Profile::bleFff0());
  BlePeripheralMouse ble(mouse);
  ble.addToAir();
  untilFirstPoll();
  auto p = ble.peripheral();
  EXPECT_TRUE(link().connected());
  EXPECT_TRUE(p->isSubscribed("FFF1"));
  ASSERT_TRUE(link().writeCharacteristic());
  EXPECT_EQ(link().writeCharacteristic()->uuid(), "FFF2");
  EXPECT_EQ(link().uuid(), "0000fff0-0000-1000-8000-00805f9b34fb");
  EXPECT_FALSE(link().isNewAgreement());
  EXPECT_FALSE(link().isPolling());
  EXPECT_EQ(link().BLEName(), "Orvane BLE");
  EXPECT_TRUE(testenv::logContains("当前连接模式：蓝牙"));
  EXPECT_EQ(record()->deviceConnectionMode(), 2);

  EXPECT_TRUE(p->writes().empty());
  testenv::advance(0.5);
  ASSERT_EQ(p->writes().size(), 1u);
  EXPECT_EQ(p->writes()[0].characteristic, "FFF2");
  EXPECT_EQ(p->writes()[0].bytes, hex("0a 04 a0 00 00"));
  EXPECT_FALSE(p->writes()[0].withResponse);
  testenv::advance(0.1);  // the report arrives
  EXPECT_EQ(record()->deviceNum(), 0x25);
  EXPECT_EQ(record()->deviceConnectionMode(), 2);
  EXPECT_EQ(record()->vid(), 0);

  mouse.sendKeyCode(0x21);
  testenv::runUntilIdle();
  EXPECT_EQ(presses->presses, (std::vector<RecordingPresses::Press>{{21, true}}));
}

TEST_F(BleLink, PowerOnStartsThePollAfterOneSecondWithoutBlocking) {
  SimulatedMouse mouse(Profile::bleFff0());
  BlePeripheralMouse ble(mouse);
  ble.addToAir();
  link();
  testenv::runUntilIdle();
  EXPECT_EQ(link().bleWorkState(), "蓝牙已打开");
  EXPECT_FALSE(link().isPolling());
  testenv::advance(1.0);
  EXPECT_TRUE(link().isPolling());
  EXPECT_TRUE(testenv::logContains("蓝牙已开启"));
  testenv::advance(0.99);
  EXPECT_EQ(ble.peripheral()->connectRequests(), 0);
  testenv::advance(0.01);
  EXPECT_EQ(ble.peripheral()->connectRequests(), 1);

  SimBleAir::shared().setState(platform::BleCentralState::poweredOff);
  testenv::runUntilIdle();
  EXPECT_FALSE(link().isPolling());
  EXPECT_EQ(link().bleWorkState(), "蓝牙已关闭");
}

TEST_F(BleLink, NewProtocolServiceAndNoServices) {
  SimulatedMouse mouse(Profile::ble0783());
  BlePeripheralMouse ble(mouse);
  ble.addToAir();
  untilFirstPoll();
  EXPECT_TRUE(link().isNewAgreement());
  EXPECT_EQ(link().uuid(), "00000783fff1-8535-b5a0-7140-a304d2495cb8-0000-1000-8000-00805f9b34fb");
  testenv::advance(0.6);
  EXPECT_EQ(record()->deviceNum(), 4622);  // new protocol through the 0783 service

  BluetoothService::resetForTesting();
  SimBleAir::shared().reset();
  auto bare = std::make_shared<SimBlePeripheral>("bare", std::vector<SimBlePeripheral::ServiceSpec>{{"FFF0", {}}});
  SimBleAir::shared().add(bare);
  untilFirstPoll();
  EXPECT_FALSE(link().isNewAgreement());
  EXPECT_FALSE(link().connected());
}

TEST_F(BleLink, WriteChoices) {
  // Write and write-without-response: written with response. Two listed
  // write-without-response characteristics: the later one, link up twice.
  auto p = std::make_shared<SimBlePeripheral>(
      "two", std::vector<SimBlePeripheral::ServiceSpec>{
                 {"FFF0",
                  {{"FFF1", platform::kBlePropertyWriteWithoutResponse},
                   {"FFF2", platform::kBlePropertyWrite | platform::kBlePropertyWriteWithoutResponse},
                   {"FFF3", platform::kBlePropertyWrite}}}});
  SimBleAir::shared().add(p);
  untilFirstPoll();
  EXPECT_EQ(link().writeCharacteristic()->uuid(), "FFF2");
  testenv::advance(0.5);
  ASSERT_EQ(p->writes().size(), 2u);
  EXPECT_TRUE(p->writes()[0].withResponse);
  EXPECT_EQ(p->writes()[1].characteristic, "FFF2");
}

TEST_F(BleLink, DisconnectDropsTheRecordAndReconnects) {
  SimulatedMouse mouse(Profile::bleFff0());
  BlePeripheralMouse ble(mouse);
  ble.addToAir();
  untilFirstPoll();
  testenv::advance(0.6);
  auto item = record();
  ASSERT_EQ(item->deviceNum(), 0x25);
  ble.disconnect();
  testenv::runUntilIdle();
  EXPECT_FALSE(link().connected());
  EXPECT_FALSE(link().discoveredPeripheral());
  EXPECT_FALSE(link().writeCharacteristic());
  EXPECT_NE(record(), item);
  EXPECT_TRUE(link().isPolling());
  EXPECT_TRUE(testenv::logContains("外设断开连接"));

  testenv::advance(1.6);
  EXPECT_TRUE(link().connected());
  EXPECT_EQ(record()->deviceNum(), 0x25);
}

TEST_F(BleLink, DisconnectWhileOnUsbKeepsTheRecordButResetsThePeripheral) {
  SimulatedMouse mouse(Profile::bleFff0());
  BlePeripheralMouse ble(mouse);
  ble.addToAir();
  untilFirstPoll();
  testenv::advance(0.6);
  record()->setDeviceConnectionMode(1);
  auto item = record();
  platform::NotificationCenter::defaultCenter().resetForTesting();
  ble.disconnect();
  testenv::runUntilIdle();
  EXPECT_EQ(record(), item);
  EXPECT_EQ(refreshPosts(), 0);
  EXPECT_FALSE(link().connected());
  EXPECT_TRUE(link().isPolling());
}

TEST_F(BleLink, AnotherPeripheralLeavingLeavesTheMouseAlone) {
  SimulatedMouse other(Profile::bleFff0());
  BlePeripheralMouse otherBle(other);
  otherBle.addToAir();
  otherBle.peripheral()->setConnectDelay(0.2);
  SimulatedMouse mouse(Profile::bleFff0());
  BlePeripheralMouse ble(mouse);
  ble.addToAir();
  untilFirstPoll();
  testenv::advance(0.6);
  ASSERT_EQ(link().discoveredPeripheral(), ble.peripheral());
  ASSERT_TRUE(link().connected());
  otherBle.disconnect();
  testenv::runUntilIdle();
  EXPECT_TRUE(link().connected());
  EXPECT_EQ(link().discoveredPeripheral(), ble.peripheral());
  EXPECT_EQ(record()->deviceNum(), 0x25);
}

TEST_F(BleLink, ConnectIsNotReissuedWhileConnecting) {
  SimulatedMouse mouse(Profile::bleFff0());
  BlePeripheralMouse ble(mouse);
  ble.addToAir();
  ble.peripheral()->setConnectDelay(3.5);
  untilFirstPoll();
  testenv::advance(3.0);  // three more ticks
  EXPECT_EQ(ble.peripheral()->connectRequests(), 1);
  testenv::advance(0.6);
  EXPECT_TRUE(link().connected());
}

TEST_F(BleLink, ValueReadAfterSubscribingIsNotSorted) {
  SimulatedMouse mouse(Profile::bleFff0());
  BlePeripheralMouse ble(mouse);
  ble.peripheral()->setReadValue("FFF1", hex("0a 00 00 00 00 21"));  // a key code from before
  ble.addToAir();
  untilFirstPoll();
  testenv::advance(1.0);
  EXPECT_TRUE(presses->presses.empty());
}

TEST_F(BleLink, FirmwareModeAndCharacteristics) {
  auto p = std::make_shared<SimBlePeripheral>(
      "fw", std::vector<SimBlePeripheral::ServiceSpec>{
                {"FFF0", {{"FFF1", platform::kBlePropertyNotify}, {"FFF2", platform::kBlePropertyWriteWithoutResponse}}},
                {"02F00000-0000-0000-0000-00000000FE00",
                 {{BluetoothService::kOtaWriteUuid, platform::kBlePropertyWriteWithoutResponse},
                  {BluetoothService::kOtaReadUuid, platform::kBlePropertyNotify}}}});
  SimBleAir::shared().add(p);
  untilFirstPoll();
  ASSERT_TRUE(link().OTAWriteCharacteristic());
  ASSERT_TRUE(link().OTAReadCharacteristic());
  EXPECT_TRUE(p->isSubscribed(BluetoothService::kOtaReadUuid));
  link().TestMethodWithState(false);
  testenv::runUntilIdle();
  EXPECT_FALSE(p->isSubscribed(BluetoothService::kOtaReadUuid));
  link().TestMethodWithState(true);
  testenv::runUntilIdle();
  EXPECT_TRUE(link().isOTAWorking());
  EXPECT_TRUE(p->isSubscribed(BluetoothService::kOtaReadUuid));

  // In firmware mode a rediscovered write characteristic announces nothing.
  testenv::clearLog();
  p->discoverServices();
  testenv::runUntilIdle();
  EXPECT_FALSE(testenv::logContains("外设已经完成连接"));
}

TEST_F(BleLink, RouteTakesEveryValueWhileSet) {
  SimulatedMouse mouse(Profile::bleFff0());
  BlePeripheralMouse ble(mouse);
  ble.addToAir();
  untilFirstPoll();
  std::vector<std::string> routed;
  BluetoothManager::sharedBluetoothManager().bleEventCallBack(
      [&](const std::string& hexText, const Bytes&) { routed.push_back(hexText); });
  mouse.sendKeyCode(0x21);
  testenv::runUntilIdle();
  EXPECT_EQ(routed, std::vector<std::string>{"0a0000000021"});
  EXPECT_TRUE(presses->presses.empty());
  BluetoothManager::sharedBluetoothManager().receivedMessage({});
  EXPECT_EQ(routed.back(), "");
}

TEST_F(BleLink, ConnectionModeFromTheLinks) {
  link();
  EXPECT_EQ(WLMyUtils::getsTheConnectionModeOfTheCurrentDevice(), 0);
  EXPECT_TRUE(testenv::logContains("当前连接模式：未连接"));
  EXPECT_EQ(record()->deviceConnectionMode(), 0);
}

TEST_F(BleLink, DisconnectMidSpeechThenBack) {
  SimulatedMouse mouse(Profile::bleRq());
  BlePeripheralMouse ble(mouse);
  ble.addToAir();
  untilFirstPoll();
  testenv::advance(0.6);
  PcmRecorder rec;
  cdm().pcmAudioCallBack(rec.callback());
  mouse.faults().disconnectAfter = mouse.packetsSent() + 20;
  mouse.speak(simmouse::tone(500, 1.0));
  testenv::advance(0.5);
  EXPECT_EQ(rec.all().size(), 20u * 240);
  EXPECT_FALSE(link().connected());
  mouse.faults().disconnectAfter.reset();
  testenv::advance(1.6);
  EXPECT_TRUE(link().connected());
}
