#include "device/AppUpdateWindowController.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "device/BluetoothManager.h"
#include "device/BluetoothService.h"
#include "device/UsbManager.h"
#include "foundation/WLSanboxFileManager.h"
#include "platform/crypto.h"
#include "platform/http/http_client.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "platform/numbers.h"

namespace ui = platform::ui;

namespace {

constexpr ui::Color kOrange{1.0, 0.584, 0.0, 1.0};
constexpr ui::Color kGray{0.5, 0.5, 0.5, 1.0};

// The value of the leading decimal digits; 0 with none, or when it does not fit.
int64_t wholeNumber(const platform::json& v) {
  if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return 0;
  if (v.is_number()) return platform::checkedInt64(v).value_or(0);
  if (!v.is_string()) return 0;
  const std::string& s = v.get_ref<const std::string&>();
  size_t end = 0;
  while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
  return end ? platform::checkedInt64(std::string_view(s).substr(0, end)).value_or(0) : 0;
}


std::string versionText(const platform::json& v) {
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

bool isHttpsAddress(const std::string& url) {
  if (url.size() < 8) return false;
  std::string scheme = url.substr(0, 8);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

// A firmware image is no longer than the engine takes; the reply is bounded there.
platform::HttpRequest firmwareRequest(const std::string& address) {
  platform::HttpRequest rq = platform::HttpRequest::get(address);
  rq.maxBodyBytes = OTAManagerTest::kMaxImageSize;
  return rq;
}

std::string progressText(float progress) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", static_cast<double>(progress));
  return buf;
}

}  // namespace

std::function<std::shared_ptr<ui::Window>()> AppUpdateWindowController::homeWindow;

AppUpdateWindowController::AppUpdateWindowController() : WindowController(std::string("AppUpdateWindowController")) {}

std::shared_ptr<AppUpdateWindowController> AppUpdateWindowController::create() {
  return std::shared_ptr<AppUpdateWindowController>(new AppUpdateWindowController());
}

AppUpdateWindowController::~AppUpdateWindowController() {
  for (auto id : observers_) platform::NotificationCenter::defaultCenter().removeObserver(id);
}

std::shared_ptr<ui::Window> AppUpdateWindowController::loadWindow() {
  auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 400, 250}, ui::StyleMask::titled | ui::StyleMask::closable);
  auto content = std::make_shared<ui::View>(ui::Rect{0, 0, 400, 250});
  bgView = std::make_shared<ui::View>(content->frame());
  content->addSubview(bgView);  // behind the controls
  auto label = [&](ui::Rect frame) {
    auto t = ui::TextField::labelWithString("");
    t->setFrame(frame);
    t->alignment = ui::TextAlignment::center;
    content->addSubview(t);
    return t;
  };
  auto title = label({20, 200, 360, 24});
  auto now = label({20, 160, 170, 20});
  auto nowNum = label({200, 160, 180, 20});
  auto current = label({20, 134, 170, 20});
  auto currentNum = label({200, 134, 180, 20});
  auto bar = std::make_shared<AppUpdateProgressIndicator>(ui::Rect{40, 100, 320, 12});
  content->addSubview(bar);
  auto progress = label({20, 70, 360, 20});
  std::weak_ptr<AppUpdateWindowController> weak = weak_from_this();
  auto sure = ui::Button::withTitle("", [weak](ui::Control&) {
    if (auto self = weak.lock()) self->updateAction();
  });
  sure->setFrame({220, 20, 120, 32});
  auto cancel = ui::Button::withTitle("", [weak](ui::Control&) {
    if (auto self = weak.lock()) self->cancelAction();
  });
  cancel->setFrame({60, 20, 120, 32});
  content->addSubview(sure);
  content->addSubview(cancel);
  window->setContentView(content);

  titleLab = title;
  nowLab = now;
  nowNumLab = nowNum;
  currentLab = current;
  currentNumLab = currentNum;
  progressV = bar;
  progressLab = progress;
  sureBtn = sure;
  cancelBtn = cancel;
  return window;
}

void AppUpdateWindowController::windowDidLoad() {
  auto w = window();
  if (auto home = homeWindow ? homeWindow() : nullptr) {
    const ui::Rect h = home->frame();
    const ui::Size s = w->frame().size;
    w->setFrameOrigin({h.midX() - s.width / 2, h.midY() - s.height / 2});
  } else {
    w->center();
  }
  init_ui();
  std::weak_ptr<AppUpdateWindowController> weak = weak_from_this();
  for (const char* name : {"RefreshLanguageNotification", "RefreshViewNotification"}) {
    observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        name, [weak](const platform::Notification&) {
          if (auto self = weak.lock()) self->init_ui();
        }));
  }
}

