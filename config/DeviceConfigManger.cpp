#include "config/DeviceConfigManger.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "config/CloudDeviceModel.h"
#include "config/CloudFileManager.h"
#include "config/DeviceIdentificationList.h"
#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "foundation/ColorExt.h"
#include "foundation/HRBSqliteOperation.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "platform/numbers.h"

namespace fs = std::filesystem;
using platform::json;

namespace {

constexpr const char* kDefaultSearchEngine = "https://www.baidu.com/s?wd=";
constexpr const char* kDefaultCustomMenu = "my_device,voice_typing,voice_search,text_translation,mkey_set";
constexpr const char* kDefaultTheme = "FF8D1A";
constexpr const char* kTamsorTheme = "0861D4";

// Description members naming the images, in loading order (matches DeviceConfigManger::Image).
constexpr const char* kImageMembers[] = {
    "productImage",   "serviceImage",      "brandImage",     "productBottomImage", "productTypeImage",
    "productMImage",  "productAiImage",    "productTransImage", "titleImage",      "tabImage",
};

// Entries of a folder sorted by name, so the walk does not depend on the file system's order.
std::optional<std::vector<fs::directory_entry>> listFolder(const fs::path& path) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) {
    WL_LOG("Error: %s", ec.message().c_str());
    return std::nullopt;
  }
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string modelFolderName(int64_t model) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%02d", static_cast<int32_t>(model));
  return buffer;
}

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> textMember(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  return platform::jsonString(object, key);
}

// Decodes the whole image, so a truncated or mislabelled file is refused.
// The server's configuration of the model, when one is held.
std::shared_ptr<CloudDeviceModel> server() { return WLUserInfoData::sharedWLUserInfoData().deviceModel(); }

bool isPngImage(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  if (image.width == 0 || image.height == 0 || image.width > 8192 || image.height > 8192) {
    png_image_free(&image);
    return false;
  }
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

}  // namespace

DeviceConfigManger::DeviceConfigManger() {
  // Made off the caller's thread: the catalogue is made on the start road.
  HRBSqliteOperation::shareOperation().createTableInBackgroundWithtableName<DeviceConfigModel>(kTabTable);
}

DeviceConfigManger& DeviceConfigManger::sharedDeviceConfigManger() {
  static DeviceConfigManger* instance = new DeviceConfigManger();
  return *instance;
}

void DeviceConfigManger::getAllDeviceConfigDatas(const std::string& path) {
  DeviceIdentificationList::shared().getAllDeviceConfigDatas(path);
}

const std::vector<json>& DeviceConfigManger::pidList() const { return DeviceIdentificationList::shared().pidList(); }

std::vector<std::string> DeviceConfigManger::uuidList() { return DeviceIdentificationList::uuidList(); }

int64_t DeviceConfigManger::currentDeviceNum() {
  return WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->deviceNum();
}

int64_t DeviceConfigManger::integerValue(const json& value) {
  if (value.is_number()) return platform::checkedInt64(value).value_or(0);
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) {
    // The leading number of the text, as the platform's integer reading takes it.
    const std::string& s = value.get_ref<const std::string&>();
    size_t end = s.find_first_not_of(" \t");
    if (end == std::string::npos) return 0;
    if (s[end] == '-' || s[end] == '+') ++end;
    end = s.find_first_not_of("0123456789", end);
    return platform::checkedInt64(std::string_view(s).substr(0, end)).value_or(0);
  }
  return 0;
}

void DeviceConfigManger::clearHeldDescription() {
  jsonDic_ = json();
  for (auto& image : images_) image.reset();
  imageNames_.clear();
}

void DeviceConfigManger::resetForTesting() {
  clearHeldDescription();
  isLocalFile_ = false;
  webView_.reset();
  heldModel_ = -1;
  tabList_ = json::array();
  HRBSqliteOperation::shareOperation().createTableWithtableName<DeviceConfigModel>(kTabTable);
}

// ---------------------------------------------------------------------------
// Loading

