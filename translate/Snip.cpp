#include "translate/Snip.h"

#include <cmath>
#include <cstdio>

#include "foundation/ColorExt.h"
#include "platform/log.h"
#include "translate/RegionCapture.h"

using platform::ui::Bitmap;
using platform::ui::Color;
using platform::ui::Event;
using platform::ui::EventType;
using platform::ui::Image;
using platform::ui::Input;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Screen;
using platform::ui::Size;
using platform::ui::View;
namespace EventMask = platform::ui::EventMask;

namespace {

constexpr int kSnipLevel = 2147483631;
constexpr double kFocusGap = 17;
constexpr double kMinSelection = 5;

// Nearest whole number, halves away from zero.
double snap(double v) { return std::round(v); }
Point snapped(Point p) { return {snap(p.x), snap(p.y)}; }

Rect integral(Rect r) {
  const double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
  return {x0, y0, std::ceil(r.maxX()) - x0, std::ceil(r.maxY()) - y0};
}

// The pixels of `source` inside `r` (pixel rectangle, rows from the top); what lies
// outside the source stays black.
std::shared_ptr<Image> cut(const Bitmap& source, Rect r) {
  r = integral(r);
  const int w = static_cast<int>(r.width()), h = static_cast<int>(r.height());
  Bitmap out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx = static_cast<int>(r.x()) + x, sy = static_cast<int>(r.y()) + y;
      const bool inside = sx >= 0 && sy >= 0 && sx < source.pixelsWide && sy < source.pixelsHigh;
      out.setPixel(x, y, inside ? source.pixel(sx, sy) : Color::black());
    }
  auto image = std::make_shared<Image>(Size{double(w), double(h)});
  image->addRepresentation(std::move(out));
  return image;
}

std::shared_ptr<platform::ui::TextField> label(const std::string& text) {
  auto f = platform::ui::TextField::labelWithString(text);
  f->bordered = false;
  f->drawsBackground = false;
  f->font = platform::ui::Font::systemFont(10);
  f->textColor = Color::white();
  return f;
}

// The capture view hands the mouse to its controller.
class SnipRootView : public View {
 public:
  explicit SnipRootView(SnipViewController* owner) : owner_(owner) {}
  void mouseDown(const Event&) override { owner_->mouseDown(); }
  void mouseDragged(const Event&) override { owner_->mouseDragged(); }
  void mouseUp(const Event&) override { owner_->mouseUp(); }
  void setFrame(Rect frame) override {
    View::setFrame(frame);
    if (owner_->imageView) owner_->imageView->setFrame(bounds());  // viewDidLayout
  }

 private:
  SnipViewController* owner_;
};

}  // namespace

// ---- focus box ----

SnipFocusView::SnipFocusView() {
  const Size s = expectSize();
  setFrameSize(s);
  wantsLayer = true;
  layer.backgroundColor = ColorExt::colorWithHexString("#007AFF");
  layer.borderColor = Color::white();
  layer.borderWidth = 1;
  layer.shadowColor = Color::black();
  layer.shadowRadius = 4;
  layer.shadowOpacity = 0.2;
  imageView = std::make_shared<platform::ui::ImageView>(Rect{0, s.height - 100, 100, 100});
  imageView->imageScaling = platform::ui::ImageScaling::proportionallyUpOrDown;
  imageView->wantsLayer = true;
  imageView->layer.backgroundColor = Color::white();
  for (Rect line : {Rect{0, 49.5, 100, 1}, Rect{49.5, 0, 1, 100}}) {
    auto v = std::make_shared<View>(line);
    v->wantsLayer = true;
    v->layer.backgroundColor = layer.backgroundColor;
    imageView->addSubview(v);
  }
  locationTextField = label("坐标: (0, 0)");
  sizeTextFiled = label("尺寸: (0, 0)");
  locationTextField->setFrame({5, s.height - 100 - 2 - 12, 95, 12});
  sizeTextFiled->setFrame({5, s.height - 100 - 2 - 24, 95, 12});
  addSubview(imageView);
  addSubview(locationTextField);
  addSubview(sizeTextFiled);
}

// ---- selection view ----

std::shared_ptr<View> SnipViewController::loadView() { return std::make_shared<SnipRootView>(this); }

void SnipViewController::viewDidLoad() {
  auto root = view();
  root->wantsLayer = true;
  imageView = std::make_shared<platform::ui::ImageView>(root->bounds());
  imageView->image = image;
  rectView = std::make_shared<View>();
  rectView->wantsLayer = true;
  rectView->layer.backgroundColor = ColorExt::colorWithHexString("#007AFF", 0.2);
  rectView->layer.borderColor = ColorExt::colorWithHexString("#007AFF");
  rectView->layer.borderWidth = 1;
  focusView = std::make_shared<SnipFocusView>();
  focusView->setHidden(true);
  focusView->setFrameOrigin({0, 0});
  root->addSubview(imageView);
  root->addSubview(rectView);
  root->addSubview(focusView);
}

