#include "config/DeviceConfigManger.h"
#include "config/ScriptHost.h"
#include "device/DpiManger.h"
#include "device/MKeyManager.h"
#include "device/PressEventManager.h"
#include "device_fixture.h"
#include "foundation/PLWLocalizedString.h"
#include "foundation/WLToastManager.h"
#include "platform/ui/workspace.h"

// Everything the dispatcher drove, as one ordered log.
using simmouse::SimulatedMouse;

struct DispatchLog {
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }
};

struct RecordingVoice : PressEventVoice {
  explicit RecordingVoice(DispatchLog& log) : log(log) {}
  DispatchLog& log;
  void setPressType(int32_t t) override { log.add("pressType " + std::to_string(t)); }
  void setIsBluetooth(bool b) override { log.add(b ? "ble" : "usb"); }
  void setKeyType(int32_t k) override { log.add("keyType " + std::to_string(k)); }
  void beginAsr() override { log.add("beginAsr"); }
  void endAsr() override { log.add("endAsr"); }
  void showSpeechView(uint64_t kind) override { log.add("overlay " + std::to_string(kind)); }
  void dismissWithFinishString(const std::string& text) override { log.add("finish " + text); }
  void dismissSpeechView() override { log.add("dismiss"); }
};

struct RecordingActions : PressEventActions {
  explicit RecordingActions(DispatchLog& log) : log(log) {}
  DispatchLog& log;
  void sendEnterWithKeyBoard() override { log.add("return"); }
  void sendDelWithKeyBoard() override { log.add("delete"); }
  void sendLockScreeenKeyBoard() override { log.add("lock"); }
  void sendWindowTabWithKeyBoard() override { log.add("command-tab"); }
  void simulateCombinationKeyEvent() override { log.add("shift-alt-z-x"); }
  void openFile() override { log.add("open file"); }
  void showScreenRegionSelector() override { log.add("screen region"); }
  void closeHomeWindow() override { log.add("close home"); }
};

struct RecordingScripts : ScriptHost {
  std::vector<std::string> scripts;
  void evaluateJavaScript(const std::string& script, Completion) override { scripts.push_back(script); }
};

class PressDispatch : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    pem().setVoice(std::make_shared<RecordingVoice>(log));
    pem().setActions(std::make_shared<RecordingActions>(log));
    cdm().setPressEventHandler(PressEventManager::handler());
    DeviceConfigManger::sharedDeviceConfigManger().setWebView(scripts);
    platform::ui::Workspace::shared().setLaunchesProcesses(false);
    platform::Settings::shared().setForTesting({{"usb", {{"receiverVendorId", "0x1d5a"}}},
                                                {"search", {{"defaultHomePage", "https://search.example/"},
                                                            {"alternativeHomePage", "https://other.example/"}}}});
    mouse = std::make_unique<SimulatedMouse>(simmouse::Profile::newProtocolReceiver(kReceiverVid));
    rig->plugIn(*mouse, simmouse::Link::usb);
    testenv::advance(5.0);  // the mouse arrives; clear of the one-second guard of earlier tests
    // A description that configures every key, so stored choices stand.
    setModel(0, withButtons());
  }
  static platform::json withButtons(platform::json description = platform::json::object()) {
    description["buttons"] = platform::json::array();
    for (const char* key : {"voice_key", "ai_key", "translate_key", "m_key"}) {
      description["buttons"].push_back({{"name", key}, {"long_default", 7}, {"short_default", 11}});
    }
    return description;
  }
  void TearDown() override {
    pem().setVoice(nullptr);
    pem().setActions(nullptr);
    rig->unplug();
    mouse.reset();
    DeviceConfigManger::sharedDeviceConfigManger().setWebView(nullptr);
    DeviceTest::TearDown();
  }
  // The mouse sends the code (41 goes out as byte 0x41) over USB.
  void press(int32_t code) {
    mouse->sendKeyCode(static_cast<uint8_t>((code / 10) * 16 + code % 10));
    testenv::runUntilIdle();
  }
  static PressEventManager& pem() { return PressEventManager::sharedPressEventManager(); }
  static MKeyManager& keys() { return MKeyManager::sharedMKeyManager(); }
  void setModel(int64_t model, platform::json description = nullptr) {
    record()->setDeviceNum(model);
    DeviceConfigManger::sharedDeviceConfigManger().setJsonDic(description);
  }
  // Statistics events sent, by function name.
  std::vector<std::string> statNames() const {
    std::vector<std::string> names;
    for (const auto& s : scripts->scripts) {
      auto at = s.find("\"marlo_stat_function\":\"");
      if (at == std::string::npos) continue;
      at += 23;
      names.push_back(s.substr(at, s.find('"', at) - at));
    }
    return names;
  }
  std::vector<std::string> take() {
    auto out = log.lines;
    log.lines.clear();
    return out;
  }

  DispatchLog log;
  std::unique_ptr<SimulatedMouse> mouse;
  std::shared_ptr<RecordingScripts> scripts = std::make_shared<RecordingScripts>();
};

