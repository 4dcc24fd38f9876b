// The audio libraries loaded on first use: a library that does not load is a logged
// error, and each feature fails as it does when its service is missing.
#include "platform/audio/audio_libraries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/espeak_speech_synthesizer.h"
#include "platform/audio/pulse_audio_input.h"
#include "platform/audio/speech_recognizer.h"
#include "tests/support/test_env.h"

namespace {

namespace libs = platform::audio_libraries;

const char* kMissing = "libdoes-not-exist-orvane.so.0";

class AudioLibrariesTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::resetPlatform(); }
  void TearDown() override {
    for (const char* which : {"pulse", "espeak", "pocketsphinx"}) libs::setSonames(which, nullptr);
  }
};

bool mapped(const std::string& soname) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(soname) != std::string::npos;
}

// The speech engine is started once per process: these run in a fresh one each.
TEST_F(AudioLibrariesTest, SpeechLoadsItsLibraryAtTheFirstUtterance) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        using platform::EspeakSpeechSynthesizer;
        bool ok = !mapped("libespeak-ng");
        platform::Error error;
        auto synthesizer = EspeakSpeechSynthesizer::make({}, &error);
        ok = ok && synthesizer && !mapped("libespeak-ng");  // (libpulse is linked into these tests)
        platform::Utterance hello;
        hello.text = "hello";
        hello.voiceLanguage = "en-US";
        ok = ok && synthesizer && !synthesizer->synthesize(hello).samples.empty() && mapped("libespeak-ng");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(AudioLibrariesTest, WithoutEspeakNothingIsSpokenAndTheReasonIsLogged) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        using platform::EspeakSpeechSynthesizer;
        libs::setSonames("espeak", kMissing);
        platform::Error error;
        // The installed data's folder is asked of the library: it does not load.
        bool ok = !EspeakSpeechSynthesizer::make({}, &error) && error.code == 4 &&
                  error.message.find(kMissing) != std::string::npos;
        // A folder of voice data needs no library to be named; the first utterance does.
        auto synthesizer = EspeakSpeechSynthesizer::make("/usr/lib/x86_64-linux-gnu/espeak-ng-data", &error);
        platform::Utterance hello;
        hello.text = "hello";
        ok = ok && synthesizer && synthesizer->synthesize(hello).samples.empty() &&
             testenv::logContains("the speech engine did not start") && testenv::logContains(kMissing);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(AudioLibrariesTest, TheRealLibrariesResolveEveryFunction) {
  // Each table comes whole or not at all; the real ones come whole.
  EXPECT_NE(libs::pulse(), nullptr);
  EXPECT_TRUE(libs::pulseLoaded());
  EXPECT_NE(libs::espeak(), nullptr);
  EXPECT_NE(libs::pocketSphinx(), nullptr);
  EXPECT_FALSE(testenv::logContains("cannot load"));
}

TEST_F(AudioLibrariesTest, AMissingLibraryIsLoggedOnceAndAnswersNull) {
  struct Case {
    const char* which;
    const char* first;
    const char* second;
    std::function<bool()> loads;
    const char* logged;
  };
  const Case cases[] = {
      {"pulse", kMissing, nullptr, [] { return libs::pulse() != nullptr; }, kMissing},
      {"pulse", "libpulse.so.0", kMissing, [] { return libs::pulse() != nullptr; }, kMissing},
      // A library that loads but lacks the functions.
      {"pulse", "libm.so.6", "libm.so.6", [] { return libs::pulse() != nullptr; }, "lacks pa_strerror"},
      {"espeak", kMissing, nullptr, [] { return libs::espeak() != nullptr; }, kMissing},
      {"pocketsphinx", "libpocketsphinx.so.3", kMissing, [] { return libs::pocketSphinx() != nullptr; }, kMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.which) + " " + c.first + " " + (c.second ? c.second : ""));
    testenv::clearLog();
    libs::setSonames(c.which, c.first, c.second);
    EXPECT_FALSE(c.loads());
    EXPECT_TRUE(testenv::logContains(c.logged));
    testenv::clearLog();
    EXPECT_FALSE(c.loads()) << "tried once";
    EXPECT_FALSE(testenv::logContains(c.logged)) << "logged once";
    libs::setSonames(c.which, nullptr);
  }
}

TEST_F(AudioLibrariesTest, WithoutTheSoundServersLibraryTheMicrophoneFailsLikeWithoutAServer) {
  libs::setSonames("pulse", kMissing);
  ASSERT_FALSE(libs::pulseLoaded());
  // Asked from a child process: the answer says why.
  const auto info = platform::PulseAudioInputBackend::probe(std::chrono::milliseconds(500));
  EXPECT_FALSE(info.reachable);
  EXPECT_NE(info.error.find("client library does not load"), std::string::npos) << info.error;
  EXPECT_NE(info.error.find(kMissing), std::string::npos) << info.error;

  platform::PulseAudioInputBackend backend;
  EXPECT_EQ(backend.authorization(), platform::AudioAuthorization::Denied);
  platform::Error error;
  auto queue = backend.makeQueue(1280, [](const platform::AudioBuffer&) {}, &error);
  ASSERT_TRUE(queue);
  EXPECT_FALSE(queue->start(&error));
  EXPECT_FALSE(queue->isRunning());
  EXPECT_NE(error.message.find("sound server"), std::string::npos) << error.message;
  EXPECT_TRUE(testenv::logContains(kMissing));
}

TEST_F(AudioLibrariesTest, WithoutPocketSphinxARecognitionEndsWithTheLoadError) {
  platform::SpeechRecognizer::resetForTesting();
  libs::setSonames("pocketsphinx", kMissing, "libsphinxbase.so.3");
  auto backend = platform::SpeechRecognizer::pocketSphinxBackend();
  const auto model = platform::SpeechRecognizer::modelForLocale("en-US");
  if (!model) GTEST_SKIP() << "no English speech model installed";
  auto request = std::make_shared<platform::SpeechRecognitionRequest>();
  std::optional<platform::Error> got;
  bool called = false;
  backend->start("en-US", request, [&](const auto&, const std::optional<platform::Error>& error) {
    called = true;
    got = error;
  });
  const std::vector<int16_t> silence(1600, 0);
  request->appendPcm(silence);
  request->endAudio();
  for (int i = 0; i < 500 && !called; ++i) {
    testenv::runUntilIdle();
    if (!called) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(called);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, 1101);
  EXPECT_TRUE(testenv::logContains(kMissing));
  // The model is not marked broken: the library, not the files, is missing.
  libs::setSonames("pocketsphinx", nullptr);
  EXPECT_TRUE(platform::SpeechRecognizer::modelForLocale("en-US").has_value());
  platform::SpeechRecognizer::resetForTesting();
}

}  // namespace
