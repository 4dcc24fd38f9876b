#include <gtest/gtest.h>

#include <thread>

#include "platform/settings.h"
#include "platform/websocket/websocket.h"
#include "tests/support/fakedictation/fake_dictation_server.h"
#include "tests/support/test_env.h"

using namespace platform;
using fakedictation::FakeDictationServer;

namespace {

struct Event {
  std::string kind;  // open, fail, close, text, binary
  uint64_t identity = 0;
  std::string data;
  int code = 0;
  bool clean = false;
  bool onMain = false;
};

class Recorder : public WebSocketDelegate {
 public:
  std::vector<Event> events;
  void webSocketDidOpen(WebSocket& s) override { add({"open", s.identity(), ""}); }
  void webSocketDidFail(WebSocket& s, const Error& e) override { add({"fail", s.identity(), e.message}); }
  void webSocketDidClose(WebSocket& s, int code, const std::string& reason, bool clean) override {
    add({"close", s.identity(), reason, code, clean});
  }
  void webSocketDidReceiveText(WebSocket& s, const std::string& t) override { add({"text", s.identity(), t}); }
  void webSocketDidReceiveBinary(WebSocket& s, const std::vector<uint8_t>& d) override {
    add({"binary", s.identity(), std::string(d.begin(), d.end())});
  }
  size_t count(const std::string& kind) const {
    size_t n = 0;
    for (const auto& e : events) n += e.kind == kind;
    return n;
  }

 private:
  void add(Event e) {
    e.onMain = MainQueue::isMainThread();
    events.push_back(std::move(e));
  }
};

class WebSocketClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetPlatform();
    recorder = std::make_shared<Recorder>();
  }
  std::shared_ptr<WebSocket> connect(const std::string& url, double timeout = 60) {
    auto socket = WebSocket::make({url, timeout, ""});
    EXPECT_NE(socket, nullptr);
    socket->setDelegate(recorder);
    socket->open();
    return socket;
  }
  bool waitFor(const std::function<bool()>& pred) { return RunLoop::main().runUntil(pred, 10.0); }
  std::shared_ptr<Recorder> recorder;
};

}  // namespace

