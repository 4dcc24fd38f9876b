// The AIUI recognizer against the fake service speaking the AIUI protocol.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "platform/audio/audio_input.h"
#include "platform/crypto.h"
#include "platform/settings.h"
#include "tests/support/fakedictation/fake_dictation_server.h"
#include "tests/support/resets/voice.h"
#include "tests/support/test_env.h"
#include "tests/voice/network_waits.h"
#include "tests/voice/recognizer_reports.h"
#include "voice/AsrSupport.h"
#include "voice/WLAIUIWebApiAsrService.h"
#include "voice/WLAudioObjectManager.h"

using namespace platform;
using fakedictation::ConnectionScript;
using fakedictation::Failure;
using fakedictation::FakeDictationServer;
using R = WLAIUIWebApiAsrService;

namespace {

using recognizertest::Report;
using recognizertest::Reports;

ConnectionScript script(Failure failure, std::string finalText = "") {
  ConnectionScript s;
  s.failure = failure;
  s.finalText = std::move(finalText);
  return s;
}

std::vector<size_t> frameSizes(const fakedictation::Connection& c) {
  std::vector<size_t> sizes;
  for (const auto& f : c.frames) sizes.push_back(f.raw.size());
  return sizes;
}

class AiuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::voice);
    LanguageManger::sharedLanguageManger().setAudioLanguage("main_box");
    reports = std::make_shared<Reports>([] { return MainQueue::isMainThread(); });
    recognizer.delagate = reports;
    backend = std::make_shared<ScriptedAudioInputBackend>();
    backend->setScript({audio::tone(220, 120.0), true, 1});
    AudioInput::setBackend(backend);
    server = std::make_unique<FakeDictationServer>(
        FakeDictationServer::Options{.tls = true, .protocol = fakedictation::Protocol::Aiui});
    const auto& o = server->options();
    Settings::shared().setForTesting({{"aiui", {{"host", server->host()}, {"appId", o.appId}, {"apiKey", o.apiKey}}}});
    WebSocket::setDefaultCaFile(server->certificateFile().string());
  }
  void TearDown() override {
    recognizer.resetForTesting();
    waitFor([&] { return server->connectionsLeftToTheClient() == 0; });  // the closes went out
    server.reset();
    AudioInput::setBackend(nullptr);
    WebSocket::setDefaultCaFile("");
    AsrSupport::setDevicePcmInstallerForTesting(nullptr);
  }
  // Audio from the device link: the consumer the recognizer installs.
  void fromDevice() {
    WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setDeviceConnectionMode(2);
    AsrSupport::setDevicePcmInstallerForTesting([this](AsrSupport::PcmConsumer c) { consumer = std::move(c); });
  }
  void speak(size_t bytes, uint8_t value = 7) {
    held.fromDevice(bytes);
    consumer(std::vector<uint8_t>(bytes, value), false);
  }
  bool waitFor(const std::function<bool()>& pred) { return RunLoop::main().runUntil(pred, 10.0); }
  void begin() {
    held.begin(server->connectionCount(), backend->buffersDelivered());
    WLAudioObjectManager::sharedManager().beginRecord();
    recognizer.beginAsrRecognition();
  }
  void end() {
    held.end(backend->buffersDelivered());
    recognizer.endAsrRecognition();
    WLAudioObjectManager::sharedManager().endRecord();
  }
  // Moves time in steps; after each the service has every whole frame of the audio
  // taken, or the recognizer is not streaming.
  void hold(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 1.0) {
      testenv::advance(std::min(1.0, seconds - t));
      ASSERT_TRUE(waitFor([&] {
        return !recognizer.isConnected() ||
               server->audioBytesFrom(held.firstConnection()) + R::kFrameBytes > held.bytes(backend->buffersDelivered());
      })) << held.bytes(backend->buffersDelivered()) << " bytes taken";
    }
  }
  // "--end--" has reached the service on that connection.
  bool endSent(size_t connection) const {
    const auto c = server->connections();
    return connection < c.size() && c[connection].endMarker() < c[connection].frames.size();
  }
  size_t frames(size_t connection) const {
    const auto c = server->connections();
    return connection < c.size() ? c[connection].frames.size() : 0;
  }
  std::vector<uint8_t> serverAudio() const {
    std::vector<uint8_t> all;
    for (const auto& c : server->connections()) {
      const auto a = c.audio();
      all.insert(all.end(), a.begin(), a.end());
    }
    return all;
  }
  static std::vector<uint8_t> recordedPcm() {
    auto samples = audio::readWav(WLAudioObjectManager::sharedManager().filePath());
    return samples ? audio::pcmBytes(*samples) : std::vector<uint8_t>{};
  }
  // Audio frames of exactly 1280 bytes, at most one shorter one just before the
  // marker, "--end--" last, nothing after it.
  static void expectFramedConnection(const fakedictation::Connection& c) {
    SCOPED_TRACE("connection " + std::to_string(c.index));
    const size_t marker = c.endMarker();
    EXPECT_EQ(marker + 1, c.frames.size());
    for (size_t i = 0; i < std::min(marker, c.frames.size()); ++i) {
      EXPECT_TRUE(c.frames[i].binary);
      EXPECT_LE(c.frames[i].raw.size(), 1280u);
      if (i + 1 < marker) {
        EXPECT_EQ(c.frames[i].raw.size(), 1280u) << i;
      }
    }
  }

  WLAIUIWebApiAsrService& recognizer = WLAIUIWebApiAsrService::sharedWLAIUIWebApiAsrService();
  std::shared_ptr<Reports> reports;
  std::shared_ptr<ScriptedAudioInputBackend> backend;
  std::unique_ptr<FakeDictationServer> server;
  AsrSupport::PcmConsumer consumer;
  networkwait::HeldAudio held{WLAudioQueueCapture::kBufferBytes};
};

}  // namespace

