// Other applications' input through the global monitors, the front application,
// the screen capture and the desktop's own commands, against real X clients and
// XTest input.
#include "platform/desktop/desktop.h"
#include "platform/ui/ui.h"
#include "tests/desktop/desktop_fixture.h"
#include "tests/support/test_env.h"

#include <X11/keysym.h>

using namespace platform::ui;
using desktoptest::rgbAt;

namespace {

class Monitors : public desktoptest::Desktop {
 protected:
  xsession::Child& client(const char* mode) {
    auto& c = start({xsession::clientProgram(), mode});
    EXPECT_TRUE(pump([&] { return c.hasLine("ready"); })) << mode << " client not ready";
    return c;
  }
  std::vector<Event> seen;
};

}  // namespace

TEST_F(Monitors, TheDragMonitorSeesRealPointerEventsInAnotherClientsWindow) {
  client("pattern");  // 600,300 200 x 100 in root pixels
  EventHub::shared().addGlobalMonitor(EventMask::leftMouseDown | EventMask::leftMouseDragged | EventMask::leftMouseUp,
                                      [&](const Event& e) { seen.push_back(e); });
  // A hand moves in time: each event is seen before the next (raw events carry no
  // position; the monitor reads the pointer when the event arrives).
  auto step = [&](const std::function<void()>& act) {
    const size_t before = seen.size();
    act();
    EXPECT_TRUE(pump([&] { return seen.size() > before; }, 5));
  };
  pointerTo(620, 320);
  step([&] { button(1, true); });
  for (int i = 1; i <= 3; ++i) step([&] { pointerTo(620 + 20 * i, 320 + 5 * i); });
  step([&] { button(1, false); });
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front().type, EventType::leftMouseDown);
  // Root (620, 320) is model (620, 1080 - 320).
  EXPECT_EQ(seen.front().location, (Point{620, 760}));
  int drags = 0;
  for (const auto& e : seen) drags += e.type == EventType::leftMouseDragged;
  EXPECT_GE(drags, 1);
  EXPECT_EQ(seen.back().type, EventType::leftMouseUp);
  EXPECT_EQ(seen.back().location, (Point{680, 745}));
  EXPECT_EQ(Input::mouseLocation(), (Point{680, 745}));
}

TEST_F(Monitors, TheWindowUnderThePointerDecidesWhetherAnEventIsAnotherApplications) {
  // Our window under the place where the pattern client will be: 400,200 500 x 300 in
  // root pixels, the pattern (600,300 200 x 100) in front of it.
  auto ours = std::make_shared<platform::ui::Window>(Rect{400, 1080 - 500, 500, 300}, StyleMask::borderless);
  ours->makeKeyAndOrderFront();
  platform::desktop::sync();
  ASSERT_TRUE(pump([&] { return isViewable(*ours); }));
  client("pattern");
  int clicksInOurs = 0;
  auto local = EventHub::shared().addLocalMonitor(EventMask::leftMouseDown, [&](const Event& e) {
    ++clicksInOurs;
    return std::optional<Event>(e);
  });
  EventHub::shared().addGlobalMonitor(EventMask::leftMouseDown | EventMask::leftMouseDragged | EventMask::leftMouseUp,
                                      [&](const Event& e) { seen.push_back(e); });
  auto step = [&](const std::function<void()>& act) {
    const size_t before = seen.size();
    act();
    EXPECT_TRUE(pump([&] { return seen.size() > before; }, 5));
  };
  // A drag inside the other client, over our window's rectangle.
  pointerTo(620, 320);
  step([&] { button(1, true); });
  step([&] { pointerTo(700, 340); });
  step([&] { button(1, false); });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].type, EventType::leftMouseDown);
  EXPECT_EQ(seen[1].type, EventType::leftMouseDragged);
  EXPECT_EQ(seen[2].location, (Point{700, 740}));
  EXPECT_EQ(clicksInOurs, 0);
  // A click where our window is in front is ours alone.
  pointerTo(450, 450);
  button(1, true);
  button(1, false);
  ASSERT_TRUE(pump([&] { return clicksInOurs == 1; })) << "the click did not reach our window";
  pumpFor(0.1);
  EXPECT_EQ(seen.size(), 3u) << "a click in our own window reached the global monitors";
  EventHub::shared().removeMonitor(local);
}

