#include <gtest/gtest.h>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "platform/audio/audio_input.h"
#include "platform/crypto.h"
#include "platform/settings.h"
#include "tests/support/fakedictation/fake_dictation_server.h"
#include "tests/support/resets/voice.h"
#include "tests/support/test_env.h"
#include "tests/voice/network_waits.h"
#include "voice/WLAudioObjectManager.h"
#include "voice/WLiFlyWebApiAsrService.h"

using namespace platform;
using fakedictation::ConnectionScript;
using fakedictation::Failure;
using fakedictation::FakeDictationServer;

namespace {

struct Report {
  std::string text;
  AsrResultType type;
  bool operator==(const Report&) const = default;
};

class Reports : public AudioAsrSuperServiceDelegate {
 public:
  std::vector<Report> all;
  void backAudioIdentificationText(const std::string& text, AsrResultType type) override {
    EXPECT_TRUE(MainQueue::isMainThread());
    all.push_back({text, type});
  }
  size_t finals() const {
    size_t n = 0;
    for (const auto& r : all) n += r.type == AsrResultTypeFinal;
    return n;
  }
};

ConnectionScript script(Failure failure, std::string finalText = "") {
  ConnectionScript s;
  s.failure = failure;
  s.finalText = std::move(finalText);
  return s;
}

int statusOf(const fakedictation::Frame& f) {
  if (!f.json.is_object() || !f.json.contains("data")) return -1;
  return f.json["data"].value("status", -1);
}

std::vector<uint8_t> readPcmOfRecording() {
  auto samples = audio::readWav(WLAudioObjectManager::sharedManager().filePath());
  return samples ? audio::pcmBytes(*samples) : std::vector<uint8_t>{};
}

class DictationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::voice);
    LanguageManger::sharedLanguageManger().setAudioLanguage("mandarin");
    reports = std::make_shared<Reports>();
    recognizer.delagate = reports;
    backend = std::make_shared<ScriptedAudioInputBackend>();
    backend->setScript({audio::tone(220, 120.0)});
    AudioInput::setBackend(backend);
    server = std::make_unique<FakeDictationServer>(FakeDictationServer::Options{.tls = true});
    configure(server->options().apiSecret);
    WebSocket::setDefaultCaFile(server->certificateFile().string());
  }
  void TearDown() override {
    recognizer.resetForTesting();
    waitFor([&] { return server->connectionsLeftToTheClient() == 0; });  // the closes went out
    server.reset();
    AudioInput::setBackend(nullptr);
    WebSocket::setDefaultCaFile("");
    WLiFlyWebApiAsrService::setDevicePcmInstaller(nullptr);
  }
  void configure(const std::string& secret) {
    const auto& o = server->options();
    Settings::shared().setForTesting(
        {{"dictation", {{"host", server->host()}, {"appId", o.appId}, {"apiKey", o.apiKey}, {"apiSecret", secret}}}});
  }
  bool waitFor(const std::function<bool()>& pred) { return RunLoop::main().runUntil(pred, 10.0); }
  void begin() {
    WLAudioObjectManager::sharedManager().beginRecord();
    recognizer.beginAsrRecognition();
  }
  void end() {
    recognizer.endAsrRecognition();
    WLAudioObjectManager::sharedManager().endRecord();
  }
  // Moves time in steps; after each the service has received every frame sent on
  // the current connection, or one side has closed it.
  void hold(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 1.0) {
      testenv::advance(std::min(1.0, seconds - t));
      ASSERT_TRUE(waitFor([&] { return networkwait::dictationCaughtUp(*server, recognizer); }))
          << recognizer.framesSent() << " frames sent";
    }
  }
  std::vector<uint8_t> serverAudio() const {
    std::vector<uint8_t> all;
    for (const auto& c : server->connections()) {
      const auto a = c.audio();
      all.insert(all.end(), a.begin(), a.end());
    }
    return all;
  }
  // Each accepted connection: a first frame with "common" and "business", then
  // continuation frames, then exactly one last frame, then nothing.
  void expectFramedConnection(const fakedictation::Connection& c) {
    SCOPED_TRACE("connection " + std::to_string(c.index));
    ASSERT_GE(c.frames.size(), 2u);
    EXPECT_EQ(statusOf(c.frames.front()), 0);
    EXPECT_TRUE(c.frames.front().json.contains("common"));
    EXPECT_TRUE(c.frames.front().json.contains("business"));
    for (size_t i = 1; i + 1 < c.frames.size(); ++i) {
      EXPECT_EQ(statusOf(c.frames[i]), 1) << i;
      EXPECT_FALSE(c.frames[i].json.contains("business"));
    }
    EXPECT_EQ(statusOf(c.frames.back()), 2);
    for (const auto& f : c.frames) EXPECT_TRUE(f.binary);
  }

  WLiFlyWebApiAsrService& recognizer = WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService();
  std::shared_ptr<Reports> reports;
  std::shared_ptr<ScriptedAudioInputBackend> backend;
  std::unique_ptr<FakeDictationServer> server;
};

}  // namespace

