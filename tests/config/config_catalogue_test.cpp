#include "tests/config/config_fixture.h"

#include "config/CloudDeviceModel.h"
#include "config/DeviceIdentificationList.h"
#include "foundation/ColorExt.h"
#include "platform/crypto.h"

using platform::json;
using namespace configtest;

namespace {

class CatalogueTest : public ConfigTest {};

TEST_F(CatalogueTest, FolderOfAModelIsItsTwoDigitNumberUpToTheFirstDot) {
  // Each folder's description names itself in "titleText"; the last folder loaded wins.
  struct Case {
    const char* folder;
    int64_t model;
    bool loads;
  } cases[] = {
      {"05", 5, true}, {"05.beta", 5, true}, {"5", 5, false}, {"group/05", 5, true},
      {"30", 30, true}, {"262", 262, true}, {"062", 62, false}, {"300", 30, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    SetUp();
    writeDescription(c.folder, {{"titleText", c.folder}});
    setModel(c.model);
    catalogue().listFilesAndDirectoriesAt(root_.string());
    EXPECT_EQ(catalogue().getTitleName(), c.loads ? c.folder : "Marlo");
  }
}

TEST_F(CatalogueTest, WithoutDescriptionEveryAnswerIsItsDefault) {
  EXPECT_TRUE(catalogue().jsonDic().is_null());
  EXPECT_EQ(catalogue().getDeviceSetting("asr_languageAndAccent"), json("main"));
  for (const char* name : {"translation_toLanguage", "getword_tranToLanguage", "snapshot_tranToLanguage"})
    EXPECT_EQ(catalogue().getDeviceSetting(name), json("en")) << name;
  EXPECT_EQ(catalogue().getDeviceSetting("mKeyLong_function"), json("7"));
  EXPECT_EQ(catalogue().getDeviceSetting("mKeyShort_function"), json("9"));
  EXPECT_EQ(catalogue().getDeviceSettingText("search_engine"), "https://www.baidu.com/s?wd=");
  EXPECT_FALSE(catalogue().getDeviceSetting("unknown_setting"));
  EXPECT_EQ(catalogue().getCustomMenu(), "my_device,voice_typing,voice_search,text_translation,mkey_set");
  EXPECT_EQ(catalogue().getHiddenMenu(), "");
  EXPECT_EQ(catalogue().getThemeColorName(), "FF8D1A");
  EXPECT_EQ(catalogue().getTitleColor(), "FF8D1A");
  EXPECT_FALSE(catalogue().isKeyShortClick());
  EXPECT_FALSE(catalogue().mKeyGoogleEngine());
  EXPECT_FALSE(catalogue().showHiddenTab());
  EXPECT_EQ(catalogue().deviceUUID(), "");
  EXPECT_EQ(catalogue().getDeviceDesc(), "");
  EXPECT_EQ(catalogue().getUserManualUrl(), "");
  EXPECT_FALSE(catalogue().getDisplayName());
  EXPECT_EQ(catalogue().getDeviceConfigData(), json::object());
}

TEST_F(CatalogueTest, SettingAnswersOnlyKnownNames) {
  loadDescription(5, {{"setting", {{"asr_languageAndAccent", "en_us"}, {"other", "x"}}}});
  EXPECT_EQ(catalogue().getDeviceSetting("asr_languageAndAccent"), json("en_us"));
  EXPECT_EQ(catalogue().getDeviceSetting("translation_toLanguage"), json("en"));
  EXPECT_FALSE(catalogue().getDeviceSetting("other"));
}

TEST_F(CatalogueTest, KeyDefaultsFromButtonsOrSettings) {
  struct Case {
    const char* name;
    json description;
    const char* key;
    int32_t longDefault, shortDefault;
  } cases[] = {
      {"m_key without short_default", {{"buttons", {{{"name", "m_key"}, {"long_default", 16}}}}}, "m_key", 16, 0},
      {"texts are read as integers", {{"buttons", {{{"name", "m_key"}, {"long_default", "23"}, {"short_default", "17"}}}}},
       "m_key", 23, 17},
      {"last matching entry wins",
       {{"buttons", {{{"name", "ai_key"}, {"long_default", 7}, {"short_default", 7}},
                     {{"name", "ai_key"}, {"long_default", 16}, {"short_default", 11}}}}},
       "ai_key", 16, 11},
      {"buttons without m_key ignore setting",
       {{"buttons", {{{"name", "ai_key"}, {"long_default", 7}}}}, {"setting", {{"mKeyLong_function", "16"}}}},
       "m_key", 7, 9},
      {"empty buttons read setting", {{"setting", {{"mKeyLong_function", "16"}, {"mKeyShort_function", "33"}}}},
       "m_key", 16, 33},
      {"no m_key anywhere", json::object(), "m_key", 7, 9},
      {"no translate_key", json::object(), "translate_key", 8, -1},
      {"no ai_key", json::object(), "ai_key", 7, 21},
      {"no voice_key", json::object(), "voice_key", 7, 7},
      {"unknown key", json::object(), "wheel_key", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    loadDescription(5, c.description);
    EXPECT_EQ(catalogue().getKeyDefaultNum(c.key, true), c.longDefault);
    EXPECT_EQ(catalogue().getKeyDefaultNum(c.key, false), c.shortDefault);
  }
}

TEST_F(CatalogueTest, ModelWithoutVoiceOrAiKeyEntryDropsThoseStoredChoices) {
  defaults().setUnsigned("VoiceKeyLongIndexKey", 16);
  defaults().setUnsigned("VoiceKeyShortIndexKey", 8);
  defaults().setUnsigned("AiKeyShortIndexKey", 16);
  defaults().setUnsigned("AiKeyLongIndexKey", 8);
  loadDescription(5, {{"buttons", {{{"name", "m_key"}, {"long_default", 7}}}}});
  catalogue().getKeyDefaultNum("voice_key", false);
  catalogue().getKeyDefaultNum("ai_key", true);
  EXPECT_FALSE(defaults().objectForKey("VoiceKeyLongIndexKey"));
  EXPECT_TRUE(defaults().objectForKey("VoiceKeyShortIndexKey"));
  EXPECT_FALSE(defaults().objectForKey("AiKeyShortIndexKey"));
  EXPECT_TRUE(defaults().objectForKey("AiKeyLongIndexKey"));
}

TEST_F(CatalogueTest, FlagsMenusAndTheme) {
  loadDescription(5, {{"mKeyGoogleEngine", false}, {"mKeyShortClick", "1"}, {"showHiddenTab", 2},
                      {"backgroundColor", ""}, {"customMenu", ""}, {"titleText", ""}, {"hiddenMenu", "voice_search"}});
  EXPECT_TRUE(catalogue().mKeyGoogleEngine());
  EXPECT_TRUE(catalogue().isKeyShortClick());
  EXPECT_FALSE(catalogue().showHiddenTab());
  EXPECT_EQ(catalogue().getThemeColorName(), "FF8D1A");
  EXPECT_EQ(catalogue().getCustomMenu(), "");
  EXPECT_EQ(catalogue().getTitleName(), "");
  EXPECT_EQ(catalogue().getHiddenMenu(), "voice_search");

  EXPECT_EQ(catalogue().getThemeColor(), platform::ui::Color::rgba(1.0, 0.5, 0.0));
  loadDescription(5, {{"backgroundColor", "336699"}});
  EXPECT_EQ(catalogue().getThemeColorName(), "336699");
  EXPECT_EQ(catalogue().getThemeColor(), platform::ui::Color::rgba(0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0));
  for (int64_t tamsor : {30, 78, 262}) {
    loadDescription(tamsor, {{"backgroundColor", "123456"}});
    EXPECT_TRUE(catalogue().isTamsor());
    EXPECT_EQ(catalogue().getThemeColorName(), "0861D4") << tamsor;
    EXPECT_EQ(catalogue().getThemeColor(), ColorExt::colorWithHexString("#0861D4")) << tamsor;
  }
}

TEST_F(CatalogueTest, AiKeyConfiguredDefaultAndUuid) {
  loadDescription(5, {{"buttons", {{{"name", "ai_key"}, {"long_default", 23}}}},
                      {"identification", {{{"pid", "01"}, {"uuid", "first"}}, {{"pid", "02"}, {"uuid", "second"}},
                                          {{"pid", "03"}}}}});
  EXPECT_EQ(catalogue().getAiKeyDefaultNum(true), 23);
  EXPECT_EQ(catalogue().getAiKeyDefaultNum(false), 0);
  EXPECT_EQ(catalogue().deviceUUID(), "second");
}

TEST_F(CatalogueTest, AnotherModelWithoutFolderDoesNotAnswerFromThePreviousOne) {
  auto dir = writeDescription("30", {{"titleText", "Tamsor"}, {"brandImage", "brand.png"},
                                     {"setting", {{"asr_languageAndAccent", "en_us"}}}});
  writeFile(dir / "brand.png", makePng(4, 4));
  setModel(30);
  catalogue().listFilesAndDirectoriesAt(root_.string());
  ASSERT_EQ(catalogue().getTitleName(), "Tamsor");
  ASSERT_NE(catalogue().getDeviceBrandImageBase64Str(), "");

  // The mouse goes away: no walk, the description stays.
  WLUserInfoData::sharedWLUserInfoData().setMouseInfoItem(nullptr);
  EXPECT_EQ(catalogue().getTitleName(), "Tamsor");

  setModel(41);
  catalogue().listFilesAndDirectoriesAt(root_.string());
  EXPECT_EQ(catalogue().getTitleName(), "Marlo");
  EXPECT_EQ(catalogue().getDeviceSetting("asr_languageAndAccent"), json("main"));
  EXPECT_EQ(catalogue().getDeviceBrandImageBase64Str(), "");
  EXPECT_TRUE(catalogue().imageNames().empty());
}

TEST_F(CatalogueTest, DescriptionThatIsNotJsonFallsBackToDefaults) {
  loadDescription(5, {{"titleText", "Five"}});
  ASSERT_EQ(catalogue().getTitleName(), "Five");
  writeFile(root_ / "05" / "device.json", "{\"titleText\": ");
  catalogue().listFilesAndDirectoriesAt(root_.string());
  EXPECT_EQ(catalogue().getTitleName(), "Marlo");
  EXPECT_TRUE(testenv::logContains("device description is not a JSON object"));
}

TEST_F(CatalogueTest, UnlistableFolderIsLoggedAndKeepsTheDescription) {
  loadDescription(5, {{"titleText", "Five"}});
  testenv::clearLog();
  catalogue().listFilesAndDirectoriesAt((root_ / "missing").string());
  EXPECT_TRUE(testenv::logContains("Error: "));
  EXPECT_EQ(catalogue().getTitleName(), "Five");
}

TEST_F(CatalogueTest, ImagesAreBase64OfPngInLinesOf64) {
  auto dir = writeDescription("05", {{"productImage", "device.png"}, {"tabImage", "absent.png"},
                                     {"brandImage", "fake.png"}, {"serviceImage", "service.png"}});
  std::string png = makePng(40, 30);
  writeFile(dir / "device.png", png);
  writeFile(dir / "service.png", makePng(2, 2, 0x10));
  writeFile(dir / "fake.png", "not a png at all");
  writeFile(dir / "notes.txt", "x");
  setModel(5);
  catalogue().listFilesAndDirectoriesAt(root_.string());

  std::string text = catalogue().getDeviceImageBase64Str();
  ASSERT_GT(text.size(), 64u);
  std::string joined;
  for (size_t i = 0; i < text.size(); i += 66) {
    std::string line = text.substr(i, 64);
    joined += line;
    if (i + 64 < text.size()) {
      EXPECT_EQ(text.substr(i + 64, 2), "\r\n");
    }
  }
  EXPECT_NE(text.substr(text.size() - 2), "\r\n");
  auto decoded = platform::crypto::base64Decode(joined);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), png);

  EXPECT_FALSE(catalogue().tabImageBase64Str());
  EXPECT_EQ(catalogue().getDeviceBrandImageBase64Str(), "");
  EXPECT_EQ(catalogue().getServiceImageBase64Str(), *DeviceConfigManger::getTheImagAccordingToThePath((dir / "service.png").string()));
  EXPECT_EQ(catalogue().imageNames(), (std::vector<std::string>{"device.png", "fake.png", "service.png"}));
}

TEST_F(CatalogueTest, ServiceImageFallsBackToTheBuiltInOne) {
  auto builtIn = DeviceConfigManger::getImageStr("service_s");
  ASSERT_TRUE(builtIn);
  EXPECT_EQ(catalogue().getServiceImageBase64Str(), *builtIn);
  EXPECT_FALSE(DeviceConfigManger::getImageStr("../DeviceConfigs/05/device"));
}

TEST_F(CatalogueTest, SameModelReloadKeepsAnImageItsDescriptionNoLongerNames) {
  auto dir = writeDescription("05", {{"brandImage", "brand.png"}});
  writeFile(dir / "brand.png", makePng(3, 3));
  setModel(5);
  catalogue().listFilesAndDirectoriesAt(root_.string());
  std::string brand = catalogue().getDeviceBrandImageBase64Str();
  ASSERT_NE(brand, "");
  writeDescription("05", {{"titleText", "Five"}});
  catalogue().listFilesAndDirectoriesAt(root_.string());
  EXPECT_EQ(catalogue().getDeviceBrandImageBase64Str(), brand);
}

TEST_F(CatalogueTest, TextsAndDisplayNameByUiLanguage) {
  loadDescription(5, {{"productDesc1", "描述"}, {"userManual", {{"zh", "https://m.example.com/5"}}},
                      {"displayName", {{"cn", "语音鼠标"}, {"en", "Voice Mouse"}}}});
  EXPECT_EQ(catalogue().getDeviceDesc(), "描述");
  EXPECT_EQ(catalogue().getUserManualUrl(), "https://m.example.com/5");
  struct Case {
    const char* code;
    const char* name;
  } cases[] = {{"zh", "语音鼠标"}, {"zh-Hans-CN", "语音鼠标"}, {"cht", "Voice Mouse"}, {"zh-Hant-TW", "Voice Mouse"},
               {"en-US", "Voice Mouse"}, {"fr", "Voice Mouse"}};
  for (const auto& c : cases) {
    prefs().setUiLanguageCode(c.code);
    EXPECT_EQ(catalogue().getDisplayName(), c.name) << c.code;
  }
  loadDescription(5, {{"displayName", {{"en", "Voice Mouse"}}}});
  prefs().setUiLanguageCode("zh");
  EXPECT_FALSE(catalogue().getDisplayName());
}

TEST_F(CatalogueTest, LegacySingleFileDescription) {
  setModel(30);
  EXPECT_EQ(catalogue().getDeviceConfigData(), json::object());
  auto resources = testenv::home() / "legacy-resources";
  writeFile(resources / "30_device.json", R"({"devTab": []})");
  std::string saved = std::getenv("ORVANE_RESOURCES");
  setenv("ORVANE_RESOURCES", resources.c_str(), 1);
  EXPECT_EQ(catalogue().getDeviceConfigData(), json({{"devTab", json::array()}}));
  setenv("ORVANE_RESOURCES", saved.c_str(), 1);
}

}  // namespace

