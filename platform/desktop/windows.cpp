// Mirrors of the model's visible windows: one GTK window each, placed from the
// model's frame, painted by the painter when its signature changes, and feeding the
// clicks, drags and keys it receives to the model's event hub.
//
// Stacking and focus stay out of the front application's way: a window at a level
// above normal is kept above by the window manager and raised only among our own; a
// normal window is raised only while one of ours has the keyboard, or when the model
// asks to activate the application (an explicit open), and then through the window
// manager as the user's own request. Panels that can become key take the keyboard
// only when the user clicks into them; the others never take it.
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "platform/desktop/internal.h"
#include "platform/desktop/painter.h"
#include "platform/log.h"
#include "platform/ui/controls.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "platform/ui/workspace.h"

namespace platform::desktop::detail {

namespace {

using ui::EventType;

// A view painted above the window's web views (a menu over a page): the engine views
// cover whatever the window's own paint puts under them.
struct Lifted {
  std::weak_ptr<ui::View> view;
  GtkWidget* area = nullptr;
  GdkRectangle at{0, 0, 0, 0};
  uint64_t signature = 0;
  bool seen = false;
};

struct Mirror {
  std::weak_ptr<ui::Window> model;
  GtkWidget* widget = nullptr;
  GtkWidget* fixed = nullptr;  // holds the engine views of the window's web views
  GObjectPtr<GtkIMContext> im;
  GdkRectangle placed{0, 0, 0, 0};
  uint64_t signature = 0;
  bool fresh = true;
  bool decorated = false;
  int paints = 0;
  int above = -1;        // keep-above as last set
  double opacity = -1;   // as last set
  bool keyablePanel = false;  // non-activating, but takes the keyboard when clicked into
  guint32 activateOnMap = 0;  // an activation asked for before the window manager mapped it
  std::map<const ui::View*, std::unique_ptr<Lifted>> lifted;
};

std::map<const ui::Window*, std::unique_ptr<Mirror>> gMirrors;
std::vector<const ui::Window*> gOrder;  // last z-order, front to back
const ui::Window* gKey = nullptr;       // the key window last given the keyboard
size_t gActivations = 0;                // the model's activation requests already honoured
bool gInstalled = false;
bool gSyncing = false;

uint64_t modelFlags(guint state) {
  uint64_t f = 0;
  if (state & GDK_SHIFT_MASK) f |= ui::ModifierFlag::shift;
  // Control is the desktop's Command, as posted keys take Command for Control.
  if (state & GDK_CONTROL_MASK) f |= ui::ModifierFlag::control | ui::ModifierFlag::command;
  if (state & GDK_MOD1_MASK) f |= ui::ModifierFlag::option;
  if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) f |= ui::ModifierFlag::command;
  if (state & GDK_LOCK_MASK) f |= ui::ModifierFlag::capsLock;
  return f;
}

bool isActivating(const ui::Window& w) {
  return !(w.styleMask() & ui::StyleMask::nonactivatingPanel) && w.canBecomeKeyWindow();
}

bool isKeyablePanel(const ui::Window& w) {
  return (w.styleMask() & ui::StyleMask::nonactivatingPanel) && w.canBecomeKeyWindow();
}

// One of our activating windows has the keyboard: this application is the front one.
bool weAreFront() {
  for (auto& [model, m] : gMirrors)
    if (!m->keyablePanel && gtk_window_is_active(GTK_WINDOW(m->widget))) return true;
  return false;
}

// Asks the window manager to activate the window as on the user's request (source
// indication 2): the explicit opens are the user's, and a window manager that
// prevents focus stealing refuses an application's own request while another
// application is in front.
void requestActivation(GtkWidget* widget, guint32 time) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) return;
  Display* d = GDK_WINDOW_XDISPLAY(gdk);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = gdk_x11_window_get_xid(gdk);
  e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;
  e.xclient.data.l[1] = static_cast<long>(time);
  e.xclient.data.l[2] = 0;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
}