// ---- frames and the address ----

TEST(DictationFrames, FirstFrameByLanguage) {
  struct Case { const char* code; const char* accent; const char* rlang; };
  const Case cases[] = {
      {"yueyu", "cantonese", "zh-cn"},
      {"zh_cn,mandarin,zh-hk", "mandarin", "zh-hk"},
      {"zh_cn,taiwanese,zh-tw", "taiwanese", "zh-tw"},
      {"zh_cn,cantonese,zh-hk", "cantonese", "zh-hk"},
      {"mandarin", "mandarin", "zh-cn"},
  };
  const std::vector<uint8_t> pcm = {0x01, 0x02, 0xff};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto f = WLiFlyWebApiAsrService::firstFrame("0a1b2c3d", c.code, true, pcm);
    EXPECT_EQ(f["common"]["app_id"], "0a1b2c3d");
    const auto& b = f["business"];
    EXPECT_EQ(b["language"], "zh_cn");
    EXPECT_EQ(b["domain"], "iat");
    EXPECT_EQ(b["accent"], c.accent);
    EXPECT_EQ(b["rlang"], c.rlang);
    EXPECT_EQ(b["vad_eos"], 60000);
    EXPECT_EQ(b["ptt"], 1);
    EXPECT_EQ(b["dwa"], "wpgs");
    EXPECT_EQ(f["data"], json({{"status", 0}, {"format", "audio/L16;rate=16000"}, {"encoding", "raw"},
                               {"audio", "AQL/"}}));
  }
  EXPECT_EQ(WLiFlyWebApiAsrService::firstFrame("x", "mandarin", false, pcm)["business"]["ptt"], 0);
  EXPECT_EQ(WLiFlyWebApiAsrService::centerFrame(pcm),
            json({{"data", {{"status", 1}, {"format", "audio/L16;rate=16000"}, {"encoding", "raw"}, {"audio", "AQL/"}}}}));
  EXPECT_EQ(WLiFlyWebApiAsrService::lastFrame(),
            json({{"data", {{"status", 2}, {"format", "audio/L16;rate=16000"}, {"encoding", "raw"}, {"audio", ""}}}}));
  // The per-chunk text is the compact form of the same value, for every Base64 padding.
  for (size_t n : {0, 1, 2, 3, 240}) {
    const std::vector<uint8_t> bytes(n, 0xFB);
    const auto text = WLiFlyWebApiAsrService::centerFrameText(bytes);
    EXPECT_EQ(text, WLiFlyWebApiAsrService::centerFrame(bytes).dump()) << n;
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  }
}

TEST(DictationFrames, SignedAddress) {
  const std::string date = "Sun, 27 Dec 2026 11:44:05 GMT";
  const std::string url = WLiFlyWebApiAsrService::signedAddress("dictation.test", "K3Y", "S3CR3T", date);
  const std::string prefix = "wss://dictation.test/v2/iat?authorization=";
  ASSERT_EQ(url.rfind(prefix, 0), 0u);
  const auto dateAt = url.find("&date=");
  const auto hostAt = url.find("&host=");
  ASSERT_NE(dateAt, std::string::npos);
  ASSERT_NE(hostAt, std::string::npos);
  EXPECT_EQ(url.substr(dateAt + 6, hostAt - dateAt - 6), "Sun,%2027%20Dec%202026%2011:44:05%20GMT");
  EXPECT_EQ(url.substr(hostAt + 6), "dictation.test");

  const std::string origin = "host: dictation.test\ndate: " + date + "\nGET /v2/iat HTTP/1.1";
  const auto signature =
      crypto::base64Encode(crypto::hmacSha256(crypto::bytesOf("S3CR3T"), crypto::bytesOf(origin)));
  const auto authorization = crypto::base64Decode(url.substr(prefix.size(), dateAt - prefix.size()));
  ASSERT_TRUE(authorization);
  EXPECT_EQ(std::string(authorization->begin(), authorization->end()),
            "api_key=\"K3Y\", algorithm=\"hmac-sha256\", headers=\"host date request-line\", signature=\"" +
                signature + "\"");
}

