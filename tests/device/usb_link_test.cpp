#include <map>
#include <regex>
#include <sstream>

#include "device/DeviceVendorIds.h"
#include "device_fixture.h"
#include "platform/paths.h"

using Bytes = std::vector<uint8_t>;
using simmouse::Profile;
using simmouse::SimulatedMouse;
using simmouse::UsbReceiver;

const Bytes kInfoReport = hex("0a 04 a0 00 00 00 00 00");

class UsbLink : public DeviceTest {
 protected:
  UsbManager& link() { return UsbManager::sharedUsbManager(); }
  void writeConfigs(const std::string& json) {
    auto dir = testenv::home() / "usb-configs";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "m");
    platform::AppPaths::writeFileAtomically(dir / "m" / "device.json", json);
    DeviceIdentificationList::shared().getAllDeviceConfigDatas(dir.string());
  }
};

TEST_F(UsbLink, ReceiverArrivesAndIsAskedForItsInformationAfterOneSecond) {
  SimulatedMouse mouse(Profile::newProtocolReceiver(kReceiverVid));
  UsbReceiver usb(mouse);
  link();
  usb.plugIn();
  testenv::runUntilIdle();
  ASSERT_EQ(link().deviceRef(), usb.commandInterface());
  EXPECT_EQ(link().otaDeviceRef(), usb.firmwareInterface());
  EXPECT_TRUE(testenv::logContains("OTA升级 inIOHIDDeviceRef"));
  testenv::advance(0.99);
  EXPECT_TRUE(usb.commandReports().empty());
  testenv::advance(0.01);
  EXPECT_EQ(usb.commandReports(), std::vector<Bytes>{kInfoReport});
  testenv::advance(0.1);  // the mouse answers
  auto item = record();
  EXPECT_EQ(item->deviceConnectionMode(), 1);
  EXPECT_EQ(item->vid(), kReceiverVid);
  EXPECT_EQ(item->pid(), 0xCA10);
  EXPECT_EQ(item->devieType(), 1);
  EXPECT_EQ(item->deviceNum(), 4622);
  EXPECT_EQ(item->sn(), "orva120056789abc");
  testenv::advance(1.0);
  EXPECT_EQ(refreshPosts(), 1);
}

