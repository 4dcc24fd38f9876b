// The transfer-service recognizer against the fake service speaking its protocol
// over plain ws on loopback.
#include <gtest/gtest.h>

#include "config/WLUserInfoData.h"
#include "foundation/PLWLocalizedString.h"
#include "platform/audio/audio_input.h"
#include "platform/crypto.h"
#include "platform/settings.h"
#include "tests/support/fakedictation/fake_dictation_server.h"
#include "tests/support/resets/voice.h"
#include "tests/support/test_env.h"
#include "tests/voice/network_waits.h"
#include "voice/AsrSupport.h"
#include "voice/WLASRTransferWebApiService.h"
#include "voice/WLAudioQueueCapture.h"

using namespace platform;
using fakedictation::ConnectionScript;
using fakedictation::Failure;
using fakedictation::FakeDictationServer;
using T = WLASRTransferWebApiService;

namespace {

struct Result {
  bool success;
  std::string text;
  bool last;
  int64_t kind;
  bool operator==(const Result&) const = default;
};

ConnectionScript script(Failure failure, std::string finalText = "") {
  ConnectionScript s;
  s.failure = failure;
  s.finalText = std::move(finalText);
  return s;
}

std::string actionOf(const fakedictation::Frame& f) {
  return f.json.is_object() ? f.json.value("action", "") : "";
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::voice);
    WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setSn("ABCDEF0123456789");
    backend = std::make_shared<ScriptedAudioInputBackend>();
    speech = audio::tone(300, 30.0);
    backend->setScript({speech});
    AudioInput::setBackend(backend);
    server = std::make_unique<FakeDictationServer>(
        FakeDictationServer::Options{.protocol = fakedictation::Protocol::Transfer});
    configure(json::object());
  }
  void TearDown() override {
    service.resetForTesting();
    waitFor([&] { return server->connectionsLeftToTheClient() == 0; });  // the closes went out
    server.reset();
    AudioInput::setBackend(nullptr);
  }
  void configure(json extra) {
    json settings = {{"transferService", {{"address", "ws://" + server->host() + "/ws/orva"}}}};
    settings.update(extra);
    Settings::shared().setForTesting(settings);
  }
  void begin() {
    held.begin(server->connectionCount(), backend->buffersDelivered());
    service.beginAsrWithRecognitionLanguage("mandarin", [this](bool success, const std::string& text, bool last,
                                                               int64_t kind) {
      EXPECT_TRUE(MainQueue::isMainThread());
      results.push_back({success, text, last, kind});
    });
  }
  bool waitFor(const std::function<bool()>& pred) { return RunLoop::main().runUntil(pred, 10.0); }
  // The connection opened and its INIT went out; the audio follows 0.5 s later.
  bool initSent(size_t index = 0) {
    if (!waitFor([&] {
          const auto c = server->connections();
          return c.size() > index && !c[index].frames.empty();
        }))
      return false;
    hold(T::kSourceDelay);
    return true;
  }
  void endAsr() {
    held.end(backend->buffersDelivered());
    service.endAsr();
  }
  // Moves time in steps; after each the service has every chunk taken, or the
  // recognizer is not streaming.
  void hold(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 0.1) {
      testenv::advance(std::min(0.1, seconds - t));
      ASSERT_TRUE(waitFor([&] {
        return !service.isStreaming() ||
               server->audioBytesFrom(held.firstConnection()) >= held.bytes(backend->buffersDelivered());
      })) << held.bytes(backend->buffersDelivered()) << " bytes taken";
    }
  }
  size_t lasts() const {
    size_t n = 0;
    for (const auto& r : results) n += r.last;
    return n;
  }
  fakedictation::Connection connection() const { return server->connections().at(0); }

  T& service = T::sharedWLASRTransferWebApiService();
  std::vector<Result> results;
  std::vector<int16_t> speech;
  std::shared_ptr<ScriptedAudioInputBackend> backend;
  std::unique_ptr<FakeDictationServer> server;
  networkwait::HeldAudio held{WLAudioQueueCapture::kBufferBytes};
};

}  // namespace

// ---- frames and the address ----

TEST(TransferFrames, SerialEnginesAndFrames) {
  const std::string sn = T::deviceSn("ABCDEF0123456789");
  EXPECT_EQ(sn, "0000000000000000abcdef0123456789");
  struct Case { int engineType; const char* engines; bool languageMembers; };
  for (const Case c : {Case{0, "", false}, Case{1, "", false}, Case{2, "XFWEBAPI", true}, Case{5, "XFAIUI", false}}) {
    SCOPED_TRACE(c.engineType);
    json param = {{"authId", sn}, {"ptt", "1"}, {"dwa", "wpgs"}};
    if (c.languageMembers) param.update({{"language", "zh_cn"}, {"rlang", "zh-hk"}, {"accent", "mandarin"}});
    EXPECT_EQ(T::initFrame(c.engineType, sn),
              json({{"engines", c.engines}, {"action", "INIT"}, {"deviceSn", sn}, {"param", param}}));
    EXPECT_EQ(T::stopFrame(c.engineType, sn), json({{"action", "STOP"}, {"engines", c.engines}, {"deviceSn", sn}}));
  }
  const std::vector<uint8_t> pcm = {0x01, 0x02, 0xff};
  EXPECT_EQ(T::speechingFrame(5, sn, pcm),
            json({{"action", "SPEECHING"}, {"engines", "XFAIUI"}, {"deviceSn", sn}, {"param", {{"audio", "AQL/"}}}}));
  EXPECT_EQ(T::speechingFrame(0, sn, {})["param"], json::object());
}

