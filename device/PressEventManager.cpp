#include "device/PressEventManager.h"

#include "config/DeviceConfigManger.h"
#include "config/StatisticManager.h"
#include "config/WLUserInfoData.h"
#include "device/MKeyManager.h"
#include "foundation/PLWLocalizedString.h"
#include "foundation/StringExt.h"
#include "foundation/WLAuthorizeManager.h"
#include "foundation/WLToastManager.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "platform/ui/workspace.h"

namespace {

int64_t modelNumber() { return WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->deviceNum(); }

bool isOneOf(int64_t v, std::initializer_list<int64_t> set) {
  for (int64_t s : set) {
    if (v == s) return true;
  }
  return false;
}

int32_t remapped(int32_t code) {
  switch (code) {
    case 23: return 27;
    case 24: return 28;
    case 25: return 21;
    case 26: return 22;
    case 41: return 43;
    case 42: return 52;
    default: return code;
  }
}

}  // namespace

PressEventManager& PressEventManager::sharedPressEventManager() {
  static PressEventManager* shared = new PressEventManager();
  return *shared;
}

std::shared_ptr<PressEventManager> PressEventManager::handler() {
  return std::shared_ptr<PressEventManager>(&sharedPressEventManager(), [](PressEventManager*) {});
}

void PressEventManager::resetForTesting() {
  auto voice = voice_;
  auto actions = actions_;
  *this = PressEventManager();
  voice_ = voice;
  actions_ = actions;
}

void PressEventManager::pressEventHandle(int32_t code) {
  int64_t model = modelNumber();
  pressType_ = isOneOf(model, {265, 281, 295}) ? remapped(code) : code;
  switch (pressType_) {
    case 21:
    case 23:
    case 25:
      startSpeechRecognition(code);
      break;
    case 22:
    case 24:
    case 26:
      endAsr();
      break;
    case 27:
      mKeyLongStart();
      break;
    case 28:
      mKeyStop();
      break;
    case 31:
      if (isOneOf(model, {292, 2162, 2163})) {
        showHint("长按说话，松开将语言转录为文字");
      } else {
        startSpeechRecognition(code);
      }
      break;
    case 32:
      if (isOneOf(model, {292, 2162, 2163})) {
        showHint("长按说话，松开将语言转录为文字");
      } else {
        endAsr();
      }
      break;
    case 41:
      if (isOneOf(model, {22, 1058, 2147})) {
        if (actions_) actions_->simulateCombinationKeyEvent();
      } else {
        aiShortAction();
      }
      break;
    case 42:
      if (isOneOf(model, {2162, 2163})) {
        showHint("长按说话，松开翻译成指定外语");
      } else {
        transShortAction();
      }
      break;
    case 43:
      mKeyShort();
      break;
    default:
      break;
  }
}

void PressEventManager::showHint(const char* key) {
  WLToastManager::sharedWLToastManager().showText(PLWLocalizedString::plwAppLocalizedString(key), 2);
}

void PressEventManager::startSpeechRecognition(int32_t code) {
  auto& keys = MKeyManager::sharedMKeyManager();
  switch (code) {
    case 21: keyType_ = keys.voiceKeyLong(); break;
    case 23: keyType_ = keys.aiKeyLong(); break;
    case 25: keyType_ = keys.trKeyLong(); break;
    case 31: keyType_ = keys.voiceKeyShort(); break;
    default: return;
  }
  beginAsr();
}

void PressEventManager::beginAsr() {
  if (hadStart_) {
    WL_LOG("已有1个语音引擎识别中，本个识别取消");
    return;
  }
  double now = platform::Clock::unixNow();
  if (startTime_ > 0) {
    double previous = startTime_;
    startTime_ = now;
    if (now - previous < 1.0) return;
  }
  startTime_ = now;
  hadStart_ = true;
  startBluetooth_ = isBluetooth_;
  if (voice_) {
    voice_->showSpeechView(keyType_ == 16 ? 1 : keyType_ == 8 ? 2 : 0);
    voice_->setPressType(pressType_);
    voice_->setIsBluetooth(isBluetooth_);
    voice_->setKeyType(keyType_);
    voice_->beginAsr();
  }
  startTimeStr_ = StringExt::wl_getCurrentDateString();
  WL_LOG("开始时间==%s", startTimeStr_.c_str());
}

void PressEventManager::endAsr() {
  if (voice_) {
    if (hadStart_) {
      voice_->dismissWithFinishString(PLWLocalizedString::plwAppLocalizedString("处理中..."));
    } else {
      voice_->dismissSpeechView();
    }
  }
  hadStart_ = false;
  if (voice_) {
    voice_->setPressType(pressType_);
    voice_->endAsr();
  }
  functionStatistics();
}

