#include "platform/ui/ui.h"

namespace platform::ui {

void resetForTesting() {
  DialogScript::resetForTesting();
  WindowServer::shared().resetForTesting();
  EventHub::shared().resetForTesting();
  KeyEventPoster::resetForTesting();
  Screen::resetForTesting();
  ScreenCapture::resetForTesting();
  Input::resetForTesting();
  Appearance::resetForTesting();
  Pasteboard::general().resetForTesting();
  Workspace::shared().resetForTesting();
  Application::shared().resetForTesting();
  Permissions::resetForTesting();
  Image::resetForTesting();
  StatusBar::system().resetForTesting();
}

}  // namespace platform::ui
