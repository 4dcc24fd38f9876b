// Button state as a yes/no switch, and the button builders.
#pragma once

#include "foundation/ObjectExt.h"
#include "platform/ui/controls.h"

struct ButtonExt : MakerGroup<platform::ui::Button> {
  // Yes exactly when the state is on (mixed reads as no).
  static bool mm_isOn(const platform::ui::Button& button);
  static void setMm_isOn(platform::ui::Button& button, bool on);
};
