#include "voice/WLSpeechViewShow.h"

#include "config/LanguageManger.h"

WLSpeechViewShow& WLSpeechViewShow::sharedWLSpeechViewShow() {
  static WLSpeechViewShow* view = new WLSpeechViewShow();
  return *view;
}

void WLSpeechViewShow::onMain(platform::Task task) {
  if (platform::MainQueue::isMainThread()) task();
  else platform::MainQueue::post(std::move(task));
}

std::string WLSpeechViewShow::volumeImageName(int32_t level) {
  if (level <= 20) return "vol_0";
  return "vol_" + std::to_string(level / 10);
}

std::string WLSpeechViewShow::iconImageName(uint64_t kind) {
  switch (kind) {
    case 0: return "icon_spee";
    case 1: return "icon_sousuos";
    case 2: return "icon_tran";
    default: return "";
  }
}

std::string WLSpeechViewShow::promptText(uint64_t kind) {
  auto& languages = LanguageManger::sharedLanguageManger();
  switch (kind) {
    case 0: return languages.getLanguageName(2, languages.audioLanguage());
    case 1: return languages.codeName("语音搜索");
    case 2: return languages.codeName("语音翻译");
    default: return "";
  }
}

void WLSpeechViewShow::showSpeechView(uint64_t kind) {
  tipImage_ = iconImageName(kind);
  tipText_ = promptText(kind);
  if (timer) platform::MainQueue::cancel(timer);
  timer = {};
  shown_ = true;
}

void WLSpeechViewShow::showSpeechView(const std::string& text, int64_t, int32_t) {
  onMain([this, text] {
    if (timer) platform::MainQueue::cancel(timer);
    timer = {};
    tipImage_ = "SpeechLeft";
    tipText_ = text;
    shown_ = true;
  });
}

void WLSpeechViewShow::changeVolumeLevel(int32_t level) {
  std::string name = volumeImageName(level);
  onMain([this, name = std::move(name)] { volumeImage_ = name; });
}

void WLSpeechViewShow::scheduleHide(double delay) {
  if (timer) platform::MainQueue::cancel(timer);
  timer = platform::MainQueue::postAfter(delay, [this] { dismiss(); });
}

void WLSpeechViewShow::dismissWithFinishString(const std::string& text, double delayTime) {
  onMain([this, text, delayTime] {
    if (text.empty()) return dismiss();
    tipText_ = text;
    scheduleHide(delayTime);
  });
}

void WLSpeechViewShow::dismissSpeechView() {
  onMain([this] { dismiss(); });
}

void WLSpeechViewShow::dismissSpeechView(double delay) {
  onMain([this, delay] { scheduleHide(delay); });
}

void WLSpeechViewShow::dismiss() {
  if (timer) platform::MainQueue::cancel(timer);
  timer = {};
  shown_ = false;
}

void WLSpeechViewShow::changePromptString(const std::string& text) {
  onMain([this, text] { tipText_ = text; });
}

void WLSpeechViewShow::changePromptImgByType(int64_t) {
  onMain([this] { tipImage_ = "SpeechLeft"; });
}

bool WLSpeechViewShow::isShown() const { return shown_; }
std::string WLSpeechViewShow::tipImageName() const { return tipImage_; }
std::string WLSpeechViewShow::tipText() const { return tipText_; }
std::string WLSpeechViewShow::volumeImage() const { return volumeImage_; }
bool WLSpeechViewShow::hasPendingHide() const { return static_cast<bool>(timer); }

void WLSpeechViewShow::resetForTesting() {
  timer = {};
  shown_ = false;
  tipImage_.clear();
  tipText_.clear();
  volumeImage_.clear();
}
