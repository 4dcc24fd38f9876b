// Images of the UI model: a size in points and bitmap representations.
//
// PNG bytes are encoded and decoded with libpng, JPEG bytes with libjpeg (JPEG has
// no alpha: pixels are written as they are, without compositing). Named images come from images
// registered by name (tests, start-up) or from "<resources>/images/<name>.png",
// with "<name>@2x.png" beside it as a second, double-resolution representation,
// decoded once and kept.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/graphics.h"

namespace platform::ui {

class Image {
 public:
  Image() = default;
  explicit Image(Size size) : size_(size) {}

  Size size() const { return size_; }
  void setSize(Size s) { size_ = s; }
  const std::vector<Bitmap>& representations() const { return reps_; }
  void addRepresentation(Bitmap b) { reps_.push_back(std::move(b)); }
  std::string name;  // set for named images

  // The first bitmap as PNG bytes (8-bit RGBA, no encoder options); empty without one.
  std::vector<uint8_t> pngData() const;
  // The first bitmap as baseline JPEG (quality 1..100); empty without one.
  std::vector<uint8_t> jpegData(int quality = 90) const;
  // An image from PNG bytes, size in points equal to the pixel size; absent when not PNG.
  static std::shared_ptr<Image> fromPNG(std::span<const uint8_t> bytes);

  static std::shared_ptr<Image> named(const std::string& name);
  static void registerNamed(const std::string& name, std::shared_ptr<Image> image);
  static void resetForTesting();

 private:
  Size size_;
  std::vector<Bitmap> reps_;
};

// PNG codec over a bitmap (libpng).
std::vector<uint8_t> encodePNG(const Bitmap& bitmap);
std::optional<Bitmap> decodePNG(std::span<const uint8_t> bytes);
// JPEG codec (libjpeg); decoded pixels are opaque RGBA.
std::vector<uint8_t> encodeJPEG(const Bitmap& bitmap, int quality = 90);
std::optional<Bitmap> decodeJPEG(std::span<const uint8_t> bytes);

}  // namespace platform::ui