// Raises the mirror and gives it the keyboard, at a real server time.
void activate(Mirror& m) {
  GdkWindow* gdk = gtk_widget_get_window(m.widget);
  const guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
  const bool mapped = gtk_widget_get_mapped(m.widget);
  gtk_window_present_with_time(GTK_WINDOW(m.widget), time);
  if (mapped) requestActivation(m.widget, time);
  else m.activateOnMap = time;
}

// A click into a panel that can become key gives it the keyboard; its input hint
// stays off until then, so showing it never takes the focus.
void takeKeyboard(Mirror& m, guint32 time) {
  GtkWindow* gw = GTK_WINDOW(m.widget);
  if (gtk_window_is_active(gw)) return;
  gtk_window_set_accept_focus(gw, TRUE);
  GdkWindow* gdk = gtk_widget_get_window(m.widget);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  GdkDisplay* display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(GDK_WINDOW_XDISPLAY(gdk), gdk_x11_window_get_xid(gdk), RevertToParent, time);
  gdk_x11_display_error_trap_pop_ignored(display);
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

gboolean onButton(GtkWidget*, GdkEventButton* ev, gpointer data) {
  if (ev->type != GDK_BUTTON_PRESS && ev->type != GDK_BUTTON_RELEASE) return TRUE;  // double-click repeats
  const bool down = ev->type == GDK_BUTTON_PRESS;
  auto* m = static_cast<Mirror*>(data);
  auto model = m->model.lock();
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
  // A click into a panel's text (the pop-up's query) gives it the keyboard; a click on
  // its buttons leaves the keyboard where it is.
  // The dispatch may have closed the window, and its mirror with it.
  auto still = model ? gMirrors.find(model.get()) : gMirrors.end();
  if (down && still != gMirrors.end() && still->second.get() == m && m->keyablePanel && editableResponder(*model))
    takeKeyboard(*m, ev->time);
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
      gtk_im_context_filter_keypress(m->im.get(), ev))
    return TRUE;
  ui::Event e = keyEvent(ev, down);
  e.window = w;  // X gave this window the keyboard
  dispatch(std::move(e));
  return TRUE;
}

void onCommit(GtkIMContext*, gchar* text, gpointer data) {
  if (!text || !*text) return;
  ui::Event e = ui::Event::key(EventType::keyDown, 0, text);
  e.charactersIgnoringModifiers = text;
  e.window = static_cast<Mirror*>(data)->model;
  dispatch(e);
}

gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  gtk_im_context_focus_in(m->im.get());
  auto w = m->model.lock();
  if (!w || !(isActivating(*w) || m->keyablePanel)) return FALSE;
  // A panel becomes key without activating the application.
  if (!m->keyablePanel && !ui::Application::shared().isActive()) ui::Application::shared().activateByClick();
  if (!w->isKeyWindow()) w->makeKeyWindow();
  syncWindows();
  return FALSE;
}

gboolean onMap(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  if (m->activateOnMap) requestActivation(widget, m->activateOnMap);
  m->activateOnMap = 0;
  return FALSE;
}

gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
  gtk_im_context_focus_out(static_cast<Mirror*>(data)->im.get());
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
  m->keyablePanel = isKeyablePanel(*w);
  if (!isActivating(*w)) {
    // Shown without taking the keyboard from the front application.
    gtk_window_set_accept_focus(gw, FALSE);
    gtk_window_set_focus_on_map(gw, FALSE);
  }
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win))) gtk_widget_set_visual(win, rgba);
  gtk_widget_set_app_paintable(win, TRUE);
  gtk_widget_add_events(win, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                 GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  m->im.reset(gtk_im_multicontext_new());
  Mirror* raw = m.get();
  g_signal_connect(m->im.get(), "commit", G_CALLBACK(onCommit), raw);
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
  g_signal_connect(win, "map-event", G_CALLBACK(onMap), raw);
  m->fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(win), m->fixed);
  gtk_widget_show(m->fixed);
  gtk_widget_realize(win);
  gtk_im_context_set_client_window(m->im.get(), gtk_widget_get_window(win));
  auto* out = m.get();
  gMirrors[w.get()] = std::move(m);
  return out;
}

