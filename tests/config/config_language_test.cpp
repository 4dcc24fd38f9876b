#include "tests/config/config_fixture.h"

using platform::json;
using namespace configtest;

namespace {

class PreferenceTest : public ConfigTest {};

TEST_F(PreferenceTest, TextPreferencesFallBackToTheDescriptionUntilSet) {
  EXPECT_EQ(prefs().audioLanguage(), "main");
  EXPECT_EQ(prefs().audioToLanguage(), "en");
  EXPECT_EQ(prefs().tranToLanguage(), "en");
  EXPECT_EQ(prefs().orcToLanguage(), "en");
  EXPECT_EQ(prefs().searchEngine(), "https://www.baidu.com/s?wd=");
  EXPECT_EQ(prefs().orcFromLanguage(), "auto");

  loadDescription(5, {{"setting", {{"asr_languageAndAccent", "en_us"}, {"snapshot_tranToLanguage", "jp"},
                                   {"search_engine", "https://www.bing.com/search?q="}}}});
  EXPECT_EQ(prefs().audioLanguage(), "en_us");
  EXPECT_EQ(prefs().orcToLanguage(), "jp");
  EXPECT_EQ(prefs().searchEngine(), "https://www.bing.com/search?q=");
  // Defaults are not written back.
  EXPECT_FALSE(defaults().objectForKey("audioLanguageIndexKey"));

  prefs().setAudioLanguage("ja_jp");
  prefs().setSearchEngine("https://search.example.com/?q=");
  restart();
  EXPECT_EQ(prefs().audioLanguage(), "ja_jp");
  EXPECT_EQ(prefs().searchEngine(), "https://search.example.com/?q=");
  EXPECT_EQ(defaults().stringForKey("audioLanguageIndexKey"), "ja_jp");
}

TEST_F(PreferenceTest, HeldPreferencesSurviveARestart) {
  EXPECT_EQ(prefs().outMode(), 0);
  EXPECT_TRUE(prefs().enablePtt());
  EXPECT_TRUE(prefs().enableOpenUrl());
  EXPECT_FALSE(prefs().transOpen());
  EXPECT_EQ(prefs().regionIndex(), 1u);

  prefs().setOutMode(1);
  EXPECT_EQ(prefs().outMode(), 1);
  prefs().setEnablePtt(false);
  prefs().setDialogMode(true);
  prefs().setBootUpSwitch(true);
  prefs().setTransOpen(true);
  prefs().setRegionIndex(2);
  prefs().setUiLanguageIndex(4);
  prefs().setOrcFromLanguage("jp");
  restart();
  EXPECT_EQ(prefs().outMode(), 1);
  EXPECT_FALSE(prefs().enablePtt());
  EXPECT_TRUE(prefs().dialogMode());
  EXPECT_TRUE(prefs().bootUpSwitch());
  EXPECT_TRUE(prefs().transOpen());
  EXPECT_EQ(prefs().regionIndex(), 2u);
  EXPECT_EQ(prefs().uiLanguageIndex(), 4u);
  EXPECT_EQ(prefs().orcFromLanguage(), "jp");

  prefs().setOutMode(-1);
  EXPECT_EQ(defaults().objectForKey("outModeIndexKey"), json(18446744073709551615ull));
  restart();
  EXPECT_EQ(prefs().outMode(), -1);
}

TEST_F(PreferenceTest, HeldPreferencesIgnoreLaterOutsideChanges) {
  defaults().setBool("dialogModeIndexKey", true);
  EXPECT_FALSE(prefs().dialogMode());
  restart();
  EXPECT_TRUE(prefs().dialogMode());
}

TEST_F(PreferenceTest, UiLanguageIndexDefaultsToTheSystemLanguage) {
  struct Case {
    const char* lang;
    uint64_t index;
  } cases[] = {{"zh_CN.UTF-8", 0}, {"zh_TW", 1}, {"en_US.UTF-8", 2}, {"de_DE.UTF-8", 3}, {"ja_JP", 4}, {"vi_VN", 7}, {"fr_FR", 2}};
  for (const auto& c : cases) {
    setenv("LANG", c.lang, 1);
    restart();
    EXPECT_EQ(prefs().uiLanguageIndex(), c.index) << c.lang;
  }
  setenv("LANGUAGE", "zh_Hant_TW:en", 1);
  restart();
  EXPECT_EQ(prefs().uiLanguageIndex(), 1u);
}

TEST_F(PreferenceTest, UiLanguageFollowsThePrimarySubtag) {
  struct Case {
    const char* code;
    const char* folder;
    const char* web;
  } cases[] = {
      {"zh", "zh-Hans", "zh"},          {"zh-Hans", "zh-Hans", "zh"},     {"zh-Hans-CN", "zh-Hans", "zh"},
      {"cht", "zh-Hant", "cht"},        {"zh-Hant", "zh-Hant", "cht"},    {"zh-Hant-TW", "zh-Hant", "cht"},
      {"zh-TW", "zh-Hant", "cht"},      {"zh-HK", "zh-Hant", "cht"},      {"en", "en", "en"},
      {"en-US", "en", "en"},            {"en-ID", "en", "en"},            {"jp", "ja", "jp"},
      {"ja-JP", "ja", "ja-JP"},         {"vie", "vi", "vie"},             {"spa", "es", "spa"},
      {"fr-DE", "fr", "fr-DE"},         {"de", "de", "de"},
  };
  for (const auto& c : cases) {
    prefs().setUiLanguageCode(c.code);
    EXPECT_EQ(prefs().readUILanguageCode(), c.folder) << c.code;
    EXPECT_EQ(prefs().readWebLanguageCode(), c.web) << c.code;
  }
  // Stored exactly as given.
  EXPECT_EQ(defaults().stringForKey("uiLanguageCodeIndexKey"), "de");
}

TEST_F(PreferenceTest, UiLanguageCodeDefaultsToTheSystemLanguage) {
  setenv("LANG", "zh_TW.UTF-8", 1);
  EXPECT_EQ(prefs().uiLanguageCode(), "zh-Hant-TW");
  EXPECT_EQ(prefs().readUILanguageCode(), "zh-Hant");
  setenv("LANGUAGE", "pt_BR:en_GB", 1);
  EXPECT_EQ(prefs().uiLanguageCode(), "pt-BR");
  unsetenv("LANGUAGE");
  setenv("LANG", "C", 1);
  EXPECT_EQ(prefs().uiLanguageCode(), "en");
}

TEST_F(PreferenceTest, ServerTextLookup) {
  EXPECT_EQ(prefs().tranFromLanguage(), "自动");
  prefs().setChianLanguages({{"auto", "自动"}, {"lang_en", "英语"}, {"lang_en2", "英语"}, {"untranslated", "德语"}});
  prefs().setAppLanguages({{"auto", "Auto"}, {"lang_en", "English"}, {"lang_en2", "English (2)"}});
  EXPECT_EQ(prefs().tranFromLanguage(), "Auto");
  EXPECT_EQ(prefs().codeName("英语"), "English");  // first key in table order
  EXPECT_EQ(prefs().codeName("德语"), "德语");      // the current table lacks the key
  EXPECT_EQ(prefs().codeName("法语"), "法语");      // no key at all
  prefs().setTranFromLanguage("en");
  EXPECT_EQ(prefs().tranFromLanguage(), "en");
}

class LanguageListTest : public ConfigTest {
 protected:
  void TearDown() override { setenv("ORVANE_RESOURCES", saved_.c_str(), 1); }
  void useResource(const std::string& text) {
    auto dir = root_ / "resources";
    writeFile(dir / "google_language.json", text);
    setenv("ORVANE_RESOURCES", dir.c_str(), 1);
  }
  std::string saved_ = std::getenv("ORVANE_RESOURCES");
};

TEST_F(LanguageListTest, ShippedListsHaveTheKindsAndTheEngineSplit) {
  for (int kind = 1; kind <= 4; ++kind) {
    auto list = prefs().getLanguageDicListWith(kind);
    ASSERT_FALSE(list.empty()) << kind;
    for (const auto& item : list) {
      EXPECT_TRUE(platform::jsonString(item, "text")) << item.dump();
      EXPECT_TRUE(platform::jsonString(item, "value")) << item.dump();
    }
  }
  EXPECT_TRUE(prefs().getLanguageDicListWith(5).empty());
  EXPECT_EQ(prefs().getLanguageName(5, "en"), "");
  EXPECT_TRUE(prefs().getLanguageNameList(0).empty());

  auto asr = prefs().getAsrLanguageDicList();
  struct Case {
    std::string code;
    int engine;
  } cases[] = {
      {asr[0]["value"], 1}, {asr[25]["value"], 1}, {asr[26]["value"], 0}, {asr[27]["value"], 0},
      {"en_us", 0},         {"no-such-code", 1},
  };
  for (const auto& c : cases) {
    prefs().setAudioLanguage(c.code);
    EXPECT_EQ(prefs().getASRLanguageType(), c.engine) << c.code;
  }
  // The default speech language "main" goes to the online service.
  defaults().removeObjectForKey("audioLanguageIndexKey");
  EXPECT_EQ(prefs().getASRLanguageType(), 1);
  EXPECT_EQ(prefs().getLanguageValue(4, "自动"), "auto");
}

TEST_F(LanguageListTest, EngineDoesNotMoveWhenServerTablesArrive) {
  auto asr = prefs().getAsrLanguageDicList();
  std::string late = asr[27]["value"];
  prefs().setAudioLanguage(late);
  ASSERT_EQ(prefs().getASRLanguageType(), 0);
  // A table that knows only the later text drops everything before it.
  prefs().setChianLanguages({{"k", asr[27]["text"]}});
  prefs().setAppLanguages({{"k", "Relabelled"}});
  ASSERT_LT(prefs().getLanguageDicListWith(2).size(), 26u);
  EXPECT_EQ(prefs().getASRLanguageType(), 0);
  EXPECT_EQ(prefs().getAsrLanguageName(), "Relabelled");
}

TEST_F(LanguageListTest, TheResourceIsReadOnceUntilItChanges) {
  auto reads = [] {
    size_t n = 0;
    for (const auto& m : testenv::logMessages()) n += m.rfind("language list read:", 0) == 0;
    return n;
  };
  useResource(R"({"asrLanguages": [{"text": "普通话", "value": "main"}]})");
  testenv::clearLog();
  prefs().setAudioLanguage("main");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(prefs().getASRLanguageType(), 1);  // as a voice input asks
  EXPECT_EQ(prefs().getAsrLanguageName(), "普通话");
  EXPECT_EQ(reads(), 1u);

  // A changed file is read again, also when its time did not move.
  const auto file = std::filesystem::path(std::getenv("ORVANE_RESOURCES")) / "google_language.json";
  const auto time = std::filesystem::last_write_time(file);
  useResource(R"({"asrLanguages": [{"text": "普通话 new", "value": "main"}]})");
  std::filesystem::last_write_time(file, time);
  EXPECT_EQ(prefs().getAsrLanguageName(), "普通话 new");
  EXPECT_EQ(reads(), 2u);
  // A missing resource gives empty lists and is looked for again.
  std::filesystem::remove(file);
  EXPECT_TRUE(prefs().getAsrLanguageDicList().empty());
  useResource(R"({"asrLanguages": [{"text": "back", "value": "main"}]})");
  EXPECT_EQ(prefs().getAsrLanguageName(), "back");
}

TEST_F(LanguageListTest, RelabellingKeepsTheThreeEnglishTexts) {
  useResource(R"({"asrLanguages": [
      {"text": "普通话", "value": "main"}, {"text": "粤语", "value": "cantonese"},
      {"text": "American English", "value": "en_us"}, {"text": "Indian English", "value": "en_in"},
      {"text": "日语", "value": "ja_jp"}, {"text": "日语", "value": "ja_jp2"}, {"value": "no_text"}],
    "transToLanguage": [{"text": "英语", "value": "en"}, {"text": "英式英语", "value": "en"}]})");
  EXPECT_EQ(prefs().getLanguageNameList(2).size(), 6u);
  EXPECT_EQ(prefs().getLanguageName(3, "en"), "英式英语");  // the later of two items
  EXPECT_EQ(prefs().getLanguageValue(2, "日语"), "ja_jp2");

  prefs().setChianLanguages({{"a", "普通话"}, {"b", "American English"}, {"c", "日语"}});
  prefs().setAppLanguages({{"a", "Mandarin"}, {"c", "Japanese"}});
  EXPECT_EQ(prefs().getLanguageNameList(2),
            (std::vector<std::string>{"Mandarin", "American English", "American English", "Indian English", "Japanese",
                                      "Japanese"}));
  EXPECT_EQ(prefs().getLanguageValue(2, "Japanese"), "ja_jp2");
  EXPECT_EQ(prefs().getLanguageName(2, "cantonese"), "");
  prefs().setAudioToLanguage("en");
  EXPECT_EQ(prefs().getAsrToLanguageName(), "");  // neither text is in the Chinese table
}

TEST_F(LanguageListTest, MissingOrBrokenResourceGivesEmptyLists) {
  for (const char* text : {"", "[1, 2]", "{\"asrLanguages\": "}) {
    SCOPED_TRACE(text);
    useResource(text);
    EXPECT_FALSE(prefs().getLocalLanguageData());
    EXPECT_TRUE(prefs().getLanguageNameList(2).empty());
    EXPECT_EQ(prefs().getAsrLanguageName(), "");
    prefs().setAudioLanguage("fr-FR");
    EXPECT_EQ(prefs().getASRLanguageType(), 1);
    prefs().setAudioLanguage("en_us");
    EXPECT_EQ(prefs().getASRLanguageType(), 0);
  }
}

}  // namespace