using Lines = std::vector<std::string>;
std::string finishing() { return "finish " + PLWLocalizedString::plwAppLocalizedString("处理中..."); }
using simmouse::SimulatedMouse;

TEST_F(PressDispatch, HeldKeysBeginAndEndThroughTheSimulatedMouse) {
  struct Key {
    const char* name;
    uint8_t down, up;
    void (MKeyManager::*set)(int32_t);
    bool shortClickMode;
  } keysTable[] = {
      {"voice key", 0x21, 0x22, &MKeyManager::setVoiceKeyLong, false},
      {"AI key", 0x23, 0x24, &MKeyManager::setAiKeyLong, false},
      {"translate key", 0x25, 0x26, &MKeyManager::setTrKeyLong, false},
      {"voice key, recording mode", 0x31, 0x32, &MKeyManager::setVoiceKeyShort, false},
      {"M key, short-click mode", 0x27, 0x28, &MKeyManager::setMKeyLong, true},
  };
  struct Function {
    int32_t number;
    int overlay;
    const char* stat;
  } functions[] = {{7, 0, "语音打字"}, {8, 2, "翻译打字"}, {16, 1, "语音搜索"}, {23, 0, "语音打字提交"}};
  auto code = [](uint8_t byte) { return std::to_string(byte >> 4) + std::to_string(byte & 0xF); };
  for (bool ble : {false, true}) {
    SimulatedMouse keyMouse(ble ? simmouse::Profile::bleFff0() : simmouse::Profile::newProtocolReceiver(kReceiverVid));
    simmouse::UsbReceiver keyUsb(keyMouse);
    simmouse::BlePeripheralMouse air(keyMouse);
    if (ble) {
      air.addToAir();
      BluetoothService::sharedManager();
    } else {
      keyUsb.plugIn();
    }
    testenv::advance(3.0);
    for (const auto& k : keysTable) {
      setModel(0, withButtons({{"mKeyShortClick", k.shortClickMode ? 1 : 0}}));
      for (const auto& f : functions) {
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(f.number) + (ble ? " over Bluetooth LE" : " over USB"));
        (keys().*k.set)(f.number);
        take();
        scripts->scripts.clear();
        keyMouse.sendKeyCode(k.down);
        testenv::advance(0.5);
        keyMouse.sendKeyCode(k.up);
        testenv::advance(0.6);
        EXPECT_EQ(take(), (Lines{"overlay " + std::to_string(f.overlay), "pressType " + code(k.down), ble ? "ble" : "usb",
                                 "keyType " + std::to_string(f.number), "beginAsr", finishing(),
                                 "pressType " + code(k.up), "endAsr"}));
        EXPECT_EQ(statNames(), Lines{f.stat});
      }
    }
  }
}

