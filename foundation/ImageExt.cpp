#include "foundation/ImageExt.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/paths.h"

using platform::ui::Bitmap;
using platform::ui::GraphicsContext;

namespace {

bool writeBytes(const std::vector<uint8_t>& bytes, const std::string& path) {
  if (path.empty() || bytes.empty()) return false;
  std::filesystem::path p(path);
  std::filesystem::path parent = p.parent_path();
  if (parent.empty()) return false;
  std::string data(bytes.begin(), bytes.end());
  return platform::AppPaths::writeFileAtomically(p, data, 0600);
}

}  // namespace

std::shared_ptr<ImageExt::Image> ImageExt::mm_imageWithSize(
    platform::ui::Size size, const std::function<void(GraphicsContext&)>& graphicsContext) {
  auto pixels = [](double v) { return v > 0 ? static_cast<int>(std::trunc(v)) : 0; };
  Bitmap bitmap(pixels(size.width), pixels(size.height), /*alphaFirst=*/true);
  {
    GraphicsContext context(bitmap);
    GraphicsContext::saveGraphicsState();
    GraphicsContext::setCurrent(&context);
    if (graphicsContext) graphicsContext(context);
    GraphicsContext::restoreGraphicsState();
  }
  auto image = std::make_shared<Image>(size);
  image->addRepresentation(std::move(bitmap));
  return image;
}

std::vector<uint8_t> ImageExt::mm_PNGData(const Image& image) { return image.pngData(); }

// Compression factor 1.0: the highest quality.
std::vector<uint8_t> ImageExt::mm_JPEGData(const Image& image) { return image.jpegData(100); }

bool ImageExt::mm_writeToFileAsPNG(const Image& image, const std::string& path) {
  if (path.empty()) return false;
  return writeBytes(mm_PNGData(image), path);
}

bool ImageExt::mm_writeToFileAsJPEG(const Image& image, const std::string& path) {
  if (path.empty()) return false;
  return writeBytes(mm_JPEGData(image), path);
}
