// Screens from the GDK monitors, the live pointer, the desktop's appearance and the
// screen capture of the root window.
#include <gdk/gdkx.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/desktop/internal.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/appearance.h"
#include "platform/ui/screen.h"
#include "platform/ui/screen_capture.h"

namespace platform::desktop::detail {

namespace {

GdkRectangle gPrimary{0, 0, 1, 1};
GObjectPtr<GDBusConnection> gBus;
GObjectPtr<GCancellable> gPortalCancel;  // the bus and portal requests under way
guint gPortalSignal = 0;
int gPortalScheme = -1;  // 0 none, 1 dark, 2 light; -1 no portal
std::vector<gulong> gHandlers;

GdkMonitor* primaryMonitor(GdkDisplay* d) {
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  return m;
}

ui::Rect modelRect(const GdkRectangle& g) {
  return {static_cast<double>(g.x - gPrimary.x),
          static_cast<double>((gPrimary.y + gPrimary.height) - (g.y + g.height)), static_cast<double>(g.width),
          static_cast<double>(g.height)};
}

void refreshScreens() {
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* primary = primaryMonitor(d);
  if (!primary) return;
  gdk_monitor_get_geometry(primary, &gPrimary);
  std::vector<ui::Screen> screens;
  auto add = [&](GdkMonitor* m) {
    GdkRectangle g, work;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &work);
    screens.push_back({modelRect(g), modelRect(work), static_cast<double>(gdk_monitor_get_scale_factor(m))});
  };
  add(primary);
  for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(d, i); m != primary) add(m);
  ui::Screen::setScreens(std::move(screens));
}

bool themeIsDark() {
  if (gPortalScheme == 1) return true;
  if (gPortalScheme == 2) return false;
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return false;
  gboolean preferDark = FALSE;
  g_autofree gchar* theme = nullptr;
  g_object_get(s, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &theme, nullptr);
  std::string name = theme ? theme : "";
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return preferDark || name.find("-dark") != std::string::npos;
}

void refreshAppearance() {
  ui::Appearance::setCurrent(themeIsDark() ? ui::AppearanceName::darkAqua : ui::AppearanceName::aqua);
}

// Takes the value.
int schemeOf(GVariant* value) {
  GVariantPtr v(value);
  // The portal wraps the value in one or two variants.
  while (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) v.reset(g_variant_get_variant(v.get()));
  if (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32)) return static_cast<int>(g_variant_get_uint32(v.get()));
  return -1;
}

void onPortalChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                     gpointer) {
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  if (ns && key && g_str_equal(ns, "org.freedesktop.appearance") && g_str_equal(key, "color-scheme")) {
    gPortalScheme = schemeOf(g_variant_ref_sink(g_variant_new_variant(value)));
    refreshAppearance();
  }
}

void onPortalRead(GObject* source, GAsyncResult* result, gpointer) {
  g_autoptr(GError) err = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
  if (!reply) return;
  GVariant* v = nullptr;
  g_variant_get(reply, "(v)", &v);
  gPortalScheme = schemeOf(v);
  refreshAppearance();
}

void onBus(GObject*, GAsyncResult* result, gpointer) {
  g_autoptr(GError) err = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &err));
  if (!bus || !gPortalCancel || g_cancellable_is_cancelled(gPortalCancel.get())) return;
  gBus = std::move(bus);
  // Subscribed before the read, so no change between the two is lost.
  gPortalSignal = g_dbus_connection_signal_subscribe(
      gBus.get(), "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "SettingChanged",
      "/org/freedesktop/portal/desktop", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onPortalChanged, nullptr, nullptr);
  g_dbus_connection_call(gBus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.Settings", "Read",
                         g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, gPortalCancel.get(), onPortalRead, nullptr);
}

// The session bus and the portal's colour scheme are asked for without waiting: the
// main thread never blocks on a bus that is slow or stopped; the answer repaints.
void connectPortal() {
  gPortalCancel.reset(g_cancellable_new());
  g_bus_get(G_BUS_TYPE_SESSION, gPortalCancel.get(), onBus, nullptr);
}

