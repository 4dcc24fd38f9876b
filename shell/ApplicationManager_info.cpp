// Information handlers: DPI labels, language lists, search engines, product and
// device information, images, permissions, the one-key check, log export, update
// check, privacy consent and the feedback mail request.
#include <cmath>
#include <ctime>

#include "config/CloudFileManager.h"
#include "config/DeviceConfigManger.h"
#include "config/LanguageManger.h"
#include "config/WLHttpRequestManager.h"
#include "config/WLUserInfoData.h"
#include "device/DpiManger.h"
#include "foundation/WLAuthorizeManager.h"
#include "platform/audio/audio_input.h"
#include "platform/http/http_client.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "platform/user_defaults.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/permissions.h"
#include "platform/ui/window.h"
#include "platform/ui/workspace.h"
#include "shell/ApplicationManager.h"
#include "shell/LocalHtmlManager.h"
#include "shell/LogRedaction.h"
#include "shell/SendEmailManager.h"

using platform::json;
using Result = ApplicationManager::Result;

namespace {

std::string param(const ApplicationManager::Params& p, const std::string& name) {
  auto it = p.find(name);
  return it == p.end() ? std::string() : it->second;
}

// A search engine's host from the settings; "" (and the missing key logged) without one.
std::string engineHost(const std::string& name) {
  platform::Error error;
  return platform::Settings::shared().require("searchEngines." + name, &error).value_or("");
}

std::string engineAddress(const std::string& name, const std::string& pathAndKey) {
  std::string host = engineHost(name);
  return host.empty() ? std::string() : "https://" + host + pathAndKey;
}

}  // namespace

Result ApplicationManager::getDpiConfig(const std::string&) { return json(DpiManger::sharedDpiManger().getMouseDpiArray()); }

Result ApplicationManager::getLanguageDicList(const std::string& request) {
  auto params = getParamsWithUrlString(request);
  auto& lang = LanguageManger::sharedLanguageManger();
  if (params.count("from")) lang.setAudioLanguage(params["from"]);
  const std::string type = param(params, "type");
  const int kind = type == "asr" ? 2 : type == "trans" ? 3 : 0;
  if (kind == 0) {
    // No list named: an empty list while a text table is loaded, else no result ("").
    const json& table = lang.appLanguages();
    if (!table.is_object() || table.empty()) return std::nullopt;
    return json::array();
  }
  return lang.optionList(lang.getLanguageDicListWith(kind));
}

Result ApplicationManager::getTransFromLanguageDicList(const std::string&) {
  auto& lang = LanguageManger::sharedLanguageManger();
  return lang.optionList(lang.getLanguageDicListWith(4));
}

Result ApplicationManager::getSearchEngineList(const std::string&) {
  auto& lang = LanguageManger::sharedLanguageManger();
  return json::array({{{"name", lang.optionText("百度")}, {"url", engineAddress("baidu", "/s?wd=")}},
                      {{"name", lang.optionText("谷歌")}, {"url", engineAddress("google", "/search?q=")}},
                      {{"name", lang.optionText("雅虎")}, {"url", engineAddress("yahoo", "/search?p=")}},
                      {{"name", "Yandex"}, {"url", engineAddress("yandex", "/search/?text=")}}});
}

Result ApplicationManager::getMkeySearchEngineList(const std::string&) {
  auto& lang = LanguageManger::sharedLanguageManger();
  return json::array({{{"name", lang.optionText("百度")}, {"url", engineHost("baidu")}},
                      {{"name", lang.optionText("谷歌")}, {"url", engineHost("google")}},
                      {{"name", lang.optionText("雅虎")}, {"url", engineHost("yahoo")}},
                      {{"name", lang.optionText("必应")}, {"url", engineHost("bing")}}});
}

Result ApplicationManager::getProductInfo(const std::string&) {
  auto& c = DeviceConfigManger::sharedDeviceConfigManger();
  const bool firstOpened = !platform::UserDefaults::standard().objectForKey("isFirstOpened").has_value();
  return json{{"brandImage", c.getDeviceBrandImageBase64Str()},
              {"device", "v8"},
              {"displayName", "鼠标"},
              {"productDesc1", c.getDeviceDesc()},
              {"userManual", c.getUserManualUrl()},
              {"mKeyShortClick", c.isKeyShortClick()},
              {"buttons", c.getButtonsConfigs().is_array() ? c.getButtonsConfigs() : json::array()},
              {"mKeyGoogleEngine", c.mKeyGoogleEngine()},
              {"isFirstOpened", firstOpened},
              {"hasGuidePage", 1},
              {"backgroundColor", c.getThemeColorName()},
              {"aiThemeColor", c.getThemeColorName()},
              {"appName", "Orvane"},
              {"hiddenMenu", c.getHiddenMenu()},
              {"customMenu", c.getCustomMenu()},
              {"disableFunctions", "function_search_auto_set"}};
}

