// Command frames for the Bluetooth LE link, one write each. Every builder logs the
// frame (Return and Backspace excepted).
#pragma once

#include <cstdint>
#include <vector>

class WLHidHelper {
 public:
  // The paste frame's modifier, a HID keyboard report's modifier byte, over both links:
  // left Control (0x01), so the mouse types Control+V. Left GUI (0x08) types Super+V on
  // Linux, which pastes nothing.
  static constexpr uint8_t kPasteModifier = 0x01;

  static WLHidHelper& sharedManager();

  std::vector<uint8_t> sendGetBleInfo();
  std::vector<uint8_t> sendSetDpiNum(uint64_t dpi);
  std::vector<uint8_t> sendControlV();
  std::vector<uint8_t> sendEnter();
  std::vector<uint8_t> sendDel();
  std::vector<uint8_t> sendSetURLState(int32_t state);
  std::vector<uint8_t> sendSetLedState(int32_t state);
  std::vector<uint8_t> sendSetRandomNumber(uint64_t number);

 private:
  WLHidHelper() = default;
};