// ---- the address and the results ----

TEST(AiuiAddress, ChecksumParametersAndDeviceId) {
  const std::string key = "00112233445566778899aabbccddeeff";
  const std::string curtime = "1798372800";
  const auto params = R::requestParameters("main_box", R::getAuthId("AB-12"), false);
  const std::string param = R::paramText(params);
  const std::string url = R::address("aiui.test", "0a1b2c3d", key, curtime, param);

  const auto digest = crypto::toHexLower(crypto::sha256(crypto::bytesOf(key + curtime + param)));
  EXPECT_EQ(url, "wss://aiui.test/v1/aiui?appid=0a1b2c3d&checksum=" + digest + "&curtime=" + curtime +
                     "&param=" + param + "&signtype=sha256");
  const auto decoded = crypto::base64Decode(param);
  ASSERT_TRUE(decoded);
  const std::string text(decoded->begin(), decoded->end());
  EXPECT_NE(text.find('\n'), std::string::npos);  // pretty-printed
  EXPECT_EQ(parseJson(text), json({{"scene", "main_box"},
                                   {"auth_id", std::string(28, '0') + "AB12"},
                                   {"data_type", "audio"},
                                   {"result_level", "complete"},
                                   {"dwa", "wpgs"},
                                   {"ptt", "0"}}));
  EXPECT_EQ(R::requestParameters("x", "y", true)["ptt"], "1");

  struct Case { const char* serial; std::string id; };
  const Case ids[] = {{"", std::string(32, '0')},
                      {"AB-12", std::string(28, '0') + "AB12"},
                      {"0123456789abcdef0123456789abcdef-FF", "0123456789abcdef0123456789abcdefFF"}};
  for (const auto& c : ids) EXPECT_EQ(R::getAuthId(c.serial), c.id) << c.serial;
}

TEST(AiuiAddress, ResultMessages) {
  using K = R::Result::Kind;
  struct Case { const char* name; const char* message; K kind; const char* text; AsrResultType type; bool finish; };
  const Case cases[] = {
      {"rpl", R"({"code":"0","action":"result","data":{"text":{"pgs":"rpl","ws":[{"cw":[{"w":"你"}]},{"cw":[{"w":"好"}]}]}}})",
       K::Report, "你好", 1, false},
      {"apd, numeric code", R"({"code":0,"action":"result","data":{"text":{"pgs":"apd","ws":[{"cw":[{"w":"a"},{"w":"b"}]}]}}})",
       K::Report, "a", 2, false},
      {"finish wins over rpl",
       R"({"code":"0","action":"result","data":{"is_finish":true,"text":{"pgs":"rpl","ws":[{"cw":[{"w":"x"}]}]}}})",
       K::Report, "x", 3, true},
      {"neither pgs nor finish", R"({"action":"result","data":{"text":{"ws":[{"cw":[{"w":"y"}]}]}}})", K::Report, "y", 0,
       false},
      {"empty cw and no w add nothing",
       R"({"action":"result","data":{"text":{"pgs":"apd","ws":[{"cw":[]},{"cw":[{"sc":1}]},{"cw":[{"w":"z"}]}]}}})",
       K::Report, "z", 2, false},
      {"non-zero code as text", R"({"code":"10105","action":"result","data":{"text":{"pgs":"apd"}}})", K::Failure, "",
       0, false},
      {"non-zero code as number", R"({"code":10105,"action":"result"})", K::Failure, "", 0, false},
      {"other action", R"({"code":"0","action":"started","data":{}})", K::Ignored, "", 0, false},
      {"wrong types are absent", R"({"code":"0","action":"result","data":{"is_finish":"true","text":{"pgs":5,"ws":{}}}})",
       K::Report, "", 0, false},
      {"not JSON", "{oops", K::Ignored, "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = R::getCompleteResultFromDic(parseJson(c.message));
    EXPECT_EQ(r.kind, c.kind);
    if (r.kind != K::Report) continue;
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.finish, c.finish);
  }
}

