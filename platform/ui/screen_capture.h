// Still images of the screen.
//
// A capture takes a rectangle in top-left display space: points, origin at the top
// left of the primary screen, y growing downward (a screen above the primary one has
// negative y). The image is in backing pixels: its size is the rectangle's size times
// the backing scale of the screen that holds the rectangle's centre (the main
// screen's when none does).
//
// The shared instance is the model's capture unless a backend installs its own (its
// `screenCapture` part, backend.h). The
// model paints every pixel with its own global backing-pixel coordinates
// (ModelScreenCapture::colorAt), so a test can read from any pixel of a crop where on
// the screen it came from.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "platform/ui/geometry.h"
#include "platform/ui/graphics.h"

namespace platform::ui {

struct ScreenImage {
  Bitmap bitmap;                // 8-bit RGBA, rows top to bottom
  double backingScale = 1.0;    // pixels per point
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  // The image of the rectangle (top-left display space); absent when the rectangle
  // is empty or the screen cannot be read.
  virtual std::optional<ScreenImage> capture(const Rect& topLeftRect) = 0;

  // A rectangle of the model's screen coordinates (origin lower left of the primary
  // screen, y up) in top-left display space.
  static Rect topLeftRect(const Rect& screenRect);
  // The backing scale for a top-left rectangle (see above).
  static double scaleFor(const Rect& topLeftRect);

  static ScreenCapture& shared();
};

class ModelScreenCapture : public ScreenCapture {
 public:
  std::optional<ScreenImage> capture(const Rect& topLeftRect) override;

  // The colour of the global backing pixel (x, y): red the low 8 bits of x, green the
  // low 8 bits of y, blue bits 8-11 of x in its low and bits 8-11 of y in its high
  // nibble, opaque. Coordinates are taken modulo 4096.
  static Color colorAt(int x, int y);
  // The coordinates (modulo 4096) a pixel colour of colorAt encodes.
  static std::pair<int, int> coordinatesOf(const Color& c);
};

}  // namespace platform::ui
