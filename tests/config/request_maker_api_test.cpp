// Maker API endpoints over TLS, and the update-list reader.
#include "config/PPReplyReader.h"
#include "tests/config/request_fixture.h"

using namespace requesttest;
using fakeservers::FakeHttpServer;
using fakeservers::Reply;
namespace paths = fakeservers::paths;

namespace {

class MakerApi : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    server = std::make_unique<FakeHttpServer>(true);
    fakeservers::installMakerApi(*server);
    WLHttpRequestManager::sharedWLHttpRequestManager().setBaseUrl(server->url("/api"));
  }
  std::unique_ptr<FakeHttpServer> server;
};

TEST_F(MakerApi, EndpointsSendWhatTheServerExpects) {
  Result token, languages, zh, en;
  json body = {{"model", "22"}, {"sign", "1700000000000"}, {"sn", "orva0a00b1c2d3e4"}, {"vid", "0x248A"}, {"pid", "0xCA10"}};
  PPHTTPRequest::getDeviceTokenWithParameters(body, token.success(), token.failure());
  PPHTTPRequest::getAppUILanguseWithSuccess(languages.success(), languages.failure());
  PPHTTPRequest::getAppMainConfigParameters("zh", zh.success(), zh.failure());
  PPHTTPRequest::getAppMainConfigParameters("en", en.success(), en.failure());
  ASSERT_TRUE(waitFor([&] { return token.done() && languages.done() && zh.done() && en.done(); }));

  EXPECT_EQ(server->last(paths::kCheckDevice).jsonBody(), body);
  EXPECT_EQ(PPReplyReader::datas(token.reply), "device-token-1");
  EXPECT_EQ(server->last(paths::kUiLanguages).param("appId"), PPHTTPRequest::kAppId);
  EXPECT_TRUE(PPReplyReader::isSuccess(languages.reply));
  auto tables = server->requests(paths::kTextTable);
  ASSERT_EQ(tables.size(), 2u);
  for (const auto& t : tables) EXPECT_EQ(t.param("appId"), PPHTTPRequest::kAppId);
  EXPECT_EQ(PPReplyReader::datas(zh.reply)[PPHTTPRequest::kAppId]["k1"], "自动");
  EXPECT_EQ(PPReplyReader::datas(en.reply)[PPHTTPRequest::kAppId]["k1"], "Auto (en)");
}

TEST_F(MakerApi, NoHostChosenYetFailsWithoutSending) {
  WLHttpRequestManager::sharedWLHttpRequestManager().setBaseUrl("");
  // With hosts configured the probe has not finished; without any there is none to choose.
  for (const bool configured : {true, false}) {
    SCOPED_TRACE(configured);
    settings["api"]["hosts"] = configured ? json::array({"api-a.invalid"}) : json::array();
    apply();
    testenv::clearLog();
    Result r;
    EXPECT_EQ(PPHTTPRequest::getAppUILanguseWithSuccess(r.success(), r.failure()), 0u);
    EXPECT_FALSE(r.done());  // never inside the caller's stack
    testenv::runUntilIdle();
    EXPECT_EQ(r.failures, 1);
    EXPECT_EQ(testenv::logContains("before the host probe has finished"), configured);
    EXPECT_EQ(testenv::logContains("setting \"api.hosts\" names none"), !configured);
  }
  EXPECT_EQ(server->requests().size(), 0u);
}

TEST_F(MakerApi, UpdateListFromItsOwnHost) {
  FakeHttpServer list(true);
  fakeservers::installUpdateList(list, json::array({json{{"Desc", "Bravik_DESKMATE_Mac"}, {"VersionCode", 211},
                                                         {"DownloadURL", "https://example.invalid/app.dmg"}}}));
  set("updateList", "address", list.url());
  Result r;
  PPHTTPRequest::getDriveListWithSuccess(r.success(), r.failure());
  ASSERT_TRUE(waitFor([&] { return r.done(); }));
  ASSERT_EQ(r.successes, 1);
  auto seen = list.last(paths::kDriveList);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.param("limit"), "10000");
  EXPECT_TRUE(seen.body.empty());
  EXPECT_TRUE(PPReadUpdateList(r.reply, "2.1.0").updateAvailable);

  settings.erase("updateList");
  apply();
  Result missing;
  PPHTTPRequest::getDriveListWithSuccess(missing.success(), missing.failure());
  ASSERT_TRUE(waitFor([&] { return missing.done(); }));
  EXPECT_EQ(missing.failures, 1);
  EXPECT_NE(missing.error.message.find("updateList.address"), std::string::npos);
}

json entry(const char* desc, json code, const char* url = "https://example.invalid/new.dmg") {
  return json{{"Desc", desc}, {"VersionCode", code}, {"DownloadURL", url}};
}

TEST(UpdateList, VersionsAndAddresses) {
  struct Case {
    const char* name;
    std::string appVersion;
    json entries;
    bool update;
    std::string url;
  } cases[] = {
      {"same dot-less number", "2.1.0", json::array({entry("Bravik_DESKMATE_Mac", 210)}), false, ""},
      {"newer dot-less number", "2.1.0", json::array({entry("Bravik_DESKMATE_Mac", 211)}), true,
       "https://example.invalid/new.dmg"},
      {"number as text", "2.1.0", json::array({entry("Bravik_DESKMATE_Mac", "211")}), true,
       "https://example.invalid/new.dmg"},
      {"dotted parts are numbers", "2.1.10", json::array({entry("Bravik_DESKMATE_Mac", "2.2.0")}), true,
       "https://example.invalid/new.dmg"},
      {"older dotted", "2.10.0", json::array({entry("Bravik_DESKMATE_Mac", "2.9.9")}), false, ""},
      {"last application entry counts", "2.1.0",
       json::array({entry("Bravik_DESKMATE_Mac", 999, "https://example.invalid/a"), entry("x Bravik_DESKMATE_Mac", 200)}),
       false, ""},
      {"plain http is not offered", "2.1.0", json::array({entry("Bravik_DESKMATE_Mac", 300, "http://example.invalid/a")}),
       false, ""},
      {"no application entry", "2.1.0", json::array({entry("other", 300)}), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = PPReadUpdateList(json{{"data", c.entries}}, c.appVersion);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.updateAvailable, c.update);
    EXPECT_EQ(r.downloadUrl, c.url);
  }
  auto fw = PPReadUpdateList(json{{"data", json::array({entry("Bravik_DESKMATE_Tolvix_AI_Mouse v1", 27), entry("Bravik_DESKMATE_Mac", 1),
                                                        entry("Bravik_DESKMATE_Tolvix_AI_Mouse v2", 28)})}},
                             "2.1.0");
  ASSERT_EQ(fw.firmwareEntries.size(), 2u);
  EXPECT_EQ(fw.firmwareEntries[1]["VersionCode"], 28);
  EXPECT_FALSE(PPReadUpdateList(json{{"datas", json::array()}}, "2.1.0").valid);

  EXPECT_LT(PPCompareVersions("2.1.10", "2.2.0"), 0);
  EXPECT_EQ(PPCompareVersions("2.1", "2.1.0"), 0);
  EXPECT_GT(PPCompareVersions("10.0", "9.9.9"), 0);
}

}  // namespace
