#include "config/WLLanguageManager.h"

#include "tests/config/config_fixture.h"

using platform::json;
using namespace configtest;

namespace {

class LegacyLanguageTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
  }
  WLLanguageManager& legacy() { return WLLanguageManager::sharedWLLanguageManager(); }
};

TEST_F(LegacyLanguageTest, UiTextsFollowThePreferenceStoresLanguage) {
  prefs().setUiLanguageCode("en-US");
  EXPECT_EQ(PLWLocalizedString::plwAppLocalizedString("英语"), "English");
  prefs().setUiLanguageCode("zh");
  EXPECT_EQ(PLWLocalizedString::plwAppLocalizedString("英语"), "英语");
}

TEST_F(LegacyLanguageTest, BuiltInTables) {
  prefs().setUiLanguageCode("en");
  auto asr = legacy().asrLanguageArray();
  ASSERT_EQ(asr.size(), 38u);
  EXPECT_EQ(asr[0], "Simplified Chinese");
  EXPECT_EQ(asr[21], "English");
  auto rows = WLLanguageManager::audioAsrArray();
  EXPECT_EQ(rows[0].aiui, "main");
  EXPECT_EQ(rows[0].google, "cmn-Hans-CN");
  EXPECT_EQ(rows[1].aiui, "minnanhua");
  EXPECT_EQ(rows[1].system, "zh-Hans");
  EXPECT_EQ(rows[1].ifly, "");
  EXPECT_EQ(rows[1].google, "");
  EXPECT_EQ(rows[37].ifly, "hi");
  for (const auto& row : rows) EXPECT_EQ(row.baidu, "");

  auto ui = WLLanguageManager::getUILanguageDicList();
  ASSERT_EQ(ui.size(), 19u);
  EXPECT_EQ(ui[0], json({{"title", "简体中文"}, {"code", "zh-Hans"}}));
  EXPECT_EQ(ui[18]["code"], "vi");
  EXPECT_EQ(legacy().uiLanguageArray()[2], "English");

  auto baidu = LanguageModel::initWithLanguageBaidu("日语", "jp");
  EXPECT_EQ(baidu.language, "Japanese");
  EXPECT_EQ(baidu.baidu, "jp");
  EXPECT_EQ(LanguageModel::initWithLanguageSystem("德语", "de-DE").system, "de-DE");
}

TEST_F(LegacyLanguageTest, StoredIndexesSurviveANewCreation) {
  EXPECT_EQ(legacy().toLanguageIndex(), 2u);
  legacy().setToLanguageIndex(5);
  legacy().setMKeyIndex(3);
  legacy().setWordInputTag(4);
  EXPECT_EQ(defaults().objectForKey("toLanguageIndexKey"), json(5u));
  defaults().resetForTesting();
  legacy().resetForTesting();
  EXPECT_EQ(legacy().toLanguageIndex(), 5u);
  EXPECT_EQ(legacy().mKeyIndex(), 3u);
  EXPECT_EQ(legacy().wordInputTag(), 0u);  // held only
  // The preference store keeps a language code under the shared key: read as 0.
  prefs().setAudioLanguage("en_us");
  legacy().resetForTesting();
  EXPECT_EQ(legacy().audioLanguageIndex(), 0u);
  // And the preference store does not take the legacy number for a code.
  legacy().setAudioLanguageIndex(7);
  EXPECT_EQ(prefs().audioLanguage(), "main");
}

}  // namespace

namespace {

TEST(LegacyLanguageTables, EveryStringTableNamesEveryBuiltInLanguage) {
  testenv::resetPlatform();
  std::vector<std::string> names;
  for (const auto& entry : WLLanguageManager::getUILanguageDicList()) names.push_back(entry["title"]);
  for (const char* name : {"菲律宾语", "希腊语", "荷兰语", "印地语", "闽南话", "四川话", "上海话", "河南话", "东北话",
                           "陕西话", "长沙话", "山东话", "合肥话", "武汉话", "南昌话", "天津话", "太原话", "南京话",
                           "贵州话", "河北话", "云南话", "宁夏话", "甘肃话", "客家话"})
    names.push_back(name);
  for (const auto& code : PLWLocalizedString::knownTables()) {
    SCOPED_TRACE(code);
    std::string text, error;
    ASSERT_TRUE(platform::AppPaths::readFile(platform::AppPaths::resources() / (code + ".lproj") / "Localizable.strings", text));
    auto table = PLWLocalizedString::parseStringsTable(text, &error);
    EXPECT_EQ(error, "");
    for (const auto& name : names) EXPECT_TRUE(table.count(name)) << name;
  }
}

}  // namespace
