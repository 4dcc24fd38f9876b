// The information and hardware handlers through the router, with the page player:
// the one-key check and the server clock, permissions, images, privacy status,
// language lists, log export, the update check, and DPI and the open-address switch
// reaching the simulated mouse over either link.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>

#include "config/WLHttpRequestManager.h"
#include "device/BluetoothService.h"
#include "device/UsbManager.h"
#include "platform/audio/audio_input.h"
#include "platform/settings.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/fakeservers/fake_http_server.h"
#include "tests/support/fakeservers/http_waits.h"
#include "tests/support/simmouse/receiver_rig.h"
#include "tests/support/simmouse/simulated_mouse.h"

using platform::json;
using namespace platform::ui;

namespace {

// An input device is present unless a test takes it away.
struct PresentInput : platform::AudioInputBackend {
  std::unique_ptr<platform::AudioInputQueue> makeQueue(size_t, platform::AudioInputQueue::BufferHandler, platform::Error*) override {
    return nullptr;
  }
  std::unique_ptr<platform::AudioEngineTap> installTap(size_t, platform::AudioEngineTap::FrameHandler, platform::Error*) override {
    return nullptr;
  }
  platform::AudioAuthorization authorization() const override { return platform::AudioAuthorization::Authorized; }
};

class BridgeHandlers : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    platform::AudioInput::setBackend(std::make_shared<PresentInput>());
    WLUserInfoData::sharedWLUserInfoData().setNetStatus(2);
  }
  void TearDown() override {
    platform::AudioInput::setBackend(nullptr);
    ShellTest::TearDown();
  }
};

TEST_F(BridgeHandlers, OneKeyCheckOrderAndLogLine) {
  struct Case {
    const char* name;
    int64_t net;
    bool device, mic, trusted;
    int code;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"all well", 2, true, true, true, 0, {}},
      {"no network", 0, true, true, true, 1, {"无网络"}},
      {"network not determined", -1, true, true, true, 1, {"无网络"}},
      {"no network, accessibility off: 9 not 1", 0, true, true, false, 9, {"无网络", "辅助功能权限未开启"}},
      {"no device and no permission: 7", 2, false, false, true, 7, {"无麦克风设备", "无麦克风访问权限"}},
      {"everything wrong", 0, false, false, false, 9, {"无网络", "无麦克风设备", "无麦克风访问权限", "辅助功能权限未开启"}},
  };
  page(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WLUserInfoData::sharedWLUserInfoData().setNetStatus(c.net);
    platform::AudioInput::setBackend(c.device ? std::make_shared<PresentInput>() : nullptr);
    Permissions::setMicrophone(c.mic ? CaptureAuthorization::authorized : CaptureAuthorization::denied);
    Permissions::setAccessibilityTrusted(c.trusted);
    testenv::clearLog();
    EXPECT_EQ(ask("operation/oneKeyDetect"), (json{{"desc", ""}, {"deviceCode", 0}, {"deviceError", c.code}}));
    std::string all;
    for (const auto& t : c.logged) all += (all.empty() ? "" : ", ") + t;
    EXPECT_TRUE(testenv::logContains("one-key check: " + (all.empty() ? std::string("no failure") : all)));
  }
  EXPECT_EQ(Permissions::accessibilityPrompts(), 0);
}

