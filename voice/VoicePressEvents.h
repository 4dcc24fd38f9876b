// What the button-event dispatcher of the device link drives in the voice layer:
// the coordinator with its overlay, and the key actions. The start-up installs them
// (install()); the screen-region translation and the home window belong to the
// layers above and come in as callbacks.
#pragma once

#include <functional>
#include <memory>

#include "device/PressEventServices.h"

class VoicePressVoice : public PressEventVoice {
 public:
  void setPressType(int32_t pressType) override;
  void setIsBluetooth(bool isBluetooth) override;
  void setKeyType(int32_t keyType) override;
  void beginAsr() override;
  void endAsr() override;
  void showSpeechView(uint64_t kind) override;
  void dismissWithFinishString(const std::string& text) override;
  void dismissSpeechView() override;
};

class VoicePressActions : public PressEventActions {
 public:
  void sendEnterWithKeyBoard() override;
  void sendDelWithKeyBoard() override;
  void sendLockScreeenKeyBoard() override;
  void sendWindowTabWithKeyBoard() override;
  void simulateCombinationKeyEvent() override;
  void openFile() override;
  void showScreenRegionSelector() override;
  void closeHomeWindow() override;

  std::function<void()> screenRegionSelector;
  std::function<void()> homeWindowCloser;
};

struct VoicePressEvents {
  // Sets the voice layer's services on the dispatcher; returns the actions so the
  // caller can fill in the two callbacks of the layers above.
  static std::shared_ptr<VoicePressActions> install();
};
