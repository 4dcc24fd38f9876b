// Speech output through espeak-ng, heard on the monitor of a null sink of a real
// PulseAudio server started here. The sink runs at the engine's own format (22.05 kHz
// mono 16-bit), so what it plays is sample for sample what the engine synthesized.
#include "platform/audio/espeak_speech_synthesizer.h"

#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "tests/platform/pulse_server.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::EspeakSpeechSynthesizer;
using platform::SpeechSynthesizer;
using platform::Utterance;

namespace {

constexpr int kRate = 22050;
const std::string kSink = "module-null-sink sink_name=speech rate=22050 channels=1 format=s16le";

// Records the null sink's monitor on a thread of its own.
class MonitorRecorder {
 public:
  ~MonitorRecorder() { stop(); }

  bool start(std::string* why) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = kRate / 50 * 2;  // 20 ms
    int code = 0;
    stream_ = pa_simple_new(nullptr, "speech test", PA_STREAM_RECORD, "speech.monitor", "monitor", &spec, nullptr,
                            &attr, &code);
    if (!stream_) {
      *why = pa_strerror(code);
      return false;
    }
    thread_ = std::thread([this] {
      std::vector<int16_t> block(kRate / 50);
      while (!stopping_) {
        int code = 0;
        if (pa_simple_read(stream_, block.data(), block.size() * 2, &code) < 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        samples_.insert(samples_.end(), block.begin(), block.end());
        changed_.notify_all();
      }
    });
    return true;
  }

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (stream_) pa_simple_free(stream_);
    stream_ = nullptr;
  }

  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_.size();
  }
  // Waits until `count` samples were recorded in all.
  bool waitFor(size_t count, std::chrono::milliseconds timeout = 15000ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return samples_.size() >= count; });
  }
  std::vector<int16_t> samples() {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_;
  }

 private:
  pa_simple* stream_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int16_t> samples_;
};

// The sound stripped of its quiet start and end.
std::vector<int16_t> trimmed(const std::vector<int16_t>& s, int threshold = 200) {
  auto loud = [&](int16_t v) { return std::abs(v) > threshold; };
  auto first = std::find_if(s.begin(), s.end(), loud);
  if (first == s.end()) return {};
  auto last = std::find_if(s.rbegin(), s.rend(), loud).base();
  return std::vector<int16_t>(first, last);
}

// Where `part` sounds in `whole`: the offset (in 5 ms steps) where their loudness
// envelopes (20 ms frames) differ least, and that difference relative to the part's
// loudness. The engine's output varies a little from run to run, so the sound itself
// is not compared sample for sample.
struct Match {
  size_t at = std::string::npos;
  double distance = std::numeric_limits<double>::infinity();
};
Match locate(const std::vector<int16_t>& whole, const std::vector<int16_t>& part) {
  constexpr size_t kFrame = kRate / 50, kStep = kRate / 200;
  const auto sums = [](const std::vector<int16_t>& s) {
    std::vector<double> prefix(s.size() + 1, 0.0);
    for (size_t i = 0; i < s.size(); ++i) prefix[i + 1] = prefix[i] + std::abs(static_cast<int>(s[i]));
    return prefix;
  };
  const auto wholeSums = sums(whole), partSums = sums(part);
  const auto frame = [](const std::vector<double>& prefix, size_t start) {
    return (prefix[start + kFrame] - prefix[start]) / kFrame;
  };
  const size_t frames = part.size() / kFrame;
  double loudness = 0;
  for (size_t i = 0; i < frames; ++i) loudness += frame(partSums, i * kFrame);
  Match best;
  if (frames == 0 || loudness == 0) return best;
  for (size_t at = 0; at + frames * kFrame <= whole.size(); at += kStep) {
    double difference = 0;
    for (size_t i = 0; i < frames; ++i)
      difference += std::abs(frame(wholeSums, at + i * kFrame) - frame(partSums, i * kFrame));
    if (difference / loudness < best.distance) best = {at, difference / loudness};
  }
  return best;
}

