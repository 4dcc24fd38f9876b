#include "device/DataExt.h"
#include "device_fixture.h"

// What sorting one packet led to.
struct Outcome {
  std::vector<RecordingPresses::Press> presses;
  bool report = false;  // the record was filled
  bool operator==(const Outcome&) const = default;
};

class PacketSorting : public DeviceTest {
 protected:
  Outcome sort(bool ble, const std::string& bytes) {
    presses->presses.clear();
    WLUserInfoData::sharedWLUserInfoData().setMouseInfoItem(nullptr);
    cdm().beginProcessingTheConnectionData(hex(bytes), ble);
    return {presses->presses, record()->deviceConnectionMode() != 0};
  }
};

// A mouse-information report with serial bytes, for the report path.
const char* kReport = "0a 05 00 50 03 00 0e 35 1a 12 12 34 56 78 9a bc";

TEST_F(PacketSorting, Table) {
  struct Case {
    const char* name;
    bool ble;
    const char* hex;
    Outcome want;
  } cases[] = {
      // byte 5 is the key code
      {"voice key down, USB", false, "0a 00 00 00 00 21", {{{21, false}}}},
      {"voice key up, Bluetooth LE", true, "0a 00 00 00 00 22", {{{22, true}}}},
      {"five bytes: dropped", false, "0a 00 00 00 00", {}},
      {"leading zero pair: dropped", true, "00 00 00 50 03 00 0e 35 1a 12 12 34 56 78 9a bc", {}},
      {"0x05 outside the table: code 0", false, "0a 00 00 00 00 05", {{{0, false}}}},
      {"0x1a reads 1: event with code 0", false, "0a 00 00 00 00 1a", {{{0, false}}}},
      {"0x41 search key", false, "0a 00 00 00 00 41", {{{41, false}}}},
      {"0x9f reads 9: event with code 0", false, "0a 00 00 00 00 9f", {{{0, false}}}},
      {"00 01 is no zero pair", false, "00 01 00 00 00 21", {{{21, false}}}},
      {"0x54", true, "0a 00 00 00 00 54", {{{54, true}}}},
      {"byte 5 0x00: report path", false, kReport, {{}, true}},
      {"byte 5 0x0a: report path", false, "0a 05 00 50 03 0a 0e 35 1a 12 12 34 56 78 9a bc", {{}, true}},
      {"byte 5 0xa0: report path", true, "0a 05 00 50 03 a0 0e 35 1a 12 12 34 56 78 9a bc", {{}, true}},
      // Audio beginnings shorter than one frame are broken audio: dropped.
      {"31 bytes beginning 9c 31: dropped", true,
       "9c 31 00 00 00 21 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", {}},
      {"short 0a 01 39: dropped", false, "0a 01 39 00 00 21", {}},
      {"short 9c 33: dropped", true, "9c 33 00 00 00 21", {}},
      {"short 0a 9c: dropped", false, "0a 9c 00 00 00 21", {}},
      {"short ad 00: dropped", true, "ad 00 00 00 00 0a 00 00 00 00 12 34", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sort(c.ble, c.hex), c.want);
  }
}