TEST_F(BridgeHandlers, ServerClockSkew) {
  fakeservers::FakeHttpServer server;
  WLHttpRequestManager::sharedWLHttpRequestManager().setBaseUrl(server.url("/api"));
  // A desktop session's locale: the date's English names must still be read.
  testenv::GermanLocale german;
  ASSERT_TRUE(german.ok()) << german.why;
  page(2);
  auto check = [&](const std::string& date) {
    auto reply = fakeservers::Reply::json(json{{"ip", "127.0.0.1"}});
    reply.headers = {{"Date", date}};
    server.on("GET", "/api/api-product/ipBlack/getClientIpAddress", reply);
    platform::NotificationCenter::defaultCenter().resetForTesting();
    const size_t before = server.requests().size();
    ask("operation/oneKeyDetect");
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return server.requests().size() > before; }, 10));
    EXPECT_TRUE(httpwait::idle());
    return wasPosted("CheckServerTimeInterval");
  };
  struct Case {
    double offset;    // the server's clock runs this far ahead, in whole seconds (as the header has them)
    double fraction;  // of the second "now" is in
    bool posted;
  };
  for (const auto& c : {Case{120, 0, false}, Case{-120, 0, false}, Case{121, 0, true}, Case{-121, 0, true},
                        Case{0, 0.5, false}, Case{-120, 0.5, true}, Case{120, 0.5, false}}) {
    SCOPED_TRACE(testing::Message() << c.offset << " +" << c.fraction);
    // Virtual time moves to the wanted fraction of a second.
    const double now = platform::Clock::unixNow();
    platform::Clock::advanceVirtual(std::fmod(c.fraction - (now - std::floor(now)) + 1, 1.0));
    const time_t t = static_cast<time_t>(std::floor(platform::Clock::unixNow())) + static_cast<time_t>(c.offset);
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    gmtime_r(&t, &tm);
    char date[64];
    std::snprintf(date, sizeof date, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    EXPECT_EQ(check(date), c.posted) << date;
  }
  // A far-off server clock in each of HTTP's three date forms.
  for (const char* date : {"Mon, 07 Dec 2020 10:00:00 GMT", "Monday, 07-Dec-20 10:00:00 GMT", "Mon Dec  7 10:00:00 2020"}) {
    SCOPED_TRACE(date);
    testenv::clearLog();
    EXPECT_TRUE(check(date));
    EXPECT_FALSE(testenv::logContains("Failed to parse server time string."));
  }
  // An unparsable date ends the check with its log line.
  testenv::clearLog();
  EXPECT_FALSE(check("yesterday"));
  EXPECT_TRUE(testenv::logContains("Failed to parse server time string."));
}