// Whether two lengths in samples agree within 3 % (the engine's run-to-run variation).
bool aboutTheSame(size_t a, size_t b) {
  return std::abs(static_cast<double>(a) - static_cast<double>(b)) <= 0.03 * std::max(a, b);
}

int peak(const std::vector<int16_t>& s) {
  int p = 0;
  for (int16_t v : s) p = std::max(p, std::abs(static_cast<int>(v)));
  return p;
}

Utterance english(std::string text) { return {std::move(text), "en-US", 0.5, 1.0, 1.0}; }

class EspeakSpeechSynthesizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetPlatform();
    SpeechSynthesizer::shared().resetForTesting();
  }
  void TearDown() override {
    recorder_.stop();
    SpeechSynthesizer::shared().resetForTesting();
    server_.stop();
    ::unsetenv("PULSE_SERVER");
  }

  // The installed voice data; skips the test when there is none.
  std::shared_ptr<EspeakSpeechSynthesizer> makeSynthesizer() {
    platform::Error error;
    auto synthesizer = EspeakSpeechSynthesizer::make({}, &error);
    if (!synthesizer) ADD_FAILURE() << "no espeak-ng voice data (espeak-ng-data): " << error.message;
    return synthesizer;
  }

  // A server with the null sink, its monitor being recorded.
  bool startServerAndRecorder() {
    std::string why;
    if (!server_.start({kSink}, &why)) {
      skipWhy_ = "no PulseAudio server for this test: " + why;
      return false;
    }
    if (!recorder_.start(&why)) {
      ADD_FAILURE() << "cannot record the sink's monitor: " << why;
      return false;
    }
    // The monitor delivers once the stream runs.
    EXPECT_TRUE(recorder_.waitFor(1));
    return true;
  }

  // Speaks, waits until the worker is done and the monitor has caught up.
  std::vector<int16_t> hear(EspeakSpeechSynthesizer& synthesizer, const std::vector<Utterance>& utterances) {
    for (const auto& u : utterances) synthesizer.speak(u);
    EXPECT_FALSE(synthesizer.isIdle()) << "speak() waited for the speech";
    EXPECT_TRUE(synthesizer.waitUntilIdle(30s));
    // A quarter second more of the monitor: whatever the sink played has been recorded.
    EXPECT_TRUE(recorder_.waitFor(recorder_.size() + kRate / 4));
    return recorder_.samples();
  }

  pulsetest::PulseServer server_;
  MonitorRecorder recorder_;
  std::string skipWhy_;
};

#define START_SERVER_OR_SKIP()                                   \
  do {                                                           \
    if (!startServerAndRecorder()) {                             \
      if (HasFailure()) return;                                  \
      GTEST_SKIP() << skipWhy_;                                  \
    }                                                            \
  } while (0)

TEST_F(EspeakSpeechSynthesizerTest, ParametersFollowTheUtteranceScales) {
  struct Case {
    const char* name;
    double rate, pitch, volume;
    EspeakSpeechSynthesizer::Parameters want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"defaults", 0.5, 1.0, 1.0, {175, 50, 100}},
      {"slowest, lowest, silent", 0.0, 0.5, 0.0, {80, 0, 0}},
      {"fastest, highest", 1.0, 2.0, 1.0, {450, 100, 100}},
      {"halfway up each side", 0.75, std::sqrt(2.0), 0.5, {313, 75, 50}},
      {"quarter rate", 0.25, 1.0, 1.0, {128, 50, 100}},
      {"out of range clamps", 3.0, 10.0, -1.0, {450, 100, 0}},
      {"not numbers: defaults", nan, nan, nan, {175, 50, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EspeakSpeechSynthesizer::parametersFor({"x", "en-US", c.rate, c.pitch, c.volume}), c.want);
  }

  // They reach the engine: a faster rate is shorter speech, a lower volume quieter.
  auto synthesizer = makeSynthesizer();
  if (!synthesizer) return;
  const std::string text = "The quick brown fox jumps over the lazy dog.";
  const auto normal = synthesizer->synthesize(english(text));
  const auto fast = synthesizer->synthesize({text, "en-US", 1.0, 1.0, 1.0});
  const auto slow = synthesizer->synthesize({text, "en-US", 0.0, 1.0, 1.0});
  const auto quiet = synthesizer->synthesize({text, "en-US", 0.5, 1.0, 0.25});
  EXPECT_EQ(normal.sampleRate, kRate);
  EXPECT_LT(trimmed(fast.samples).size() * 2, trimmed(normal.samples).size());
  EXPECT_GT(trimmed(slow.samples).size(), trimmed(normal.samples).size() * 3 / 2);
  EXPECT_LT(peak(quiet.samples) * 2, peak(normal.samples));
}

