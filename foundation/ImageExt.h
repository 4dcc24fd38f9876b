// Image helpers: drawing a new image, PNG and JPEG bytes and writing them to a file.
//
// mm_imageWithSize draws into a bitmap of the size cut to whole pixels (8-bit ARGB)
// with the callback's context made current between a save and a restore of the
// graphics state; the image keeps the size in points.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/image.h"

struct ImageExt {
  using Image = platform::ui::Image;
  static std::shared_ptr<Image> mm_imageWithSize(platform::ui::Size size,
                                                 const std::function<void(platform::ui::GraphicsContext&)>& graphicsContext);
  static std::vector<uint8_t> mm_PNGData(const Image& image);
  static std::vector<uint8_t> mm_JPEGData(const Image& image);
  // Yes when the bytes were written; the parent folder is created when missing.
  static bool mm_writeToFileAsPNG(const Image& image, const std::string& path);
  static bool mm_writeToFileAsJPEG(const Image& image, const std::string& path);
};
