// Shared set-up of the configuration tests: fresh platform state, an empty device
// record, fresh catalogue and preferences, and small fixture description folders.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/DeviceConfigManger.h"
#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "platform/json.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "tests/support/resets/config.h"
#include "tests/support/test_env.h"

namespace configtest {

inline std::filesystem::path shippedConfigs() { return platform::AppPaths::resources() / "DeviceConfigs"; }

inline void setModel(int64_t model, const std::string& sn = "orva0a00b1c2d3e4") {
  auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  item->setDeviceNum(model);
  item->setSn(sn);
}

// A PNG of w x h pixels of one grey level.
inline std::string makePng(int w, int h, uint8_t grey = 0x80) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h, grey);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::setLanguage("zh_CN.UTF-8");
    testenv::resetLayers(testenv::upTo::config);
    root_ = testenv::home() / "fixtures" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }

  // Writes <root>/<folder>/device.json and returns the folder.
  std::filesystem::path writeDescription(const std::string& folder, const platform::json& description) {
    auto dir = root_ / folder;
    std::filesystem::create_directories(dir);
    platform::AppPaths::writeFileAtomically(dir / "device.json", description.dump());
    return dir;
  }
  void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    platform::AppPaths::writeFileAtomically(file, bytes);
  }

  // Loads `description` as the connected model's.
  void loadDescription(int64_t model, const platform::json& description) {
    setModel(model);
    char name[16];
    snprintf(name, sizeof name, "%02d", static_cast<int>(model));
    writeDescription(name, description);
    catalogue().listFilesAndDirectoriesAt(root_.string());
  }

  DeviceConfigManger& catalogue() { return DeviceConfigManger::sharedDeviceConfigManger(); }
  LanguageManger& prefs() { return LanguageManger::sharedLanguageManger(); }
  platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

  // A program restart as far as the stores go: the defaults file is read again and
  // the values held from creation are reread.
  void restart() {
    defaults().resetForTesting();
    prefs().resetForTesting();
  }

  std::filesystem::path root_;
};

}  // namespace configtest
