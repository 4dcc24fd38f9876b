// The model's outside edge: every part of a real backend (the desktop's) that the
// UI model calls out to, installed and removed in one call. A part left empty stays
// the model's own, so a test can install a fake of one part alone
// (installBackend({.screenCapture = fake})).
//
// The other direction needs no part: a backend tells the model what the desktop
// holds through the model's own setters (Screen::setScreens, Appearance::setCurrent,
// Input::setMouseLocation, Workspace::setFrontmostApplication) and hands it input
// through the EventHub.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/dialogs.h"
#include "platform/ui/event.h"
#include "platform/ui/geometry.h"
#include "platform/ui/menu.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/screen_capture.h"
#include "platform/ui/status_item.h"
#include "platform/ui/web_view.h"
#include "platform/ui/workspace.h"

namespace platform::ui {

struct BackendParts {
  // The desktop clipboard behind the general pasteboard.
  std::shared_ptr<PasteboardBackend> pasteboard{};
  // The front application's selected text without a copy shortcut; answers once, on
  // the main queue. Without it the selected-text reader uses the copy shortcut.
  SelectedText::Reader selectedTextReader{};
  // Images of the real screen (ScreenCapture::shared()).
  std::shared_ptr<ScreenCapture> screenCapture{};
  // The live pointer; an absent answer falls back to the last location set.
  std::function<std::optional<Point>()> mouseLocationProvider{};
  // Gets each posted key event after it is recorded, on the posting thread.
  std::function<void(const PostedKeyEvent&)> keyEventSink{};
  // The browser engine behind the model's web views.
  std::shared_ptr<WebViewEngine> webViewEngine{};
  // Shows the open and save panels no script answers (they answer themselves).
  SavePanel::Presenter savePanelPresenter{};
  // Tracks pop-up menus; it may outlive the menu's choice.
  Menu::Presenter menuPresenter{};
  // Whether other applications run, and bringing one to the front.
  Workspace::ActivationBackend activation{};
  // Told of each status item's change (the tray).
  std::function<void(const StatusItem&)> statusItemObserver{};
};

// Replaces the installed parts with these (main thread). Callers on other threads
// finish with the parts they already hold.
void installBackend(BackendParts parts);
// Back to the model alone; also part of resetForTesting().
void removeBackend();

// The parts now installed (each empty where the model is on its own), safe from any
// thread; the snapshot keeps them alive while it is held.
std::shared_ptr<const BackendParts> installedBackend();

}  // namespace platform::ui
