// Fuzzes both PNG readers: the image model's (libpng) and the device pictures'
// re-encoding for the pages (libpng's simplified reader). A decoded picture
// encodes and decodes again to the same size.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>

#include "config/CloudFileManager.h"
#include "platform/ui/image.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path file = std::filesystem::path(fuzzenv::setUpHome()) / "fuzz.png";
  std::span<const uint8_t> bytes(data, size);
  auto bitmap = platform::ui::decodePNG(bytes);
  auto image = platform::ui::Image::fromPNG(bytes);
  if (bitmap.has_value() != (image != nullptr)) std::abort();
  if (bitmap && int64_t(bitmap->pixelsWide) * bitmap->pixelsHigh <= 1 << 20) {
    auto again = platform::ui::decodePNG(platform::ui::encodePNG(*bitmap));
    if (!again || again->pixelsWide != bitmap->pixelsWide || again->pixelsHigh != bitmap->pixelsHigh) std::abort();
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  const std::string lines = CloudFileManager::getTheImagAccordingToThePath(file.string());
  if (!lines.empty() && lines.rfind("iVBORw0KGgo", 0) != 0) std::abort();  // Base64 of a PNG signature
  return 0;
}
