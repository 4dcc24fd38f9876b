#include <gtest/gtest.h>

#include "config/LanguageManger.h"
#include "config/WLHttpRequestManager.h"
#include "config/WLUserInfoData.h"
#include "platform/audio/audio_input.h"
#include "platform/audio/speech_recognizer.h"
#include "platform/http/http_client.h"
#include "platform/settings.h"
#include "platform/ui/ui.h"
#include "platform/websocket/websocket.h"
#include "tests/support/fakedictation/fake_dictation_server.h"
#include "tests/support/fakeservers/http_waits.h"
#include "tests/support/fakeservers/services.h"
#include "tests/support/resets/voice.h"
#include "tests/support/test_env.h"
#include "tests/voice/network_waits.h"
#include "voice/AudioMonitorServiceManger.h"
#include "voice/SpeechParsingManager.h"
#include "voice/WLAudioObjectManager.h"
#include "voice/WLSystemAsrService.h"
#include "voice/WLiFlyWebApiAsrService.h"

using namespace platform;
using namespace platform::ui;

namespace {

PostedKeyEvent down(uint16_t key, uint64_t flags = 0) { return {key, true, flags, EventTap::hid}; }
PostedKeyEvent up(uint16_t key, uint64_t flags = 0) { return {key, false, flags, EventTap::hid}; }
const std::vector<PostedKeyEvent> kPaste = {down(9, 0x100000), up(9, 0x100000)};

class CoordinatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::voice);
    Workspace::shared().setLaunchesProcesses(false);
    LanguageManger::sharedLanguageManger().setAudioLanguage("en_us");  // the system recognizer
    WLSystemAsrService::setAvailableForTesting(true);
    LanguageManger::sharedLanguageManger().setOutMode(1);
    backend = std::make_shared<ScriptedAudioInputBackend>();
    backend->setScript({audio::tone(300, 60.0)});
    AudioInput::setBackend(backend);
    // 1024-frame tap buffers: 15.6 per second.
    SpeechRecognizer::setScriptForTesting({{{2048, "hello"}, {8192, "hello world"}}, "Hello world."});
  }
  void TearDown() override {
    WLSystemAsrService::setAvailableForTesting(false);
    WLSystemAsrService::sharedWLSystemAsrService().resetForTesting();
    WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService().resetForTesting();
    httpwait::idle();
    AudioInput::setBackend(nullptr);
    WebSocket::setDefaultCaFile("");
  }
  void press(int32_t keyFunction, int32_t startCode = 0x21) {
    coordinator.keyType = keyFunction;
    coordinator.pressType = startCode;
    coordinator.beginAsr();
  }
  void release(int32_t code = 0x22) {
    coordinator.pressType = code;
    coordinator.endAsr();
  }
  std::string shown() { return panel().textView->string(); }
  static SpeechParsingManager& panel() { return SpeechParsingManager::sharedSpeechParsingManager(); }
  static std::vector<PostedKeyEvent> keys() { return KeyEventPoster::posted(); }

  AudioMonitorServiceManger& coordinator = AudioMonitorServiceManger::sharedAudioMonitorServiceManger();
  std::shared_ptr<ScriptedAudioInputBackend> backend;
};

}  // namespace

TEST_F(CoordinatorTest, SystemRecognizerRoadPastesTheFinalTextOnce) {
  press(7);
  EXPECT_TRUE(panel().window()->isVisible());
  EXPECT_EQ(panel().windowModel, 1u);
  EXPECT_EQ(SpeechRecognizer::madeForTesting(), std::vector<std::string>{"en_us"});
  testenv::advance(0.2);
  EXPECT_EQ(shown(), "hello");
  testenv::advance(0.5);
  EXPECT_EQ(shown(), "hello world");
  EXPECT_TRUE(keys().empty());
  release();
  EXPECT_FALSE(panel().window()->isVisible());
  EXPECT_EQ(backend->tapsRunning(), 0);
  testenv::runUntilIdle();
  EXPECT_EQ(shown(), "Hello world.");  // the final transcription, not lost
  EXPECT_EQ(Pasteboard::general().string(), "Hello world.");
  EXPECT_EQ(keys(), kPaste);
  testenv::advance(20);
  EXPECT_EQ(keys(), kPaste);  // once
  EXPECT_TRUE(std::filesystem::exists(WLAudioObjectManager::sharedManager().filePath()));
}

