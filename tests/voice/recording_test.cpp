#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <thread>

#include "platform/audio/audio_input.h"
#include "platform/ui/ui.h"
#include "tests/support/resets/voice.h"
#include "tests/support/test_env.h"
#include "voice/WLAudioObjectManager.h"
#include "voice/WLAudioQueueCapture.h"
#include "voice/WLSpeechViewShow.h"

using namespace platform;

namespace {

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::voice);
  }
  WLAudioObjectManager& recording = WLAudioObjectManager::sharedManager();
};

}  // namespace

TEST_F(RecordingTest, FilePlaysBackWhatWasWritten) {
  const auto tone = audio::tone(300, 0.5);
  const auto pcm = audio::pcmBytes(tone);
  recording.beginRecord();
  const std::string path = recording.filePath();
  EXPECT_EQ(std::filesystem::path(path).parent_path(), testenv::home() / "Documents" / "Audio");
  EXPECT_EQ(recording.fileName(), recording.createTime() + ".wav");
  for (size_t at = 0; at < pcm.size(); at += 1280)
    recording.writePcmData(std::span<const uint8_t>(pcm.data() + at, std::min<size_t>(1280, pcm.size() - at)));
  recording.endRecord();
  testenv::runUntilIdle();  // the completion runs on the global queue

  const auto file = readAll(path);
  ASSERT_EQ(file.size(), 44 + pcm.size());
  // RIFF size, format chunk, data size: the header of the table.
  const auto header = WLAudioObjectManager::wavHeader(static_cast<uint32_t>(pcm.size()));
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 44), header);
  auto played = audio::readWav(path);
  ASSERT_TRUE(played);
  EXPECT_EQ(*played, tone);
  EXPECT_EQ(WLAudioObjectManager::getAudioDurationWithFilePath(path), "0");  // "%.f" of 0.5

  // Nothing is appended once the header is written.
  recording.writePcmData(pcm);
  EXPECT_EQ(readAll(path).size(), 44 + pcm.size());
}

// Seconds of audio in 40 ms chunks with the writer running in between, so later
// blocks are filled in the storage of earlier ones: the file holds every chunk once.
TEST_F(RecordingTest, ALongRecordingHoldsEveryBlockOnce) {
  const auto tone = audio::tone(440, 3.5);
  const auto pcm = audio::pcmBytes(tone);
  recording.beginRecord();
  const std::string path = recording.filePath();
  for (size_t at = 0; at < pcm.size(); at += 1280) {
    recording.writePcmData(std::span<const uint8_t>(pcm.data() + at, std::min<size_t>(1280, pcm.size() - at)));
    testenv::runUntilIdle();
  }
  recording.endRecord();
  recording.finishPendingWrites();
  testenv::runUntilIdle();
  auto played = audio::readWav(path);
  ASSERT_TRUE(played);
  EXPECT_EQ(*played, tone);
}

// A key that is never released must not grow the file without end: past the cap
// nothing more is written and the header still counts what the file holds.
TEST_F(RecordingTest, ARecordingStopsGrowingAtItsCap) {
  static_assert(WLAudioObjectManager::kMaxPcmBytes + 36 <= UINT32_MAX);
  constexpr uint64_t kCap = 3 * WLAudioObjectManager::kFlushBytes + 1000;
  recording.setMaxPcmBytesForTesting(kCap);
  const auto pcm = audio::pcmBytes(audio::tone(300, 1.0));
  recording.beginRecord();
  const std::string path = recording.filePath();
  for (int second = 0; second < 10; ++second) {
    for (size_t at = 0; at < pcm.size(); at += 1280) recording.writePcmData(std::span(pcm).subspan(at, 1280));
    testenv::runUntilIdle();
  }
  recording.endRecord();
  testenv::runUntilIdle();
  const auto file = readAll(path);
  ASSERT_EQ(file.size(), 44 + kCap);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 44), WLAudioObjectManager::wavHeader(kCap));
  size_t logged = 0;
  for (const auto& line : testenv::logMessages()) logged += line.find("录音文件已达上限") != std::string::npos;
  EXPECT_EQ(logged, 1u);
  // The next recording starts empty again under the same cap.
  testenv::advance(1.0);
  recording.beginRecord();
  recording.writePcmData(pcm);
  recording.endRecord();
  testenv::runUntilIdle();
  EXPECT_EQ(readAll(recording.filePath()).size(), 44 + pcm.size());
}