TEST_F(BridgeHandlers, PermissionsAreReadWithoutPromptingAndOpenThePane) {
  Permissions::setAccessibilityTrusted(false);
  Permissions::setScreenRecordingAllowed(false);
  page(5);
  EXPECT_EQ(ask("app/systemAuthority"), (json{{"isOpenBle", true}, {"isOpenMic", true}, {"isOpenSpe", true},
                                               {"isOpenAcc", false}, {"isOpenSen", false}, {"desc", ""}}));
  EXPECT_EQ(Permissions::accessibilityPrompts(), 0);
  struct Case {
    const char* query;
    uint64_t index;
  };
  const Case cases[] = {{"isOpenMic=1&isOpenAcc=1", 3}, {"isOpenSen=x&isOpenBle=0", 4}, {"isOpenBle=1", 0},
                        {"isOpenMic=1&isOpenBle=1", 0}, {"isOpenSpe=1", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Workspace::shared().resetForTesting();
    ask(std::string("app/setSystemAuthority?") + c.query);
    testenv::runUntilIdle();
    ASSERT_EQ(Workspace::shared().openedURLs().size(), 1u);
    EXPECT_EQ(Workspace::shared().openedURLs()[0], WLAuthorizeManager::paneAddress(c.index));
  }
  Workspace::shared().resetForTesting();
  ask("app/setSystemAuthority?other=1");
  testenv::runUntilIdle();
  EXPECT_TRUE(Workspace::shared().openedURLs().empty());
}

TEST_F(BridgeHandlers, ImagesAndProductInformation) {
  record()->setDeviceNum(5);
  DeviceConfigManger::sharedDeviceConfigManger().listFilesAndDirectoriesAt(
      (platform::AppPaths::resources() / "DeviceConfigs").string());
  page(0);
  json list = ask("device/getImageList");
  EXPECT_EQ(list["imageListPath"], "");
  EXPECT_NE(list["imageListName"].get<std::string>().find("device.png"), std::string::npos);
  json images = ask("device/getImage?imageListName=service.png,brand.png,other.png");
  ASSERT_EQ(images["imageArray"].size(), 3u);
  auto& c = DeviceConfigManger::sharedDeviceConfigManger();
  EXPECT_EQ(images["imageArray"][0], (json{{"imageName", "service.png"}, {"imageData", c.getServiceImageBase64Str()}}));
  EXPECT_EQ(images["imageArray"][1], (json{{"imageName", "brand.png"}, {"imageData", c.getDeviceBrandImageBase64Str()}}));
  EXPECT_FALSE(c.getDeviceBrandImageBase64Str().empty());
  EXPECT_EQ(images["imageArray"][2]["imageData"], "");
  EXPECT_EQ(ask("device/getImage?x=1"), (json{{"imageArray", json::array()}}));
  json product = ask("device/productInfo");
  EXPECT_EQ(product["brandImage"], c.getDeviceBrandImageBase64Str());
  EXPECT_EQ(product["isFirstOpened"], true);
  EXPECT_EQ(product["disableFunctions"], "function_search_auto_set");
  EXPECT_EQ(ask("app/qrCode"), (json{{"qrCode", c.getServiceImageBase64Str()}}));
  record()->setSn("SN-1");
  EXPECT_EQ(ask("device/serialNum")["serialNum"], "SN-1");
}

TEST_F(BridgeHandlers, LanguageListsAndPrivacy) {
  page(1);
  // "from" is stored even when "type" names no list; without a text table that gives
  // no result, with one an empty list.
  prefs().setAppLanguages(json::object());
  auto data = [&](const std::string& request) {
    auto reply = player_->ask(request);
    return reply ? reply->object["data"] : json("no reply");
  };
  EXPECT_EQ(data("app/langList?type=none&from=en_us"), "");
  EXPECT_EQ(prefs().audioLanguage(), "en_us");
  EXPECT_EQ(data("app/langList"), "");
  prefs().setAppLanguages(json{{"k1", "Auto"}});
  EXPECT_EQ(data("app/langList?type=none"), "[]");
  prefs().setAppLanguages(json::object());
  // The same options, in the same order, labelled in the UI language.
  for (const auto& [request, kind] : {std::pair{"app/langList?type=trans", 3}, {"app/baiduOcrList", 4}}) {
    json answer = ask(request), raw = prefs().getLanguageDicListWith(kind);
    ASSERT_EQ(answer.size(), raw.size()) << request;
    for (size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(answer[i]["value"], raw[i]["value"]) << request;
  }

  ask("device/setPrivateEnableStatus?privateStatus=yes");
  EXPECT_TRUE(defaults().boolForKey("privateStatus"));
  EXPECT_TRUE(wasPosted("PrivateStatusCloseNotification"));
  json status = ask("device/getPrivateEnableStatus");
  EXPECT_EQ(status["privateStatus"], 0);
  EXPECT_EQ(status["localPrivateUrl"], 1);
  EXPECT_EQ(status["privateUrl"], LocalHtmlManager::fileAddress(
                                      (platform::AppPaths::resources() / "privacy" / "bravik_privacy.html").lexically_normal().string(), ""));
  platform::NotificationCenter::defaultCenter().resetForTesting();
  ask("device/setPrivateEnableStatus?other=1");
  EXPECT_FALSE(wasPosted("PrivateStatusCloseNotification"));
}

TEST_F(BridgeHandlers, OptionTextsAreInTheUiLanguage) {
  page(1);
  auto labelOf = [&](const std::string& request, const char* field, const std::string& value) -> std::string {
    for (const auto& item : ask(request))
      if (item.value("value", "") == value) return item.value(field, "");
    return "(no option " + value + ")";
  };
  struct Case {
    const char* ui;
    const char* request;
    const char* field;
    const char* value;
    const char* shown;
  };
  const Case cases[] = {
      {"en", "app/outputMode", "label", "1", "Floating window mode"},
      {"en", "app/langList?type=trans", "text", "en", "English"},
      {"en", "app/langList?type=asr", "text", "main", "Mandarin"},
      {"en", "app/baiduOcrList", "text", "auto", "Auto"},
      {"de", "app/outputMode", "label", "0", "Kompatibilitätsmodus"},
      {"de", "app/langList?type=trans", "text", "en", "Englisch"},
      {"zh-Hans", "app/langList?type=trans", "text", "en", "英语"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ui) + " " + c.request);
    prefs().setUiLanguageCode(c.ui);
    EXPECT_EQ(labelOf(c.request, c.field, c.value), c.shown);
  }
  // The server's texts, when it sent them, come first.
  prefs().setUiLanguageCode("en");
  prefs().setChianLanguages({{"lang_en", "英语"}, {"mode_float", "浮窗模式"}});
  prefs().setAppLanguages({{"lang_en", "English (server)"}, {"mode_float", "Floating (server)"}});
  EXPECT_EQ(labelOf("app/langList?type=trans", "text", "en"), "English (server)");
  EXPECT_EQ(labelOf("app/outputMode", "label", "1"), "Floating (server)");
  EXPECT_EQ(ask("app/mkeySearchEngineList")[3]["name"], "Bing");
  prefs().setChianLanguages(json::object());
  prefs().setAppLanguages(json::object());
}

TEST_F(BridgeHandlers, SearchEnginesComeFromTheSettings) {
  platform::Settings::shared().setForTesting(
      json{{"searchEngines", {{"baidu", "www.baidu.test"}, {"google", "www.google.test"}, {"yahoo", "search.yahoo.test"},
                               {"yandex", "yandex.test"}, {"bing", "www.bing.test"}}}});
  page(1);
  json list = ask("app/searchEngineList");
  EXPECT_EQ(list[0]["url"], "https://www.baidu.test/s?wd=");
  EXPECT_EQ(list[3], (json{{"name", "Yandex"}, {"url", "https://yandex.test/search/?text="}}));
  json mkey = ask("app/mkeySearchEngineList");
  EXPECT_EQ(mkey[3]["url"], "www.bing.test");
  platform::Settings::shared().setForTesting(json::object());
  testenv::clearLog();
  EXPECT_EQ(ask("app/searchEngineList")[1]["url"], "");
  EXPECT_TRUE(testenv::logContains("missing setting \"searchEngines.google\""));
}

TEST_F(BridgeHandlers, LogExportAndUpdateCheck) {
  const auto log = work_ / "run.log";
  platform::AppPaths::writeFileAtomically(log, "hello log\n");
  WLUserInfoData::sharedWLUserInfoData().setLogFilepath(log.string());
  page(2);
  const auto target = work_ / "exported.log";
  DialogScript::answerNextPanel({target.string()});
  ask("app/exportLogs");
  testenv::runUntilIdle();
  std::string text;
  ASSERT_TRUE(platform::AppPaths::readFile(target, text));
  EXPECT_EQ(text, "hello log\n");
  DialogScript::cancelNextPanel();
  std::filesystem::remove(target);
  ask("app/exportLogs");
  testenv::runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(target));

  // The store check is asynchronous: the page is answered before it ends.
  std::function<void()> pending;
  router().hooks.checkAppVersion = [&](std::function<void()> done) { pending = std::move(done); };
  auto r = player_->ask("operation/checkUpdate");
  ASSERT_TRUE(r);
  ASSERT_TRUE(pending);
  pending();
}

