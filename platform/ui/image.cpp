#include "platform/ui/image.h"

#include <png.h>
// libjpeg needs stdio declared first.
#include <cstdio>
#include <jpeglib.h>
#include <csetjmp>
#include <cstdlib>
#include <algorithm>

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

namespace {

// libjpeg reports through error_exit, which must not return: jump back instead.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
void jpegErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpegSilent(j_common_ptr, int) {}

}  // namespace

std::vector<uint8_t> encodeJPEG(const Bitmap& b, int quality) {
  if (b.pixelsWide <= 0 || b.pixelsHigh <= 0 || b.bitsPerSample != 8 || b.samplesPerPixel != 4) return {};
  jpeg_compress_struct c{};
  JpegError err{};
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegSilent;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> row(static_cast<size_t>(b.pixelsWide) * 3);  // before setjmp: longjmp skips destructors
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(b.pixelsWide);
  c.image_height = static_cast<JDIMENSION>(b.pixelsHigh);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    const uint8_t* src = &b.data[static_cast<size_t>(c.next_scanline) * b.bytesPerRow];
    for (int x = 0; x < b.pixelsWide; ++x) {
      const uint8_t* p = src + x * 4 + (b.alphaFirst ? 1 : 0);
      std::memcpy(&row[static_cast<size_t>(x) * 3], p, 3);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

std::optional<Bitmap> decodeJPEG(std::span<const uint8_t> bytes) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  jpeg_decompress_struct d{};
  JpegError err{};
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegSilent;
  Bitmap result;
  std::vector<uint8_t> row;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return std::nullopt;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  if (d.image_width == 0 || d.image_height == 0 || d.image_width > 16384 || d.image_height > 16384) {
    jpeg_destroy_decompress(&d);
    return std::nullopt;
  }
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  result = Bitmap(static_cast<int>(d.output_width), static_cast<int>(d.output_height));
  row.resize(static_cast<size_t>(d.output_width) * 3);
  while (d.output_scanline < d.output_height) {
    const int y = static_cast<int>(d.output_scanline);
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&d, rows, 1);
    uint8_t* dst = &result.data[static_cast<size_t>(y) * result.bytesPerRow];
    for (int x = 0; x < result.pixelsWide; ++x) {
      std::memcpy(dst + x * 4, &row[static_cast<size_t>(x) * 3], 3);
      dst[x * 4 + 3] = 0xFF;
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return result;
}

std::vector<uint8_t> Image::jpegData(int quality) const {
  if (reps_.empty()) return {};
  return encodeJPEG(reps_.front(), quality);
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
  // A double-resolution picture beside it ("<name>@2x.png") is a second representation
  // of the same size in points.
  std::string bytes2x;
  if (AppPaths::readFile(AppPaths::resources() / "images" / (name + "@2x.png"), bytes2x)) {
    auto sharp = decodePNG(std::span(reinterpret_cast<const uint8_t*>(bytes2x.data()), bytes2x.size()));
    if (sharp) image->addRepresentation(std::move(*sharp));
    else WL_LOG("image %s@2x is not a PNG file", name.c_str());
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
