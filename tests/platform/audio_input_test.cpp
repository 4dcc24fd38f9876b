#include <gtest/gtest.h>

#include <fstream>

#include "platform/audio/audio_input.h"
#include "tests/support/test_env.h"

using namespace platform;

namespace {

class AudioInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetPlatform();
    backend = std::make_shared<ScriptedAudioInputBackend>();
  }
  void TearDown() override { AudioInput::setBackend(nullptr); }
  std::shared_ptr<ScriptedAudioInputBackend> backend;
};

void writeWav(const std::filesystem::path& path, const std::vector<int16_t>& samples, uint32_t rate = 16000,
              uint16_t channels = 1) {
  const auto pcm = audio::pcmBytes(samples);
  auto le32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto le16 = [](std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
  };
  std::string h = "RIFF";
  le32(h, 36 + pcm.size());
  h += "WAVEfmt ";
  le32(h, 16);
  le16(h, 1);
  le16(h, channels);
  le32(h, rate);
  le32(h, rate * 2 * channels);
  le16(h, 2 * channels);
  le16(h, 16);
  h += "data";
  le32(h, pcm.size());
  std::ofstream out(path, std::ios::binary);
  out.write(h.data(), h.size());
  out.write(reinterpret_cast<const char*>(pcm.data()), pcm.size());
}

}  // namespace

TEST_F(AudioInputTest, NullBackendHasNoDevice) {
  Error error;
  EXPECT_EQ(AudioInput::makeQueue(1280, [](const AudioBuffer&) {}, &error), nullptr);
  EXPECT_EQ(error.domain, "AudioInput");
  EXPECT_FALSE(error.message.empty());
  EXPECT_EQ(AudioInput::installTap(1024, [](std::span<const float>, double) {}, &error), nullptr);
  EXPECT_EQ(AudioInput::authorization(), AudioAuthorization::Denied);
}

TEST_F(AudioInputTest, ScriptedQueuePlaysTheToneOneBufferPerFortyMilliseconds) {
  const auto tone = audio::tone(440, 0.1);  // 1600 samples: two full buffers and one of 640 bytes
  backend->setScript({tone, /*silenceAfterEnd=*/false});
  AudioInput::setBackend(backend);
  std::vector<AudioBuffer> got;
  auto queue = AudioInput::makeQueue(1280, [&](const AudioBuffer& b) { got.push_back(b); });
  ASSERT_NE(queue, nullptr);
  ASSERT_TRUE(queue->start());
  testenv::advance(0.039);
  EXPECT_TRUE(got.empty());
  testenv::advance(0.001);
  ASSERT_EQ(got.size(), 1u);
  testenv::advance(0.2);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].bytes.size(), 1280u);
  EXPECT_EQ(got[0].packets, 640u);
  EXPECT_EQ(got[2].bytes.size(), 640u);
  std::vector<uint8_t> all;
  for (const auto& b : got) all.insert(all.end(), b.bytes.begin(), b.bytes.end());
  EXPECT_EQ(audio::samplesOf(all), tone);
}

TEST_F(AudioInputTest, StopLetsTheInFlightBuffersThroughAndDisposeEndsEverything) {
  backend->setScript({audio::constant(100, 1.0), true, /*buffersAfterStop=*/2});
  AudioInput::setBackend(backend);
  int count = 0;
  auto queue = AudioInput::makeQueue(1280, [&](const AudioBuffer&) { ++count; });
  queue->start();
  testenv::advance(0.08);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(backend->queuesRunning(), 1);
  queue->stop();
  EXPECT_FALSE(queue->isRunning());
  EXPECT_EQ(backend->queuesRunning(), 0);
  testenv::advance(0.4);
  EXPECT_EQ(count, 4);
  queue->start();
  testenv::advance(0.04);
  EXPECT_EQ(count, 5);
  queue->dispose();
  testenv::advance(0.4);
  EXPECT_EQ(count, 5);
  EXPECT_FALSE(queue->start());
}

TEST_F(AudioInputTest, ShortBuffersAndSilenceAfterTheScript) {
  ScriptedAudioInputBackend::Script script;
  script.samples = audio::constant(7, 0.04);
  script.filledBytesPerBuffer = 600;
  backend->setScript(script);
  AudioInput::setBackend(backend);
  std::vector<AudioBuffer> got;
  auto queue = AudioInput::makeQueue(1280, [&](const AudioBuffer& b) { got.push_back(b); });
  queue->start();
  testenv::advance(0.2);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].bytes.size(), 600u);
  EXPECT_EQ(got[2].bytes.size(), 600u);  // 40 bytes of the script, then silence
  EXPECT_EQ(audio::samplesOf(got[4].bytes), std::vector<int16_t>(300, 0));
}

TEST_F(AudioInputTest, TapDeliversFloatFrames) {
  backend->setScript({audio::constant(16384, 0.1)});
  AudioInput::setBackend(backend);
  std::vector<float> frames;
  auto tap = AudioInput::installTap(160, [&](std::span<const float> f, double rate) {
    EXPECT_EQ(rate, 16000.0);
    frames.insert(frames.end(), f.begin(), f.end());
  });
  ASSERT_NE(tap, nullptr);
  tap->start();
  EXPECT_EQ(backend->tapsRunning(), 1);
  testenv::advance(0.02);
  ASSERT_EQ(frames.size(), 320u);
  EXPECT_FLOAT_EQ(frames[0], 0.5f);
  tap->stop();
  testenv::advance(0.1);
  EXPECT_EQ(frames.size(), 320u);
}

TEST_F(AudioInputTest, ReadsOnlySixteenKilohertzMonoWav) {
  const auto tone = audio::tone(1000, 0.25);
  const auto good = testenv::home() / "tone.wav";
  writeWav(good, tone);
  auto read = audio::readWav(good);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, tone);

  struct Bad { const char* name; uint32_t rate; uint16_t channels; };
  for (const Bad& c : {Bad{"44.1 kHz", 44100, 1}, Bad{"stereo", 16000, 2}}) {
    SCOPED_TRACE(c.name);
    const auto path = testenv::home() / "bad.wav";
    writeWav(path, tone, c.rate, c.channels);
    Error error;
    EXPECT_FALSE(audio::readWav(path, &error));
    EXPECT_EQ(error.domain, "AudioInput");
  }
  std::ofstream(testenv::home() / "junk.wav") << "RIFF\x10\0\0\0WAVEdata\xff\xff\xff\x7f";
  EXPECT_FALSE(audio::readWav(testenv::home() / "junk.wav"));
  EXPECT_FALSE(audio::readWav(testenv::home() / "missing.wav"));
}
