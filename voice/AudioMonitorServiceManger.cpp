#include "voice/AudioMonitorServiceManger.h"

#include "config/LanguageManger.h"
#include "config/WLHttpRequestManager.h"
#include "config/WLUserInfoData.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/settings.h"
#include "voice/AsrSupport.h"
#include "voice/MicrosoftAsrServices.h"
#include "voice/SpeechParsingManager.h"
#include "voice/WLAIUIWebApiAsrService.h"
#include "voice/WLASRTransferWebApiService.h"
#include "voice/WLActionManager.h"
#include "voice/WLAudioObjectManager.h"
#include "voice/WLSystemAsrService.h"
#include "voice/WLiFlyWebApiAsrService.h"

namespace {

// The delegate a recognizer gets for one voice input: it tags each report with that input.
class InputReports : public AudioAsrSuperServiceDelegate {
 public:
  InputReports(std::weak_ptr<AudioMonitorServiceManger> owner, uint64_t input) : owner_(std::move(owner)), input_(input) {}
  void backAudioIdentificationText(const std::string& text, AsrResultType type) override {
    if (auto o = owner_.lock()) o->backAudioIdentificationText(input_, text, type);
  }

 private:
  std::weak_ptr<AudioMonitorServiceManger> owner_;
  uint64_t input_;
};

// The shared recognizers as the shared pointers the coordinator keeps.
std::shared_ptr<AudioAsrSuperService> alias(AudioAsrSuperService& service) {
  return std::shared_ptr<AudioAsrSuperService>(std::shared_ptr<AudioAsrSuperService>{}, &service);
}

}  // namespace

AudioMonitorServiceManger& AudioMonitorServiceManger::sharedAudioMonitorServiceManger() {
  static auto* instance = new std::shared_ptr<AudioMonitorServiceManger>(std::make_shared<AudioMonitorServiceManger>());
  return **instance;
}

AudioMonitorServiceManger::AudioMonitorServiceManger() {
  spManager = &SpeechParsingManager::initWithNibName("SpeechParsingManager");
  spManager->block = [this](const std::string& text) {
    WLActionManager::copyAndPasteResult(text, isBluetooth, false);
  };
}

void AudioMonitorServiceManger::beginAsr() {
  startIndex = 0;
  if (finalTimer_) platform::MainQueue::cancel(finalTimer_);
  finalTimer_ = {};
  ++input_;
  running_ = true;
  ended_ = false;
  startSppeechRecognitionAction();
}

int AudioMonitorServiceManger::recognizerType() {
  const int type = AsrSupport::engineType();
  auto& settings = platform::Settings::shared();
  // An engine chosen in the settings is taken as it stands.
  if (type != 0 || WLSystemAsrService::isAvailable() || settings.integer("voice.engineType")) return type;
  if (!AsrSupport::dictationConfigured()) return type;
  if (!loggedNoSystemRecognizer_) {
    loggedNoSystemRecognizer_ = true;
    WL_LOG("no system speech recognizer: the language %s goes to the online dictation service",
           LanguageManger::sharedLanguageManger().audioLanguage().c_str());
  }
  return 1;
}

void AudioMonitorServiceManger::startSppeechRecognitionAction() {
  const int type = recognizerType();
  // The default roads: the system recognizer (none on this platform yet) and the online
  // dictation service, which needs its settings.
  notSetUp_ = (type == AsrSupport::kEngineSystem && !WLSystemAsrService::isAvailable()) ||
              (type == AsrSupport::kEngineDictation && !AsrSupport::dictationConfigured());
  switch (type) {
    case 0:
      asrService = alias(WLSystemAsrService::sharedWLSystemAsrService());
      WL_LOG("444");
      break;
    case 1:
      asrService = alias(WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService());
      WL_LOG("333");
      break;
    case AsrSupport::kEngineAiui:
      asrService = alias(WLAIUIWebApiAsrService::sharedWLAIUIWebApiAsrService());
      WL_LOG("222");
      break;
    case AsrSupport::kEngineTransferDictation:
    case AsrSupport::kEngineTransferAiui:
      asrService = alias(WLASRTransferAsrService::sharedWLASRTransferAsrService());
      break;
    case AsrSupport::kEngineCloudSpeech:
      asrService = alias(MicrosoftAsrServices::sharedMicrosoftAsrServices());
      break;
    default:
      break;
  }
  if (asrService) asrService->delagate = std::make_shared<InputReports>(weak_from_this(), input_);
  spManager->showWindow(keyType == 8 ? 0 : 1, false);
  WLAudioObjectManager::sharedManager().beginRecord();
  if (notSetUp_) {
    AsrSupport::logNotSetUp();
    spManager->setRpdText(AsrSupport::notSetUpNotice());
    return;
  }
  if (asrService) asrService->beginAsrRecognition();
}

