// The headless UI model: everything a window system would hold, kept in memory in
// the original platform's coordinates (origin lower left of the primary screen, y
// up) so tests can read back what a user would see. One header per facility:
//   geometry.h   points, sizes, rectangles
//   graphics.h   colours, fonts, bitmaps, drawing context
//   image.h      images, PNG, named images
//   text.h       styled text, the deterministic text measurer
//   screen.h     screens, mouse location, modifier flags
//   screen_capture.h still images of a screen rectangle
//   view.h       views, layers, hit testing, conversion
//   controls.h   buttons, text fields, text views, image views, scroll views
//   menu.h       menus and items
//   window.h     windows, panels, controllers, the window server
//   event.h      events, the event hub and its monitors, key-event posting
//   appearance.h light or dark, with its change notification
//   pasteboard.h the general pasteboard
//   workspace.h  the application, the workspace (xdg-open, launch, front-most)
//   dialogs.h    alerts, open and save panels, the answer script
//   permissions.h system permission states
//   status_item.h the status-bar item
//   web_view.h   the web view model
//   backend.h    the parts a real backend installs (the model's outside edge)
#pragma once

#include "platform/ui/appearance.h"
#include "platform/ui/backend.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/event.h"
#include "platform/ui/geometry.h"
#include "platform/ui/graphics.h"
#include "platform/ui/image.h"
#include "platform/ui/menu.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/permissions.h"
#include "platform/ui/screen.h"
#include "platform/ui/screen_capture.h"
#include "platform/ui/status_item.h"
#include "platform/ui/text.h"
#include "platform/ui/view.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "platform/ui/workspace.h"

namespace platform::ui {

// Puts every facility of the model back to its start state, with no backend
// installed (tests' SetUp).
void resetForTesting();

}  // namespace platform::ui