TEST_F(EspeakSpeechSynthesizerTest, LanguagePicksTheVoiceAndAnUnknownOneFallsBackToEnglish) {
  auto synthesizer = makeSynthesizer();
  if (!synthesizer) return;
  struct Case {
    const char* language;
    const char* voice;
    bool fallback;
  };
  const Case cases[] = {
      {"en-US", "en-us", false},  {"en-GB", "en-gb", false}, {"zh-CN", "cmn", false},
      {"zh-Hans", "cmn", false},  {"fr-FR", "fr-fr", false}, {"de", "de", false},
      {"pt_BR", "pt-br", false},  {"xx-YY", "en-us", true},  {"", "en-us", true},
      {"gmw/de", "en-us", true},  {"../de", "en-us", true},  {"en-GB+f3", "en-us", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    testenv::clearLog();
    const auto speech = synthesizer->synthesize({"one two", c.language, 0.5, 1.0, 1.0});
    EXPECT_EQ(speech.voice, c.voice);
    EXPECT_FALSE(trimmed(speech.samples).empty());
    EXPECT_EQ(testenv::logContains("speaking English"), c.fallback);
  }
  // After a fallback the next utterance still gets its own voice.
  EXPECT_EQ(synthesizer->synthesize({"ni hao", "zh-CN", 0.5, 1.0, 1.0}).voice, "cmn");
}

TEST_F(EspeakSpeechSynthesizerTest, SpeechIsPlayedWholeOnTheDefaultSink) {
  START_SERVER_OR_SKIP();
  auto synthesizer = makeSynthesizer();
  if (!synthesizer) return;
  const auto reference = trimmed(synthesizer->synthesize(english("hello world")).samples);
  // "hello world" at 175 words per minute.
  EXPECT_GT(reference.size(), kRate * 3 / 10);
  EXPECT_LT(reference.size(), kRate * 2);

  const auto heard = hear(*synthesizer, {english("hello world")});
  EXPECT_GT(peak(heard), 3000);
  const Match match = locate(heard, reference);
  EXPECT_LT(match.distance, 0.25) << "what the sink played does not sound like the speech";
  EXPECT_TRUE(aboutTheSame(trimmed(heard).size(), reference.size()))
      << "played " << trimmed(heard).size() << " samples of " << reference.size();
}

TEST_F(EspeakSpeechSynthesizerTest, UtterancesPlayInOrderOneAfterTheOther) {
  START_SERVER_OR_SKIP();
  auto synthesizer = makeSynthesizer();
  if (!synthesizer) return;
  const Utterance shortOne = english("one");
  const Utterance longOne = english("and this much longer sentence comes second");
  const auto first = trimmed(synthesizer->synthesize(shortOne).samples);
  const auto second = trimmed(synthesizer->synthesize(longOne).samples);

  const auto heard = hear(*synthesizer, {shortOne, longOne});
  const Match one = locate(heard, first), two = locate(heard, second);
  EXPECT_LT(one.distance, 0.25) << "the first utterance was not heard";
  EXPECT_LT(two.distance, 0.25) << "the second utterance was not heard";
  ASSERT_NE(two.at, std::string::npos);
  EXPECT_GE(two.at + kRate / 100, one.at + first.size()) << "the second utterance began before the first ended";
  // Nothing but the two: the whole sound spans both plus the pause between them.
  EXPECT_TRUE(aboutTheSame(trimmed(heard).size(), two.at + second.size() - one.at));
}

TEST_F(EspeakSpeechSynthesizerTest, UnknownLanguageIsSpokenInEnglishAndLogged) {
  START_SERVER_OR_SKIP();
  auto synthesizer = makeSynthesizer();
  if (!synthesizer) return;
  const auto reference = trimmed(synthesizer->synthesize(english("good morning")).samples);
  testenv::clearLog();
  const auto heard = hear(*synthesizer, {{"good morning", "xx-YY", 0.5, 1.0, 1.0}});
  EXPECT_LT(locate(heard, reference).distance, 0.25);
  EXPECT_TRUE(aboutTheSame(trimmed(heard).size(), reference.size()));
  EXPECT_TRUE(testenv::logContains("no voice for the language \"xx-YY\"; speaking English"));
}

TEST_F(EspeakSpeechSynthesizerTest, EndingTheBackendCutsTheSpeechAndDropsTheQueue) {
  START_SERVER_OR_SKIP();
  auto synthesizer = makeSynthesizer();
  if (!synthesizer) return;
  const Utterance longOne = english("this sentence goes on and on for a good few seconds, far longer than the wait");
  const auto whole = trimmed(synthesizer->synthesize(longOne).samples);
  const size_t before = recorder_.size();
  synthesizer->speak(longOne);
  synthesizer->speak(longOne);
  // Wait until the speech is heard, then let the backend go.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    recorder_.waitFor(recorder_.size() + kRate / 50);
    const auto s = recorder_.samples();
    if (peak(std::vector<int16_t>(s.begin() + before, s.end())) > 3000) break;
  }
  synthesizer.reset();
  EXPECT_TRUE(recorder_.waitFor(recorder_.size() + kRate / 2));
  const auto heard = recorder_.samples();
  EXPECT_GT(peak(heard), 3000);
  // Cut soon after its start: well under half of one utterance, nothing of the next.
  EXPECT_LT(trimmed(heard).size(), whole.size() / 2) << "the speech played on after the backend ended";
}

