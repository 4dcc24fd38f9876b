#include "platform/ui/view.h"

#include <algorithm>

#include "platform/ui/window.h"

namespace platform::ui {

View::View(Rect frame) : frame_(frame), bounds_({0, 0}, frame.size) {}

View::~View() {
  for (auto& v : subviews_) v->superview_ = nullptr;
}

void View::setFrame(Rect frame) {
  frame_ = frame;
  bounds_.size = frame.size;
  layout();
}
void View::setFrameOrigin(Point origin) { setFrame({origin, frame_.size}); }
void View::setFrameSize(Size size) { setFrame({frame_.origin, size}); }

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* v = this; v; v = v->superview_)
    if (v->hidden_) return true;
  return false;
}

void View::addSubview(std::shared_ptr<View> view) { insertSubview(std::move(view), subviews_.size()); }

void View::insertSubview(std::shared_ptr<View> view, size_t index) {
  if (!view || view.get() == this || isDescendantOf(view.get())) return;
  auto keep = view;
  if (view->superview_) view->removeFromSuperview();
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
  view->superview_ = this;
  view->didMoveToWindow();
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  auto self = shared_from_this();  // keep alive until the call ends
  auto& list = parent->subviews_;
  list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; }), list.end());
  superview_ = nullptr;
  didMoveToWindow();
}

void View::removeAllSubviews() {
  auto copy = subviews_;
  for (auto& v : copy) v->removeFromSuperview();
}

Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  return v->rootWindow_;
}

bool View::isDescendantOf(const View* view) const {
  for (const View* v = this; v; v = v->superview_)
    if (v == view) return true;
  return false;
}

void View::setRootWindow(Window* window) {
  rootWindow_ = window;
  didMoveToWindow();
}

bool View::superviewFlipped() const { return superview_ ? superview_->isFlipped() : false; }

Point View::toSuperview(Point p) const {
  double dy = p.y - bounds_.origin.y;
  double y = isFlipped() == superviewFlipped() ? frame_.origin.y + dy : frame_.origin.y + frame_.size.height - dy;
  return {frame_.origin.x + p.x - bounds_.origin.x, y};
}

Point View::fromSuperview(Point p) const {
  double dy = p.y - frame_.origin.y;
  double y = isFlipped() == superviewFlipped() ? bounds_.origin.y + dy : bounds_.origin.y + frame_.size.height - dy;
  return {p.x - frame_.origin.x + bounds_.origin.x, y};
}

Point View::convertPointToWindow(Point p) const {
  for (const View* v = this; v; v = v->superview_) p = v->toSuperview(p);
  return p;
}

Point View::convertPointFromWindow(Point p) const {
  std::vector<const View*> chain;
  for (const View* v = this; v; v = v->superview_) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperview(p);
  return p;
}

Point View::convertPointFrom(Point p, const View* from) const {
  return convertPointFromWindow(from ? from->convertPointToWindow(p) : p);
}
Point View::convertPointTo(Point p, const View* to) const {
  Point w = convertPointToWindow(p);
  return to ? to->convertPointFromWindow(w) : w;
}

namespace {
Rect fromCorners(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}
}  // namespace

Rect View::convertRectFrom(Rect r, const View* from) const {
  Rect s = r.standardized();
  return fromCorners(convertPointFrom(s.origin, from), convertPointFrom({s.maxX(), s.maxY()}, from));
}
Rect View::convertRectTo(Rect r, const View* to) const {
  Rect s = r.standardized();
  return fromCorners(convertPointTo(s.origin, to), convertPointTo({s.maxX(), s.maxY()}, to));
}

View* View::hitTest(Point point) {
  if (hidden_) return nullptr;
  if (!frame_.contains(point)) return nullptr;
  Point local = fromSuperview(point);
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
    if (View* hit = (*it)->hitTest(local)) return hit;
  return this;
}

void View::mouseDown(const Event& e) { if (superview_) superview_->mouseDown(e); }
void View::mouseUp(const Event& e) { if (superview_) superview_->mouseUp(e); }
void View::mouseDragged(const Event& e) { if (superview_) superview_->mouseDragged(e); }
void View::mouseMoved(const Event& e) { if (superview_) superview_->mouseMoved(e); }
void View::rightMouseDown(const Event& e) { if (superview_) superview_->rightMouseDown(e); }
void View::scrollWheel(const Event& e) { if (superview_) superview_->scrollWheel(e); }
void View::keyDown(const Event& e) { if (superview_) superview_->keyDown(e); }
void View::keyUp(const Event& e) { if (superview_) superview_->keyUp(e); }

}  // namespace platform::ui
