// The sound-server backend against a real PulseAudio server started here, with a
// private runtime folder and no system configuration.
#include "platform/audio/pulse_audio_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/ui/permissions.h"
#include "tests/platform/pulse_server.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using pulsetest::PulseServer;

const char* kSine440 = "module-sine-source frequency=440 rate=16000";

// Collects what a capture delivers, on its reader thread.
struct Collected {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<size_t> bufferSizes;
  std::vector<double> samples;  // as -1..1
  double sampleRate = 0;

  void add(size_t size, std::vector<double> values, double rate) {
    std::lock_guard<std::mutex> lock(mutex);
    bufferSizes.push_back(size);
    samples.insert(samples.end(), values.begin(), values.end());
    sampleRate = rate;
    changed.notify_all();
  }
  bool waitForSamples(size_t count, std::chrono::milliseconds timeout = 10000ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return samples.size() >= count; });
  }
  size_t buffers() {
    std::lock_guard<std::mutex> lock(mutex);
    return bufferSizes.size();
  }
};

// Frequency from the rising zero crossings of a stretch of samples.
double frequencyOf(const std::vector<double>& s, double rate) {
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * rate / static_cast<double>(last - first);
}

class PulseAudioInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetPlatform();
    platform::ui::Permissions::resetForTesting();
  }
  void TearDown() override {
    server_.stop();
    ::unsetenv("PULSE_SERVER");
    platform::AudioInput::setBackend(nullptr);
    platform::ui::Permissions::resetForTesting();
  }
  void startServer(const std::vector<std::string>& modules) {
    std::string why;
    if (!server_.start(modules, &why)) GTEST_SKIP() << "no PulseAudio server for this test: " << why;
  }

  PulseServer server_;
  platform::PulseAudioInputBackend backend_;
};

TEST_F(PulseAudioInputTest, QueueRecordsTheSourceIn16kMonoBuffersOfTheAskedSize) {
  startServer({kSine440});
  if (HasFatalFailure() || IsSkipped()) return;
  Collected got;
  platform::Error error;
  auto queue = backend_.makeQueue(
      1280,
      [&](const platform::AudioBuffer& b) {
        std::vector<double> v;
        for (int16_t s : platform::audio::samplesOf(b.bytes)) v.push_back(s / 32768.0);
        EXPECT_EQ(b.packets, b.bytes.size() / 2);
        got.add(b.bytes.size(), std::move(v), 16000);
      },
      &error);
  ASSERT_TRUE(queue);
  ASSERT_TRUE(queue->start(&error)) << error.message;
  EXPECT_TRUE(queue->isRunning());
  ASSERT_TRUE(got.waitForSamples(16000)) << "one second of audio did not arrive";
  queue->stop();
  queue->dispose();
  const size_t after = got.buffers();

  std::lock_guard<std::mutex> lock(got.mutex);
  for (size_t size : got.bufferSizes) EXPECT_EQ(size, 1280u);
  // Skip the first buffers (the stream's start), then one second of the sine.
  std::vector<double> second(got.samples.begin() + 1280, got.samples.begin() + std::min<size_t>(got.samples.size(), 1280 + 16000));
  EXPECT_NEAR(frequencyOf(second, 16000), 440.0, 3.0);
  EXPECT_EQ(got.bufferSizes.size(), after) << "a buffer arrived after dispose";
}

TEST_F(PulseAudioInputTest, TapDeliversFloatFramesAtTheInputRate) {
  startServer({kSine440});
  if (HasFatalFailure() || IsSkipped()) return;
  Collected got;
  auto tap = backend_.installTap(1600, [&](std::span<const float> frames, double rate) {
    got.add(frames.size(), std::vector<double>(frames.begin(), frames.end()), rate);
  });
  ASSERT_TRUE(tap);
  ASSERT_TRUE(tap->start());
  ASSERT_TRUE(got.waitForSamples(16000 + 1600));
  tap->stop();
  EXPECT_FALSE(tap->isRunning());
  std::lock_guard<std::mutex> lock(got.mutex);
  EXPECT_EQ(got.sampleRate, 16000.0);
  for (size_t size : got.bufferSizes) EXPECT_EQ(size, 1600u);
  std::vector<double> second(got.samples.begin() + 1600, got.samples.begin() + 1600 + 16000);
  EXPECT_NEAR(frequencyOf(second, 16000), 440.0, 3.0);
}

// Installs the backend and waits for the server's answer, asked on the install's thread.
platform::PulseAudioInputBackend::ServerInfo installAndWait() {
  std::promise<platform::PulseAudioInputBackend::ServerInfo> told;
  auto answer = told.get_future();
  platform::installSystemAudioInput([&told](const auto& info) { told.set_value(info); });
  return answer.get();
}

