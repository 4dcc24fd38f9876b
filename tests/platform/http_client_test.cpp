// The HTTP client against loopback peers: one contract run over plain HTTP and
// over TLS, then time-outs, cancellation and the TLS checks.
#include <gtest/gtest.h>

#include <optional>

#include "platform/http/http_client.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "tests/support/fakeservers/fake_http_server.h"
#include "tests/support/fakeservers/http_waits.h"
#include "tests/support/fakeservers/services.h"
#include "tests/support/fakeservers/test_certificate.h"
#include "tests/support/test_env.h"

using namespace platform;
using fakeservers::FakeHttpServer;
using fakeservers::Fault;
using fakeservers::Reply;

namespace {

struct Outcome {
  bool done = false;
  bool onMain = false;
  HttpResponse response;
  std::optional<Error> error;
};

// Sends and waits (bounded) for the completion on the main queue.
Outcome sendAndWait(HttpClient& client, HttpRequest request, double timeout = 10) {
  auto out = std::make_shared<Outcome>();
  client.send(std::move(request), [out](const HttpResponse& r, const std::optional<Error>& e) {
    out->done = true;
    out->onMain = MainQueue::isMainThread();
    out->response = r;
    out->error = e;
  });
  RunLoop::main().runUntil([&] { return out->done; }, timeout);
  return *out;
}

class HttpContract : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    testenv::resetPlatform();
    server = std::make_unique<FakeHttpServer>(GetParam());
    client.setCaFile(fakeservers::TestCertificate::loopback().certFile.string());
  }
  std::unique_ptr<FakeHttpServer> server;
  HttpClient client;
};

TEST_P(HttpContract, GetWithEncodedQueryHeadersAndReply) {
  Reply reply = Reply::json(json{{"ok", true}}, 201);
  reply.headers.emplace_back("X-Reply", "yes");
  server->on("GET", "/echo", reply);
  HttpRequest rq = HttpRequest::get(server->url("/echo?fixed=1"), {{"q", "a b&c=д/?"}, {"empty", ""}});
  rq.headers = {{"X-Token-Kind", "test"}, {"Accept", "application/json"}};

  // Nothing answers inside the caller's own stack.
  auto early = std::make_shared<bool>(false);
  client.send(HttpRequest::get(server->url("/early")), [early](auto&, auto&) { *early = true; });
  EXPECT_FALSE(*early);

  Outcome out = sendAndWait(client, rq);
  ASSERT_TRUE(out.done);
  EXPECT_FALSE(out.error) << out.error->message;
  EXPECT_TRUE(out.onMain);
  EXPECT_EQ(out.response.status, 201);
  EXPECT_EQ(out.response.header("x-reply").value_or(""), "yes");
  EXPECT_EQ(out.response.mediaType(), "application/json");
  EXPECT_EQ(out.response.body, R"({"ok":true})");

  auto seen = server->last("/echo");
  EXPECT_EQ(seen.param("fixed"), "1");
  EXPECT_EQ(seen.param("q"), "a b&c=д/?");
  EXPECT_TRUE(seen.hasParam("empty"));
  EXPECT_NE(seen.target.find("q=a%20b%26c%3D%D0%B4%2F%3F"), std::string::npos) << seen.target;
  EXPECT_EQ(seen.header("X-Token-Kind"), "test");
}

TEST_P(HttpContract, JsonFormAndMultipartBodies) {
  server->on("POST", "/in", Reply::json(json::object()));

  Outcome j = sendAndWait(client, HttpRequest::postJson(server->url("/in"), json{{"q", "hé"}, {"n", 2}}));
  ASSERT_TRUE(j.done);
  EXPECT_FALSE(j.error);
  auto seen = server->last("/in");
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.jsonBody(), (json{{"q", "hé"}, {"n", 2}}));

  Outcome f = sendAndWait(client, HttpRequest::postForm(server->url("/in"), {{"image", "a+b/c=="}, {"x y", "1&2"}}));
  EXPECT_FALSE(f.error);
  seen = server->last("/in");
  EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen.param("image"), "a+b/c==");
  EXPECT_EQ(seen.param("x y"), "1&2");
  EXPECT_EQ(seen.target, "/in");  // nothing of the form in the address

  HttpRequest m;
  m.method = "POST";
  m.url = server->url("/in");
  m.body = HttpRequest::Body::Multipart;
  m.parts = {{"content", "it broke", "", ""}, {"log", std::string("line1\nline2\0x", 13), "name.log", "log"}};
  Outcome mo = sendAndWait(client, m);
  EXPECT_FALSE(mo.error);
  seen = server->last("/in");
  ASSERT_EQ(seen.files.size(), 2u);
  for (const auto& file : seen.files) {
    if (file.name == "log") {
      EXPECT_EQ(file.fileName, "name.log");
      EXPECT_EQ(file.contentType, "log");
      EXPECT_EQ(file.content, std::string("line1\nline2\0x", 13));
    } else {
      EXPECT_EQ(file.content, "it broke");
    }
  }

  HttpRequest empty;
  empty.method = "POST";
  empty.url = server->url("/in");
  Outcome e = sendAndWait(client, empty);
  EXPECT_FALSE(e.error);
  EXPECT_EQ(server->last("/in").body, "");
}

