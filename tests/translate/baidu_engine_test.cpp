// The Baidu engine against a loopback translation API: the signed form request,
// the usage count after it, and every way it can fail.
#include <gtest/gtest.h>

#include "tests/support/fakeservers/services.h"
#include "tests/translate/translate_fixture.h"
#include "translate/Translate.h"

using namespace translatetest;
using fakeservers::FakeHttpServer;
using fakeservers::Fault;
using fakeservers::Reply;
namespace paths = fakeservers::paths;

namespace {

constexpr const char* kAppId = "20240101000000001";
constexpr const char* kSecret = "k3ysecretk3ysecret00";

class BaiduEngine : public TranslateFixture {
 protected:
  void SetUp() override {
    TranslateFixture::SetUp();
    server = std::make_unique<FakeHttpServer>(true);
    fakeservers::installMakerApi(*server);
    fakeservers::installBaiduTranslate(*server);
    settings["baiduTranslate"] = json{{"address", server->url()}, {"appId", kAppId}, {"secretKey", kSecret}};
    apply();
    WLHttpRequestManager::sharedWLHttpRequestManager().setBaseUrl(server->url("/api"));
    WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setSn("orva0a00b1c2d3e4");
    PPHTTPRequest::setBaiduSaltSourceForTesting([] { return std::string("742"); });
  }

  struct Outcome {
    int calls = 0;
    Translate::ResultPtr result;
    std::optional<TranslateError> error;
  };
  Outcome translate(const std::string& text, TranslateLanguage from, TranslateLanguage to, bool wait = true) {
    auto outcome = std::make_shared<Outcome>();
    engine->translate(text, from, to, [outcome](Translate::ResultPtr r, Translate::Error e) {
      ++outcome->calls;
      outcome->result = r;
      outcome->error = e;
    });
    if (wait) waitFor([&] { return outcome->calls > 0; });
    EXPECT_TRUE(httpwait::idle());  // a second completion would show here
    return *outcome;
  }

  std::shared_ptr<BaiduTranslate> engine = std::make_shared<BaiduTranslate>();
  std::unique_ptr<FakeHttpServer> server;
};

TEST_F(BaiduEngine, SignedRequestResultAndUsageCount) {
  auto out = translate("héllo", 5, 14);
  ASSERT_EQ(out.calls, 1);
  ASSERT_TRUE(out.result);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(out.result->text, "héllo");
  EXPECT_EQ(out.result->normalResults, std::vector<std::string>{"Hallo"});
  EXPECT_EQ(out.result->from, 5u);
  EXPECT_EQ(out.result->to, 14u);

  auto seen = server->last(paths::kBaiduTranslate);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.param("q"), "héllo");
  EXPECT_EQ(seen.param("from"), "en");  // the source given is sent
  EXPECT_EQ(seen.param("to"), "de");
  EXPECT_EQ(seen.param("appid"), kAppId);
  EXPECT_EQ(seen.param("salt"), "742");
  EXPECT_EQ(seen.param("sign"), md5Hex(std::string(kAppId) + "héllo" + "742" + kSecret));
  EXPECT_EQ(seen.body.find(kSecret), std::string::npos);

  ASSERT_TRUE(waitFor([&] { return server->count(paths::kStatistics) == 1; }));
  EXPECT_EQ(server->last(paths::kStatistics).jsonBody(),
            (json{{"token", ""}, {"sn", "orva0a00b1c2d3e4"}, {"total", 5}, {"engines", "BaiDuTranslate"}}));
  EXPECT_TRUE(testenv::logContains("划词翻译结果：Hallo"));
  for (const auto& line : testenv::logMessages()) EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
}

TEST_F(BaiduEngine, AutomaticSourceIsSentAsAuto) {
  auto out = translate("hello", 0, 1);
  ASSERT_TRUE(out.result);
  EXPECT_EQ(server->last(paths::kBaiduTranslate).param("from"), "auto");
  EXPECT_EQ(server->last(paths::kBaiduTranslate).param("to"), "zh");
}

TEST_F(BaiduEngine, RefusedBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::string text;
    TranslateLanguage from, to;
    uint64_t type;
    std::string description;
  } cases[] = {
      {"empty text", "", 0, 5, 0, "参数异常: 翻译的文本为空"},
      {"target outside the table", "hello", 0, 29, 3, "不支持的语言"},
      {"automatic target", "hello", 5, 0, 3, "不支持的语言"},
      {"source outside the table", "hello", 48, 5, 3, "不支持的语言"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = translate(c.text, c.from, c.to, false);
    ASSERT_EQ(out.calls, 1);  // answered inside the call
    EXPECT_FALSE(out.result);
    EXPECT_EQ(out.error->code, c.type);
    EXPECT_EQ(out.error->localizedDescription, c.description);
  }
  EXPECT_EQ(server->count(paths::kBaiduTranslate), 0u);
}

TEST_F(BaiduEngine, FailuresCompleteWithTheirType) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    uint64_t type;
    std::string fragment;
  } cases[] = {
      {"error reply", [&] {
         server->on("POST", paths::kBaiduTranslate, Reply::json(json{{"error_code", "54001"}, {"error_msg", "Invalid Sign"}}));
       }, 2, "接口异常: Invalid Sign"},
      {"error status", [&] { server->setFault(paths::kBaiduTranslate, Fault::ErrorStatus); }, 1, "请求异常"},
      {"server gone", [&] {
         settings["baiduTranslate"]["address"] = "https://127.0.0.1:1";
         apply();
       }, 1, "请求异常"},
      {"missing secret", [&] {
         settings["baiduTranslate"].erase("secretKey");
         apply();
       }, 1, "baiduTranslate.secretKey"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    testenv::clearLog();
    auto out = translate("hello", 0, 5);
    ASSERT_EQ(out.calls, 1);
    EXPECT_FALSE(out.result);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code, c.type);
    EXPECT_NE(out.error->localizedDescription.find(c.fragment), std::string::npos) << out.error->localizedDescription;
    EXPECT_TRUE(testenv::logContains("文本翻译失败！"));
    for (const auto& line : testenv::logMessages()) EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
  }
}

TEST_F(BaiduEngine, TargetByDisplayName) {
  auto outcome = std::make_shared<Outcome>();
  auto record = [outcome](Translate::ResultPtr r, Translate::Error e) {
    ++outcome->calls, outcome->result = r, outcome->error = e;
  };
  engine->translate("hello", std::string("日语"), record);
  ASSERT_TRUE(waitFor([&] { return outcome->calls > 0; }));
  ASSERT_TRUE(outcome->result);
  EXPECT_EQ(outcome->result->from, 0u);
  EXPECT_EQ(outcome->result->to, 0u);
  EXPECT_EQ(server->last(paths::kBaiduTranslate).param("to"), "jp");
  EXPECT_EQ(server->last(paths::kBaiduTranslate).param("from"), "auto");

  *outcome = {};
  engine->translate("hello", std::string("火星语"), record);
  ASSERT_EQ(outcome->calls, 1);
  EXPECT_EQ(outcome->error->localizedDescription, "参数异常: 无法获取到翻译语音");
}

}  // namespace