TEST_F(RecordingTest, HeaderBytes) {
  // "RIFF" n+36 "WAVE" "fmt " 16 | PCM 1 ch 16000 Hz 32000 B/s align 2, 16 bits | "data" n
  const std::vector<uint8_t> want = {
      0x52, 0x49, 0x46, 0x46, 0x24, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6d, 0x74, 0x20,
      0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80, 0x3e, 0x00, 0x00, 0x00, 0x7d, 0x00, 0x00,
      0x02, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(WLAudioObjectManager::wavHeader(0), want);

  // A voice input without audio leaves exactly that file.
  recording.beginRecord();
  recording.endRecord();
  testenv::runUntilIdle();
  EXPECT_EQ(readAll(recording.filePath()), want);
}

TEST_F(RecordingTest, SameSecondReplacesAndMissingFileIsLogged) {
  recording.endRecord();
  EXPECT_TRUE(testenv::logContains("录音存储文件不存在"));

  recording.beginRecord();
  const std::vector<uint8_t> first(640, 1);
  recording.writePcmData(first);
  recording.endRecord();
  const auto path = recording.filePath();
  recording.beginRecord();  // same virtual second
  ASSERT_EQ(recording.filePath(), path);
  recording.writePcmData(std::vector<uint8_t>(100, 2));
  recording.endRecord();
  testenv::runUntilIdle();
  EXPECT_EQ(readAll(path).size(), 144u);

  testenv::clearLog();
  recording.beginRecord();
  std::filesystem::remove(recording.filePath());
  recording.endRecord();
  EXPECT_TRUE(testenv::logContains("录音存储文件不存在"));
}

TEST_F(RecordingTest, WritesFromTheAudioThreadWhileTheMainThreadEnds) {
  recording.beginRecord();
  const auto path = recording.filePath();
  std::atomic<bool> go{true};
  std::atomic<int> written{0};
  std::thread audio([&] {
    const std::vector<uint8_t> chunk(1280, 3);
    while (go) {
      recording.writePcmData(chunk);
      ++written;
    }
  });
  while (written < 100) std::this_thread::yield();  // the file's blocks are on their way
  recording.endRecord();
  go = false;
  audio.join();
  recording.finishPendingWrites();
  const auto file = readAll(path);
  const uint32_t n = file[40] | (file[41] << 8) | (file[42] << 16) | (uint32_t(file[43]) << 24);
  EXPECT_EQ(file.size(), 44 + n);  // the header counts every byte the file holds
  EXPECT_EQ(n % 1280, 0u);
  EXPECT_GE(n, 100u * 1280u);
}

TEST_F(RecordingTest, TheReleaseLeavesTheTailHeaderAndSyncToTheGlobalQueue) {
  recording.beginRecord();
  const auto path = recording.filePath();
  const std::vector<uint8_t> chunk(1000, 7);
  for (int i = 0; i < 40; ++i) recording.writePcmData(chunk);  // 40,000 bytes: one whole block
  EXPECT_EQ(readAll(path).size(), 44u);  // the block is written on the global queue, not here
  testenv::runUntilIdle();
  EXPECT_EQ(readAll(path).size(), 44 + WLAudioObjectManager::kFlushBytes);  // a crash loses only the tail
  recording.endRecord();
  // Nothing of the completion ran inside the release.
  auto file = readAll(path);
  ASSERT_EQ(file.size(), 44 + WLAudioObjectManager::kFlushBytes);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 44), WLAudioObjectManager::wavHeader(0));
  testenv::runUntilIdle();
  file = readAll(path);
  ASSERT_EQ(file.size(), 44 + 40000u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 44), WLAudioObjectManager::wavHeader(40000));
  EXPECT_TRUE(testenv::logContains("--- 为pcm文件写入wav头 ---"));

  // A new recording in the same second replaces the file; the earlier one, completed
  // after it, touches only its own.
  recording.writePcmData(chunk);  // after the end: dropped
  recording.beginRecord();
  recording.writePcmData(chunk);
  recording.endRecord();
  recording.beginRecord();
  ASSERT_EQ(recording.filePath(), path);
  recording.writePcmData(std::vector<uint8_t>(10, 1));
  recording.endRecord();
  recording.finishPendingWrites();  // the later one first
  testenv::runUntilIdle();
  EXPECT_EQ(readAll(path), [] {
    auto want = WLAudioObjectManager::wavHeader(10);
    want.insert(want.end(), 10, 1);
    return want;
  }());
}