namespace {

TEST_F(CatalogueTest, ShippedIdentitiesReachTheIdentificationList) {
  DeviceIdentificationList::shared().resetForTesting();
  catalogue().getAllDeviceConfigDatas(shippedConfigs().string());
  ASSERT_GE(catalogue().pidList().size(), 3u);
  for (const auto& entry : catalogue().pidList()) {
    EXPECT_TRUE(DeviceIdentificationList::hexIdentifier(entry, "pid")) << entry.dump();
    EXPECT_TRUE(DeviceIdentificationList::hexIdentifier(entry, "vid")) << entry.dump();
    EXPECT_TRUE(DeviceIdentificationList::entryModel(entry)) << entry.dump();
  }
  EXPECT_EQ(DeviceConfigManger::uuidList().size(), 10u);
  DeviceIdentificationList::shared().resetForTesting();
}

TEST_F(CatalogueTest, ShippedModelsLoadAndAnswer) {
  setModel(5);
  catalogue().listFilesAndDirectoriesAt(shippedConfigs().string());
  EXPECT_TRUE(catalogue().isKeyShortClick());
  EXPECT_TRUE(catalogue().mKeyGoogleEngine());
  EXPECT_EQ(catalogue().getKeyDefaultNum("m_key", true), 16);
  EXPECT_EQ(catalogue().getThemeColorName(), "2F7CF6");
  EXPECT_EQ(catalogue().imageNames().size(), 10u);
  EXPECT_NE(catalogue().getMImageBase64Str(), "");
  EXPECT_EQ(catalogue().deviceUUID(), "orvane-05-0001");

  setModel(12);  // old protocol: no "buttons", the M key from "setting"
  catalogue().listFilesAndDirectoriesAt(shippedConfigs().string());
  EXPECT_TRUE(catalogue().getButtonsConfigs().empty());
  EXPECT_EQ(catalogue().getKeyDefaultNum("m_key", true), 16);
  EXPECT_EQ(catalogue().getKeyDefaultNum("m_key", false), 9);
  EXPECT_EQ(catalogue().getMImageBase64Str(), "");  // not model 5's image

  setModel(30);  // partner line with editable tabs
  catalogue().listFilesAndDirectoriesAt(shippedConfigs().string());
  EXPECT_TRUE(catalogue().isTamsor());
  EXPECT_TRUE(catalogue().showHiddenTab());
  EXPECT_EQ(catalogue().getLocalTabModels().size(), 3u);
  EXPECT_EQ(catalogue().getDeviceSetting("asr_languageAndAccent"), json("en_us"));
}

}  // namespace