void AudioMonitorServiceManger::endAsr() {
  if (!(keyType == 8 && LanguageManger::sharedLanguageManger().dialogMode())) spManager->hiden();
  if (asrService && !notSetUp_) asrService->endAsrRecognition();
  WLAudioObjectManager::sharedManager().endRecord();
  if (!running_ || ended_) return;
  ended_ = true;
  if (notSetUp_) {
    // Nothing was recognised: the notice is no text to act on.
    running_ = false;
    return;
  }
  std::weak_ptr<AudioMonitorServiceManger> weak = weak_from_this();
  const uint64_t input = input_;
  finalTimer_ = platform::MainQueue::postAfter(kFinalTimeout, [weak, input] {
    auto self = weak.lock();
    if (!self || input != self->input_ || !self->running_) return;
    WL_LOG("识别结果超时，按当前文本处理");
    self->finalTimer_ = {};
    self->finish();
  });
}

void AudioMonitorServiceManger::backAudioIdentificationText(uint64_t input, const std::string& text,
                                                           AsrResultType type) {
  std::weak_ptr<AudioMonitorServiceManger> weak = weak_from_this();
  platform::MainQueue::post([weak, input, text, type] {
    auto self = weak.lock();
    if (!self) return;
    if (input != self->input_ || !self->running_) {
      WL_LOG("忽略上一次语音输入的结果");
      return;
    }
    switch (type) {
      case AsrResultTypeReplace:
        self->spManager->setRplText(text);
        break;
      case AsrResultTypeAppend:
        self->spManager->setRpdText(text);
        break;
      case AsrResultTypeFinal:
        self->spManager->setRpdText(text);
        // A final before the release ends a connection, not the voice input.
        if (self->ended_) self->finish();
        break;
      default:
        break;
    }
  });
}

void AudioMonitorServiceManger::finish() {
  if (!running_) return;
  running_ = false;
  if (finalTimer_) platform::MainQueue::cancel(finalTimer_);
  finalTimer_ = {};
  beginTranslators();
  dealWithAsrResultWithasrResultType(AsrResultTypeFinal);
}

void AudioMonitorServiceManger::beginTranslators() {
  if (keyType == 8) spManager->beginTranslators();
}

void AudioMonitorServiceManger::dealWithAsrResultWithasrResultType(AsrResultType) {
  const std::string text = spManager->getOrResultStr();
  switch (keyType) {
    case 7: {
      const int64_t model = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->deviceNum();
      if ((model == 22 || model == 1058 || model == 2147) && pressType == 24) {
        if (text.empty()) WL_LOG("内容为空，不发送");
        else WLHttpRequestManager::sharedWLHttpRequestManager().sendMessageBots(text);
      } else {
        WLActionManager::copyAndPasteResult(text, isBluetooth, pressType == 24);
      }
      break;
    }
    case 16:
      WLActionManager::requestMatchingCmd(text);
      break;
    case 23:
      WLActionManager::copyAndPasteResult(text, isBluetooth, true);
      break;
    default:
      break;
  }
}

void AudioMonitorServiceManger::postNotification() {
  platform::NotificationCenter::defaultCenter().post("EvaluateJavaScriptNotification",
                                                     {{"message", spManager->getOrResultStr()}});
}

void AudioMonitorServiceManger::resetForTesting() {
  loggedNoSystemRecognizer_ = false;
  notSetUp_ = false;
  if (finalTimer_) platform::MainQueue::cancel(finalTimer_);
  finalTimer_ = {};
  ++input_;
  running_ = false;
  ended_ = false;
  asrService.reset();
  isBluetooth = false;
  pressType = 0;
  keyType = 0;
  spManager->block = [this](const std::string& text) {
    WLActionManager::copyAndPasteResult(text, isBluetooth, false);
  };
}
