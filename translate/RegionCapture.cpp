#include "translate/RegionCapture.h"

#include <cmath>
#include <mutex>

#include "platform/ui/screen.h"

using platform::ui::Bitmap;
using platform::ui::Color;
using platform::ui::Image;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

class NoCapture : public RegionCapture {
 public:
  std::shared_ptr<Image> capture(Rect) override { return nullptr; }
};

std::mutex gMutex;
std::unique_ptr<RegionCapture> gShared;

}  // namespace

RegionCapture& RegionCapture::shared() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gShared) gShared = std::make_unique<NoCapture>();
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
