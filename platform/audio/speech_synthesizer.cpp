#include "platform/audio/speech_synthesizer.h"

namespace platform {

SpeechSynthesizer& SpeechSynthesizer::shared() {
  static SpeechSynthesizer* synthesizer = new SpeechSynthesizer();
  return *synthesizer;
}

void SpeechSynthesizer::speak(Utterance utterance) {
  std::lock_guard<std::mutex> lock(mutex_);
  spoken_.push_back(std::move(utterance));
}

std::vector<Utterance> SpeechSynthesizer::spoken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return spoken_;
}

void SpeechSynthesizer::resetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  spoken_.clear();
}

}  // namespace platform