// ---- voice inputs against the fake service ----

TEST_F(AiuiTest, DeviceAudioIsCutIntoFramesOf1280Bytes) {
  struct Case {
    const char* name;
    size_t beforeOpening;
    std::vector<size_t> afterOpening;
    std::vector<size_t> whenOpenAfterChunks;  // frames the service has before the end
    std::vector<size_t> atTheEnd;             // frames the end adds, "--end--" (7) last
  };
  const Case cases[] = {
      {"3200 before the opening, 240 after", 3200, {240}, {1280, 1280}, {880, 7}},
      {"700 left at the end", 0, {1280, 700}, {1280}, {700, 7}},
      {"nothing left at the end", 0, {640, 640}, {1280}, {7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server = std::make_unique<FakeDictationServer>(
        FakeDictationServer::Options{.tls = true, .protocol = fakedictation::Protocol::Aiui});
    Settings::shared().setForTesting({{"aiui",
                                       {{"host", server->host()},
                                        {"appId", server->options().appId},
                                        {"apiKey", server->options().apiKey}}}});
    WebSocket::setDefaultCaFile(server->certificateFile().string());
    server->pushScript(script(Failure::None, "好"));
    reports->clear();
    fromDevice();
    begin();
    ASSERT_TRUE(consumer);
    if (c.beforeOpening) speak(c.beforeOpening);
    ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
    for (size_t n : c.afterOpening) speak(n);
    ASSERT_TRUE(waitFor([&] { return frames(0) == c.whenOpenAfterChunks.size(); }));
    end();
    ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
    EXPECT_EQ(reports->get(), (std::vector<Report>{{"好", 3}}));
    auto want = c.whenOpenAfterChunks;
    want.insert(want.end(), c.atTheEnd.begin(), c.atTheEnd.end());
    ASSERT_TRUE(waitFor([&] { return server->connections().at(0).closed; }));
    EXPECT_EQ(frameSizes(server->connections()[0]), want);
    EXPECT_EQ(server->connections()[0].frames.back().raw, "--end--");
    EXPECT_EQ(serverAudio(), recordedPcm());
    EXPECT_EQ(backend->queuesMade(), 0);
  }
}

TEST_F(AiuiTest, ReleasedBeforeTheOpeningSendsWhatWasSpokenAndWaitsForTheFinal) {
  fromDevice();
  server->pushScript(script(Failure::None, "短句"));
  begin();
  speak(3000);
  end();  // the connection has not opened yet: nothing has run on the main queue
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  EXPECT_EQ(reports->get(), (std::vector<Report>{{"短句", 3}}));
  // The service answers the end marker before it records it.
  ASSERT_TRUE(waitFor([&] { return server->connections().at(0).closed; }));
  const auto c = server->connections().at(0);
  EXPECT_EQ(frameSizes(c), (std::vector<size_t>{1280, 1280, 440, 7}));

  // Released with nothing spoken: the connection closes at once with an empty final.
  reports->clear();
  begin();
  end();
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  EXPECT_EQ(reports->get(), (std::vector<Report>{{"", 3}}));
  ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 2 && server->connections()[1].closed; }));
  EXPECT_TRUE(server->connections()[1].frames.empty());
}

