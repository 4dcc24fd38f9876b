#include "foundation/ButtonExt.h"

using platform::ui::ControlState;

bool ButtonExt::mm_isOn(const platform::ui::Button& button) { return button.state == ControlState::on; }

void ButtonExt::setMm_isOn(platform::ui::Button& button, bool on) {
  button.state = on ? ControlState::on : ControlState::off;
}
