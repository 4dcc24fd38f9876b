// The main road: hold the voice key of the simulated mouse, speak, release; the
// text of the fake dictation service is shown and pasted into the front application.
// The same road with the system recognizer, with voice search opening a spoken
// keyword's target, and with the AI key sending the text to the chat-bot relay.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "config/DeviceConfigManger.h"
#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "device/ConnectionDataManager.h"
#include "device/MKeyManager.h"
#include "device/PressEventManager.h"
#include "foundation/HRBSqliteOperation.h"
#include "foundation/PLWLocalizedString.h"
#include "platform/audio/audio_input.h"
#include "platform/audio/speech_recognizer.h"
#include "platform/settings.h"
#include "platform/ui/ui.h"
#include "platform/websocket/websocket.h"
#include "tests/support/fakedictation/fake_dictation_server.h"
#include "tests/support/fakeservers/services.h"
#include "tests/support/resets/voice.h"
#include "tests/support/simmouse/receiver_rig.h"
#include "tests/support/simmouse/simulated_mouse.h"
#include "tests/support/test_env.h"
#include "tests/voice/network_waits.h"
#include "voice/AsrSupport.h"
#include "voice/AudioMonitorServiceManger.h"
#include "voice/SearchCmdManager.h"
#include "voice/SpeechParsingManager.h"
#include "voice/VoicePressEvents.h"
#include "voice/WLActionManager.h"
#include "voice/WLAudioObjectManager.h"
#include "voice/WLKeyboardEventManager.h"
#include "voice/WLSpeechViewShow.h"
#include "voice/WLSystemAsrService.h"
#include "voice/WLiFlyWebApiAsrService.h"

using namespace platform;
using namespace platform::ui;

namespace {

constexpr uint16_t kReceiverVid = 0x1D5A;

class MainRoad : public ::testing::TestWithParam<simmouse::Link> {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::voice);
    rig.emplace(simmouse::ReceiverRig::Options{.usb = {{"receiverVendorId", "0x1d5a"}}});
    LanguageManger::sharedLanguageManger().setAudioLanguage("mandarin");
    VoicePressEvents::install();
    ConnectionDataManager::sharedConnectionDataManager().setPressEventHandler(PressEventManager::handler());
    Workspace::shared().setLaunchesProcesses(false);

