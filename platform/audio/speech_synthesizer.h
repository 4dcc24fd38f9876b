// Speech output. The shared synthesizer hands each utterance to its backend, which
// says it; utterances are said one after another in the order they were given.
// Without a backend the synthesizer is a model: it records what it was asked to say
// (tests read it back) and says nothing. The real backend (espeak-ng through the
// sound server) is in espeak_speech_synthesizer.h.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct Utterance {
  std::string text;
  std::string voiceLanguage;  // "en-US"
  double rate = 0.5;             // 0..1, 0.5 the default speaking rate
  double pitchMultiplier = 1.0;  // 0.5..2, 1 normal
  double volume = 1.0;           // 0..1
  bool operator==(const Utterance&) const = default;
};

class SpeechSynthesizerBackend {
 public:
  virtual ~SpeechSynthesizerBackend() = default;
  // Queues the utterance and returns at once; called from any thread.
  virtual void speak(const Utterance& utterance) = 0;
};

class SpeechSynthesizer {
 public:
  static SpeechSynthesizer& shared();
  void speak(Utterance utterance);
  // Null restores the model.
  void setBackend(std::shared_ptr<SpeechSynthesizerBackend> backend);
  std::shared_ptr<SpeechSynthesizerBackend> backend() const;
  // What the model was asked to say (nothing that went to a backend).
  std::vector<Utterance> spoken() const;
  // Clears the record and restores the model.
  void resetForTesting();

 private:
  mutable std::mutex mutex_;  // guards spoken_ and backend_
  std::vector<Utterance> spoken_;
  std::shared_ptr<SpeechSynthesizerBackend> backend_;
};

}  // namespace platform