void DeviceConfigManger::listFilesAndDirectoriesAt(const std::string& path) {
  int64_t model = currentDeviceNum();
  // A model without a folder must not answer from the previous model's description.
  if (model != heldModel_) {
    clearHeldDescription();
    heldModel_ = model;
  }
  auto entries = listFolder(path);
  if (!entries) return;
  const std::string wanted = modelFolderName(model);
  for (const auto& entry : *entries) {
    std::error_code ec;
    const std::string name = entry.path().filename().string();
    const std::string full = path + "/" + name;
    auto status = fs::status(full, ec);
    if (ec || !fs::exists(status)) continue;
    if (fs::is_directory(status)) {
      isLocalFile_ = true;
      if (name.substr(0, name.find('.')) == wanted) {
        WL_LOG("Test Directory: %s", name.c_str());
        processTestDirectoryAtPath(full);
      }
      listFilesAndDirectoriesAt(full);
    } else {
      isLocalFile_ = false;
    }
  }
}

void DeviceConfigManger::processTestDirectoryAtPath(const std::string& path) {
  auto entries = listFolder(path);
  if (!entries) return;
  for (const auto& entry : *entries) {
    std::error_code ec;
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    WL_LOG("File: %s", name.c_str());
    processJSONFileAtPath(path + "/" + name, path);
  }
}

void DeviceConfigManger::processJSONFileAtPath(const std::string& path, const std::string& superFile) {
  std::string bytes;
  if (!platform::AppPaths::readFile(path, bytes)) {
    WL_LOG("Failed to read JSON file at path %s, error: %s", path.c_str(), "the file could not be read");
    return;
  }
  rebuildImageNames(superFile);
  if (!endsWith(path, "device.json")) return;
  auto parsed = platform::parseJson(bytes);
  if (!parsed || !parsed->is_object()) {
    // Not a description: every answer falls back to its default.
    WL_LOG("device description is not a JSON object: %s", path.c_str());
    jsonDic_ = json();
    return;
  }
  jsonDic_ = std::move(*parsed);
  loadImages(superFile);
}

