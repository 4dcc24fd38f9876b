// Microphone capture of one voice input: the default audio input in 1280-byte
// chunks (40 ms of 16 kHz mono signed 16-bit PCM), three buffers in flight. Chunks
// reach the callback on the audio thread. A stopped capture is never started again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/audio_input.h"

class WLAudioQueueCapture {
 public:
  using Block = std::function<void(const std::vector<uint8_t>& pcm)>;
  static constexpr size_t kBufferBytes = 1280;

  // Checks the microphone permission (the permission page opens when it is
  // missing) and configures the queue; the capture is made in either case.
  WLAudioQueueCapture();
  ~WLAudioQueueCapture();

  void startRecordWithBlock(Block block);
  void stopRecord();
  bool isRecording() const { return isRecording_.load(); }

  // One filled buffer from the queue (audio thread): padded to 1280 bytes and
  // handed on while recording; after the stop exactly one more gets through.
  void processAudioBuffer(const platform::AudioBuffer& buffer);
  int32_t isQuite(const std::vector<uint8_t>& pcm);

 private:
  void cgreateConfig();

  std::unique_ptr<platform::AudioInputQueue> audioQueue_;
  std::atomic<bool> isRecording_{false};
  std::atomic<int> afterStop_{0};
  mutable std::mutex blockMutex_;  // guards block_, shared with the audio thread
  Block block_;
  bool disposed_ = false;
};
