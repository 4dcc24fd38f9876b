#include "platform/audio/speech_synthesizer.h"

namespace platform {

SpeechSynthesizer& SpeechSynthesizer::shared() {
  static SpeechSynthesizer* synthesizer = new SpeechSynthesizer();
  return *synthesizer;
}

void SpeechSynthesizer::speak(Utterance utterance) {
  std::shared_ptr<SpeechSynthesizerBackend> backend;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!backend_) {
      spoken_.push_back(std::move(utterance));
      return;
    }
    backend = backend_;
  }
  backend->speak(utterance);
}

void SpeechSynthesizer::setBackend(std::shared_ptr<SpeechSynthesizerBackend> backend) {
  std::shared_ptr<SpeechSynthesizerBackend> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old = std::move(backend_);
    backend_ = std::move(backend);
  }
  // `old` goes here, outside the lock: a backend's end may wait for its worker.
}

std::shared_ptr<SpeechSynthesizerBackend> SpeechSynthesizer::backend() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return backend_;
}

std::vector<Utterance> SpeechSynthesizer::spoken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return spoken_;
}

void SpeechSynthesizer::resetForTesting() {
  setBackend(nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  spoken_.clear();
}

}  // namespace platform
