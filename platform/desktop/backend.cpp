#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/desktop/desktop.h"
#include "platform/desktop/internal.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/backend.h"

namespace platform::desktop {

namespace {
bool gActive = false;
bool gGtkReady = false;
}  // namespace

bool installBackend(int argc, char** argv) {
  if (gActive) return true;
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "--headless") == 0) {
      WL_LOG("headless: windows, clipboard and keys stay in the UI model");
      return false;
    }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    WL_LOG("no DISPLAY: windows, clipboard and keys stay in the UI model");
    return false;
  }
  if (!gGtkReady) {
    // X11 only, also under Wayland (XWayland): GTK's Wayland backend cannot place windows.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
      WL_LOG("cannot open display %s: windows, clipboard and keys stay in the UI model", display);
      return false;
    }
    gGtkReady = true;
  }
  RunLoop::main().bindToCurrentThread();
  ui::BackendParts parts;
  detail::installLoop();
  detail::installScreens(parts);
  detail::installWindows();
  detail::installClipboard(parts);
  detail::installKeys(parts);
  detail::installMonitors();
  detail::installWebViews(parts);
  detail::installTray(parts);
  detail::installChoosers(parts);
  detail::installMenus(parts);
  detail::installActivation(parts);
  ui::installBackend(std::move(parts));
  gActive = true;
  WL_LOG("desktop backend on display %s", display);
  detail::syncWindows();
  return true;
}

bool isActive() { return gActive; }

bool runUntil(const std::function<bool()>& pred, double timeoutSeconds) {
  if (!gActive) return RunLoop::main().runUntil(pred, timeoutSeconds);
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(timeoutSeconds));
  // A short tick bounds each blocking iteration (timers under virtual time never wake GLib).
  // It runs below GDK's redraw: a tick already due at every iteration of a slow loop
  // would otherwise keep the windows from ever painting.
  guint tick = g_timeout_add_full(G_PRIORITY_LOW, 5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
                                  nullptr, nullptr);
  bool ok = false;
  for (;;) {
    RunLoop::main().runUntilIdle();
    detail::syncWindows();
    if (pred()) {
      ok = true;
      break;
    }
    if (steady_clock::now() >= deadline) break;
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

void uninstallForTesting() {
  if (!gActive) return;
  ui::removeBackend();
  detail::uninstallMenus();
  detail::uninstallChoosers();
  detail::uninstallTray();
  detail::uninstallWebViews();
  detail::uninstallMonitors();
  detail::uninstallKeys();
  detail::uninstallClipboard();
  detail::uninstallWindows();
  detail::uninstallScreens();
  detail::uninstallLoop();
  // Let GTK finish destroying what it was showing.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  gActive = false;
}

}  // namespace platform::desktop
