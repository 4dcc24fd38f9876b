// Mirrors of the model's visible windows: one GTK window each, placed from the
// model's frame, painted by the painter when its signature changes, and feeding the
// clicks, drags and keys it receives to the model's event hub.
#include <gdk/gdkx.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "platform/desktop/internal.h"
#include "platform/desktop/painter.h"
#include "platform/log.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "platform/ui/workspace.h"

namespace platform::desktop::detail {

namespace {

using ui::EventType;

struct Mirror {
  std::weak_ptr<ui::Window> model;
  GtkWidget* widget = nullptr;
  GtkWidget* fixed = nullptr;  // holds the engine views of the window's web views
  GtkIMContext* im = nullptr;
  GdkRectangle placed{0, 0, 0, 0};
  uint64_t signature = 0;
  bool fresh = true;
  bool decorated = false;
  int paints = 0;
  int above = -1;        // keep-above as last set
  double opacity = -1;   // as last set
};

std::map<const ui::Window*, std::unique_ptr<Mirror>> gMirrors;
std::vector<const ui::Window*> gOrder;  // last z-order, front to back
const ui::Window* gKey = nullptr;       // the key window last given the keyboard
bool gInstalled = false;
bool gSyncing = false;

uint64_t modelFlags(guint state) {
  uint64_t f = 0;
  if (state & GDK_SHIFT_MASK) f |= ui::ModifierFlag::shift;
  if (state & GDK_CONTROL_MASK) f |= ui::ModifierFlag::control;
  if (state & GDK_MOD1_MASK) f |= ui::ModifierFlag::option;
  if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) f |= ui::ModifierFlag::command;
  if (state & GDK_LOCK_MASK) f |= ui::ModifierFlag::capsLock;
  return f;
}

bool isActivating(const ui::Window& w) {
  return !(w.styleMask() & ui::StyleMask::nonactivatingPanel) && w.canBecomeKeyWindow();
}

// The model's first responder takes typed text: the input method handles the keys.
bool editableResponder(const ui::Window& w) {
  ui::View* r = w.firstResponder();
  if (auto* f = dynamic_cast<ui::TextField*>(r)) return f->editable;
  if (auto* t = dynamic_cast<ui::TextView*>(r)) return t->editable;
  return false;
}

void dispatch(ui::Event e) {
  ui::EventHub::shared().dispatch(std::move(e));
  syncWindows();
}

gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  ++m->paints;
  if (auto w = m->model.lock()) paintWindow(cr, *w, m->decorated);
  gtk_container_propagate_draw(GTK_CONTAINER(m->widget), m->fixed, cr);
  return TRUE;
}

gboolean onButton(GtkWidget*, GdkEventButton* ev, gpointer) {
  if (ev->type != GDK_BUTTON_PRESS && ev->type != GDK_BUTTON_RELEASE) return TRUE;  // double-click repeats
  const bool down = ev->type == GDK_BUTTON_PRESS;
  EventType type;
  uint32_t bit;
  if (ev->button == 1) { type = down ? EventType::leftMouseDown : EventType::leftMouseUp; bit = 1; }
  else if (ev->button == 3) { type = down ? EventType::rightMouseDown : EventType::rightMouseUp; bit = 2; }
  else { type = down ? EventType::otherMouseDown : EventType::otherMouseUp; bit = 4; }
  uint32_t buttons = ui::Input::pressedMouseButtons();
  ui::Input::setPressedMouseButtons(down ? buttons | bit : buttons & ~bit);
  ui::Point p = toModel(ev->x_root, ev->y_root);
  ui::Input::setMouseLocation(p);
  dispatch(ui::Event::mouse(type, p, modelFlags(ev->state)));
  return TRUE;
}

gboolean onMotion(GtkWidget*, GdkEventMotion* ev, gpointer) {
  ui::Point p = toModel(ev->x_root, ev->y_root);
  ui::Input::setMouseLocation(p);
  EventType type = EventType::mouseMoved;
  if (ev->state & GDK_BUTTON1_MASK) type = EventType::leftMouseDragged;
  else if (ev->state & GDK_BUTTON3_MASK) type = EventType::rightMouseDragged;
  else if (ev->state & GDK_BUTTON2_MASK) type = EventType::otherMouseDragged;
  dispatch(ui::Event::mouse(type, p, modelFlags(ev->state)));
  return TRUE;
}

gboolean onScroll(GtkWidget*, GdkEventScroll* ev, gpointer) {
  ui::Event e = ui::Event::mouse(EventType::scrollWheel, toModel(ev->x_root, ev->y_root), modelFlags(ev->state));
  double dx = 0, dy = 0;
  if (ev->direction == GDK_SCROLL_SMOOTH) gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(ev), &dx, &dy);
  else if (ev->direction == GDK_SCROLL_UP) dy = -1;
  else if (ev->direction == GDK_SCROLL_DOWN) dy = 1;
  else if (ev->direction == GDK_SCROLL_LEFT) dx = -1;
  else if (ev->direction == GDK_SCROLL_RIGHT) dx = 1;
  e.deltaX = -dx;
  e.deltaY = -dy;
  dispatch(e);
  return TRUE;
}

