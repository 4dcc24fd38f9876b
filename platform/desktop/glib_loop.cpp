// The main run loop inside GLib's main context: one GSource dispatches the main
// queue and the due timers; a post from another thread wakes the context.
#include <gtk/gtk.h>

#include <cmath>

#include "platform/desktop/internal.h"
#include "platform/runloop.h"

namespace platform::desktop::detail {

namespace {

GSource* gSource = nullptr;
GMainLoop* gLoop = nullptr;

gboolean prepare(GSource*, gint* timeout) {
  int64_t n = RunLoop::main().nanosUntilWork();
  if (n == 0) {
    *timeout = 0;
    return TRUE;
  }
  *timeout = n < 0 ? -1 : static_cast<gint>(std::min<int64_t>((n + 999'999) / 1'000'000, G_MAXINT));
  return FALSE;
}

gboolean check(GSource*) { return RunLoop::main().nanosUntilWork() == 0; }

gboolean dispatch(GSource*, GSourceFunc, gpointer) {
  RunLoop::main().runUntilIdle();
  syncWindows();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs gFuncs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

}  // namespace

void installLoop() {
  if (gSource) return;
  gSource = g_source_new(&gFuncs, sizeof(GSource));
  g_source_set_name(gSource, "orvane main queue");
  g_source_set_priority(gSource, G_PRIORITY_DEFAULT);
  g_source_attach(gSource, g_main_context_default());
  gLoop = g_main_loop_new(g_main_context_default(), FALSE);
  RunLoop::main().setDriver({
      [] { g_main_context_wakeup(g_main_context_default()); },
      [] {
        g_main_loop_run(gLoop);
        // Hand our clipboard to a clipboard manager, where one runs.
        gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
      },
      [] { g_main_loop_quit(gLoop); },
  });
}

void uninstallLoop() {
  if (!gSource) return;
  RunLoop::main().setDriver({});
  g_source_destroy(gSource);
  g_source_unref(gSource);
  gSource = nullptr;
  g_main_loop_unref(gLoop);
  gLoop = nullptr;
}

}  // namespace platform::desktop::detail
