// The main road with each further recognizer chosen by "voice.engineType": hold the
// voice key of the simulated mouse, speak, release; the recognised text is pasted.
#include <gtest/gtest.h>

#include <optional>

#include "config/DeviceConfigManger.h"
#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "device/ConnectionDataManager.h"
#include "device/MKeyManager.h"
#include "device/PressEventManager.h"
#include "platform/audio/audio_input.h"
#include "platform/audio/cloud_speech_recognizer.h"
#include "platform/ui/ui.h"
#include "platform/websocket/websocket.h"
#include "tests/support/fakedictation/fake_dictation_server.h"
#include "tests/support/resets/voice.h"
#include "tests/support/simmouse/receiver_rig.h"
#include "tests/support/simmouse/simulated_mouse.h"
#include "tests/support/test_env.h"
#include "voice/AsrSupport.h"
#include "voice/AudioMonitorServiceManger.h"
#include "voice/MicrosoftAsrServices.h"
#include "voice/SpeechParsingManager.h"
#include "voice/VoicePressEvents.h"
#include "voice/WLAIUIWebApiAsrService.h"
#include "voice/WLASRTransferWebApiService.h"
#include "voice/WLAudioObjectManager.h"
#include "voice/WLAudioQueueCapture.h"

using namespace platform;
using namespace platform::ui;
using fakedictation::FakeDictationServer;
using fakedictation::Protocol;

namespace {

constexpr uint16_t kReceiverVid = 0x1D5A;

struct Road {
  const char* name;
  int engineType;
  simmouse::Link link;
};

class FurtherRecognizersRoad : public ::testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::voice);
    rig.emplace(simmouse::ReceiverRig::Options{.usb = {{"receiverVendorId", "0x1d5a"}}});
    LanguageManger::sharedLanguageManger().setAudioLanguage("mandarin");
    LanguageManger::sharedLanguageManger().setOutMode(1);
    VoicePressEvents::install();
    ConnectionDataManager::sharedConnectionDataManager().setPressEventHandler(PressEventManager::handler());

    json settings = {{"voice", {{"engineType", GetParam().engineType}}}};
    if (GetParam().engineType == AsrSupport::kEngineAiui) {
      server = std::make_unique<FakeDictationServer>(FakeDictationServer::Options{.tls = true, .protocol = Protocol::Aiui});
      const auto& o = server->options();
      settings["aiui"] = {{"host", server->host()}, {"appId", o.appId}, {"apiKey", o.apiKey}};
      WebSocket::setDefaultCaFile(server->certificateFile().string());
    } else if (GetParam().engineType == AsrSupport::kEngineCloudSpeech) {
      settings["cloudSpeech"] = {{"subscriptionKey", "0123456789abcdef0123456789abcdef"}};
    } else {
      server = std::make_unique<FakeDictationServer>(FakeDictationServer::Options{.protocol = Protocol::Transfer});
      settings["transferService"] = {{"address", "ws://" + server->host()}};
    }
    rig->setSettings(settings);
    microphone = std::make_shared<ScriptedAudioInputBackend>();
    microphone->setScript({audio::tone(350, 30.0)});
    AudioInput::setBackend(microphone);
  }
  void TearDown() override {
    WLAIUIWebApiAsrService::sharedWLAIUIWebApiAsrService().resetForTesting();
    WLASRTransferAsrService::sharedWLASRTransferAsrService().resetForTesting();
    MicrosoftAsrServices::sharedMicrosoftAsrServices().resetForTesting();
    if (server) RunLoop::main().runUntil([&] { return server->connectionsLeftToTheClient() == 0; }, 10.0);
    PressEventManager::sharedPressEventManager().setVoice(nullptr);
    PressEventManager::sharedPressEventManager().setActions(nullptr);
    server.reset();
    rig->unplug();
    mouse.reset();
    rig.reset();
    testenv::resetPlatform();
    AudioInput::setBackend(nullptr);
    WebSocket::setDefaultCaFile("");
    CloudSpeechRecognizer::resetForTesting();
  }
  void connectMouse() {
    mouse = std::make_unique<simmouse::SimulatedMouse>(GetParam().link == simmouse::Link::usb
                                                           ? simmouse::Profile::newProtocolReceiver(kReceiverVid)
                                                           : simmouse::Profile::bleFff0());
    rig->plugIn(*mouse, GetParam().link);
    testenv::advance(5.0);  // arrival, device information, clear of the one-second guard
    json description = {{"buttons", json::array()}};
    for (const char* key : {"voice_key", "ai_key", "translate_key", "m_key"})
      description["buttons"].push_back({{"name", key}, {"long_default", 7}, {"short_default", 11}});
    DeviceConfigManger::sharedDeviceConfigManger().setJsonDic(description);
    MKeyManager::sharedMKeyManager().setVoiceKeyLong(7);
  }
  void key(uint8_t code) {
    mouse->sendKeyCode(code);
    testenv::advance(0.03);
  }
  // The connection is open (for the transfer service: its INIT is in, the audio
  // follows 0.5 s later), so what is spoken from now on streams.
  bool connected() {
    if (!server) return true;
    return RunLoop::main().runUntil(
        [&] {
          if (GetParam().engineType == AsrSupport::kEngineAiui)
            return WLAIUIWebApiAsrService::sharedWLAIUIWebApiAsrService().isConnected();
          const auto c = server->connections();
          return !c.empty() && !c[0].frames.empty();
        },
        10.0);
  }
  // Over the receiver the microphone speaks: while the recognizer streams, the
  // service has every whole frame of what it delivered.
  bool caughtUp() const {
    if (!server || GetParam().link == simmouse::Link::ble) return true;
    const size_t taken = microphone->buffersDelivered() * WLAudioQueueCapture::kBufferBytes;
    if (GetParam().engineType == AsrSupport::kEngineAiui)
      return !WLAIUIWebApiAsrService::sharedWLAIUIWebApiAsrService().isConnected() ||
             server->audioBytesFrom(0) + WLAIUIWebApiAsrService::kFrameBytes > taken;
    return !WLASRTransferWebApiService::sharedWLASRTransferWebApiService().isStreaming() ||
           server->audioBytesFrom(0) >= taken;
  }
  // Moves time in steps; after each the service has what was spoken so far.
  void settle(double seconds) {
    for (double t = 0; t < seconds; t += 0.1) {
      testenv::advance(0.1);
      ASSERT_TRUE(RunLoop::main().runUntil([&] { return caughtUp(); }, 10.0));
    }
  }

  std::unique_ptr<FakeDictationServer> server;
  std::shared_ptr<ScriptedAudioInputBackend> microphone;
  std::optional<simmouse::ReceiverRig> rig;
  std::unique_ptr<simmouse::SimulatedMouse> mouse;
};

}  // namespace

