#include "voice/WLSystemAsrService.h"

#include <atomic>
#include <cmath>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "device/ConnectionDataManager.h"
#include "foundation/WLAuthorizeManager.h"
#include "foundation/WLToastManager.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "voice/WLAudioObjectManager.h"
#include "voice/WLSpeechViewShow.h"

namespace {
std::mutex gAvailableMutex;
std::optional<bool> gAvailable;  // a test's word
}  // namespace

bool WLSystemAsrService::isAvailable() {
  {
    std::lock_guard<std::mutex> lock(gAvailableMutex);
    if (gAvailable) return *gAvailable;
  }
  return platform::SpeechRecognizer::isAvailableForLocale(LanguageManger::sharedLanguageManger().audioLanguage());
}

void WLSystemAsrService::setAvailableForTesting(bool available) {
  std::lock_guard<std::mutex> lock(gAvailableMutex);
  gAvailable = available;
}

void WLSystemAsrService::clearAvailableForTesting() {
  std::lock_guard<std::mutex> lock(gAvailableMutex);
  gAvailable.reset();
}

WLSystemAsrService& WLSystemAsrService::sharedWLSystemAsrService() {
  static auto* instance = new std::shared_ptr<WLSystemAsrService>(std::make_shared<WLSystemAsrService>());
  return **instance;
}

std::string WLSystemAsrService::localeIdentifier() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return localeIdentifier_;
}

void WLSystemAsrService::beginAsrRecognition() {
  if (!WLAuthorizeManager::checkSystemPermission(2)) {
    WLAuthorizeManager::openAuthWebView();
    return;
  }
  uint64_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session = ++session_;
  }
  initEngine(session);
  const auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  if (item->deviceConnectionMode() == 2) readPcmDataFromBLE();
  else if (item->devieType() == 6) fromRowdata();
  else readAudioStreamFromMicphoneWith();
}

void WLSystemAsrService::initEngine(uint64_t session) {
  const std::string locale = LanguageManger::sharedLanguageManger().audioLanguage();
  auto recognizer = std::make_unique<platform::SpeechRecognizer>(locale);
  auto request = std::make_shared<platform::SpeechRecognitionRequest>();
  request->shouldReportPartialResults = true;
  request->addsPunctuation = true;
  std::shared_ptr<platform::SpeechRecognitionRequest> old;
  std::unique_ptr<platform::AudioEngineTap> oldTap;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    localeIdentifier_ = locale;
    old = std::move(recognitionRequest_);
    oldTap = std::move(audioEngine_);
    recognitionRequest_ = request;
    speechRecognizer_ = std::move(recognizer);
    finalReported_ = false;
  }
  if (old) old->endAudio();
  if (oldTap) oldTap->stop();
  std::weak_ptr<WLSystemAsrService> weak = weak_from_this();
  speechRecognizer_->recognitionTaskWithRequest(
      request, [weak, session](const std::optional<platform::SpeechRecognitionResult>& result,
                               const std::optional<platform::Error>& error) {
        if (auto self = weak.lock()) self->onResult(session, result, error);
      });
}

void WLSystemAsrService::onResult(uint64_t session, const std::optional<platform::SpeechRecognitionResult>& result,
                                  const std::optional<platform::Error>& error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A task of an earlier voice input, or a second end: nothing more to report.
    if (session != session_ || finalReported_) return;
  }
  if (error || (result && result->isFinal)) {
    if (error) WL_LOG("---system rec error: %s", error->message.c_str());
    else WL_LOG("---system final text: %zu 字节", result->bestTranscription.size());
    endAsrRecognition();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finalReported_ = true;
    }
    // The final transcription replaces the last partial; the final itself is empty.
    if (result && !result->bestTranscription.empty()) report(result->bestTranscription, AsrResultTypeReplace);
    report("", AsrResultTypeFinal);
    return;
  }
  if (!result) return;
  WL_LOG("---content text: %zu 字节", result->bestTranscription.size());
  report(result->bestTranscription, AsrResultTypeReplace);
}

void WLSystemAsrService::report(const std::string& text, AsrResultType type) {
  if (auto d = delagate) d->backAudioIdentificationText(text, type);
}

void WLSystemAsrService::appendDevicePcm(const std::vector<uint8_t>& pcm) {
  std::shared_ptr<platform::SpeechRecognitionRequest> request;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    request = recognitionRequest_;
  }
  if (request) request->appendPcm(platform::audio::samplesOf(pcm));
  WLAudioObjectManager::sharedManager().isQuite(pcm);
}

void WLSystemAsrService::readPcmDataFromBLE() {
  std::weak_ptr<WLSystemAsrService> weak = weak_from_this();
  ConnectionDataManager::sharedConnectionDataManager().pcmAudioCallBack([weak](const std::vector<uint8_t>& pcm, bool) {
    if (auto self = weak.lock()) self->appendDevicePcm(pcm);
  });
}

void WLSystemAsrService::fromRowdata() { readPcmDataFromBLE(); }

void WLSystemAsrService::readAudioStreamFromMicphoneWith() {
  if (!WLAuthorizeManager::checkSystemPermission(1)) {
    WLAuthorizeManager::openAuthWebView();
    return;
  }
  std::weak_ptr<WLSystemAsrService> weak = weak_from_this();
  platform::Error error;
  auto tap = platform::AudioInput::installTap(
      1024,
      [weak](std::span<const float> frames, double) {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<platform::SpeechRecognitionRequest> request;
        {
          std::lock_guard<std::mutex> lock(self->mutex_);
          request = self->recognitionRequest_;
        }
        if (request) request->appendFrames(frames);
        WLSpeechViewShow::sharedWLSpeechViewShow().changeVolumeLevel(calculateVolumeFromBuffer(frames));
      },
      &error);
  if (!tap) {
    WL_LOG("暂无麦克风设备");
    WLToastManager::sharedWLToastManager().showText("无麦克风设备", 1);
    return;
  }
  if (!tap->start(&error)) {
    WL_LOG("音频引擎启动失败: %s", error.message.c_str());
    return;
  }
  WL_LOG("音频引擎启动成功，开始录制...");
  std::lock_guard<std::mutex> lock(mutex_);
  audioEngine_ = std::move(tap);
}

int32_t WLSystemAsrService::calculateVolumeFromBuffer(std::span<const float> frames) {
  if (frames.empty()) return INT32_MIN;
  float sum = 0;
  for (float f : frames) sum += f * f;
  const double meanSquare = sum / frames.size();
  if (meanSquare <= 0) return INT32_MIN;
  // The device level is 10·log10(Σs² ÷ bytes) over 16-bit samples: the same mean
  // square in full-scale units, halved per byte.
  return static_cast<int32_t>(std::trunc(10.0 * std::log10(meanSquare * 32768.0 * 32768.0 / 2.0)));
}

void WLSystemAsrService::endAsrRecognition() {
  WL_LOG("结束语音识别");
  std::shared_ptr<platform::SpeechRecognitionRequest> request;
  std::unique_ptr<platform::AudioEngineTap> tap;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    request = std::move(recognitionRequest_);
    tap = std::move(audioEngine_);
  }
  if (tap) tap->stop();
  if (request) request->endAudio();
}

void WLSystemAsrService::resetForTesting() {
  endAsrRecognition();
  std::lock_guard<std::mutex> lock(mutex_);
  ++session_;
  finalReported_ = true;
  delagate.reset();
}