    server = std::make_unique<fakedictation::FakeDictationServer>(
        fakedictation::FakeDictationServer::Options{.tls = true});
    const auto& o = server->options();
    settings = {{"usb", {{"receiverVendorId", "0x1d5a"}}},
                {"dictation",
                 {{"host", server->host()}, {"appId", o.appId}, {"apiKey", o.apiKey}, {"apiSecret", o.apiSecret}}}};
    Settings::shared().setForTesting(settings);
    WebSocket::setDefaultCaFile(server->certificateFile().string());
    microphone = std::make_shared<ScriptedAudioInputBackend>();
    microphone->setScript({audio::tone(350, 30.0)});
    AudioInput::setBackend(microphone);
  }
  void TearDown() override {
    WLSystemAsrService::setAvailableForTesting(false);
    WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService().resetForTesting();
    WLSystemAsrService::sharedWLSystemAsrService().resetForTesting();
    RunLoop::main().runUntil([&] { return server->connectionsLeftToTheClient() == 0; }, 10.0);  // the closes went out
    PressEventManager::sharedPressEventManager().setVoice(nullptr);
    PressEventManager::sharedPressEventManager().setActions(nullptr);
    server.reset();
    rig->unplug();
    mouse.reset();
    rig.reset();
    testenv::resetPlatform();
    AudioInput::setBackend(nullptr);
    WebSocket::setDefaultCaFile("");
  }
  void connectMouse(simmouse::Link link, int64_t voiceKeyLong) {
    mouse = std::make_unique<simmouse::SimulatedMouse>(
        link == simmouse::Link::usb ? simmouse::Profile::newProtocolReceiver(kReceiverVid) : simmouse::Profile::bleFff0());
    rig->plugIn(*mouse, link);
    testenv::advance(5.0);  // arrival, device information, clear of the one-second guard
    platform::json description = {{"buttons", platform::json::array()}};
    for (const char* key : {"voice_key", "ai_key", "translate_key", "m_key"})
      description["buttons"].push_back({{"name", key}, {"long_default", 7}, {"short_default", 11}});
    DeviceConfigManger::sharedDeviceConfigManger().setJsonDic(description);
    MKeyManager::sharedMKeyManager().setVoiceKeyLong(voiceKeyLong);
  }
  void key(uint8_t code) {
    mouse->sendKeyCode(code);
    testenv::advance(0.03);
  }
  // Moves time in steps; after each the dictation service has the frames sent so far.
  void settle(double seconds) {
    const auto& recognizer = WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService();
    for (double t = 0; t < seconds; t += 0.1) {
      testenv::advance(0.1);
      ASSERT_TRUE(RunLoop::main().runUntil([&] { return networkwait::dictationCaughtUp(*server, recognizer); }, 10.0))
          << recognizer.framesSent() << " frames sent";
    }
  }
  // Holds the key, speaks for two seconds and releases it; returns once the action ran.
  void holdSpeakRelease(uint8_t down, uint8_t up) {
    key(down);
    ASSERT_TRUE(AudioMonitorServiceManger::sharedAudioMonitorServiceManger().isRunning());
    if (LanguageManger::sharedLanguageManger().getASRLanguageType() == 1) {
      auto& recognizer = WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService();
      ASSERT_TRUE(RunLoop::main().runUntil([&] { return recognizer.isConnected(); }, 10));
    }
    if (GetParam() == simmouse::Link::ble) mouse->speak(simmouse::tone(440, 2.0));
    settle(2.1);
    key(up);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [] { return !AudioMonitorServiceManger::sharedAudioMonitorServiceManger().isRunning(); }, 10));
  }
  bool pastedByMouse() const {
    const auto names = mouse->commandNames();
    return std::find(names.begin(), names.end(), "paste") != names.end();
  }
  static SpeechParsingManager& panel() { return SpeechParsingManager::sharedSpeechParsingManager(); }

  std::optional<simmouse::ReceiverRig> rig;
  platform::json settings;
  std::unique_ptr<fakedictation::FakeDictationServer> server;
  std::shared_ptr<ScriptedAudioInputBackend> microphone;
  std::unique_ptr<simmouse::SimulatedMouse> mouse;
};

}  // namespace