TEST_F(AiuiTest, SeventySecondsAcrossTheConnectionChangeLoseNothing) {
  // The cut's final comes late: audio keeps buffering until it is in.
  server->pushScript(script(Failure::LateFinal, "第一段"));
  begin();
  ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
  hold(54.0);
  EXPECT_EQ(server->connectionCount(), 1u);
  testenv::advance(0.1);  // the 55th tick, 54.1 s after the start
  ASSERT_TRUE(waitFor([&] { return endSent(0); }));
  hold(3.0);  // speech goes on while the cut's final is awaited
  ASSERT_TRUE(networkwait::roundTrip(*server));  // a connection asked for meanwhile would be in by now
  EXPECT_EQ(networkwait::served(*server).size(), 1u);
  EXPECT_TRUE(reports->get().empty());
  ConnectionScript second = script(Failure::None, "第二段");
  second.replies = {{5, FakeDictationServer::aiuiResult("第二", "rpl", false)}};
  server->pushScript(second);
  server->releaseHeld();
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1 && recognizer.isConnected(); }));
  EXPECT_EQ(reports->get(), (std::vector<Report>{{"第一段", 3}}));
  hold(70.0 - 57.1);
  ASSERT_TRUE(waitFor([&] { return reports->get().size() == 2; }));
  end();
  hold(1.0);  // the capture's one buffer after the stop arrives: recorded, not sent
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 2; }));
  EXPECT_EQ(reports->get(), (std::vector<Report>{{"第一段", 3}, {"第二", 1}, {"第二段", 3}}));

  ASSERT_TRUE(waitFor([&] { return server->openConnections() == 0; }));
  const auto connections = networkwait::served(*server);
  ASSERT_EQ(connections.size(), 2u);
  for (const auto& c : connections) expectFramedConnection(c);
  EXPECT_EQ(connections[0].audio().size(), 1352u * 1280u);  // the chunks before 54.1 s
  // Every chunk reached the service once, in order.
  const auto recorded = recordedPcm();
  EXPECT_EQ(recorded.size(), 1750u * 1280u);
  EXPECT_EQ(serverAudio(), recorded);
  EXPECT_EQ(connections[1].params["auth_id"], std::string(32, '0'));
  EXPECT_EQ(connections[1].params["scene"], "main_box");
}

TEST_F(AiuiTest, TheCutsFinalTimesOutAndTheNextConnectionTakesTheAudio) {
  server->pushScript(script(Failure::LateFinal));
  server->pushScript(script(Failure::None, "后来"));
  begin();
  ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
  hold(54.0);
  testenv::advance(0.1);
  ASSERT_TRUE(waitFor([&] { return endSent(0); }));
  hold(R::kFinalTimeout);
  ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 2 && recognizer.isConnected(); }));
  hold(1.0);
  end();
  hold(1.0);
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  EXPECT_EQ(reports->get(), (std::vector<Report>{{"后来", 3}}));
  ASSERT_TRUE(waitFor([&] { return server->openConnections() == 0; }));
  for (const auto& c : server->connections()) expectFramedConnection(c);
  EXPECT_EQ(serverAudio(), recordedPcm());
}

