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
  std::weak_ptr<MicrosoftAsrServices> weak = weak_from_this();
  recognizer->addRecognizingEventHandler([weak, session](const platform::CloudSpeechResult& result) {
    auto self = weak.lock();
    if (!self) return;
    WL_LOG("识别中: %zu 字节", result.text.size());
    self->report(session, result.text, AsrResultTypeReplace);
  });
  recognizer->addRecognizedEventHandler([weak, session](const platform::CloudSpeechResult& result) {
    auto self = weak.lock();
    if (!self) return;
    if (result.reason != CloudSpeechRecognizer::kReasonRecognizedSpeech) {
      WL_LOG("未识别到任何内容");
      return;
    }
    WL_LOG("识别结束: %zu 字节", result.text.size());
    // The finished sentence replaces its partial, then stays when the next one starts.
    self->report(session, result.text, AsrResultTypeReplace);
    self->report(session, "", AsrResultTypeAppend);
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
  uint64_t session;
  std::shared_ptr<platform::CloudSpeechRecognizer> recognizer;
  std::shared_ptr<platform::PushAudioInputStream> stream;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_) return;  // ended twice
    active_ = false;
    session = session_;
    recognizer = std::move(recognizer_);
    stream = std::move(pushStream_);
  }
  WL_LOG("结束语音识别");
  if (!recognizer) {
    // Set-up failed: nothing recognises, the input ends now.
    report(session, "", AsrResultTypeFinal);
    return;
  }
  std::weak_ptr<MicrosoftAsrServices> weak = weak_from_this();
  recognizer->stopContinuousRecognition([weak, session, stream, recognizer] {
    if (stream) stream->close();
    if (auto self = weak.lock()) self->report(session, "", AsrResultTypeFinal);
  });
}

void MicrosoftAsrServices::report(uint64_t session, const std::string& text, AsrResultType type) {
  std::shared_ptr<AudioAsrSuperServiceDelegate> d;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session != session_) return;
    d = target_;
  }
  if (d) d->backAudioIdentificationText(text, type);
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