void SnipViewController::mouseDown() {
  WL_LOG("鼠标按下 %p", static_cast<void*>(window.lock().get()));
  isStart = true;
  startPoint = endPoint = snapped(Input::mouseLocation());
  if (startBlock) startBlock();
}

void SnipViewController::mouseDragged() {
  if (!isStart) return;
  endPoint = snapped(Input::mouseLocation());
  updateRectFrame();
  updateFocusFrame();
}

void SnipViewController::updateRectFrame() {
  auto w = window.lock();
  if (!w) return;
  // Both end points belong to the selection; it never leaves its screen.
  Rect r{std::min(startPoint.x, endPoint.x), std::min(startPoint.y, endPoint.y),
         std::fabs(endPoint.x - startPoint.x) + 1, std::fabs(endPoint.y - startPoint.y) + 1};
  r = r.intersection(w->frame());
  r = integral(r.offsetBy(-w->frame().x(), -w->frame().y()));
  targetRect = r;
  rectView->setFrame(r);
}

void SnipViewController::updateFocusFrame() {
  auto w = window.lock();
  if (!w || !focusView || focusView->isHidden()) return;
  const Rect f = w->frame();
  Point m = Input::mouseLocation();
  m.x = std::clamp(m.x, f.x(), f.x() + f.width());
  m.y = std::clamp(m.y, f.y(), f.y() + f.height());
  const Point p = snapped({m.x - f.x(), m.y - f.y()});
  const Size s = SnipFocusView::expectSize();
  Point o{p.x - s.width - kFocusGap, p.y - s.height - kFocusGap};
  if (o.y < kFocusGap) o = {p.x + kFocusGap, p.y + kFocusGap};
  if (o.x < kFocusGap) o.x = p.x + kFocusGap;
  if (o.x > f.width() - s.width - kFocusGap) o.x = p.x - kFocusGap - s.width;
  focusView->setFrame(integral({o, s}));
  char text[64];
  std::snprintf(text, sizeof text, "坐标: (%.0f, %.0f)", p.x, f.height() - p.y);
  focusView->locationTextField->stringValue = text;
  std::snprintf(text, sizeof text, "尺寸: (%.0f, %.0f)", isStart ? targetRect.width() : 0.0,
                isStart ? targetRect.height() : 0.0);
  focusView->sizeTextFiled->stringValue = text;
  if (!image || image->representations().empty()) return;
  const Bitmap& g = image->representations().front();
  const double scale = screen.backingScaleFactor;
  // 20 x 20 points around the pointer, in pixel rows from the top; black beyond the screen.
  const Rect c{(p.x - 10) * scale, (p.y - 10) * scale, 20 * scale, 20 * scale};
  focusView->imageView->image = cut(g, {c.x(), g.pixelsHigh - c.y() - c.height(), c.width(), c.height()});
}

void SnipViewController::showAndUpdateFocusView() {
  if (!focusView) return;
  focusView->setHidden(false);
  updateFocusFrame();
}

void SnipViewController::hiddenFocusView() {
  if (focusView) focusView->setHidden(true);
}

void SnipViewController::mouseUp() {
  WL_LOG("鼠标起来 %p", static_cast<void*>(window.lock().get()));
  if (!isStart) return;
  isStart = false;
  if (targetRect.width() < kMinSelection || targetRect.height() < kMinSelection || !image ||
      image->representations().empty()) {
    if (endBlock) endBlock(nullptr);
    return;
  }
  const Bitmap& g = image->representations().front();
  const double scale = screen.backingScaleFactor;
  Rect t{targetRect.x() * scale, targetRect.y() * scale, targetRect.width() * scale, targetRect.height() * scale};
  t.origin.y = g.pixelsHigh - t.y() - t.height();
  auto result = cut(g, t);
  if (endBlock) endBlock(result);
}

// ---- capture window ----

SnipWindow::SnipWindow(Rect contentRect)
    : Panel(contentRect, platform::ui::StyleMask::nonactivatingPanel, platform::ui::BackingStore::buffered, false) {
  setFloatingPanel(true);
  collectionBehavior = 257;
  movableByWindowBackground = false;
  alphaValue = 1.0;
  opaque = false;
  hasShadow = false;
  hidesOnDeactivate = false;
  restorable = false;
  setLevel(kSnipLevel);
  releasedWhenClosed = true;
}

void SnipWindow::sendEvent(Event event) {
  if (event.type == EventType::keyDown && event.keyCode == 53) {
    Snip::shared().stop();
    return;
  }
  Panel::sendEvent(std::move(event));
}

std::shared_ptr<Image> SnipWindowController::screenshot(const Screen& screen) {
  Rect primary = Screen::mainScreen().frame;
  for (const auto& s : Screen::screens())
    if (std::trunc(s.frame.x()) == 0 && std::trunc(s.frame.y()) == 0) primary = s.frame;
  Rect rect = screen.frame;
  rect.origin.y = primary.height() - (rect.y() + rect.height());
  WL_LOG("screenshot: {{%g, %g}, {%g, %g}}", rect.x(), rect.y(), rect.width(), rect.height());
  auto image = RegionCapture::shared().capture(rect);
  if (image) image->setSize({screen.frame.width() * screen.backingScaleFactor,
                             screen.frame.height() * screen.backingScaleFactor});
  return image;
}

