#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "tests/support/test_env.h"

using namespace platform::ui;

namespace {
class ScreenCaptureModel : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetPlatform();
    platform::ui::resetForTesting();
    // Primary 1440 x 900 at scale 2, a 1x screen of 800 x 600 above it.
    Screen::setScreensForTesting({Screen{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2.0},
                                  Screen{{100, 900, 800, 600}, {100, 900, 800, 600}, 1.0}});
  }
  static std::pair<int, int> at(const ScreenImage& im, int x, int y) {
    return ModelScreenCapture::coordinatesOf(im.bitmap.pixel(x, y));
  }
};
}  // namespace

TEST_F(ScreenCaptureModel, TopLeftRectFlipsAgainstThePrimaryHeight) {
  struct Case { const char* name; Rect screen; Rect topLeft; };
  const Case kCases[] = {
      {"lower left corner of the primary", {0, 0, 10, 20}, {0, 880, 10, 20}},
      {"top of the primary", {50, 880, 10, 20}, {50, 0, 10, 20}},
      {"screen above the primary", {100, 900, 800, 600}, {100, -600, 800, 600}},
      {"negative size is standardised", {10, 30, 5, -10}, {10, 870, 5, 10}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScreenCapture::topLeftRect(c.screen), c.topLeft);
  }
}

TEST_F(ScreenCaptureModel, CropCarriesItsGlobalPixelCoordinatesAndScale) {
  auto im = ScreenCapture::shared().capture({10, 20, 30, 5});
  ASSERT_TRUE(im);
  EXPECT_EQ(im->backingScale, 2.0);
  EXPECT_EQ(im->bitmap.pixelsWide, 60);
  EXPECT_EQ(im->bitmap.pixelsHigh, 10);
  EXPECT_EQ(at(*im, 0, 0), (std::pair{20, 40}));
  EXPECT_EQ(at(*im, 59, 9), (std::pair{79, 49}));
  // Beyond 255: the high bits travel in blue.
  auto far = ScreenCapture::shared().capture({1400, 880, 20, 20});
  ASSERT_TRUE(far);
  EXPECT_EQ(at(*far, 3, 7), (std::pair{2803, 1767}));
}

TEST_F(ScreenCaptureModel, ScreenAbovePrimaryUsesItsOwnScaleFromNegativeY) {
  auto im = ScreenCapture::shared().capture(ScreenCapture::topLeftRect({100, 900, 800, 600}));
  ASSERT_TRUE(im);
  EXPECT_EQ(im->backingScale, 1.0);
  EXPECT_EQ(im->bitmap.pixelsWide, 800);
  EXPECT_EQ(im->bitmap.pixelsHigh, 600);
  EXPECT_EQ(at(*im, 0, 0), (std::pair{100, 4096 - 600}));
  EXPECT_FALSE(ScreenCapture::shared().capture({5, 5, 0, 10}));
}

TEST_F(ScreenCaptureModel, InstalledCaptureIsSharedUntilReset) {
  struct Fixed : ScreenCapture {
    std::optional<ScreenImage> capture(const Rect&) override { return ScreenImage{Bitmap(1, 1), 3.0}; }
  };
  installBackend({.screenCapture = std::make_shared<Fixed>()});
  EXPECT_EQ(ScreenCapture::shared().capture({0, 0, 10, 10})->backingScale, 3.0);
  platform::ui::resetForTesting();
  EXPECT_EQ(ScreenCapture::shared().capture({0, 0, 10, 10})->bitmap.pixelsWide, 20);
}
