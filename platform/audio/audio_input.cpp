#include "platform/audio/audio_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

std::mutex gBackendMutex;
std::shared_ptr<AudioInputBackend> gBackend;

void fail(Error* error, int code, const std::string& message) {
  if (error) *error = Error{"AudioInput", code, message};
}

}  // namespace

std::shared_ptr<AudioInputBackend> AudioInput::backend() {
  std::lock_guard<std::mutex> lock(gBackendMutex);
  if (!gBackend) gBackend = std::make_shared<NullAudioInputBackend>();
  return gBackend;
}

void AudioInput::setBackend(std::shared_ptr<AudioInputBackend> backend) {
  std::lock_guard<std::mutex> lock(gBackendMutex);
  gBackend = std::move(backend);
}

std::unique_ptr<AudioInputQueue> AudioInput::makeQueue(size_t bufferBytes, AudioInputQueue::BufferHandler handler,
                                                       Error* error) {
  return backend()->makeQueue(bufferBytes, std::move(handler), error);
}

std::unique_ptr<AudioEngineTap> AudioInput::installTap(size_t bufferFrames, AudioEngineTap::FrameHandler handler,
                                                       Error* error) {
  return backend()->installTap(bufferFrames, std::move(handler), error);
}

AudioAuthorization AudioInput::authorization() { return backend()->authorization(); }

// ---- null backend ----

std::unique_ptr<AudioInputQueue> NullAudioInputBackend::makeQueue(size_t, AudioInputQueue::BufferHandler,
                                                                  Error* error) {
  fail(error, 1, "no audio input device");
  return nullptr;
}

std::unique_ptr<AudioEngineTap> NullAudioInputBackend::installTap(size_t, AudioEngineTap::FrameHandler,
                                                                  Error* error) {
  fail(error, 1, "no audio input device");
  return nullptr;
}

// ---- samples ----

namespace audio {

std::vector<int16_t> tone(double frequency, double seconds, int amplitude) {
  const size_t count = static_cast<size_t>(std::llround(seconds * kAudioSampleRate));
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * frequency * i / kAudioSampleRate)));
  return out;
}

std::vector<int16_t> constant(int16_t value, double seconds) {
  return std::vector<int16_t>(static_cast<size_t>(std::llround(seconds * kAudioSampleRate)), value);
}