TEST_P(MainRoad, HoldSpeakReleaseAndTheTextIsPasted) {
  const bool bluetooth = GetParam() == simmouse::Link::ble;
  // Over Bluetooth LE the mouse types the paste; over the receiver the computer does, with Return.
  LanguageManger::sharedLanguageManger().setOutMode(bluetooth ? 0 : 1);
  connectMouse(GetParam(), bluetooth ? 7 : 23);
  fakedictation::ConnectionScript script;
  script.replies = {{3, fakedictation::FakeDictationServer::result("你好", "rpl", false)},
                    {10, fakedictation::FakeDictationServer::result("你好世界", "rpl", false)}};
  script.finalText = "！";
  server->pushScript(script);

  auto& coordinator = AudioMonitorServiceManger::sharedAudioMonitorServiceManger();
  key(0x21);  // voice key held
  ASSERT_TRUE(coordinator.isRunning());
  EXPECT_TRUE(WLSpeechViewShow::sharedWLSpeechViewShow().isShown());
  EXPECT_TRUE(panel().window()->isVisible());
  auto& recognizer = WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return recognizer.isConnected(); }, 10));
  if (bluetooth) mouse->speak(simmouse::tone(440, 2.0));
  settle(2.1);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return panel().textView->string() == "你好世界"; }, 10));
  const uint64_t input = coordinator.currentInput();
  key(0x21);  // a second press while the first runs is refused
  EXPECT_EQ(coordinator.currentInput(), input);
  key(0x22);  // released
  EXPECT_EQ(WLSpeechViewShow::sharedWLSpeechViewShow().tipText(), PLWLocalizedString::plwAppLocalizedString("处理中..."));
  EXPECT_FALSE(panel().window()->isVisible());
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !coordinator.isRunning(); }, 10));
  EXPECT_EQ(Pasteboard::general().string(), "你好世界！");
  settle(0.6);
  if (bluetooth) {
    EXPECT_EQ(mouse->commandNames().back(), "paste");
    EXPECT_TRUE(KeyEventPoster::posted().empty());
    EXPECT_EQ(microphone->queuesMade(), 0);
  } else {
    EXPECT_EQ(KeyEventPoster::posted(),
              (std::vector<PostedKeyEvent>{{9, true, 0x100000, EventTap::hid}, {9, false, 0x100000, EventTap::hid},
                                           {36, true, 0, EventTap::hid}, {36, false, 0, EventTap::hid}}));
  }
  EXPECT_FALSE(WLSpeechViewShow::sharedWLSpeechViewShow().isShown());
  auto recording = audio::readWav(WLAudioObjectManager::sharedManager().filePath());
  ASSERT_TRUE(recording);
  EXPECT_FALSE(recording->empty());
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return server->openConnections() == 0; }, 10));
  EXPECT_EQ(audio::samplesOf(server->connections().at(0).audio()), *recording);
}

TEST_P(MainRoad, TheMouseTypesTheUsualPasteKeystroke) {
  // Output mode 0: the mouse types the paste as a keyboard report with the left Control
  // modifier (0x01); left GUI (0x08) would be Super+V, which pastes nothing on Linux.
  const bool bluetooth = GetParam() == simmouse::Link::ble;
  LanguageManger::sharedLanguageManger().setOutMode(0);
  connectMouse(GetParam(), 7);
  WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setDevieType(6);
  std::vector<std::function<void()>> pastes = {[&] { WLActionManager::copyAndPasteResult("x", bluetooth, false); }};
  if (!bluetooth) pastes.push_back([] { WLKeyboardEventManager::copyAndPasteResult("y"); });
  for (const auto& paste : pastes) {
    const size_t before = mouse->commands().size();
    paste();
    settle(0.2);
    ASSERT_EQ(mouse->commands().size(), before + 1);
    const auto& frame = mouse->commands().back().frame;
    ASSERT_GE(frame.size(), 5u);
    EXPECT_EQ(mouse->commands().back().name, "paste");
    // id 0a, length 04, keyboard a1, modifier 01 (left Control), key 19 (V)
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 5), (std::vector<uint8_t>{0x0A, 0x04, 0xA1, 0x01, 0x19}));
  }
  EXPECT_TRUE(KeyEventPoster::posted().empty());
}

