// The speech recognizer. A task takes audio through its request and reports on the
// main queue: partial transcriptions as the audio is recognised, then, once the
// request's audio has ended, the final transcription, or an error when no audio came.
// The engine behind it is a backend: PocketSphinx with a model for the locale, or a
// model with scripted results in tests.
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

namespace platform {

struct SpeechRecognitionResult {
  std::string bestTranscription;  // everything recognised so far
  bool isFinal = false;
};

// Audio for one recognition, 16 kHz mono; appending after endAudio is ignored.
// Samples are handed on to the task's consumer as they come. Thread-safe.
class SpeechRecognitionRequest {
 public:
  bool shouldReportPartialResults = true;
  bool addsPunctuation = false;
  void appendPcm(std::span<const int16_t> samples);
  // Float frames in [-1, 1], converted to 16-bit samples.
  void appendFrames(std::span<const float> frames);
  void endAudio();
  bool audioEnded() const;
  size_t framesAppended() const;

  // Set by the task: samples as they arrive, and a note after every change.
  using SampleConsumer = std::function<void(std::span<const int16_t>)>;
  void attach(SampleConsumer consumer, std::function<void()> onChange);

 private:
  mutable std::mutex mutex_;
  size_t frames_ = 0;
  bool ended_ = false;
  SampleConsumer consumer_;
  std::function<void()> onChange_;
};

// The files of one PocketSphinx model.
struct SpeechModel {
  std::string locale;                   // normalised: "en-us"
  std::filesystem::path acousticModel;  // a folder (mdef, means, variances, ...)
  std::filesystem::path languageModel;
  std::filesystem::path dictionary;
};

class SpeechRecognizer {
 public:
  using ResultHandler = std::function<void(const std::optional<SpeechRecognitionResult>&, const std::optional<Error>&)>;
  struct Script {
    // (frames, text): after that many frames the partial transcription is text.
    std::vector<std::pair<size_t, std::string>> partials;
    std::string finalText;
  };

  // Recognises audio for the locale.
  class Backend {
   public:
    virtual ~Backend() = default;
    virtual bool supportsLocale(const std::string& localeIdentifier) = 0;
    virtual void start(const std::string& localeIdentifier, const std::shared_ptr<SpeechRecognitionRequest>& request,
                       ResultHandler handler) = 0;
  };

  explicit SpeechRecognizer(std::string localeIdentifier);
  const std::string& localeIdentifier() const { return locale_; }
  // Whether a model for the locale is there (the files, or the test double's word).
  static bool isAvailableForLocale(const std::string& localeIdentifier);
  // Starts a task on the request; results arrive on the main queue.
  void recognitionTaskWithRequest(const std::shared_ptr<SpeechRecognitionRequest>& request, ResultHandler handler);

  // The model for a locale: the folder of the "speech.modelPath" setting for the locale
  // of "speech.modelLanguage" (default en-US), else the packaged English model.
  static std::optional<SpeechModel> modelForLocale(const std::string& localeIdentifier);
  // "en_US", "en-us" and "EN-US" name one locale.
  static std::string normalisedLocale(const std::string& localeIdentifier);

  // PocketSphinx; the default outside tests.
  static std::shared_ptr<Backend> pocketSphinxBackend();
  // Installs the backend for every recognizer made from now on (nullptr: PocketSphinx).
  static void setBackend(std::shared_ptr<Backend> backend);

  // Installs the scripted model as the backend, with this script.
  static void setScriptForTesting(Script script);
  // Locales of every recognizer made, in order.
  static std::vector<std::string> madeForTesting();
  // Back to the scripted model with no script.
  static void resetForTesting();
  // Where the packaged English model is looked for (empty: the Debian path).
  static void setPackagedModelDirForTesting(const std::filesystem::path& dir);

  // A model whose decoder failed to load: logged once, then not offered again.
  static void markBroken(const SpeechModel& model, const std::string& why);

 private:
  std::string locale_;
  std::shared_ptr<Backend> backend_;
};

}  // namespace platform
