// The toast: one small dark borderless window with rounded corners, centred on the
// screen, that shows a short text for whole seconds or until hidden. The window is
// made once and reused; closing only hides it. Showing never activates the
// application or makes the toast key, so the front application keeps the focus. A
// new text replaces the previous one and cancels its pending close. A text wider than
// the window breaks into lines and the window grows to hold it (up to 360 points wide);
// short texts keep the 200 x 100 window. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/runloop.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

class WLToastManager : public platform::ui::WindowController {
 public:
  static WLToastManager& sharedWLToastManager();

  // Shows the text at the status level and closes the window `time` seconds later.
  void showText(const std::string& text, int64_t time);
  // Shows the text until hidden or another text is shown.
  void showText(const std::string& text);
  void hidden();

  std::shared_ptr<platform::ui::Button> textBtn;
  bool hasPendingClose() const { return static_cast<bool>(pendingClose_); }

  // A fresh window and no pending close.
  static void resetForTesting();

 private:
  WLToastManager();
  void build();
  void present(const std::string& text);
  void fitToText(const std::string& text);
  void cancelPendingClose();

  platform::Token pendingClose_;
};