TEST(DictationFrames, ResultMessages) {
  using R = WLiFlyWebApiAsrService;
  struct Case { const char* name; const char* message; bool reported; const char* text; AsrResultType type; };
  const Case cases[] = {
      {"replace", R"({"code":0,"data":{"result":{"pgs":"rpl","ls":false,"ws":[{"cw":[{"w":"你"}]},{"cw":[{"w":"好"}]}]}}})",
       true, "你好", 1},
      {"append", R"({"code":0,"data":{"result":{"pgs":"apd","ws":[{"cw":[{"w":"a"},{"w":"b"}]}]}}})", true, "a", 2},
      {"last wins over rpl", R"({"code":0,"data":{"result":{"pgs":"rpl","ls":true,"ws":[{"cw":[{"w":"x"}]}]}}})",
       true, "x", 3},
      {"neither", R"({"code":0,"data":{"result":{"ws":[{"cw":[{"w":"y"}]}]}}})", true, "y", 0},
      {"missing code counts as 0", R"({"data":{"result":{"pgs":"apd","ws":[]}}})", true, "", 2},
      {"empty cw and no w add nothing",
       R"({"data":{"result":{"pgs":"apd","ws":[{"cw":[]},{"cw":[{"sc":1}]},{"cw":[{"w":"z"}]}]}}})", true, "z", 2},
      {"non-zero code", R"({"code":10165,"data":{"result":{"pgs":"apd","ws":[{"cw":[{"w":"q"}]}]}}})", false, "", 0},
      {"wrong types are absent", R"({"code":0,"data":{"result":{"pgs":5,"ls":"true","ws":{}}}})", true, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = R::resultOf(parseJson(c.message));
    ASSERT_EQ(r.has_value(), c.reported);
    if (!r) continue;
    EXPECT_EQ(r->text, c.text);
    EXPECT_EQ(r->type, c.type);
  }
  const auto invalid = R::resultOf(std::nullopt);
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->type, 0);
}

// ---- voice inputs against the fake service ----

TEST_F(DictationTest, TwoSecondsFromTheMicrophone) {
  ConnectionScript s;
  s.replies = {{10, FakeDictationServer::result("你", "rpl", false)},
               {20, FakeDictationServer::result("你好", "rpl", false)},
               {30, FakeDictationServer::result("你好世界", "apd", false)}};
  s.finalText = "。";
  server->pushScript(s);
  begin();
  ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
  hold(2.0);
  ASSERT_TRUE(waitFor([&] { return reports->all.size() == 3; }));
  end();
  EXPECT_EQ(backend->queuesRunning(), 0);
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  EXPECT_EQ(reports->all, (std::vector<Report>{{"你", 1}, {"你好", 1}, {"你好世界", 2}, {"。", 3}}));

  ASSERT_TRUE(waitFor([&] { return server->connections().at(0).closed; }));
  const auto connections = server->connections();
  ASSERT_EQ(connections.size(), 1u);
  expectFramedConnection(connections[0]);
  EXPECT_EQ(connections[0].frames.size(), 50u + 1u);  // one frame per 40 ms chunk and the last one
  EXPECT_EQ(connections[0].frames[0].json["business"]["accent"], "mandarin");
  // Every chunk reached the service once, in order, and the recording holds the same.
  const auto recorded = readPcmOfRecording();
  EXPECT_EQ(recorded.size(), 50u * 1280u);
  EXPECT_EQ(serverAudio(), recorded);

  // No reconnection after the end.
  hold(3.0);
  ASSERT_TRUE(networkwait::roundTrip(*server));
  EXPECT_EQ(networkwait::served(*server).size(), 1u);

  // Nothing secret or dictated in the log.
  const auto& o = server->options();
  for (const auto& line : testenv::logMessages()) {
    for (const std::string& secret : {o.apiKey, o.apiSecret, std::string("authorization"), std::string("你好"),
                                      std::string("signature")})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

TEST_F(DictationTest, ReleasedBeforeTheOpeningSendsWhatWasSpoken) {
  server->pushScript(script(Failure::None, "短"));
  begin();
  testenv::advance(0.4);  // spoken while the connection is still being made
  end();
  EXPECT_EQ(backend->queuesRunning(), 0);
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  EXPECT_EQ(reports->all.back(), (Report{"短", 3}));
  EXPECT_EQ(backend->queuesMade(), 1);  // no capture started after the end
  EXPECT_EQ(backend->queuesRunning(), 0);
  ASSERT_TRUE(waitFor([&] { return server->connections().at(0).closed; }));
  expectFramedConnection(server->connections()[0]);
  EXPECT_EQ(serverAudio(), readPcmOfRecording());
  EXPECT_EQ(serverAudio().size(), 10u * 1280u);
}

TEST_F(DictationTest, SeventySecondHoldCrossesAConnectionChange) {
  server->pushScript(script(Failure::None, "第一段"));
  server->pushScript(script(Failure::None, "第二段"));
  begin();
  ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
  hold(54.0);
  EXPECT_EQ(server->connectionCount(), 1u);
  // The 55th tick (54.1 s) ends the first connection; audio goes on meanwhile.
  testenv::advance(0.1);
  hold(2.0);
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  EXPECT_EQ(reports->all.back(), (Report{"第一段", 3}));
  ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 2 && recognizer.isConnected(); }));
  hold(70.0 - 56.1);
  end();
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 2; }));
  EXPECT_EQ(reports->all.back(), (Report{"第二段", 3}));

  ASSERT_TRUE(waitFor([&] { return server->openConnections() == 0; }));
  const auto connections = server->connections();
  ASSERT_EQ(connections.size(), 2u);
  for (const auto& c : connections) expectFramedConnection(c);
  EXPECT_EQ(connections[0].audio().size(), 1352u * 1280u);  // the chunks before 54.1 s
  const auto recorded = readPcmOfRecording();
  EXPECT_EQ(recorded.size(), 1750u * 1280u);
  EXPECT_EQ(serverAudio(), recorded);  // every chunk exactly once, in order
}

