// The other application of the desktop tests, a real X client:
//   test_client entry    a focused text entry at (100, 100), 400 x 60; prints "ready"
//                        once focused, "text:<text>" on each change, "key:<name>" on
//                        each key press it receives
//   test_client pattern  an undecorated 200 x 100 window at (600, 300) painted in four
//                        quadrants (red, green / blue, white); prints "ready" once drawn
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace {

bool gDrawn = false;

void say(const char* prefix, const char* text) {
  std::printf("%s%s\n", prefix, text);
  std::fflush(stdout);
}

void onChanged(GtkEditable* e, gpointer) { say("text:", gtk_entry_get_text(GTK_ENTRY(e))); }

gboolean onKey(GtkWidget*, GdkEventKey* ev, gpointer) {
  const char* name = gdk_keyval_name(ev->keyval);
  say("key:", name ? name : "?");
  return FALSE;
}

gboolean onFocus(GtkWidget*, GdkEvent*, gpointer) {
  say("", "ready");
  return FALSE;
}

gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer) {
  const double colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    cairo_set_source_rgb(cr, colours[i][0], colours[i][1], colours[i][2]);
    cairo_rectangle(cr, (i % 2) * 100, (i / 2) * 50, 100, 50);
    cairo_fill(cr);
  }
  if (!gDrawn) {
    gDrawn = true;
    // Drawn into the back buffer; ready once GDK has put it on the screen.
    g_timeout_add(50, [](gpointer) -> gboolean {
      say("", "ready");
      return G_SOURCE_REMOVE;
    }, nullptr);
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool pattern = argc > 1 && std::strcmp(argv[1], "pattern") == 0;
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (pattern) {
    gtk_window_set_title(GTK_WINDOW(win), "orvane-test-pattern");
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    gtk_widget_set_size_request(win, 200, 100);
    gtk_widget_set_app_paintable(win, TRUE);
    g_signal_connect(win, "draw", G_CALLBACK(onDraw), nullptr);
    gtk_window_move(GTK_WINDOW(win), 600, 300);
  } else {
    gtk_window_set_title(GTK_WINDOW(win), "orvane-test-entry");
    gtk_window_set_default_size(GTK_WINDOW(win), 400, 60);
    GtkWidget* entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(win), entry);
    g_signal_connect(entry, "changed", G_CALLBACK(onChanged), nullptr);
    g_signal_connect(entry, "key-press-event", G_CALLBACK(onKey), nullptr);
    g_signal_connect(entry, "focus-in-event", G_CALLBACK(onFocus), nullptr);
    gtk_window_move(GTK_WINDOW(win), 100, 100);
  }
  gtk_widget_show_all(win);
  gtk_window_present(GTK_WINDOW(win));
  gtk_main();
  return 0;
}
