// What the program wires of the translation layer: the screen-region translation
// for the dispatcher's translate key and for Control+Q (the key rule itself is the
// application delegate's).
#pragma once

#include <functional>

struct TranslateFeatures {
  // Checks the screen-recording permission (opening its page when missing) and
  // opens the screen-region overlay.
  static void showScreenRegionSelector();
  // The callback for VoicePressActions::screenRegionSelector.
  static std::function<void()> screenRegionCallback() { return [] { showScreenRegionSelector(); }; }
};