Result ApplicationManager::getProductInfoV2(const std::string&) {
  const json& config = WLUserInfoData::sharedWLUserInfoData().deviceConfig();
  json out = json::object();
  if (config.is_object()) {
    for (const char* key : {"uiSetting", "userSetting", "driverSetting", "others", "uiPages"})
      out[key] = config.contains(key) ? config[key] : json();
    out["isFirstOpened"] = !platform::UserDefaults::standard().objectForKey("isFirstOpened").has_value();
  }
  return std::nullopt;  // the page gets "data" ""
}

Result ApplicationManager::openSystmSetting(const std::string&) {
  if (platform::ui::Workspace::shared().openURL("x-apple.systempreferences:"))
    WL_LOG("System Preferences opened successfully.");
  else
    WL_LOG("Failed to open System Preferences.");
  return std::nullopt;
}

Result ApplicationManager::checkDeviceStatus(const std::string&) { return json::object(); }

Result ApplicationManager::getOneKeyDetect(const std::string&) {
  using namespace platform::ui;
  int code = 0;
  std::string found;
  auto fail = [&](const char* text, int c) {
    WL_LOG("%s", text);
    found += found.empty() ? text : std::string(", ") + text;
    code = c;
  };
  const int64_t net = WLUserInfoData::sharedWLUserInfoData().netStatus();
  if (net == 0 || net == -1) fail("无网络", 1);
  if (std::dynamic_pointer_cast<platform::NullAudioInputBackend>(platform::AudioInput::backend())) fail("无麦克风设备", 6);
  if (Permissions::microphone() != CaptureAuthorization::authorized) fail("无麦克风访问权限", 7);
  if (!Permissions::accessibilityTrusted(false)) fail("辅助功能权限未开启", 9);
  WL_LOG("one-key check: %s; code %d", found.empty() ? "no failure" : found.c_str(), code);
  checkTimeInterval();
  return json{{"desc", ""}, {"deviceCode", 0}, {"deviceError", code}};
}

void ApplicationManager::checkTimeInterval() {
  const std::string base = WLHttpRequestManager::sharedWLHttpRequestManager().baseUrl();
  if (base.empty()) {
    WL_LOG("server time check skipped: no API host chosen");
    return;
  }
  auto request = platform::HttpRequest::get(base + "/api-product/ipBlack/getClientIpAddress");
  request.timeoutSeconds = 30;
  platform::HttpClient::shared().send(request, [](const platform::HttpResponse& response,
                                                  const std::optional<platform::Error>& error) {
    if (error) return;
    auto date = response.header("Date");
    auto server = date ? platform::httpDate(*date) : std::nullopt;
    if (!server) {
      WL_LOG("Failed to parse server time string.");
      return;
    }
    // The real difference: the header's whole seconds against the fractional now.
    const double skew = platform::Clock::unixNow() - *server;
    if (skew > 120 || skew < -120) {
      WL_LOG("Time interval is greater than 120 seconds. Performing some actions...");
      platform::NotificationCenter::defaultCenter().post("CheckServerTimeInterval");
    }
  });
}

Result ApplicationManager::exportLogs(const std::string&) {
  std::string text;
  platform::AppPaths::readFile(WLUserInfoData::sharedWLUserInfoData().logFilepath(), text);
  text = logredaction::redacted(text);
  auto panel = platform::ui::SavePanel::make();
  panel->allowedFileTypes = {"log"};
  auto* main = platform::ui::WindowServer::shared().mainWindow();
  std::weak_ptr<platform::ui::SavePanel> weak = panel;
  panel->beginSheetModalForWindow(main, [weak, text](int64_t response) {
    auto panel = weak.lock();
    if (!panel || response != platform::ui::ModalResponse::ok || panel->URL().empty()) return;
    std::string path = panel->URL();
    if (path.rfind("file://", 0) == 0) path.erase(0, 7);
    if (!platform::AppPaths::writeFileAtomically(path, text, 0644)) WL_LOG("log export: the file could not be written");
  });
  return std::nullopt;
}

Result ApplicationManager::checkUpdate(const std::string&) {
  if (hooks.checkAppVersion)
    hooks.checkAppVersion([] {});
  else
    WL_LOG("no version check handler: update check skipped");
  return std::nullopt;
}

