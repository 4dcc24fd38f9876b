#include "platform/ui/ui.h"

#include "platform/ui/backend.h"

namespace platform::ui {

void resetForTesting() {
  removeBackend();
  DialogScript::resetForTesting();
  WindowServer::shared().resetForTesting();
  EventHub::shared().resetForTesting();
  KeyEventPoster::resetForTesting();
  Screen::resetForTesting();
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