TEST_F(WebSocketClientTest, ParsesOnlyWebSocketAddresses) {
  struct Case { const char* url; bool ok; const char* host; const char* port; const char* target; };
  const Case cases[] = {
      {"ws://127.0.0.1:8080/v2/iat?a=b", true, "127.0.0.1", "8080", "/v2/iat?a=b"},
      {"wss://example.test/v2/iat", true, "example.test", "443", "/v2/iat"},
      {"ws://example.test", true, "example.test", "80", "/"},
      {"wss://[::1]:9000/x", true, "::1", "9000", "/x"},
      {"https://example.test/", false, "", "", ""},
      {"wss:///path", false, "", "", ""},
      {"wss://user@example.test/", false, "", "", ""},
      {"wss://example.test:99999/", false, "", "", ""},
      {"wss://example.test/a b", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = WebSocketUrl::parse(c.url);
    ASSERT_EQ(url.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->target, c.target);
  }
  EXPECT_EQ(WebSocket::make({"not an address", 60, ""}), nullptr);
}

TEST_F(WebSocketClientTest, TextAndBinaryRoundTripOnTheMainQueue) {
  FakeDictationServer server({.echo = true});
  auto socket = connect("ws://" + server.host() + "/echo");
  EXPECT_FALSE(socket->sendText("too early"));
  ASSERT_TRUE(waitFor([&] { return recorder->count("open") == 1; }));
  EXPECT_EQ(socket->state(), WebSocketState::Open);
  // Small frames go out at once, not held back for Nagle's algorithm.
  EXPECT_TRUE(socket->noDelayForTesting());
  const std::vector<uint8_t> bytes = {0x00, 0xff, 0x10};
  EXPECT_TRUE(socket->sendText("hello"));
  EXPECT_TRUE(socket->sendBinary(bytes));
  ASSERT_TRUE(waitFor([&] { return recorder->events.size() == 3; }));
  EXPECT_EQ(recorder->events[1].kind, "text");
  EXPECT_EQ(recorder->events[1].data, "hello");
  EXPECT_EQ(recorder->events[2].kind, "binary");
  EXPECT_EQ(recorder->events[2].data, std::string("\x00\xff\x10", 3));
  for (const auto& e : recorder->events) {
    EXPECT_TRUE(e.onMain);
    EXPECT_EQ(e.identity, socket->identity());
  }
  // The server answers a frame before it records it.
  ASSERT_TRUE(waitFor([&] { return server.connections().at(0).frames.size() == 2; }));
  const auto frames = server.connections().at(0).frames;
  EXPECT_FALSE(frames[0].binary);
  EXPECT_TRUE(frames[1].binary);

  // A close asked for after a send lets the send out first.
  EXPECT_TRUE(socket->sendText("last"));
  socket->close();
  EXPECT_FALSE(socket->sendText("after close"));
  ASSERT_TRUE(waitFor([&] { return recorder->count("close") == 1; }));
  const auto& closed = recorder->events.back();
  EXPECT_EQ(closed.code, 1000);
  EXPECT_TRUE(closed.clean);
  ASSERT_TRUE(waitFor([&] { return server.connections().at(0).closedByClient; }));
  EXPECT_EQ(server.connections().at(0).frames.back().raw, "last");
}

TEST_F(WebSocketClientTest, ServerCloseIsReportedOnceWithItsCode) {
  FakeDictationServer server({.echo = true});
  auto socket = connect("ws://" + server.host() + "/");
  ASSERT_TRUE(waitFor([&] { return recorder->count("open") == 1; }));
  socket->sendText("close:4001");
  ASSERT_TRUE(waitFor([&] { return recorder->count("close") == 1; }));
  EXPECT_EQ(recorder->events.back().code, 4001);
  EXPECT_TRUE(recorder->events.back().clean);
  EXPECT_EQ(socket->state(), WebSocketState::Closed);
  EXPECT_FALSE(socket->sendText("gone"));
  socket->close();
  testenv::runUntilIdle();
  EXPECT_EQ(recorder->events.size(), 2u);
}

TEST_F(WebSocketClientTest, AMessageOverTheReadCapFailsTheConnection) {
  FakeDictationServer server({.echo = true});
  auto socket = connect("ws://" + server.host() + "/echo");
  ASSERT_TRUE(waitFor([&] { return recorder->count("open") == 1; }));
  const std::string largest(WebSocket::kReadMessageMax, 'a');
  ASSERT_TRUE(socket->sendText(largest));
  ASSERT_TRUE(waitFor([&] { return recorder->count("text") == 1; }));
  EXPECT_EQ(recorder->events.back().data.size(), largest.size());
  ASSERT_TRUE(socket->sendBinary(std::vector<uint8_t>(WebSocket::kReadMessageMax + 1, 0x5a)));
  ASSERT_TRUE(waitFor([&] { return recorder->count("fail") == 1; }));
  EXPECT_EQ(recorder->events.back().data, "a message larger than 1048576 bytes");
  EXPECT_EQ(recorder->count("binary"), 0u);
  EXPECT_EQ(socket->state(), WebSocketState::Closed);
}

TEST_F(WebSocketClientTest, IdentitiesTellConnectionsApart) {
  FakeDictationServer server({.echo = true});
  auto a = connect("ws://" + server.host() + "/");
  auto b = connect("ws://" + server.host() + "/");
  EXPECT_NE(a->identity(), b->identity());
  ASSERT_TRUE(waitFor([&] { return recorder->count("open") == 2; }));
  b->sendText("to b");
  ASSERT_TRUE(waitFor([&] { return recorder->count("text") == 1; }));
  EXPECT_EQ(recorder->events.back().identity, b->identity());
}

TEST_F(WebSocketClientTest, StalledHandshakeFailsAtTheOpenTimeOut) {
  FakeDictationServer server;
  fakedictation::ConnectionScript stall;
  stall.failure = fakedictation::Failure::StallHandshake;
  server.pushScript(stall);
  auto socket = connect("ws://" + server.host() + "/v2/iat", 60);
  ASSERT_TRUE(waitFor([&] { return !server.connections().empty() && !server.connections()[0].target.empty(); }));
  testenv::advance(59.9);
  EXPECT_TRUE(recorder->events.empty());
  testenv::advance(0.1);
  ASSERT_TRUE(waitFor([&] { return recorder->count("fail") == 1; }));
  EXPECT_EQ(recorder->events.size(), 1u);
  EXPECT_EQ(socket->state(), WebSocketState::Closed);
}

TEST_F(WebSocketClientTest, RefusedUpgradeAndRefusedConnectFail) {
  FakeDictationServer server;  // checks the signed address: this one has none
  connect("ws://" + server.host() + "/v2/iat?authorization=x");
  ASSERT_TRUE(waitFor([&] { return recorder->count("fail") == 1; }));
  EXPECT_EQ(server.connections().at(0).rejectedStatus, 401);

  uint16_t closedPort;
  {
    FakeDictationServer gone;
    closedPort = gone.port();
  }
  connect("ws://127.0.0.1:" + std::to_string(closedPort) + "/");
  ASSERT_TRUE(waitFor([&] { return recorder->count("fail") == 2; }));
}

TEST_F(WebSocketClientTest, SecureConnectionChecksTheCertificate) {
  FakeDictationServer server({.tls = true, .echo = true});
  const std::string url = "wss://" + server.host() + "/";

  // Without the server's certificate among the trusted ones the TLS check fails.
  connect(url);
  ASSERT_TRUE(waitFor([&] { return recorder->count("fail") == 1; }));
  EXPECT_NE(recorder->events.back().data.find("TLS"), std::string::npos);

  auto socket = WebSocket::make({url, 60, server.certificateFile().string()});
  socket->setDelegate(recorder);
  socket->open();
  ASSERT_TRUE(waitFor([&] { return recorder->count("open") == 1; }));
  socket->sendText("secret");
  ASSERT_TRUE(waitFor([&] { return recorder->count("text") == 1; }));
  EXPECT_EQ(recorder->events.back().data, "secret");

  // By name, through the default CA file: "localhost" is in the certificate too.
  WebSocket::setDefaultCaFile(server.certificateFile().string());
  connect("wss://localhost:" + std::to_string(server.port()) + "/");
  ASSERT_TRUE(waitFor([&] { return recorder->count("open") == 2; }));
  WebSocket::setDefaultCaFile("");

  // The same private CA as the HTTP client, from the setting.
  Settings::shared().setForTesting(json{{"tls", {{"caFile", server.certificateFile().string()}}}});
  connect(url);
  ASSERT_TRUE(waitFor([&] { return recorder->count("open") == 3; }));
  Settings::shared().setForTesting(json::object());
}

TEST_F(WebSocketClientTest, SecureConnectionRefusesACertificateForAnotherHost) {
  // Trusted (it is its own CA) but made out to another name: neither the address nor
  // "localhost" may open.
  FakeDictationServer server({.tls = true, .certificateNames = "DNS:other.example", .echo = true});
  WebSocket::setDefaultCaFile(server.certificateFile().string());
  connect("wss://" + server.host() + "/");
  ASSERT_TRUE(waitFor([&] { return recorder->count("fail") == 1; }));
  connect("wss://localhost:" + std::to_string(server.port()) + "/");
  ASSERT_TRUE(waitFor([&] { return recorder->count("fail") == 2; }));
  WebSocket::setDefaultCaFile("");
  EXPECT_EQ(recorder->count("open"), 0);
  EXPECT_NE(recorder->events.back().data.find("TLS"), std::string::npos) << recorder->events.back().data;
}

TEST_F(WebSocketClientTest, CallbacksGoToTheChosenQueue) {
  FakeDictationServer server({.echo = true});
  // The queue outlives the test body: the close finishes on the network thread later.
  struct Queue {
    std::mutex mutex;
    std::vector<Task> tasks;
  };
  auto queue = std::make_shared<Queue>();
  auto socket = WebSocket::make({"ws://" + server.host() + "/", 60, ""});
  socket->setDelegate(recorder, [queue](Task t) {
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->tasks.push_back(std::move(t));
  });
  socket->open();
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(queue->mutex);
    return queue->tasks.size() == 1;
  }));
  EXPECT_TRUE(recorder->events.empty());
  Task first;
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    first = queue->tasks[0];
  }
  first();
  ASSERT_EQ(recorder->count("open"), 1u);
  socket->close();
  // The close's callback lands in the queue too; dropping the queued tasks, which
  // hold the socket, lets the socket and the queue go.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(queue->mutex);
    return queue->tasks.size() == 2;
  }));
  std::lock_guard<std::mutex> lock(queue->mutex);
  queue->tasks.clear();
}

