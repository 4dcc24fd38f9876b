#include "device/HidOrderService.h"
#include "device/WLHidHelper.h"
#include "device_fixture.h"

using Bytes = std::vector<uint8_t>;

class CommandFrames : public DeviceTest {};

TEST_F(CommandFrames, BluetoothBuilders) {
  auto& h = WLHidHelper::sharedManager();
  struct Case {
    const char* name;
    Bytes got;
    const char* want;
  } cases[] = {
      {"device information", h.sendGetBleInfo(), "0a 04 a0 00 00"},
      {"dpi 0x12", h.sendSetDpiNum(0x12), "0a 03 22 12"},
      {"dpi 0x112 keeps the low byte", h.sendSetDpiNum(0x112), "0a 03 22 12"},
      {"paste: left Control + V", h.sendControlV(), "0a 04 a1 01 19"},
      {"return", h.sendEnter(), "0a 05 a1 00 28 03"},
      {"backspace", h.sendDel(), "0a 05 a1 00 2a 03"},
      {"url switch on", h.sendSetURLState(1), "0a 03 23 01"},
      {"led on", h.sendSetLedState(1), "0f 03 21 01"},
      {"random number", h.sendSetRandomNumber(0x1ab), "0f 03 30 ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, hex(c.want));
  }
  EXPECT_TRUE(testenv::logContains("---- ↑ 发送设置dpi:<0a032212>"));
}

TEST_F(CommandFrames, UsbPasteAndLedFollowTheDeviceFamily) {
  struct Case {
    int64_t family;
    const char* paste;
    const char* led;
  } cases[] = {
      // family  paste (m = 01, left Control)  LED on
      {6, "0a 04 a1 01 19", "0a 03 21 01"},
      {1, "0a 04 a1 01 19", "0a 03 21 01"},
      {4, "0a 04 a1 01 19", "0a 03 21 01"},
      {5, "0a 04 83 01 19", "0a a1 01"},
      {3, "0a 04 83 01 19", "0a 03 21 01"},
      {2, "0a a3 01 19", "0a a1 01"},
      {0, "0a a3 01 19", "0a a1 01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    platform::UserDefaults::standard().removeObjectForKey(WLMouseInfoItem::kDevieTypeKey);
    WLUserInfoData::sharedWLUserInfoData().setMouseInfoItem(nullptr);
    if (c.family) record()->setDevieType(c.family);
    EXPECT_EQ(HidOrderService::getCmdAndVOrder(WLHidHelper::kPasteModifier), hex(c.paste));
    EXPECT_EQ(HidOrderService::hidRequestWriteLedOpen(true), hex(c.led));
  }
}

TEST_F(CommandFrames, UsbReportsOnTheWire) {
  simmouse::SimulatedMouse mouse(simmouse::Profile::newProtocolReceiver(kReceiverVid));
  simmouse::UsbReceiver usb(mouse);
  usb.plugIn();
  auto& link = UsbManager::sharedUsbManager();
  testenv::runUntilIdle();
  ASSERT_TRUE(link.deviceRef());
  record()->setDevieType(6);

  std::vector<bool> results;
  auto done = [&](bool ok) { results.push_back(ok); };
  link.hidRequestWriteDpiNum(0x12, done);
  link.hidRequestWriteCmd(WLHidHelper::kPasteModifier, done);
  link.sendEnterClick();
  link.sendDelClick();
  link.sendUrlState(1);
  link.hidRequestWriteLedOpen(false, done);
  EXPECT_EQ(usb.commandReports(), (std::vector<Bytes>{
                                      hex("0a 03 22 12 00 00 00 00"),
                                      hex("0a 04 a1 01 19 00 00 00"),
                                      hex("0a 05 a1 00 28 03 00 00"),
                                      hex("0a 05 a1 00 2a 03 00 00"),
                                      hex("0a 03 23 01 00 00 00 00"),
                                      hex("0a 03 21 00 00 00 00 00"),
                                  }));
  EXPECT_EQ(results, (std::vector<bool>{true, true, true}));
  for (const auto& o : usb.commandInterface()->outputs()) EXPECT_EQ(o.reportId, 0x0A);
}

TEST_F(CommandFrames, UsbSendFailuresReachTheCaller) {
  simmouse::SimulatedMouse mouse(simmouse::Profile::newProtocolReceiver(kReceiverVid));
  simmouse::UsbReceiver usb(mouse);
  usb.plugIn();
  auto& link = UsbManager::sharedUsbManager();
  testenv::runUntilIdle();

  std::vector<bool> results;
  auto done = [&](bool ok) { results.push_back(ok); };
  usb.setFailSends(true);
  link.hidRequestWriteDpiNum(3, done);
  EXPECT_TRUE(testenv::logContains("发送数据失败： <0a03220300000000>"));
  usb.setFailSends(false);
  // A frame longer than the report is refused, not cut.
  link.sendHidData(hex("0a 09 a1 00 00 00 00 00 00"), done);
  EXPECT_EQ(results, (std::vector<bool>{false, false}));
  EXPECT_EQ(usb.commandReports().size(), 1u);  // only the failed DPI report reached the device

  // With no command interface nothing is sent and the completion is not called.
  usb.unplug();
  testenv::runUntilIdle();
  link.hidRequestWriteDpiNum(3, done);
  EXPECT_EQ(results.size(), 2u);
}

TEST_F(CommandFrames, VintaroDeviceInformationRequestFillsTheReport) {
  simmouse::SimulatedMouse mouse(simmouse::Profile::vintaroMouse(kVintaroVid));
  DeviceIdentificationList::shared().resetForTesting();
  simmouse::UsbReceiver usb(mouse);
  // The Vintaro mouse is accepted through the identification list.
  auto dir = testenv::home() / "vintaro-configs" / "205";
  std::filesystem::create_directories(dir);
  platform::AppPaths::writeFileAtomically(dir / "device.json",
                                          R"({"identification":[{"vid":"2b3c","pid":"0x0066","model":205}]})");
  DeviceIdentificationList::shared().getAllDeviceConfigDatas((testenv::home() / "vintaro-configs").string());
  usb.plugIn();
  UsbManager::sharedUsbManager();
  testenv::advance(1.0);
  ASSERT_FALSE(usb.commandReports().empty());
  EXPECT_EQ(usb.commandReports().front(), hex("b5 2d 00 00 00 00 00 00"));
}
