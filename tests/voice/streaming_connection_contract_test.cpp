// The connection life-cycle every streaming recognizer shares (StreamingAsrConnection),
// run through each recognizer against the fake service speaking its protocol: the
// cut at the tick bound, the cap of the waiting audio, the bound of reconnections
// while the key is held, and a stale connection's late final.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "platform/settings.h"
#include "tests/support/fakedictation/fake_dictation_server.h"
#include "tests/support/resets/voice.h"
#include "tests/support/test_env.h"
#include "tests/voice/network_waits.h"
#include "tests/voice/recognizer_reports.h"
#include "voice/AsrSupport.h"
#include "voice/StreamingAsrConnection.h"
#include "voice/WLAIUIWebApiAsrService.h"
#include "voice/WLASRTransferWebApiService.h"
#include "voice/WLAudioObjectManager.h"
#include "voice/WLiFlyWebApiAsrService.h"

using namespace platform;
using fakedictation::ConnectionScript;
using fakedictation::Failure;
using fakedictation::FakeDictationServer;
using fakedictation::Protocol;

namespace {

using recognizertest::Report;
using recognizertest::Reports;

struct Adapter {
  const char* name;
  Protocol protocol;
  AudioAsrSuperService& (*recognizer)();
  StreamingAsrConnection& (*connection)();
  void (*reset)();
};

void PrintTo(const Adapter& adapter, std::ostream* os) { *os << adapter.name; }

const Adapter kAdapters[] = {
    {"Dictation", Protocol::Dictation,
     [] () -> AudioAsrSuperService& { return WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService(); },
     [] () -> StreamingAsrConnection& {
       return WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService().connectionForTesting();
     },
     [] { WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService().resetForTesting(); }},
    {"Aiui", Protocol::Aiui,
     [] () -> AudioAsrSuperService& { return WLAIUIWebApiAsrService::sharedWLAIUIWebApiAsrService(); },
     [] () -> StreamingAsrConnection& {
       return WLAIUIWebApiAsrService::sharedWLAIUIWebApiAsrService().connectionForTesting();
     },
     [] { WLAIUIWebApiAsrService::sharedWLAIUIWebApiAsrService().resetForTesting(); }},
    {"Transfer", Protocol::Transfer,
     [] () -> AudioAsrSuperService& { return WLASRTransferAsrService::sharedWLASRTransferAsrService(); },
     [] () -> StreamingAsrConnection& {
       return WLASRTransferWebApiService::sharedWLASRTransferWebApiService().connectionForTesting();
     },
     [] { WLASRTransferAsrService::sharedWLASRTransferAsrService().resetForTesting(); }},
};

ConnectionScript script(Failure failure, std::string finalText = "") {
  ConnectionScript s;
  s.failure = failure;
  s.finalText = std::move(finalText);
  return s;
}

constexpr size_t kPacket = 3200;         // 0.1 s of 16 kHz 16-bit audio
constexpr size_t kSecond = 10 * kPacket;

class StreamingConnectionContract : public ::testing::TestWithParam<Adapter> {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::voice);
    WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setSn("ABCDEF0123456789");
    // The mouse sends its own audio: the test speaks through the device link's consumer.
    WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setDeviceConnectionMode(2);
    LanguageManger::sharedLanguageManger().setAudioLanguage("mandarin");
    reports = std::make_shared<Reports>([] { return MainQueue::isMainThread(); });
    recognizer().delagate = reports;
    AsrSupport::setDevicePcmInstallerForTesting([this](AsrSupport::PcmConsumer c) { consumer = std::move(c); });
    const bool tls = GetParam().protocol != Protocol::Transfer;
    server = std::make_unique<FakeDictationServer>(
        FakeDictationServer::Options{.tls = tls, .protocol = GetParam().protocol});
    const auto& o = server->options();
    switch (GetParam().protocol) {
      case Protocol::Dictation:
        Settings::shared().setForTesting({{"dictation",
                                           {{"host", server->host()},
                                            {"appId", o.appId},
                                            {"apiKey", o.apiKey},
                                            {"apiSecret", o.apiSecret}}}});
        break;
      case Protocol::Aiui:
        Settings::shared().setForTesting({{"aiui", {{"host", server->host()}, {"appId", o.appId}, {"apiKey", o.apiKey}}}});
        break;
      case Protocol::Transfer:
        Settings::shared().setForTesting({{"transferService", {{"address", "ws://" + server->host() + "/ws/orva"}}}});
        break;
    }
    if (tls) WebSocket::setDefaultCaFile(server->certificateFile().string());
  }
  void TearDown() override {
    GetParam().reset();
    waitFor([&] { return server->connectionsLeftToTheClient() == 0; });  // the closes went out
    server.reset();
    WebSocket::setDefaultCaFile("");
    AsrSupport::setDevicePcmInstallerForTesting(nullptr);
  }

  AudioAsrSuperService& recognizer() { return GetParam().recognizer(); }
  StreamingAsrConnection& connection() { return GetParam().connection(); }
  const StreamingAsrConnection::Policy& policy() { return connection().policy(); }
  bool waitFor(const std::function<bool()>& pred) { return RunLoop::main().runUntil(pred, 10.0); }

  void begin() {
    atBegin = served().size();
    recognizer().beginAsrRecognition();
  }
  void end() { recognizer().endAsrRecognition(); }
  // The connection streams: open, and past the protocol's start delay.
  bool live() {
    if (policy().startDelay > 0) {
      // The opening's first frame is in; the audio follows after the delay.
      if (!waitFor([&] { return served().size() > atBegin && !served()[atBegin].frames.empty(); })) return false;
      testenv::advance(policy().startDelay);
    }
    return waitFor([&] { return connection().isStreaming(); });
  }
  // Packets of distinct bytes, so their order shows at the service.
  void speak(size_t bytes) {
    ASSERT_TRUE(consumer);
    for (size_t at = 0; at < bytes; at += kPacket) {
      std::vector<uint8_t> packet(kPacket);
      for (auto& b : packet) {
        b = static_cast<uint8_t>(spoken.size() * 7 + spoken.size() / 251);
        spoken.push_back(b);
      }
      consumer(packet, false);
    }
  }
  std::vector<fakedictation::Connection> served() const { return networkwait::served(*server); }
  std::vector<uint8_t> serverAudio() const {
    std::vector<uint8_t> all;
    for (const auto& c : served()) {
      const auto a = c.audio();
      all.insert(all.end(), a.begin(), a.end());
    }
    return all;
  }
  // The protocol's end frame: dictation status 2, AIUI "--end--", transfer STOP.
  bool isEndFrame(const fakedictation::Frame& f) const {
    switch (GetParam().protocol) {
      case Protocol::Dictation:
        return f.json.is_object() && f.json.contains("data") && f.json["data"].value("status", -1) == 2;
      case Protocol::Aiui:
        return f.raw == "--end--";
      case Protocol::Transfer:
        return f.json.is_object() && f.json.value("action", "") == "STOP";
    }
    return false;
  }
  bool endFrameOn(size_t index) const {
    const auto c = served();
    return index < c.size() && !c[index].frames.empty() && isEndFrame(c[index].frames.back());
  }

  std::shared_ptr<Reports> reports;
  std::unique_ptr<FakeDictationServer> server;
  AsrSupport::PcmConsumer consumer;
  std::vector<uint8_t> spoken;
  size_t atBegin = 0;  // connections the service had when the input began
};

}  // namespace