std::vector<uint8_t> pcmBytes(std::span<const int16_t> samples) {
  std::vector<uint8_t> out(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<uint16_t>(samples[i]);
    out[2 * i] = static_cast<uint8_t>(v & 0xff);
    out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return out;
}

std::vector<int16_t> samplesOf(std::span<const uint8_t> pcm) {
  std::vector<int16_t> out(pcm.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>(static_cast<uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
  return out;
}

namespace {
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

std::optional<std::vector<int16_t>> readWav(const std::filesystem::path& path, Error* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fail(error, 2, "cannot open the WAV file");
    return std::nullopt;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0) {
    fail(error, 3, "not a WAV file");
    return std::nullopt;
  }
  bool formatOk = false;
  size_t pos = 12;
  while (pos + 8 <= data.size()) {
    const uint32_t size = le32(&data[pos + 4]);
    const size_t body = pos + 8;
    if (size > data.size() - body) {
      fail(error, 3, "truncated WAV chunk");
      return std::nullopt;
    }
    if (std::memcmp(&data[pos], "fmt ", 4) == 0) {
      if (size < 16) break;
      formatOk = le16(&data[body]) == 1 && le16(&data[body + 2]) == 1 && le32(&data[body + 4]) == 16000 &&
                 le16(&data[body + 14]) == 16;
      if (!formatOk) break;
    } else if (std::memcmp(&data[pos], "data", 4) == 0) {
      if (!formatOk) break;
      return samplesOf(std::span<const uint8_t>(data.data() + body, size));
    }
    pos = body + size + (size & 1);
  }
  fail(error, 3, "not 16 kHz mono 16-bit PCM");
  return std::nullopt;
}

}  // namespace audio

// ---- scripted backend ----

struct ScriptedAudioInputBackend::Shared {
  mutable std::mutex mutex;  // guards everything below
  Script script;
  AudioAuthorization authorization = AudioAuthorization::Authorized;
  int queuesMade = 0;
  int queuesRunning = 0;
  int tapsRunning = 0;
  size_t buffersDelivered = 0;
};

namespace {

using BackendShared = ScriptedAudioInputBackend::Shared;

// One playing source: reads the script from its start, one block of `blockBytes` per tick.
struct Player {
  std::mutex mutex;  // guards all below
  std::vector<int16_t> samples;
  bool silenceAfterEnd = true;
  size_t filledBytes = 0;  // 0 = full blocks
  size_t position = 0;     // in samples
  bool running = false;
  bool disposed = false;
  int afterStop = 0;  // buffers still to deliver after stop
  Token timer;

  // The next block, or absent when the script has nothing more to give.
  std::optional<AudioBuffer> next(size_t blockBytes) {
    const size_t want = (filledBytes ? std::min(filledBytes, blockBytes) : blockBytes) / 2;
    AudioBuffer buffer;
    if (position < samples.size()) {
      const size_t take = std::min(want, samples.size() - position);
      buffer.bytes = audio::pcmBytes(std::span<const int16_t>(samples.data() + position, take));
      position += take;
      if (silenceAfterEnd) buffer.bytes.resize(want * 2, 0);
    } else if (silenceAfterEnd) {
      buffer.bytes.assign(want * 2, 0);
    } else {
      return std::nullopt;
    }
    buffer.packets = buffer.bytes.size() / 2;
    return buffer;
  }
};

class ScriptedQueue : public AudioInputQueue {
 public:
  ScriptedQueue(std::shared_ptr<BackendShared> shared, size_t bufferBytes, BufferHandler handler)
      : shared_(std::move(shared)), bufferBytes_(bufferBytes), handler_(std::move(handler)),
        player_(std::make_shared<Player>()) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    player_->samples = shared_->script.samples;
    player_->silenceAfterEnd = shared_->script.silenceAfterEnd;
    player_->filledBytes = shared_->script.filledBytesPerBuffer;
    afterStop_ = shared_->script.buffersAfterStop;
  }
  ~ScriptedQueue() override { dispose(); }

  bool start(Error* error) override {
    std::lock_guard<std::mutex> lock(player_->mutex);
    if (player_->disposed) {
      fail(error, 4, "the queue was disposed");
      return false;
    }
    if (player_->running) return true;
    player_->running = true;
    player_->afterStop = 0;
    {
      std::lock_guard<std::mutex> l(shared_->mutex);
      ++shared_->queuesRunning;
    }
    if (!player_->timer) {
      const double interval = static_cast<double>(bufferBytes_) / (kAudioSampleRate * kAudioBytesPerFrame);
      std::weak_ptr<Player> weak = player_;
      auto shared = shared_;
      auto handler = handler_;
      const size_t bytes = bufferBytes_;
      player_->timer = RunLoop::main().repeating(interval, [weak, shared, handler, bytes] {
        auto player = weak.lock();
        if (!player) return;
        std::optional<AudioBuffer> buffer;
        {
          std::lock_guard<std::mutex> lock(player->mutex);
          if (player->disposed) return;
          if (!player->running) {
            if (player->afterStop <= 0) return;
            --player->afterStop;
          }
          buffer = player->next(bytes);
        }
        if (!buffer) return;
        {
          std::lock_guard<std::mutex> lock(shared->mutex);
          ++shared->buffersDelivered;
        }
        if (handler) handler(*buffer);
      }, interval);
    }
    return true;
  }

  void stop() override {
    std::lock_guard<std::mutex> lock(player_->mutex);
    if (!player_->running) return;
    player_->running = false;
    player_->afterStop = afterStop_;
    std::lock_guard<std::mutex> l(shared_->mutex);
    --shared_->queuesRunning;
  }

  void dispose() override {
    Token timer;
    {
      std::lock_guard<std::mutex> lock(player_->mutex);
      if (player_->disposed) return;
      if (player_->running) {
        player_->running = false;
        std::lock_guard<std::mutex> l(shared_->mutex);
        --shared_->queuesRunning;
      }
      player_->disposed = true;
      timer = player_->timer;
      player_->timer = {};
    }
    if (timer) RunLoop::main().cancel(timer);
  }

  bool isRunning() const override {
    std::lock_guard<std::mutex> lock(player_->mutex);
    return player_->running;
  }
  size_t bufferBytes() const override { return bufferBytes_; }

 private:
  std::shared_ptr<BackendShared> shared_;
  size_t bufferBytes_;
  BufferHandler handler_;
  std::shared_ptr<Player> player_;
  int afterStop_ = 0;
};

class ScriptedTap : public AudioEngineTap {
 public:
  ScriptedTap(std::shared_ptr<BackendShared> shared, size_t bufferFrames, FrameHandler handler)
      : shared_(std::move(shared)), frames_(bufferFrames ? bufferFrames : 1024), handler_(std::move(handler)),
        player_(std::make_shared<Player>()) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    player_->samples = shared_->script.samples;
    player_->silenceAfterEnd = shared_->script.silenceAfterEnd;
  }
  ~ScriptedTap() override { stop(); }

  bool start(Error*) override {
    std::lock_guard<std::mutex> lock(player_->mutex);
    if (player_->running) return true;
    player_->running = true;
    {
      std::lock_guard<std::mutex> l(shared_->mutex);
      ++shared_->tapsRunning;
    }
    const double interval = static_cast<double>(frames_) / kAudioSampleRate;
    std::weak_ptr<Player> weak = player_;
    auto handler = handler_;
    const size_t bytes = frames_ * kAudioBytesPerFrame;
    player_->timer = RunLoop::main().repeating(interval, [weak, handler, bytes] {
      auto player = weak.lock();
      if (!player) return;
      std::optional<AudioBuffer> buffer;
      {
        std::lock_guard<std::mutex> lock(player->mutex);
        if (!player->running) return;
        buffer = player->next(bytes);
      }
      if (!buffer || !handler) return;
      const auto samples = audio::samplesOf(buffer->bytes);
      std::vector<float> frames(samples.size());
      for (size_t i = 0; i < samples.size(); ++i) frames[i] = samples[i] / 32768.0f;
      handler(frames, kAudioSampleRate);
    }, interval);
    return true;
  }

  void stop() override {
    Token timer;
    {
      std::lock_guard<std::mutex> lock(player_->mutex);
      if (!player_->running) return;
      player_->running = false;
      timer = player_->timer;
      player_->timer = {};
      std::lock_guard<std::mutex> l(shared_->mutex);
      --shared_->tapsRunning;
    }
    RunLoop::main().cancel(timer);
  }

  bool isRunning() const override {
    std::lock_guard<std::mutex> lock(player_->mutex);
    return player_->running;
  }

 private:
  std::shared_ptr<BackendShared> shared_;
  size_t frames_;
  FrameHandler handler_;
  std::shared_ptr<Player> player_;
};

}  // namespace

