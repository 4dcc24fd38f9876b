// Screens, the mouse location and the modifier flags of the UI model.
//
// Screens: the first is the primary screen (its lower left is the origin of screen
// coordinates) and answers mainScreen(). Without a display server the model starts
// with one 1440 x 900 screen of scale 2 whose visible frame leaves 25 points at the
// top for the menu bar; tests set their own. The mouse location is in screen
// coordinates; modifier flags use the original platform's bit values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform::ui {

struct Screen {
  Rect frame;
  Rect visibleFrame;
  double backingScaleFactor = 2.0;
  bool operator==(const Screen&) const = default;

  static std::vector<Screen> screens();
  static Screen mainScreen();
  // The screen whose frame holds the point, absent when none does.
  static std::optional<Screen> containing(Point p);
  // The backend's screens (a desktop backend, on each monitor change).
  static void setScreens(std::vector<Screen> screens);
  static void setScreensForTesting(std::vector<Screen> screens) { setScreens(std::move(screens)); }
  static void resetForTesting();
};

namespace ModifierFlag {
constexpr uint64_t capsLock = 1u << 16;
constexpr uint64_t shift = 1u << 17;
constexpr uint64_t control = 1u << 18;
constexpr uint64_t option = 1u << 19;
constexpr uint64_t command = 1u << 20;
constexpr uint64_t numericPad = 1u << 21;
constexpr uint64_t help = 1u << 22;
constexpr uint64_t function = 1u << 23;
constexpr uint64_t deviceIndependentMask = 0xFFFF0000u;
}  // namespace ModifierFlag

struct Input {
  // The live pointer where a backend provides it (its `mouseLocationProvider`), else
  // the last location set.
  static Point mouseLocation();
  static void setMouseLocation(Point p);
  static uint64_t modifierFlags();
  static void setModifierFlags(uint64_t flags);
  // Bit 0 left, bit 1 right, bit 2 other.
  static uint32_t pressedMouseButtons();
  static void setPressedMouseButtons(uint32_t buttons);
  static void resetForTesting();
};

}  // namespace platform::ui
