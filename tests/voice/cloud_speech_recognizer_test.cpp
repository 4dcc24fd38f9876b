// The cloud speech SDK recognizer on the SDK's scripted model.
#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/audio/audio_input.h"
#include "platform/audio/cloud_speech_recognizer.h"
#include "platform/settings.h"
#include "tests/support/resets/voice.h"
#include "tests/support/test_env.h"
#include "tests/voice/recognizer_reports.h"
#include "voice/AsrSupport.h"
#include "voice/MicrosoftAsrServices.h"
#include "voice/WLAudioObjectManager.h"

using namespace platform;
using Kind = CloudSpeechRecognizer::Script::Kind;
using Fail = CloudSpeechRecognizer::Script::Fail;

namespace {

using recognizertest::Report;
using recognizertest::Reports;

bool onSdkThread() { return CloudSpeechRecognizer::isSdkThread(); }

class CloudSpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::voice);
    reports = std::make_shared<Reports>(onSdkThread);
    recognizer.delagate = reports;
    Settings::shared().setForTesting({{"cloudSpeech", {{"subscriptionKey", kKey}}}});
    AsrSupport::setDevicePcmInstallerForTesting([this](AsrSupport::PcmConsumer c) { consumer = std::move(c); });
  }
  void TearDown() override {
    recognizer.resetForTesting();
    AsrSupport::setDevicePcmInstallerForTesting(nullptr);
    CloudSpeechRecognizer::resetForTesting();
  }
  void begin() {
    WLAudioObjectManager::sharedManager().beginRecord();
    recognizer.beginAsrRecognition();
  }
  void end() {
    recognizer.endAsrRecognition();
    WLAudioObjectManager::sharedManager().endRecord();
  }
  // A round trip through the SDK's one event thread: when a stop posted now has run,
  // what the thread had before (events, stops, their reports) has run too.
  bool sdkRoundTrip() {
    auto configuration = CloudSpeechRecognizer::makeConfiguration(kKey, "probe", "probe");
    auto probe = configuration ? CloudSpeechRecognizer::make(*configuration, CloudSpeechRecognizer::makePushStream())
                               : nullptr;
    if (!probe) return false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    probe->stopContinuousRecognition([done] { *done = true; });
    return waitFor([&] { return done->load(); });
  }
  // Chunks of 1280 bytes, each of its own value.
  void speak(int chunks) {
    for (int i = 0; i < chunks; ++i) consumer(std::vector<uint8_t>(1280, static_cast<uint8_t>(++spoken)), false);
  }
  bool waitFor(const std::function<bool()>& pred) { return RunLoop::main().runUntil(pred, 10.0); }
  static std::vector<std::string> calls(bool withWrites = true) {
    auto all = CloudSpeechRecognizer::callsForTesting();
    if (!withWrites) std::erase_if(all, [](const std::string& c) { return c.rfind("write", 0) == 0; });
    return all;
  }

  static constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
  MicrosoftAsrServices& recognizer = MicrosoftAsrServices::sharedMicrosoftAsrServices();
  std::shared_ptr<Reports> reports;
  AsrSupport::PcmConsumer consumer;
  int spoken = 0;
};

}  // namespace

