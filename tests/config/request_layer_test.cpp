// The request layer's decoding, the envelope reader and the API host probe.
#include "config/PPReplyReader.h"
#include "tests/config/request_fixture.h"

using namespace requesttest;
using fakeservers::FakeHttpServer;
using fakeservers::Fault;
using fakeservers::Reply;
namespace paths = fakeservers::paths;

namespace {

TEST(RequestEnvelope, SuccessNeedsCodeZero) {
  struct Case {
    const char* name;
    json reply;
    bool success;
  } cases[] = {
      {"number 0", {{"resp_code", 0}}, true},
      {"text 0", {{"resp_code", "0"}}, true},
      {"absent", {{"resp_msg", "ok"}, {"datas", 1}}, false},
      {"number 1", {{"resp_code", 1}}, false},
      {"text 1", {{"resp_code", "1"}}, false},
      {"text 00", {{"resp_code", "00"}}, false},
      {"empty text", {{"resp_code", ""}}, false},
      {"null", {{"resp_code", nullptr}}, false},
      {"bool", {{"resp_code", false}}, false},
      {"not an object", json::array({0}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PPReplyReader::isSuccess(c.reply), c.success);
  }
  EXPECT_EQ(PPReplyReader::code(json{{"resp_code", "42"}}), 42);
  EXPECT_FALSE(PPReplyReader::code(json{{"resp_code", "x"}}));
  EXPECT_EQ(PPReplyReader::code(json{{"resp_code", 7.0}}), 7);
  // A number past the integer range is no code, not an undefined conversion.
  EXPECT_FALSE(PPReplyReader::code(json{{"resp_code", 1e300}}));
  EXPECT_FALSE(PPReplyReader::code(json{{"resp_code", -1e19}}));
}

class RequestLayer : public RequestTest {};

TEST_F(RequestLayer, GetPutsParametersInTheQueryAndPostInAJsonBody) {
  FakeHttpServer server(true);
  server.on("GET", "/api/g", Reply::json(fakeservers::envelope("x")));
  server.on("POST", "/api/p", Reply::json(fakeservers::envelope("y")));
  Result get, post, empty;
  PPHTTPRequest::requestWithURL(server.url("/api/g"), json{{"appId", "a b"}, {"n", 3}}, get.success(), get.failure());
  PPHTTPRequest::requestPostWithURL(server.url("/api/p"), json{{"k", "v"}}, post.success(), post.failure());
  ASSERT_TRUE(waitFor([&] { return get.done() && post.done(); }));
  EXPECT_EQ(get.reply, fakeservers::envelope("x"));
  auto g = server.last("/api/g");
  EXPECT_EQ(g.param("appId"), "a b");
  EXPECT_EQ(g.param("n"), "3");
  EXPECT_TRUE(g.body.empty());
  auto p = server.last("/api/p");
  EXPECT_EQ(p.jsonBody(), (json{{"k", "v"}}));
  EXPECT_EQ(p.header("Content-Type"), "application/json");

  PPHTTPRequest::requestPostWithURL(server.url("/api/p"), json(), empty.success(), empty.failure());
  ASSERT_TRUE(waitFor([&] { return empty.done(); }));
  EXPECT_EQ(server.count("/api/p"), 2u);
  EXPECT_TRUE(server.last("/api/p").body.empty());
}

TEST_F(RequestLayer, EveryErrorFormReachesTheFailureCallback) {
  set("http", "timeout", 0.3);
  struct Case {
    const char* name;
    Fault fault;
    int code;  // 0: success
  } cases[] = {
      {"error status", Fault::ErrorStatus, PPHTTPRequest::kBadStatus},
      {"bad JSON", Fault::BadJson, PPHTTPRequest::kBadJson},
      {"wrong content type", Fault::WrongContentType, PPHTTPRequest::kBadContentType},
      {"stall past the time-out", Fault::Stall, 28},
      {"missing member is still a reply", Fault::MissingMember, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    server.on("GET", "/api/x", Reply::json(fakeservers::envelope("token")));
    server.setFault("/api/x", c.fault, "resp_code");
    Result r;
    PPHTTPRequest::requestWithURL(server.url("/api/x"), json(), r.success(), r.failure());
    ASSERT_TRUE(waitFor([&] { return r.done(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(r.successes + r.failures, 1);
    if (c.code == 0) {
      EXPECT_EQ(r.successes, 1);
      EXPECT_FALSE(PPReplyReader::isSuccess(r.reply));  // without "resp_code" it is no success
    } else {
      EXPECT_EQ(r.failures, 1);
      EXPECT_EQ(r.error.code, c.code) << r.error.message;
    }
    server.release();
  }
}

TEST_F(RequestLayer, AReplyNestedDeepIsOneClearError) {
  // Deep enough to overflow a recursive parser's stack under the sanitizers.
  const std::string deep = "{\"resp_code\": 0, \"datas\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
  FakeHttpServer server;
  server.on("GET", "/api/deep", Reply::bytes(deep, "application/json"));
  Result r;
  PPHTTPRequest::requestWithURL(server.url("/api/deep"), json(), r.success(), r.failure());
  ASSERT_TRUE(waitFor([&] { return r.done(); }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(r.successes, 0);
  EXPECT_EQ(r.failures, 1);
  EXPECT_EQ(r.error.code, PPHTTPRequest::kBadJson);
  EXPECT_EQ(r.error.message, "The reply could not be read as JSON (nested deeper than 64 levels)");
}

class HostProbe : public RequestTest {
 protected:
  void useHosts(std::vector<const FakeHttpServer*> servers) {
    json hosts = json::array();
    for (auto* s : servers) hosts.push_back(s->hostPort());
    set("api", "hosts", hosts);
    set("api", "probeScheme", "http");
  }
  int runProbe(double seconds = 10) {
    int calls = 0;
    PPHTTPRequest::getIpAddressWithSuccess([&] { ++calls; });
    waitFor([&] { return calls > 0; }, seconds);
    EXPECT_TRUE(settled());
    return calls;
  }
  const std::string& baseUrl() { return WLHttpRequestManager::sharedWLHttpRequestManager().baseUrl(); }
  std::string ip() { return WLUserInfoData::sharedWLUserInfoData().ipAddress(); }
};

TEST_F(HostProbe, PicksTheFastestOfThreeDelayedHosts) {
  FakeHttpServer a, b, c;
  fakeservers::installProbe(a, "198.51.100.1", 0.30);
  fakeservers::installProbe(b, "198.51.100.2", 0.02);
  fakeservers::installProbe(c, "198.51.100.3", 0.15);
  useHosts({&a, &b, &c});
  EXPECT_EQ(runProbe(), 1);
  EXPECT_EQ(baseUrl(), "https://" + b.hostPort() + "/api");
  EXPECT_EQ(ip(), "198.51.100.2");  // from the winner, not from the last reply
  EXPECT_TRUE(testenv::logContains("The fastest server is: " + b.hostPort()));
  EXPECT_EQ(a.count(paths::kProbe) + b.count(paths::kProbe) + c.count(paths::kProbe), 3u);
}

TEST_F(HostProbe, NothingAnsweringFallsBackToTheDefaultHostOnce) {
  FakeHttpServer bad, wrongType, failing;
  fakeservers::installProbe(bad, "198.51.100.1");
  bad.setFault(paths::kProbe, Fault::BadJson);
  fakeservers::installProbe(wrongType, "198.51.100.2");
  wrongType.setFault(paths::kProbe, Fault::WrongContentType);
  fakeservers::installProbe(failing, "198.51.100.3");
  failing.setFault(paths::kProbe, Fault::ErrorStatus);
  WLUserInfoData::sharedWLUserInfoData().setIpAddress("192.0.2.9");
  useHosts({&bad, &wrongType, &failing});
  EXPECT_EQ(runProbe(), 1);
  EXPECT_EQ(baseUrl(), "https://" + failing.hostPort() + "/api");
  EXPECT_EQ(ip(), "192.0.2.9");
  EXPECT_TRUE(testenv::logContains("Error requesting http://" + bad.hostPort()));
}

TEST_F(HostProbe, AnUnsuccessfulFastReplyNeitherWinsNorSetsTheAddress) {
  FakeHttpServer refusing, slower, slowest;
  fakeservers::installProbe(refusing, "198.51.100.1", 0.0, 1);
  fakeservers::installProbe(slower, "198.51.100.2", 0.10);
  fakeservers::installProbe(slowest, "198.51.100.3", 0.20, 1);  // answers last, rc 1
  useHosts({&refusing, &slower, &slowest});
  EXPECT_EQ(runProbe(), 1);
  EXPECT_EQ(baseUrl(), "https://" + slower.hostPort() + "/api");
  EXPECT_EQ(ip(), "198.51.100.2");
}

TEST_F(HostProbe, AStalledHostEndsAtTheTimeOutAndTheFastOneWins) {
  set("http", "probeTimeout", 0.4);
  FakeHttpServer fast, stalled, gone;
  fakeservers::installProbe(fast, "198.51.100.1", 0.0);
  fakeservers::installProbe(stalled, "198.51.100.2");
  stalled.setFault(paths::kProbe, Fault::Stall);
  json hosts = json::array({fast.hostPort(), stalled.hostPort()});
  {
    FakeHttpServer closed;
    hosts.push_back(closed.hostPort());  // nothing listens there any more
  }
  set("api", "hosts", hosts);
  int calls = 0;
  PPHTTPRequest::getIpAddressWithSuccess([&] { ++calls; });
  waitFor([&] { return fast.count(paths::kProbe) == 1; });
  ASSERT_TRUE(settled(1));  // the fast and the closed host have answered
  EXPECT_EQ(calls, 0);  // the decision waits for the stalled host
  waitFor([&] { return calls > 0; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(baseUrl(), "https://" + fast.hostPort() + "/api");
  EXPECT_TRUE(testenv::logContains("Error requesting http://" + stalled.hostPort()));
  stalled.release();
}

TEST_F(HostProbe, WinnerWithoutAddressAndNoHostsAtAll) {
  FakeHttpServer quiet;
  quiet.on("GET", paths::kProbe, Reply::json(json{{"rc", 0}}));
  WLUserInfoData::sharedWLUserInfoData().setIpAddress("192.0.2.9");
  useHosts({&quiet});
  EXPECT_EQ(runProbe(), 1);
  EXPECT_EQ(baseUrl(), "https://" + quiet.hostPort() + "/api");
  EXPECT_EQ(ip(), "");  // the winner brought none

  WLHttpRequestManager::sharedWLHttpRequestManager().setBaseUrl("");
  set("api", "hosts", json::array());
  EXPECT_EQ(runProbe(), 1);
  EXPECT_EQ(baseUrl(), "");
  EXPECT_TRUE(testenv::logContains("api.hosts"));

  // A value that is there but not a list is named as such, not as missing.
  set("api", "hosts", 5);
  testenv::clearLog();
  EXPECT_EQ(runProbe(), 1);
  EXPECT_FALSE(testenv::logContains("missing setting \"api.hosts\""));
  EXPECT_TRUE(testenv::logContains("\"api.hosts\""));
  EXPECT_TRUE(testenv::logContains("an integer, not a list"));
}

TEST_F(HostProbe, ConfiguredSchemeForTheBaseAddress) {
  FakeHttpServer host;
  fakeservers::installProbe(host, "198.51.100.1");
  useHosts({&host});
  set("api", "scheme", "http");
  EXPECT_EQ(runProbe(), 1);
  EXPECT_EQ(baseUrl(), "http://" + host.hostPort() + "/api");

  // Of the wrong kind: said once, and the default is used.
  WLHttpRequestManager::sharedWLHttpRequestManager().setBaseUrl("");
  set("api", "scheme", json::array({"http"}));
  testenv::clearLog();
  EXPECT_EQ(runProbe(), 1);
  EXPECT_EQ(baseUrl(), "https://" + host.hostPort() + "/api");
  EXPECT_TRUE(testenv::logContains("\"api.scheme\""));
  EXPECT_TRUE(testenv::logContains("using \"https\""));
}

}  // namespace