TEST_P(StreamingConnectionContract, TheCutComesAtTheTickBoundAndTheNextConnectionTakesTheRest) {
  server->setDefaultScript(script(Failure::None, "段"));
  begin();
  ASSERT_TRUE(live());
  const int ticks = policy().ticksPerConnection;
  // Ticks come at 0.1 s, 1.1 s, ...: the bound's is due at ticks - 0.9 s.
  const int seconds = ticks > 0 ? ticks - 1 : StreamingAsrConnection::kTicksPerConnection + 5;
  for (int s = 0; s < seconds; ++s) {
    speak(kSecond);
    testenv::advance(1.0);
  }
  EXPECT_TRUE(connection().isStreaming());
  const size_t beforeTheCut = spoken.size();
  testenv::advance(0.1);
  if (ticks > 0) {
    EXPECT_FALSE(connection().isStreaming());
    ASSERT_TRUE(waitFor([&] { return endFrameOn(0); }));
    speak(kSecond);  // waits for the next connection
    ASSERT_TRUE(waitFor([&] { return served().size() == 2 && connection().isStreaming(); }));
  } else {
    EXPECT_TRUE(connection().isStreaming());  // never cut
  }
  speak(kSecond);
  end();
  ASSERT_TRUE(waitFor([&] { return reports->finals() == (ticks > 0 ? 2u : 1u); }));
  EXPECT_EQ(reports->get().back(), (Report{"段", AsrResultTypeFinal}));
  ASSERT_TRUE(waitFor([&] { return server->openConnections() == 0; }));
  const auto connections = served();
  ASSERT_EQ(connections.size(), ticks > 0 ? 2u : 1u);
  for (size_t i = 0; i < connections.size(); ++i) EXPECT_TRUE(endFrameOn(i)) << i;
  if (ticks > 0) {
    EXPECT_EQ(connections[0].audio().size(), beforeTheCut);
  }
  EXPECT_EQ(serverAudio(), spoken);  // every packet once, in order
}

