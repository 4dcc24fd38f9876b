// The desktop backend on X11 (and XWayland clients): GTK 3 beside the UI model.
//
// The UI model stays the truth. When the backend is installed:
// - the main run loop runs inside GLib's main context (a GSource dispatches the
//   main queue and due timers; posts from other threads wake it);
// - every visible model window is mirrored by a GTK window placed from the model's
//   lower-left coordinates and painted from its view tree; clicks, drags and keys
//   in it go to the model's event hub, typed text through GTK's input method; a
//   normal window is raised only on the model's activation request (an explicit
//   open) or while one of ours has the keyboard, and a non-activating panel takes the
//   keyboard only when it can become key and the user clicks into it;
// - the pasteboard is the CLIPBOARD selection, the selected text the PRIMARY one;
// - posted key events go to the X server through XTest (Command as Control); lock
//   screen and window switch run the desktop's own command and shortcut;
// - other applications' mouse and key events reach the global monitors through
//   XInput 2 raw events on the root window: observed, never grabbed, so every key
//   still reaches the application it was typed into;
// - screens, mouse location, appearance and the front application come from the
//   desktop, and the screen capture reads the root window;
// - open and save panels are the desktop's file chooser (choosers.cpp), pop-up menus
//   GtkMenus below the view that asked (menus.cpp);
// - model web views are WebKitGTK views inside their window's mirror (webviews.cpp),
//   and the status bar's items are StatusNotifierItems on the tray (tray.cpp);
// - a well-known session-bus name keeps one instance per session (instance.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform::desktop {

// Chooses the backend at start: the desktop when a display can be opened and the
// arguments hold no "--headless", otherwise the model. Returns whether the desktop
// is active. Call once on the main thread before anything shows a window.
bool installBackend(int argc, char** argv);
bool isActive();

// One instance per session through a well-known session-bus name (instance.cpp).
enum class BusClaim {
  owned,        // this process owns the name; "Reopen" calls run onReopen on the main queue
  handedOver,   // another process owns it and took the "Reopen" call
  unreachable,  // another process owns it and did not answer
  unavailable,  // no session bus
};
// Needs no display; the calls are answered while the desktop's main loop runs.
BusClaim claimBusName(const std::string& name, std::function<void()> onReopen);
void releaseBusName();

// Mirrors the model's windows now (the backend also does this after each dispatch
// of the main queue and each input event).
void sync();

// Runs GLib's main context and the main run loop until pred() holds or the wall-clock
// time-out passes (tests and tools). Returns pred().
bool runUntil(const std::function<bool()>& pred, double timeoutSeconds);

// The X window that mirrors a model window, 0 when none does (tests and tools read
// its geometry back from the X server).
unsigned long xWindowOf(const void* modelWindow);
// How often a model window's mirror was painted (tests).
int paintCount(const void* modelWindow);

// The WebKitWebView of a model web view, null before it first loads (tests).
void* engineWidgetOf(const void* modelWebView);

// File choosers now shown (tests).
size_t shownChoosers();
// Where the pop-up menu now shown has the entry of its model item at index, in root
// pixels; false when no menu is shown or the item has no entry (tests click it).
bool shownMenuEntry(size_t index, int& x, int& y, int& width, int& height);

// Undoes installBackend: the model takes over again (tests).
void uninstallForTesting();

}  // namespace platform::desktop
