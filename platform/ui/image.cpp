#include "platform/ui/image.h"

#include <png.h>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/log.h"
#include "platform/paths.h"

namespace platform::ui {

namespace {

std::mutex gNamedMutex;
std::map<std::string, std::shared_ptr<Image>>& namedImages() {
  static auto* m = new std::map<std::string, std::shared_ptr<Image>>();
  return *m;
}

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void pngFlush(png_structp) {}

struct ReadCursor {
  const uint8_t* data;
  size_t size;
  size_t offset;
};
void pngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* c = static_cast<ReadCursor*>(png_get_io_ptr(png));
  if (c->size - c->offset < length) png_error(png, "short PNG data");
  std::memcpy(out, c->data + c->offset, length);
  c->offset += length;
}
// libpng reports through longjmp; keep its messages out of standard error.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

}  // namespace

std::vector<uint8_t> encodePNG(const Bitmap& b) {
  std::vector<uint8_t> out;
  if (b.pixelsWide <= 0 || b.pixelsHigh <= 0 || b.bitsPerSample != 8 || b.samplesPerPixel != 4) return out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return out;
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(b.pixelsWide) * 4);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  png_set_IHDR(png, info, b.pixelsWide, b.pixelsHigh, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < b.pixelsHigh; ++y) {
    const uint8_t* row = &b.data[static_cast<size_t>(y) * b.bytesPerRow];
    for (int x = 0; x < b.pixelsWide; ++x) {
      const uint8_t* p = row + x * 4;
      uint8_t* q = &rgba[static_cast<size_t>(x) * 4];
      if (b.alphaFirst) {
        q[0] = p[1]; q[1] = p[2]; q[2] = p[3]; q[3] = p[0];
      } else {
        std::memcpy(q, p, 4);
      }
    }
    png_write_row(png, rgba.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::optional<Bitmap> decodePNG(std::span<const uint8_t> bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  ReadCursor cursor{bytes.data(), bytes.size(), 0};
  Bitmap result;
  std::vector<png_bytep> rows;  // declared before setjmp: longjmp skips destructors
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &cursor, pngRead);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // Refuse sizes whose buffer would not fit sensibly in memory.
  if (w == 0 || h == 0 || w > 16384 || h > 16384) png_error(png, "image too large");
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != w * 4) png_error(png, "unexpected row size");
  result = Bitmap(static_cast<int>(w), static_cast<int>(h));
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = &result.data[static_cast<size_t>(y) * result.bytesPerRow];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

std::vector<uint8_t> Image::pngData() const {
  if (reps_.empty()) return {};
  return encodePNG(reps_.front());
}

std::shared_ptr<Image> Image::fromPNG(std::span<const uint8_t> bytes) {
  auto bitmap = decodePNG(bytes);
  if (!bitmap) return nullptr;
  auto image = std::make_shared<Image>(Size{double(bitmap->pixelsWide), double(bitmap->pixelsHigh)});
  image->addRepresentation(std::move(*bitmap));
  return image;
}

std::shared_ptr<Image> Image::named(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return nullptr;
  {
    std::lock_guard<std::mutex> lock(gNamedMutex);
    auto it = namedImages().find(name);
    if (it != namedImages().end()) return it->second;
  }
  std::string bytes;
  if (!AppPaths::readFile(AppPaths::resources() / "images" / (name + ".png"), bytes)) return nullptr;
  auto image = fromPNG(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (!image) {
    WL_LOG("image %s is not a PNG file", name.c_str());
    return nullptr;
  }
  image->name = name;
  std::lock_guard<std::mutex> lock(gNamedMutex);
  namedImages()[name] = image;
  return image;
}

void Image::registerNamed(const std::string& name, std::shared_ptr<Image> image) {
  std::lock_guard<std::mutex> lock(gNamedMutex);
  if (image) image->name = name;
  namedImages()[name] = std::move(image);
}

void Image::resetForTesting() {
  std::lock_guard<std::mutex> lock(gNamedMutex);
  namedImages().clear();
}

}  // namespace platform::ui