bool holdsWebView(const ui::View& v) {
  if (dynamic_cast<const ui::WebView*>(&v)) return true;
  for (const auto& s : v.subviews())
    if (s && !s->isHidden() && holdsWebView(*s)) return true;
  return false;
}

// In paint order: a visible view without web views that overlaps a web view painted
// before it is lifted, with its tree.
void findLifted(const std::shared_ptr<ui::View>& v, std::vector<ui::Rect>& pages,
                std::vector<std::shared_ptr<ui::View>>& out) {
  if (!v || v->isHidden()) return;
  const ui::Rect r = v->convertRectTo(v->bounds(), nullptr);
  if (dynamic_cast<ui::WebView*>(v.get())) {
    pages.push_back(r);
    return;
  }
  if (!pages.empty() && !holdsWebView(*v) &&
      std::any_of(pages.begin(), pages.end(), [&](const ui::Rect& p) { return p.intersects(r); })) {
    out.push_back(v);
    return;
  }
  for (const auto& s : v->subviews()) findLifted(s, pages, out);
}

gboolean onLiftedDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  if (auto v = static_cast<Lifted*>(data)->view.lock()) paintViewTree(cr, *v);
  return TRUE;
}

void placeLifted(const ui::Window& w, Mirror& m) {
  std::vector<ui::Rect> pages;
  std::vector<std::shared_ptr<ui::View>> views;
  findLifted(w.contentView(), pages, views);
  for (auto& [_, l] : m.lifted) l->seen = false;
  for (const auto& v : views) {
    auto& slot = m.lifted[v.get()];
    if (!slot || slot->view.lock() != v) {
      if (slot) gtk_widget_destroy(slot->area);
      slot = std::make_unique<Lifted>();
      slot->view = v;
      slot->area = gtk_drawing_area_new();
      g_signal_connect(slot->area, "draw", G_CALLBACK(onLiftedDraw), slot.get());
      gtk_fixed_put(GTK_FIXED(m.fixed), slot->area, 0, 0);
      gtk_widget_show(slot->area);
    }
    Lifted& l = *slot;
    l.seen = true;
    const ui::Rect r = v->convertRectTo(v->bounds(), nullptr);
    const GdkRectangle at{static_cast<int>(std::lround(r.x())), static_cast<int>(std::lround(m.placed.height - r.maxY())),
                          std::max(1, static_cast<int>(std::lround(r.width()))),
                          std::max(1, static_cast<int>(std::lround(r.height())))};
    if (at.x != l.at.x || at.y != l.at.y || at.width != l.at.width || at.height != l.at.height) {
      gtk_fixed_move(GTK_FIXED(m.fixed), l.area, at.x, at.y);
      gtk_widget_set_size_request(l.area, at.width, at.height);
      l.at = at;
    }
    if (uint64_t sig = paintSignature(*v); sig != l.signature) {
      gtk_widget_queue_draw(l.area);
      l.signature = sig;
    }
    // Above the engine views, which may have been put in after it.
    if (GdkWindow* gdk = gtk_widget_get_window(l.area)) gdk_window_raise(gdk);
  }
  for (auto it = m.lifted.begin(); it != m.lifted.end();) {
    if (it->second->seen) {
      ++it;
    } else {
      gtk_widget_destroy(it->second->area);
      it = m.lifted.erase(it);
    }
  }
}