void PressEventManager::linkDropped(bool bluetooth) {
  if (!hadStart_ || startBluetooth_ != bluetooth) return;
  WL_LOG("voice input ended: its link went away");
  endAsr();
}

void PressEventManager::aiShortAction() { oneClickOperation(MKeyManager::sharedMKeyManager().aiKeyShort()); }

void PressEventManager::transShortAction() { oneClickOperation(MKeyManager::sharedMKeyManager().trKeyShort()); }

void PressEventManager::mKeyShort() { oneClickOperation(MKeyManager::sharedMKeyManager().mKeyShort()); }

void PressEventManager::mKeyLongStart() {
  auto& keys = MKeyManager::sharedMKeyManager();
  if (DeviceConfigManger::sharedDeviceConfigManger().isKeyShortClick()) {
    keyType_ = keys.mKeyLong();
    beginAsr();
    return;
  }
  keyType_ = keys.mKeyShort();
  if (isOneOf(keyType_, {7, 8, 16})) {
    beginAsr();
  } else if (keyType_ == 9) {
    transAction();
  }
}

void PressEventManager::mKeyStop() {
  if (DeviceConfigManger::sharedDeviceConfigManger().isKeyShortClick()) {
    endAsr();
    return;
  }
  int32_t function = MKeyManager::sharedMKeyManager().mKeyShort();
  if (function != 9) oneClickOperation(function);
  if (isOneOf(function, {11, 12, 17, 18, 19})) {
    startTimeStr_ = StringExt::wl_getCurrentDateString();
    functionStatistics();
  }
}

void PressEventManager::transAction() {
  if (!WLAuthorizeManager::checkSystemPermission(4)) WLAuthorizeManager::openAuthWebView();
  if (actions_) actions_->showScreenRegionSelector();
}

void PressEventManager::oneClickOperation(int32_t function) {
  auto& workspace = platform::ui::Workspace::shared();
  switch (function) {
    case -1:
    case 9:
      transAction();
      break;
    case 7:
    case 8:
    case 16:
      endAsr();
      break;
    case 11:
      if (actions_) actions_->sendEnterWithKeyBoard();
      break;
    case 12:
      if (actions_) actions_->sendDelWithKeyBoard();
      break;
    case 17: {
      const char* key = DeviceConfigManger::sharedDeviceConfigManger().mKeyGoogleEngine() ? "search.alternativeHomePage"
                                                                                           : "search.defaultHomePage";
      if (auto address = platform::Settings::shared().require(key)) workspace.openURL(*address);
      break;
    }
    case 18:
      if (actions_) actions_->sendWindowTabWithKeyBoard();
      break;
    case 19: {
      auto& keys = MKeyManager::sharedMKeyManager();
      platform::json buttons = DeviceConfigManger::sharedDeviceConfigManger().getButtonsConfigs();
      bool hasButtons = (buttons.is_array() || buttons.is_object()) && !buttons.empty();
      std::string address = hasButtons ? keys.mKey_searchEngine() : keys.openUrl();
      if (address.empty()) break;
      if (address.rfind("https://", 0) != 0 && address.rfind("http://", 0) != 0) address = "https://" + address;
      workspace.openURL(address);
      break;
    }
    case 21:
      platform::NotificationCenter::defaultCenter().post("OpenAppNotification");
      break;
    case 24:
      if (actions_) actions_->sendLockScreeenKeyBoard();
      break;
    case 25:
      if (actions_) actions_->closeHomeWindow();
      break;
    case 27:
      openApplicationAndBringToFront("apps.calculator", "gnome-calculator");
      break;
    case 31:
      openApplicationAndBringToFront("apps.terminal", "x-terminal-emulator");
      break;
    case 33:
      if (actions_) actions_->openFile();
      break;
    default:
      break;
  }
}

void PressEventManager::openApplicationAndBringToFront(const std::string& settingKey, const std::string& fallback) {
  std::string program = platform::Settings::shared().string(settingKey).value_or(fallback);
  if (!platform::ui::Workspace::shared().launchApplication(program)) {
    WL_LOG("Failed to launch application: %s", ("cannot start " + program).c_str());
  }
}

void PressEventManager::functionStatistics() {
  std::string end = StringExt::wl_getCurrentDateString();
  double duration = StringExt::timeIntervalBetweenTimeString(startTimeStr_, end);
  const char* name = "";
  switch (keyType_) {
    case 7: name = "语音打字"; break;
    case 8: name = "翻译打字"; break;
    case 16: name = "语音搜索"; break;
    case 23: name = "语音打字提交"; break;
    default: break;
  }
  platform::json data = {{"marlo_stat_function", name},
                         {"marlo_data_start", startTimeStr_},
                         {"marlo_data_end", end},
                         {"marlo_data_duration", duration}};
  StatisticManager::deviceStatisticWtihState(2, data);
}
