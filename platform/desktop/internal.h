// Shared pieces of the desktop backend (not for use outside platform/desktop).
#pragma once

#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

#include "platform/desktop/owned.h"
#include "platform/ui/backend.h"
#include "platform/ui/geometry.h"

namespace platform::ui {
class Window;
}

namespace platform::desktop::detail {

// The GDK display's Xlib connection (main thread only).
Display* xdisplay();
Window xroot();

// Root-window pixels (top left, y down) against the model's points (lower left of the
// primary screen, y up). Logical GDK pixels are the model's points.
ui::Point toModel(double rootX, double rootY);
void toRoot(ui::Point p, double& rootX, double& rootY);
// The primary monitor in root coordinates.
GdkRectangle primaryArea();

// Pieces started by installBackend, each on the main thread. Those the model calls
// out to fill their parts of the UI model's backend, installed once all have started;
// uninstalls run after the model has let go of every part.
void installLoop();
void uninstallLoop();
void installScreens(ui::BackendParts& parts);
void uninstallScreens();
void installWindows();
void uninstallWindows();
void syncWindows();
void installClipboard(ui::BackendParts& parts);
void uninstallClipboard();
void installKeys(ui::BackendParts& parts);
void uninstallKeys();
void installMonitors();
void uninstallMonitors();
void installWebViews(ui::BackendParts& parts);
void uninstallWebViews();
// Puts the engine views of the window's web views into its mirror's container (and
// takes out those no longer there); releaseWebViews parks all of a container's.
void placeWebViews(const ui::Window& window, GtkWidget* container, int height);
void releaseWebViews(GtkWidget* container);
void installTray(ui::BackendParts& parts);
void uninstallTray();
void installChoosers(ui::BackendParts& parts);
void uninstallChoosers();
void installMenus(ui::BackendParts& parts);
void uninstallMenus();
// The GTK window that mirrors a model window, null when none does.
GtkWidget* mirrorOf(const ui::Window* window);
// Whether the root window's child (a window manager's frame, or an unmanaged window)
// holds one of our GTK windows; asked on the connection `display`.
bool holdsOurWindow(Display* display, Window rootChild);
void installActivation(ui::BackendParts& parts);

// macOS virtual key code to X key symbol (NoSymbol when unknown), and back.
unsigned long keysymForMacKey(uint16_t macKey);
std::optional<uint16_t> macKeyForKeysym(unsigned long keysym);

}  // namespace platform::desktop::detail
