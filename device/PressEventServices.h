// What the button-event dispatcher drives in the layers above the device link: the
// voice coordinator and its speech overlay, the key and window actions, the
// spoken-command matcher's file opening, the screen-region translation and the home
// window. The shell sets the real ones at start-up; tests set recording fakes.
#pragma once

#include <cstdint>
#include <string>

class PressEventVoice {
 public:
  virtual ~PressEventVoice() = default;
  // The coordinator (AudioMonitorServiceManger).
  virtual void setPressType(int32_t pressType) = 0;
  virtual void setIsBluetooth(bool isBluetooth) = 0;
  virtual void setKeyType(int32_t keyType) = 0;
  virtual void beginAsr() = 0;
  virtual void endAsr() = 0;
  // The speech overlay (WLSpeechViewShow): kind 0 typing, 1 voice search, 2 voice translation.
  virtual void showSpeechView(uint64_t kind) = 0;
  virtual void dismissWithFinishString(const std::string& text) = 0;
  virtual void dismissSpeechView() = 0;
};

class PressEventActions {
 public:
  virtual ~PressEventActions() = default;
  // Key events, each posted as a down and an up.
  virtual void sendEnterWithKeyBoard() = 0;
  virtual void sendDelWithKeyBoard() = 0;
  virtual void sendLockScreeenKeyBoard() = 0;
  virtual void sendWindowTabWithKeyBoard() = 0;
  virtual void simulateCombinationKeyEvent() = 0;
  // SearchCmdManager::openFile: the file chosen for the M key.
  virtual void openFile() = 0;
  // ScreenRegionSelector::show.
  virtual void showScreenRegionSelector() = 0;
  // Closes the window of AppDelegate::homeWc.
  virtual void closeHomeWindow() = 0;
};
