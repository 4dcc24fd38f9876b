#include "foundation/ViewExt.h"

using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::View;

namespace {
template <class F>
void change(View& v, F&& fn) {
  Rect r = v.frame();
  fn(r);
  v.setFrame(r);
}
}  // namespace

double ViewExt::x(const View& v) { return v.frame().origin.x; }
void ViewExt::setX(View& v, double value) { change(v, [&](Rect& r) { r.origin.x = value; }); }
double ViewExt::left(const View& v) { return v.frame().origin.x; }
void ViewExt::setLeft(View& v, double value) { setX(v, value); }
double ViewExt::y(const View& v) { return v.frame().origin.y; }
void ViewExt::setY(View& v, double value) { change(v, [&](Rect& r) { r.origin.y = value; }); }
double ViewExt::width(const View& v) { return v.frame().size.width; }
void ViewExt::setWidth(View& v, double value) { change(v, [&](Rect& r) { r.size.width = value; }); }
double ViewExt::height(const View& v) { return v.frame().size.height; }
void ViewExt::setHeight(View& v, double value) { change(v, [&](Rect& r) { r.size.height = value; }); }
double ViewExt::right(const View& v) { return v.frame().origin.x + v.frame().size.width; }
void ViewExt::setRight(View& v, double value) { change(v, [&](Rect& r) { r.origin.x = value - r.size.width; }); }

double ViewExt::top(const View& v) {
  Rect r = v.frame();
  return v.isFlipped() ? r.origin.y : r.origin.y + r.size.height;
}
void ViewExt::setTop(View& v, double value) {
  bool f = v.isFlipped();
  change(v, [&](Rect& r) { r.origin.y = f ? value : value - r.size.height; });
}
double ViewExt::bottom(const View& v) {
  Rect r = v.frame();
  return v.isFlipped() ? r.origin.y + r.size.height : r.origin.y;
}
void ViewExt::setBottom(View& v, double value) {
  bool f = v.isFlipped();
  change(v, [&](Rect& r) { r.origin.y = f ? value - r.size.height : value; });
}

double ViewExt::centerX(const View& v) { return v.frame().origin.x + v.frame().size.width / 2; }
void ViewExt::setCenterX(View& v, double value) {
  change(v, [&](Rect& r) { r.origin.x = value - r.size.width / 2; });
}
double ViewExt::centerY(const View& v) { return v.frame().origin.y + v.frame().size.height / 2; }
void ViewExt::setCenterY(View& v, double value) {
  change(v, [&](Rect& r) { r.origin.y = value - r.size.height / 2; });
}
Point ViewExt::origin(const View& v) { return v.frame().origin; }
void ViewExt::setOrigin(View& v, Point p) { change(v, [&](Rect& r) { r.origin = p; }); }
Size ViewExt::size(const View& v) { return v.frame().size; }
void ViewExt::setSize(View& v, Size s) { change(v, [&](Rect& r) { r.size = s; }); }
Point ViewExt::center(const View& v) { return {centerX(v), centerY(v)}; }
void ViewExt::setCenter(View& v, Point p) {
  change(v, [&](Rect& r) { r.origin = {p.x - r.size.width / 2, p.y - r.size.height / 2}; });
}

Point ViewExt::topLeft(const View& v) { return {v.frame().origin.x, top(v)}; }
void ViewExt::setTopLeft(View& v, Point p) {
  bool f = v.isFlipped();
  change(v, [&](Rect& r) { r.origin = {p.x, f ? p.y : p.y - r.size.height}; });
}
Point ViewExt::leftBottom(const View& v) { return {v.frame().origin.x, bottom(v)}; }
void ViewExt::setLeftBottom(View& v, Point p) {
  bool f = v.isFlipped();
  change(v, [&](Rect& r) { r.origin = {p.x, f ? p.y - r.size.height : p.y}; });
}
Point ViewExt::bottomRight(const View& v) { return {right(v), bottom(v)}; }
void ViewExt::setBottomRight(View& v, Point p) {
  bool f = v.isFlipped();
  change(v, [&](Rect& r) { r.origin = {p.x - r.size.width, f ? p.y - r.size.height : p.y}; });
}
Point ViewExt::topRight(const View& v) { return {right(v), top(v)}; }
void ViewExt::setTopRight(View& v, Point p) {
  bool f = v.isFlipped();
  change(v, [&](Rect& r) { r.origin = {p.x - r.size.width, f ? p.y : p.y - r.size.height}; });
}

double ViewExt::minX(const View& v) { return v.frame().minX(); }
double ViewExt::midY(const View& v) { return v.frame().midY(); }
