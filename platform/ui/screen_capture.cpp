#include "platform/ui/screen_capture.h"

#include <cmath>

#include "platform/ui/backend.h"
#include "platform/ui/screen.h"

namespace platform::ui {

namespace {
ModelScreenCapture& model() {
  static auto* m = new ModelScreenCapture();
  return *m;
}
uint8_t byteOf(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
}  // namespace

Rect ScreenCapture::topLeftRect(const Rect& screenRect) {
  Rect r = screenRect.standardized();
  double primaryHeight = Screen::mainScreen().frame.height();
  for (const auto& s : Screen::screens())
    if (std::trunc(s.frame.x()) == 0 && std::trunc(s.frame.y()) == 0) primaryHeight = s.frame.height();
  return {r.x(), primaryHeight - (r.y() + r.height()), r.width(), r.height()};
}

double ScreenCapture::scaleFor(const Rect& topLeftRect) {
  Rect r = topLeftRect.standardized();
  // Back to lower-left coordinates to find the screen.
  Rect back = ScreenCapture::topLeftRect(r);
  auto screen = Screen::containing({back.midX(), back.midY()});
  double scale = screen ? screen->backingScaleFactor : Screen::mainScreen().backingScaleFactor;
  return scale > 0 ? scale : 1.0;
}

// An installed capture lives until its backend is replaced or removed.
ScreenCapture& ScreenCapture::shared() {
  const auto parts = installedBackend();
  if (parts->screenCapture) return *parts->screenCapture;
  return model();
}

std::optional<ScreenImage> ModelScreenCapture::capture(const Rect& topLeftRect) {
  Rect r = topLeftRect.standardized();
  if (r.isEmpty()) return std::nullopt;
  double scale = scaleFor(r);
  int x0 = static_cast<int>(std::floor(r.x() * scale));
  int y0 = static_cast<int>(std::floor(r.y() * scale));
  int w = static_cast<int>(std::lround(r.width() * scale));
  int h = static_cast<int>(std::lround(r.height() * scale));
  if (w <= 0 || h <= 0) return std::nullopt;
  ScreenImage image{Bitmap(w, h), scale};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.bitmap.setPixel(x, y, colorAt(x0 + x, y0 + y));
  return image;
}

Color ModelScreenCapture::colorAt(int x, int y) {
  unsigned ux = static_cast<unsigned>(x) & 0xFFF, uy = static_cast<unsigned>(y) & 0xFFF;
  unsigned blue = (ux >> 8) | ((uy >> 8) << 4);
  return {(ux & 0xFF) / 255.0, (uy & 0xFF) / 255.0, blue / 255.0, 1.0};
}

std::pair<int, int> ModelScreenCapture::coordinatesOf(const Color& c) {
  unsigned r = byteOf(c.red), g = byteOf(c.green), b = byteOf(c.blue);
  return {static_cast<int>(r | ((b & 0xF) << 8)), static_cast<int>(g | ((b >> 4) << 8))};
}

}  // namespace platform::ui
