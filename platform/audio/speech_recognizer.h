// The speech recognizer. Linux has no system recognizer: this is a model with
// scripted results. A task takes audio through its request and reports on the main
// queue: the script's partial transcriptions as their audio arrives, then, once the
// request's audio has ended, the final transcription, or an error when no audio came.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace platform {

struct SpeechRecognitionResult {
  std::string bestTranscription;  // everything recognised so far
  bool isFinal = false;
};

// Audio for one recognition; appending after endAudio is ignored. Thread-safe.
class SpeechRecognitionRequest {
 public:
  bool shouldReportPartialResults = true;
  bool addsPunctuation = false;
  void appendPcm(std::span<const int16_t> samples);
  void appendFrames(std::span<const float> frames);
  void endAudio();
  bool audioEnded() const;
  size_t framesAppended() const;

 private:
  friend class SpeechRecognizer;
  mutable std::mutex mutex_;
  size_t frames_ = 0;
  bool ended_ = false;
  std::function<void()> onChange_;
};

class SpeechRecognizer {
 public:
  using ResultHandler = std::function<void(const std::optional<SpeechRecognitionResult>&, const std::optional<Error>&)>;
  struct Script {
    // (frames, text): after that many frames the partial transcription is text.
    std::vector<std::pair<size_t, std::string>> partials;
    std::string finalText;
  };

  explicit SpeechRecognizer(std::string localeIdentifier);
  const std::string& localeIdentifier() const { return locale_; }
  // Starts a task on the request; results arrive on the main queue.
  void recognitionTaskWithRequest(const std::shared_ptr<SpeechRecognitionRequest>& request, ResultHandler handler);

  static void setScriptForTesting(Script script);
  // Locales of every recognizer made, in order.
  static std::vector<std::string> madeForTesting();
  static void resetForTesting();

 private:
  std::string locale_;
};

}  // namespace platform