ui::Event keyEvent(GdkEventKey* ev, bool down) {
  uint16_t code = macKeyForKeysym(ev->keyval).value_or(0);
  std::string chars;
  if (gunichar u = gdk_keyval_to_unicode(ev->keyval); u >= 0x20 && u != 0x7f) {
    char buf[8] = {};
    chars.assign(buf, g_unichar_to_utf8(u, buf));
  }
  ui::Event e = ui::Event::key(down ? EventType::keyDown : EventType::keyUp, code, chars, modelFlags(ev->state));
  e.isARepeat = false;
  return e;
}

gboolean onKey(GtkWidget*, GdkEventKey* ev, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  auto w = m->model.lock();
  if (!w) return FALSE;
  const bool down = ev->type == GDK_KEY_PRESS;
  if (editableResponder(*w) && !(ev->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) &&
      gtk_im_context_filter_keypress(m->im, ev))
    return TRUE;
  dispatch(keyEvent(ev, down));
  return TRUE;
}

void onCommit(GtkIMContext*, gchar* text, gpointer) {
  if (!text || !*text) return;
  ui::Event e = ui::Event::key(EventType::keyDown, 0, text);
  e.charactersIgnoringModifiers = text;
  dispatch(e);
}

gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  gtk_im_context_focus_in(m->im);
  auto w = m->model.lock();
  if (!w || !isActivating(*w)) return FALSE;
  if (!ui::Application::shared().isActive()) ui::Application::shared().activateByClick();
  if (!w->isKeyWindow()) w->makeKeyWindow();
  syncWindows();
  return FALSE;
}

gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
  gtk_im_context_focus_out(static_cast<Mirror*>(data)->im);
  return FALSE;
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  // The window manager's close button asks the model, which decides.
  if (auto w = static_cast<Mirror*>(data)->model.lock()) {
    w->close();
    syncWindows();
  }
  return TRUE;
}

Mirror* create(const std::shared_ptr<ui::Window>& w) {
  auto m = std::make_unique<Mirror>();
  m->model = w;
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  m->widget = win;
  GtkWindow* gw = GTK_WINDOW(win);
  gtk_window_set_title(gw, w->title.empty() ? "Orvane" : w->title.c_str());
  const bool titled = w->styleMask() & ui::StyleMask::titled;
  const bool panelLike = !titled || dynamic_cast<ui::Panel*>(w.get()) != nullptr || w->level() > ui::WindowLevel::normal;
  m->decorated = titled && !dynamic_cast<ui::Panel*>(w.get());
  gtk_window_set_decorated(gw, m->decorated);
  gtk_window_set_resizable(gw, FALSE);
  if (panelLike) {
    gtk_window_set_skip_taskbar_hint(gw, TRUE);
    gtk_window_set_skip_pager_hint(gw, TRUE);
  }
  if (!isActivating(*w)) {
    // Shown without taking the keyboard from the front application.
    gtk_window_set_accept_focus(gw, FALSE);
    gtk_window_set_focus_on_map(gw, FALSE);
  }
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win))) gtk_widget_set_visual(win, rgba);
  gtk_widget_set_app_paintable(win, TRUE);
  gtk_widget_add_events(win, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                 GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  m->im = gtk_im_multicontext_new();
  Mirror* raw = m.get();
  g_signal_connect(m->im, "commit", G_CALLBACK(onCommit), raw);
  g_signal_connect(win, "draw", G_CALLBACK(onDraw), raw);
  g_signal_connect(win, "button-press-event", G_CALLBACK(onButton), raw);
  g_signal_connect(win, "button-release-event", G_CALLBACK(onButton), raw);
  g_signal_connect(win, "motion-notify-event", G_CALLBACK(onMotion), raw);
  g_signal_connect(win, "scroll-event", G_CALLBACK(onScroll), raw);
  g_signal_connect(win, "key-press-event", G_CALLBACK(onKey), raw);
  g_signal_connect(win, "key-release-event", G_CALLBACK(onKey), raw);
  g_signal_connect(win, "focus-in-event", G_CALLBACK(onFocusIn), raw);
  g_signal_connect(win, "focus-out-event", G_CALLBACK(onFocusOut), raw);
  g_signal_connect(win, "delete-event", G_CALLBACK(onDelete), raw);
  m->fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(win), m->fixed);
  gtk_widget_show(m->fixed);
  gtk_widget_realize(win);
  gtk_im_context_set_client_window(m->im, gtk_widget_get_window(win));
  auto* out = m.get();
  gMirrors[w.get()] = std::move(m);
  return out;
}