ScriptedAudioInputBackend::ScriptedAudioInputBackend() : shared_(std::make_shared<Shared>()) {}

void ScriptedAudioInputBackend::setScript(Script script) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->script = std::move(script);
}

void ScriptedAudioInputBackend::setAuthorization(AudioAuthorization authorization) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->authorization = authorization;
}

std::unique_ptr<AudioInputQueue> ScriptedAudioInputBackend::makeQueue(size_t bufferBytes,
                                                                      AudioInputQueue::BufferHandler handler,
                                                                      Error* error) {
  if (bufferBytes == 0 || bufferBytes % 2 != 0) {
    fail(error, 5, "the buffer size must be a positive even number of bytes");
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->queuesMade;
  }
  return std::make_unique<ScriptedQueue>(shared_, bufferBytes, std::move(handler));
}

std::unique_ptr<AudioEngineTap> ScriptedAudioInputBackend::installTap(size_t bufferFrames,
                                                                      AudioEngineTap::FrameHandler handler,
                                                                      Error*) {
  return std::make_unique<ScriptedTap>(shared_, bufferFrames, std::move(handler));
}

AudioAuthorization ScriptedAudioInputBackend::authorization() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->authorization;
}

int ScriptedAudioInputBackend::queuesMade() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->queuesMade;
}
int ScriptedAudioInputBackend::queuesRunning() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->queuesRunning;
}
int ScriptedAudioInputBackend::tapsRunning() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->tapsRunning;
}
size_t ScriptedAudioInputBackend::buffersDelivered() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->buffersDelivered;
}

}  // namespace platform
