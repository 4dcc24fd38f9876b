// The firmware update window on the simulated mouse: the entry it picks, the
// download it keeps (and the ones it refuses), and whole updates over USB and
// Bluetooth LE against the simulated firmware target, with the routes removed
// and the mouse working again afterwards.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "device/AppUpdateWindowController.h"
#include "foundation/WLSanboxFileManager.h"
#include "platform/http/http_client.h"
#include "platform/ui/window.h"
#include "tests/device/device_fixture.h"
#include "tests/device/firmware_test_rig.h"
#include "tests/support/fakeservers/fake_http_server.h"
#include "tests/support/fakeservers/http_waits.h"
#include "tests/support/fakeservers/services.h"
#include "tests/support/simfirmware/sim_firmware_plug.h"

using firmwaretest::FirmwareRig;
using firmwaretest::makeImage;
using simfirmware::FaultPlan;
namespace ui = platform::ui;

namespace {

std::string text(const std::weak_ptr<ui::TextField>& f) { return f.lock() ? f.lock()->stringValue : "(gone)"; }

std::filesystem::path audioPath(const std::string& name) {
  return *WLSanboxFileManager::sharedManager().getAFilePathBasedOnAFileName(name);
}

void writeImage(const std::string& name, const std::vector<uint8_t>& image) {
  platform::AppPaths::writeFileAtomically(audioPath(name), std::string(image.begin(), image.end()));
}

class FirmwareWindowTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    platform::HttpClient::shared().setCaFile(fakeservers::TestCertificate::loopback().certFile.string());
    std::error_code ec;
    std::filesystem::remove_all(testenv::home() / "Documents" / "Audio", ec);
    home = std::make_shared<ui::Window>(ui::Rect{100, 200, 800, 600}, ui::StyleMask::titled);
    AppUpdateWindowController::homeWindow = [this] { return home; };
  }
  void TearDown() override {
    window.reset();
    AppUpdateWindowController::homeWindow = nullptr;
    OTAManagerTest::sharedManager().resetForTesting();
    DeviceTest::TearDown();
  }

  // The connected record's model, firmware and update list.
  void setRecord(int64_t model, const std::string& version, platform::json list) {
    record()->setDeviceNum(model);
    record()->setSoftwareVersion(version);
    record()->setOtaList(std::move(list));
  }
  static platform::json entry(const std::string& desc, platform::json version, const std::string& url) {
    return {{"Desc", desc}, {"VersionCode", std::move(version)}, {"DownloadURL", url}};
  }

  void openWindow() {
    window = AppUpdateWindowController::create();
    window->showWindow();
    testenv::runUntilIdle();
  }
  // The image at hand in Documents/Audio as the newer firmware of the record's
  // model, the record on the link of `connectionMode`, and the window open.
  void offer(const std::vector<uint8_t>& image, int connectionMode) {
    writeImage("fw.bin", image);
    setRecord(281, "10", {entry("281", 12, "https://127.0.0.1:1/fw.bin")});
    record()->setDeviceConnectionMode(connectionMode);
    openWindow();
  }
  bool visible() { return window->window()->isVisible(); }
  void press() {
    window->sureBtn.lock()->performClick();
  }
  // Until the engine has ended the update (bounded: the first step runs on the
  // firmware thread), then what the last answers set going.
  void runUpdate() {
    platform::RunLoop::main().runUntil(
        [] { return OTAManagerTest::sharedManager().otaStatus() >= OTAManagerTest::kStatusFailed; }, 10.0);
    testenv::runUntilIdle();
  }

  // The window for a newer entry served as `reply` fetches it into Documents/Audio:
  // the whole image, the user's file alone.
  void downloadAndCheck(fakeservers::FakeHttpServer& server, const fakeservers::Reply& reply,
                        const std::vector<uint8_t>& image) {
    server.on("GET", "/fw/fw281.bin", reply);
    setRecord(281, "10", {entry("281", 12, server.url("/fw/fw281.bin"))});
    openWindow();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return window->fileReady(); }, 10.0));
    std::string data;
    ASSERT_TRUE(platform::AppPaths::readFile(audioPath("fw281.bin"), data));
    EXPECT_EQ(data, std::string(image.begin(), image.end()));
    struct stat st {};
    ASSERT_EQ(::stat(audioPath("fw281.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  std::shared_ptr<ui::Window> home;
  std::shared_ptr<AppUpdateWindowController> window;
};

TEST_F(FirmwareWindowTest, TextsAndPlacement) {
  openWindow();
  EXPECT_EQ(text(window->titleLab), "固件升级");
  EXPECT_EQ(text(window->nowLab), "发现新版本");
  EXPECT_EQ(window->sureBtn.lock()->title, "立即升级");
  EXPECT_EQ(window->cancelBtn.lock()->title, "取消");
  EXPECT_TRUE(window->currentLab.lock()->isHidden());
  EXPECT_TRUE(window->currentNumLab.lock()->isHidden());
  EXPECT_EQ(window->sureBtn.lock()->layer.cornerRadius, 10);
  EXPECT_EQ(window->bgView->layer.backgroundColor, ui::Color::white());
  const ui::Rect f = window->window()->frame();
  EXPECT_DOUBLE_EQ(f.midX(), home->frame().midX());
  EXPECT_DOUBLE_EQ(f.midY(), home->frame().midY());
}

TEST_F(FirmwareWindowTest, ChoosesTheNewerEntryForTheModel) {
  struct Case {
    const char* name;
    int64_t model;
    std::string version;
    platform::json list;
    std::optional<std::string> wantUrl;
    std::string wantNum;
  };
  const std::string a = "https://127.0.0.1:1/fw/fw281.bin", b = "https://127.0.0.1:1/fw/later.bin";
  const Case kCases[] = {
      {"newer for 281", 281, "10", {entry("265,281", 12, a)}, a, "12"},
      {"same version", 281, "10", {entry("265,281", 10, a)}, std::nullopt, ""},
      {"version as text", 281, "10", {entry("281", "12", a)}, a, "12"},
      {"the later match wins", 281, "10", {entry("281", 11, a), entry("281", 13, b)}, b, "13"},
      {"text search: 22 in 122", 22, "1", {entry("122", 2, a)}, a, "2"},
      {"other model", 281, "10", {entry("265", 12, a)}, std::nullopt, ""},
      {"no version code", 281, "10", {{{"Desc", "281"}, {"DownloadURL", a}}}, std::nullopt, ""},
      // numbers that do not fit 64 bits are no version, never a cut-off or undefined one
      {"version text too long", 281, "10", {entry("281", "99999999999999999999", a)}, std::nullopt, ""},
      {"version 1e300", 281, "10", {entry("281", 1e300, a)}, std::nullopt, ""},
      {"version above 2^63", 281, "10", {entry("281", 18446744073709551615ull, a)}, std::nullopt, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    setRecord(c.model, c.version, c.list);
    openWindow();
    EXPECT_EQ(window->url(), c.wantUrl);
    EXPECT_EQ(text(window->nowNumLab), c.wantNum);
    if (c.wantUrl) { EXPECT_EQ(window->filePath(), audioPath(c.wantUrl->substr(c.wantUrl->rfind('/') + 1)).string()); }
  }
  // the mouse went away and came back: no entries, the address is kept
  setRecord(281, "10", {entry("281", 12, a)});
  openWindow();
  WLUserInfoData::sharedWLUserInfoData().setMouseInfoItem(nullptr);
  platform::NotificationCenter::defaultCenter().post("RefreshViewNotification");
  testenv::runUntilIdle();
  EXPECT_EQ(window->url(), a);
  EXPECT_EQ(text(window->nowNumLab), "12");
}

TEST_F(FirmwareWindowTest, DownloadsOnceAndKeepsTheFile) {
  fakeservers::FakeHttpServer server(true);
  const auto image = makeImage(5000);
  downloadAndCheck(server, fakeservers::Reply::bytes(std::string(image.begin(), image.end()), "application/octet-stream"),
                   image);
  platform::NotificationCenter::defaultCenter().post("RefreshViewNotification");
  testenv::runUntilIdle();
  EXPECT_EQ(server.count("/fw/fw281.bin"), 1u);  // the file at hand is used
  EXPECT_TRUE(testenv::logContains("document 中已存在此bin文件，无需下载"));
}

TEST_F(FirmwareWindowTest, ACompressedDownloadIsWhole) {
  // Content-Length counts the compressed bytes; the file is the decoded image.
  fakeservers::FakeHttpServer server(true);
  std::vector<uint8_t> image;
  for (int i = 0; i < 128; ++i) {
    const auto block = makeImage(4096);  // repeats: it packs well
    image.insert(image.end(), block.begin(), block.end());
  }
  auto reply = fakeservers::Reply::bytes(fakeservers::gzipBytes(std::string(image.begin(), image.end())),
                                         "application/octet-stream");
  reply.headers.emplace_back("Content-Encoding", "gzip");
  ASSERT_LT(reply.body.size(), image.size());
  downloadAndCheck(server, reply, image);
}

// A download that failed, was refused or has not finished is never flashed: the
// start report does not even go out.
TEST_F(FirmwareWindowTest, NoUpdateWithoutACompleteImage) {
  fakeservers::FakeHttpServer server(true);
  server.on("GET", "/missing.bin", fakeservers::Reply::bytes("not found", "text/plain", 404));
  server.on("GET", "/tiny.bin", fakeservers::Reply::bytes(std::string(100, 'x'), "application/octet-stream"));
  fakeservers::Reply slow = fakeservers::Reply::bytes(std::string(5000, 'x'), "application/octet-stream");
  slow.delaySeconds = 0.5;
  server.on("GET", "/slow.bin", slow);
  FirmwareRig rig(simmouse::Link::usb, simmouse::Profile::newProtocolReceiver(kReceiverVid));

  struct Case {
    const char* name;
    std::string url;
    bool waitForFetch;
  };
  const Case kCases[] = {
      {"error status", server.url("/missing.bin"), true},
      {"implausibly small", server.url("/tiny.bin"), true},
      {"still downloading", server.url("/slow.bin"), false},
      {"not https", "http://127.0.0.1:1/plain.bin", false},
      {"no name in the address", server.url("/fw/"), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t before = server.requests().size();
    setRecord(281, "10", {entry("281", 12, c.url)});
    record()->setDeviceConnectionMode(1);
    openWindow();
    if (c.waitForFetch) {
      platform::RunLoop::main().runUntil([&] { return server.requests().size() > before; }, 10.0);
      ASSERT_TRUE(httpwait::idle());
    }
    EXPECT_FALSE(window->fileReady());
    press();
    testenv::advance(2.0);
    EXPECT_EQ(rig.plug->startReports(), 0);
    EXPECT_EQ(rig.target.commandCount(), 0u);
    EXPECT_TRUE(testenv::logContains("firmware update not started: no complete firmware file"));
  }
  EXPECT_FALSE(std::filesystem::exists(audioPath("missing.bin")));
  EXPECT_FALSE(std::filesystem::exists(audioPath("tiny.bin")));
  EXPECT_TRUE(httpwait::idle());
}

TEST_F(FirmwareWindowTest, UsbUpdateRunsToCompletion) {
  // 100 chunks: 1 query, 2 erases, data 4..103, reboot 104; the reboot's answer is late
  FirmwareRig rig(simmouse::Link::usb, simmouse::Profile::newProtocolReceiver(kReceiverVid),
                  FaultPlan().add(FaultPlan::Kind::NoAnswer, 54));
  const auto image = makeImage(5500);
  offer(image, rig.connectionMode());
  ASSERT_TRUE(window->fileReady());

  press();
  EXPECT_EQ(rig.plug->startReports(), 1);
  platform::RunLoop::main().runUntil([&] { return rig.target.commandCount() >= 54; }, 10.0);
  testenv::runUntilIdle();
  // half-way: data 1..50 answered
  EXPECT_EQ(text(window->progressLab), "50.00%");
  EXPECT_DOUBLE_EQ(window->progressV.lock()->doubleValue, 50.0);
  EXPECT_TRUE(visible());
  testenv::advance(OTAManagerTest::kAnswerTimeout + 1);  // the mouse stopped answering
  EXPECT_EQ(OTAManagerTest::sharedManager().otaStatus(), OTAManagerTest::kStatusFailed);
  EXPECT_TRUE(visible());  // failure: the window stays with its texts
  EXPECT_EQ(text(window->progressLab), "50.00%");
  EXPECT_FALSE(UsbManager::sharedUsbManager().otaBackBlock);

  // the user presses again; this time every answer comes
  press();
  runUpdate();
  EXPECT_EQ(OTAManagerTest::sharedManager().otaStatus(), OTAManagerTest::kStatusDone);
  EXPECT_TRUE(rig.target.imageAccepted());
  EXPECT_TRUE(rig.target.violations().empty());
  EXPECT_EQ(rig.target.flashed(image.size()), image);
  EXPECT_EQ(text(window->progressLab), "升级完成");
  EXPECT_FALSE(visible());
  EXPECT_TRUE(testenv::logContains("WLOTA升级完成"));
  // the routes are gone and the mouse is heard again
  EXPECT_FALSE(UsbManager::sharedUsbManager().otaBackBlock);
  EXPECT_FALSE(UsbManager::sharedUsbManager().otaStartBlock);
  presses->presses.clear();
  rig.mouse.sendKeyCode(0x21);
  testenv::advance(0.5);
  ASSERT_EQ(presses->presses.size(), 1u);
  EXPECT_EQ(presses->presses[0].code, 21);
}

TEST_F(FirmwareWindowTest, UsbCompleteOnlyAfterTheRebootIsAnswered) {
  // 20 chunks: reboot is command 23
  FirmwareRig rig(simmouse::Link::usb, simmouse::Profile::newProtocolReceiver(kReceiverVid),
                  FaultPlan().add(FaultPlan::Kind::NoAnswer, 23));
  offer(makeImage(1100), rig.connectionMode());
  press();
  platform::RunLoop::main().runUntil([&] { return rig.target.commandCount() >= 23; }, 10.0);
  testenv::runUntilIdle();
  EXPECT_EQ(text(window->progressLab), "100.00%");  // last chunk answered, reboot not yet
  testenv::advance(1.5);
  EXPECT_TRUE(visible());
  testenv::advance(OTAManagerTest::kAnswerTimeout);
  EXPECT_EQ(OTAManagerTest::sharedManager().otaStatus(), OTAManagerTest::kStatusFailed);
  EXPECT_EQ(text(window->progressLab), "100.00%");
  EXPECT_TRUE(visible());
}

TEST_F(FirmwareWindowTest, BluetoothUpdateIgnoresStrayNotifications) {
  FirmwareRig rig(simmouse::Link::ble, simfirmware::withFirmwareService(simmouse::Profile::bleFff0()),
                  FaultPlan().add(FaultPlan::Kind::StrayNotification, 1).add(FaultPlan::Kind::StrayNotification, 30));
  ASSERT_TRUE(BluetoothService::sharedManager().OTAWriteCharacteristic());
  const auto image = makeImage(5000);
  offer(image, rig.connectionMode());

  press();
  EXPECT_TRUE(BluetoothService::sharedManager().isOTAWorking());
  runUpdate();
  EXPECT_EQ(OTAManagerTest::sharedManager().otaStatus(), OTAManagerTest::kStatusDone);
  EXPECT_TRUE(rig.target.imageAccepted());
  EXPECT_TRUE(rig.target.violations().empty());
  EXPECT_EQ(rig.target.flashed(image.size()), image);
  EXPECT_EQ(text(window->progressLab), "升级完成");
  EXPECT_FALSE(visible());
  EXPECT_FALSE(BluetoothService::sharedManager().isOTAWorking());
  EXPECT_FALSE(BluetoothManager::sharedBluetoothManager().eventCallBack);
  // writes went to the firmware characteristic with response
  size_t firmwareWrites = 0;
  for (const auto& w : rig.ble->peripheral()->writes())
    if (w.characteristic == platform::bleUuidText(simfirmware::kFirmwareWriteUuid)) {
      ++firmwareWrites;
      EXPECT_TRUE(w.withResponse);
    }
  EXPECT_EQ(firmwareWrites, rig.target.commandCount());
  // the mouse is heard again
  presses->presses.clear();
  rig.mouse.sendKeyCode(0x21);
  testenv::advance(0.5);
  ASSERT_EQ(presses->presses.size(), 1u);
}

TEST_F(FirmwareWindowTest, BluetoothProgress100AloneIsNotComplete) {
  FirmwareRig rig(simmouse::Link::ble, simfirmware::withFirmwareService(simmouse::Profile::bleFff0()),
                  FaultPlan().add(FaultPlan::Kind::Disconnect, 23));  // at the reboot
  offer(makeImage(1100), rig.connectionMode());
  press();
  platform::RunLoop::main().runUntil([&] { return rig.target.commandCount() >= 23; }, 10.0);
  testenv::runUntilIdle();
  EXPECT_EQ(text(window->progressLab), "100.00%");
  EXPECT_TRUE(visible());
  testenv::advance(OTAManagerTest::kAnswerTimeout + 1);
  EXPECT_EQ(OTAManagerTest::sharedManager().otaStatus(), OTAManagerTest::kStatusFailed);
  EXPECT_TRUE(visible());
  EXPECT_EQ(text(window->progressLab), "100.00%");
  EXPECT_FALSE(BluetoothManager::sharedBluetoothManager().eventCallBack);
  EXPECT_TRUE(testenv::logContains("OTA升级出错 ： Code: 10013, response timed out"));
}

TEST_F(FirmwareWindowTest, CancelHidesTheWindowAndTheUpdateGoesOn) {
  FirmwareRig rig(simmouse::Link::usb, simmouse::Profile::newProtocolReceiver(kReceiverVid),
                  FaultPlan().add(FaultPlan::Kind::NoAnswer, 10));
  offer(makeImage(5000), rig.connectionMode());
  EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(AppUpdateWindowController::kCancelKey));
  press();
  platform::RunLoop::main().runUntil([&] { return rig.target.commandCount() >= 10; }, 10.0);
  testenv::runUntilIdle();
  // a second press while it runs changes nothing
  press();
  testenv::runUntilIdle();
  EXPECT_EQ(rig.target.commandCount(), 10u);
  EXPECT_EQ(rig.plug->startReports(), 1);
  EXPECT_TRUE(UsbManager::sharedUsbManager().otaBackBlock);
  window->cancelBtn.lock()->performClick();
  EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(AppUpdateWindowController::kCancelKey));
  EXPECT_FALSE(visible());
  EXPECT_EQ(OTAManagerTest::sharedManager().otaStatus(), OTAManagerTest::kStatusWriting);
}

TEST_F(FirmwareWindowTest, UsbWithoutFirmwareInterfaceDoesNothing) {
  auto profile = simmouse::Profile::newProtocolReceiver(kReceiverVid);
  profile.firmwareVendorId = 0;
  simmouse::SimulatedMouse mouse(profile);
  simmouse::UsbReceiver usb(mouse);
  usb.plugIn();
  UsbManager::sharedUsbManager();
  testenv::advance(3.0);
  offer(makeImage(5000), 1);
  press();
  testenv::advance(2.0);
  EXPECT_EQ(OTAManagerTest::sharedManager().otaStatus(), OTAManagerTest::kStatusStarted);
  EXPECT_FALSE(UsbManager::sharedUsbManager().otaStartBlock);
}

}  // namespace