Result ApplicationManager::getSerialNum(const std::string&) {
  auto record = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  return json{{"model", record->deviceNum()},
              {"serialNum", record->sn().empty() ? std::string("(null)") : record->sn()},
              {"firmwareVer", record->softwareVersion()}};
}

Result ApplicationManager::getQrCode(const std::string&) {
  return json{{"qrCode", DeviceConfigManger::sharedDeviceConfigManger().getServiceImageBase64Str()}};
}

Result ApplicationManager::settingSystemAuthority(const std::string&) {
  using namespace platform::ui;
  // Read without prompting the user.
  return json{{"isOpenBle", Permissions::bluetooth() == BluetoothAuthorization::allowedAlways},
              {"isOpenMic", Permissions::microphone() == CaptureAuthorization::authorized},
              {"isOpenSpe", Permissions::speechRecognition() == SpeechAuthorization::authorized},
              {"isOpenAcc", Permissions::accessibilityTrusted(false)},
              {"isOpenSen", Permissions::screenRecordingAllowed()},
              {"desc", ""}};
}

Result ApplicationManager::openSystemAuthority(const std::string& request) {
  auto params = getParamsWithUrlString(request);
  uint64_t index = 5;
  if (params.count("isOpenMic")) index = 1;
  if (params.count("isOpenBle")) index = 0;
  if (params.count("isOpenSpe")) index = 2;
  if (params.count("isOpenAcc")) index = 3;
  if (params.count("isOpenSen")) index = 4;
  WLAuthorizeManager::openSystemAuthority(index);
  return std::nullopt;
}

Result ApplicationManager::getImageList(const std::string&) {
  auto names = CloudFileManager::getAllImageNames();
  if (names.empty()) names = DeviceConfigManger::sharedDeviceConfigManger().imageNames();
  std::string joined;
  for (const auto& n : names) joined += (joined.empty() ? "" : ",") + n;
  return json{{"imageListName", joined}, {"imageListPath", ""}};
}

Result ApplicationManager::getImage(const std::string& request) {
  auto params = getParamsWithUrlString(request);
  json images = json::array();
  auto& c = DeviceConfigManger::sharedDeviceConfigManger();
  if (params.count("imageListName")) {
    std::string names = params["imageListName"];
    size_t start = 0;
    for (;;) {
      size_t comma = names.find(',', start);
      std::string name = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      std::string data;
      if (name == "service.png") data = c.getServiceImageBase64Str();
      else if (name == "device.png") data = c.getDeviceImageBase64Str();
      else if (name == "brand.png") data = c.getDeviceBrandImageBase64Str();
      images.push_back({{"imageName", name}, {"imageData", data}});
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return json{{"imageArray", images}};
}

Result ApplicationManager::openFilePath(const std::string&) {
  platform::ui::Workspace::shared().openFile(platform::AppPaths::documents().string());
  return std::nullopt;
}

Result ApplicationManager::sendEmail(const std::string& request) {
  auto params = getParamsWithUrlString(request);
  SendEmailManager::sendEmail(param(params, "phoneNum"), param(params, "content"), param(params, "contact"),
                              param(params, "withLog") != "false");
  return std::nullopt;
}

Result ApplicationManager::getPrivateEnableStatus(const std::string&) {
  auto path = (platform::AppPaths::resources() / "privacy" / "bravik_privacy.html").lexically_normal();
  WL_LOG("privacy page %s", path.c_str());
  return json{{"localPrivateUrl", 1}, {"privateStatus", 0}, {"privateUrl", LocalHtmlManager::fileAddress(path.string(), "")}};
}

Result ApplicationManager::setPrivateEnableStatus(const std::string& request) {
  auto params = getParamsWithUrlString(request);
  if (!params.count("privateStatus")) return std::nullopt;
  auto& defaults = platform::UserDefaults::standard();
  defaults.setBool("privateStatus", truthValue(params["privateStatus"]));
  defaults.synchronize();
  platform::NotificationCenter::defaultCenter().post("PrivateStatusCloseNotification");
  return std::nullopt;
}

Result ApplicationManager::postRefreshView(const std::string&) {
  platform::NotificationCenter::defaultCenter().post("RefreshViewNotification");
  return std::nullopt;
}

Result ApplicationManager::postUpgradeFirmware(const std::string&) {
  platform::NotificationCenter::defaultCenter().post("UpgradeFirmwareNotification");
  return std::nullopt;
}

Result ApplicationManager::deviceToken(const std::string&) {
  const std::string& token = WLUserInfoData::sharedWLUserInfoData().userToken();
  return json{{"deviceToken", token.empty() ? std::string("(null)") : token}};
}
