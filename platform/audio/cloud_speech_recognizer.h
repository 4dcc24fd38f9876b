// The cloud speech SDK: a speech configuration from a subscription key and a
// region, a push audio stream, and continuous recognition with recognizing,
// recognized and canceled events. The SDK is not available on Linux: this is a
// model with scripted events. Events run on the SDK's own thread, in order, once
// the audio they follow has been written; stopping runs the events of the audio
// written so far, then the stop's completion, on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace platform {

struct SpeechConfiguration {
  std::string subscriptionKey;
  std::string region;
  std::string speechRecognitionLanguage;
};

class CloudSpeechRecognizer;

// Audio for one recognizer: 16 kHz mono signed 16-bit PCM. Writes after close are
// ignored. Thread-safe.
class PushAudioInputStream {
 public:
  void write(std::span<const uint8_t> pcm);
  void close();
  bool isClosed() const;
  size_t bytesWritten() const;

  struct State;
  PushAudioInputStream();

 private:
  friend class CloudSpeechRecognizer;
  std::shared_ptr<State> state_;
};

struct CloudSpeechResult {
  std::string text;
  int reason = 0;  // kReasonRecognizedSpeech for recognised speech
};

class CloudSpeechRecognizer {
 public:
  static constexpr int kReasonNoMatch = 0;
  static constexpr int kReasonRecognizedSpeech = 3;
  using ResultHandler = std::function<void(const CloudSpeechResult& result)>;
  using CanceledHandler = std::function<void(const std::string& errorDetails)>;

  // Absent (error filled) for an empty key, region or language.
  static std::optional<SpeechConfiguration> makeConfiguration(const std::string& subscriptionKey,
                                                              const std::string& region, const std::string& language,
                                                              Error* error = nullptr);
  static std::shared_ptr<PushAudioInputStream> makePushStream(Error* error = nullptr);
  static std::shared_ptr<CloudSpeechRecognizer> make(const SpeechConfiguration& configuration,
                                                     std::shared_ptr<PushAudioInputStream> stream,
                                                     Error* error = nullptr);
  ~CloudSpeechRecognizer();

  void addRecognizingEventHandler(ResultHandler handler);
  void addRecognizedEventHandler(ResultHandler handler);
  void addCanceledEventHandler(CanceledHandler handler);
  void startContinuousRecognition();
  // `stopped` runs on the SDK's thread after the events of the audio written so far.
  void stopContinuousRecognition(std::function<void()> stopped);

  // Whether the caller runs on the SDK's event thread.
  static bool isSdkThread();

  struct Script {
    enum class Kind { Recognizing, Recognized, Canceled };
    struct Event {
      size_t afterBytes;  // fires once this much audio was written; kAtStop fires at the stop
      Kind kind;
      std::string text;  // the result's text, or the cancellation's error details
      int reason = kReasonRecognizedSpeech;
    };
    static constexpr size_t kAtStop = std::numeric_limits<size_t>::max();
    std::vector<Event> events;
    enum class Fail { None, Configuration, Stream, Recognizer } fail = Fail::None;
  };
  static void setScriptForTesting(Script script);
  // The SDK calls in order: "configuration <region> <language>", "stream",
  // "recognizer", "handlers <n>", "start", "write <bytes>", "stop", "close"
  // (a write after the close is "write after close").
  static std::vector<std::string> callsForTesting();
  static void resetForTesting();

  struct State;

 private:
  CloudSpeechRecognizer() = default;
  std::shared_ptr<State> state_;
};

}  // namespace platform