TEST_F(PacketSorting, EventCodesMoveTheLastPacketFlag) {
  struct Case {
    uint8_t byte;
    int32_t code;
    bool flagAfter;
  } cases[] = {
      {0x22, 22, true}, {0x21, 21, false}, {0x24, 24, true}, {0x23, 23, false}, {0x26, 26, true},
      {0x25, 25, false}, {0x28, 28, true}, {0x27, 27, false}, {0x32, 32, true}, {0x31, 31, false},
      {0x24, 24, true}, {0x41, 41, true},  {0x42, 42, true},  {0x51, 51, false}, {0x28, 28, true},
      {0x43, 43, true}, {0x52, 52, false}, {0x54, 54, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    std::vector<uint8_t> packet{0x0a, 0, 0, 0, 0, c.byte};
    EXPECT_EQ(cdm().getEventWith(packet), c.code);
    EXPECT_EQ(cdm().theLastPcmPack(), c.flagAfter);
  }
  EXPECT_TRUE(testenv::logContains("录音开......"));
  EXPECT_TRUE(testenv::logContains("搜索键单击·····"));
}

TEST_F(PacketSorting, ReportFillsTheRecord) {
  platform::UserDefaults::standard().removePersistentDomain();
  cdm().beginProcessingTheConnectionData(hex("0a 05 00 50 03 00 01 35 1a 12 12 34 56 78 9a bc"), true);
  auto item = record();
  EXPECT_EQ(item->deviceConnectionMode(), 2);
  EXPECT_TRUE(item->isOpenDownUrl());
  EXPECT_DOUBLE_EQ(item->power(), 80);
  EXPECT_EQ(item->dpi(), 3);
  EXPECT_EQ(item->led(), 1);
  EXPECT_EQ(item->type(), 5);
  EXPECT_EQ(item->softwareVersion(), "26");
  EXPECT_EQ(item->sn(), "orva120056789abc");
  EXPECT_EQ(dpi->types, std::vector<int64_t>{5});
  // Bluetooth LE: vid, pid and family untouched.
  EXPECT_EQ(item->vid(), 0);
  EXPECT_EQ(item->devieType(), 0);
  EXPECT_TRUE(testenv::logContains(">> byte[03]设备电量：80 %"));
  EXPECT_TRUE(testenv::logContains(">>> byte[01]长按是否下载：可以下载"));
}

TEST_F(PacketSorting, ModelNumberByProtocol) {
  // Old protocol over USB (manufacturer outside the list, no device held here).
  cdm().beginProcessingTheConnectionData(hex("0a 01 00 50 03 00 0e 35 1a 12 12 34 56 78 9a bc"), false);
  EXPECT_EQ(record()->deviceNum(), 19);
  EXPECT_EQ(record()->type(), 5);

  // New protocol through a held device of a listed manufacturer.
  simmouse::Profile profile = simmouse::Profile::newProtocolReceiver(kReceiverVid);
  profile.manufacturer = "Marlo.AI";
  simmouse::SimulatedMouse mouse(profile);
  simmouse::UsbReceiver usb(mouse);
  usb.plugIn();
  UsbManager::sharedUsbManager();
  testenv::runUntilIdle();
  cdm().beginProcessingTheConnectionData(hex("0a 01 00 50 03 00 0e 35 1a 12 12 34 56 78 9a bc"), false);
  EXPECT_EQ(record()->deviceNum(), 4622);
}

TEST_F(PacketSorting, ReportsWithoutSerialChangeNothing) {
  struct Case {
    const char* name;
    const char* hex;
  } cases[] = {
      {"bytes 10-15 zero", "0a 01 00 50 03 00 0e 35 1a 12 00 00 00 00 00 00"},
      {"ends before byte 10", "0a 01 00 50 03 00 0e 35 1a 12"},
      {"all zero after the first byte", "0a 00 00 00 00 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WLUserInfoData::sharedWLUserInfoData().setMouseInfoItem(nullptr);
    cdm().beginProcessingTheConnectionData(hex(c.hex), true);
    EXPECT_EQ(record()->deviceConnectionMode(), 0);
  }
  testenv::advance(2.0);
  EXPECT_EQ(refreshPosts(), 0);
}

TEST_F(PacketSorting, ShortReportReadsWhatIsThereAndNoSerial) {
  // 12 bytes: serial bytes 10 and 11 only, so no serial text.
  cdm().beginProcessingTheConnectionData(hex("0a 01 00 50 03 00 0e 35 1a 12 12 34"), true);
  EXPECT_EQ(record()->deviceConnectionMode(), 2);
  EXPECT_EQ(record()->dpi(), 3);
  EXPECT_TRUE(record()->sn().empty());
}

TEST_F(PacketSorting, RefreshFollowsEachReportAfterOneSecond) {
  cdm().beginProcessingTheConnectionData(hex(kReport), true);
  testenv::advance(0.5);
  cdm().beginProcessingTheConnectionData(hex(kReport), true);
  EXPECT_EQ(refreshPosts(), 0);
  testenv::advance(0.5);
  EXPECT_EQ(refreshPosts(), 1);
  testenv::advance(0.49);
  EXPECT_EQ(refreshPosts(), 1);
  testenv::advance(0.01);
  EXPECT_EQ(refreshPosts(), 2);
}

TEST_F(PacketSorting, SerialText) {
  EXPECT_EQ(DataExt::getSN(hex("12 34 56 78 9a bc")), "orva120056789abc");
  EXPECT_EQ(DataExt::getSN(hex("ff ff 00 01 02 03")), "orvaff0000010203");
  EXPECT_EQ(DataExt::getSN(hex("12 34 56")), "");
  EXPECT_EQ(ConnectionDataManager::hajkdhaosd(hex("0a 04 a0")), "0a04a0");
  EXPECT_TRUE(ConnectionDataManager::isDataAllZeros({}));
}

class DeviceFamily : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    auto dir = testenv::home() / "family-configs";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "4622");
    platform::AppPaths::writeFileAtomically(
        dir / "4622" / "device.json",
        R"({"identification":[{"vid":"0x1D5A","pid":"ca10","model":"4622","name":"Orvane Receiver","rawdata":"1"}]})");
    DeviceIdentificationList::shared().getAllDeviceConfigDatas(dir.string());
  }
  int64_t familyAfterReport(simmouse::Profile profile) {
    simmouse::SimulatedMouse mouse(profile);
    simmouse::UsbReceiver usb(mouse);
    usb.plugIn();
    UsbManager::sharedUsbManager();
    testenv::advance(1.1);  // the link asks, the mouse answers
    testenv::runUntilIdle();
    int64_t family = record()->devieType();
    usb.unplug();
    testenv::runUntilIdle();
    platform::UserDefaults::standard().removeObjectForKey(WLMouseInfoItem::kDevieTypeKey);
    return family;
  }
};