TEST_F(PressDispatch, ShortFunctions) {
  struct Case {
    int32_t function;
    Lines lines;  // "END" stands for ending a voice input with this code
    std::vector<std::string> opened;
  } cases[] = {
      {11, {"return"}, {}},
      {12, {"delete"}, {}},
      {18, {"command-tab"}, {}},
      {24, {"lock"}, {}},
      {25, {"close home"}, {}},
      {33, {"open file"}, {}},
      {9, {"screen region"}, {}},
      {-1, {"screen region"}, {}},
      {17, {}, {"https://search.example/"}},
      {19, {}, {"https://www.baidu.com"}},
      {7, {"END"}, {}},
      {8, {"END"}, {}},
      {16, {"END"}, {}},
      {10, {}, {}},
      {14, {}, {}},
      {23, {}, {}},
      {32, {}, {}},
  };
  struct Key {
    int32_t code;
    void (MKeyManager::*set)(int32_t);
  } shortKeys[] = {{41, &MKeyManager::setAiKeyShort}, {42, &MKeyManager::setTrKeyShort}, {43, &MKeyManager::setMKeyShort}};
  for (const auto& k : shortKeys) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(k.code) + " with " + std::to_string(c.function));
      platform::ui::Workspace::shared().resetForTesting();
      platform::ui::Workspace::shared().setLaunchesProcesses(false);
      (keys().*k.set)(c.function);
      take();
      press(k.code);
      Lines want = c.lines;
      if (want == Lines{"END"}) want = {"dismiss", "pressType " + std::to_string(k.code), "endAsr"};
      EXPECT_EQ(take(), want);
      EXPECT_EQ(platform::ui::Workspace::shared().openedURLs(), c.opened);
    }
  }
  keys().setAiKeyShort(11);
  // The translate and M keys take their own short functions.
  keys().setTrKeyShort(12);
  keys().setMKeyShort(11);
  press(42);
  press(43);
  EXPECT_EQ(take(), (Lines{"delete", "return"}));

  std::vector<std::string> posted;
  keys().setAiKeyShort(21);
  platform::NotificationCenter::defaultCenter().resetForTesting();
  press(41);
  EXPECT_EQ(platform::NotificationCenter::defaultCenter().postedNames(), Lines{"OpenAppNotification"});

  keys().setAiKeyShort(27);
  press(41);
  keys().setAiKeyShort(31);
  press(41);
  auto commands = platform::ui::Workspace::shared().commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].front(), "gnome-calculator");
  EXPECT_EQ(commands[1].front(), "x-terminal-emulator");
}

TEST_F(PressDispatch, WebAddressFunction) {
  setModel(0);
  keys().setMKeyShort(19);
  keys().setOpenUrl("http://plain.example/x");
  keys().setMKey_searchEngine("engine.example/?q=");
  press(43);
  // With key settings in the description the M key's search address is used.
  setModel(5, withButtons());
  press(43);
  EXPECT_EQ(platform::ui::Workspace::shared().openedURLs(),
            (Lines{"http://plain.example/x", "https://engine.example/?q="}));
}

TEST_F(PressDispatch, OneSecondGuardAndRunningInput) {
  keys().setVoiceKeyLong(7);
  press(21);  // accepted
  press(21);  // running
  EXPECT_TRUE(testenv::logContains("已有1个语音引擎识别中，本个识别取消"));
  double started = pem().startTime();
  press(22);
  take();
  testenv::advance(0.6);
  press(21);  // 0.6 s after the accepted one: refused
  EXPECT_FALSE(pem().hadStart());
  EXPECT_GT(pem().startTime(), started);  // the reference moved
  testenv::advance(0.6);
  press(21);  // 0.6 s after the refused one: refused too
  EXPECT_FALSE(pem().hadStart());
  testenv::advance(1.0);
  press(21);  // 1.0 s after: accepted
  EXPECT_TRUE(pem().hadStart());
  EXPECT_EQ(take(), (Lines{"overlay 0", "pressType 21", "usb", "keyType 7", "beginAsr"}));
}

