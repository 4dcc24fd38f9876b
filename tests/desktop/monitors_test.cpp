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

TEST_F(Monitors, ControlQInAnotherClientReachesTheGlobalKeyMonitorOncePerPressAndTheClientToo) {
  auto& entry = client("entry");
  EventHub::shared().addGlobalMonitor(EventMask::keyDown, [&](const Event& e) { seen.push_back(e); });
  tap(XK_q, XK_Control_L);
  // Held past the X server's auto-repeat delay, then released: still one press.
  key(XK_Control_L, true);
  key(XK_q, true);
  pumpFor(1.0);
  key(XK_q, false);
  key(XK_Control_L, false);
  tap(XK_a);
  ASSERT_TRUE(pump([&] { return entry.hasLine("key:a") && seen.size() >= 3; }));
  pumpFor(0.1);
  ASSERT_EQ(seen.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(seen[i].keyCode, 12);
    EXPECT_EQ(seen[i].modifierFlags & ModifierFlag::deviceIndependentMask, ModifierFlag::control);
    EXPECT_EQ(seen[i].charactersIgnoringModifiers, "q");
    EXPECT_FALSE(seen[i].isARepeat);
  }
  EXPECT_EQ(seen[2].keyCode, 0);  // the A key, no modifier left over
  EXPECT_EQ(seen[2].modifierFlags & ModifierFlag::deviceIndependentMask, 0u);
  // Observed, not taken: the client had both presses of Q (and the repeats).
  const std::string& out = entry.output();
  size_t qs = 0;
  for (size_t at = out.find("key:q\n"); at != std::string::npos; at = out.find("key:q\n", at + 1)) ++qs;
  EXPECT_GE(qs, 2u) << out;
}

TEST_F(Monitors, ModifiersAreTrackedFromTheRawKeysAndModifierChangesAreSeen) {
  auto& entry = client("entry");
  std::vector<Event> changes;
  EventHub::shared().addGlobalMonitor(EventMask::keyDown | EventMask::keyUp,
                                      [&](const Event& e) { seen.push_back(e); });
  EventHub::shared().addGlobalMonitor(EventMask::flagsChanged, [&](const Event& e) { changes.push_back(e); });
  using namespace ModifierFlag;
  struct Case {
    const char* name;
    std::vector<unsigned long> held;
    unsigned long key;
    uint16_t keyCode;
    uint64_t flags;
    const char* characters;
    const char* clientSees;
  };
  const Case cases[] = {
      {"Control+Shift+Q", {XK_Control_L, XK_Shift_L}, XK_q, 12, control | shift, "Q", "key:Q"},
      {"Shift+Escape", {XK_Shift_R}, XK_Escape, 53, shift, "", "key:Escape"},
      {"Control+Alt+Escape", {XK_Control_R, XK_Alt_L}, XK_Escape, 53, control | option, "", "key:Escape"},
      {"bare Escape", {}, XK_Escape, 53, 0, "", "key:Escape"},
      {"Shift+A", {XK_Shift_L}, XK_a, 0, shift, "A", "key:A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    changes.clear();
    const size_t before = entry.output().size();
    for (auto m : c.held) key(m, true);
    tap(c.key);
    for (auto it = c.held.rbegin(); it != c.held.rend(); ++it) key(*it, false);
    ASSERT_TRUE(pump([&] { return seen.size() >= 2 && changes.size() >= 2 * c.held.size(); }));
    pumpFor(0.05);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, EventType::keyDown);
    EXPECT_EQ(seen[1].type, EventType::keyUp);
    for (const auto& e : seen) {
      EXPECT_EQ(e.keyCode, c.keyCode);
      EXPECT_EQ(e.modifierFlags & deviceIndependentMask, c.flags);
    }
    EXPECT_EQ(seen[0].characters, c.characters);
    // Each modifier key changes the flags twice; the last change leaves none.
    ASSERT_EQ(changes.size(), 2 * c.held.size());
    if (!changes.empty()) {
      EXPECT_EQ(changes.back().modifierFlags & deviceIndependentMask, 0u);
    }
    ASSERT_TRUE(pump([&] { return entry.output().find(c.clientSees, before) != std::string::npos; }))
        << "the key must stay with the client";
  }
}

TEST_F(Monitors, KeysTypedIntoOurOwnWindowReachOnlyTheLocalMonitors) {
  auto window = std::make_shared<Window>(Rect{200, 300, 300, 200}, StyleMask::titled);
  window->makeKeyAndOrderFront();
  Application::shared().activateIgnoringOtherApps(true);
  platform::desktop::sync();
  ASSERT_TRUE(pump([&] { return hasFocus(*window); }));
  int local = 0;
  EventHub::shared().addGlobalMonitor(EventMask::keyDown, [&](const Event& e) { seen.push_back(e); });
  EventHub::shared().addLocalMonitor(EventMask::keyDown, [&](const Event& e) -> std::optional<Event> {
    ++local;
    return e;
  });
  tap(XK_q, XK_Control_L);
  ASSERT_TRUE(pump([&] { return local == 1; }));
  pumpFor(0.1);
  EXPECT_TRUE(seen.empty());
  window->orderOut();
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
