#include "voice/VoicePressEvents.h"

#include "device/PressEventManager.h"
#include "platform/log.h"
#include "voice/AudioMonitorServiceManger.h"
#include "voice/SearchCmdManager.h"
#include "voice/WLActionManager.h"
#include "voice/WLKeyboardEventManager.h"
#include "voice/WLSpeechViewShow.h"

namespace {
AudioMonitorServiceManger& coordinator() { return AudioMonitorServiceManger::sharedAudioMonitorServiceManger(); }
WLSpeechViewShow& overlay() { return WLSpeechViewShow::sharedWLSpeechViewShow(); }
}  // namespace

void VoicePressVoice::setPressType(int32_t pressType) { coordinator().pressType = pressType; }
void VoicePressVoice::setIsBluetooth(bool isBluetooth) { coordinator().isBluetooth = isBluetooth; }
void VoicePressVoice::setKeyType(int32_t keyType) { coordinator().keyType = keyType; }
void VoicePressVoice::beginAsr() { coordinator().beginAsr(); }
void VoicePressVoice::endAsr() { coordinator().endAsr(); }
void VoicePressVoice::showSpeechView(uint64_t kind) { overlay().showSpeechView(kind); }
void VoicePressVoice::dismissWithFinishString(const std::string& text) { overlay().dismissWithFinishString(text); }
void VoicePressVoice::dismissSpeechView() { overlay().dismissSpeechView(); }

void VoicePressActions::sendEnterWithKeyBoard() { WLActionManager::sendEnterWithKeyBoard(); }
void VoicePressActions::sendDelWithKeyBoard() { WLActionManager::sendDelWithKeyBoard(); }
void VoicePressActions::sendLockScreeenKeyBoard() { WLActionManager::sendLockScreeenKeyBoard(); }
void VoicePressActions::sendWindowTabWithKeyBoard() { WLActionManager::sendWindowTabWithKeyBoard(); }
void VoicePressActions::simulateCombinationKeyEvent() { WLKeyboardEventManager::simulateCombinationKeyEvent(); }
void VoicePressActions::openFile() { SearchCmdManager::sharedSearchCmdManager().openFile(); }
void VoicePressActions::showScreenRegionSelector() {
  if (screenRegionSelector) screenRegionSelector();
  else WL_LOG("screen-region translation is not available");
}
void VoicePressActions::closeHomeWindow() {
  if (homeWindowCloser) homeWindowCloser();
  else WL_LOG("no home window to close");
}

std::shared_ptr<VoicePressActions> VoicePressEvents::install() {
  auto& dispatcher = PressEventManager::sharedPressEventManager();
  dispatcher.setVoice(std::make_shared<VoicePressVoice>());
  auto actions = std::make_shared<VoicePressActions>();
  dispatcher.setActions(actions);
  return actions;
}