TEST_F(PressDispatch, ReleaseWithoutInputStillEndsAndReports) {
  keys().setVoiceKeyLong(7);
  press(22);
  EXPECT_EQ(take(), (Lines{"dismiss", "pressType 22", "endAsr"}));
  EXPECT_EQ(statNames().size(), 1u);
}

TEST_F(PressDispatch, ModelRules) {
  keys().setTrKeyLong(8);
  keys().setVoiceKeyLong(7);
  keys().setMKeyShort(11);

  setModel(265);
  press(25);  // translate key's long function, press type 21
  EXPECT_EQ(take(), (Lines{"overlay 2", "pressType 21", "usb", "keyType 8", "beginAsr"}));
  press(26);
  EXPECT_EQ(take(), (Lines{finishing(), "pressType 22", "endAsr"}));
  press(41);  // acts as 43: the M key's short function
  press(42);  // becomes 52: nothing
  EXPECT_EQ(take(), Lines{"return"});
  press(24);  // acts as 28: M key release without short-click mode
  EXPECT_EQ(take(), Lines{"return"});

  setModel(281);
  testenv::advance(2.0);
  press(21);
  press(22);
  EXPECT_EQ(take(), (Lines{"overlay 0", "pressType 21", "usb", "keyType 7", "beginAsr", finishing(),
                           "pressType 22", "endAsr"}));

  for (int64_t model : {292, 2162}) {
    SCOPED_TRACE(model);
    setModel(model);
    WLToastManager::resetForTesting();
    press(31);
    press(32);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(WLToastManager::sharedWLToastManager().hasPendingClose());
    testenv::advance(2.0);
    EXPECT_FALSE(WLToastManager::sharedWLToastManager().hasPendingClose());
  }
  keys().setTrKeyShort(12);
  press(42);  // 2162: hint only
  EXPECT_TRUE(take().empty());
  setModel(292);
  press(42);
  EXPECT_EQ(take(), Lines{"delete"});

  keys().setAiKeyShort(11);
  for (int64_t model : {22, 1058, 2147}) {
    setModel(model);
    press(41);
    EXPECT_EQ(take(), Lines{"shift-alt-z-x"});
  }
}

TEST_F(PressDispatch, MKeyWithoutShortClickMode) {
  setModel(12, withButtons({{"mKeyShortClick", 0}}));
  keys().setMKeyShort(7);
  press(27);
  press(28);
  Lines lines = take();
  EXPECT_EQ(lines.front(), "overlay 0");
  EXPECT_EQ(lines.back(), "endAsr");
  EXPECT_EQ(statNames(), Lines{"语音打字"});

  keys().setMKeyShort(9);
  press(27);
  press(28);
  EXPECT_EQ(take(), Lines{"screen region"});

  scripts->scripts.clear();
  keys().setMKeyShort(11);
  press(27);
  EXPECT_TRUE(take().empty());
  press(28);
  EXPECT_EQ(take(), Lines{"return"});
  ASSERT_EQ(statNames(), Lines{""});
  EXPECT_NE(scripts->scripts[0].find("\"marlo_data_duration\":0.0"), std::string::npos);
}

TEST_F(PressDispatch, MKeyInShortClickMode) {
  setModel(5, withButtons({{"mKeyShortClick", 1}}));
  keys().setMKeyLong(11);
  keys().setMKeyShort(12);
  press(27);
  EXPECT_EQ(take(), (Lines{"overlay 0", "pressType 27", "usb", "keyType 11", "beginAsr"}));
  press(28);
  EXPECT_EQ(take(), (Lines{finishing(), "pressType 28", "endAsr"}));
  press(43);
  EXPECT_EQ(take(), Lines{"delete"});
}

