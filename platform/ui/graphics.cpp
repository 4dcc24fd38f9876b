#include "platform/ui/graphics.h"

#include <cmath>

namespace platform::ui {

namespace {
uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

struct ContextStack {
  GraphicsContext* current = nullptr;
  std::vector<GraphicsContext*> saved;
};
thread_local ContextStack gStack;
}  // namespace

Bitmap::Bitmap(int wide, int high, bool alphaFirstOrder)
    : pixelsWide(std::max(0, wide)), pixelsHigh(std::max(0, high)), alphaFirst(alphaFirstOrder) {
  bytesPerRow = pixelsWide * samplesPerPixel;
  data.assign(static_cast<size_t>(bytesPerRow) * pixelsHigh, 0);
}

Color Bitmap::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= pixelsWide || y >= pixelsHigh) return Color::clear();
  const uint8_t* p = &data[static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x) * 4];
  if (alphaFirst) return {p[1] / 255.0, p[2] / 255.0, p[3] / 255.0, p[0] / 255.0};
  return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

void Bitmap::setPixel(int x, int y, const Color& c) {
  if (x < 0 || y < 0 || x >= pixelsWide || y >= pixelsHigh) return;
  uint8_t* p = &data[static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x) * 4];
  uint8_t r = toByte(c.red), g = toByte(c.green), b = toByte(c.blue), a = toByte(c.alpha);
  if (alphaFirst) {
    p[0] = a; p[1] = r; p[2] = g; p[3] = b;
  } else {
    p[0] = r; p[1] = g; p[2] = b; p[3] = a;
  }
}

void GraphicsContext::fillRect(const Rect& r, const Color& c) {
  Rect s = r.standardized();
  int x0 = std::max(0, static_cast<int>(std::floor(s.minX())));
  int x1 = std::min(bitmap_.pixelsWide, static_cast<int>(std::ceil(s.maxX())));
  int y0 = std::max(0, static_cast<int>(std::floor(s.minY())));
  int y1 = std::min(bitmap_.pixelsHigh, static_cast<int>(std::ceil(s.maxY())));
  for (int y = y0; y < y1; ++y) {
    int row = bitmap_.pixelsHigh - 1 - y;  // context y up, rows top down
    for (int x = x0; x < x1; ++x) {
      Color d = bitmap_.pixel(x, row);
      double a = c.alpha + d.alpha * (1 - c.alpha);
      Color o = a <= 0 ? Color::clear()
                       : Color{(c.red * c.alpha + d.red * d.alpha * (1 - c.alpha)) / a,
                               (c.green * c.alpha + d.green * d.alpha * (1 - c.alpha)) / a,
                               (c.blue * c.alpha + d.blue * d.alpha * (1 - c.alpha)) / a, a};
      bitmap_.setPixel(x, row, o);
    }
  }
}

GraphicsContext* GraphicsContext::current() { return gStack.current; }
void GraphicsContext::saveGraphicsState() { gStack.saved.push_back(gStack.current); }
void GraphicsContext::restoreGraphicsState() {
  if (gStack.saved.empty()) return;
  gStack.current = gStack.saved.back();
  gStack.saved.pop_back();
}
void GraphicsContext::setCurrent(GraphicsContext* context) { gStack.current = context; }

}  // namespace platform::ui
