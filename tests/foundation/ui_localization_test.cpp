#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/paths.h"
#include "tests/foundation/ui_fixture.h"

namespace fs = std::filesystem;

namespace {

// Sets the locale variables for one test and puts the old ones back.
class LocaleEnv {
 public:
  explicit LocaleEnv(const char* language, const char* lang = nullptr) {
    for (const char* n : kNames) {
      const char* v = std::getenv(n);
      saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(n);
    }
    if (language) ::setenv("LANGUAGE", language, 1);
    if (lang) ::setenv("LANG", lang, 1);
  }
  ~LocaleEnv() {
    for (auto& [n, v] : saved_) v ? ::setenv(n, v->c_str(), 1) : ::unsetenv(n);
  }

 private:
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

class Localization : public UiFixture {
 protected:
  void useCode(std::string code) {
    PLWLocalizedString::setUILanguageCodeSource([code] { return code; });
  }
};

}  // namespace

TEST_F(Localization, SystemLanguageIndexByPrimarySubtag) {
  struct Case {
    const char* env;
    int index;
  };
  const Case cases[] = {
      {"zh_CN.UTF-8", 0}, {"zh_TW.UTF-8", 1}, {"zh_HK", 1},      {"zh_Hant_TW", 1}, {"zh", 0},
      {"de_DE.UTF-8", 3}, {"fr_FR.UTF-8", 2}, {"fr_DE.UTF-8", 2}, {"en_ID", 2},      {"id_ID", 6},
      {"vi_VN", 7},       {"ko_KR", 5},       {"ja_JP", 4},       {"C", 2},          {"es_ES", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    LocaleEnv env(nullptr, c.env);
    EXPECT_EQ(PLWLocalizedString::plwLocalizedInt(), c.index);
  }
  LocaleEnv env(nullptr, "de_DE.UTF-8");
  PLWLocalizedString::plwLocalizedInt();
  EXPECT_TRUE(testenv::logContains("系统语言：de-DE"));
}

TEST_F(Localization, PreferredLanguagesFromTheEnvironment) {
  {
    LocaleEnv env("fr_FR:zh_TW", "de_DE.UTF-8");
    EXPECT_EQ(PLWLocalizedString::preferredLanguages(),
              (std::vector<std::string>{"fr-FR", "zh-Hant-TW", "de-DE"}));
  }
  {
    LocaleEnv env(nullptr, nullptr);
    ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(PLWLocalizedString::preferredLanguages().front(), "ja-JP");  // LC_ALL wins over LANG
  }
  EXPECT_EQ(PLWLocalizedString::languageTagFromLocale("sr_RS@latin"), "sr-RS");
  EXPECT_EQ(PLWLocalizedString::languageTagFromLocale("POSIX"), "");
}

TEST_F(Localization, AppTextsFromTheChosenTable) {
  useCode("zh-Hant");
  EXPECT_EQ(PLWLocalizedString::plwAppLocalizedString("语音搜索"), "語音搜尋");
  useCode("en");
  EXPECT_EQ(PLWLocalizedString::plwAppLocalizedString("取消"), "Cancel");
  EXPECT_EQ(PLWLocalizedString::plwAppLocalizedString("不在表中"), "不在表中");
  useCode("zh-Hans");
  EXPECT_EQ(PLWLocalizedString::plwAppLocalizedString("取消"), "取消");
  useCode("fr");  // no table
  EXPECT_EQ(PLWLocalizedString::plwAppLocalizedString("取消"), "取消");
}

TEST_F(Localization, OnlyKnownTablesReachAPath) {
  // A table planted outside the known set is never read, whatever the stored code says.
  auto res = testenv::home() / "res";
  fs::create_directories(res / "evil.lproj");
  fs::create_directories(res / "en.lproj");
  std::ofstream(res / "evil.lproj" / "Localizable.strings") << "\"取消\" = \"pwned\";\n";
  std::ofstream(res / "en.lproj" / "Localizable.strings") << "\"取消\" = \"Cancel\";\n";
  const char* was = std::getenv("ORVANE_RESOURCES");
  std::string old = was ? was : "";
  ::setenv("ORVANE_RESOURCES", res.c_str(), 1);
  for (const char* code : {"evil", "../res/evil", "en/../evil", ""}) {
    SCOPED_TRACE(code);
    useCode(code);
    EXPECT_EQ(PLWLocalizedString::plwAppLocalizedString("取消"), "取消");
  }
  useCode("en");
  EXPECT_EQ(PLWLocalizedString::plwAppLocalizedString("取消"), "Cancel");
  was ? ::setenv("ORVANE_RESOURCES", old.c_str(), 1) : ::unsetenv("ORVANE_RESOURCES");
}

TEST_F(Localization, WithoutASourceTheSystemLanguageDecides) {
  LocaleEnv env(nullptr, "ko_KR.UTF-8");
  EXPECT_EQ(PLWLocalizedString::plwAppLocalizedString("取消"), "취소");
}

TEST_F(Localization, SystemTextFallsBackToEnglish) {
  useCode("ja");  // the user's UI language plays no part here
  {
    LocaleEnv env(nullptr, "fr_FR.UTF-8");
    EXPECT_EQ(PLWLocalizedString::plwLocalizedString("取消"), "Cancel");
  }
  {
    LocaleEnv env(nullptr, "zh_TW.UTF-8");
    EXPECT_EQ(PLWLocalizedString::plwLocalizedString("取消"), "取消");
    EXPECT_EQ(PLWLocalizedString::plwLocalizedString("语音搜索"), "語音搜尋");
  }
  {
    LocaleEnv env(nullptr, "de_DE.UTF-8");
    EXPECT_EQ(PLWLocalizedString::plwLocalizedString("语音搜索"), "Voice search");
  }
}

TEST_F(Localization, StringsFileSyntax) {
  std::string error;
  auto t = PLWLocalizedString::parseStringsTable(
      "\xEF\xBB\xBF/* c */\n\"a\" = \"x\\\"y\\n\";\n// line\n\"b\"=\"\\U00e9\"; \"c\" = \"1\"", &error);
  EXPECT_EQ(t.at("a"), "x\"y\n");
  EXPECT_EQ(t.at("b"), "é");
  EXPECT_EQ(t.count("c"), 0u);  // no ';'
  EXPECT_EQ(error, "line 4: expected ';'");

  t = PLWLocalizedString::parseStringsTable("\"a\" = \"x\";\n\"b\" \"y\";\n\"c\" = \"z\";", &error);
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(error, "line 2: expected '='");
  PLWLocalizedString::parseStringsTable("\"a\" = \"x", &error);
  EXPECT_EQ(error, "line 1: unterminated text");
}

TEST_F(Localization, ShippedTablesParseAndHaveTheSameKeys) {
  std::set<std::string> reference;
  for (const auto& code : PLWLocalizedString::knownTables()) {
    SCOPED_TRACE(code);
    std::string text, error;
    ASSERT_TRUE(platform::AppPaths::readFile(platform::AppPaths::resources() / (code + ".lproj") / "Localizable.strings",
                                             text));
    auto table = PLWLocalizedString::parseStringsTable(text, &error);
    EXPECT_EQ(error, "");
    std::set<std::string> keys;
    for (auto& [k, v] : table) {
      keys.insert(k);
      EXPECT_FALSE(v.empty()) << k;
    }
    if (reference.empty()) reference = keys;
    EXPECT_EQ(keys, reference);
    for (const char* needed : {"重新授权", "不使用", "语音搜索", "语音翻译", "处理中...", "确定", "取消",
                               "长按说话，松开将语言转录为文字", "长按说话，松开翻译成指定外语", "发现新版本",
                               "是否前往更新", "抱歉，我们检测到您未授权辅助功能权限"})
      EXPECT_EQ(keys.count(needed), 1u) << needed;
  }
}
