#include "voice/MicrosoftAsrServices.h"

#include "platform/log.h"
#include "platform/settings.h"
#include "voice/AsrSupport.h"
#include "voice/WLAudioObjectManager.h"

using platform::CloudSpeechRecognizer;

MicrosoftAsrServices& MicrosoftAsrServices::sharedMicrosoftAsrServices() {
  static auto* instance = new std::shared_ptr<MicrosoftAsrServices>(std::make_shared<MicrosoftAsrServices>());
  return **instance;
}

bool MicrosoftAsrServices::isRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recognizer_ != nullptr;
}

void MicrosoftAsrServices::beginAsrRecognition() {
  uint64_t session;
  std::shared_ptr<platform::CloudSpeechRecognizer> old;
  std::shared_ptr<platform::PushAudioInputStream> oldStream;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session = ++session_;
    active_ = true;
    target_ = delagate;
    old = std::move(recognizer_);
    oldStream = std::move(pushStream_);
  }
  if (old) old->stopContinuousRecognition(nullptr);
  if (oldStream) oldStream->close();
  initConfig(session);
  readPcmDataFromBLE();
}

bool MicrosoftAsrServices::initConfig(uint64_t session) {
  auto& settings = platform::Settings::shared();
  platform::Error error;
  const auto key = settings.require("cloudSpeech.subscriptionKey", &error);
  const auto region = settings.string("cloudSpeech.region").value_or(kDefaultRegion);
  const auto language = settings.string("cloudSpeech.language").value_or(kDefaultLanguage);
  const auto configuration =
      key ? CloudSpeechRecognizer::makeConfiguration(*key, region, language, &error) : std::nullopt;
  if (!configuration) {
    WL_LOG("语音配置初始化失败");
    return false;
  }
  auto stream = CloudSpeechRecognizer::makePushStream(&error);
  if (!stream) {
    WL_LOG("推送音频流初始化失败");
    return false;
  }
  auto recognizer = CloudSpeechRecognizer::make(*configuration, stream, &error);
  if (!recognizer) {
    WL_LOG("语音识别器初始化失败");
    return false;
  }
  // Every event of this input goes to this input's delegate.
  std::shared_ptr<AudioAsrSuperServiceDelegate> target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target = target_;
  }
  recognizer->addRecognizingEventHandler([target](const platform::CloudSpeechResult& result) {
    WL_LOG("识别中: %zu 字节", result.text.size());
    report(target, result.text, AsrResultTypeReplace);
  });
  recognizer->addRecognizedEventHandler([target](const platform::CloudSpeechResult& result) {
    if (result.reason != CloudSpeechRecognizer::kReasonRecognizedSpeech) {
      WL_LOG("未识别到任何内容");
      return;
    }
    WL_LOG("识别结束: %zu 字节", result.text.size());
    // The finished sentence replaces its partial, then stays when the next one starts.
    report(target, result.text, AsrResultTypeReplace);
    report(target, "", AsrResultTypeAppend);
  });
  recognizer->addCanceledEventHandler([](const std::string& details) { WL_LOG("识别被取消: %s", details.c_str()); });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session != session_) return false;
    pushStream_ = stream;
    recognizer_ = recognizer;
  }
  recognizer->startContinuousRecognition();
  return true;
}

void MicrosoftAsrServices::readPcmDataFromBLE() {
  WL_LOG("mic ble");
  std::weak_ptr<MicrosoftAsrServices> weak = weak_from_this();
  AsrSupport::installDevicePcmConsumer([weak](const std::vector<uint8_t>& pcm, bool) {
    if (auto self = weak.lock()) self->pushAudioData(pcm);
  });
}

void MicrosoftAsrServices::pushAudioData(const std::vector<uint8_t>& pcm) {
  std::shared_ptr<platform::PushAudioInputStream> stream;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_) return;  // after the end: the recording is complete and the stream closed
    stream = pushStream_;
  }
  auto& recording = WLAudioObjectManager::sharedManager();
  recording.writePcmData(pcm);
  recording.isQuite(pcm);
  if (stream) stream->write(pcm);
}

void MicrosoftAsrServices::closeStream() {
  std::shared_ptr<platform::PushAudioInputStream> stream;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stream = pushStream_;
  }
  if (stream) stream->close();
}

void MicrosoftAsrServices::endAsrRecognition() {
  std::shared_ptr<platform::CloudSpeechRecognizer> recognizer;
  std::shared_ptr<platform::PushAudioInputStream> stream;
  std::shared_ptr<AudioAsrSuperServiceDelegate> target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_) return;  // ended twice
    active_ = false;
    recognizer = std::move(recognizer_);
    stream = std::move(pushStream_);
    target = std::move(target_);
  }
  WL_LOG("结束语音识别");
  if (!recognizer) {
    // Set-up failed: nothing recognises, the input ends now.
    report(target, "", AsrResultTypeFinal);
    return;
  }
  // The final follows what the SDK still delivers while it stops.
  recognizer->stopContinuousRecognition([stream, recognizer, target] {
    if (stream) stream->close();
    report(target, "", AsrResultTypeFinal);
  });
}

void MicrosoftAsrServices::report(const std::shared_ptr<AudioAsrSuperServiceDelegate>& target,
                                  const std::string& text, AsrResultType type) {
  if (target) target->backAudioIdentificationText(text, type);
}

void MicrosoftAsrServices::resetForTesting() {
  std::shared_ptr<platform::PushAudioInputStream> stream;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++session_;
    active_ = false;
    target_.reset();
    recognizer_.reset();
    stream = std::move(pushStream_);
  }
  if (stream) stream->close();
  delagate.reset();
}