void destroy(Mirror& m) {
  releaseWebViews(m.fixed);
  gtk_im_context_set_client_window(m.im, nullptr);
  g_object_unref(m.im);
  gtk_widget_destroy(m.widget);
}

GdkRectangle placement(const ui::Window& w, bool decorated) {
  // An undecorated window covers the model's frame (a titled panel's hidden title bar
  // included); a decorated one has the content's size at the frame's top left, and
  // the window manager's title bar takes the model's.
  const ui::Rect f = w.frame();
  const ui::Rect at = decorated ? w.contentRectForFrameRect(f) : f;
  double x, y;
  toRoot({f.x(), f.maxY()}, x, y);
  return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
          std::max(1, static_cast<int>(std::lround(at.width()))),
          std::max(1, static_cast<int>(std::lround(at.height())))};
}

}  // namespace

void syncWindows() {
  if (!gInstalled || gSyncing) return;
  gSyncing = true;
  auto visible = ui::WindowServer::shared().orderedWindows();
  std::vector<const ui::Window*> order;
  for (const auto& w : visible) order.push_back(w.get());
  // Windows ordered out (or gone) lose their mirror.
  for (auto it = gMirrors.begin(); it != gMirrors.end();) {
    auto w = it->second->model.lock();
    if (!w || std::find(order.begin(), order.end(), it->first) == order.end() || w.get() != it->first) {
      destroy(*it->second);
      it = gMirrors.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& w : visible) {
    auto it = gMirrors.find(w.get());
    Mirror* m = it == gMirrors.end() ? create(w) : it->second.get();
    GtkWindow* gw = GTK_WINDOW(m->widget);
    GdkRectangle r = placement(*w, m->decorated);
    if (m->fresh || r.x != m->placed.x || r.y != m->placed.y || r.width != m->placed.width ||
        r.height != m->placed.height) {
      gtk_widget_set_size_request(m->widget, r.width, r.height);
      gtk_window_resize(gw, r.width, r.height);
      gtk_window_move(gw, r.x, r.y);
      m->placed = r;
    }
    // Only changes go to the window manager.
    if (int above = w->level() > ui::WindowLevel::normal; above != m->above) {
      gtk_window_set_keep_above(gw, above);
      m->above = above;
    }
    if (double opacity = std::clamp(w->alphaValue, 0.0, 1.0); opacity != m->opacity) {
      gtk_widget_set_opacity(m->widget, opacity);
      m->opacity = opacity;
    }
    placeWebViews(*w, m->fixed, m->placed.height);
    uint64_t sig = paintSignature(*w);
    if (m->fresh) {
      gtk_widget_show(m->widget);
      m->fresh = false;
    } else if (sig != m->signature) {
      gtk_widget_queue_draw(m->widget);
    }
    m->signature = sig;
  }
  // Restack when the model's order changed: raise from back to front.
  if (order != gOrder) {
    for (auto it = visible.rbegin(); it != visible.rend(); ++it)
      if (auto m = gMirrors.find(it->get()); m != gMirrors.end())
        if (GdkWindow* gdk = gtk_widget_get_window(m->second->widget)) gdk_window_raise(gdk);
    gOrder = order;
  }
  // A window the model makes key while we are active gets the keyboard.
  const ui::Window* key = ui::WindowServer::shared().keyWindow();
  if (key != gKey) {
    gKey = key;
    if (auto it = gMirrors.find(key); it != gMirrors.end() && ui::Application::shared().isActive() &&
                                       isActivating(*key))
      gtk_window_present(GTK_WINDOW(it->second->widget));
  }
  gSyncing = false;
}


GtkWidget* mirrorOf(const ui::Window* window) {
  auto it = gMirrors.find(window);
  return it == gMirrors.end() ? nullptr : it->second->widget;
}

void installWindows() { gInstalled = true; }

void uninstallWindows() {
  for (auto& [_, m] : gMirrors) destroy(*m);
  gMirrors.clear();
  gOrder.clear();
  gKey = nullptr;
  gInstalled = false;
}

}  // namespace platform::desktop::detail

namespace platform::desktop {
void sync() { detail::syncWindows(); }

int paintCount(const void* modelWindow) {
  auto it = detail::gMirrors.find(static_cast<const ui::Window*>(modelWindow));
  return it == detail::gMirrors.end() ? 0 : it->second->paints;
}

unsigned long xWindowOf(const void* modelWindow) {
  auto it = detail::gMirrors.find(static_cast<const ui::Window*>(modelWindow));
  if (it == detail::gMirrors.end()) return 0;
  GdkWindow* gdk = gtk_widget_get_window(it->second->widget);
  return gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_window_get_xid(gdk) : 0;
}
}  // namespace platform::desktop
