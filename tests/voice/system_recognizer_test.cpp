#include <gtest/gtest.h>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "device/ConnectionDataManager.h"
#include "platform/audio/audio_input.h"
#include "platform/audio/speech_recognizer.h"
#include "platform/ui/ui.h"
#include "tests/support/resets/voice.h"
#include "tests/support/test_env.h"
#include "voice/WLSystemAsrService.h"

using namespace platform;

namespace {

struct Reports : AudioAsrSuperServiceDelegate {
  std::vector<std::pair<std::string, AsrResultType>> all;
  void backAudioIdentificationText(const std::string& text, AsrResultType type) override {
    all.emplace_back(text, type);
  }
};

class SystemRecognizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::voice);
    LanguageManger::sharedLanguageManger().setAudioLanguage("en_us");
    SpeechRecognizer::setScriptForTesting({{{640, "one"}, {1280, "one two"}}, "One two."});
    recognizer.delagate = reports;
    backend = std::make_shared<ScriptedAudioInputBackend>();
    backend->setScript({audio::tone(200, 10.0)});
    AudioInput::setBackend(backend);
  }
  void TearDown() override {
    recognizer.resetForTesting();
    AudioInput::setBackend(nullptr);
    ConnectionDataManager::sharedConnectionDataManager().resetForTesting();
  }
  WLSystemAsrService& recognizer = WLSystemAsrService::sharedWLSystemAsrService();
  std::shared_ptr<Reports> reports = std::make_shared<Reports>();
  std::shared_ptr<ScriptedAudioInputBackend> backend;
};

using R = std::vector<std::pair<std::string, AsrResultType>>;

}  // namespace

TEST_F(SystemRecognizerTest, SourceByConnectionModeAndDeviceFamily) {
  struct Case { const char* name; int64_t mode; int64_t family; bool microphone; };
  const Case cases[] = {
      {"Bluetooth LE", 2, 1, false},
      {"both links, raw-audio family", 3, 6, false},
      {"both links, ordinary family", 3, 1, true},
      {"receiver, ordinary family", 1, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports->all.clear();
    auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
    item->setDeviceConnectionMode(c.mode);
    item->setDevieType(c.family);
    recognizer.beginAsrRecognition();
    EXPECT_EQ(backend->tapsRunning(), c.microphone ? 1 : 0);
    recognizer.endAsrRecognition();
    testenv::runUntilIdle();
    EXPECT_EQ(backend->tapsRunning(), 0);
    // No audio reached the device-link request: one empty final.
    if (!c.microphone) {
      EXPECT_EQ(reports->all, (R{{"", 3}}));
    }
  }
  // A second start ends the first request before the new one is made.
  recognizer.beginAsrRecognition();
  recognizer.beginAsrRecognition();
  testenv::runUntilIdle();
  EXPECT_EQ(SpeechRecognizer::madeForTesting().back(), "en_us");
}

TEST_F(SystemRecognizerTest, MicrophoneTapPartialsThenFinal) {
  recognizer.beginAsrRecognition();
  EXPECT_EQ(backend->tapsRunning(), 1);
  testenv::advance(0.2);  // 3 tap buffers of 1024 frames
  ASSERT_EQ(reports->all, (R{{"one", 1}, {"one two", 1}}));
  recognizer.endAsrRecognition();
  EXPECT_EQ(backend->tapsRunning(), 0);
  testenv::runUntilIdle();
  EXPECT_EQ(reports->all, (R{{"one", 1}, {"one two", 1}, {"One two.", 1}, {"", 3}}));
  recognizer.endAsrRecognition();  // again: nothing more
  testenv::advance(1.0);
  EXPECT_EQ(reports->all.size(), 4u);
}

TEST_F(SystemRecognizerTest, ReleaseWithoutSpeechGivesOneEmptyFinal) {
  recognizer.beginAsrRecognition();
  recognizer.endAsrRecognition();
  testenv::runUntilIdle();
  EXPECT_EQ(reports->all, (R{{"", 3}}));
  EXPECT_TRUE(testenv::logContains("---system rec error"));
}

TEST_F(SystemRecognizerTest, MissingPermissionsRecogniseNothing) {
  platform::ui::Permissions::setSpeechRecognition(platform::ui::SpeechAuthorization::denied);
  recognizer.beginAsrRecognition();
  EXPECT_TRUE(SpeechRecognizer::madeForTesting().empty());
  recognizer.endAsrRecognition();
  testenv::runUntilIdle();
  EXPECT_TRUE(reports->all.empty());

  platform::ui::resetForTesting();
  AudioInput::setBackend(nullptr);  // no input device
  recognizer.beginAsrRecognition();
  EXPECT_TRUE(testenv::logContains("暂无麦克风设备"));
}

TEST(SystemRecognizerLevel, GrowsWithLoudnessOnTheDeviceScale) {
  auto level = [](float amplitude) {
    return WLSystemAsrService::calculateVolumeFromBuffer(std::vector<float>(1024, amplitude));
  };
  EXPECT_EQ(level(1000 / 32768.0f), 56);  // as a 16-bit chunk of magnitude 1000
  EXPECT_LT(level(0.01f), level(0.5f));
  EXPECT_EQ(level(0), INT32_MIN);
}
