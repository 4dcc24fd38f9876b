// The screen-region overlay on a desktop without a compositor (openbox): it shows the
// screen as it was when it came up, dimmed, with the selection undimmed.
#include <gtest/gtest.h>

#include "platform/desktop/desktop.h"
#include "platform/ui/ui.h"
#include "tests/desktop/desktop_fixture.h"
#include "tests/support/test_env.h"
#include "translate/RegionCapture.h"
#include "translate/ScreenRegionSelector.h"

using namespace platform::ui;
using desktoptest::rgbAt;
using desktoptest::Rgb;

namespace {

class Overlay : public desktoptest::Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RegionCapture::setShared(nullptr);
    ScreenRegionSelector::sharedScreenRegionSelector().resetForTesting();
  }
  void TearDown() override {
    ScreenRegionSelector::sharedScreenRegionSelector().resetForTesting();
    Desktop::TearDown();
  }
  static bool near(Rgb got, Rgb want, int tolerance = 12) {
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
           std::abs(got.b - want.b) <= tolerance;
  }
};

}  // namespace

TEST_F(Overlay, ShowsTheFrozenScreenDimmedAndTheSelectionUndimmed) {
  auto& pattern = start({xsession::clientProgram(), "pattern"});  // red, green / blue, white at 600,300
  ASSERT_TRUE(pump([&] { return pattern.hasLine("ready"); }));
  pointerTo(400, 400);
  ASSERT_TRUE(pump([] { return Input::mouseLocation() == Point{400, 680}; }));
  auto& selector = ScreenRegionSelector::sharedScreenRegionSelector();
  selector.show();
  auto overlay = selector.mainWindow();
  platform::desktop::sync();
  // The pattern's quadrants through black at 0.5.
  struct Probe {
    const char* name;
    int x, y;
    Rgb dimmed, selected;
  };
  const Probe probes[] = {
      {"red", 620, 320, {128, 0, 0}, {255, 0, 0}},
      {"green", 780, 320, {0, 128, 0}, {0, 128, 0}},
      {"blue", 620, 390, {0, 0, 128}, {0, 0, 128}},
      {"white", 780, 390, {128, 128, 128}, {128, 128, 128}},
  };
  Bitmap shot;
  auto shows = [&](bool selected) {
    shot = screenshot({0, 0, 1920, 1080}, selected ? "overlay-selection" : "overlay-dimmed");
    if (shot.pixelsWide != 1920) return false;
    for (const auto& p : probes)
      if (!near(rgbAt(shot, p.x, p.y), selected ? p.selected : p.dimmed)) return false;
    return true;
  };
  EXPECT_TRUE(pump([&] { return isViewable(*overlay) && shows(false); }, 20));
  for (const auto& p : probes) {
    SCOPED_TRACE(p.name);
    const Rgb got = shot.pixelsWide ? rgbAt(shot, p.x, p.y) : Rgb{};
    EXPECT_TRUE(near(got, p.dimmed)) << got.r << "," << got.g << "," << got.b;
  }

  // A drag over the red quadrant leaves it undimmed, stroked in red.
  pointerTo(605, 305);
  button(1, true);
  for (int i = 1; i <= 4; ++i) pointerTo(605 + 22 * i, 305 + 10 * i);
  ASSERT_TRUE(pump([&] {
    const Rect sel = selector.scrReView()->selection();
    return std::abs(sel.x() - 605) <= 1 && sel.width() >= 80;
  })) << selector.scrReView()->selection().x() << " " << selector.scrReView()->selection().width();
  EXPECT_TRUE(pump([&] { return shows(true); }, 20));
  for (const auto& p : probes) {
    SCOPED_TRACE(p.name);
    const Rgb got = shot.pixelsWide ? rgbAt(shot, p.x, p.y) : Rgb{};
    EXPECT_TRUE(near(got, p.selected)) << got.r << "," << got.g << "," << got.b;
  }
  button(1, false);
  selector.hiden();
}
