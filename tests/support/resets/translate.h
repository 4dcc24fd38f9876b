// The shared instances of the translate layer, reset after the layers below.
#pragma once

#include "tests/support/resets/voice.h"
#include "translate/Configuration.h"
#include "translate/DarkModeManager.h"
#include "translate/ScreenRegionSelector.h"
#include "translate/Snip.h"
#include "translate/TranslateWindowController.h"

namespace testenv {

inline void resetLayers(UpTo<Layer::translate>, Layer from = Layer::platform) {
  resetLayers(upTo::voice, from);
  if (from > Layer::translate) return;
  Configuration::shared().resetForTesting();
  DarkModeManager::shared().resetForTesting();
  Snip::shared().resetForTesting();
  ScreenRegionSelector::sharedScreenRegionSelector().resetForTesting();
  TranslateWindowController::shared().resetForTesting();
}

}  // namespace testenv
