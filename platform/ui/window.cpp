#include "platform/ui/window.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/ui/workspace.h"

namespace platform::ui {

// ---- Window

Window::Window(Rect contentRect, uint64_t styleMask, BackingStore backing, bool)
    : styleMask_(styleMask), backing_(backing) {
  frame_ = frameRectForContentRect(contentRect);
  setContentView(std::make_shared<View>(Rect{{0, 0}, contentRect.size}));
}

Window::~Window() {
  abortSheets();
  if (contentView_) contentView_->setRootWindow(nullptr);
  WindowServer::shared().forget(this);
}

bool Window::canBecomeKeyWindow() const {
  return (styleMask_ & (StyleMask::titled | StyleMask::resizable)) != 0;
}
bool Window::canBecomeMainWindow() const { return canBecomeKeyWindow(); }

Rect Window::contentRectForFrameRect(Rect f) const {
  if ((styleMask_ & StyleMask::titled) && !(styleMask_ & StyleMask::fullSizeContentView))
    return {f.origin.x, f.origin.y, f.size.width, std::max(0.0, f.size.height - kTitleBarHeight)};
  return f;
}
Rect Window::frameRectForContentRect(Rect c) const {
  if ((styleMask_ & StyleMask::titled) && !(styleMask_ & StyleMask::fullSizeContentView))
    return {c.origin.x, c.origin.y, c.size.width, c.size.height + kTitleBarHeight};
  return c;
}

void Window::setFrame(Rect frame, bool display) {
  if (contentMaxSize || contentMinSize) {
    Rect c = contentRectForFrameRect(frame);
    if (contentMaxSize) {
      c.size.width = std::min(c.size.width, contentMaxSize->width);
      c.size.height = std::min(c.size.height, contentMaxSize->height);
    }
    if (contentMinSize) {
      c.size.width = std::max(c.size.width, contentMinSize->width);
      c.size.height = std::max(c.size.height, contentMinSize->height);
    }
    double top = frame.origin.y + frame.size.height;
    frame = frameRectForContentRect(c);
    frame.origin.y = top - frame.size.height;  // a clamped window keeps its top edge
  }
  frame_ = frame;
  layoutContentView();
  if (display) ++displayCount_;
}

void Window::setContentSize(Size size) {
  Rect f = frameRectForContentRect({frame_.origin, size});
  f.origin.y = frame_.origin.y + frame_.size.height - f.size.height;
  setFrame(f);
}

void Window::layoutContentView() {
  if (!contentView_) return;
  Rect c = contentRectForFrameRect(frame_);
  contentView_->setFrame({{0, 0}, c.size});
}

void Window::center() {
  Rect v = Screen::mainScreen().visibleFrame;
  setFrameOrigin({v.origin.x + (v.size.width - frame_.size.width) / 2,
                  v.origin.y + (v.size.height - frame_.size.height) / 2});
}

void Window::setStyleMask(uint64_t mask) {
  Rect content = contentRectForFrameRect(frame_);
  styleMask_ = mask;
  Rect f = frameRectForContentRect(content);
  f.origin.y = frame_.origin.y + frame_.size.height - f.size.height;
  frame_ = f;
  layoutContentView();
}

void Window::setLevel(int level) {
  level_ = level;
  if (visible_) WindowServer::shared().orderFront(this);
}

void Window::setContentView(std::shared_ptr<View> view) {
  if (contentView_) contentView_->setRootWindow(nullptr);
  firstResponder_ = nullptr;
  contentView_ = std::move(view);
  if (contentView_) {
    contentView_->removeFromSuperview();
    contentView_->setRootWindow(this);
    layoutContentView();
  }
}

void Window::setContentViewController(std::shared_ptr<ViewController> controller) {
  contentViewController_ = std::move(controller);
  if (contentViewController_) setContentView(contentViewController_->view());
}

bool Window::isKeyWindow() const { return WindowServer::shared().keyWindow() == this; }
bool Window::isMainWindow() const { return WindowServer::shared().mainWindow() == this; }

void Window::makeKeyAndOrderFront() {
  orderFront();
  makeKeyWindow();
  if (canBecomeMainWindow()) makeMainWindow();
}
void Window::orderFront() { WindowServer::shared().orderFront(this); }
void Window::orderFrontRegardless() { WindowServer::shared().orderFront(this); }
void Window::orderBack() { WindowServer::shared().orderBack(this); }
void Window::orderOut() { WindowServer::shared().orderOut(this); }

void Window::makeKeyWindow() {
  if (!canBecomeKeyWindow() || !visible_) return;
  WindowServer::shared().setKey(this);
}
void Window::makeMainWindow() {
  if (!canBecomeMainWindow() || !visible_) return;
  WindowServer::shared().setMain(this);
}

void Window::close() {
  auto keep = weak_from_this().lock();
  if (windowWillClose) windowWillClose();
  abortSheets();
  orderOut();
}

void Window::abortSheets() {
  auto waiting = std::move(waitingSheets_);
  waitingSheets_.clear();
  for (auto& entry : waiting)
    if (entry.handler) entry.handler(ModalResponse::abort);
  if (attached_) {
    SheetEntry done = std::move(*attached_);
    attached_.reset();
    done.sheet->sheetParent_ = nullptr;
    done.sheet->orderOut();
    if (done.handler) done.handler(ModalResponse::abort);
  }
}

void Window::beginSheet(std::shared_ptr<Window> sheet, std::function<void(int64_t)> handler) {
  if (!sheet || sheet.get() == this) return;
  SheetEntry entry{std::move(sheet), std::move(handler)};
  if (attached_) {
    waitingSheets_.push_back(std::move(entry));
    return;
  }
  presentSheet(std::move(entry));
}

void Window::presentSheet(SheetEntry entry) {
  Window& s = *entry.sheet;
  s.sheetParent_ = this;
  s.level_ = level_;
  Rect c = contentRectForFrameRect(frame_);
  s.setFrameOrigin({frame_.origin.x + (frame_.size.width - s.frame_.size.width) / 2,
                    c.origin.y + c.size.height - s.frame_.size.height});
  attached_ = std::move(entry);
  WindowServer::shared().orderFront(&s);
  s.makeKeyWindow();
}

void Window::endSheet(Window* sheet, int64_t returnCode) {
  if (!attached_ || attached_->sheet.get() != sheet) {
    auto it = std::find_if(waitingSheets_.begin(), waitingSheets_.end(),
                           [sheet](const SheetEntry& e) { return e.sheet.get() == sheet; });
    if (it == waitingSheets_.end()) return;
    SheetEntry withdrawn = std::move(*it);
    waitingSheets_.erase(it);
    if (withdrawn.handler) withdrawn.handler(returnCode);
    return;
  }
  SheetEntry done = std::move(*attached_);
  attached_.reset();
  done.sheet->sheetParent_ = nullptr;
  done.sheet->orderOut();
  if (visible_ && canBecomeKeyWindow()) makeKeyWindow();
  if (done.handler) done.handler(returnCode);
  if (!attached_ && !waitingSheets_.empty()) {
    SheetEntry next = std::move(waitingSheets_.front());
    waitingSheets_.pop_front();
    presentSheet(std::move(next));
  }
}

bool Window::makeFirstResponder(View* view) {
  if (view && (!view->acceptsFirstResponder() || view->window() != this)) return false;
  firstResponder_ = view;
  return true;
}

std::optional<Screen> Window::screen() const {
  // The screen with the largest part of the window; a window without area by its origin.
  std::optional<Screen> best;
  double bestArea = 0;
  for (const auto& s : Screen::screens()) {
    const Rect part = s.frame.intersection(frame_);
    const double area = part.isEmpty() ? 0 : part.width() * part.height();
    if (area > bestArea) {
      best = s;
      bestArea = area;
    }
  }
  if (!best && (frame_.width() <= 0 || frame_.height() <= 0)) return Screen::containing(frame_.origin);
  return best;
}

void Window::sendEvent(Event e) {
  auto keep = weak_from_this().lock();
  e.window = weak_from_this();
  e.locationInWindow = convertPointFromScreen(e.location);
  if (e.isKey()) {
    View* target = firstResponder_ && firstResponder_->window() == this ? firstResponder_ : contentView_.get();
    if (!target) return;
    if (e.type == EventType::keyDown) target->keyDown(e);
    if (e.type == EventType::keyUp) target->keyUp(e);
    return;
  }
  if (!e.isMouse() || !contentView_ || attached_) return;  // a sheet makes its parent modal
  View* hit = contentView_->hitTest(e.locationInWindow);
  if (!hit) return;
  switch (e.type) {
    case EventType::leftMouseDown:
      if (!(styleMask_ & StyleMask::nonactivatingPanel)) Application::shared().activateByClick();
      if (!isKeyWindow()) makeKeyWindow();
      if (hit->acceptsFirstResponder()) makeFirstResponder(hit);
      hit->mouseDown(e);
      break;
    case EventType::leftMouseUp: hit->mouseUp(e); break;
    case EventType::leftMouseDragged: hit->mouseDragged(e); break;
    case EventType::mouseMoved: hit->mouseMoved(e); break;
    case EventType::rightMouseDown: hit->rightMouseDown(e); break;
    case EventType::scrollWheel: hit->scrollWheel(e); break;
    default: break;
  }
}

// ---- Panel

void Panel::setFloatingPanel(bool on) {
  floating_ = on;
  setLevel(on ? WindowLevel::floating : WindowLevel::normal);
}

// ---- ViewController

std::shared_ptr<View> ViewController::view() {
  if (!view_) {
    view_ = loadView();
    viewDidLoad();
  }
  return view_;
}

// ---- WindowController

WindowController::WindowController(std::shared_ptr<Window> window) { setWindow(std::move(window)); }

WindowController::~WindowController() {
  if (window_ && window_->windowController_ == this) window_->windowController_ = nullptr;
}

std::shared_ptr<Window> WindowController::window() {
  if (!window_) {
    setWindow(loadWindow());
    windowDidLoad();
  }
  return window_;
}

void WindowController::setWindow(std::shared_ptr<Window> window) {
  if (window_ && window_->windowController_ == this) window_->windowController_ = nullptr;
  window_ = std::move(window);
  if (window_) window_->windowController_ = this;
}

std::shared_ptr<Window> WindowController::loadWindow() {
  return std::make_shared<Window>(Rect{0, 0, 480, 270}, StyleMask::titled | StyleMask::closable);
}

void WindowController::showWindow(const void*) {
  auto w = window();
  if (!w) return;
  auto* panel = dynamic_cast<Panel*>(w.get());
  if (panel && panel->becomesKeyOnlyIfNeeded)
    w->orderFront();
  else
    w->makeKeyAndOrderFront();
}

void WindowController::close() {
  if (window_) window_->close();
}

// ---- WindowServer

WindowServer& WindowServer::shared() {
  static auto* s = new WindowServer();
  return *s;
}

void WindowServer::insertByLevel(std::shared_ptr<Window> w, bool front) {
  auto pos = front ? std::find_if(ordered_.begin(), ordered_.end(), [&](const auto& o) { return o->level_ <= w->level_; })
                   : std::find_if(ordered_.begin(), ordered_.end(), [&](const auto& o) { return o->level_ < w->level_; });
  ordered_.insert(pos, std::move(w));
}

void WindowServer::orderFront(Window* w) {
  auto keep = w->weak_from_this().lock();
  if (!keep) {
    WL_LOG("window not held by a shared pointer: not ordered");
    return;
  }
  ordered_.erase(std::remove(ordered_.begin(), ordered_.end(), keep), ordered_.end());
  w->visible_ = true;
  insertByLevel(keep, true);
}

void WindowServer::orderBack(Window* w) {
  auto keep = w->weak_from_this().lock();
  if (!keep) return;
  ordered_.erase(std::remove(ordered_.begin(), ordered_.end(), keep), ordered_.end());
  w->visible_ = true;
  insertByLevel(keep, false);
}

void WindowServer::orderOut(Window* w) {
  auto keep = w->weak_from_this().lock();  // may be the last reference: released on return
  w->visible_ = false;
  ordered_.erase(std::remove_if(ordered_.begin(), ordered_.end(), [w](const auto& o) { return o.get() == w; }),
                 ordered_.end());
  if (key_ == w) {
    key_ = nullptr;
    if (w->windowDidResignKey) w->windowDidResignKey();
    for (auto& o : ordered_)
      if (o->canBecomeKeyWindow() && !o->attached_) {
        setKey(o.get());
        break;
      }
  }
  if (main_ == w) {
    main_ = nullptr;
    for (auto& o : ordered_)
      if (o->canBecomeMainWindow()) {
        main_ = o.get();
        break;
      }
  }
}

void WindowServer::setKey(Window* w) {
  if (key_ == w) return;
  Window* old = key_;
  key_ = w;
  if (old && old->windowDidResignKey) old->windowDidResignKey();
  if (w && w->windowDidBecomeKey) w->windowDidBecomeKey();
}

void WindowServer::setMain(Window* w) { main_ = w; }

void WindowServer::forget(Window* w) {
  if (key_ == w) key_ = nullptr;
  if (main_ == w) main_ = nullptr;
}

std::shared_ptr<Window> WindowServer::windowAt(Point p) const {
  for (auto& w : ordered_)
    if (!w->ignoresMouseEvents && w->frame().contains(p)) return w;
  return nullptr;
}

int WindowServer::orderIndex(const Window* w) const {
  for (size_t i = 0; i < ordered_.size(); ++i)
    if (ordered_[i].get() == w) return static_cast<int>(i);
  return -1;
}

void WindowServer::resetForTesting() {
  auto windows = ordered_;
  ordered_.clear();
  key_ = nullptr;
  main_ = nullptr;
  for (auto& w : windows) w->visible_ = false;
}

}  // namespace platform::ui