TEST_F(UsbLink, WhichDevicesAreTaken) {
  writeConfigs(R"({"identification":[{"vid":"0x3A3B","pid":"0x00C1","model":7}]})");
  struct Case {
    const char* name;
    platform::SimHidDevice::Properties props;
    bool command;
    bool firmware;
  } cases[] = {
      {"listed pair on page 0xff02", {0x3A3B, 0x00C1, 0xFF02, 1, "m", "p"}, true, false},
      {"listed pair on page 0x008c", {0x3A3B, 0x00C1, 0x008C, 1, "m", "p"}, true, false},
      {"listed pair on the mouse page", {0x3A3B, 0x00C1, 0x0001, 2, "m", "p"}, false, false},
      {"receiver pair, empty list needed not", {kReceiverVid, 0xCA10, 0xFF01, 1, "m", "p"}, true, false},
      {"unlisted pair", {0x3A3B, 0x00C2, 0xFF02, 1, "m", "p"}, false, false},
      {"firmware vendor, page 1 usage 0", {kReceiverVid, 0x1234, 0x0001, 0, "m", "p"}, false, true},
      {"other vendor, page 1 usage 0", {0x3A3B, 0x00C1, 0x0001, 0, "m", "p"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UsbManager::resetForTesting();
    platform::SimHidBus::shared().reset();
    auto device = std::make_shared<platform::SimHidDevice>(c.props);
    platform::SimHidBus::shared().plugIn(device);
    link();
    testenv::advance(1.0);
    EXPECT_EQ(link().deviceRef() == device, c.command);
    EXPECT_EQ(link().otaDeviceRef() == device, c.firmware);
    // Only a command interface is asked for the device information.
    EXPECT_EQ(device->outputs().size(), c.command ? 1u : 0u);
  }
}

TEST_F(UsbLink, DeviceThatCannotBeOpenedIsIgnored) {
  SimulatedMouse mouse(Profile::newProtocolReceiver(kReceiverVid));
  UsbReceiver usb(mouse);
  usb.commandInterface()->setOpenable(false);
  usb.plugIn();
  link();
  testenv::advance(1.0);
  EXPECT_FALSE(link().deviceRef());
}

TEST_F(UsbLink, TwoCommandInterfacesBothDeliverTheLaterIsHeld) {
  SimulatedMouse first(Profile::newProtocolReceiver(kReceiverVid));
  SimulatedMouse second(Profile::newProtocolReceiver(kReceiverVid));
  UsbReceiver a(first), b(second);
  link();
  a.plugIn();
  testenv::advance(0.5);
  b.plugIn();
  testenv::runUntilIdle();
  EXPECT_EQ(link().deviceRef(), b.commandInterface());
  testenv::advance(1.0);
  EXPECT_TRUE(a.commandReports().empty());
  EXPECT_EQ(b.commandReports().size(), 2u);
  first.sendKeyCode(0x41);
  second.sendKeyCode(0x42);
  testenv::runUntilIdle();
  EXPECT_EQ(presses->presses, (std::vector<RecordingPresses::Press>{{41, false}, {42, false}}));
}

TEST_F(UsbLink, RemovalOfTheHeldDeviceDropsTheRecordAndReconnectionFillsANewOne) {
  SimulatedMouse mouse(Profile::newProtocolReceiver(kReceiverVid));
  UsbReceiver usb(mouse);
  link();
  usb.plugIn();
  testenv::advance(1.1);
  auto before = record();
  ASSERT_EQ(before->deviceNum(), 4622);

  usb.unplug();
  testenv::runUntilIdle();
  EXPECT_FALSE(link().deviceRef());
  EXPECT_FALSE(link().otaDeviceRef());
  EXPECT_EQ(refreshPosts(), 2);  // the report's and the removal's
  EXPECT_NE(record(), before);
  EXPECT_EQ(record()->deviceNum(), 0);
  EXPECT_TRUE(testenv::logContains("拔出USB:"));

  usb.plugIn();
  testenv::advance(1.1);
  EXPECT_EQ(record()->deviceNum(), 4622);
  EXPECT_EQ(record()->deviceConnectionMode(), 1);
}

TEST_F(UsbLink, RemovalLeavesTheMouseAloneUnlessItIsTheOneHeld) {
  SimulatedMouse mouse(Profile::newProtocolReceiver(kReceiverVid));
  SimulatedMouse other(Profile::newProtocolReceiver(kReceiverVid));
  UsbReceiver held(mouse), notHeld(other);
  link();
  notHeld.plugIn();
  testenv::runUntilIdle();
  held.plugIn();
  testenv::advance(1.1);
  auto item = record();
  platform::NotificationCenter::defaultCenter().resetForTesting();

  // An accepted interface that is not held goes away: the mouse stays.
  notHeld.unplug();
  testenv::runUntilIdle();
  EXPECT_EQ(record(), item);
  EXPECT_EQ(refreshPosts(), 0);
  EXPECT_EQ(link().deviceRef(), held.commandInterface());

  // A device the link does not accept: nothing.
  auto stranger = std::make_shared<platform::SimHidDevice>(platform::SimHidDevice::Properties{1, 2, 0xFF02, 1, "", ""});
  platform::SimHidBus::shared().plugIn(stranger);
  testenv::runUntilIdle();
  platform::SimHidBus::shared().unplug(stranger);
  testenv::runUntilIdle();
  EXPECT_EQ(record(), item);
}

TEST_F(UsbLink, RemovalWhileOnBluetoothKeepsTheRecordButForgetsTheHandle) {
  SimulatedMouse mouse(Profile::newProtocolReceiver(kReceiverVid));
  UsbReceiver usb(mouse);
  link();
  usb.plugIn();
  testenv::advance(1.1);
  record()->setDeviceConnectionMode(2);
  auto item = record();
  platform::NotificationCenter::defaultCenter().resetForTesting();
  usb.unplug();
  testenv::runUntilIdle();
  EXPECT_EQ(record(), item);
  EXPECT_EQ(refreshPosts(), 0);
  EXPECT_FALSE(link().deviceRef());
  // A send after the removal goes nowhere and reports nothing.
  bool called = false;
  link().hidRequestWriteDpiNum(2, [&](bool) { called = true; });
  EXPECT_FALSE(called);
}

TEST_F(UsbLink, KeyCodesReachTheDispatcher) {
  SimulatedMouse mouse(Profile::newProtocolReceiver(kReceiverVid));
  UsbReceiver usb(mouse);
  link();
  usb.plugIn();
  testenv::advance(1.1);
  for (uint8_t code : {0x21, 0x22, 0x31, 0x32}) mouse.sendKeyCode(code);
  testenv::runUntilIdle();
  EXPECT_EQ(presses->presses, (std::vector<RecordingPresses::Press>{{21, false}, {22, false}, {31, false}, {32, false}}));
}

TEST_F(UsbLink, FirmwareInterfaceRoutes) {
  SimulatedMouse mouse(Profile::newProtocolReceiver(kReceiverVid));
  UsbReceiver usb(mouse);
  link();
  usb.plugIn();
  testenv::runUntilIdle();
  auto fw = usb.firmwareInterface();

  std::vector<Bytes> started, answers;
  link().otaStartsOpen([&](const Bytes& b) { started.push_back(b); });
  ASSERT_EQ(fw->outputs().size(), 1u);
  EXPECT_EQ(fw->outputs()[0].reportId, 0);
  Bytes start(64, 0);
  start[0] = 0x0A, start[2] = 0x01, start[3] = 0x02;
  EXPECT_EQ(fw->outputs()[0].bytes, start);

  fw->sendInputReport(hex("01 02"));
  testenv::runUntilIdle();
  EXPECT_EQ(started.size(), 1u);
  link().hidOtaUpdateBlock([&](const Bytes& b) { answers.push_back(b); });
  fw->sendInputReport(hex("03 04"));
  testenv::runUntilIdle();
  EXPECT_EQ(started.size(), 1u);  // the answer route takes precedence
  EXPECT_EQ(answers, std::vector<Bytes>{hex("03 04")});

  // The base-address query (9 bytes) goes out as a 64-byte report.
  EXPECT_TRUE(link().otaUpdateWith(hex("5a 09 00 00 00 00 00 00 00")));
  Bytes query = hex("5a 09 00 00 00 00 00 00 00");
  query.resize(64, 0);
  EXPECT_EQ(fw->outputs().back().bytes, query);
  EXPECT_FALSE(link().otaUpdateWith(Bytes(65, 1)));

  // Firmware answers reach the demultiplexer never.
  link().otaBackBlock = nullptr;
  link().otaStartBlock = nullptr;
  fw->sendInputReport(hex("0a 00 00 00 00 21"));
  testenv::runUntilIdle();
  EXPECT_TRUE(presses->presses.empty());
}

TEST_F(UsbLink, FaultPlanOnTheWire) {
  SimulatedMouse mouse(Profile::newProtocolReceiver(kReceiverVid));
  mouse.faults().drop(0);  // the first information answer is lost
  UsbReceiver usb(mouse);
  link();
  usb.plugIn();
  testenv::advance(1.1);
  EXPECT_EQ(record()->deviceNum(), 0);
  link().initDeviceInfo();  // asked again, answered
  testenv::advance(0.1);
  EXPECT_EQ(record()->deviceNum(), 4622);

  mouse.faults().duplicate(2).truncate(3, 4).corrupt(4, 0).delay(5, 0.3);
  mouse.sendKeyCode(0x21);  // packet 2, twice
  mouse.sendKeyCode(0x22);  // packet 3, cut to 4 bytes: dropped
  mouse.sendKeyCode(0x23);  // packet 4, report id flipped: still a code
  mouse.sendKeyCode(0x24);  // packet 5, late
  mouse.sendKeyCode(0x25);
  testenv::runUntilIdle();
  EXPECT_EQ(presses->presses,
            (std::vector<RecordingPresses::Press>{{21, false}, {21, false}, {23, false}, {25, false}}));
  testenv::advance(0.3);
  EXPECT_EQ(presses->presses.back().code, 24);
}

TEST_F(UsbLink, DisconnectMidSpeech) {
  SimulatedMouse mouse(Profile::newProtocolReceiver(kReceiverVid));
  UsbReceiver usb(mouse);
  link();
  usb.plugIn();
  testenv::advance(1.1);
  PcmRecorder rec;
  cdm().pcmAudioCallBack(rec.callback());
  mouse.faults().disconnectAfter = mouse.packetsSent() + 10;
  mouse.speak(simmouse::tone(300, 1.0));
  testenv::advance(1.2);
  EXPECT_EQ(rec.all().size(), 10u * 512);
  EXPECT_FALSE(link().deviceRef());
  EXPECT_EQ(record()->deviceNum(), 0);
}

TEST_F(UsbLink, VendorIdentifierSettingsAreCheckedAndBadOnesNamed) {
  struct Case {
    platform::json value;
    std::optional<uint16_t> want;
    const char* logged;  // "" when quiet
  };
  const Case cases[] = {
      {"0x1d5a", 0x1D5A, ""},
      {"1D5A", 0x1D5A, ""},
      {7514, 7514, ""},
      {"zz", std::nullopt, "is a text"},
      {"12zz", std::nullopt, "is a text"},  // never the leading part alone
      {"65536", std::nullopt, "is a text"},
      {65536, std::nullopt, "is an integer"},
      {-1, std::nullopt, "is an integer"},
      {true, std::nullopt, "is true or false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    platform::Settings::shared().setForTesting({{"usb", {{"receiverVendorId", c.value}}}});
    testenv::clearLog();
    EXPECT_EQ(DeviceVendorIds::receiverVendorId(), c.want);
    DeviceVendorIds::logMissing();
    if (!*c.logged) {
      EXPECT_FALSE(testenv::logContains("usb.receiverVendorId"));
      continue;
    }
    EXPECT_TRUE(testenv::logContains(std::string("\"usb.receiverVendorId\"")));
    EXPECT_TRUE(testenv::logContains(c.logged));
    EXPECT_TRUE(testenv::logContains("no device of that vendor is matched"));
    EXPECT_FALSE(testenv::logContains("missing setting \"usb.receiverVendorId\""));
  }
}

// The shipped udev rule grants access to the receiver's and the Vintaro mouse's
// nodes only: every line names a vendor placeholder and one of the products the
// link takes, and every vendor setting has its line.
TEST(UdevRule, MatchesOnlyTheProductsTheLinkTakes) {
  std::string text;
  ASSERT_TRUE(platform::AppPaths::readFile(platform::AppPaths::resources() / "udev" / "70-orvane-receiver.rules", text));
  char receiver[8], vintaro[8];
  std::snprintf(receiver, sizeof receiver, "%04x", DeviceVendorIds::kReceiverProductId);
  std::snprintf(vintaro, sizeof vintaro, "%04x", DeviceVendorIds::kVintaroProductId);
  std::map<std::string, std::string> vendors;  // placeholder -> product
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    SCOPED_TRACE(line);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, std::regex(R"re(ATTRS\{idVendor\}=="([A-Z_]+)")re")));
    const std::string vendor = m[1];
    ASSERT_TRUE(std::regex_search(line, m, std::regex(R"re(ATTRS\{idProduct\}=="([0-9a-f]{4})")re")));
    vendors[vendor] = m[1];
  }
  EXPECT_EQ(vendors, (std::map<std::string, std::string>{
                         {"RECEIVER_VENDOR_ID", receiver}, {"FIRMWARE_VENDOR_ID", receiver}, {"VINTARO_VENDOR_ID", vintaro}}));
}