TEST_P(FurtherRecognizersRoad, HoldSpeakReleaseAndTheTextIsPasted) {
  const Road road = GetParam();
  const bool bluetooth = road.link == simmouse::Link::ble;
  connectMouse();
  fakedictation::ConnectionScript script;
  script.finalText = "世界";
  if (road.engineType == AsrSupport::kEngineAiui) {
    script.replies = {{3, FakeDictationServer::aiuiResult("你好", "rpl", false)}};
  } else if (road.engineType == AsrSupport::kEngineCloudSpeech) {
    using Kind = CloudSpeechRecognizer::Script::Kind;
    CloudSpeechRecognizer::setScriptForTesting(
        {{{3200, Kind::Recognizing, "你好"}, {16000, Kind::Recognized, "你好世界"}}});
  } else {
    script.replies = {{3, FakeDictationServer::transferResult("你好", 1002)}};
  }
  if (server) server->pushScript(script);

  auto& coordinator = AudioMonitorServiceManger::sharedAudioMonitorServiceManger();
  key(0x21);  // voice key held
  ASSERT_TRUE(coordinator.isRunning());
  auto& panel = SpeechParsingManager::sharedSpeechParsingManager();
  EXPECT_TRUE(panel.window()->isVisible());
  ASSERT_TRUE(connected());
  if (bluetooth) mouse->speak(simmouse::tone(440, 2.0));
  settle(2.1);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return panel.textView->string().rfind("你好", 0) == 0; }, 10));
  key(0x22);  // released
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !coordinator.isRunning(); }, 10));
  EXPECT_EQ(Pasteboard::general().string(), "你好世界");
  settle(0.6);
  EXPECT_EQ(KeyEventPoster::posted(),
            (std::vector<PostedKeyEvent>{{9, true, 0x100000, EventTap::hid}, {9, false, 0x100000, EventTap::hid}}));
  EXPECT_EQ(microphone->queuesMade(), bluetooth ? 0 : 1);
  EXPECT_EQ(microphone->queuesRunning(), 0);

  auto recording = audio::readWav(WLAudioObjectManager::sharedManager().filePath());
  ASSERT_TRUE(recording);
  if (road.engineType == AsrSupport::kEngineAiui) {
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server->openConnections() == 0; }, 10));
    ASSERT_EQ(server->connectionCount(), 1u);
    EXPECT_EQ(audio::samplesOf(server->connections()[0].audio()), *recording);
    EXPECT_FALSE(recording->empty());
  } else if (road.engineType == AsrSupport::kEngineCloudSpeech) {
    EXPECT_FALSE(recording->empty());
  } else {
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server->openConnections() == 0; }, 10));
    const auto c = server->connections().at(0);
    EXPECT_EQ(c.query.at("deviceSn"),
              WLASRTransferWebApiService::deviceSn(WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->sn()));
    EXPECT_EQ(c.frames.front().json["engines"], road.engineType == AsrSupport::kEngineTransferAiui ? "XFAIUI" : "XFWEBAPI");
    EXPECT_EQ(c.frames.back().json["action"], "STOP");
    EXPECT_GE(c.audio().size(), 2u * 32000u);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, FurtherRecognizersRoad,
                         ::testing::Values(Road{"AiuiReceiver", AsrSupport::kEngineAiui, simmouse::Link::usb},
                                           Road{"AiuiBluetooth", AsrSupport::kEngineAiui, simmouse::Link::ble},
                                           Road{"TransferReceiver", AsrSupport::kEngineTransferDictation,
                                                simmouse::Link::usb},
                                           Road{"TransferBluetooth", AsrSupport::kEngineTransferAiui,
                                                simmouse::Link::ble},
                                           Road{"CloudSpeechBluetooth", AsrSupport::kEngineCloudSpeech,
                                                simmouse::Link::ble}),
                         [](const auto& info) { return std::string(info.param.name); });
