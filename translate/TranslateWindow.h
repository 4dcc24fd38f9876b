// The window of the search button and of the translation pop-up: a borderless,
// closable, resizable, non-activating panel at the modal-panel level with a clear
// background and a shadow, movable by its background, that can still become key
// and main.
#pragma once

#include "platform/ui/window.h"

class TranslateWindow : public platform::ui::Panel {
 public:
  static constexpr uint64_t kStyle = platform::ui::StyleMask::closable | platform::ui::StyleMask::resizable |
                                     platform::ui::StyleMask::nonactivatingPanel;
  TranslateWindow() : Panel({0, 0, 0, 0}, kStyle, platform::ui::BackingStore::buffered, true) {
    movableByWindowBackground = true;
    setLevel(platform::ui::WindowLevel::modalPanel);
    backgroundColor = platform::ui::Color::clear();
    opaque = false;
    hasShadow = true;
  }
  bool canBecomeKeyWindow() const override { return true; }
  bool canBecomeMainWindow() const override { return true; }
};
