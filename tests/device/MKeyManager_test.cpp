#include "device/MKeyManager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/DeviceConfigManger.h"
#include "config/WLUserInfoData.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "tests/support/resets/device.h"
#include "tests/support/test_env.h"

using platform::json;

namespace {

class MKeyManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::device);
  }
  MKeyManager& keys() { return MKeyManager::sharedMKeyManager(); }
  platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

  void connect(int64_t model, const json& description) {
    auto root = testenv::home() / "mkey-configs";
    std::filesystem::remove_all(root);
    char folder[16];
    snprintf(folder, sizeof folder, "%02d", static_cast<int>(model));
    std::filesystem::create_directories(root / folder);
    platform::AppPaths::writeFileAtomically(root / folder / "device.json", description.dump());
    WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setDeviceNum(model);
    DeviceConfigManger::sharedDeviceConfigManger().listFilesAndDirectoriesAt(root.string());
  }
  void restart() {
    defaults().resetForTesting();
    keys().resetForTesting();
  }
  std::vector<int32_t> all() {
    return {keys().mKeyShort(),     keys().mKeyLong(),     keys().aiKeyShort(), keys().aiKeyLong(),
            keys().voiceKeyShort(), keys().voiceKeyLong(), keys().trKeyShort(), keys().trKeyLong()};
  }
};

TEST_F(MKeyManagerTest, WithoutStoredChoicesEveryKeyTakesTheCatalogueDefault) {
  //                                  M short/long, AI short/long, voice, translate
  EXPECT_EQ(all(), (std::vector<int32_t>{9, 7, 21, 7, 7, 7, -1, 8}));
  connect(5, {{"buttons", {{{"name", "m_key"}, {"long_default", 16}, {"short_default", 33}},
                           {{"name", "ai_key"}, {"long_default", 23}, {"short_default", 19}},
                           {{"name", "voice_key"}, {"long_default", 8}, {"short_default", 7}},
                           {{"name", "translate_key"}, {"long_default", 8}, {"short_default", 9}}}}});
  EXPECT_EQ(all(), (std::vector<int32_t>{33, 16, 19, 23, 7, 8, 9, 8}));
  EXPECT_EQ(keys().openUrl(), "www.baidu.com");
  EXPECT_EQ(keys().mKey_searchEngine(), "www.baidu.com");
  EXPECT_EQ(keys().fileUrl(), "");
  EXPECT_EQ(keys().type(), 7);
}

TEST_F(MKeyManagerTest, ChoicesSurviveARestartAndApplyToTheNextModel) {
  connect(5, {{"buttons", {{{"name", "voice_key"}, {"long_default", 7}}, {{"name", "ai_key"}, {"long_default", 7}}}}});
  keys().setMKeyShort(-1);
  keys().setMKeyLong(16);
  keys().setAiKeyShort(11);
  keys().setAiKeyLong(12);
  keys().setVoiceKeyShort(23);
  keys().setVoiceKeyLong(8);
  keys().setTrKeyShort(24);
  keys().setTrKeyLong(7);
  keys().setOpenUrl("https://example.org/start");
  keys().setMKey_searchEngine("search.example.com");
  keys().setFileUrl("file:///home/user/notes.txt");
  keys().setType(9);
  EXPECT_EQ(defaults().objectForKey("MKeyShortIndexKey"), json(18446744073709551615ull));

  restart();
  connect(12, {{"buttons", {{{"name", "voice_key"}, {"long_default", 7}}, {{"name", "ai_key"}, {"long_default", 7}}}}});
  EXPECT_EQ(all(), (std::vector<int32_t>{-1, 16, 11, 12, 23, 8, 24, 7}));
  EXPECT_EQ(keys().openUrl(), "https://example.org/start");
  EXPECT_EQ(keys().mKey_searchEngine(), "search.example.com");
  EXPECT_EQ(keys().fileUrl(), "file:///home/user/notes.txt");
  EXPECT_EQ(keys().type(), 9);
}

TEST_F(MKeyManagerTest, ModelWithoutVoiceAndAiEntriesKeepsThoseFunctions) {
  keys().setVoiceKeyLong(16);
  keys().setVoiceKeyShort(8);
  keys().setAiKeyShort(16);
  keys().setAiKeyLong(8);
  // Any read of a voice or AI key setting drops the stored choice the model does not allow.
  EXPECT_EQ(keys().voiceKeyShort(), 8);
  EXPECT_EQ(keys().voiceKeyLong(), 7);
  EXPECT_FALSE(defaults().objectForKey("VoiceKeyLongIndexKey"));
  EXPECT_EQ(keys().aiKeyLong(), 8);
  EXPECT_EQ(keys().aiKeyShort(), 21);
  EXPECT_FALSE(defaults().objectForKey("AiKeyShortIndexKey"));
  keys().setVoiceKeyLong(16);
  EXPECT_EQ(keys().voiceKeyLong(), 7);
}

}  // namespace