TEST_P(StreamingConnectionContract, AudioWaitingBeyondTheCapKeepsOneMinute) {
  server->setDefaultScript(script(Failure::None, "一分钟"));
  begin();
  // Seventy seconds spoken before the connection can open (nothing runs the loop meanwhile).
  speak(70 * kSecond);
  EXPECT_FALSE(connection().isOpen());
  EXPECT_TRUE(testenv::logContains("待发送音频已满"));
  ASSERT_TRUE(live());
  end();
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  EXPECT_EQ(reports->get().back(), (Report{"一分钟", AsrResultTypeFinal}));
  ASSERT_TRUE(waitFor([&] { return server->openConnections() == 0; }));
  const size_t cap = policy().maxPendingBytes;
  const auto sent = serverAudio();
  ASSERT_LE(sent.size(), cap);
  ASSERT_GE(sent.size(), cap - kPacket);  // whole packets are kept or dropped
  if (policy().keepFirstAudio) {
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), spoken.begin()));
  } else {
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), spoken.end() - sent.size()));
  }
}

TEST_P(StreamingConnectionContract, ReconnectionWhileHeldIsBounded) {
  server->setDefaultScript(script(Failure::CloseAfterOpen));
  begin();
  speak(kPacket);
  const size_t bound = 1 + policy().maxReconnects;
  for (size_t i = 1; i <= bound; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(waitFor([&] { return served().size() == i; }));
    // The close is in: a retry is scheduled, or the input gives up.
    ASSERT_TRUE(waitFor([&] {
      return testenv::logContains(i < bound ? "（第 " + std::to_string(i) + " 次）" : "本次输入不再重连");
    }));
    for (int step = 0; step < 10; ++step) testenv::advance(0.5);  // past the longest pause
  }
  for (int step = 0; step < 30; ++step) testenv::advance(1.0);
  ASSERT_TRUE(networkwait::roundTrip(*server));
  EXPECT_EQ(served().size(), bound);
  // The input ends with one empty final: at the release, or when giving up ends it.
  EXPECT_EQ(reports->finals(), policy().giveUpEndsInput ? 1u : 0u);
  end();
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  ASSERT_TRUE(networkwait::roundTrip(*server));
  EXPECT_EQ(reports->get(), (std::vector<Report>{{"", AsrResultTypeFinal}}));
  EXPECT_EQ(served().size(), bound);  // none after the release
}

TEST_P(StreamingConnectionContract, ALateFinalOfTheReplacedConnectionIsIgnored) {
  server->pushScript(script(Failure::LateFinal, "旧的"));
  server->pushScript(script(Failure::None, "新的"));
  begin();
  speak(kSecond);
  ASSERT_TRUE(live());
  speak(kSecond);
  end();
  ASSERT_TRUE(waitFor([&] { return endFrameOn(0); }));
  // The late final goes out while the main queue does not run, so it arrives only
  // after the next input has replaced the connection.
  server->releaseHeld();
  bool finalSent = false;
  for (int i = 0; i < 1000 && !finalSent; ++i) {
    finalSent = served()[0].closeSent;  // the final went out before the close
    if (!finalSent) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(finalSent);
  begin();
  speak(kSecond);
  ASSERT_TRUE(live());
  ASSERT_TRUE(waitFor([&] { return served()[0].closed; }));
  ASSERT_TRUE(networkwait::roundTrip(*server));  // what the old connection brought is in
  EXPECT_TRUE(reports->get().empty());
  end();
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  EXPECT_EQ(reports->get(), (std::vector<Report>{{"新的", AsrResultTypeFinal}}));
}

INSTANTIATE_TEST_SUITE_P(Recognizers, StreamingConnectionContract, ::testing::ValuesIn(kAdapters),
                         [](const auto& info) { return std::string(info.param.name); });
