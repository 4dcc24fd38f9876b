// Fuzzes the reading of a model's description "DeviceConfigs/<model>/device.json":
// the identification list (DeviceIdentificationList) and the catalogue's walk and
// answers (DeviceConfigManger). The input is written as the connected model's
// device.json in a temporary resource folder, next to a real product image.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../fuzz_env.h"
#include "config/DeviceConfigManger.h"
#include "config/DeviceIdentificationList.h"

namespace fs = std::filesystem;

namespace {

fs::path configs, folder;

void setUp() {
  fs::path home = fuzzenv::setUpHome();
  configs = home / "resources" / "DeviceConfigs";
  folder = configs / "00";  // the model without a device record
  fs::create_directories(folder);
  fs::copy_file(fs::path(ORVANE_SOURCE_RESOURCES) / "DeviceConfigs" / "12" / "device.png", folder / "device.png");
  setenv("ORVANE_RESOURCES", (home / "resources").c_str(), 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  {
    std::ofstream out(folder / "device.json", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  auto& ids = DeviceIdentificationList::shared();
  ids.resetForTesting();
  ids.getAllDeviceConfigDatas(configs.string());
  for (const auto& entry : ids.pidList()) {
    auto vid = DeviceIdentificationList::hexIdentifier(entry, "vid");
    auto pid = DeviceIdentificationList::hexIdentifier(entry, "pid");
    if (vid && pid && !DeviceIdentificationList::entryMatches(entry, *vid, *pid)) std::abort();
    (void)DeviceIdentificationList::entryModel(entry);
    (void)DeviceIdentificationList::entrySendsRawAudio(entry);
  }

  auto& catalogue = DeviceConfigManger::sharedDeviceConfigManger();
  catalogue.listFilesAndDirectoriesAt(configs.string());
  for (const char* name : {"asr_languageAndAccent", "translation_toLanguage", "getword_tranToLanguage",
                           "snapshot_tranToLanguage", "search_engine", "mKeyLong_function", "mKeyShort_function"}) {
    if (!catalogue.getDeviceSetting(name)) std::abort();
    (void)catalogue.getDeviceSettingText(name);
  }
  for (const char* key : {"m_key", "voice_key", "ai_key", "translate_key"}) {
    (void)catalogue.getKeyDefaultNum(key, true);
    (void)catalogue.getKeyDefaultNum(key, false);
  }
  (void)catalogue.getAiKeyDefaultNum(true);
  (void)catalogue.isKeyShortClick();
  (void)catalogue.mKeyGoogleEngine();
  (void)catalogue.showHiddenTab();
  (void)catalogue.getCustomMenu();
  (void)catalogue.getHiddenMenu();
  (void)catalogue.getThemeColor();
  (void)catalogue.getTitleName();
  (void)catalogue.getTitleColor();
  (void)catalogue.deviceUUID();
  (void)catalogue.getDeviceDesc();
  (void)catalogue.getUserManualUrl();
  (void)catalogue.getDisplayName();
  (void)catalogue.getDeviceImageBase64Str();
  (void)catalogue.getTitleImage();
  (void)catalogue.getLocalTabModels();
  (void)catalogue.getUrl("https://partner.example.com/page", std::nullopt);
  catalogue.resetForTesting();
  return 0;
}