// A burst from two threads, each message handed over in its own way (some in reused
// storage): every byte
// arrives, each sender's messages in the order of its calls, all ahead of the close.
TEST_F(WebSocketClientTest, ABurstFromTwoThreadsArrivesWholeAndInOrder) {
  FakeDictationServer server({.echo = true});
  auto socket = connect("ws://" + server.host() + "/echo");
  ASSERT_TRUE(waitFor([&] { return recorder->count("open") == 1; }));
  constexpr int kEach = 300;
  auto mainMessage = [](int i) {
    std::string m(1 + (i * 37) % 2000, '\0');
    for (size_t k = 0; k < m.size(); ++k) m[k] = static_cast<char>(0x80 | ((i + k) & 0x7F));
    return m;
  };
  std::thread other([&] {
    for (int i = 0; i < kEach; ++i) EXPECT_TRUE(socket->sendText("t" + std::to_string(i)));
  });
  for (int i = 0; i < kEach; ++i) {
    // Every other one built in the storage of a message already sent.
    std::string m = i % 2 ? socket->spareBuffer() : std::string();
    m += mainMessage(i);
    if (i % 2) EXPECT_TRUE(socket->sendBinary(std::move(m)));
    else EXPECT_TRUE(socket->sendBinary(std::span(reinterpret_cast<const uint8_t*>(m.data()), m.size())));
    if (i == kEach / 2) waitFor([&] { return server.connections().at(0).frames.size() > 10; });
  }
  other.join();
  socket->close();
  ASSERT_TRUE(waitFor([&] { return server.connections().at(0).closedByClient; }));
  const auto frames = server.connections().at(0).frames;
  ASSERT_EQ(frames.size(), 2u * kEach);
  int nextMain = 0, nextOther = 0;
  for (const auto& f : frames) {
    if (f.binary) {
      ASSERT_LT(nextMain, kEach);
      EXPECT_EQ(f.raw, mainMessage(nextMain)) << "main message " << nextMain;
      ++nextMain;
    } else {
      EXPECT_EQ(f.raw, "t" + std::to_string(nextOther));
      ++nextOther;
    }
  }
  EXPECT_EQ(nextMain, kEach);
  EXPECT_EQ(nextOther, kEach);
}
