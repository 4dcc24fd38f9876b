// Pop-up menus of the model as GtkMenus: built from the model menu (titles, states,
// separators, enabled, hidden, submenus), popped up below the view that asked, in its
// window's mirror. The chosen item's action runs on the main thread as the entry is
// clicked. The shown menu
// holds its model items, so a menu the model drops at the choice still delivers it.
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/internal.h"
#include "platform/log.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"

namespace platform::desktop::detail {

namespace {

struct Shown {
  GtkWidget* menu = nullptr;
  std::vector<std::shared_ptr<ui::MenuItem>> items;  // keeps what the entries point to
  std::map<size_t, GtkWidget*> entries;              // top-level model index to its entry
};

std::vector<std::unique_ptr<Shown>> gShown;
bool gInstalled = false;

void onActivate(GtkMenuItem*, gpointer data) {
  // A check entry toggles itself when activated; the model's state stays the truth.
  std::shared_ptr<ui::MenuItem> chosen;
  for (const auto& s : gShown)
    for (const auto& i : s->items)
      if (i.get() == data) chosen = i;
  if (!chosen || !chosen->enabled || chosen->hidden || chosen->isSeparator || !chosen->action) return;
  // Run within the click on the entry (GLib runs the main queue on this thread): a
  // window the choice brings up is then presented with the click's time, which the
  // window manager needs to raise and focus it.
  chosen->action(*chosen);
  syncWindows();
}

GtkWidget* build(const ui::Menu& model, Shown& shown, bool top) {
  GtkWidget* menu = gtk_menu_new();
  const auto& items = model.items();
  for (size_t index = 0; index < items.size(); ++index) {
    const auto& item = items[index];
    if (item->hidden) continue;
    shown.items.push_back(item);
    GtkWidget* entry;
    if (item->isSeparator) {
      entry = gtk_separator_menu_item_new();
    } else if (item->state != ui::ControlState::off) {
      entry = gtk_check_menu_item_new_with_label(item->title.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), item->state == ui::ControlState::on);
      gtk_check_menu_item_set_inconsistent(GTK_CHECK_MENU_ITEM(entry), item->state == ui::ControlState::mixed);
    } else {
      entry = gtk_menu_item_new_with_label(item->title.c_str());
    }
    if (!item->isSeparator) {
      if (item->submenu) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), build(*item->submenu, shown, false));
      } else {
        g_signal_connect(entry, "activate", G_CALLBACK(onActivate), item.get());
      }
      gtk_widget_set_sensitive(entry, item->enabled && (item->action || item->submenu));
    }
    if (top) shown.entries[index] = entry;
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  return menu;
}

void release(GtkWidget* menu) {
  for (auto it = gShown.begin(); it != gShown.end(); ++it)
    if ((*it)->menu == menu) {
      gtk_widget_destroy(menu);
      gShown.erase(it);
      return;
    }
}

void onDeactivate(GtkMenuShell* menu, gpointer) {
  // The chosen entry is activated after the menu deactivates: release it later.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer m) -> gboolean {
    release(static_cast<GtkWidget*>(m));
    return G_SOURCE_REMOVE;
  }, menu, nullptr);
}

bool present(ui::Menu& model, const ui::Menu::PopUp& popUp) {
  if (!gInstalled) return false;
  const ui::View* view = popUp.inView;
  ui::Window* window = view ? view->window() : nullptr;
  GtkWidget* mirror = mirrorOf(window);
  GdkWindow* gdk = mirror ? gtk_widget_get_window(mirror) : nullptr;
  if (!gdk) {
    WL_LOG("menu pop-up outside a shown window: not shown");
    return false;
  }
  // Below the view, in the mirror's own pixels.
  const ui::Rect r = window->convertRectToScreen(view->convertRectTo(view->bounds(), nullptr));
  double rx, ry;
  toRoot({r.x(), r.maxY()}, rx, ry);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gdk, &ox, &oy);
  GdkRectangle anchor{static_cast<int>(rx) - ox, static_cast<int>(ry) - oy, std::max(1, static_cast<int>(r.width())),
                      std::max(1, static_cast<int>(r.height()))};

  auto shown = std::make_unique<Shown>();
  shown->menu = build(model, *shown, true);
  GtkWidget* menu = shown->menu;
  gShown.push_back(std::move(shown));
  gtk_menu_attach_to_widget(GTK_MENU(menu), mirror, nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(onDeactivate), nullptr);
  gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &anchor, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  return true;
}

}  // namespace

void installMenus(ui::BackendParts& parts) {
  gInstalled = true;
  parts.menuPresenter = [](ui::Menu& menu, const ui::Menu::PopUp& popUp) { return present(menu, popUp); };
}

void uninstallMenus() {
  while (!gShown.empty()) {
    gtk_menu_popdown(GTK_MENU(gShown.back()->menu));
    gtk_widget_destroy(gShown.back()->menu);
    gShown.pop_back();
  }
  gInstalled = false;
}

}  // namespace platform::desktop::detail

namespace platform::desktop {
bool shownMenuEntry(size_t index, int& x, int& y, int& width, int& height) {
  for (auto it = detail::gShown.rbegin(); it != detail::gShown.rend(); ++it) {
    GtkWidget* menu = (*it)->menu;
    if (!gtk_widget_get_mapped(menu)) continue;
    auto entry = (*it)->entries.find(index);
    if (entry == (*it)->entries.end()) return false;
    GdkWindow* top = gtk_widget_get_window(gtk_widget_get_toplevel(menu));
    if (!top) return false;
    GtkAllocation a;
    gtk_widget_get_allocation(entry->second, &a);
    int ox = 0, oy = 0, mx = 0, my = 0;
    gdk_window_get_origin(top, &ox, &oy);
    // The entries sit in the menu widget's own window, inside the toplevel.
    gtk_widget_translate_coordinates(entry->second, gtk_widget_get_toplevel(menu), 0, 0, &mx, &my);
    x = ox + mx;
    y = oy + my;
    width = a.width;
    height = a.height;
    return true;
  }
  return false;
}
}  // namespace platform::desktop