TEST_P(MainRoad, WithNoRecognizerSetUpThePanelSaysSoOncePerInputAndNothingIsPasted) {
  // No dictation settings, and no system recognizer on this platform.
  Settings::shared().setForTesting({{"usb", {{"receiverVendorId", "0x1d5a"}}}});
  PLWLocalizedString::setUILanguageCodeSource([] { return std::string("en"); });
  LanguageManger::sharedLanguageManger().setOutMode(1);
  connectMouse(GetParam(), 7);
  const std::string notice =
      "Speech recognition is not set up: fill in host, appId, apiKey and apiSecret under dictation in the settings "
      "file orvane.json";
  auto& coordinator = AudioMonitorServiceManger::sharedAudioMonitorServiceManger();
  struct Case {
    const char* name;
    const char* language;
  };
  const Case cases[] = {{"online dictation's language", "mandarin"},
                        {"a system recognizer's language", "en_us"},
                        {"the next input says it again", "mandarin"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::clearLog();
    Pasteboard::general().setString("before");
    LanguageManger::sharedLanguageManger().setAudioLanguage(c.language);
    key(0x21);
    ASSERT_TRUE(coordinator.isRunning());
    EXPECT_TRUE(panel().window()->isVisible());
    EXPECT_EQ(panel().textView->string(), notice);
    EXPECT_TRUE(testenv::logContains("speech recognition is not set up"));
    EXPECT_TRUE(testenv::logContains("orvane.json"));
    if (GetParam() == simmouse::Link::ble) mouse->speak(simmouse::tone(440, 2.0));
    testenv::advance(2.0);
    EXPECT_EQ(panel().textView->string(), notice);  // once, however long the input
    key(0x22);
    testenv::advance(AudioMonitorServiceManger::kFinalTimeout + 1);
    EXPECT_FALSE(coordinator.isRunning());
    EXPECT_EQ(Pasteboard::general().string(), "before");
    EXPECT_TRUE(KeyEventPoster::posted().empty());
    EXPECT_EQ(server->connections().size(), 0u);
  }
  PLWLocalizedString::setUILanguageCodeSource(nullptr);
}

TEST_P(MainRoad, TheSystemRecognizerForItsLanguagesPastesItsFinalText) {
  WLSystemAsrService::setAvailableForTesting(true);  // a platform that has one
  LanguageManger::sharedLanguageManger().setAudioLanguage("en_us");
  LanguageManger::sharedLanguageManger().setOutMode(1);
  SpeechRecognizer::setScriptForTesting({{{2048, "hello"}, {8192, "hello world"}}, "Hello world."});
  connectMouse(GetParam(), 7);
  key(0x21);
  EXPECT_TRUE(panel().window()->isVisible());
  if (GetParam() == simmouse::Link::ble) mouse->speak(simmouse::tone(440, 2.0));
  settle(2.1);
  EXPECT_EQ(panel().textView->string(), "hello world");
  // Over Bluetooth LE the recognizer hears the mouse, not the computer's microphone.
  EXPECT_EQ(microphone->tapsRunning(), GetParam() == simmouse::Link::ble ? 0 : 1);
  key(0x22);
  ASSERT_TRUE(RunLoop::main().runUntil(
      [] { return !AudioMonitorServiceManger::sharedAudioMonitorServiceManger().isRunning(); }, 10));
  settle(0.6);
  EXPECT_EQ(SpeechRecognizer::madeForTesting(), std::vector<std::string>{"en_us"});
  EXPECT_EQ(Pasteboard::general().string(), "Hello world.");
  EXPECT_EQ(KeyEventPoster::posted(),
            (std::vector<PostedKeyEvent>{{9, true, 0x100000, EventTap::hid}, {9, false, 0x100000, EventTap::hid}}));
  EXPECT_TRUE(server->connections().empty());
  EXPECT_EQ(microphone->tapsRunning(), 0);
  EXPECT_FALSE(WLSpeechViewShow::sharedWLSpeechViewShow().isShown());
}

TEST_P(MainRoad, VoiceSearchOpensTheTargetOfASpokenKeyword) {
  auto& db = HRBSqliteOperation::shareOperation();
  db.cleanTableWithtableName(SearchCmdManager::kTableName);
  db.createTableWithtableName(SearchCmdManager::kTableName, SearchCmdModel{});
  SearchCmdModel row;
  row.keyword = "打开邮箱";
  row.content = "mail.test/inbox";
  row.keywordType = "2";
  row.keyId = "1";
  db.insertDataBaseWithtableName(SearchCmdManager::kTableName, row, HRBCompletion{});
  LanguageManger::sharedLanguageManger().setSearchEngine("https://search.test/?q=");
  connectMouse(GetParam(), 16);
  fakedictation::ConnectionScript script;
  script.replies = {{3, fakedictation::FakeDictationServer::result("请打开邮箱", "rpl", false)}};
  script.finalText = "。";
  server->pushScript(script);

  holdSpeakRelease(0x21, 0x22);
  EXPECT_EQ(Workspace::shared().openedURLs(), std::vector<std::string>{"http://mail.test/inbox"});
  settle(0.6);
  EXPECT_TRUE(KeyEventPoster::posted().empty());
  EXPECT_FALSE(pastedByMouse());
}

TEST_P(MainRoad, TheAiKeyOfAChatBotModelSendsTheTextToTheRelay) {
  fakeservers::FakeHttpServer bot;
  fakeservers::installChatBot(bot);
  settings["chatBot"] = {{"port", bot.port()}};
  Settings::shared().setForTesting(settings);
  connectMouse(GetParam(), 7);
  auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  ASSERT_FALSE(item->sn().empty());
  item->setDeviceNum(1058);
  fakedictation::ConnectionScript script;
  script.replies = {{3, fakedictation::FakeDictationServer::result("打开灯", "rpl", false)}};
  script.finalText = "。";
  server->pushScript(script);

  holdSpeakRelease(0x23, 0x24);  // the AI key's long press
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return bot.count(fakeservers::paths::kChatBot) == 1; }, 10));
  EXPECT_EQ(bot.last(fakeservers::paths::kChatBot).jsonBody(),
            (platform::json{{"snr", item->sn()}, {"cmd", "voicetext"}, {"data", "打开灯。"}}));
  settle(0.6);
  EXPECT_TRUE(KeyEventPoster::posted().empty());  // not pasted
  EXPECT_FALSE(pastedByMouse());
}

