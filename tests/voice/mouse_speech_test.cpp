// Speech from the simulated mouse, through the device link, to the fake dictation
// service: SBC over Bluetooth LE and mSBC over the receiver.
#include <gtest/gtest.h>

#include <optional>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "platform/audio/audio_input.h"
#include "platform/websocket/websocket.h"
#include "tests/support/fakedictation/fake_dictation_server.h"
#include "tests/support/resets/voice.h"
#include "tests/support/simmouse/receiver_rig.h"
#include "tests/support/simmouse/simulated_mouse.h"
#include "tests/support/test_env.h"
#include "tests/voice/network_waits.h"
#include "voice/WLAudioObjectManager.h"
#include "voice/WLiFlyWebApiAsrService.h"

using namespace platform;

namespace {

constexpr uint16_t kReceiverVid = 0x1D5A;

struct Finals : AudioAsrSuperServiceDelegate {
  std::vector<std::pair<std::string, AsrResultType>> all;
  void backAudioIdentificationText(const std::string& text, AsrResultType type) override {
    all.emplace_back(text, type);
  }
};

struct MouseCase {
  const char* name;
  simmouse::Link link;
  simmouse::AudioForm form;
};
void PrintTo(const MouseCase& c, std::ostream* os) { *os << c.name; }

class MouseSpeech : public ::testing::TestWithParam<MouseCase> {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::voice);
    rig.emplace();
    LanguageManger::sharedLanguageManger().setAudioLanguage("mandarin");
    recognizer.delagate = finals;
    server = std::make_unique<fakedictation::FakeDictationServer>(
        fakedictation::FakeDictationServer::Options{.tls = true});
    const auto& o = server->options();
    rig->setSettings(
        {{"dictation", {{"host", server->host()}, {"appId", o.appId}, {"apiKey", o.apiKey}, {"apiSecret", o.apiSecret}}}});
    WebSocket::setDefaultCaFile(server->certificateFile().string());
    // The microphone must not be what is heard here.
    microphone = std::make_shared<ScriptedAudioInputBackend>();
    AudioInput::setBackend(microphone);
  }
  // Moves time while the mouse speaks; after each step the service has the frames sent so far.
  void speakFor(double seconds) {
    for (double t = 0; t < seconds + 0.1; t += 0.5) {
      testenv::advance(0.5);
      ASSERT_TRUE(RunLoop::main().runUntil([&] { return networkwait::dictationCaughtUp(*server, recognizer); }, 10.0))
          << recognizer.framesSent() << " frames sent";
    }
  }
  void TearDown() override {
    recognizer.resetForTesting();
    RunLoop::main().runUntil([&] { return server->connectionsLeftToTheClient() == 0; }, 10.0);  // the closes went out
    server.reset();
    rig.reset();
    testenv::resetPlatform();
    AudioInput::setBackend(nullptr);
    WebSocket::setDefaultCaFile("");
  }

  std::optional<simmouse::ReceiverRig> rig;
  WLiFlyWebApiAsrService& recognizer = WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService();
  std::shared_ptr<Finals> finals = std::make_shared<Finals>();
  std::unique_ptr<fakedictation::FakeDictationServer> server;
  std::shared_ptr<ScriptedAudioInputBackend> microphone;
};

}  // namespace

