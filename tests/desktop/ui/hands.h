// A user's hands on the private X session for the tests of choosers and menus: XTest
// clicks and keys from the test's own X connection, typing a path into GTK's file
// chooser (Control+L, the path, Return) and clicking an entry of the menu shown.
#pragma once

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/desktop/desktop.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "tests/desktop/x_session.h"

namespace uitest {

class Hands {
 public:
  bool open() {
    x_ = XOpenDisplay(xsession::session().display.c_str());
    return x_ != nullptr;
  }
  ~Hands() {
    if (x_) XCloseDisplay(x_);
  }

  static bool pump(const std::function<bool()>& pred, double seconds = 10) {
    return platform::desktop::runUntil(pred, seconds);
  }
  static void pumpFor(double seconds) {
    const auto until = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    pump([&] { return g_get_monotonic_time() >= until; }, seconds + 1);
  }

  void key(KeySym keysym, bool down) {
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, keysym), down ? True : False, CurrentTime);
    XSync(x_, False);
  }
  void tap(KeySym keysym, KeySym modifier = 0) {
    if (modifier) key(modifier, true);
    key(keysym, true);
    key(keysym, false);
    if (modifier) key(modifier, false);
    pumpFor(0.05);
  }
  // Printable ASCII, with Shift where the layout needs it.
  void type(const std::string& text) {
    for (unsigned char c : text) {
      const KeySym ks = c;  // Latin-1 key symbols are their characters
      const KeyCode code = XKeysymToKeycode(x_, ks);
      const bool shift = XkbKeycodeToKeysym(x_, code, 0, 0) != ks;
      if (shift) key(XK_Shift_L, true);
      XTestFakeKeyEvent(x_, code, True, CurrentTime);
      XTestFakeKeyEvent(x_, code, False, CurrentTime);
      if (shift) key(XK_Shift_L, false);
      XSync(x_, False);
      pumpFor(0.005);
    }
  }
  void click(int px, int py) {
    XTestFakeMotionEvent(x_, -1, px, py, CurrentTime);
    XSync(x_, False);
    pumpFor(0.05);
    XTestFakeButtonEvent(x_, 1, True, CurrentTime);
    XSync(x_, False);
    pumpFor(0.03);
    XTestFakeButtonEvent(x_, 1, False, CurrentTime);
    XSync(x_, False);
    pumpFor(0.05);
  }
  // A click in the middle of a model view, where the X server has its window.
  void clickView(const platform::ui::View& v) {
    const auto* w = v.window();
    const platform::ui::Rect r = w->convertRectToScreen(v.convertRectTo(v.bounds(), nullptr));
    const int primaryHeight = 1080;
    click(static_cast<int>(r.midX()), primaryHeight - static_cast<int>(r.midY()));
  }

  // The chooser dialog GTK shows, once it is mapped and has the keyboard.
  static GtkWindow* chooser() {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)) &&
          gtk_window_is_active(GTK_WINDOW(l->data)))
        found = GTK_WINDOW(l->data);
    g_list_free(all);
    return found;
  }
  static bool waitForChooser() {
    return pump([] { return platform::desktop::shownChoosers() == 1 && chooser() != nullptr; }) &&
           (pumpFor(0.3), true);  // the dialog loads its folder before it takes keys
  }
  // Types the path into the chooser's location entry and presses Return.
  void choose(const std::string& path) {
    tap(XK_l, XK_Control_L);
    tap(XK_a, XK_Control_L);
    type(path);
    pumpFor(0.2);  // completion settles
    tap(XK_Return);
  }
  void cancel() { tap(XK_Escape); }

  // Clicks the entry of the model item at index in the menu now shown.
  bool pickMenuEntry(size_t index) {
    int ex = 0, ey = 0, ew = 0, eh = 0;
    if (!pump([&] { return platform::desktop::shownMenuEntry(index, ex, ey, ew, eh) && ew > 1; }, 5)) return false;
    pumpFor(0.2);  // mapped and placed
    platform::desktop::shownMenuEntry(index, ex, ey, ew, eh);
    click(ex + ew / 2, ey + eh / 2);
    return true;
  }
  static bool menuShown() {
    int a, b, c, d;
    return platform::desktop::shownMenuEntry(0, a, b, c, d);
  }

  // The whole screen as a PNG under the build folder.
  static void screenshot(const std::string& name) {
    xsession::Child shot({"import", "-window", "root", xsession::screenshotFolder() + "/" + name + ".png"}, false, false);
    pump([&] { return shot.exited(); }, 10);
  }

  Display* display() const { return x_; }

 private:
  Display* x_ = nullptr;
};

}  // namespace uitest
