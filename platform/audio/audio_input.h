// Audio input: the input queue (16 kHz mono signed 16-bit little-endian PCM in
// buffers of a given size) and the engine tap (float frames).
//
// Backends: the null one (no input device: creating a queue or starting the
// engine fails with an error) and a scripted one for tests, which plays a WAV
// file or a generated tone paced on the run loop's clock (virtual in tests), one
// buffer per buffer duration. Buffers and tap frames arrive on the backend's audio
// thread; for the scripted backend that is the main run loop's timer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/runloop.h"

namespace platform {

constexpr double kAudioSampleRate = 16000.0;
constexpr int kAudioBytesPerFrame = 2;  // mono, 16 bits

enum class AudioAuthorization { NotDetermined, Denied, Authorized };

// One filled buffer: its bytes (may be fewer than the buffer size) and the
// number of packets (frames) the backend put into it.
struct AudioBuffer {
  std::vector<uint8_t> bytes;
  size_t packets = 0;
};

// An input queue. Made by AudioInput::makeQueue; start and stop may be called from
// any thread. Stopping does not drain: a buffer already in flight may still arrive.
class AudioInputQueue {
 public:
  using BufferHandler = std::function<void(const AudioBuffer& buffer)>;
  virtual ~AudioInputQueue() = default;
  virtual bool start(Error* error = nullptr) = 0;
  virtual void stop() = 0;
  // Releases the queue; no buffer arrives afterwards.
  virtual void dispose() = 0;
  virtual bool isRunning() const = 0;
  virtual size_t bufferBytes() const = 0;
};

// The engine's input tap: float frames in [-1, 1] at the input's sample rate.
class AudioEngineTap {
 public:
  using FrameHandler = std::function<void(std::span<const float> frames, double sampleRate)>;
  virtual ~AudioEngineTap() = default;
  virtual bool start(Error* error = nullptr) = 0;
  virtual void stop() = 0;  // removes the tap; nothing arrives afterwards
  virtual bool isRunning() const = 0;
};

class AudioInputBackend {
 public:
  virtual ~AudioInputBackend() = default;
  virtual std::unique_ptr<AudioInputQueue> makeQueue(size_t bufferBytes, AudioInputQueue::BufferHandler handler,
                                                     Error* error) = 0;
  virtual std::unique_ptr<AudioEngineTap> installTap(size_t bufferFrames, AudioEngineTap::FrameHandler handler,
                                                     Error* error) = 0;
  virtual AudioAuthorization authorization() const = 0;
};

class AudioInput {
 public:
  // The backend in use; the null one until another is set.
  static std::shared_ptr<AudioInputBackend> backend();
  static void setBackend(std::shared_ptr<AudioInputBackend> backend);  // null restores the null backend

  // Absent (with the error filled) when there is no input device.
  static std::unique_ptr<AudioInputQueue> makeQueue(size_t bufferBytes, AudioInputQueue::BufferHandler handler,
                                                    Error* error = nullptr);
  static std::unique_ptr<AudioEngineTap> installTap(size_t bufferFrames, AudioEngineTap::FrameHandler handler,
                                                    Error* error = nullptr);
  static AudioAuthorization authorization();
};

// No input device.
class NullAudioInputBackend : public AudioInputBackend {
 public:
  std::unique_ptr<AudioInputQueue> makeQueue(size_t, AudioInputQueue::BufferHandler, Error* error) override;
  std::unique_ptr<AudioEngineTap> installTap(size_t, AudioEngineTap::FrameHandler, Error* error) override;
  AudioAuthorization authorization() const override { return AudioAuthorization::Denied; }
};

// Samples for the scripted backend.
namespace audio {
// A sine tone of `frequency` Hz and peak `amplitude` (0..32767), 16 kHz.
std::vector<int16_t> tone(double frequency, double seconds, int amplitude = 8000);
std::vector<int16_t> constant(int16_t value, double seconds);
// 16 kHz mono 16-bit PCM WAV; absent for anything else or a damaged file.
std::optional<std::vector<int16_t>> readWav(const std::filesystem::path& path, Error* error = nullptr);
std::vector<uint8_t> pcmBytes(std::span<const int16_t> samples);
std::vector<int16_t> samplesOf(std::span<const uint8_t> pcm);
}  // namespace audio

// Plays a script into every queue and tap made while it is set. Each queue plays the
// script from its start: one buffer every bufferBytes / 32000 s on the main run
// loop, the last one partly filled; after the end it delivers silence when
// `silenceAfterEnd`, else nothing.
class ScriptedAudioInputBackend : public AudioInputBackend {
 public:
  struct Script {
    std::vector<int16_t> samples;
    bool silenceAfterEnd = true;
    // Buffers a queue still delivers after stop() (a real queue may have one in flight).
    int buffersAfterStop = 0;
    // When set, every buffer is short: it holds only this many bytes.
    size_t filledBytesPerBuffer = 0;
  };

  ScriptedAudioInputBackend();
  void setScript(Script script);
  void setAuthorization(AudioAuthorization authorization);

  std::unique_ptr<AudioInputQueue> makeQueue(size_t bufferBytes, AudioInputQueue::BufferHandler handler,
                                             Error* error) override;
  std::unique_ptr<AudioEngineTap> installTap(size_t bufferFrames, AudioEngineTap::FrameHandler handler,
                                             Error* error) override;
  AudioAuthorization authorization() const override;

  // What happened so far.
  int queuesMade() const;
  int queuesRunning() const;
  int tapsRunning() const;
  size_t buffersDelivered() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform
