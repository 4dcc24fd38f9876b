// The image of a screen rectangle given in top-left display space (origin at the
// top left of the main screen, y down): what the on-screen windows show there, at
// the backing scale of the screen under it. The shared capture reads the platform's
// screen capture (the root window on the desktop, the model's coordinate pixels
// headless). The fake's pixels encode the display point they show, so a test can
// check a crop.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/image.h"

class RegionCapture {
 public:
  virtual ~RegionCapture() = default;
  static RegionCapture& shared();
  // The desktop backend (or a test) sets its capture; nullptr puts the default back.
  static void setShared(std::unique_ptr<RegionCapture> capture);
  // No image for an empty rectangle or when nothing can be captured.
  virtual std::shared_ptr<platform::ui::Image> capture(platform::ui::Rect displayRect) = 0;
  // The screen-region overlay is about to cover the screens: a capture that reads the
  // live screen keeps what is there now, so crops never show the overlay itself, until
  // release().
  virtual void freeze() {}
  virtual void release() {}
  // The frozen picture of a rectangle (what the overlay paints under its dimming, so
  // it looks the same with and without a compositor); none while nothing is frozen.
  virtual std::shared_ptr<platform::ui::Image> frozenPicture(platform::ui::Rect displayRect) { return nullptr; }
};

// The platform's screen capture, frozen while the overlay is up.
class ScreenRegionCapture : public RegionCapture {
 public:
  std::shared_ptr<platform::ui::Image> capture(platform::ui::Rect displayRect) override;
  void freeze() override;
  void release() override;
  std::shared_ptr<platform::ui::Image> frozenPicture(platform::ui::Rect displayRect) override;

 private:
  struct Frozen;
  std::shared_ptr<Frozen> frozen_;
};

class FakeRegionCapture : public RegionCapture {
 public:
  // Pixel (px, py) of a capture of r at scale s shows the display point
  // (r.x + px / s, r.y + py / s); its red is that x modulo 256, green that y modulo
  // 256, blue the two high parts (x / 256 + 16 * (y / 256)), all floored.
  std::shared_ptr<platform::ui::Image> capture(platform::ui::Rect displayRect) override;
  static platform::ui::Point pointOf(const platform::ui::Color& pixel);
  std::vector<platform::ui::Rect> captured;
  double scale = 0;  // 0: the backing scale of the screen under the rectangle
};