TEST(TransferFrames, AddressFromTheSetting) {
  struct Case { const char* setting; const char* sn; std::optional<std::string> want; };
  const Case cases[] = {
      {"transfer.test", "00ab", "wss://transfer.test:29945/ws/orva?deviceSn=00ab"},
      {"transfer.test:443", "00ab", "wss://transfer.test:443/ws/orva?deviceSn=00ab"},
      {"wss://transfer.test", "00ab", "wss://transfer.test/ws/orva?deviceSn=00ab"},
      {"wss://transfer.test:8443/relay", "00ab", "wss://transfer.test:8443/relay?deviceSn=00ab"},
      {"ws://127.0.0.1:5000/ws/orva", "00ab", "ws://127.0.0.1:5000/ws/orva?deviceSn=00ab"},
      {"ws://localhost:5000", "00ab", "ws://localhost:5000/ws/orva?deviceSn=00ab"},
      // The serial comes from the device: it cannot add members or a fragment.
      {"wss://transfer.test", "00a&b=c#d", "wss://transfer.test/ws/orva?deviceSn=00a%26b%3Dc%23d"},
      {"ws://transfer.test/ws/orva", "00ab", std::nullopt},  // plain text only on loopback
      {"http://transfer.test", "00ab", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    Error error;
    EXPECT_EQ(T::address(c.setting, c.sn, &error), c.want);
    if (!c.want) {
      EXPECT_FALSE(error.message.empty());
    }
  }
}

// ---- voice inputs against the fake service ----

TEST_F(TransferTest, TwoSecondsFromTheMicrophone) {
  ConnectionScript s = script(Failure::None, "世界");
  s.replies = {{5, FakeDictationServer::transferResult("你好", 1002)},
               {6, FakeDictationServer::transferResult("不算", 1001)},
               {7, "{not json"}};
  server->pushScript(s);
  begin();
  EXPECT_EQ(backend->queuesRunning(), 1);  // listening from the start
  ASSERT_TRUE(initSent());
  EXPECT_TRUE(service.isStreaming());
  hold(2.0);
  ASSERT_TRUE(waitFor([&] { return results.size() == 1; }));
  endAsr();
  EXPECT_EQ(backend->queuesRunning(), 0);
  ASSERT_TRUE(waitFor([&] { return lasts() == 1 && connection().closed; }));
  hold(1.0);
  ASSERT_TRUE(networkwait::roundTrip(*server));  // a result after the final would be in by now
  EXPECT_EQ(results, (std::vector<Result>{{true, "你好", false, 2}, {true, "世界", true, 3}}));

  const auto c = connection();
  EXPECT_EQ(c.query.at("deviceSn"), "0000000000000000abcdef0123456789");
  ASSERT_GE(c.frames.size(), 3u);
  EXPECT_EQ(actionOf(c.frames.front()), "INIT");
  EXPECT_EQ(c.frames.front().json["param"]["authId"], "0000000000000000abcdef0123456789");
  EXPECT_EQ(c.frames.front().json["engines"], "");
  EXPECT_EQ(actionOf(c.frames.back()), "STOP");
  for (size_t i = 1; i + 1 < c.frames.size(); ++i) EXPECT_EQ(actionOf(c.frames[i]), "SPEECHING") << i;
  for (const auto& f : c.frames) EXPECT_TRUE(f.binary);
  EXPECT_EQ(c.frames.front().raw.find('\n'), std::string::npos);  // compact
  // What was spoken from the first chunk on, the time before the opening included.
  const auto sent = c.audio();
  const auto spoken = audio::pcmBytes(speech);
  EXPECT_GE(sent.size(), 50u * 1280u);
  ASSERT_LE(sent.size(), spoken.size());
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), spoken.begin()));
  EXPECT_FALSE(c.closedByClient);  // the service closed after its final
}

