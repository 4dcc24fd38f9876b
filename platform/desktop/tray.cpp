// The status item on the desktop's tray: one StatusNotifierItem (ayatana
// appindicator) per model item, mirroring its image, tool tip (the item's title) and
// menu, whose activations run the model's menu items. Without a StatusNotifierWatcher
// on the session bus the library falls back to a hidden tray icon until a host
// starts; that is logged once and the program runs on. The item's id is the same at
// every start (hosts keep the user's shown/hidden choice by it). The icon files live
// in a private folder under $XDG_RUNTIME_DIR (else the temporary folder), removed at
// uninstall and at exit.
#include <libayatana-appindicator/app-indicator.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "platform/desktop/internal.h"
#include "platform/log.h"
#include "platform/ui/status_item.h"

namespace platform::desktop::detail {

namespace {

struct Tray {
  std::weak_ptr<ui::StatusItem> model;
  GObjectPtr<AppIndicator> indicator;
  GtkWidget* menu = nullptr;
  std::string iconFile;
};

std::map<const ui::StatusItem*, std::unique_ptr<Tray>> gTrays;
std::filesystem::path gIconFolder;
bool gInstalled = false;
bool gToldNoHost = false;
int gSerial = 0;

GObjectPtr<GCancellable> gHostCancel;  // the tray-host question under way
bool gAskedHost = false;

void noTrayHost() {
  if (gToldNoHost) return;
  WL_LOG("no tray host (StatusNotifierWatcher) on the session bus yet: the status item is shown once one starts");
  gToldNoHost = true;
}

void onHostAnswer(GObject* source, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || !gInstalled) return;
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply, "(b)", &owned);
  if (!owned) noTrayHost();
}

// The call holds the bus until it is answered.
void onHostBus(GObject*, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, &error);
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (!bus) {
    if (!cancelled && gInstalled) noTrayHost();
    return;
  }
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
                         G_DBUS_CALL_FLAGS_NONE, 2000, gHostCancel.get(), onHostAnswer, nullptr);
}

// Whether a tray host runs is asked of the session bus once, without waiting for it.
void checkTrayHost() {
  if (gAskedHost) return;
  gAskedHost = true;
  gHostCancel.reset(g_cancellable_new());
  g_bus_get(G_BUS_TYPE_SESSION, gHostCancel.get(), onHostBus, nullptr);
}

void onActivate(GtkMenuItem* widget, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  auto item = tray->model.lock();
  if (!item || !item->menu) return;
  const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(widget), "orvane-index"));
  item->menu->performActionForItemAtIndex(index);
  syncWindows();
}

GtkWidget* buildMenu(Tray* tray, const ui::StatusItem& item) {
  GtkWidget* menu = gtk_menu_new();
  if (item.menu) {
    const auto& items = item.menu->items();
    for (size_t i = 0; i < items.size(); ++i) {
      const auto& m = *items[i];
      if (m.hidden) continue;
      GtkWidget* w = m.isSeparator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(m.title.c_str());
      gtk_widget_set_sensitive(w, m.enabled);
      g_object_set_data(G_OBJECT(w), "orvane-index", GSIZE_TO_POINTER(i));
      if (!m.isSeparator) g_signal_connect(w, "activate", G_CALLBACK(onActivate), tray);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
  } else {
    // The library shows nothing without a menu: a click then runs the item's action.
    GtkWidget* w = gtk_menu_item_new_with_label(item.toolTip.empty() ? "Orvane" : item.toolTip.c_str());
    g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                       if (auto it = static_cast<Tray*>(data)->model.lock(); it && it->action) it->action();
                       syncWindows();
                     }), tray);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
  gtk_widget_show_all(menu);
  return menu;
}

std::string writeIcon(const ui::StatusItem& item) {
  if (!item.image || gIconFolder.empty()) return "";
  const auto png = item.image->pngData();
  if (png.empty()) return "";
  // A new file name each time: hosts cache icons by name.
  const auto path = gIconFolder / ("status-" + std::to_string(++gSerial) + ".png");
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return out ? path.string() : "";
}

void update(const ui::StatusItem& item) {
  auto it = gTrays.find(&item);
  if (!item.isVisible()) {
    if (it != gTrays.end()) {
      app_indicator_set_status(it->second->indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
      if (!it->second->iconFile.empty()) std::filesystem::remove(it->second->iconFile);
      gTrays.erase(it);
    }
    return;
  }
  if (it == gTrays.end()) {
    checkTrayHost();
    auto t = std::make_unique<Tray>();
    // The model item is owned by the status bar.
    for (const auto& owned : ui::StatusBar::system().items())
      if (owned.get() == &item) t->model = owned;
    const std::string id = gTrays.empty() ? "orvane" : "orvane-" + std::to_string(gTrays.size() + 1);
    t->indicator.reset(app_indicator_new(id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    it = gTrays.emplace(&item, std::move(t)).first;
  }
  Tray* tray = it->second.get();
  const std::string previous = tray->iconFile;
  tray->iconFile = writeIcon(item);
  app_indicator_set_icon_full(tray->indicator.get(), tray->iconFile.c_str(), item.toolTip.c_str());
  if (!previous.empty()) std::filesystem::remove(previous);
  app_indicator_set_title(tray->indicator.get(), item.toolTip.c_str());
  GtkWidget* old = tray->menu;
  tray->menu = buildMenu(tray, item);
  app_indicator_set_menu(tray->indicator.get(), GTK_MENU(tray->menu));
  if (old) gtk_widget_destroy(old);
  app_indicator_set_status(tray->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
}

void removeIconFolder() {
  if (gIconFolder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(gIconFolder, ec);
  gIconFolder.clear();
}

std::filesystem::path makeIconFolder() {
  std::string base;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') base = runtime;
  std::error_code ec;
  const std::string temp = std::filesystem::temp_directory_path(ec).string();
  for (const auto& candidate : {base, temp, std::string("/tmp")}) {
    if (candidate.empty()) continue;
    std::string pattern = candidate + "/orvane-tray-XXXXXX";
    if (const char* made = mkdtemp(pattern.data())) return made;
  }
  WL_LOG("tray: no folder for the status item's icon could be made");
  return {};
}

}  // namespace

void installTray(ui::BackendParts& parts) {
  static bool removalAtExit = false;
  if (!removalAtExit) {
    // A SIGTERM ends the main loop and returns from main, so this runs then too.
    std::atexit(removeIconFolder);
    removalAtExit = true;
  }
  removeIconFolder();
  gIconFolder = makeIconFolder();
  gInstalled = true;
  parts.statusItemObserver = [](const ui::StatusItem& item) {
    if (gInstalled) update(item);
  };
  for (const auto& item : ui::StatusBar::system().items()) update(*item);
}

void uninstallTray() {
  for (auto& [_, t] : gTrays) app_indicator_set_status(t->indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
  gTrays.clear();
  removeIconFolder();
  gInstalled = false;
  if (gHostCancel) {
    g_cancellable_cancel(gHostCancel.get());
    gHostCancel.reset();
  }
  gAskedHost = false;
  gToldNoHost = false;
}

}  // namespace platform::desktop::detail
