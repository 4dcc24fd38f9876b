#include "translate/RegionCapture.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/log.h"
#include "platform/ui/screen.h"
#include "platform/ui/screen_capture.h"

using platform::ui::Bitmap;
using platform::ui::Color;
using platform::ui::Image;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

std::mutex gMutex;
std::unique_ptr<RegionCapture> gShared;

}  // namespace

RegionCapture& RegionCapture::shared() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gShared) gShared = std::make_unique<ScreenRegionCapture>();
  return *gShared;
}

void RegionCapture::setShared(std::unique_ptr<RegionCapture> capture) {
  std::lock_guard<std::mutex> lock(gMutex);
  gShared = std::move(capture);
}

std::shared_ptr<Image> FakeRegionCapture::capture(Rect r) {
  captured.push_back(r);
  if (r.width() <= 0 || r.height() <= 0) return nullptr;
  double s = scale;
  if (s <= 0) {
    // The screen under the rectangle's centre, in bottom-left screen coordinates.
    const double mainHeight = platform::ui::Screen::mainScreen().frame.height();
    auto screen = platform::ui::Screen::containing({r.midX(), mainHeight - r.midY()});
    s = screen ? screen->backingScaleFactor : 1.0;
  }
  const int w = static_cast<int>(std::round(r.width() * s)), h = static_cast<int>(std::round(r.height() * s));
  Bitmap b(w, h);
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      const int x = static_cast<int>(std::floor(r.x() + px / s)), y = static_cast<int>(std::floor(r.y() + py / s));
      b.setPixel(px, py, Color::rgba((x % 256) / 255.0, (y % 256) / 255.0, (x / 256 + 16 * (y / 256)) / 255.0));
    }
  auto image = std::make_shared<Image>(r.size);
  image->addRepresentation(std::move(b));
  return image;
}

Point FakeRegionCapture::pointOf(const Color& c) {
  const int red = static_cast<int>(std::lround(c.red * 255)), green = static_cast<int>(std::lround(c.green * 255));
  const int blue = static_cast<int>(std::lround(c.blue * 255));
  return {double(red + 256 * (blue % 16)), double(green + 256 * (blue / 16))};
}

// ---- the platform's capture ----

struct ScreenRegionCapture::Frozen {
  Rect area;  // top-left display space
  platform::ui::ScreenImage image;
};

namespace {

std::shared_ptr<Image> imageOf(Bitmap bitmap, platform::ui::Size points) {
  auto image = std::make_shared<Image>(points);
  image->addRepresentation(std::move(bitmap));
  return image;
}

}  // namespace

void ScreenRegionCapture::freeze() {
  // Every screen, in top-left display space.
  Rect area;
  bool first = true;
  for (const auto& s : platform::ui::Screen::screens()) {
    const Rect r = platform::ui::ScreenCapture::topLeftRect(s.frame);
    if (first) {
      area = r;
    } else {
      const double x = std::min(area.minX(), r.minX()), y = std::min(area.minY(), r.minY());
      area = Rect{x, y, std::max(area.maxX(), r.maxX()) - x, std::max(area.maxY(), r.maxY()) - y};
    }
    first = false;
  }
  frozen_.reset();
  if (first) return;
  auto image = platform::ui::ScreenCapture::shared().capture(area);
  if (!image) {
    WL_LOG("screen capture before the region overlay failed");
    return;
  }
  frozen_ = std::make_shared<Frozen>(Frozen{area, std::move(*image)});
}

void ScreenRegionCapture::release() { frozen_.reset(); }

std::shared_ptr<Image> ScreenRegionCapture::capture(Rect r) {
  if (r.width() <= 0 || r.height() <= 0) return nullptr;
  if (!frozen_) {
    auto live = platform::ui::ScreenCapture::shared().capture(r);
    if (!live) return nullptr;
    return imageOf(std::move(live->bitmap), r.size);
  }
  return frozenPicture(r);
}

std::shared_ptr<Image> ScreenRegionCapture::frozenPicture(Rect r) {
  if (!frozen_ || r.width() <= 0 || r.height() <= 0) return nullptr;
  // A crop of the picture taken when the overlay came up.
  const auto& src = frozen_->image.bitmap;
  const double s = frozen_->image.backingScale;
  const int x0 = std::clamp(static_cast<int>(std::lround((r.x() - frozen_->area.x()) * s)), 0, src.pixelsWide);
  const int y0 = std::clamp(static_cast<int>(std::lround((r.y() - frozen_->area.y()) * s)), 0, src.pixelsHigh);
  const int x1 = std::clamp(static_cast<int>(std::lround((r.maxX() - frozen_->area.x()) * s)), 0, src.pixelsWide);
  const int y1 = std::clamp(static_cast<int>(std::lround((r.maxY() - frozen_->area.y()) * s)), 0, src.pixelsHigh);
  if (x1 <= x0 || y1 <= y0) return nullptr;
  Bitmap crop(x1 - x0, y1 - y0);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) crop.setPixel(x - x0, y - y0, src.pixel(x, y));
  return imageOf(std::move(crop), r.size);
}