TEST_F(DictationTest, ServiceFailuresWhileHeldAndAfterTheEnd) {
  // A non-zero code is not reported; the service's close then brings a new connection.
  server->pushScript(script(Failure::NonZeroCode));
  // Text that is not JSON is an empty report of kind 0.
  ConnectionScript invalid = script(Failure::InvalidJson, "好");
  server->pushScript(invalid);
  begin();
  ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
  hold(1.0);
  ASSERT_TRUE(waitFor([&] { return testenv::logContains("---识别异常---") && !recognizer.isConnected(); }));
  hold(1.0);  // the first retry waits 0.5 s
  ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 2 && recognizer.isConnected(); }));
  hold(1.0);
  end();
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  EXPECT_EQ(reports->all, (std::vector<Report>{{"", 0}, {"好", 3}}));
  // What was spoken from the failure on went out on the second connection, to the end.
  ASSERT_TRUE(waitFor([&] { return server->openConnections() == 0; }));
  const auto recorded = readPcmOfRecording();
  const auto first = server->connections()[0].audio();
  const auto second = server->connections()[1].audio();
  ASSERT_LE(first.size() + second.size(), recorded.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), recorded.begin()));
  EXPECT_TRUE(std::equal(second.rbegin(), second.rend(), recorded.rbegin()));
  EXPECT_GE(second.size(), 25u * 1280u);  // at least the second held after the reconnection
}

TEST_F(DictationTest, CloseOrStallAfterTheEndStillEndsTheInput) {
  struct Case { const char* name; Failure failure; double wait; };
  for (const Case c : {Case{"close without final", Failure::CloseWithoutFinal, 0},
                       Case{"late final never comes", Failure::LateFinal, 0}}) {
    SCOPED_TRACE(c.name);
    reports->all.clear();
    server->pushScript(script(c.failure, "不应出现"));
    begin();
    ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
    hold(1.0);
    end();
    if (c.failure == Failure::LateFinal) {
      // The next voice input replaces the connection that still waits for its final.
      server->pushScript(script(Failure::None, "新的"));
      begin();
      ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
      server->releaseHeld();
      hold(1.0);
      end();
      ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
      EXPECT_EQ(reports->all, (std::vector<Report>{{"新的", 3}}));
    } else {
      ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
      EXPECT_EQ(reports->all, (std::vector<Report>{{"", 3}}));
    }
    ASSERT_TRUE(networkwait::roundTrip(*server));  // a second final would be in by now
    EXPECT_EQ(reports->finals(), 1u);
  }
}