TEST_P(MouseSpeech, ReachesTheServiceFramedAndRecorded) {
  const MouseCase& c = GetParam();
  simmouse::Profile profile;
  if (c.link == simmouse::Link::usb) {
    profile = c.form == simmouse::AudioForm::msbc ? simmouse::Profile::rqReceiver(kReceiverVid, 0xCA10)
                                                  : simmouse::Profile::newProtocolReceiver(kReceiverVid);
  } else {
    profile = c.form == simmouse::AudioForm::msbc ? simmouse::Profile::bleRq() : simmouse::Profile::bleFff0();
  }
  simmouse::SimulatedMouse mouse(profile);
  rig->plugIn(mouse, c.link);
  testenv::advance(3.0);  // arrival and the device-information exchange
  auto record = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  if (c.link == simmouse::Link::ble) {
    ASSERT_EQ(record->deviceConnectionMode(), 2);
  } else {
    // A receiver whose voice audio comes in its reports.
    record->setDevieType(6);
  }

  fakedictation::ConnectionScript script;
  script.replies = {{3, fakedictation::FakeDictationServer::result("鼠标", "rpl", false)}};
  script.finalText = "鼠标说话";
  server->pushScript(script);

  WLAudioObjectManager::sharedManager().beginRecord();
  recognizer.beginAsrRecognition();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return recognizer.isConnected(); }, 10.0));
  const auto source = simmouse::tone(440, 2.0);
  const double seconds = mouse.speak(source);
  speakFor(seconds);
  recognizer.endAsrRecognition();
  WLAudioObjectManager::sharedManager().endRecord();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !finals->all.empty() && finals->all.back().second == 3; }, 10.0));
  EXPECT_EQ(finals->all.back().first, "鼠标说话");
  EXPECT_EQ(microphone->queuesMade(), 0);

  ASSERT_TRUE(RunLoop::main().runUntil([&] { return server->openConnections() == 0; }, 10.0));
  const auto connections = server->connections();
  ASSERT_EQ(connections.size(), 1u);
  const auto& frames = connections[0].frames;
  ASSERT_GE(frames.size(), 3u);
  EXPECT_TRUE(frames.front().json.contains("business"));
  EXPECT_EQ(frames.front().json["data"]["status"], 0);
  EXPECT_EQ(frames.back().json["data"]["status"], 2);

  // What the service heard is what was recorded, and sounds like what was spoken.
  const auto heard = connections[0].audio();
  auto recorded = audio::readWav(WLAudioObjectManager::sharedManager().filePath());
  ASSERT_TRUE(recorded);
  EXPECT_EQ(audio::samplesOf(heard), *recorded);
  const size_t frameSamples = c.form == simmouse::AudioForm::msbc ? 120 : 128;
  EXPECT_EQ(recorded->size(), mouse.encodedFrames().size() * frameSamples);
  EXPECT_GT(simmouse::snrDb(source, *recorded), c.form == simmouse::AudioForm::msbc ? 20.0 : 10.0);
}

INSTANTIATE_TEST_SUITE_P(Links, MouseSpeech,
                         ::testing::Values(MouseCase{"BleSbc", simmouse::Link::ble, simmouse::AudioForm::sbc},
                                           MouseCase{"ReceiverMsbc", simmouse::Link::usb, simmouse::AudioForm::msbc}),
                         [](const auto& info) { return std::string(info.param.name); });

// A packet lost and one damaged in the middle of the speech: the link drops what it
// cannot decode, the rest reaches the service and the recording alike, and the input
// still ends with its final.
TEST_P(MouseSpeech, LostAndDamagedPacketsMidSpeech) {
  const MouseCase& c = GetParam();
  const bool msbc = c.form == simmouse::AudioForm::msbc;
  simmouse::Profile profile = c.link == simmouse::Link::usb ? simmouse::Profile::rqReceiver(kReceiverVid, 0xCA10)
                                                            : simmouse::Profile::bleFff0();
  simmouse::SimulatedMouse mouse(profile);
  rig->plugIn(mouse, c.link);
  testenv::advance(3.0);
  if (c.link == simmouse::Link::usb) WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setDevieType(6);

  fakedictation::ConnectionScript script;
  script.finalText = "还在";
  server->pushScript(script);
  WLAudioObjectManager::sharedManager().beginRecord();
  recognizer.beginAsrRecognition();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return recognizer.isConnected(); }, 10.0));

  // Packet 10 of the speech is lost; packet 20 has a scale factor flipped (byte 5 of
  // its last frame), which the frame's check sum covers. SBC packets hold two 32-byte
  // frames, mSBC packets one after the receiver's three-byte prefix.
  const size_t first = mouse.packetsSent();
  const size_t damagedByte = (msbc ? (c.link == simmouse::Link::usb ? 3 : 0) : 32) + 5;
  mouse.faults().drop(first + 10).corrupt(first + 20, damagedByte);
  const double seconds = mouse.speak(simmouse::tone(440, 2.0));
  speakFor(seconds);
  recognizer.endAsrRecognition();
  WLAudioObjectManager::sharedManager().endRecord();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !finals->all.empty() && finals->all.back().second == 3; }, 10.0));
  EXPECT_EQ(finals->all.back().first, "还在");
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return server->openConnections() == 0; }, 10.0));

  const auto connections = server->connections();
  ASSERT_EQ(connections.size(), 1u);
  auto recorded = audio::readWav(WLAudioObjectManager::sharedManager().filePath());
  ASSERT_TRUE(recorded);
  EXPECT_EQ(audio::samplesOf(connections[0].audio()), *recorded);
  const size_t frameSamples = msbc ? 120 : 128;
  const size_t lostFrames = (msbc ? 1 : 2) + 1;
  EXPECT_EQ(recorded->size(), (mouse.encodedFrames().size() - lostFrames) * frameSamples);
}

