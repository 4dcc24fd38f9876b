#include "foundation/WindowExt.h"

using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::Window;

namespace {
template <class F>
void change(Window& w, F&& fn) {
  Rect r = w.frame();
  fn(r);
  w.setFrame(r, true);
}
}  // namespace

double WindowExt::x(const Window& w) { return w.frame().origin.x; }
void WindowExt::setX(Window& w, double v) { change(w, [&](Rect& r) { r.origin.x = v; }); }
double WindowExt::left(const Window& w) { return w.frame().origin.x; }
void WindowExt::setLeft(Window& w, double v) { setX(w, v); }
double WindowExt::y(const Window& w) { return w.frame().origin.y; }
void WindowExt::setY(Window& w, double v) { change(w, [&](Rect& r) { r.origin.y = v; }); }
double WindowExt::width(const Window& w) { return w.frame().size.width; }
void WindowExt::setWidth(Window& w, double v) { change(w, [&](Rect& r) { r.size.width = v; }); }
double WindowExt::height(const Window& w) { return w.frame().size.height; }
void WindowExt::setHeight(Window& w, double v) { change(w, [&](Rect& r) { r.size.height = v; }); }
double WindowExt::right(const Window& w) { return w.frame().origin.x + w.frame().size.width; }
void WindowExt::setRight(Window& w, double v) { change(w, [&](Rect& r) { r.origin.x = v - r.size.width; }); }
double WindowExt::top(const Window& w) { return w.frame().origin.y + w.frame().size.height; }
void WindowExt::setTop(Window& w, double v) { change(w, [&](Rect& r) { r.origin.y = v - r.size.height; }); }
double WindowExt::bottom(const Window& w) { return w.frame().origin.y; }
void WindowExt::setBottom(Window& w, double v) { change(w, [&](Rect& r) { r.origin.y = v; }); }
double WindowExt::centerX(const Window& w) { return w.frame().origin.x + w.frame().size.width / 2; }
void WindowExt::setCenterX(Window& w, double v) { change(w, [&](Rect& r) { r.origin.x = v - r.size.width / 2; }); }
double WindowExt::centerY(const Window& w) { return w.frame().origin.y + w.frame().size.height / 2; }
void WindowExt::setCenterY(Window& w, double v) { change(w, [&](Rect& r) { r.origin.y = v - r.size.height / 2; }); }
Point WindowExt::origin(const Window& w) { return w.frame().origin; }
void WindowExt::setOrigin(Window& w, Point p) { change(w, [&](Rect& r) { r.origin = p; }); }
Size WindowExt::size(const Window& w) { return w.frame().size; }
void WindowExt::setSize(Window& w, Size s) { change(w, [&](Rect& r) { r.size = s; }); }
Point WindowExt::centerPoint(const Window& w) { return {centerX(w), centerY(w)}; }
void WindowExt::setCenterPoint(Window& w, Point p) {
  change(w, [&](Rect& r) { r.origin = {p.x - r.size.width / 2, p.y - r.size.height / 2}; });
}
Point WindowExt::topLeft(const Window& w) { return {x(w), top(w)}; }
void WindowExt::setTopLeft(Window& w, Point p) { change(w, [&](Rect& r) { r.origin = {p.x, p.y - r.size.height}; }); }
Point WindowExt::leftBottom(const Window& w) { return {x(w), bottom(w)}; }
void WindowExt::setLeftBottom(Window& w, Point p) { change(w, [&](Rect& r) { r.origin = p; }); }
Point WindowExt::bottomRight(const Window& w) { return {right(w), bottom(w)}; }
void WindowExt::setBottomRight(Window& w, Point p) {
  change(w, [&](Rect& r) { r.origin = {p.x - r.size.width, p.y}; });
}
Point WindowExt::topRight(const Window& w) { return {right(w), top(w)}; }
void WindowExt::setTopRight(Window& w, Point p) {
  change(w, [&](Rect& r) { r.origin = {p.x - r.size.width, p.y - r.size.height}; });
}