TEST_F(PressDispatch, LostReleaseEndsWithTheLinkAndALaterPressBegins) {
  keys().setVoiceKeyLong(7);
  SimulatedMouse mouse(simmouse::Profile::newProtocolReceiver(kReceiverVid));
  simmouse::UsbReceiver usb(mouse);
  usb.plugIn();
  UsbManager::sharedUsbManager();
  testenv::advance(1.5);
  mouse.sendKeyCode(0x21);
  testenv::runUntilIdle();
  EXPECT_TRUE(pem().hadStart());
  usb.unplug();  // the release never comes
  testenv::runUntilIdle();
  EXPECT_FALSE(pem().hadStart());
  Lines lines = take();
  EXPECT_EQ(lines.back(), "endAsr");

  usb.plugIn();
  testenv::advance(1.5);
  mouse.sendKeyCode(0x21);
  testenv::runUntilIdle();
  EXPECT_TRUE(pem().hadStart());
  EXPECT_EQ(take().back(), "beginAsr");
}

TEST_F(PressDispatch, BluetoothDropEndsOnlyABluetoothInput) {
  keys().setVoiceKeyLong(7);
  pem().setIsBluetooth(false);
  pem().pressEventHandle(21);
  pem().linkDropped(true);
  EXPECT_TRUE(pem().hadStart());
  pem().linkDropped(false);
  EXPECT_FALSE(pem().hadStart());
}

// DPI presets.

class DpiPresets : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    cdm().setDpiPresetHandler(DpiManger::handler());
  }
  static DpiManger& dpiManger() { return DpiManger::sharedDpiManger(); }
  static void setType(int64_t type) {
    platform::UserDefaults::standard().removeObjectForKey(WLMouseInfoItem::kTypeKey);
    WLUserInfoData::sharedWLUserInfoData().setMouseInfoItem(nullptr);
    record()->setType(type);
    dpiManger().setMouseDpiArrayWithType(type);
  }
};

TEST_F(DpiPresets, EveryPresetRoundTripsThroughItsRegisterValue) {
  for (int64_t type = 1; type <= 12; ++type) {
    SCOPED_TRACE(type);
    setType(type);
    auto labels = dpiManger().getMouseDpiArray();
    ASSERT_FALSE(labels.empty());
    for (int64_t i = 0; i < static_cast<int64_t>(labels.size()); ++i) {
      EXPECT_EQ(dpiManger().getIndexWithDpiNum(dpiManger().getDpiNumWithIndex(i)), i);
      EXPECT_EQ(dpiManger().getIndexWithDpiString(labels[i]), i);
    }
  }
}

TEST_F(DpiPresets, Conversions) {
  setType(2);
  EXPECT_EQ(dpiManger().getIndexWithDpiNum(46), 2);
  EXPECT_EQ(dpiManger().getMouseDpiArray()[2], "1600dpi");
  EXPECT_EQ(dpiManger().getDpiNumWithIndex(*dpiManger().getIndexWithDpiString("2400dpi")), 62);
  setType(5);
  EXPECT_EQ(dpiManger().getIndexWithDpiString("1200"), 2);
  EXPECT_EQ(dpiManger().getDpiNumWithIndex(2), 5);
  EXPECT_EQ(dpiManger().getIndexWithDpiNum(5), 2);
  setType(12);
  EXPECT_EQ(dpiManger().getIndexWithDpiNum(16), 0);
  EXPECT_EQ(dpiManger().getIndexWithDpiNum(40), 4);
  EXPECT_EQ(dpiManger().getIndexWithDpiNum(41), 0);
  setType(11);
  EXPECT_EQ(dpiManger().getIndexWithDpiNum(84), 4);
  EXPECT_FALSE(dpiManger().getIndexWithDpiString("9999"));

  // Before any report: the type-1 labels and the record's default type 2.
  dpiManger().resetForTesting();
  platform::UserDefaults::standard().removeObjectForKey(WLMouseInfoItem::kTypeKey);
  WLUserInfoData::sharedWLUserInfoData().setMouseInfoItem(nullptr);
  EXPECT_EQ(dpiManger().getMouseDpiArray(), (std::vector<std::string>{"600", "800", "1000", "1200", "1600"}));
  EXPECT_EQ(dpiManger().getDpiNumWithIndex(4), 4);
  dpiManger().setMouseDpiArrayWithType(6);
  dpiManger().setMouseDpiArrayWithType(0);
  dpiManger().setMouseDpiArrayWithType(13);
  EXPECT_EQ(dpiManger().getMouseDpiArray().size(), 6u);
}

