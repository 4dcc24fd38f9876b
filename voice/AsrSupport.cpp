#include "voice/AsrSupport.h"

#include <cctype>
#include <cstdio>
#include <mutex>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "device/ConnectionDataManager.h"
#include "foundation/PLWLocalizedString.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "voice/WLAudioObjectManager.h"

namespace AsrSupport {

namespace {

std::mutex gInstallerMutex;
std::function<void(PcmConsumer)> gInstaller;

}  // namespace

int engineType() {
  if (const auto chosen = platform::Settings::shared().integer("voice.engineType")) {
    if (*chosen >= kEngineSystem && *chosen <= kEngineTransferAiui) return static_cast<int>(*chosen);
    WL_LOG("voice.engineType 无效，按语言选择识别引擎");
  }
  return LanguageManger::sharedLanguageManger().getASRLanguageType();
}

bool dictationConfigured() {
  auto& settings = platform::Settings::shared();
  for (const char* key : {"dictation.host", "dictation.appId", "dictation.apiKey", "dictation.apiSecret"})
    if (!settings.string(key)) return false;
  return true;
}

std::string notSetUpNotice() { return PLWLocalizedString::plwAppLocalizedString(kNotSetUpText); }

void logNotSetUp() {
  WL_LOG("speech recognition is not set up: no recognizer for the language %s and no online dictation service "
         "(dictation.host, dictation.appId, dictation.apiKey, dictation.apiSecret in %s)",
         LanguageManger::sharedLanguageManger().audioLanguage().c_str(),
         (platform::AppPaths::configDir() / "orvane.json").c_str());
}

void installDevicePcmConsumer(PcmConsumer consumer) {
  std::function<void(PcmConsumer)> installer;
  {
    std::lock_guard<std::mutex> lock(gInstallerMutex);
    installer = gInstaller;
  }
  if (installer) installer(std::move(consumer));
  else ConnectionDataManager::sharedConnectionDataManager().pcmAudioCallBack(std::move(consumer));
}

void setDevicePcmInstallerForTesting(std::function<void(PcmConsumer)> installer) {
  std::lock_guard<std::mutex> lock(gInstallerMutex);
  gInstaller = std::move(installer);
}

bool audioFromDevice() {
  const auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  return item && (item->deviceConnectionMode() == 2 || item->devieType() == 6);
}

void AudioSource::open() { setOpen(true); }

void AudioSource::close() { setOpen(false); }

void AudioSource::setOpen(bool open) {
  std::unique_ptr<WLAudioQueueCapture> capture;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = open;
    capture = std::move(capture_);
  }
  if (capture) capture->stopRecord();
}

void AudioSource::start(bool fromDevice, const Chunk& chunk) {
  std::unique_ptr<WLAudioQueueCapture> stopped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return;
    if (fromDevice) {
      stopped = std::move(capture_);
    } else if (!capture_) {
      capture_ = std::make_unique<WLAudioQueueCapture>();
      capture_->startRecordWithBlock(chunk);
    }
  }
  if (stopped) stopped->stopRecord();
  if (fromDevice) installDevicePcmConsumer([chunk](const std::vector<uint8_t>& pcm, bool) { chunk(pcm); });
}

void recordPcm(std::span<const uint8_t> pcm) {
  auto& recording = WLAudioObjectManager::sharedManager();
  recording.writePcmData(pcm);
  recording.isQuite(pcm);
}

std::string queryEncode(const std::string& text) { return platform::percentEncode(text, "!$&'()*+,-./:;=?@_~"); }

std::string queryValueEncode(const std::string& text) { return platform::percentEncode(text, "-._~"); }

}  // namespace AsrSupport
