// Colours, fonts and bitmaps of the UI model.
//
// Color: sRGB red, green, blue and alpha in 0.0..1.0. Font: a family name, a point
// size and a weight (the platform's weight scale, regular 0). Bitmap: 8-bit samples,
// 4 per pixel with alpha (first or last), rows top to bottom. GraphicsContext draws
// into a bitmap in its own coordinates (origin lower left, y up); the current
// context is a per-thread stack saved and restored around drawing callbacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform::ui {

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const Color&) const = default;

  static Color rgba(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }
  static Color clear() { return {0, 0, 0, 0}; }
  static Color white() { return {1, 1, 1, 1}; }
  static Color black() { return {0, 0, 0, 1}; }
  Color withAlpha(double a) const { return {red, green, blue, a}; }
};

struct FontWeight {
  static constexpr double regular = 0.0;
  static constexpr double medium = 0.23;
  static constexpr double semibold = 0.3;
  static constexpr double bold = 0.4;
};

struct Font {
  std::string name = "system";
  double pointSize = 13;
  double weight = FontWeight::regular;
  bool operator==(const Font&) const = default;

  static Font systemFont(double size, double weight = FontWeight::regular) { return {"system", size, weight}; }
  static Font boldSystemFont(double size) { return {"system", size, FontWeight::bold}; }
};

struct Bitmap {
  int pixelsWide = 0;
  int pixelsHigh = 0;
  int bitsPerSample = 8;
  int samplesPerPixel = 4;
  bool hasAlpha = true;
  bool alphaFirst = false;  // ARGB when true, RGBA otherwise
  int bytesPerRow = 0;
  std::vector<uint8_t> data;  // rows top to bottom

  Bitmap() = default;
  Bitmap(int wide, int high, bool alphaFirstOrder = false);
  // Pixel (x, y) with y counted from the top row, as r, g, b, a.
  Color pixel(int x, int y) const;
  void setPixel(int x, int y, const Color& c);
};

class GraphicsContext {
 public:
  explicit GraphicsContext(Bitmap& bitmap) : bitmap_(bitmap) {}
  Bitmap& bitmap() { return bitmap_; }
  // Fills the rectangle (context coordinates, y up) with the colour, source over.
  void fillRect(const Rect& r, const Color& c);

  static GraphicsContext* current();
  static void saveGraphicsState();
  static void restoreGraphicsState();
  static void setCurrent(GraphicsContext* context);

 private:
  Bitmap& bitmap_;
};

}  // namespace platform::ui