TEST_F(CoordinatorTest, KeyFunctionsChooseTheAction) {
  struct Case { const char* name; int32_t function; int32_t releaseCode; int64_t model; std::vector<PostedKeyEvent> keys; };
  const Case cases[] = {
      {"voice typing", 7, 0x22, 0, kPaste},
      {"AI key long press on another model: paste and Return", 7, 24, 4622,
       {down(9, 0x100000), up(9, 0x100000), down(36), up(36)}},
      {"voice typing with Return", 23, 0x22, 0, {down(9, 0x100000), up(9, 0x100000), down(36), up(36)}},
      {"other key functions do nothing", 11, 0x22, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyEventPoster::resetForTesting();
    WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setDeviceNum(c.model);
    press(c.function);
    testenv::advance(0.7);
    release(c.releaseCode);
    testenv::advance(1.0);
    EXPECT_EQ(keys(), c.keys);
    testenv::advance(1.0);  // past the one-second guard of the next press
  }
}

TEST_F(CoordinatorTest, VoiceSearchOpensTheSearch) {
  LanguageManger::sharedLanguageManger().setSearchEngine("https://search.test/?q=");
  press(16);
  testenv::advance(0.7);
  release();
  testenv::runUntilIdle();
  EXPECT_EQ(Workspace::shared().openedURLs(), std::vector<std::string>{"https://search.test/?q=Hello%20world"});
  EXPECT_TRUE(keys().empty());
}

TEST_F(CoordinatorTest, ChatBotModelsSendTheTextAndNeverAnEmptyOne) {
  fakeservers::FakeHttpServer bot;
  fakeservers::installChatBot(bot);
  Settings::shared().setForTesting({{"chatBot", {{"port", bot.port()}}}});
  WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setDeviceNum(1058);
  press(7, 23);
  testenv::advance(0.7);
  release(24);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return bot.count(fakeservers::paths::kChatBot) == 1; }, 10));
  EXPECT_EQ(bot.last(fakeservers::paths::kChatBot).jsonBody()["data"], "Hello world.");
  EXPECT_TRUE(keys().empty());

  SpeechRecognizer::setScriptForTesting({{}, ""});
  testenv::advance(1.1);
  press(7, 23);
  testenv::advance(0.7);
  release(24);
  testenv::runUntilIdle();
  // A request would be in flight from its send on; once the client is idle, the relay has seen all.
  ASSERT_TRUE(httpwait::idle());
  EXPECT_EQ(bot.count(fakeservers::paths::kChatBot), 1u);
  EXPECT_TRUE(testenv::logContains("内容为空，不发送"));
}

TEST_F(CoordinatorTest, ReportsOfAnEarlierInputAndFinalsBeforeTheReleaseRunNoAction) {
  press(7);
  const uint64_t first = coordinator.currentInput();
  coordinator.backAudioIdentificationText(first, "part one. ", AsrResultTypeFinal);  // a connection change
  testenv::runUntilIdle();
  EXPECT_TRUE(keys().empty());
  WLSystemAsrService::sharedWLSystemAsrService().resetForTesting();  // silence the model
  release();
  coordinator.backAudioIdentificationText(first, "part two.", AsrResultTypeFinal);
  testenv::runUntilIdle();
  EXPECT_EQ(Pasteboard::general().string(), "part one. part two.");
  EXPECT_EQ(keys(), kPaste);

  testenv::advance(1.1);
  press(7);
  coordinator.backAudioIdentificationText(first, "late", AsrResultTypeReplace);
  coordinator.backAudioIdentificationText(first, "", AsrResultTypeFinal);
  testenv::runUntilIdle();
  EXPECT_EQ(shown().find("late"), std::string::npos);
  EXPECT_EQ(keys(), kPaste);
  EXPECT_TRUE(testenv::logContains("忽略上一次语音输入的结果"));
}

