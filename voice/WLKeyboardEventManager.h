// Key events posted into the front application at the HID event tap.
#pragma once

#include <cstdint>
#include <string>

class WLKeyboardEventManager {
 public:
  static WLKeyboardEventManager& sharedWLKeyboardEventManager();

  // Both check the accessibility permission first (the permission page opens when it
  // is missing) and post the event in either case.
  void postKeyboardEvent(uint16_t virtualKey, bool keyDown);
  void postKeyboardEvent(uint16_t virtualKey, uint64_t combination, bool keyDown);
  // A key-down and its key-up.
  void pressKey(uint16_t virtualKey, uint64_t combination = 0);

  // Shift+Option+Z+X: both keys down, and 1 ms later both up.
  static void simulateCombinationKeyEvent();
  static void copyAndPasteResult(const std::string& text);

  static constexpr uint16_t kKeyZ = 6, kKeyX = 7, kKeyC = 8, kKeyV = 9, kKeyQ = 12, kKeyReturn = 36, kKeyTab = 48,
                            kKeyDelete = 51, kKeyCommand = 55;
  static constexpr uint64_t kCommand = 0x100000, kControlCommand = 0x140000, kShiftOption = 0xA0000,
                            kNonCoalesced = 0x100;

 private:
  WLKeyboardEventManager() = default;
};