void AppUpdateWindowController::init_ui() {
  auto w = window();
  bgView->wantsLayer = true;
  bgView->layer.backgroundColor = ui::Color::white();
  auto& lang = LanguageManger::sharedLanguageManger();
  if (auto b = sureBtn.lock()) {
    b->wantsLayer = true;
    b->layer.backgroundColor = kOrange;
    b->layer.cornerRadius = 10;
    b->title = lang.codeName("立即升级");
  }
  if (auto b = cancelBtn.lock()) {
    b->wantsLayer = true;
    b->layer.backgroundColor = kGray;
    b->layer.cornerRadius = 10;
    b->title = lang.codeName("取消");
  }
  if (auto t = titleLab.lock()) t->stringValue = lang.codeName("固件升级");
  if (auto t = nowLab.lock()) t->stringValue = lang.codeName("发现新版本");
  if (auto t = currentLab.lock()) t->setHidden(true);
  if (auto t = currentNumLab.lock()) t->setHidden(true);
  if (auto content = w->contentView()) {
    bgView->setFrame(content->frame());
    if (!bgView->superview()) content->addSubview(bgView);
  }
  refreshUI();
}

void AppUpdateWindowController::refreshUI() {
  auto record = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  const platform::json& list = record->otaList();
  const int64_t current = wholeNumber(platform::json(record->softwareVersion()));
  const std::string model = std::to_string(record->deviceNum());
  if (list.is_array()) {
    for (const auto& entry : list) {
      if (!entry.is_object() || !entry.contains("VersionCode")) continue;
      const auto& version = entry["VersionCode"];
      const auto desc = platform::jsonString(entry, "Desc");
      const auto address = platform::jsonString(entry, "DownloadURL");
      if (!(current < wholeNumber(version)) || !desc || desc->find(model) == std::string::npos) continue;
      if (!address) {
        WL_LOG("firmware entry without a download address skipped");
        continue;
      }
      if (url_ != address) fileReady_ = false;
      url_ = *address;
      if (auto t = nowNumLab.lock()) t->stringValue = versionText(version);
    }
  }
  saveFile();
}

void AppUpdateWindowController::saveFile() {
  if (!url_) return;
  const std::string& address = *url_;
  const std::string name = address.substr(address.rfind('/') + 1);
  auto path = WLSanboxFileManager::sharedManager().getAFilePathBasedOnAFileName(name);
  if (!path) return;
  WL_LOG("%s", path->c_str());
  if (filePath_ != path) fileReady_ = false;
  filePath_ = path;

  std::string existing;
  std::error_code ec;
  if (std::filesystem::is_regular_file(*path, ec) && platform::AppPaths::readFile(*path, existing)) {
    std::string why;
    if (OTAManagerTest::isPlausibleImage(platform::crypto::bytesOf(existing), &why)) {
      WL_LOG("document 中已存在此bin文件，无需下载");
      fileReady_ = true;
      return;
    }
    WL_LOG("firmware file at hand refused (%s); fetched anew", why.c_str());
  }
  fileReady_ = false;
  if (downloading_ == path) return;
  if (!isHttpsAddress(address)) {
    WL_LOG("firmware download refused: not an https address");
    return;
  }
  WL_LOG("document 中不存在此bin文件，执行bin下载");
  downloading_ = path;
  std::weak_ptr<AppUpdateWindowController> weak = weak_from_this();
  const std::string target = *path;
  platform::HttpClient::shared().send(
      firmwareRequest(address),
      [weak, target](const platform::HttpResponse& response, const std::optional<platform::Error>& error) {
        auto self = weak.lock();
        if (self && self->downloading_ == target) self->downloading_.reset();
        if (error || response.status < 200 || response.status >= 300) {
          WL_LOG("firmware download failed: %s", error ? error->message.c_str() : std::to_string(response.status).c_str());
          return;
        }
        // A transfer that ends before its announced length fails in the transport
        // (Content-Length counts the bytes on the wire, compressed or not).
        std::string why;
        if (!OTAManagerTest::isPlausibleImage(platform::crypto::bytesOf(response.body), &why)) {
          WL_LOG("firmware download refused: %s (%zu bytes)", why.c_str(), response.body.size());
          return;
        }
        if (!platform::AppPaths::writeFileAtomically(target, response.body, 0600)) {
          WL_LOG("firmware file could not be written");
          return;
        }
        if (self && self->filePath_ == target) self->fileReady_ = true;
      });
}

