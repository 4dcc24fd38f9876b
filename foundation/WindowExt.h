// Frame accessors of windows (screen coordinates, never flipped). Every setter
// changes only the named parts and sets the frame back in one call, redisplaying
// the window at once.
#pragma once

#include "platform/ui/window.h"

struct WindowExt {
  using Window = platform::ui::Window;
  using Point = platform::ui::Point;
  using Size = platform::ui::Size;

  static double x(const Window& w);
  static void setX(Window& w, double value);
  static double left(const Window& w);
  static void setLeft(Window& w, double value);
  static double y(const Window& w);
  static void setY(Window& w, double value);
  static double width(const Window& w);
  static void setWidth(Window& w, double value);
  static double height(const Window& w);
  static void setHeight(Window& w, double value);
  static double right(const Window& w);
  static void setRight(Window& w, double value);
  static double top(const Window& w);
  static void setTop(Window& w, double value);
  static double bottom(const Window& w);
  static void setBottom(Window& w, double value);
  static double centerX(const Window& w);
  static void setCenterX(Window& w, double value);
  static double centerY(const Window& w);
  static void setCenterY(Window& w, double value);
  static Point origin(const Window& w);
  static void setOrigin(Window& w, Point p);
  static Size size(const Window& w);
  static void setSize(Window& w, Size s);
  static Point centerPoint(const Window& w);
  static void setCenterPoint(Window& w, Point p);
  static Point topLeft(const Window& w);
  static void setTopLeft(Window& w, Point p);
  static Point leftBottom(const Window& w);
  static void setLeftBottom(Window& w, Point p);
  static Point bottomRight(const Window& w);
  static void setBottomRight(Window& w, Point p);
  static Point topRight(const Window& w);
  static void setTopRight(Window& w, Point p);
};