TEST_F(BridgeHandlers, LanguageRefetchTakesTheTableAndTellsThePages) {
  fakeservers::FakeHttpServer server;
  WLHttpRequestManager::sharedWLHttpRequestManager().setBaseUrl(server.url("/api"));
  const json table = {{"设置", "Einstellungen"}};
  server.on("GET", "/api/api-product/internationalization/mainAppIdJson",
            fakeservers::Reply::json(json{{"resp_code", "0"}, {"datas", {{"Orvane-H5-Bravik-Destop", table}}}}));
  auto& p = page(1);
  ask("app/setAppSetting?lang=de");
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return wasPosted("RefreshLanguageNotification"); }, 10));
  testenv::runUntilIdle();
  EXPECT_EQ(server.requests().at(0).param("languageCode"), "de");
  EXPECT_EQ(prefs().appLanguages(), table);
  EXPECT_EQ(p.languages().back(), "de");  // the hosted page took the new language

  // Another reply code keeps the table but still tells the pages.
  server.on("GET", "/api/api-product/internationalization/mainAppIdJson", fakeservers::Reply::json(json{{"resp_code", "7"}}));
  platform::NotificationCenter::defaultCenter().resetForTesting();
  ask("app/setAppSetting?lang=ja");
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return wasPosted("RefreshLanguageNotification"); }, 10));
  EXPECT_EQ(prefs().appLanguages(), table);
}

// DPI and the open-address switch reach the mouse over the link in use.
class HardwareSettings : public shelltest::ShellTest {
 protected:
  static constexpr uint16_t kVid = 0x1D5A;
  void SetUp() override {
    ShellTest::SetUp();
    rig.emplace();
  }
  void TearDown() override {
    ShellTest::TearDown();
    rig.reset();
  }
  static size_t urlCommands(const simmouse::SimulatedMouse& m) {
    auto names = m.commandNames();
    return std::count(names.begin(), names.end(), "url");
  }
  std::optional<simmouse::ReceiverRig> rig;
};