std::optional<std::vector<uint8_t>> AppUpdateWindowController::readyImage() const {
  if (!filePath_ || !fileReady_) {
    WL_LOG("firmware update not started: no complete firmware file");
    return std::nullopt;
  }
  std::string data;
  if (!platform::AppPaths::readFile(*filePath_, data) || !OTAManagerTest::isPlausibleImage(platform::crypto::bytesOf(data))) {
    WL_LOG("firmware update not started: the firmware file cannot be used");
    return std::nullopt;
  }
  auto bytes = platform::crypto::bytesOf(data);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The routes go when the update ends, so the mouse's packets reach the
// demultiplexer again.
void AppUpdateWindowController::setUpdateRoutesEnded() {
  OTAManagerTest::sharedManager().setUpdateEndedHandler([] {
    BluetoothManager::sharedBluetoothManager().bleEventCallBack(nullptr);
    UsbManager::sharedUsbManager().hidOtaUpdateBlock(nullptr);
    UsbManager::sharedUsbManager().otaStartBlock = nullptr;
  });
}

void AppUpdateWindowController::updateAction(const void*) {
  auto& engine = OTAManagerTest::sharedManager();
  if (engine.isUpdating()) {
    WL_LOG("firmware update not started: one is running");
    return;
  }
  auto image = readyImage();
  if (!image) return;
  if (WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->deviceConnectionMode() == 2) {
    auto& link = BluetoothService::sharedManager();
    auto peripheral = link.discoveredPeripheral();
    auto write = link.OTAWriteCharacteristic();
    auto read = link.OTAReadCharacteristic();
    if (!peripheral || !write || !read) {
      WL_LOG("firmware update not started: the mouse offers no firmware characteristics");
      return;
    }
    link.TestMethodWithState(true);
    engine.setDelegate(weak_from_this());
    engine.setBinData(std::move(*image));
    BluetoothManager::sharedBluetoothManager().bleEventCallBack(
        [](const std::string&, const std::vector<uint8_t>& value) {
          OTAManagerTest::sharedManager()._handleCharacteristicResponseData(value);
        },
        BluetoothService::kOtaReadUuid);
    setUpdateRoutesEnded();
    if (!engine.startUpdateOTA(peripheral, write, read)) {
      engine.setUpdateEndedHandler(nullptr);
      BluetoothManager::sharedBluetoothManager().bleEventCallBack(nullptr);
      link.TestMethodWithState(false);
    }
    return;
  }
  std::weak_ptr<AppUpdateWindowController> weak = weak_from_this();
  UsbManager::sharedUsbManager().otaStartsOpen([weak](const std::vector<uint8_t>& report) {
    if (!report.empty()) {
      WL_LOG("开始OTA升级");
      if (auto self = weak.lock()) self->usbOtaUpdata();
    }
    UsbManager::sharedUsbManager().otaStartBlock = nullptr;
  });
}

void AppUpdateWindowController::usbOtaUpdata() {
  auto& engine = OTAManagerTest::sharedManager();
  if (engine.isUpdating()) return;
  auto image = readyImage();
  if (!image) return;
  engine.setDelegate(weak_from_this());
  engine.setBinData(std::move(*image));
  UsbManager::sharedUsbManager().hidOtaUpdateBlock([](const std::vector<uint8_t>& report) {
    OTAManagerTest::sharedManager()._handleCharacteristicResponseData(report);
  });
  setUpdateRoutesEnded();
  if (!engine.startUpdateOTA(1)) {
    engine.setUpdateEndedHandler(nullptr);
    UsbManager::sharedUsbManager().hidOtaUpdateBlock(nullptr);
  }
}

void AppUpdateWindowController::cancelAction(const void*) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setBool(kCancelKey, true);
  defaults.synchronize();
  window()->orderOut();
}

void AppUpdateWindowController::onOTAUpdateStart(OTAManagerTest&) { WL_LOG("WLOTA准备开始升级"); }

void AppUpdateWindowController::onOTAUpdateStatusDidChange(OTAManagerTest&, float progress) {
  if (auto bar = progressV.lock()) bar->doubleValue = progress;
  if (auto t = progressLab.lock()) t->stringValue = progressText(progress);
}

void AppUpdateWindowController::onOTAUpdateStatusCompletion(OTAManagerTest&) {
  WL_LOG("WLOTA升级完成");
  if (auto t = progressLab.lock()) t->stringValue = "升级完成";
  BluetoothService::sharedManager().TestMethodWithState(false);
  window()->orderOut();
}

void AppUpdateWindowController::onOTAUpdateStatusFailure(OTAManagerTest&, const platform::Error& error) {
  BluetoothService::sharedManager().TestMethodWithState(false);
  WL_LOG("OTA升级出错 ： %s", error.message.c_str());
}