TEST_P(HttpContract, ErrorStatusIsAReplyNotATransportError) {
  server->on("GET", "/err", Reply::json(json::object()));
  server->setFault("/err", Fault::ErrorStatus);
  Outcome out = sendAndWait(client, HttpRequest::get(server->url("/err")));
  ASSERT_TRUE(out.done);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(out.response.status, 500);
}

TEST_P(HttpContract, HeadersAndTimeOutsBelongToOneRequest) {
  server->on("GET", "/slow", Reply::json(json::object()));
  server->on("GET", "/h", Reply::json(json::object()));
  server->setDelay("/slow", 0.5);
  HttpRequest first = HttpRequest::get(server->url("/h"));
  first.headers = {{"X-Once", "1"}};
  first.timeoutSeconds = 0.2;
  EXPECT_FALSE(sendAndWait(client, first).error);
  EXPECT_EQ(server->last("/h").header("X-Once"), "1");

  // The next request carries neither the header nor the short time-out.
  HttpRequest second = HttpRequest::get(server->url("/slow"));
  Outcome out = sendAndWait(client, second);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(server->last("/slow").header("X-Once"), "");
}

TEST_P(HttpContract, StallEndsInATimeOutAndDoesNotHoldOthers) {
  server->on("GET", "/stall", Reply::json(json::object()));
  server->on("GET", "/quick", Reply::json(json::object()));
  server->setFault("/stall", Fault::Stall);
  HttpRequest stalled = HttpRequest::get(server->url("/stall"));
  stalled.timeoutSeconds = 1.0;
  auto stalledOut = std::make_shared<Outcome>();
  client.send(stalled, [stalledOut](auto& r, auto& e) {
    stalledOut->done = true;
    stalledOut->error = e;
  });
  Outcome quick = sendAndWait(client, HttpRequest::get(server->url("/quick")));
  EXPECT_TRUE(quick.done);
  EXPECT_FALSE(quick.error);
  EXPECT_FALSE(stalledOut->done);  // still waiting while the other came back

  RunLoop::main().runUntil([&] { return stalledOut->done; }, 5);
  ASSERT_TRUE(stalledOut->done);
  ASSERT_TRUE(stalledOut->error);
  EXPECT_EQ(stalledOut->error->domain, "HttpClient");
  EXPECT_EQ(stalledOut->error->code, 28);  // CURLE_OPERATION_TIMEDOUT
  server->release();
}

TEST_P(HttpContract, CancelGivesTheCancelledErrorOnce) {
  server->on("GET", "/stall", Reply::json(json::object()));
  server->setFault("/stall", Fault::Stall);
  int calls = 0;
  std::optional<Error> error;
  uint64_t id = client.send(HttpRequest::get(server->url("/stall")), [&](auto&, auto& e) {
    ++calls;
    error = e;
  });
  RunLoop::main().runUntil([&] { return server->count("/stall") == 1; }, 5);
  client.cancel(id);
  RunLoop::main().runUntil([&] { return calls > 0; }, 5);
  client.cancel(id);  // already ended: nothing more
  ASSERT_TRUE(httpwait::idle(client));  // the worker has handled the second cancel
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, HttpClient::kCancelled);
  EXPECT_EQ(client.inFlight(), 0u);
  server->release();
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, HttpContract, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Tls") : std::string("Plain"); });

TEST(HttpTls, PeerAndHostAreAlwaysVerified) {
  testenv::resetPlatform();
  FakeHttpServer trusted(true);
  trusted.on("GET", "/x", Reply::json(json::object()));

  // No CA file: the system's store does not know the test certificate.
  HttpClient plainStore;
  HttpRequest rq = HttpRequest::get(trusted.url("/x"));
  rq.caFile = "";
  Outcome untrusted = sendAndWait(plainStore, rq);
  ASSERT_TRUE(untrusted.done);
  ASSERT_TRUE(untrusted.error);
  EXPECT_EQ(untrusted.error->code, 60);  // CURLE_PEER_FAILED_VERIFICATION

  // A certificate for another name: the host check fails although the CA is trusted.
  auto other = fakeservers::TestCertificate::make(testenv::home() / "certs-other", {"DNS:other.invalid"});
  FakeHttpServer wrongName(true, &other);
  wrongName.on("GET", "/x", Reply::json(json::object()));
  HttpClient client;
  client.setCaFile(other.certFile.string());
  Outcome mismatch = sendAndWait(client, HttpRequest::get(wrongName.url("/x")));
  ASSERT_TRUE(mismatch.error);
  EXPECT_EQ(mismatch.error->code, 60);

  // With the right CA file the same request succeeds.
  client.setCaFile(fakeservers::TestCertificate::loopback().certFile.string());
  EXPECT_FALSE(sendAndWait(client, HttpRequest::get(trusted.url("/x"))).error);
}

