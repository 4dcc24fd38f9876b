// Display names of the languages and the typed translation errors.
#include <gtest/gtest.h>

#include <set>

#include "translate/TranslateModel.h"

namespace {

TEST(LanguageDisplayName, AnchorsAndRange) {
  EXPECT_EQ(languageDisplayName(0), "自动");
  EXPECT_EQ(languageDisplayName(5), "英语");
  EXPECT_EQ(languageDisplayName(48), "塞尔维亚语-西里尔文");
  EXPECT_EQ(languageDisplayName(115), "塞尔维亚语");
  EXPECT_EQ(languageDisplayName(116), std::nullopt);
  EXPECT_EQ(languageDisplayName(UINT64_MAX), std::nullopt);
  // Every number has its own name: a shifted row would repeat or drop one.
  std::set<std::string> names;
  for (TranslateLanguage i = 0; i < kTranslateLanguageCount; ++i) names.insert(languageDisplayName(i).value_or(""));
  EXPECT_EQ(names.size(), 116u);
  EXPECT_EQ(names.count(""), 0u);
}

TEST(TranslateError, DescriptionByTypeAndMessage) {
  const std::string kType4 =
      "实现接口请求相关代码已删除，如需使用，请自行根据各大服务商开发平台的API文档实现。\n\n"
      "实现取词、截图、自动更新、开机自启动、全局快捷键、窗口悬浮、菜单栏图标等等功能的代码都是正常保留的，可在工程中查阅。";
  // The description keeps the Chinese type text; the user reads it in the UI language
  // (the tests' English).
  struct Case {
    uint64_t type;
    std::optional<std::string> message;
    std::string description, shown;
  } cases[] = {
      {0, "abc", "参数异常: abc", "Invalid input: abc"},
      {1, std::nullopt, "请求异常", "Request failed"},
      {2, "", "接口异常", "Service error"},
      {3, std::nullopt, "不支持的语言", "Unsupported language"},
      {4, std::nullopt, kType4, kType4},
      {9, "abc", "abc", "abc"},
      {9, "", "未知错误", "Unknown error"},
      {9, std::nullopt, "未知错误", "Unknown error"},
      {9, "请求异常 from the server", "请求异常 from the server", "请求异常 from the server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto e = TranslateError::errorWithType(c.type, c.message);
    EXPECT_EQ(e.localizedDescription, c.description);
    EXPECT_EQ(e.shownDescription(), c.shown);
    EXPECT_EQ(e.code, c.type);
    EXPECT_EQ(e.domain, kTranslateErrorDomain);
    EXPECT_EQ(e.userInfo(), (platform::json{{"NSLocalizedDescription", c.description}}));
  }
}

TEST(TranslateError, RequestIsKeptOnlyWhenGiven) {
  auto without = TranslateError::errorWithType(TranslateErrorType::network, "timed out");
  EXPECT_FALSE(without.userInfo().contains(kTranslateErrorRequestKey));
  auto with = TranslateError::errorWithType(TranslateErrorType::network, "timed out", platform::json{{"q", "hi"}});
  EXPECT_EQ(with.userInfo()[kTranslateErrorRequestKey], (platform::json{{"q", "hi"}}));
  EXPECT_EQ(with.userInfo()["NSLocalizedDescription"], "请求异常: timed out");
  EXPECT_EQ(with.toError().code, 1);
}

}  // namespace
