// The button-event dispatcher: turns each event code the packet demultiplexer takes
// out of a packet into what the key does. Held keys begin and end a voice input,
// with a one-second guard between attempts; short presses run one-shot functions;
// a few models get codes remapped, a hint toast or a key combination. Every ended
// input is reported to the usage statistics. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/DeviceLinkDelegates.h"
#include "device/PressEventServices.h"

class PressEventManager : public PressEventHandling {
 public:
  static PressEventManager& sharedPressEventManager();
  // The instance as the demultiplexer's handler (never destroyed).
  static std::shared_ptr<PressEventManager> handler();

  void setIsBluetooth(bool isBluetooth) override { isBluetooth_ = isBluetooth; }
  void pressEventHandle(int32_t code) override;
  void oneClickOperation(int32_t function);

  void startSpeechRecognition(int32_t code);
  void beginAsr();
  void endAsr();
  void aiShortAction();
  void transShortAction();
  void mKeyShort();
  void mKeyLongStart();
  void mKeyStop();
  void transAction();
  void functionStatistics();

  // The link a running voice input came over went away: its release code will not
  // come, so the input ends here and the next press can begin a new one.
  void linkDropped(bool bluetooth) override;

  bool isBluetooth() const { return isBluetooth_; }
  int32_t pressType() const { return pressType_; }
  int32_t keyType() const { return keyType_; }
  bool hadStart() const { return hadStart_; }
  double startTime() const { return startTime_; }
  const std::string& startTimeStr() const { return startTimeStr_; }

  void setVoice(std::shared_ptr<PressEventVoice> voice) { voice_ = std::move(voice); }
  void setActions(std::shared_ptr<PressEventActions> actions) { actions_ = std::move(actions); }

  void resetForTesting();

 private:
  PressEventManager() = default;
  void showHint(const char* key);
  void openApplicationAndBringToFront(const std::string& settingKey, const std::string& fallback);

  bool isBluetooth_ = false;
  int32_t pressType_ = 0;
  int32_t keyType_ = 0;
  bool hadStart_ = false;
  bool startBluetooth_ = false;  // transport of the running input
  double startTime_ = 0;
  std::string startTimeStr_;
  std::shared_ptr<PressEventVoice> voice_;
  std::shared_ptr<PressEventActions> actions_;
};