TEST_F(HardwareSettings, UsbReceiver) {
  simmouse::Profile profile = simmouse::Profile::newProtocolReceiver(kVid);
  profile.sensorType = 2;
  simmouse::SimulatedMouse mouse(profile);
  simmouse::UsbReceiver usb(mouse);
  usb.plugIn();
  UsbManager::sharedUsbManager();
  testenv::advance(1.5);
  ASSERT_EQ(record()->deviceConnectionMode(), 1);
  page(0);
  json read = ask("device/mouse/hardwareSetting");
  EXPECT_EQ(read["isBlueTooth"], 0);
  EXPECT_EQ(read["iC"], "V 3.5.4");
  EXPECT_EQ(read["enableLight"], -1);
  EXPECT_EQ(read["dpi"], DpiManger::sharedDpiManger().getMouseDpiArray().at(read["dpiIndex"].get<size_t>()));

  json changed = ask("device/mouse/setHardwareSetting?dpi=2400dpi");
  testenv::runUntilIdle();
  EXPECT_EQ(mouse.currentDpi(), 62);
  EXPECT_EQ(changed["dpi"], "2400dpi");
  EXPECT_EQ(changed["dpiIndex"], *DpiManger::sharedDpiManger().getIndexWithDpiString("2400dpi"));

  // A label outside the presets sends nothing and answers index 0.
  json unknown = ask("device/mouse/setHardwareSetting?dpi=9999dpi");
  testenv::runUntilIdle();
  EXPECT_EQ(unknown["dpiIndex"], 0);
  EXPECT_EQ(mouse.currentDpi(), 62);

  // The switch is sent only when it changes.
  const bool current = record()->isOpenDownUrl();
  const size_t before = urlCommands(mouse);
  ask(std::string("device/mouse/setHardwareSetting?enableOpenUrl=") + (current ? "1" : "0"));
  testenv::advance(0.5);
  EXPECT_EQ(urlCommands(mouse), before);
  json flipped = ask(std::string("device/mouse/setHardwareSetting?enableOpenUrl=") + (current ? "0" : "1"));
  testenv::advance(0.5);
  EXPECT_EQ(urlCommands(mouse), before + 1);
  EXPECT_EQ(flipped["enableOpenUrl"], !current);
  EXPECT_EQ(record()->isOpenDownUrl(), !current);
}

TEST_F(HardwareSettings, BluetoothLe) {
  simmouse::Profile profile = simmouse::Profile::bleFff0();
  profile.sensorType = 10;
  simmouse::SimulatedMouse mouse(profile);
  simmouse::BlePeripheralMouse air(mouse);
  air.addToAir();
  BluetoothService::sharedManager();
  testenv::advance(3.0);
  ASSERT_EQ(record()->deviceConnectionMode(), 2);
  page(0);
  EXPECT_EQ(ask("device/mouse/hardwareSetting")["isBlueTooth"], 1);
  ask("device/mouse/setHardwareSetting?dpi=5000");
  testenv::runUntilIdle();
  EXPECT_EQ(mouse.currentDpi(), 131);
  const size_t before = urlCommands(mouse);
  ask(std::string("device/mouse/setHardwareSetting?enableOpenUrl=") + (record()->isOpenDownUrl() ? "0" : "1"));
  testenv::advance(0.5);
  EXPECT_EQ(urlCommands(mouse), before + 1);

  // On no link the record changes and nothing is sent.
  record()->setDeviceConnectionMode(0);
  ask(std::string("device/mouse/setHardwareSetting?enableOpenUrl=") + (record()->isOpenDownUrl() ? "0" : "1"));
  testenv::advance(0.5);
  EXPECT_EQ(urlCommands(mouse), before + 1);
}

}  // namespace

TEST_F(BridgeHandlers, AnUnreadableDatabaseIsToldOnceAndKeptAsItIs) {
  const auto path = HRBSqliteOperation::databasePath();
  HRBSqliteOperation::resetForTesting();
  const std::string noise = "SQLite format 3 is what this is not; " + std::string(4096, '\x5a');
  ASSERT_TRUE(platform::AppPaths::writeFileAtomically(path, noise));
  testenv::clearLog();
  router().resetForTesting();  // opens the keywords' table as at start-up
  testenv::runUntilIdle();
  auto& toast = WLToastManager::sharedWLToastManager();
  ASSERT_TRUE(toast.window() && toast.window()->isVisible());
  EXPECT_EQ(toast.textBtn->title, PLWLocalizedString::plwAppLocalizedString("语音关键词无法读取"));
  EXPECT_TRUE(testenv::logContains("The database " + path.string() + " cannot be read"));

  WLToastManager::resetForTesting();
  EXPECT_EQ(ask("voiceSearch/getKeyWords"), (json{{"array", json::array()}, {"totalNum", 0}}));
  ask("voiceSearch/addKeyWord?keyword=k&keywordType=2&content=https://e.com");
  testenv::runUntilIdle();
  EXPECT_FALSE(WLToastManager::sharedWLToastManager().window() &&
               WLToastManager::sharedWLToastManager().window()->isVisible())
      << "told once";
  std::string after;
  ASSERT_TRUE(platform::AppPaths::readFile(path, after));
  EXPECT_EQ(after, noise);
}