TEST_F(EspeakSpeechSynthesizerTest, NoServerOrNoVoiceDataLeavesTheModelAndSaysWhy) {
  std::string why;
  if (!server_.start({kSink}, &why)) GTEST_SKIP() << "no PulseAudio server for this test: " << why;
  auto& shared = SpeechSynthesizer::shared();

  // Voice data and a server: the real backend.
  platform::installSystemSpeechSynthesizer();
  EXPECT_TRUE(std::dynamic_pointer_cast<EspeakSpeechSynthesizer>(shared.backend()));
  EXPECT_TRUE(testenv::logContains("speech: espeak-ng voices from"));

  // A folder without voice data: an error, the model stays, nothing is spoken.
  const fs::path empty = testenv::home() / "no-voices";
  fs::create_directories(empty);
  platform::Error error;
  EXPECT_FALSE(EspeakSpeechSynthesizer::make(empty, &error));
  EXPECT_NE(error.message.find("no espeak-ng voice data"), std::string::npos) << error.message;
  testenv::clearLog();
  platform::installSystemSpeechSynthesizer(empty);
  EXPECT_FALSE(shared.backend());
  EXPECT_TRUE(testenv::logContains("no espeak-ng voice data"));
  EXPECT_TRUE(testenv::logContains("nothing is spoken"));

  // The server goes away under a running backend: the utterance is lost with a
  // logged error, and the backend takes the next one.
  auto synthesizer = makeSynthesizer();
  if (!synthesizer) return;
  server_.stop();
  testenv::clearLog();
  synthesizer->speak(english("hello"));
  synthesizer->speak(english("hello again"));
  EXPECT_TRUE(synthesizer->waitUntilIdle(10s));
  const auto lines = testenv::logMessages();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("speech: cannot play through the sound server") != std::string::npos;
                          }),
            2);

  // No server at start: one line, the model stays and records.
  testenv::clearLog();
  platform::installSystemSpeechSynthesizer();
  EXPECT_FALSE(shared.backend());
  EXPECT_TRUE(testenv::logContains("speech: no sound server"));
  shared.speak(english("unheard"));
  EXPECT_EQ(shared.spoken(), std::vector<Utterance>{english("unheard")});
}

}  // namespace