TEST_F(AiuiTest, ReleasedWhileACutsFinalIsAwaitedTheRestGoesOnALastConnection) {
  struct Case { const char* name; Failure cut; std::vector<Report> want; };
  const Case cases[] = {
      // The cut's final is not the input's last word: it is appended, the rest follows.
      {"the cut's final comes after the release", Failure::LateFinal, {{"第一段", 2}, {"尾声", 3}}},
      {"the cut's connection closes without a final", Failure::LateClose, {{"尾声", 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server = std::make_unique<FakeDictationServer>(
        FakeDictationServer::Options{.tls = true, .protocol = fakedictation::Protocol::Aiui});
    const auto& o = server->options();
    Settings::shared().setForTesting({{"aiui", {{"host", server->host()}, {"appId", o.appId}, {"apiKey", o.apiKey}}}});
    WebSocket::setDefaultCaFile(server->certificateFile().string());
    server->pushScript(script(c.cut, "第一段"));
    server->pushScript(script(Failure::None, "尾声"));
    reports->clear();
    begin();
    ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
    hold(54.0);
    testenv::advance(0.1);
    ASSERT_TRUE(waitFor([&] { return endSent(0); }));
    hold(2.0);  // spoken after the cut, before the release
    end();
    server->releaseHeld();
    hold(1.0);
    ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
    EXPECT_EQ(reports->get(), c.want);
    ASSERT_TRUE(waitFor([&] { return server->openConnections() == 0; }));
    ASSERT_EQ(server->connectionCount(), 2u);
    for (const auto& conn : server->connections()) expectFramedConnection(conn);
    EXPECT_EQ(server->connections()[1].audio().size(), 50u * 1280u);  // the 2 s after the cut
    EXPECT_EQ(serverAudio(), recordedPcm());
  }
}

TEST_F(AiuiTest, AfterTheEndAFailureOrCloseReportsOneEmptyFinal) {
  struct Case { const char* name; Failure failure; double wait; };
  for (const Case c : {Case{"close without final", Failure::CloseWithoutFinal, 0.0},
                       Case{"final never comes", Failure::LateFinal, R::kFinalTimeout}}) {
    SCOPED_TRACE(c.name);
    reports->clear();
    server->pushScript(script(c.failure, "不应出现"));
    begin();
    ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
    hold(1.0);
    end();
    hold(c.wait);
    ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
    EXPECT_EQ(reports->get(), (std::vector<Report>{{"", 3}}));
    hold(R::kFinalTimeout);
    ASSERT_TRUE(networkwait::roundTrip(*server));  // what the service sent before is in
    EXPECT_EQ(reports->get().size(), 1u);
  }
  EXPECT_EQ(networkwait::served(*server).size(), 2u);  // no reconnection after an end
  EXPECT_TRUE(testenv::logContains("close post message"));
}

TEST_F(AiuiTest, FailuresWhileHeld) {
  // A non-zero code is logged and not reported; the service's close brings a new connection.
  server->pushScript(script(Failure::NonZeroCode));
  server->pushScript(script(Failure::None, "好"));
  begin();
  ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
  hold(1.0);
  ASSERT_TRUE(waitFor([&] { return testenv::logContains("解析出错"); }));
  ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 2 && recognizer.isConnected(); }));
  held.restartAt(1, backend->buffersDelivered());
  hold(1.0);
  end();
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  EXPECT_EQ(reports->get(), (std::vector<Report>{{"好", 3}}));

  // A handshake that never completes fails after 10 s; the release then ends at once.
  reports->clear();
  server->setDefaultScript(script(Failure::StallHandshake));
  begin();
  ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 3; }));
  hold(R::kOpenTimeout + 1.0);
  ASSERT_TRUE(waitFor([&] { return testenv::logContains("did not open in time"); }));  // the failure is in
  EXPECT_TRUE(reports->get().empty());
  end();
  EXPECT_EQ(reports->get(), (std::vector<Report>{{"", 3}}));
  EXPECT_EQ(backend->queuesRunning(), 0);
  hold(5.0);
  server->setDefaultScript({});  // the round trip's handshake is answered
  ASSERT_TRUE(networkwait::roundTrip(*server));
  EXPECT_EQ(networkwait::served(*server).size(), 3u);  // no retry after the end
}

TEST_F(AiuiTest, ALateFinalOfThePreviousInputIsIgnored) {
  fromDevice();
  server->pushScript(script(Failure::LateFinal, "旧的"));
  server->pushScript(script(Failure::None, "新的"));
  begin();
  speak(2560);
  ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
  end();
  ASSERT_TRUE(waitFor([&] { return endSent(0); }));
  // The late final goes out while the main queue does not run, so it is delivered
  // only after the next input has begun.
  server->releaseHeld();
  bool finalSent = false;
  for (int i = 0; i < 1000 && !finalSent; ++i) {
    finalSent = server->connections()[0].closeSent;  // the final went out before the close
    if (!finalSent) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(finalSent);
  begin();
  ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
  speak(1280);
  // The old connection is closed; a round trip later what it brought has been delivered.
  ASSERT_TRUE(waitFor([&] { return server->connections()[0].closed; }));
  ASSERT_TRUE(networkwait::roundTrip(*server));
  EXPECT_TRUE(reports->get().empty());
  end();
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  EXPECT_EQ(reports->get(), (std::vector<Report>{{"新的", 3}}));
}

TEST_F(AiuiTest, MissingSettingsAndTheLog) {
  Settings::shared().setForTesting(json::object());
  begin();
  hold(1.0);
  EXPECT_TRUE(testenv::logContains("aiui.host"));
  EXPECT_EQ(server->connectionCount(), 0u);
  end();
  EXPECT_EQ(reports->get(), (std::vector<Report>{{"", 3}}));

  // With the settings in place nothing secret reaches the log.
  const auto& o = server->options();
  Settings::shared().setForTesting({{"aiui", {{"host", server->host()}, {"appId", o.appId}, {"apiKey", o.apiKey}}}});
  server->pushScript(script(Failure::None, "秘密"));
  testenv::clearLog();
  begin();
  ASSERT_TRUE(waitFor([&] { return recognizer.isConnected(); }));
  hold(1.0);
  end();
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 2; }));
  const auto target = server->connections().at(0).target;
  const std::string checksum = server->connections()[0].query.at("checksum");
  ASSERT_FALSE(checksum.empty());
  for (const auto& line : testenv::logMessages()) {
    for (const std::string& secret : {o.appId, o.apiKey, checksum, std::string("秘密"), std::string("appid")})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}
