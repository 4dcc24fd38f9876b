// Secondary requests: the direct translation APIs with their signature, the
// statistics tail, the feedback upload and the reachability listener.
#include "config/PPHTTPRequest.h"
#include "config/PPReplyReader.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/reachability.h"
#include "tests/config/request_fixture.h"

using namespace requesttest;
using fakeservers::FakeHttpServer;
using fakeservers::Fault;
using fakeservers::Reply;
namespace paths = fakeservers::paths;

namespace {

std::string md5Hex(const std::string& s) {
  return platform::crypto::toHexLower(platform::crypto::md5(platform::crypto::bytesOf(s)));
}

TEST(BaiduSignature, OrderIsFixedAndSaltInRange) {
  json a = {{"appid", "20240101000000001"}, {"q", "hello"}, {"salt", "742"}, {"pwd", "k3y"}};
  json b = {{"pwd", "k3y"}, {"salt", "742"}, {"q", "hello"}, {"appid", "20240101000000001"}};
  EXPECT_EQ(PPHTTPRequest::generateSignWithBaiduDict(a), md5Hex("20240101000000001hello742k3y"));
  EXPECT_EQ(PPHTTPRequest::generateSignWithBaiduDict(b), PPHTTPRequest::generateSignWithBaiduDict(a));
  for (int i = 0; i < 2000; ++i) {
    int salt = std::stoi(PPHTTPRequest::baiduSalt());
    ASSERT_GE(salt, 500);
    ASSERT_LE(salt, 1000);
  }
}

class Secondary : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    server = std::make_unique<FakeHttpServer>(true);
    fakeservers::installMakerApi(*server);
    fakeservers::installBaiduTranslate(*server);
    fakeservers::installGoogleTranslate(*server);
    settings["baiduTranslate"] = json{{"address", server->url()}, {"appId", "20240101000000001"}, {"secretKey", "k3ysecretk3ysecret00"}};
    settings["googleTranslate"] = json{{"address", server->url()}};
    settings["feedback"] = json{{"address", server->url()}};
    settings["devApi"] = json{{"address", server->url()}};
    apply();
    manager().setBaseUrl(server->url("/api"));
    WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setSn("orva0a00b1c2d3e4");
  }
  WLHttpRequestManager& manager() { return WLHttpRequestManager::sharedWLHttpRequestManager(); }
  std::unique_ptr<FakeHttpServer> server;
};

TEST_F(Secondary, BaiduTranslationSignsAndCountsTheWords) {
  std::string result, reason;
  int calls = 0;
  manager().httpBaiduTranslateRequestWithQ("héllo", "en", "de", [&](const std::string& r) { result = r, ++calls; },
                                           [&](const std::string& r) { reason = r, ++calls; });
  ASSERT_TRUE(waitFor([&] { return calls > 0 && server->count(paths::kStatistics) == 1; }));
  EXPECT_EQ(result, "Hallo");
  auto seen = server->last(paths::kBaiduTranslate);
  EXPECT_EQ(seen.param("q"), "héllo");
  EXPECT_EQ(seen.param("appid"), "20240101000000001");
  EXPECT_EQ(seen.param("sign"), md5Hex("20240101000000001héllo" + seen.param("salt") + "k3ysecretk3ysecret00"));
  EXPECT_FALSE(seen.hasParam("pwd"));
  EXPECT_EQ(seen.body.find("k3ysecret"), std::string::npos);
  EXPECT_EQ(server->last(paths::kStatistics).jsonBody(),
            (json{{"token", ""}, {"sn", "orva0a00b1c2d3e4"}, {"total", 5}, {"engines", "BaiDuTranslate"}}));
  waitFor([] { return testenv::logContains("统计成功"); });
  EXPECT_TRUE(testenv::logContains("统计成功"));
}

TEST_F(Secondary, TheRequestLayersTranslationLogsNeitherTheTextNorItsTranslation) {
  int calls = 0;
  platform::json reply;
  PPHTTPRequest::httpBaiduTranslateRequestWithQ(
      "héllo", "en", "de", [&](const platform::json& r) { reply = r, ++calls; }, [&](const platform::Error&) { ++calls; });
  ASSERT_TRUE(waitFor([&] { return calls > 0; }));
  ASSERT_TRUE(reply.contains("trans_result")) << reply.dump();
  EXPECT_TRUE(testenv::logContains("翻译成功"));
  EXPECT_FALSE(testenv::logContains("héllo"));
  EXPECT_FALSE(testenv::logContains("Hallo"));
}

TEST_F(Secondary, BaiduResultsAndErrors) {
  server->on("POST", paths::kBaiduTranslate,
             Reply::json(json{{"trans_result", json::array({json{{"dst", "eins"}}, json{{"dst", "zwei"}}})}}));
  std::string result, reason;
  int calls = 0;
  auto ok = [&](const std::string& r) { result = r, ++calls; };
  auto bad = [&](const std::string& r) { reason = r, ++calls; };
  manager().httpBaiduTranslateRequestWithQ("one two", "en", "de", ok, bad);
  ASSERT_TRUE(waitFor([&] { return calls == 1; }));
  EXPECT_EQ(result, "\neins\nzwei");

  const std::string errorReply = R"({"error_code":"54001","error_msg":"Invalid Sign"})";
  server->on("POST", paths::kBaiduTranslate, Reply::bytes(errorReply, "application/json"));
  manager().httpBaiduTranslateRequestWithQ("x", "en", "de", ok, bad);
  ASSERT_TRUE(waitFor([&] { return calls == 2; }));
  EXPECT_EQ(reason, errorReply);
}