INSTANTIATE_TEST_SUITE_P(Links, MainRoad, ::testing::Values(simmouse::Link::usb, simmouse::Link::ble),
                         [](const auto& info) { return info.param == simmouse::Link::usb ? "Receiver" : "Bluetooth"; });

TEST_P(MainRoad, WithoutASystemRecognizerItsLanguagesGoToTheConfiguredDictationService) {
  LanguageManger::sharedLanguageManger().setAudioLanguage("en_us");
  LanguageManger::sharedLanguageManger().setOutMode(1);
  SpeechRecognizer::setScriptForTesting({{}, "from the model"});
  connectMouse(GetParam(), 7);
  auto& coordinator = AudioMonitorServiceManger::sharedAudioMonitorServiceManger();
  auto& recognizer = WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService();
  testenv::clearLog();
  for (const char* spoken : {"Hello.", "Again."}) {
    SCOPED_TRACE(spoken);
    fakedictation::ConnectionScript script;
    script.finalText = spoken;
    server->pushScript(script);
    key(0x21);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return recognizer.isConnected(); }, 10));
    if (GetParam() == simmouse::Link::ble) mouse->speak(simmouse::tone(440, 1.0));
    settle(1.1);
    key(0x22);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !coordinator.isRunning(); }, 10));
    EXPECT_EQ(Pasteboard::general().string(), spoken);
    settle(0.6);
  }
  EXPECT_EQ(server->connectionCount(), 2u);
  EXPECT_TRUE(SpeechRecognizer::madeForTesting().empty());
  size_t told = 0;
  for (const auto& m : testenv::logMessages()) told += m.find("no system speech recognizer") != std::string::npos;
  EXPECT_EQ(told, 1u);  // the choice is logged once

  // Without the dictation settings no recognizer is set up: the panel says so, and the
  // system recognizer's model (which recognises nothing) does not run.
  settings.erase("dictation");
  Settings::shared().setForTesting(settings);
  key(0x21);
  EXPECT_EQ(panel().textView->string(), AsrSupport::notSetUpNotice());
  settle(0.5);
  key(0x22);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !coordinator.isRunning(); }, 10));
  EXPECT_TRUE(SpeechRecognizer::madeForTesting().empty());
  ASSERT_TRUE(networkwait::roundTrip(*server));
  EXPECT_EQ(networkwait::served(*server).size(), 2u);
}
