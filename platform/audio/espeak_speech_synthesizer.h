// Speech output through espeak-ng, played on the sound server (PulseAudio, or
// PipeWire's PulseAudio server).
//
// speak() queues the utterance and returns; a worker thread of the backend's own
// synthesizes each utterance in turn into 16-bit mono PCM and plays it to the
// default sink, the next one starting once the last has drained. The utterance's
// language picks the voice: "zh-*" Mandarin, else the whole tag ("en-US", "pt-BR"),
// else its language part ("fr-FR" -> "fr"); anything else is spoken in American
// English, with a log line. A sound server that is missing or goes away costs the
// utterance it was to play, with a logged error; the next one tries again.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/pulse_audio_input.h"
#include "platform/audio/speech_synthesizer.h"
#include "platform/error.h"

namespace platform {

class EspeakSpeechSynthesizer : public SpeechSynthesizerBackend {
 public:
  // A backend on espeak-ng's voice data in `voiceData` (empty: the installed data).
  // Absent, with the error filled, when the folder holds no voice data or the library
  // does not load. The library is loaded and the engine started when the first
  // utterance is synthesized; a start that fails then is logged once and nothing is
  // spoken. The library has one global state: every backend shares the data of the
  // first one made.
  static std::shared_ptr<EspeakSpeechSynthesizer> make(const std::filesystem::path& voiceData = {},
                                                       Error* error = nullptr);
  // Drops what is queued, cuts the utterance playing and joins the worker.
  ~EspeakSpeechSynthesizer() override;

  void speak(const Utterance& utterance) override;
  // Nothing queued, nothing being synthesized or played.
  bool isIdle() const;
  bool waitUntilIdle(std::chrono::milliseconds timeout) const;

  // espeak-ng's settings for an utterance: rate 0..0.5..1 -> 80..175..450 words per
  // minute, pitch multiplier 0.5..1..2 -> pitch 0..50..100, volume 0..1 -> 0..100.
  struct Parameters {
    int wordsPerMinute;
    int pitch;
    int volume;
    bool operator==(const Parameters&) const = default;
  };
  static Parameters parametersFor(const Utterance& utterance);

  struct Speech {
    std::vector<int16_t> samples;  // mono
    int sampleRate = 0;
    std::string voice;  // the voice's language, e.g. "en-us", "cmn"
  };
  // What the worker plays for the utterance, synthesized on the caller's thread.
  Speech synthesize(const Utterance& utterance);

  const std::filesystem::path& voiceData() const { return voiceData_; }

  struct Worker;

 private:
  explicit EspeakSpeechSynthesizer(std::filesystem::path voiceData);
  std::filesystem::path voiceData_;
  std::shared_ptr<Worker> worker_;
};

// The program's choice at start: the espeak-ng backend on the shared synthesizer when
// a sound server answers and the voice data loads, else the model (nothing is
// spoken); logs which once. The first form asks the server itself; the second takes
// what the microphone's installer found.
void installSystemSpeechSynthesizer(const std::filesystem::path& voiceData = {});
void installSystemSpeechSynthesizer(const PulseAudioInputBackend::ServerInfo& server,
                                    const std::filesystem::path& voiceData = {});

}  // namespace platform
