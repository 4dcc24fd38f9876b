// The snip capture over one and two screens: focus following the mouse, the
// selection and its cut-out, the focus box's placement, and every way it ends.
#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "tests/translate/translate_fixture.h"
#include "translate/RegionCapture.h"
#include "translate/Snip.h"
#include "translate/TranslateWindowController.h"

using namespace translatetest;
using platform::ui::Event;
using platform::ui::EventHub;
using platform::ui::EventType;
using platform::ui::Input;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Screen;

namespace {

class SnipTest : public TranslateFixture {
 protected:
  void SetUp() override {
    TranslateFixture::SetUp();
    // A 2x primary screen and a 1x screen above it.
    Screen::setScreensForTesting({{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2.0},
                                  {{0, 900, 1920, 1080}, {0, 900, 1920, 1080}, 1.0}});
    auto capture = std::make_unique<FakeRegionCapture>();
    fake = capture.get();
    RegionCapture::setShared(std::move(capture));
  }
  void TearDown() override {
    Snip::shared().resetForTesting();
    RegionCapture::setShared(nullptr);
    TranslateFixture::TearDown();
  }
  void start() {
    Snip::shared().startWithCompletion([this](std::shared_ptr<platform::ui::Image> image) {
      ++ends;
      result = image;
    });
  }
  void move(Point p) { EventHub::shared().dispatch(Event::mouse(EventType::mouseMoved, p)); }
  void mouse(EventType type, Point p) { EventHub::shared().dispatch(Event::mouse(type, p)); }
  std::shared_ptr<SnipViewController> vc(size_t i) { return Snip::shared().windowControllers()[i]->snipViewController(); }

  int ends = 0;
  std::shared_ptr<platform::ui::Image> result;
  FakeRegionCapture* fake = nullptr;
};

TEST_F(SnipTest, StillImagesPerScreenAtTheirScale) {
  Input::setMouseLocation({100, 100});
  start();
  ASSERT_EQ(Snip::shared().windowControllers().size(), 2u);
  EXPECT_TRUE(Snip::shared().isSnapshotting());
  auto primary = vc(0)->image;
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->representations().front().pixelsWide, 2880);
  EXPECT_EQ(primary->size(), (platform::ui::Size{2880, 1800}));
  // The screen above the primary one is captured from a negative top, at scale 1.
  ASSERT_EQ(fake->captured.size(), 2u);
  EXPECT_EQ(fake->captured[1], Rect(0, -1080, 1920, 1080));
  EXPECT_EQ(vc(1)->image->representations().front().pixelsWide, 1920);
  EXPECT_TRUE(TranslateWindowController::shared().window());
  TranslateWindowController::shared().selectionTranslate();  // refused while a capture runs
  EXPECT_TRUE(platform::ui::KeyEventPoster::posted().empty());
}

TEST_F(SnipTest, FocusFollowsTheMouseButStaysWhileSelecting) {
  Input::setMouseLocation({100, 100});
  start();
  EXPECT_EQ(Snip::shared().currentMainWindowController(), Snip::shared().windowControllers()[0]);
  EXPECT_FALSE(vc(0)->focusView->isHidden());
  move({500, 1500});
  EXPECT_TRUE(vc(0)->focusView->isHidden());
  EXPECT_FALSE(vc(1)->focusView->isHidden());
  EXPECT_TRUE(Snip::shared().windowControllers()[1]->window()->isKeyWindow());
  // A selection begun on the upper screen keeps the focus there.
  mouse(EventType::leftMouseDown, {500, 1500});
  move({500, 100});
  EXPECT_EQ(Snip::shared().currentMainWindowController(), Snip::shared().windowControllers()[1]);
}

TEST_F(SnipTest, SelectionIsCutAtFullResolution) {
  Input::setMouseLocation({100, 100});
  start();
  mouse(EventType::leftMouseDown, {209, 149});
  mouse(EventType::leftMouseDragged, {110, 100});  // bottom right to top left
  EXPECT_EQ(vc(0)->targetRect, Rect(110, 100, 100, 50));
  mouse(EventType::leftMouseUp, {110, 100});
  ASSERT_EQ(ends, 1);
  ASSERT_TRUE(result);
  const auto& b = result->representations().front();
  EXPECT_EQ(b.pixelsWide, 200);
  EXPECT_EQ(b.pixelsHigh, 100);
  // Its top-left pixel shows the display point (110, 900 - 150).
  EXPECT_EQ(FakeRegionCapture::pointOf(b.pixel(0, 0)), (Point{110, 750}));
  EXPECT_FALSE(Snip::shared().isSnapshotting());
  EXPECT_TRUE(Snip::shared().windowControllers().empty());
}

