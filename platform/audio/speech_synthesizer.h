// Speech output. There is no system speech synthesizer in this build: the model
// records what it was asked to say (tests read it back) and says nothing.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct Utterance {
  std::string text;
  std::string voiceLanguage;  // "en-US"
  double rate = 0.5;
  double pitchMultiplier = 1.0;
  double volume = 1.0;
  bool operator==(const Utterance&) const = default;
};

class SpeechSynthesizer {
 public:
  static SpeechSynthesizer& shared();
  void speak(Utterance utterance);
  std::vector<Utterance> spoken() const;
  void resetForTesting();

 private:
  mutable std::mutex mutex_;
  std::vector<Utterance> spoken_;
};

}  // namespace platform
