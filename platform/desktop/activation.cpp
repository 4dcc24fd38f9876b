// Activation of another application through the window manager: each of its client
// windows, from the bottom of the stacking order up, is asked for with a
// _NET_ACTIVE_WINDOW request, so all of them come forward and the topmost gets the
// focus. The model hears of the new front application from the active-window
// property, as for any other change of focus.
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/desktop/internal.h"
#include "platform/log.h"
#include "platform/ui/workspace.h"

namespace platform::desktop::detail {

namespace {

std::vector<::Window> windowList(Display* d, const char* name) {
  Atom actual;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  std::vector<::Window> out;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, 4096, False, XA_WINDOW, &actual,
                         &format, &n, &after, &data) == Success &&
      data && format == 32)
    for (unsigned long i = 0; i < n; ++i) out.push_back(static_cast<::Window>(reinterpret_cast<long*>(data)[i]));
  if (data) XFree(data);
  return out;
}

long pidOf(Display* d, ::Window w) {
  Atom actual;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &actual, &format, &n,
                         &after, &data) == Success &&
      data && n == 1 && format == 32)
    pid = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return pid;
}

std::string classOf(Display* d, ::Window w) {
  XClassHint hint{};
  std::string out;
  if (XGetClassHint(d, w, &hint)) {
    if (hint.res_class) out = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  return out;
}

// The application's client windows, bottom first. Without a process number the
// window class names it.
std::vector<::Window> windowsOf(const ui::RunningApplication& app) {
  Display* d = xdisplay();
  auto clients = windowList(d, "_NET_CLIENT_LIST_STACKING");
  if (clients.empty()) clients = windowList(d, "_NET_CLIENT_LIST");
  // A window may go away while we read it.
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  std::vector<::Window> mine;
  for (::Window w : clients) {
    const bool match = app.processIdentifier > 0 ? pidOf(d, w) == app.processIdentifier
                                                 : !app.bundleIdentifier.empty() && classOf(d, w) == app.bundleIdentifier;
    if (match) mine.push_back(w);
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  return mine;
}

bool isRunning(const ui::RunningApplication& app) {
  if (app.processIdentifier > 0) {
    if (::kill(static_cast<pid_t>(app.processIdentifier), 0) == 0 || errno == EPERM) return true;
    return false;
  }
  return !windowsOf(app).empty();
}

bool activate(const ui::RunningApplication& app) {
  const auto windows = windowsOf(app);
  if (windows.empty()) {
    WL_LOG("%s has no window to activate", app.localizedName.c_str());
    return false;
  }
  Display* d = xdisplay();
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  for (::Window w : windows) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = active;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // on the user's behalf, as a task bar asks
    ev.xclient.data.l[1] = CurrentTime;
    ev.xclient.data.l[2] = 0;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  }
  XFlush(d);
  return true;
}

}  // namespace

void installActivation(ui::BackendParts& parts) { parts.activation = {isRunning, activate}; }

}  // namespace platform::desktop::detail