void DeviceConfigManger::rebuildImageNames(const std::string& folder) {
  imageNames_.clear();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (endsWith(name, ".png")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  imageNames_ = std::move(names);
}

void DeviceConfigManger::loadImages(const std::string& folder) {
  for (int i = 0; i < kImageCount; ++i) {
    auto file = textMember(jsonDic_, kImageMembers[i]);
    if (!file) continue;
    // A member naming a missing file clears the image.
    if (file->find('/') != std::string::npos || *file == "..") {
      WL_LOG("image name refused: %s", file->c_str());
      images_[i].reset();
      continue;
    }
    images_[i] = getTheImagAccordingToThePath(folder + "/" + *file);
  }
}

// ---------------------------------------------------------------------------
// Answers

std::optional<json> DeviceConfigManger::getDeviceSetting(const std::string& name) const {
  static const std::pair<const char*, const char*> kDefaults[] = {
      {"asr_languageAndAccent", "main"},   {"translation_toLanguage", "en"}, {"getword_tranToLanguage", "en"},
      {"snapshot_tranToLanguage", "en"},   {"search_engine", kDefaultSearchEngine},
      {"mKeyLong_function", "7"},          {"mKeyShort_function", "9"},
  };
  for (const auto& [key, fallback] : kDefaults) {
    if (name != key) continue;
    const json* setting = member(jsonDic_, "setting");
    if (setting && setting->is_object()) {
      if (const json* value = member(*setting, key)) return *value;
    }
    return json(fallback);
  }
  return std::nullopt;
}

std::string DeviceConfigManger::getDeviceSettingText(const std::string& name) const {
  auto value = getDeviceSetting(name);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

json DeviceConfigManger::getButtonsConfigs() const {
  const json* buttons = member(jsonDic_, "buttons");
  return buttons && buttons->is_array() ? *buttons : json::array();
}

int32_t DeviceConfigManger::getKeyDefaultNum(const std::string& name, bool isLong) const {
  int32_t result = -1;
  json buttons = getButtonsConfigs();
  if (!buttons.empty()) {
    for (const auto& entry : buttons) {
      if (textMember(entry, "name") != name) continue;
      const json* value = member(entry, isLong ? "long_default" : "short_default");
      result = value ? static_cast<int32_t>(integerValue(*value)) : 0;
    }
  } else if (name == "m_key") {
    auto value = getDeviceSetting(isLong ? "mKeyLong_function" : "mKeyShort_function");
    result = static_cast<int32_t>(integerValue(value.value_or(json())));
  }
  if (name == "m_key" && result == -1) result = isLong ? 7 : 9;
  if (name == "voice_key" && result == -1) {
    // A model that configures no voice key keeps its long press on voice typing.
    platform::UserDefaults::standard().removeObjectForKey("VoiceKeyLongIndexKey");
    result = 7;
  }
  if (name == "ai_key" && result == -1) {
    // Likewise the AI key's short press stays on the home window.
    platform::UserDefaults::standard().removeObjectForKey("AiKeyShortIndexKey");
    result = isLong ? 7 : 21;
  }
  if (name == "translate_key" && result == -1 && isLong) result = 8;
  return result;
}

int32_t DeviceConfigManger::getAiKeyDefaultNum(bool isLong) const {
  int32_t result = 0;
  for (const auto& entry : getButtonsConfigs()) {
    if (textMember(entry, "name") != "ai_key") continue;
    const json* value = member(entry, isLong ? "long_default" : "short_default");
    result = value ? static_cast<int32_t>(integerValue(*value)) : 0;
  }
  return result;
}

bool DeviceConfigManger::isKeyShortClick() const {
  if (auto cloud = server()) return integerValue(cloud->driverSetting.mKeyShortClick) != 0;
  const json* v = member(jsonDic_, "mKeyShortClick");
  return v && integerValue(*v) == 1;
}

bool DeviceConfigManger::mKeyGoogleEngine() const { return member(jsonDic_, "mKeyGoogleEngine") != nullptr; }

bool DeviceConfigManger::showHiddenTab() const {
  const json* v = member(jsonDic_, "showHiddenTab");
  return v && integerValue(*v) == 1;
}

std::string DeviceConfigManger::getCustomMenu() const {
  if (auto cloud = server()) {
    std::string joined;
    if (cloud->uiSetting.customMenu.is_array()) {
      for (const auto& item : cloud->uiSetting.customMenu) {
        if (!joined.empty()) joined += ",";
        joined += item.is_string() ? item.get<std::string>() : item.dump();
      }
    }
    return joined;
  }
  return textMember(jsonDic_, "customMenu").value_or(kDefaultCustomMenu);
}

std::string DeviceConfigManger::getHiddenMenu() const { return textMember(jsonDic_, "hiddenMenu").value_or(""); }

std::string DeviceConfigManger::getThemeColorName() const {
  if (isTamsor()) return kTamsorTheme;
  if (auto cloud = server()) return cloud->userSetting.backgroundColor;
  auto color = textMember(jsonDic_, "backgroundColor");
  return color && !color->empty() ? *color : kDefaultTheme;
}

platform::ui::Color DeviceConfigManger::getThemeColor() const {
  if (isTamsor()) return ColorExt::colorWithHexString(std::string("#") + kTamsorTheme);
  auto color = textMember(jsonDic_, "backgroundColor");
  if (color && !color->empty()) return ColorExt::colorWithHexString("#" + *color);
  return platform::ui::Color::rgba(1.0, 0.5, 0.0);  // the platform's standard orange
}

std::string DeviceConfigManger::getTitleName() const {
  if (auto cloud = server()) return cloud->driverSetting.titleText.empty() ? "Marlo" : cloud->driverSetting.titleText;
  return textMember(jsonDic_, "titleText").value_or("Marlo");
}

std::string DeviceConfigManger::getTitleColor() const {
  if (auto cloud = server())
    return cloud->driverSetting.titleTextColor.empty() ? kDefaultTheme : cloud->driverSetting.titleTextColor;
  return textMember(jsonDic_, "titleTextColor").value_or(kDefaultTheme);
}

bool DeviceConfigManger::isTamsor() const {
  int64_t model = currentDeviceNum();
  return model == 30 || model == 78 || model == 262;
}

json DeviceConfigManger::getDeviceConfigData() const {
  char name[48];
  snprintf(name, sizeof name, "%ld_device.json", static_cast<long>(currentDeviceNum()));
  std::string bytes;
  if (!platform::AppPaths::readFile(platform::AppPaths::resources() / name, bytes)) return json::object();
  auto parsed = platform::parseJson(bytes);
  return parsed && parsed->is_object() ? *parsed : json::object();
}

std::string DeviceConfigManger::deviceUUID() const {
  std::string uuid;
  const json* ids = member(jsonDic_, "identification");
  if (!ids || !ids->is_array()) return uuid;
  for (const auto& entry : *ids) {
    if (auto text = textMember(entry, "uuid")) uuid = *text;
  }
  return uuid;
}

// ---------------------------------------------------------------------------
// Texts and images

std::string DeviceConfigManger::getDeviceDesc() const {
  if (auto cloud = server()) return cloud->uiSetting.productDesc1;
  return textMember(jsonDic_, "productDesc1").value_or("");
}

std::string DeviceConfigManger::getUserManualUrl() const {
  if (auto cloud = server()) return cloud->uiSetting.userManual;
  const json* manual = member(jsonDic_, "userManual");
  return manual ? textMember(*manual, "zh").value_or("") : "";
}

std::optional<std::string> DeviceConfigManger::getDisplayName() const {
  if (auto cloud = server()) {
    if (cloud->driverSetting.displayName.empty()) return std::nullopt;
    return cloud->driverSetting.displayName;
  }
  const json* names = member(jsonDic_, "displayName");
  if (!names || !names->is_object()) return std::nullopt;
  bool chinese = LanguageManger::sharedLanguageManger().readUILanguageCode() == "zh-Hans";
  return textMember(*names, chinese ? "cn" : "en");
}

std::string DeviceConfigManger::getDeviceImageBase64Str() const {
  if (server()) return CloudFileManager::getDeviceImageCode().value_or("");
  return imageField(kProduct);
}

std::string DeviceConfigManger::getServiceImageBase64Str() const {
  auto builtIn = getImageStr("service_s");
  if (images_[kService]) return *images_[kService];
  return builtIn.value_or("");
}

std::string DeviceConfigManger::getDeviceBrandImageBase64Str() const { return imageField(kBrand); }
std::string DeviceConfigManger::getBottomImageBase64Str() const { return imageField(kBottom); }
std::string DeviceConfigManger::getVoiceImageBase64Str() const { return imageField(kVoice); }
std::string DeviceConfigManger::getMImageBase64Str() const { return imageField(kM); }
std::string DeviceConfigManger::getAiImageBase64Str() const { return imageField(kAi); }
std::string DeviceConfigManger::getTransImageBase64Str() const { return imageField(kTrans); }
std::optional<std::string> DeviceConfigManger::getTitleImage() const { return images_[kTitle]; }

std::optional<std::string> DeviceConfigManger::getTheImagAccordingToThePath(const std::string& path) {
  std::string bytes;
  if (!platform::AppPaths::readFile(path, bytes) || !isPngImage(bytes)) return std::nullopt;
  // The file is already PNG; its bytes go out as they are.
  std::string flat = platform::crypto::base64Encode(platform::crypto::bytesOf(bytes));
  std::string text;
  text.reserve(flat.size() + flat.size() / 32);
  for (size_t i = 0; i < flat.size(); i += 64) {
    if (i > 0) text += "\r\n";
    text.append(flat, i, 64);
  }
  return text;
}

std::optional<std::string> DeviceConfigManger::getImageStr(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return std::nullopt;
  return getTheImagAccordingToThePath((platform::AppPaths::resources() / "images" / (name + ".png")).string());
}