TEST_F(CoordinatorTest, WithoutAFinalTheShownTextIsUsedAfterTheTimeOut) {
  press(7);
  testenv::advance(0.7);
  const uint64_t input = coordinator.currentInput();
  WLSystemAsrService::sharedWLSystemAsrService().resetForTesting();  // the recognizer goes silent
  coordinator.asrService.reset();
  release();
  coordinator.backAudioIdentificationText(input, "hello world", AsrResultTypeReplace);
  testenv::advance(AudioMonitorServiceManger::kFinalTimeout - 0.1);
  EXPECT_TRUE(keys().empty());
  testenv::advance(0.1);
  EXPECT_EQ(Pasteboard::general().string(), "hello world");
  EXPECT_EQ(keys(), kPaste);
}

TEST_F(CoordinatorTest, TranslationTypingPastesTheTranslationOutsideDialogMode) {
  fakeservers::FakeHttpServer relay(true);
  fakeservers::installRelay(relay, {"Hallo ", "Welt."});
  HttpClient::shared().setCaFile(fakeservers::TestCertificate::loopback().certFile.string());
  Settings::shared().setForTesting(
      {{"translateRelay", {{"address", relay.url()}, {"key", "relay-key-0123456789012345678901234567"}}}});
  press(8);
  EXPECT_EQ(panel().windowModel, 0u);
  testenv::advance(0.7);
  release();
  EXPECT_FALSE(panel().window()->isVisible());
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !keys().empty(); }, 10));
  EXPECT_EQ(Pasteboard::general().string(), "Hallo Welt.");
  EXPECT_EQ(relay.last(fakeservers::paths::kRelay).jsonBody()["q"], "Hello world.");

  // Dialog mode: the two panes stay open with the translation; nothing is pasted.
  KeyEventPoster::resetForTesting();
  LanguageManger::sharedLanguageManger().setDialogMode(true);
  testenv::advance(1.1);
  press(8);
  testenv::advance(0.7);
  release();
  EXPECT_TRUE(panel().window()->isVisible());
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return panel().transTextView->string() == "Hallo Welt."; }, 10));
  EXPECT_EQ(panel().recoTextView->string(), "Hello world.");
  EXPECT_TRUE(keys().empty());
}

TEST_F(CoordinatorTest, DictationRoadEndToEnd) {
  fakedictation::FakeDictationServer server({.tls = true});
  const auto& o = server.options();
  Settings::shared().setForTesting(
      {{"dictation", {{"host", server.host()}, {"appId", o.appId}, {"apiKey", o.apiKey}, {"apiSecret", o.apiSecret}}}});
  WebSocket::setDefaultCaFile(server.certificateFile().string());
  LanguageManger::sharedLanguageManger().setAudioLanguage("mandarin");
  fakedictation::ConnectionScript script;
  script.replies = {{5, fakedictation::FakeDictationServer::result("今天", "rpl", false)},
                    {20, fakedictation::FakeDictationServer::result("今天天气", "rpl", false)}};
  script.finalText = "很好。";
  server.pushScript(script);
  press(23);
  auto& recognizer = WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return recognizer.isConnected(); }, 10));
  for (int i = 0; i < 20; ++i) {
    testenv::advance(0.1);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return networkwait::dictationCaughtUp(server, recognizer); }, 10))
        << recognizer.framesSent() << " frames sent";
  }
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return shown() == "今天天气"; }, 10));
  release();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !keys().empty(); }, 10));
  EXPECT_EQ(Pasteboard::general().string(), "今天天气很好。");
  testenv::advance(0.5);
  EXPECT_EQ(keys(), (std::vector<PostedKeyEvent>{down(9, 0x100000), up(9, 0x100000), down(36), up(36)}));
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return server.connectionsLeftToTheClient() == 0; }, 10));
}