TEST_F(SnipTest, SmallSelectionsAndClipping) {
  struct Case {
    Point a, b;
    bool image;
    Rect target;
  } cases[] = {
      {{10, 10}, {20, 20}, true, Rect(10, 10, 11, 11)},
      {{10, 10}, {13, 309}, false, Rect(10, 10, 4, 300)},
      {{10, 10}, {14, 14}, true, Rect(10, 10, 5, 5)},
      {{1430, 10}, {1500, 40}, true, Rect(1430, 10, 10, 31)},  // clipped to its screen
  };
  for (const auto& c : cases) {
    Input::setMouseLocation(c.a);
    ends = 0;
    start();
    mouse(EventType::leftMouseDown, c.a);
    Input::setMouseLocation(c.b);
    vc(0)->mouseDragged();
    EXPECT_EQ(vc(0)->targetRect, c.target);
    vc(0)->mouseUp();
    ASSERT_EQ(ends, 1);
    EXPECT_EQ(result != nullptr, c.image);
  }
}

TEST_F(SnipTest, FocusBoxPlacement) {
  Input::setMouseLocation({700, 500});
  start();
  auto box = [&](Point p) {
    move(p);
    return vc(0)->focusView->frame().origin;
  };
  EXPECT_EQ(box({700, 500}), (Point{700 - 117, 500 - 149}));  // below left of the pointer
  EXPECT_EQ(box({700, 165}), (Point{717, 182}));             // near the bottom: above right
  EXPECT_EQ(box({133, 500}), (Point{150, 351}));             // near the left: right of it
  EXPECT_EQ(box({1400, 100}), (Point{1400 - 117, 117}));      // right of it would leave the screen
  EXPECT_EQ(vc(0)->focusView->locationTextField->stringValue, "坐标: (1400, 800)");
  EXPECT_EQ(vc(0)->focusView->sizeTextFiled->stringValue, "尺寸: (0, 0)");
  // At a corner the enlarged view shows the screen and black beyond it.
  move({0, 0});
  const auto& zoom = vc(0)->focusView->imageView->image->representations().front();
  EXPECT_EQ(zoom.pixelsWide, 40);
  EXPECT_EQ(zoom.pixel(5, 5), platform::ui::Color::black());  // left of the screen
  EXPECT_EQ(FakeRegionCapture::pointOf(zoom.pixel(25, 5)), (Point{2, 892}));  // 10 points above the pointer is 890
  EXPECT_EQ(zoom.pixel(25, 35), platform::ui::Color::black());  // below the screen
}

TEST_F(SnipTest, EveryOtherEndGivesNothingOnce) {
  struct Case {
    const char* name;
    std::function<void()> end;
  } cases[] = {
      {"right click elsewhere", [&] { mouse(EventType::rightMouseDown, {3000, 3000}); }},
      {"escape", [&] {
         Snip::shared().windowControllers()[1]->window()->sendEvent(Event::key(EventType::keyDown, 53));
       }},
      {"screens changed", [&] {
         platform::NotificationCenter::defaultCenter().post("NSApplicationDidChangeScreenParametersNotification");
       }},
      {"space changed", [&] {
         platform::NotificationCenter::defaultCenter().post("NSWorkspaceActiveSpaceDidChangeNotification");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ends = 0;
    result = std::make_shared<platform::ui::Image>();
    Input::setMouseLocation({100, 100});
    start();
    const size_t monitors = EventHub::shared().monitorCount();
    EXPECT_EQ(monitors, 4u);  // two combined monitors
    c.end();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(result);
    EXPECT_FALSE(Snip::shared().isSnapshotting());
    EXPECT_EQ(EventHub::shared().monitorCount(), 0u);
    Snip::shared().stop();  // idle: nothing more
    EXPECT_EQ(ends, 1);
  }
  // Other keys do nothing special.
  start();
  Snip::shared().windowControllers()[0]->window()->sendEvent(Event::key(EventType::keyDown, 0, "a"));
  EXPECT_TRUE(Snip::shared().isSnapshotting());
}

TEST_F(SnipTest, SecondStartOnlyReplacesTheCallback) {
  Input::setMouseLocation({100, 100});
  start();
  auto windows = Snip::shared().windowControllers();
  Snip::shared().startWithCompletion(nullptr);  // keeps the stored callback
  int second = 0;
  Snip::shared().startWithCompletion([&](std::shared_ptr<platform::ui::Image>) { ++second; });
  EXPECT_EQ(Snip::shared().windowControllers(), windows);
  Snip::shared().stop();
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(second, 1);
}

}  // namespace
