// Start-up requests after the probe: the token and the three language requests as
// one group, then the hand-over to the device links.
#include "config/PPReplyReader.h"
#include "config/PPStartupRequests.h"
#include "tests/config/request_fixture.h"

using namespace requesttest;
using fakeservers::FakeHttpServer;
using fakeservers::Fault;
using fakeservers::Reply;
namespace paths = fakeservers::paths;

namespace {

class Startup : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    api = std::make_unique<FakeHttpServer>();
    fakeservers::installMakerApi(*api);
    ocr = std::make_unique<FakeHttpServer>(true);
    fakeservers::installOcr(*ocr);
    settings["api"] = json{{"hosts", json::array({api->hostPort()})}, {"probeScheme", "http"}, {"scheme", "http"}};
    settings["ocr"] = json{{"address", ocr->url()}, {"apiKey", "id"}, {"secretKey", "secret"}};
    apply();
    LanguageManger::sharedLanguageManger().setUiLanguageCode("en-US");
  }
  int run() {
    int calls = 0;
    PPStartupRequests::nodeServerSelection([&] {
      ++calls;
      languageRequestsAtEnd = api->count(paths::kTextTable) + api->count(paths::kUiLanguages);
    });
    waitFor([&] { return calls > 0; });
    EXPECT_TRUE(settled());
    return calls;
  }
  LanguageManger& languages() { return LanguageManger::sharedLanguageManger(); }
  std::unique_ptr<FakeHttpServer> api, ocr;
  size_t languageRequestsAtEnd = 0;
};

TEST_F(Startup, LanguagesArriveBeforeTheLinksAreMade) {
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(languageRequestsAtEnd, 3u);
  EXPECT_EQ(languages().chianLanguages(), (json{{"k1", "自动"}}));
  EXPECT_EQ(languages().appLanguages(), (json{{"k1", "Auto (en)"}}));
  EXPECT_EQ(languages().uiLanguageList(),
            json::array({json{{"lang", "en"}, {"langName", "English"}}, json{{"lang", "zh"}, {"langName", "中文"}}}));
  EXPECT_EQ(languages().getTransLanguage("自动"), "Auto (en)");
  waitFor([&] { return !languages().accessToken().empty(); });
  EXPECT_EQ(languages().accessToken(), "ocr-token-1");
  EXPECT_TRUE(testenv::logContains("任务完成，返回主线程"));
}

TEST_F(Startup, WithoutNetworkTheDefaultHostIsUsedAndTheLinksStillCome) {
  std::string closedHost;
  {
    FakeHttpServer gone;
    closedHost = gone.hostPort();
  }
  settings["api"]["hosts"] = json::array({closedHost, closedHost, closedHost});
  apply();
  languages().setChianLanguages(json{{"k", "held"}});
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(WLHttpRequestManager::sharedWLHttpRequestManager().baseUrl(), "http://" + closedHost + "/api");
  EXPECT_EQ(languages().chianLanguages(), (json{{"k", "held"}}));
  EXPECT_TRUE(testenv::logContains("请求语音列表失败"));
  EXPECT_TRUE(testenv::logContains("请求app UI 语言列表失败"));
}

TEST_F(Startup, NoSettingsAtAllStillHandsOver) {
  platform::Settings::shared().setForTesting(json::object());
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(testenv::logContains("请求百度ocr token失败"));
}

TEST_F(Startup, RepliesWithoutTheirMemberKeepTheHeldTables) {
  api->setFault(paths::kTextTable, Fault::MissingMember, std::string("datas.") + PPHTTPRequest::kAppId);
  api->setFault(paths::kUiLanguages, Fault::MissingMember, "datas");
  languages().setChianLanguages(json{{"k", "held"}});
  languages().setUiLanguageList(json::array({json{{"lang", "de"}, {"langName", "Deutsch"}}}));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(languages().chianLanguages(), (json{{"k", "held"}}));
  EXPECT_EQ(languages().uiLanguageList().size(), 1u);

  EXPECT_FALSE(PPReplyReader::uiLanguageList(json{{"resp_code", "1"}, {"datas", json::array()}}));
}

// Only the text "0" is success for the language tables: a number 0 (or any other
// code) leaves every held table as it was.
TEST_F(Startup, LanguageRepliesWithANumericCodeKeepTheHeldTables) {
  for (const json& code : {json(0), json(0.0), json("1"), json(nullptr)}) {
    SCOPED_TRACE(code.dump());
    api->on("GET", paths::kTextTable, [code](const fakeservers::Recorded&) {
      return Reply::json(fakeservers::envelope(json{{PPHTTPRequest::kAppId, json{{"k1", "replaced"}}}}, code));
    });
    api->on("GET", paths::kUiLanguages,
            Reply::json(fakeservers::envelope(json::array({json{{"languageCode", "xx"}, {"languageName", "X"}}}), code)));
    languages().setChianLanguages(json{{"k", "held"}});
    languages().setAppLanguages(json{{"k", "held too"}});
    languages().setUiLanguageList(json::array({json{{"lang", "de"}, {"langName", "Deutsch"}}}));
    testenv::clearLog();
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(languages().chianLanguages(), (json{{"k", "held"}}));
    EXPECT_EQ(languages().appLanguages(), (json{{"k", "held too"}}));
    EXPECT_EQ(languages().uiLanguageList(), json::array({json{{"lang", "de"}, {"langName", "Deutsch"}}}));
    EXPECT_TRUE(testenv::logContains("请求语音列表失败"));
    EXPECT_TRUE(testenv::logContains("请求app UI 语言列表失败"));
  }
}

}  // namespace
