// The cloud speech SDK recognizer: the device link's PCM pushed into the SDK's
// audio stream under continuous recognition. Every recognizing event replaces the
// partial text; a recognized sentence replaces it and is then kept by an empty
// append, so the next sentence does not overwrite it. The end stops the SDK,
// closes the stream and, once the SDK has delivered what it still had, reports
// one empty final. Chunks after the end are dropped.
//
// Settings: "cloudSpeech.subscriptionKey" (required), "cloudSpeech.region"
// (default "southeastasia"), "cloudSpeech.language" (default "zh-CN"). The key is
// never logged.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/cloud_speech_recognizer.h"
#include "voice/AudioAsrSuperService.h"

class MicrosoftAsrServices : public AudioAsrSuperService, public std::enable_shared_from_this<MicrosoftAsrServices> {
 public:
  static MicrosoftAsrServices& sharedMicrosoftAsrServices();

  void beginAsrRecognition() override;
  void endAsrRecognition() override;
  void pushAudioData(const std::vector<uint8_t>& pcm);
  void closeStream();

  static constexpr const char* kDefaultRegion = "southeastasia";
  static constexpr const char* kDefaultLanguage = "zh-CN";

  bool isRunning() const;
  void resetForTesting();

  MicrosoftAsrServices() = default;  // use the shared instance

 private:
  bool initConfig(uint64_t session);
  void readPcmDataFromBLE();
  static void report(const std::shared_ptr<AudioAsrSuperServiceDelegate>& target, const std::string& text,
                     AsrResultType type);

  mutable std::mutex mutex_;  // guards everything below; events arrive on the SDK's thread
  uint64_t session_ = 0;
  bool active_ = false;  // between a start and its end
  std::shared_ptr<AudioAsrSuperServiceDelegate> target_;  // the delegate of this input
  std::shared_ptr<platform::PushAudioInputStream> pushStream_;
  std::shared_ptr<platform::CloudSpeechRecognizer> recognizer_;
};