TEST_F(Monitors, ControlQInAnotherClientReachesTheGlobalKeyMonitorOncePerPress) {
  auto& entry = client("entry");
  EventHub::shared().addGlobalMonitor(EventMask::keyDown, [&](const Event& e) { seen.push_back(e); });
  tap(XK_q, XK_Control_L);
  // Held past the X server's auto-repeat delay, then released: still one press.
  key(XK_Control_L, true);
  key(XK_q, true);
  pumpFor(1.0);
  key(XK_q, false);
  key(XK_Control_L, false);
  tap(XK_a);  // an ordinary key stays with the entry
  ASSERT_TRUE(pump([&] { return entry.hasLine("key:a"); }));
  pumpFor(0.1);
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& e : seen) {
    EXPECT_EQ(e.keyCode, 12);
    EXPECT_TRUE(e.modifierFlags & ModifierFlag::control);
  }
  EXPECT_FALSE(entry.hasLine("key:q")) << "the grabbed key leaked to the entry";
}

TEST_F(Monitors, EscapeIsGrabbedOnlyWhileAFullScreenOverlayIsUp) {
  auto& entry = client("entry");
  EventHub::shared().addGlobalMonitor(EventMask::keyDown, [&](const Event& e) { seen.push_back(e); });
  tap(XK_Escape);
  ASSERT_TRUE(pump([&] { return entry.hasLine("key:Escape"); })) << "Escape must stay with the application";
  EXPECT_TRUE(seen.empty());

  auto overlay = std::make_shared<Panel>(Screen::mainScreen().frame, StyleMask::nonactivatingPanel);
  overlay->backgroundColor = Color::clear();
  overlay->opaque = false;
  overlay->setLevel(WindowLevel::screenSaver);
  overlay->orderFrontRegardless();
  platform::desktop::sync();
  tap(XK_Escape);
  ASSERT_TRUE(pump([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen[0].keyCode, 53);
  overlay->orderOut();
  platform::desktop::sync();
  tap(XK_Escape);
  ASSERT_TRUE(pump([&] { return std::count(entry.output().begin(), entry.output().end(), 'E') >= 2; }));
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(Monitors, TheFrontApplicationIsTheActiveWindowsClassAndProcess) {
  auto& entry = client("entry");
  ASSERT_TRUE(pump([] { return Workspace::shared().frontmostApplication().bundleIdentifier == "Desktop_test_client"; }))
      << Workspace::shared().frontmostApplication().bundleIdentifier;
  const auto front = Workspace::shared().frontmostApplication();
  EXPECT_EQ(front.localizedName, "orvane-test-entry");
  EXPECT_GT(front.processIdentifier, 0);
  EXPECT_FALSE(Application::shared().isActive());
  (void)entry;
}

TEST_F(Monitors, ACaptureOfAWindowWithAKnownPatternCropsTheRightPixels) {
  client("pattern");  // red, green over blue, white; 100 x 50 quadrants at 600,300
  // The right half of the top row and the top of the bottom row, from 10 points in.
  auto image = ScreenCapture::shared().capture({690, 310, 100, 60});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->backingScale, 1.0);
  ASSERT_EQ(image->bitmap.pixelsWide, 100);
  ASSERT_EQ(image->bitmap.pixelsHigh, 60);
  struct Probe { int x, y; desktoptest::Rgb want; };
  const Probe probes[] = {
      {0, 0, {255, 0, 0}}, {9, 39, {255, 0, 0}}, {10, 0, {0, 255, 0}}, {99, 39, {0, 255, 0}},
      {9, 40, {0, 0, 255}}, {10, 59, {255, 255, 255}},
  };
  for (const auto& p : probes) {
    SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
    auto got = rgbAt(image->bitmap, p.x, p.y);
    EXPECT_EQ(std::tie(got.r, got.g, got.b), std::tie(p.want.r, p.want.g, p.want.b));
  }
  EXPECT_FALSE(ScreenCapture::shared().capture({10, 10, 0, 5}));
}

TEST_F(Monitors, LockScreenRunsTheDesktopsCommandAndPostsNoKeys) {
  auto& entry = client("entry");
  Workspace::shared().setLaunchesProcesses(false);
  KeyEventPoster::post({12, true, ModifierFlag::command | ModifierFlag::control, EventTap::hid});
  KeyEventPoster::post({12, false, ModifierFlag::command | ModifierFlag::control, EventTap::hid});
  EXPECT_EQ(Workspace::shared().commands(), (std::vector<std::vector<std::string>>{{"loginctl", "lock-session"}}));
  // Command+Q would quit the front application; Command+A posted as Control+A reaches it.
  KeyEventPoster::post({0, true, ModifierFlag::command, EventTap::hid});
  KeyEventPoster::post({0, false, ModifierFlag::command, EventTap::hid});
  ASSERT_TRUE(pump([&] { return entry.hasLine("key:a"); }));
  pumpFor(0.1);
  EXPECT_FALSE(entry.hasLine("key:q"));
}