TEST_F(Secondary, GoogleTextIsEncodedIntoTheQuery) {
  std::string result;
  Result r;
  manager().httpGoogleTranslateRequestWithQ("a&b=c d?", "en", "de", [&](const std::string& t) { result = t, ++r.successes; },
                                            r.failure());
  ASSERT_TRUE(waitFor([&] { return r.done(); }));
  EXPECT_EQ(result, "Hallo Welt");
  auto seen = server->last(paths::kGoogleTranslate);
  EXPECT_EQ(seen.param("q"), "a&b=c d?");
  EXPECT_EQ(seen.param("client"), "gtx");
  EXPECT_EQ(seen.param("sl"), "en");
  EXPECT_EQ(seen.param("tl"), "de");
  EXPECT_NE(seen.target.find("q=a%26b%3Dc%20d%3F"), std::string::npos);

  server->setFault(paths::kGoogleTranslate, Fault::BadJson);
  Result bad;
  manager().httpGoogleTranslateRequestWithQ("x", "en", "de", [&](const std::string&) { ++bad.successes; }, bad.failure());
  ASSERT_TRUE(waitFor([&] { return bad.done(); }));
  EXPECT_EQ(bad.failures, 1);
}

TEST_F(Secondary, FeedbackCarriesTheLogFileWhenThereIsOne) {
  // The log file as start-up makes it; nothing else records its path.
  WLUserInfoData::sharedWLUserInfoData().setLogFilepath("");
  const auto log = platform::log::redirectToDocuments(1700000000, /*redirectStreams=*/false);
  ASSERT_TRUE(log);
  EXPECT_EQ(WLUserInfoData::sharedWLUserInfoData().logFilepath(), *log);
  Result with;
  manager().httpSendFeedbackWithParameters(json{{"content", "it broke"}, {"email", "a@b.invalid"}}, with.success(),
                                           with.failure());
  ASSERT_TRUE(waitFor([&] { return with.done(); }));
  EXPECT_EQ(with.successes, 1);
  auto seen = server->last(paths::kFeedback);
  ASSERT_EQ(seen.files.size(), 3u);
  bool sawLog = false;
  for (const auto& f : seen.files) {
    if (f.name != "log") continue;
    sawLog = true;
    EXPECT_EQ(f.fileName, "name.log");
    EXPECT_EQ(f.contentType, "log");
    EXPECT_EQ(f.content, "macOS 日志\n\n");
  }
  EXPECT_TRUE(sawLog);

  WLUserInfoData::sharedWLUserInfoData().setLogFilepath((testenv::home() / "missing.log").string());
  Result without;
  manager().httpSendFeedbackWithParameters(json{{"content", "again"}}, without.success(), without.failure());
  ASSERT_TRUE(waitFor([&] { return without.done(); }));
  EXPECT_TRUE(testenv::logContains("❌log文件formData错误❌"));
  EXPECT_EQ(server->last(paths::kFeedback).files.size(), 1u);

  server->setFault(paths::kFeedback, Fault::BadJson);
  Result bad;
  manager().httpSendFeedbackWithParameters(json::object(), bad.success(), bad.failure());
  ASSERT_TRUE(waitFor([&] { return bad.done(); }));
  EXPECT_EQ(bad.failures, 1);
}

TEST_F(Secondary, RepeatsOfTheLayerCallsAndTheTabList) {
  Result update, device, tabs, languages;
  manager().checkUpdate(json{{"version", "26"}}, update.success(), update.failure());
  manager().updateDeviceMessage(json{{"sn", "x"}}, device.success(), device.failure());
  manager().getAppUILanguseWithSuccess(languages.success(), languages.failure());
  PPHTTPRequest::getTabListWithParameters(json{{"model", "22"}}, tabs.success(), tabs.failure());
  ASSERT_TRUE(waitFor([&] { return update.done() && device.done() && tabs.done() && languages.done(); }));
  EXPECT_EQ(server->last(paths::kCompareVersion).param("version"), "26");
  EXPECT_EQ(server->last(paths::kCheckDevice).jsonBody(), (json{{"sn", "x"}}));
  EXPECT_EQ(server->last(paths::kTabList).param("model"), "22");
  EXPECT_TRUE(PPReplyReader::isSuccess(tabs.reply));

  server->setFault(paths::kCompareVersion, Fault::ErrorStatus);
  Result failed;
  manager().checkUpdate(json::object(), failed.success(), failed.failure());
  ASSERT_TRUE(waitFor([&] { return failed.done(); }));
  EXPECT_EQ(failed.failures, 1);
  EXPECT_TRUE(testenv::logContains("请求失败---"));
}

TEST_F(Secondary, ReachabilityListenerReportsReachableOrNot) {
  using platform::Reachability;
  std::vector<Reachability::Interface> now;
  Reachability::setProbeForTesting([&] { return now; });
  EXPECT_TRUE(manager().validNetworkIsNotReable());
  Reachability::Interface eth;
  eth.name = "eth0";
  eth.up = eth.running = eth.hasAddress = true;
  now = {eth};
  EXPECT_FALSE(manager().validNetworkIsNotReable());

  std::vector<int64_t> heard;
  manager().networkStatusChangeCallBack([&](int64_t s) { heard.push_back(s); });
  manager().networkReachabilityManager();
  testenv::runUntilIdle();
  now = {};
  Reachability::shared().refresh();
  testenv::runUntilIdle();
  EXPECT_EQ(heard, (std::vector<int64_t>{1, 0}));
  EXPECT_TRUE(testenv::logContains("当前网络可用"));
  EXPECT_TRUE(testenv::logContains("当前网络:无网络连接"));
  Reachability::shared().stopMonitoring();
  manager().resetForTesting();
  Reachability::setProbeForTesting(nullptr);
}

}  // namespace
