// The system speech recognizer for engine type 0: partial transcriptions as
// replacing partials, and at the end the final transcription (as a replacing
// partial) followed by one empty final, once per voice input. Audio comes from the
// device link when the mouse sends its own, else from the default audio input
// through a tap on the audio engine.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/audio/audio_input.h"
#include "platform/audio/speech_recognizer.h"
#include "voice/AudioAsrSuperService.h"

class WLSystemAsrService : public AudioAsrSuperService, public std::enable_shared_from_this<WLSystemAsrService> {
 public:
  static WLSystemAsrService& sharedWLSystemAsrService();

  void beginAsrRecognition() override;
  void endAsrRecognition() override;

  // The tap's level on the scale of the device PCM level (it grows with loudness).
  static int32_t calculateVolumeFromBuffer(std::span<const float> frames);
  // Whether the speech recognizer has a model for the speech language (a test may
  // answer in its place).
  static bool isAvailable();
  static void setAvailableForTesting(bool available);
  static void clearAvailableForTesting();  // back to the model's answer
  std::string localeIdentifier() const;
  void resetForTesting();

  WLSystemAsrService() = default;  // use the shared instance

 private:
  void initEngine(uint64_t session);
  void readPcmDataFromBLE();
  void fromRowdata();
  void readAudioStreamFromMicphoneWith();
  void appendDevicePcm(const std::vector<uint8_t>& pcm);
  void onResult(uint64_t session, const std::optional<platform::SpeechRecognitionResult>& result,
                const std::optional<platform::Error>& error);
  void report(const std::string& text, AsrResultType type);

  mutable std::mutex mutex_;  // guards the request and the tap, used from the audio thread
  uint64_t session_ = 0;
  bool finalReported_ = true;
  std::string localeIdentifier_;
  std::unique_ptr<platform::SpeechRecognizer> speechRecognizer_;
  std::shared_ptr<platform::SpeechRecognitionRequest> recognitionRequest_;
  std::unique_ptr<platform::AudioEngineTap> audioEngine_;
};