TEST_F(DpiPresets, ReportSelectsTheListAndPresetsReachTheMouseOverBothLinks) {
  // USB: sensor type 6 reported; preset 3 sends 45.
  simmouse::Profile usbProfile = simmouse::Profile::newProtocolReceiver(kReceiverVid);
  usbProfile.sensorType = 6;
  SimulatedMouse usbMouse(usbProfile);
  simmouse::UsbReceiver usb(usbMouse);
  usb.plugIn();
  UsbManager::sharedUsbManager();
  testenv::advance(1.5);
  EXPECT_EQ(dpiManger().getMouseDpiArray().size(), 6u);
  dpiManger().setDpiNumByIndex(3);
  EXPECT_EQ(usbMouse.currentDpi(), 45);

  // Both links (mode 3) still go through USB.
  record()->setDeviceConnectionMode(3);
  dpiManger().setDpiNumByIndex(1);
  EXPECT_EQ(usbMouse.currentDpi(), 23);

  // Bluetooth LE: sensor type 10 reported; preset 4 sends 131.
  simmouse::Profile bleProfile = simmouse::Profile::bleFff0();
  bleProfile.sensorType = 10;
  SimulatedMouse bleMouse(bleProfile);
  simmouse::BlePeripheralMouse air(bleMouse);
  air.addToAir();
  BluetoothService::sharedManager();
  testenv::advance(3.0);
  ASSERT_EQ(record()->deviceConnectionMode(), 2);
  EXPECT_EQ(dpiManger().getMouseDpiArray().back(), "5000");
  dpiManger().setDpiNumByIndex(4);
  EXPECT_EQ(bleMouse.currentDpi(), 131);
  EXPECT_EQ(usbMouse.currentDpi(), 23);
}

TEST_F(DpiPresets, EveryTypeReachesTheMouseOverEitherLink) {
  SimulatedMouse usbMouse(simmouse::Profile::newProtocolReceiver(kReceiverVid));
  simmouse::UsbReceiver usb(usbMouse);
  usb.plugIn();
  UsbManager::sharedUsbManager();
  SimulatedMouse bleMouse(simmouse::Profile::bleFff0());
  simmouse::BlePeripheralMouse air(bleMouse);
  air.addToAir();
  BluetoothService::sharedManager();
  testenv::advance(3.0);
  for (int64_t mode : {1, 2}) {
    SimulatedMouse& mouse = mode == 2 ? bleMouse : usbMouse;
    for (int64_t type = 1; type <= 12; ++type) {
      setType(type);
      record()->setDeviceConnectionMode(mode);
      auto labels = dpiManger().getMouseDpiArray();
      for (int64_t i = 0; i < static_cast<int64_t>(labels.size()); ++i) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " type " + std::to_string(type) + " " + labels[i]);
        dpiManger().setDpiNumByIndex(*dpiManger().getIndexWithDpiString(labels[i]));
        EXPECT_EQ(mouse.currentDpi(), dpiManger().getDpiNumWithIndex(i));
        // The mouse reports the value back; it shows the same preset.
        EXPECT_EQ(dpiManger().getIndexWithDpiNum(mouse.currentDpi()), i);
      }
    }
  }
}