TEST_F(CloudSpeechTest, SentencesAreKeptAndTheFinalFollowsTheStop) {
  CloudSpeechRecognizer::setScriptForTesting({{
      {1280, Kind::Recognizing, "你"},
      {2560, Kind::Recognizing, "你好"},
      {3840, Kind::Recognized, "你好。"},
      {5120, Kind::Recognizing, "世"},
      {6400, Kind::Recognized, "", CloudSpeechRecognizer::kReasonNoMatch},
      {7680, Kind::Canceled, "network hiccup"},
      {CloudSpeechRecognizer::Script::kAtStop, Kind::Recognized, "世界。"},
  }});
  begin();
  ASSERT_TRUE(consumer);
  speak(6);
  ASSERT_TRUE(waitFor([&] { return reports->get().size() == 5; }));
  end();
  speak(2);  // after the end: neither recorded nor written
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  // The recognized sentence replaces its partial and is kept by an empty append;
  // the sentence the SDK finishes while stopping comes before the final.
  EXPECT_EQ(reports->get(), (std::vector<Report>{{"你", 1},
                                                 {"你好", 1},
                                                 {"你好。", 1},
                                                 {"", 2},
                                                 {"世", 1},
                                                 {"世界。", 1},
                                                 {"", 2},
                                                 {"", 3}}));
  EXPECT_TRUE(testenv::logContains("未识别到任何内容"));
  EXPECT_TRUE(testenv::logContains("识别被取消: network hiccup"));

  std::vector<std::string> want = {"configuration southeastasia zh-CN", "stream", "recognizer", "handlers 3", "start"};
  want.insert(want.end(), 6, "write 1280");
  want.insert(want.end(), {"stop", "close"});
  EXPECT_EQ(calls(), want);
  // What reached the SDK is what was recorded, and nothing after the end.
  auto samples = audio::readWav(WLAudioObjectManager::sharedManager().filePath());
  ASSERT_TRUE(samples);
  EXPECT_EQ(audio::pcmBytes(*samples).size(), 6u * 1280u);
  EXPECT_EQ(audio::pcmBytes(*samples).back(), 6);
  EXPECT_EQ(std::filesystem::file_size(WLAudioObjectManager::sharedManager().filePath()), 44u + 6u * 1280u);

  // Ending twice reports nothing more.
  end();
  ASSERT_TRUE(sdkRoundTrip());
  EXPECT_EQ(reports->finals(), 1u);
  EXPECT_FALSE(recognizer.isRunning());
}

TEST_F(CloudSpeechTest, SettingsAndSetUpFailures) {
  // Region and language come from the settings; the key is never logged.
  Settings::shared().setForTesting(
      {{"cloudSpeech", {{"subscriptionKey", kKey}, {"region", "eastasia"}, {"language", "zh-HK"}}}});
  begin();
  EXPECT_EQ(calls(false).front(), "configuration eastasia zh-HK");
  end();
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));

  struct Case { const char* name; Fail fail; json settings; const char* log; };
  const Case cases[] = {
      {"no key", Fail::None, json::object(), "语音配置初始化失败"},
      {"configuration", Fail::Configuration, {{"cloudSpeech", {{"subscriptionKey", kKey}}}}, "语音配置初始化失败"},
      {"stream", Fail::Stream, {{"cloudSpeech", {{"subscriptionKey", kKey}}}}, "推送音频流初始化失败"},
      {"recognizer", Fail::Recognizer, {{"cloudSpeech", {{"subscriptionKey", kKey}}}}, "语音识别器初始化失败"},
  };
  // Without a recognizer the release reports at once, on its own thread.
  reports = std::make_shared<Reports>([] { return true; });
  recognizer.delagate = reports;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CloudSpeechRecognizer::resetForTesting();
    CloudSpeechRecognizer::setScriptForTesting({{}, c.fail});
    Settings::shared().setForTesting(c.settings);
    reports->clear();
    testenv::clearLog();
    begin();
    EXPECT_TRUE(testenv::logContains(c.log));
    EXPECT_FALSE(recognizer.isRunning());
    speak(2);
    const auto made = calls();
    EXPECT_EQ(std::count(made.begin(), made.end(), "start"), 0);
    // The release still ends the input at once.
    end();
    EXPECT_EQ(reports->get(), (std::vector<Report>{{"", 3}}));
  }
  for (const auto& line : testenv::logMessages()) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
}

TEST_F(CloudSpeechTest, AnEndedInputsStopReportsToThatInput) {
  CloudSpeechRecognizer::setScriptForTesting({{{CloudSpeechRecognizer::Script::kAtStop, Kind::Recognized, "旧"}}});
  begin();
  speak(1);
  end();
  auto next = std::make_shared<Reports>(onSdkThread);
  recognizer.delagate = next;
  begin();  // at once: the first input's stop may still be running on the SDK's thread
  ASSERT_TRUE(waitFor([&] { return reports->finals() == 1; }));
  ASSERT_TRUE(sdkRoundTrip());
  // The first input's last sentence and final still reach it; the second input
  // has reported nothing.
  EXPECT_EQ(reports->get(), (std::vector<Report>{{"旧", 1}, {"", 2}, {"", 3}}));
  EXPECT_TRUE(next->get().empty());
  EXPECT_TRUE(recognizer.isRunning());
}