namespace {

TEST_F(CatalogueTest, ServerConfigurationIsPreferredWhereItAnswers) {
  loadDescription(5, {{"mKeyShortClick", 0}, {"customMenu", "a,b"}, {"backgroundColor", "111111"},
                      {"titleText", "Local"}, {"productDesc1", "local"}, {"displayName", {{"en", "Local"}}},
                      {"hiddenMenu", "x"}, {"devTab", {{{"tabName", "local_H5"}}}}});
  auto cloud = CloudDeviceModel::fromJson({
      {"uiSetting", {{"productDesc1", "server desc"}, {"userManual", "https://m.example.com/s"},
                     {"customMenu", {"my_device", "dpi_set"}}}},
      {"userSetting", {{"backgroundColor", "222222"}}},
      {"driverSetting", {{"mKeyShortClick", "2"}, {"displayName", "Server Mouse"}, {"titleText", ""}}},
      {"deviceTabs", {{{"tabId", "1"}, {"tabName", "home"}, {"url", "./device/index.html"}},
                      {{"tabId", "2"}, {"tabName", "chat_H5"}, {"url", "https://chat.example.com/"}, {"hidden", "1"}}}},
  });
  ASSERT_TRUE(cloud);
  WLUserInfoData::sharedWLUserInfoData().setDeviceModel(cloud);
  EXPECT_TRUE(catalogue().isKeyShortClick());
  EXPECT_EQ(catalogue().getCustomMenu(), "my_device,dpi_set");
  EXPECT_EQ(catalogue().getThemeColorName(), "222222");
  EXPECT_EQ(catalogue().getTitleName(), "Marlo");
  EXPECT_EQ(catalogue().getTitleColor(), "FF8D1A");
  EXPECT_EQ(catalogue().getDeviceDesc(), "server desc");
  EXPECT_EQ(catalogue().getUserManualUrl(), "https://m.example.com/s");
  EXPECT_EQ(catalogue().getDisplayName(), "Server Mouse");
  EXPECT_EQ(catalogue().getDeviceImageBase64Str(), "");  // nothing downloaded
  EXPECT_EQ(catalogue().getHiddenMenu(), "x");            // always the description's
  auto tabs = catalogue().getLocalTabModels();
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0].tabCode, "chat_H5");
  EXPECT_EQ(tabs[0].hidden, 1);
  EXPECT_EQ(tabs[0].tabId, "5AI_0");
  WLUserInfoData::sharedWLUserInfoData().setDeviceModel(nullptr);
  EXPECT_EQ(catalogue().getTitleName(), "Local");
}

}  // namespace
