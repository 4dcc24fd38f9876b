// The recording file of every voice input ("Documents/Audio/<time stamp>.wav",
// 16 kHz mono 16-bit) and the level of each PCM chunk for the overlay.
// beginRecord and endRecord run on the main thread; writePcmData and isQuite on
// the thread that delivers the PCM, so the file state is guarded. The disk is never
// touched on the caller's thread after beginRecord: PCM is gathered into blocks of
// kFlushBytes that a serial writer on the global queue appends (a crash loses at
// most the last block); endRecord hands it the rest, the header and the sync, so
// the release of the key never waits on the disk. A new recording of the same name
// (the same second) replaces the file; the earlier writer only completes its own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "foundation/WLSanboxFileManager.h"
#include "platform/json.h"

class WLAudioObjectManagerDelegate {
 public:
  virtual ~WLAudioObjectManagerDelegate() = default;
  virtual void getAudioDecibelValue(int32_t value) {}
  virtual void hideMicrophoneLevel() {}
};

class WLAudioObjectManager {
 public:
  static WLAudioObjectManager& sharedManager();

  void beginRecord();
  void writePcmData(std::span<const uint8_t> pcm);
  void endRecord();
  // Waits until the last completed recording is whole and synced on disk.
  void finishPendingWrites();
  static constexpr size_t kFlushBytes = 32000;  // one second
  // What a WAV file's 32-bit sizes can count; audio beyond it is not written (the
  // recording of a key that is never released stops growing there).
  static constexpr uint64_t kMaxPcmBytes = (UINT32_MAX - 36) & ~uint64_t{1};
  // The chunk's level, also shown on the overlay; 0 without a chunk.
  int32_t isQuite(const std::vector<uint8_t>* pcm);
  int32_t isQuite(const std::vector<uint8_t>& pcm) { return isQuite(&pcm); }
  int32_t isQuite(std::span<const uint8_t> pcm);

  static platform::json GetAudioRecorderSettingDictWithChannelNum(int channels);
  // Whole seconds of the WAV file at the path as text ("%.f"); "0" when unreadable.
  static std::string getAudioDurationWithFilePath(const std::string& path);
  void endAudioLevelCheck();
  // 10 × log10(sum of squared samples ÷ byte length), truncated; INT32_MIN for silence.
  static int32_t levelOf(std::span<const uint8_t> pcm);
  // The 44-byte header for n PCM bytes.
  static std::vector<uint8_t> wavHeader(uint32_t pcmBytes, int channels = 1);

  std::string createTime() const;
  std::string fileName() const;
  std::string filePath() const;
  std::weak_ptr<WLAudioObjectManagerDelegate> delegate;

  void resetForTesting();
  void setMaxPcmBytesForTesting(uint64_t bytes);

 private:
  WLAudioObjectManager() = default;
  struct Writer;
  // Gives the writer a block; returns an emptied earlier block to fill next, if any.
  static std::vector<uint8_t> enqueue(const std::shared_ptr<Writer>& w, std::vector<uint8_t> block, bool last);
  static void runWriter(const std::shared_ptr<Writer>& w);
  static void complete(Writer& w);
  static void await(const std::shared_ptr<Writer>& w);

  mutable std::mutex mutex_;  // guards everything below
  std::string createTime_;
  std::string fileName_;
  std::string filePath_;
  std::shared_ptr<Writer> writer_;  // none before beginRecord and after endRecord
  uint64_t pcmBytes_ = 0;  // taken since beginRecord
  std::vector<uint8_t> unflushed_;
  std::shared_ptr<Writer> lastWriter_;  // of the last recording
  bool droppedAfterEnd_ = false;
  bool full_ = false;
  uint64_t maxPcmBytes_ = kMaxPcmBytes;
};