TEST_F(DeviceFamily, RawAudioOnlyWhenEverythingMatches) {
  simmouse::Profile match = simmouse::Profile::newProtocolReceiver(kReceiverVid);
  EXPECT_EQ(familyAfterReport(match), 6);

  simmouse::Profile otherName = match;
  otherName.product = "Another Receiver";
  EXPECT_EQ(familyAfterReport(otherName), 1);

  simmouse::Profile otherModel = match;
  otherModel.model = 4623;
  EXPECT_EQ(familyAfterReport(otherModel), 1);
}

class VintaroLine : public DeviceTest {};

TEST_F(VintaroLine, SerialReportAndNoEvents) {
  auto dir = testenv::home() / "vintaro";
  std::filesystem::create_directories(dir / "205");
  platform::AppPaths::writeFileAtomically(dir / "205" / "device.json",
                                          R"({"identification":[{"vid":"2B3C","pid":"66","model":205}]})");
  DeviceIdentificationList::shared().getAllDeviceConfigDatas(dir.string());
  simmouse::SimulatedMouse mouse(simmouse::Profile::vintaroMouse(kVintaroVid));
  simmouse::UsbReceiver usb(mouse);
  usb.plugIn();
  UsbManager::sharedUsbManager();
  testenv::advance(1.1);
  EXPECT_EQ(record()->sn(), "04030201-4005");
  EXPECT_EQ(record()->deviceNum(), 205);
  EXPECT_EQ(platform::NotificationCenter::defaultCenter().postedNames().front(), "KeyboardEventNotification");
  testenv::advance(1.0);
  EXPECT_EQ(refreshPosts(), 1);

  // Its key codes end in the serial reader, not at the dispatcher.
  mouse.sendKeyCode(0x21);
  testenv::runUntilIdle();
  EXPECT_TRUE(presses->presses.empty());
  // A report without 0x40 in byte 7 is ignored.
  WLUserInfoData::sharedWLUserInfoData().setMouseInfoItem(nullptr);
  cdm().setVintaRoMouseInfo(hex("0a 00 01 02 03 04 05 41"));
  EXPECT_TRUE(record()->sn().empty());
}