TEST_F(DictationTest, StalledHandshakeTimesOutAndTheReleaseReportsAnEmptyFinal) {
  server->setDefaultScript(script(Failure::StallHandshake));
  begin();
  ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 1 && !server->connections()[0].target.empty(); }));
  hold(1.0);
  end();
  EXPECT_EQ(backend->queuesRunning(), 0);
  EXPECT_TRUE(reports->all.empty());
  testenv::advance(60.0);
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  EXPECT_EQ(reports->all, (std::vector<Report>{{"", 3}}));
  hold(10.0);
  server->setDefaultScript({});  // the round trip's handshake is answered
  ASSERT_TRUE(networkwait::roundTrip(*server));
  EXPECT_EQ(networkwait::served(*server).size(), 1u);  // no retry once the input has ended
}

TEST_F(DictationTest, ReconnectionIsBoundedWhileTheKeyIsHeld) {
  struct Case { const char* name; bool wrongSecret; };
  for (const Case c : {Case{"close right after each open", false}, Case{"wrong signature", true}}) {
    SCOPED_TRACE(c.name);
    server = std::make_unique<FakeDictationServer>(FakeDictationServer::Options{.tls = true});
    WebSocket::setDefaultCaFile(server->certificateFile().string());
    configure(c.wrongSecret ? "00000000000000000000000000000000" : server->options().apiSecret);
    server->setDefaultScript(script(Failure::CloseAfterOpen));
    reports->all.clear();
    testenv::clearLog();
    begin();
    for (size_t i = 1; i <= 1 + WLiFlyWebApiAsrService::kMaxRetries; ++i) {
      ASSERT_TRUE(waitFor([&] { return server->connectionCount() == i; }));
      ASSERT_TRUE(waitFor([&] {
        return testenv::logContains(i <= WLiFlyWebApiAsrService::kMaxRetries ? "（第 " + std::to_string(i) + " 次）"
                                                                              : "已达上限");
      }));
      hold(4.0);
    }
    hold(30.0);
    ASSERT_TRUE(networkwait::roundTrip(*server));
    EXPECT_EQ(networkwait::served(*server).size(), 1u + WLiFlyWebApiAsrService::kMaxRetries);
    if (c.wrongSecret) {
      for (const auto& conn : networkwait::served(*server)) EXPECT_EQ(conn.rejectedStatus, 401);
    }
    EXPECT_TRUE(reports->all.empty());
    end();
    ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
    EXPECT_EQ(reports->all, (std::vector<Report>{{"", 3}}));
  }
}

TEST_F(DictationTest, MissingSettingsFailClearly) {
  Settings::shared().setForTesting(json::object());
  begin();
  hold(1.0);
  EXPECT_TRUE(testenv::logContains("dictation.host"));
  EXPECT_EQ(server->connectionCount(), 0u);
  end();
  testenv::runUntilIdle();
  EXPECT_EQ(reports->all, (std::vector<Report>{{"", 3}}));
}

TEST_F(DictationTest, BluetoothMouseStreamsTheDeviceLinkPcm) {
  WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setDeviceConnectionMode(2);
  WLiFlyWebApiAsrService::PcmConsumer consumer;
  int installs = 0;
  WLiFlyWebApiAsrService::setDevicePcmInstaller([&](WLiFlyWebApiAsrService::PcmConsumer c) {
    consumer = std::move(c);
    ++installs;
  });
  server->pushScript(script(Failure::None, "蓝牙"));
  begin();
  ASSERT_TRUE(consumer);
  const auto speech = audio::pcmBytes(audio::tone(500, 1.0));
  // Decoded packets of 240 bytes; the first ones arrive before the opening.
  size_t at = 0;
  for (; at < 240 * 10; at += 240) consumer({speech.begin() + at, speech.begin() + at + 240}, false);
  ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
  for (; at + 240 <= speech.size(); at += 240) consumer({speech.begin() + at, speech.begin() + at + 240}, false);
  end();
  consumer(std::vector<uint8_t>(240, 9), true);  // after the release: recorded nowhere, sent nowhere
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  EXPECT_EQ(reports->all.back(), (Report{"蓝牙", 3}));
  EXPECT_EQ(backend->queuesMade(), 0);
  EXPECT_GE(installs, 1);
  ASSERT_TRUE(waitFor([&] { return server->connections().at(0).closed; }));
  expectFramedConnection(server->connections()[0]);
  EXPECT_EQ(serverAudio(), std::vector<uint8_t>(speech.begin(), speech.begin() + at));
  EXPECT_EQ(readPcmOfRecording(), serverAudio());
}