TEST_F(PulseAudioInputTest, CaptureSourcesDecideTheMicrophoneState) {
  startServer({kSine440, "module-null-sink"});
  if (HasFatalFailure() || IsSkipped()) return;
  auto info = platform::PulseAudioInputBackend::probe();
  EXPECT_TRUE(info.reachable);
  EXPECT_EQ(info.captureSources, 1) << "a sink's monitor is no capture device";
  platform::installSystemAudioInput();
  EXPECT_EQ(platform::AudioInput::authorization(), platform::AudioAuthorization::Authorized);
  EXPECT_EQ(platform::ui::Permissions::microphone(), platform::ui::CaptureAuthorization::authorized);
  EXPECT_TRUE(testenv::logContains("1 capture source(s)"));
}

TEST_F(PulseAudioInputTest, OnlyTheFirstPermissionQuestionTakesTheInstallersAnswer) {
  startServer({kSine440});
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_TRUE(installAndWait().reachable);
  server_.stop();
  // Start-up's question, right after the install: the answer the install just had.
  EXPECT_EQ(platform::ui::Permissions::microphone(), platform::ui::CaptureAuthorization::authorized);
  // Every later one asks the server, which is gone.
  EXPECT_EQ(platform::ui::Permissions::microphone(), platform::ui::CaptureAuthorization::denied);
  EXPECT_EQ(platform::ui::Permissions::microphone(), platform::ui::CaptureAuthorization::denied);
}

TEST_F(PulseAudioInputTest, NoSourceOrNoServerFailsAtOnceWithALoggedError) {
  // A server with nothing to record from but a sink's monitor.
  startServer({"module-null-sink"});
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(platform::PulseAudioInputBackend::probe().captureSources, 0);
  EXPECT_EQ(backend_.authorization(), platform::AudioAuthorization::Denied);
  platform::installSystemAudioInput();
  EXPECT_EQ(platform::ui::Permissions::microphone(), platform::ui::CaptureAuthorization::denied);
  EXPECT_TRUE(testenv::logContains("offers no capture source"));

  // No server at all.
  server_.stop();
  testenv::clearLog();
  int buffers = 0;
  platform::Error error;
  auto queue = backend_.makeQueue(1280, [&](const platform::AudioBuffer&) { ++buffers; }, &error);
  ASSERT_TRUE(queue);
  EXPECT_FALSE(queue->start(&error));
  EXPECT_FALSE(queue->isRunning());
  EXPECT_NE(error.message.find("sound server"), std::string::npos) << error.message;
  EXPECT_TRUE(testenv::logContains("cannot record from the sound server"));
  EXPECT_FALSE(platform::PulseAudioInputBackend::probe().reachable);
  EXPECT_FALSE(installAndWait().reachable);
  EXPECT_TRUE(testenv::logContains("no sound server"));
  EXPECT_EQ(buffers, 0);
}

TEST_F(PulseAudioInputTest, ServerStoppedMidCaptureEndsTheCapture) {
  startServer({kSine440});
  if (HasFatalFailure() || IsSkipped()) return;
  Collected got;
  auto queue = backend_.makeQueue(1280, [&](const platform::AudioBuffer& b) { got.add(b.bytes.size(), {}, 16000); });
  ASSERT_TRUE(queue->start());
  std::unique_lock<std::mutex> lock(got.mutex);
  ASSERT_TRUE(got.changed.wait_for(lock, 10s, [&] { return got.bufferSizes.size() >= 2; }));
  lock.unlock();
  server_.stop();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (queue->isRunning() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(queue->isRunning());
  EXPECT_TRUE(testenv::logContains("microphone: capture ended"));
  // A stopped capture does not start again; disposing it is safe.
  EXPECT_FALSE(queue->start());
  queue->dispose();
}

TEST_F(PulseAudioInputTest, StopAndDisposeFromTheHandlerItself) {
  startServer({kSine440});
  if (HasFatalFailure() || IsSkipped()) return;
  Collected got;
  std::unique_ptr<platform::AudioInputQueue> queue;
  queue = backend_.makeQueue(1280, [&](const platform::AudioBuffer& b) {
    got.add(b.bytes.size(), {}, 16000);
    if (got.buffers() == 3) {
      queue->stop();
      queue->dispose();
    }
  });
  ASSERT_TRUE(queue->start());
  std::unique_lock<std::mutex> lock(got.mutex);
  ASSERT_TRUE(got.changed.wait_for(lock, 10s, [&] { return got.bufferSizes.size() >= 3; }));
  lock.unlock();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (queue->isRunning() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(queue->isRunning());
  EXPECT_EQ(got.buffers(), 3u);
}

}  // namespace