TEST_F(RecordingTest, LevelOfAChunk) {
  struct Case { const char* name; std::vector<uint8_t> pcm; int32_t level; };
  auto constant = [](int16_t v) { return audio::pcmBytes(std::vector<int16_t>(640, v)); };
  const Case cases[] = {
      {"magnitude 10", constant(10), 16},        {"magnitude 100", constant(100), 36},
      {"magnitude 1000", constant(1000), 56},    {"magnitude 32767", constant(32767), 87},
      {"negative -1000", constant(-1000), 56},   {"silence", constant(0), INT32_MIN},
      {"empty", {}, INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recording.isQuite(c.pcm), c.level);
  }
  EXPECT_EQ(WLSpeechViewShow::sharedWLSpeechViewShow().volumeImage(), "vol_0");
  recording.isQuite(constant(1000));
  EXPECT_EQ(WLSpeechViewShow::sharedWLSpeechViewShow().volumeImage(), "vol_5");

  WLSpeechViewShow::sharedWLSpeechViewShow().resetForTesting();
  EXPECT_EQ(recording.isQuite(nullptr), 0);
  EXPECT_EQ(WLSpeechViewShow::sharedWLSpeechViewShow().volumeImage(), "");
}

namespace {

class CaptureTest : public RecordingTest {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    backend = std::make_shared<ScriptedAudioInputBackend>();
    AudioInput::setBackend(backend);
  }
  void TearDown() override { AudioInput::setBackend(nullptr); }
  std::shared_ptr<ScriptedAudioInputBackend> backend;
};

}  // namespace

TEST_F(CaptureTest, ShortBuffersArePaddedToFortyMilliseconds) {
  ScriptedAudioInputBackend::Script script;
  script.samples = audio::constant(5, 1.0);
  script.filledBytesPerBuffer = 600;
  backend->setScript(script);
  WLAudioQueueCapture capture;
  std::vector<std::vector<uint8_t>> chunks;
  capture.startRecordWithBlock([&](const std::vector<uint8_t>& pcm) { chunks.push_back(pcm); });
  testenv::advance(0.04);
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].size(), 1280u);
  EXPECT_EQ(chunks[0][598], 5);
  EXPECT_EQ(chunks[0][600], 0);
  EXPECT_EQ(chunks[0][1279], 0);
  EXPECT_TRUE(testenv::logContains("缓存区大小1280"));
}

TEST_F(CaptureTest, OneBufferAfterTheStopThenNothingAndNoRestart) {
  backend->setScript({audio::constant(5, 1.0)});
  WLAudioQueueCapture capture;
  int chunks = 0;
  capture.startRecordWithBlock([&](const std::vector<uint8_t>&) { ++chunks; });
  testenv::advance(0.12);
  EXPECT_EQ(chunks, 3);
  capture.stopRecord();
  EXPECT_FALSE(capture.isRecording());
  EXPECT_EQ(backend->queuesRunning(), 0);
  // Buffers already in flight when the queue stopped.
  AudioBuffer late{std::vector<uint8_t>(1280, 1), 640};
  capture.processAudioBuffer(late);
  capture.processAudioBuffer(late);
  EXPECT_EQ(chunks, 4);
  capture.stopRecord();  // not recording: nothing happens
  capture.startRecordWithBlock([&](const std::vector<uint8_t>&) { ++chunks; });
  testenv::advance(0.2);
  EXPECT_EQ(chunks, 4);
  EXPECT_FALSE(capture.isRecording());

  WLAudioQueueCapture second;  // a new capture has the allowance again
  second.startRecordWithBlock([&](const std::vector<uint8_t>&) { ++chunks; });
  second.stopRecord();
  second.processAudioBuffer(late);
  EXPECT_EQ(chunks, 5);
}

TEST_F(CaptureTest, WithoutADeviceNothingArrivesAndTheFailureIsLogged) {
  AudioInput::setBackend(nullptr);
  platform::ui::Permissions::setMicrophone(platform::ui::CaptureAuthorization::denied);
  WLAudioQueueCapture capture;
  int chunks = 0;
  capture.startRecordWithBlock([&](const std::vector<uint8_t>&) { ++chunks; });
  testenv::advance(1.0);
  EXPECT_EQ(chunks, 0);
  testenv::runUntilIdle();
  EXPECT_TRUE(testenv::logContains("permission page"));  // the permission page is asked for
  EXPECT_TRUE(testenv::logContains("录音队列创建失败"));
  capture.stopRecord();
  platform::ui::resetForTesting();
}
