// The desktop backend on X11 (and XWayland clients): GTK 3 beside the UI model.
//
// The UI model stays the truth. When the backend is installed:
// - the main run loop runs inside GLib's main context (a GSource dispatches the
//   main queue and due timers; posts from other threads wake it);
// - every visible model window is mirrored by a GTK window placed from the model's
//   lower-left coordinates and painted from its view tree; clicks, drags and keys
//   in it go to the model's event hub, typed text through GTK's input method;
// - the pasteboard is the CLIPBOARD selection, the selected text the PRIMARY one;
// - posted key events go to the X server through XTest (Command as Control); lock
//   screen and window switch run the desktop's own command and shortcut;
// - other applications' mouse and key events reach the global monitors through
//   XInput 2 raw events on the root window: observed, never grabbed, so every key
//   still reaches the application it was typed into;
// - screens, mouse location, appearance and the front application come from the
//   desktop, and the screen capture reads the root window;
// - model web views are WebKitGTK views inside their window's mirror (webviews.cpp),
//   and the status bar's items are StatusNotifierItems on the tray (tray.cpp).
#pragma once

#include <functional>
#include <string>

namespace platform::desktop {

// Chooses the backend at start: the desktop when a display can be opened and the
// arguments hold no "--headless", otherwise the model. Returns whether the desktop
// is active. Call once on the main thread before anything shows a window.
bool installBackend(int argc, char** argv);
bool isActive();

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

// Undoes installBackend: the model takes over again (tests).
void uninstallForTesting();

}  // namespace platform::desktop
