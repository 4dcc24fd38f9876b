// What the program wires of the translation layer: the screen-region translation
// for the dispatcher's translate key and for Control+Q and Escape.
#pragma once

#include <functional>

#include "platform/ui/event.h"

struct TranslateFeatures {
  // Checks the screen-recording permission (opening its page when missing) and
  // opens the screen-region overlay.
  static void showScreenRegionSelector();
  // The key monitors' handler: Control+Q opens the overlay and Escape closes it,
  // each on key-down only and never for a repeat. True when the event was used.
  static bool handleKeyEvent(const platform::ui::Event& event);
  // The callback for VoicePressActions::screenRegionSelector.
  static std::function<void()> screenRegionCallback() { return [] { showScreenRegionSelector(); }; }
};