class RootCapture : public ui::ScreenCapture {
 public:
  std::optional<ui::ScreenImage> capture(const ui::Rect& topLeftRect) override {
    ui::Rect r = topLeftRect.standardized();
    if (r.isEmpty()) return std::nullopt;
    if (!MainQueue::isMainThread()) {
      WL_LOG("screen capture off the main thread refused");
      return std::nullopt;
    }
    GdkWindow* root = gdk_get_default_root_window();
    int x = static_cast<int>(std::floor(r.x())) + gPrimary.x, y = static_cast<int>(std::floor(r.y())) + gPrimary.y;
    int w = static_cast<int>(std::lround(r.width())), h = static_cast<int>(std::lround(r.height()));
    g_autoptr(GdkPixbuf) pb = gdk_pixbuf_get_from_window(root, x, y, w, h);
    if (!pb) {
      WL_LOG("screen capture of %d,%d %dx%d failed", x, y, w, h);
      return std::nullopt;
    }
    g_autoptr(GdkPixbuf) rgba =
        gdk_pixbuf_get_has_alpha(pb) ? GDK_PIXBUF(g_object_ref(pb)) : gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
    int pw = gdk_pixbuf_get_width(rgba), ph = gdk_pixbuf_get_height(rgba), stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* px = gdk_pixbuf_read_pixels(rgba);
    ui::ScreenImage image{ui::Bitmap(pw, ph), static_cast<double>(pw) / w};
    for (int row = 0; row < ph; ++row)
      std::copy_n(px + static_cast<size_t>(row) * stride, static_cast<size_t>(pw) * 4,
                  image.bitmap.data.begin() + static_cast<ptrdiff_t>(row) * image.bitmap.bytesPerRow);
    return image;
  }
};

std::optional<ui::Point> pointer() {
  if (!MainQueue::isMainThread()) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* dev = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!dev) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(dev, nullptr, &x, &y);
  return toModel(x, y);
}

void onMonitorsChanged(GdkDisplay*, GdkMonitor*, gpointer) { refreshScreens(); }
void onSettingChanged(GObject*, GParamSpec*, gpointer) { refreshAppearance(); }

}  // namespace

ui::Point toModel(double rootX, double rootY) {
  return {rootX - gPrimary.x, (gPrimary.y + gPrimary.height) - rootY};
}

void toRoot(ui::Point p, double& rootX, double& rootY) {
  rootX = p.x + gPrimary.x;
  rootY = (gPrimary.y + gPrimary.height) - p.y;
}

GdkRectangle primaryArea() { return gPrimary; }

Display* xdisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
::Window xroot() { return DefaultRootWindow(xdisplay()); }

void installScreens(ui::BackendParts& parts) {
  GdkDisplay* d = gdk_display_get_default();
  refreshScreens();
  gHandlers.push_back(g_signal_connect(d, "monitor-added", G_CALLBACK(onMonitorsChanged), nullptr));
  gHandlers.push_back(g_signal_connect(d, "monitor-removed", G_CALLBACK(onMonitorsChanged), nullptr));
  GtkSettings* s = gtk_settings_get_default();
  g_signal_connect(s, "notify::gtk-theme-name", G_CALLBACK(onSettingChanged), nullptr);
  g_signal_connect(s, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onSettingChanged), nullptr);
  connectPortal();
  refreshAppearance();
  parts.mouseLocationProvider = pointer;
  parts.screenCapture = std::make_shared<RootCapture>();
}

void uninstallScreens() {
  GdkDisplay* d = gdk_display_get_default();
  for (gulong h : gHandlers) g_signal_handler_disconnect(d, h);
  gHandlers.clear();
  GtkSettings* s = gtk_settings_get_default();
  g_signal_handlers_disconnect_by_func(s, reinterpret_cast<gpointer>(onSettingChanged), nullptr);
  if (gPortalCancel) {
    g_cancellable_cancel(gPortalCancel.get());
    gPortalCancel.reset();
  }
  if (gBus) {
    if (gPortalSignal) g_dbus_connection_signal_unsubscribe(gBus.get(), gPortalSignal);
    gPortalSignal = 0;
    gBus.reset();
  }
  gPortalScheme = -1;
  ui::Screen::resetForTesting();
}

}  // namespace platform::desktop::detail