TEST_F(DictationTest, AudioQueuedBeforeTheOpeningDrainsInOrderWhileMoreArrivesAndTheKeyIsReleased) {
  WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setDeviceConnectionMode(2);
  const auto speech = audio::pcmBytes(audio::tone(500, 12.0));
  constexpr size_t kPacket = 240;
  const size_t queued = 10 * 32000;  // several drain slices
  static_assert(10 * 32000 > 3 * WLiFlyWebApiAsrService::kDrainSliceBytes);
  WLiFlyWebApiAsrService::PcmConsumer consumer;
  size_t at = 0;
  auto feed = [&](size_t bytes) {
    for (const size_t stop = at + bytes; at < stop; at += kPacket)
      consumer({speech.begin() + at, speech.begin() + at + kPacket}, false);
  };
  int installs = 0;
  WLiFlyWebApiAsrService::setDevicePcmInstaller([&](WLiFlyWebApiAsrService::PcmConsumer c) {
    consumer = std::move(c);
    // The opening installs the consumer again after its first slice; what arrives
    // next, and the release, come while the rest is still queued.
    if (++installs == 2) MainQueue::post([&] {
      feed(100 * kPacket);
      end();
    });
  });
  server->pushScript(script(Failure::None, "排队"));
  begin();
  feed(queued);
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  EXPECT_EQ(reports->all.back(), (Report{"排队", 3}));
  ASSERT_EQ(installs, 2);
  ASSERT_TRUE(waitFor([&] { return server->connections().at(0).closed; }));
  ASSERT_EQ(server->connections().size(), 1u);
  expectFramedConnection(server->connections()[0]);
  // Every packet its own frame as it arrived, and the last frame; compact JSON, the
  // audio in the order it was spoken.
  EXPECT_EQ(server->connections()[0].frames.size(), at / kPacket + 1);
  EXPECT_EQ(server->connections()[0].frames[1].raw,
            WLiFlyWebApiAsrService::centerFrame(std::span(speech.data() + kPacket, kPacket)).dump());
  EXPECT_EQ(serverAudio(), std::vector<uint8_t>(speech.begin(), speech.begin() + at));
  EXPECT_EQ(readPcmOfRecording(), serverAudio());
}

TEST_F(DictationTest, AudioQueuedBeyondAMinuteDropsTheOldestAndSendsTheLastMinute) {
  WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setDeviceConnectionMode(2);
  constexpr size_t kCap = 60 * 32000;  // one minute of 16 kHz 16-bit audio
  const auto speech = audio::pcmBytes(audio::tone(500, 70.0));
  WLiFlyWebApiAsrService::PcmConsumer consumer;
  WLiFlyWebApiAsrService::setDevicePcmInstaller([&](WLiFlyWebApiAsrService::PcmConsumer c) { consumer = std::move(c); });
  server->pushScript(script(Failure::None, "一分钟"));
  begin();
  ASSERT_TRUE(consumer);
  // Seventy seconds spoken before the connection can open (nothing runs the loop meanwhile).
  constexpr size_t kPacket = 240;
  size_t at = 0;
  for (; at + kPacket <= speech.size(); at += kPacket) consumer({speech.begin() + at, speech.begin() + at + kPacket}, false);
  const std::vector<uint8_t> spoken(speech.begin(), speech.begin() + at);
  EXPECT_FALSE(recognizer.isConnected());
  EXPECT_TRUE(testenv::logContains("待发送音频已满"));
  ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
  end();
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  EXPECT_EQ(reports->all.back(), (Report{"一分钟", 3}));
  ASSERT_TRUE(waitFor([&] { return server->connections().at(0).closed; }));
  expectFramedConnection(server->connections()[0]);
  // The service gets the last minute (to a packet: whole packets are dropped), in
  // order; the recording keeps all seventy seconds.
  const auto sent = serverAudio();
  ASSERT_GE(sent.size(), kCap - kPacket);
  ASSERT_LE(sent.size(), kCap + kPacket);
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), spoken.end() - sent.size()));
  const auto recorded = readPcmOfRecording();
  ASSERT_EQ(recorded.size(), spoken.size());
  EXPECT_TRUE(recorded == spoken);
}