void destroy(Mirror& m) {
  releaseWebViews(m.fixed);
  gtk_im_context_set_client_window(m.im.get(), nullptr);
  m.im.reset();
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
  // A see-through window with nothing to draw (the search button once its view hid) is
  // not shown: without a compositor it would show black.
  std::erase_if(visible, [](const std::shared_ptr<ui::Window>& w) {
    auto content = w->contentView();
    return !w->opaque && w->backgroundColor.alpha <= 0 && (!content || content->isHidden());
  });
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
  // An explicit open: the model asked to activate the application (ignoring the
  // others) since the last look. Its key window is raised and takes the keyboard.
  const auto requests = ui::Application::shared().activationRequests();
  bool explicitOpen = false;
  if (requests.size() < gActivations) gActivations = 0;  // the model was reset
  for (size_t i = gActivations; i < requests.size(); ++i) explicitOpen = explicitOpen || requests[i];
  gActivations = requests.size();
  const ui::Window* key = ui::WindowServer::shared().keyWindow();
  const ui::Window* toActivate = explicitOpen && key && isActivating(*key) ? key : nullptr;
  const bool front = weAreFront();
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
    placeLifted(*w, *m);
    uint64_t sig = paintSignature(*w);
    if (w.get() == toActivate) {
      activate(*m);
      m->fresh = false;
    } else if (m->fresh) {
      gtk_widget_show(m->widget);
      m->fresh = false;
    } else if (sig != m->signature) {
      gtk_widget_queue_draw(m->widget);
    }
    m->signature = sig;
  }
  // Restack when the model's order changed: raise from back to front, the windows
  // kept above always (they stay above the front application's), the normal ones
  // only while this application is the front one.
  if (order != gOrder) {
    for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
      if ((*it)->level() <= ui::WindowLevel::normal && !front) continue;
      if (auto m = gMirrors.find(it->get()); m != gMirrors.end())
        if (GdkWindow* gdk = gtk_widget_get_window(m->second->widget)) gdk_window_raise(gdk);
    }
    gOrder = order;
  }
  // A window the model makes key while this application is the front one gets the
  // keyboard; otherwise the keyboard stays with the front application.
  if (key != gKey) {
    gKey = key;
    if (auto it = gMirrors.find(key); it != gMirrors.end() && key != toActivate && front && isActivating(*key))
      gtk_window_present_with_time(GTK_WINDOW(it->second->widget), gtk_get_current_event_time());
  }
  gSyncing = false;
}


GtkWidget* mirrorOf(const ui::Window* window) {
  auto it = gMirrors.find(window);
  return it == gMirrors.end() ? nullptr : it->second->widget;
}

namespace {

::Window rootChildOf(Display* d, ::Window w) {
  for (int depth = 0; depth < 16; ++depth) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return None;
    if (children) XFree(children);
    if (parent == root || parent == None) return w;
    w = parent;
  }
  return None;
}

}  // namespace

bool holdsOurWindow(Display* d, ::Window rootChild) {
  // Our mapped toplevels (mirrors, menus, dialogs); the answer per root child is kept
  // until they change. A frame is made before it holds a window and shown after.
  static std::vector<unsigned long> ours;
  static std::map<unsigned long, bool> answers;
  std::vector<unsigned long> now;
  g_autoptr(GList) list = gtk_window_list_toplevels();
  for (GList* l = list; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    GdkWindow* gdk = gtk_widget_get_mapped(w) ? gtk_widget_get_window(w) : nullptr;
    if (gdk && GDK_IS_X11_WINDOW(gdk)) now.push_back(gdk_x11_window_get_xid(gdk));
  }
  std::sort(now.begin(), now.end());
  if (now != ours) {
    ours = std::move(now);
    answers.clear();
  }
  if (auto it = answers.find(rootChild); it != answers.end()) return it->second;
  bool held = false;
  for (unsigned long xid : ours)
    if (rootChildOf(d, xid) == rootChild) {
      held = true;
      break;
    }
  answers[rootChild] = held;
  return held;
}

void installWindows() {
  // Only requests made from now on are opens to honour.
  gActivations = ui::Application::shared().activationRequests().size();
  gInstalled = true;
}

void uninstallWindows() {
  for (auto& [_, m] : gMirrors) destroy(*m);
  gMirrors.clear();
  gOrder.clear();
  gKey = nullptr;
  gActivations = 0;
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