TEST_F(TransferTest, AfterStopTheFinalIsAwaited) {
  struct Case { const char* name; double releaseAfter; std::vector<Result> want; };
  const Case cases[] = {
      {"final 3 s after STOP", 3.0, {{true, "晚到", true, 3}}},
      {"no final within the time-out", T::kFinalTimeout + 1.0, {{false, "", true, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    results.clear();
    server->pushScript(script(Failure::LateFinal, "晚到"));
    const size_t index = server->connectionCount();
    begin();
    ASSERT_TRUE(initSent(index));
    EXPECT_TRUE(service.isStreaming());
    hold(1.0);
    endAsr();
    ASSERT_TRUE(waitFor([&] {
      const auto frames = server->connections()[index].frames;
      return !frames.empty() && actionOf(frames.back()) == "STOP";
    }));
    hold(c.releaseAfter);
    server->releaseHeld();
    ASSERT_TRUE(waitFor([&] { return lasts() == 1; }));
    hold(1.0);
    ASSERT_TRUE(networkwait::roundTrip(*server));
    EXPECT_EQ(results, c.want);
  }
}

TEST_F(TransferTest, EndBeforeTheOpeningSendsWhatWasSpoken) {
  server->pushScript(script(Failure::None, ""));
  begin();
  hold(0.2);
  endAsr();
  EXPECT_EQ(backend->queuesRunning(), 0);
  ASSERT_TRUE(initSent());
  ASSERT_TRUE(waitFor([&] { return lasts() == 1; }));
  hold(1.0);
  ASSERT_TRUE(networkwait::roundTrip(*server));
  EXPECT_EQ(results, (std::vector<Result>{{true, " ", true, 3}}));  // an empty final text is one space
  const auto c = connection();
  ASSERT_GE(c.frames.size(), 2u);
  EXPECT_EQ(actionOf(c.frames.front()), "INIT");
  EXPECT_EQ(actionOf(c.frames.back()), "STOP");
  const auto spoken = audio::pcmBytes(speech);
  EXPECT_EQ(c.audio(), std::vector<uint8_t>(spoken.begin(), spoken.begin() + 5 * 1280));  // 0.2 s
  EXPECT_EQ(backend->queuesMade(), 1);
}

TEST_F(TransferTest, FailuresAreToldApartFromTheFinal) {
  const std::string failed = PLWLocalizedString::plwAppLocalizedString("识别失败") + "(-1)";
  struct Case { const char* name; Failure failure; double wait; Result want; };
  const Case cases[] = {
      {"handshake never answered", Failure::StallHandshake, T::kOpenTimeout + 1.0, {false, failed, true, 4}},
      {"service closes at once", Failure::CloseAfterOpen, 0.0, {false, "", true, 4}},
      {"service closes on STOP", Failure::CloseWithoutFinal, 0.0, {false, "", true, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    results.clear();
    server->pushScript(script(c.failure, "不应出现"));
    const size_t index = server->connectionCount();
    begin();
    if (c.failure == Failure::CloseWithoutFinal) {
      ASSERT_TRUE(initSent(index));
      hold(1.0);
      endAsr();
    } else {
      hold(1.0);
    }
    // The connection has taken its script before the clock runs on: on a loaded machine
    // the opening's time-out could otherwise pass before the connect arrives, and the
    // script would go to the round trip below.
    ASSERT_TRUE(waitFor([&] { return server->connectionCount() > index; }));
    for (double t = 0; t < c.wait; t += 5.0) hold(5.0);
    ASSERT_TRUE(waitFor([&] { return lasts() == 1; }));
    endAsr();
    hold(T::kFinalTimeout + 1.0);
    ASSERT_TRUE(networkwait::roundTrip(*server));
    EXPECT_EQ(results, std::vector<Result>{c.want});
    EXPECT_EQ(backend->queuesRunning(), 0);
  }
  // A missing or plain-text remote address fails the same way, without a connection.
  for (const json& settings : {json::object(), json({{"transferService", {{"address", "ws://transfer.test"}}}})}) {
    results.clear();
    Settings::shared().setForTesting(settings);
    const size_t connections = server->connectionCount();
    begin();
    testenv::runUntilIdle();
    EXPECT_EQ(results, (std::vector<Result>{{false, failed, true, 4}}));
    endAsr();
    EXPECT_EQ(server->connectionCount(), connections);
  }
}

TEST_F(TransferTest, EngineTypeAndDeviceAudio) {
  configure({{"voice", {{"engineType", 5}}}});
  AsrSupport::PcmConsumer consumer;
  AsrSupport::setDevicePcmInstallerForTesting([&](AsrSupport::PcmConsumer c) { consumer = std::move(c); });
  service.byBluetooth = true;
  server->pushScript(script(Failure::None, "蓝牙"));
  begin();
  ASSERT_TRUE(consumer);
  consumer(std::vector<uint8_t>(240, 1), false);  // before the opening
  ASSERT_TRUE(initSent());
  EXPECT_TRUE(service.isStreaming());
  consumer(std::vector<uint8_t>(240, 2), false);
  endAsr();
  consumer(std::vector<uint8_t>(240, 3), false);  // after the end: dropped
  ASSERT_TRUE(waitFor([&] { return lasts() == 1; }));
  AsrSupport::setDevicePcmInstallerForTesting(nullptr);
  EXPECT_EQ(results, (std::vector<Result>{{true, "蓝牙", true, 3}}));
  EXPECT_EQ(backend->queuesMade(), 0);
  ASSERT_TRUE(waitFor([&] { return connection().closed; }));
  const auto c = connection();
  EXPECT_EQ(c.frames.front().json["engines"], "XFAIUI");
  EXPECT_EQ(c.frames.back().json["engines"], "XFAIUI");
  std::vector<uint8_t> want(240, 1);
  want.insert(want.end(), 240, 2);
  EXPECT_EQ(c.audio(), want);
}