void SnipWindowController::captureWithScreen(const Screen& screen) {
  auto image = screenshot(screen);
  auto window = std::make_shared<SnipWindow>(screen.frame);
  setWindow(window);
  viewController_ = std::make_shared<SnipViewController>();
  viewController_->screen = screen;
  viewController_->window = window;
  viewController_->image = image;
  std::weak_ptr<SnipWindowController> weak = weak_from_this();
  viewController_->startBlock = [weak] {
    auto self = weak.lock();
    if (self && self->startBlock) self->startBlock(*self);
  };
  // Weak as well: Snip keeps its controllers until the capture ends, and a strong
  // hold here would keep controller, window and view controller alive in a cycle.
  viewController_->endBlock = [weak](std::shared_ptr<Image> result) {
    auto self = weak.lock();
    if (self && self->endBlock) self->endBlock(*self, std::move(result));
  };
  window->setContentViewController(viewController_);
  window->setFrame(screen.frame, true);
  showWindow();
}

// ---- the capture ----

Snip& Snip::shared() {
  static Snip* instance = new Snip();
  return *instance;
}

void Snip::resetForTesting() {
  if (isSnapshotting_) stopWithImage(nullptr);
  completion_ = nullptr;
}

void Snip::startWithCompletion(std::function<void(std::shared_ptr<Image>)> completion) {
  if (isSnapshotting_) {
    if (completion) completion_ = std::move(completion);
    return;
  }
  isSnapshotting_ = true;
  completion_ = std::move(completion);
  for (auto& c : controllers_) c->close();
  controllers_.clear();
  for (const auto& screen : Screen::screens()) {
    auto controller = std::make_shared<SnipWindowController>();
    controller->startBlock = [](SnipWindowController&) { WL_LOG("截图开始"); };
    controller->endBlock = [](SnipWindowController&, std::shared_ptr<Image> image) {
      WL_LOG("截图结束：%s", image ? "成功" : "失败");
      Snip::shared().stopWithImage(std::move(image));
    };
    controllers_.push_back(controller);
    controller->captureWithScreen(screen);
  }
  mouseMoveMonitor_ = MMEventMonitor::bothMonitorWithEvent(EventMask::mouseMoved,
                                                           [](const Event&) { Snip::shared().mouseMoved(); });
  rightMouseDownMonitor_ =
      MMEventMonitor::bothMonitorWithEvent(EventMask::rightMouseDown, [](const Event&) { Snip::shared().stop(); });
  mouseMoveMonitor_->start();
  rightMouseDownMonitor_->start();
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name : {"NSWorkspaceActiveSpaceDidChangeNotification",
                           "NSApplicationDidChangeScreenParametersNotification"})
    observers_.push_back(center.addObserver(name, [](const platform::Notification& n) { Snip::shared().screenChanged(n); }));
  mouseMoved();
}

void Snip::makeCurrent(const std::shared_ptr<SnipWindowController>& controller) {
  current_ = controller;
  auto w = controller->window();
  w->makeMainWindow();
  w->makeKeyWindow();
  controller->snipViewController()->showAndUpdateFocusView();
}

void Snip::mouseMoved() {
  const Point mouse = Input::mouseLocation();
  auto under = [&]() -> std::shared_ptr<SnipWindowController> {
    for (const auto& c : controllers_)
      if (c->window()->frame().contains(mouse)) return c;
    return nullptr;
  };
  auto current = current_.lock();
  if (!current) {
    if (auto found = under()) makeCurrent(found);
    return;
  }
  auto vc = current->snipViewController();
  if (current->window()->frame().contains(mouse) || vc->isStart) {
    vc->showAndUpdateFocusView();
  } else if (auto found = under()) {
    vc->hiddenFocusView();
    makeCurrent(found);
    current = found;
  } else {
    vc->showAndUpdateFocusView();
  }
  auto w = current->window();
  if (!w->isMainWindow() || !w->isKeyWindow()) {
    WL_LOG("设置 main window");
    w->makeMainWindow();
    w->makeKeyWindow();
  }
}

void Snip::stop() {
  if (isSnapshotting_) stopWithImage(nullptr);
}

void Snip::screenChanged(const platform::Notification& notification) {
  WL_LOG("屏幕改变 %s", notification.name.c_str());
  stop();
}

void Snip::stopWithImage(std::shared_ptr<Image> image) {
  isSnapshotting_ = false;
  if (mouseMoveMonitor_) mouseMoveMonitor_->stop();
  if (rightMouseDownMonitor_) rightMouseDownMonitor_->stop();
  mouseMoveMonitor_.reset();
  rightMouseDownMonitor_.reset();
  for (auto id : observers_) platform::NotificationCenter::defaultCenter().removeObserver(id);
  observers_.clear();
  auto controllers = std::move(controllers_);
  controllers_.clear();
  for (auto& c : controllers) c->close();
  current_.reset();
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(std::move(image));
}