TEST(HttpTls, ThePrivateCaSettingIsHonouredWhenTheClientNamesNone) {
  testenv::resetPlatform();
  FakeHttpServer trusted(true);
  trusted.on("GET", "/x", Reply::json(json::object()));
  Settings::shared().setForTesting(json{{"tls", {{"caFile", fakeservers::TestCertificate::loopback().certFile.string()}}}});
  HttpClient client;  // no CA file of its own
  Outcome out = sendAndWait(client, HttpRequest::get(trusted.url("/x")));
  EXPECT_FALSE(out.error) << out.error->message;
  Settings::shared().setForTesting(json::object());
}

TEST(HttpTransport, CompressedRepliesAreWholeAndBoundedAfterDecoding) {
  testenv::resetPlatform();
  FakeHttpServer server;
  const std::string plain(300000, 'a');
  Reply packed = Reply::bytes(fakeservers::gzipBytes(plain), "application/octet-stream");
  packed.headers.emplace_back("Content-Encoding", "gzip");
  ASSERT_LT(packed.body.size(), 4096u);
  server.on("GET", "/packed", packed);
  HttpClient client;

  // Its Content-Length counts the compressed bytes; the body is the decoded whole.
  Outcome whole = sendAndWait(client, HttpRequest::get(server.url("/packed")));
  ASSERT_FALSE(whole.error) << whole.error->message;
  EXPECT_EQ(whole.response.body, plain);

  // A bound below the decoded size refuses the reply, however small it was on the wire.
  HttpRequest bounded = HttpRequest::get(server.url("/packed"));
  bounded.maxBodyBytes = 64 * 1024;
  Outcome bomb = sendAndWait(client, bounded);
  ASSERT_TRUE(bomb.error);
  EXPECT_EQ(bomb.error->code, HttpClient::kTooLarge);
  EXPECT_TRUE(bomb.response.body.empty());

  // The default bound holds for plain replies too.
  server.on("GET", "/big", Reply::bytes(std::string(HttpRequest::kDefaultMaxBodyBytes + 1, 'b'), "text/plain"));
  Outcome big = sendAndWait(client, HttpRequest::get(server.url("/big")));
  ASSERT_TRUE(big.error);
  EXPECT_EQ(big.error->code, HttpClient::kTooLarge);
}

TEST(HttpTransport, ATimeOutTooLongForCurlIsNoneNotOneMillisecond) {
  testenv::resetPlatform();
  FakeHttpServer server;
  server.on("GET", "/slow", Reply::json(json::object()));
  server.setDelay("/slow", 0.2);
  HttpClient client;
  HttpRequest rq = HttpRequest::get(server.url("/slow"));
  rq.timeoutSeconds = 1e300;
  Outcome out = sendAndWait(client, rq);
  ASSERT_TRUE(out.done);
  EXPECT_FALSE(out.error) << out.error->message;
}

TEST(HttpTransport, RefusedConnectionAndUnsupportedScheme) {
  testenv::resetPlatform();
  HttpClient client;
  int port;
  {
    FakeHttpServer gone;
    port = gone.port();
  }
  Outcome refused = sendAndWait(client, HttpRequest::get("http://127.0.0.1:" + std::to_string(port) + "/x?token=secret"));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code, 7);  // CURLE_COULDNT_CONNECT
  EXPECT_EQ(refused.error->message.find("secret"), std::string::npos);

  Outcome file = sendAndWait(client, HttpRequest::get("file:///etc/passwd"));
  ASSERT_TRUE(file.error);
  EXPECT_TRUE(file.response.body.empty());
}

TEST(HttpAddress, EncodingJoiningAndRedaction) {
  struct Case {
    const char* url;
    HttpFields query;
    const char* want;
  } cases[] = {
      {"http://h/p", {}, "http://h/p"},
      {"http://h/p", {{"a", "1"}}, "http://h/p?a=1"},
      {"http://h/p?x=1", {{"a", "b c"}}, "http://h/p?x=1&a=b%20c"},
      {"http://h/p?", {{"a", "+"}}, "http://h/p?a=%2B"},
      {"http://h/p#f", {{"k", "é"}}, "http://h/p?k=%C3%A9#f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(httpAppendQuery(c.url, c.query), c.want);
  }
  EXPECT_EQ(httpPercentEncode("AZaz09-._~ /?&=%"), "AZaz09-._~%20%2F%3F%26%3D%25");
  EXPECT_EQ(httpRedacted("https://h/rest?access_token=t#x"), "https://h/rest");
  EXPECT_EQ(httpRedacted("https://h/rest"), "https://h/rest");
}

}  // namespace
