// Frame accessors and builders of views.
//
// Every getter reads the current frame; every setter changes only the named parts
// and sets the whole frame back in one call. For a flipped view (its own flag) top
// is at y and bottom at y + height.
#pragma once

#include "foundation/ObjectExt.h"
#include "platform/ui/view.h"

struct ViewExt : MakerGroup<platform::ui::View> {
  using View = platform::ui::View;
  using Point = platform::ui::Point;
  using Size = platform::ui::Size;

  static double x(const View& v);
  static void setX(View& v, double value);
  static double left(const View& v);
  static void setLeft(View& v, double value);
  static double y(const View& v);
  static void setY(View& v, double value);
  static double width(const View& v);
  static void setWidth(View& v, double value);
  static double height(const View& v);
  static void setHeight(View& v, double value);
  static double right(const View& v);
  static void setRight(View& v, double value);
  static double top(const View& v);
  static void setTop(View& v, double value);
  static double bottom(const View& v);
  static void setBottom(View& v, double value);
  static double centerX(const View& v);
  static void setCenterX(View& v, double value);
  static double centerY(const View& v);
  static void setCenterY(View& v, double value);
  static Point origin(const View& v);
  static void setOrigin(View& v, Point p);
  static Size size(const View& v);
  static void setSize(View& v, Size s);
  static Point center(const View& v);
  static void setCenter(View& v, Point p);
  static Point topLeft(const View& v);
  static void setTopLeft(View& v, Point p);
  static Point leftBottom(const View& v);
  static void setLeftBottom(View& v, Point p);
  static Point bottomRight(const View& v);
  static void setBottomRight(View& v, Point p);
  static Point topRight(const View& v);
  static void setTopRight(View& v, Point p);
  static double minX(const View& v);
  static double midY(const View& v);
};
