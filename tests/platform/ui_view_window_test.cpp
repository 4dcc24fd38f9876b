#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "tests/support/test_env.h"

using namespace platform::ui;

namespace {

class UiModel : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetPlatform();
    platform::ui::resetForTesting();
  }
};

std::shared_ptr<Window> titledWindow(Rect content, int level = WindowLevel::normal) {
  auto w = std::make_shared<Window>(content, StyleMask::titled | StyleMask::closable);
  w->setLevel(level);
  return w;
}

struct ClickRecorder : View {
  using View::View;
  int downs = 0;
  void mouseDown(const Event&) override { ++downs; }
};

}  // namespace

TEST_F(UiModel, ConversionAcrossFlippedAndUnflippedViews) {
  auto w = titledWindow({0, 0, 400, 300});
  auto outer = std::make_shared<View>(Rect{100, 50, 200, 100});  // unflipped, in content view
  auto inner = std::make_shared<View>(Rect{10, 20, 50, 40});     // flipped child
  inner->setFlipped(true);
  outer->addSubview(inner);
  w->contentView()->addSubview(outer);

  // inner's top-left (0,0 flipped) is outer (10, 60), window (110, 110).
  EXPECT_EQ(inner->convertPointToWindow({0, 0}), (Point{110, 110}));
  EXPECT_EQ(inner->convertPointToWindow({5, 40}), (Point{115, 70}));
  EXPECT_EQ(inner->convertPointFromWindow({115, 70}), (Point{5, 40}));
  EXPECT_EQ(outer->convertPointFrom({0, 0}, inner.get()), (Point{10, 60}));
  EXPECT_EQ(inner->convertRectTo({0, 0, 50, 40}, nullptr), (Rect{110, 70, 50, 40}));

  // Bounds origin shifts the coordinate space (a scrolled clip view).
  outer->setBoundsOrigin({0, 30});
  EXPECT_EQ(outer->convertPointToWindow({0, 30}), (Point{100, 50}));
}

TEST_F(UiModel, HitTestingPicksFrontmostVisibleSubview) {
  auto root = std::make_shared<View>(Rect{0, 0, 300, 300});
  auto back = std::make_shared<View>(Rect{0, 0, 200, 200});
  auto front = std::make_shared<View>(Rect{100, 100, 200, 200});
  root->addSubview(back);
  root->addSubview(front);
  EXPECT_EQ(root->hitTest({150, 150}), front.get());
  EXPECT_EQ(root->hitTest({50, 50}), back.get());
  front->setHidden(true);
  EXPECT_EQ(root->hitTest({150, 150}), back.get());
  EXPECT_EQ(root->hitTest({250, 250}), root.get());
  EXPECT_EQ(root->hitTest({350, 10}), nullptr);
  // Re-adding moves a view to the front; a view cannot contain its ancestor.
  root->addSubview(back);
  EXPECT_EQ(root->subviews().back(), back);
  back->addSubview(root);
  EXPECT_EQ(root->superview(), nullptr);
}

TEST_F(UiModel, WindowServerOrdersByLevelAndTracksKey) {
  auto a = titledWindow({0, 0, 100, 100});
  auto b = titledWindow({50, 50, 100, 100});
  auto floating = titledWindow({0, 0, 10, 10}, WindowLevel::floating);
  floating->orderFront();
  a->makeKeyAndOrderFront();
  b->makeKeyAndOrderFront();
  auto& server = WindowServer::shared();
  ASSERT_EQ(server.orderedWindows().size(), 3u);
  EXPECT_EQ(server.orderedWindows()[0], floating);  // higher level stays in front
  EXPECT_EQ(server.orderIndex(b.get()), 1);
  EXPECT_TRUE(b->isKeyWindow());
  EXPECT_TRUE(b->isMainWindow());

  a->orderFront();
  EXPECT_EQ(server.orderIndex(a.get()), 1);
  EXPECT_TRUE(b->isKeyWindow());  // ordering alone does not move the key window

  b->close();
  EXPECT_FALSE(b->isVisible());
  EXPECT_EQ(server.orderIndex(b.get()), -1);
  EXPECT_EQ(server.keyWindow(), floating.get());  // front-most window that can be key

  auto borderless = std::make_shared<Window>(Rect{0, 0, 10, 10}, StyleMask::borderless);
  borderless->makeKeyAndOrderFront();
  EXPECT_TRUE(borderless->isVisible());
  EXPECT_FALSE(borderless->isKeyWindow());
}

TEST_F(UiModel, TitledFrameCentreAndContentSize) {
  auto w = titledWindow({0, 0, 750, 500});
  EXPECT_EQ(w->frame().size, (Size{750, 528}));
  EXPECT_EQ(w->contentView()->frame(), (Rect{0, 0, 750, 500}));
  w->center();  // default screen: visible frame 1440 x 875
  EXPECT_EQ(w->frame().origin, (Point{345, (875 - 528) / 2.0}));
  w->contentMaxSize = Size{200, 100};
  w->setFrame({0, 0, 300, 300}, true);
  EXPECT_EQ(w->frame(), (Rect{0, 172, 200, 128}));
  EXPECT_EQ(w->displayCount(), 1);
}

// A window's screen is the one holding the largest part of it, whatever its centre.
TEST_F(UiModel, WindowScreenHoldsTheLargestPart) {
  const Screen main{{0, 0, 1000, 500}, {0, 0, 1000, 475}, 2.0};
  const Screen tall{{1000, 0, 1000, 1500}, {1000, 0, 1000, 1500}, 1.0};
  Screen::setScreensForTesting({main, tall});
  struct Case {
    const char* name;
    Rect frame;
    std::optional<Screen> screen;
  } cases[] = {
      {"inside the main screen", {100, 100, 200, 200}, main},
      {"centre between the two, most on the tall one", {650, 0, 650, 1400}, tall},
      {"centre on the main screen, most on the tall one", {650, -400, 650, 1400}, tall},
      {"across the edge, most on the main one", {800, 100, 300, 200}, main},
      {"on no screen", {5000, 5000, 100, 100}, std::nullopt},
      {"no area, on the tall screen", {1500, 1000, 0, 0}, tall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = std::make_shared<Window>(c.frame, StyleMask::borderless);
    EXPECT_EQ(w->screen(), c.screen);
  }
  Screen::resetForTesting();
}

TEST_F(UiModel, SheetsQueueOnTheirParent) {
  auto parent = titledWindow({100, 100, 500, 400});
  parent->makeKeyAndOrderFront();
  auto s1 = std::make_shared<Panel>(Rect{0, 0, 200, 100}, StyleMask::titled);
  auto s2 = std::make_shared<Panel>(Rect{0, 0, 200, 100}, StyleMask::titled);
  std::vector<int64_t> ended;
  parent->beginSheet(s1, [&](int64_t r) { ended.push_back(r); });
  parent->beginSheet(s2, [&](int64_t r) { ended.push_back(r); });
  EXPECT_EQ(parent->attachedSheet(), s1.get());
  EXPECT_EQ(s1->frame(), (Rect{250, 372, 200, 128}));  // top centre of the parent's content
  parent->endSheet(s1.get(), 7);
  EXPECT_EQ(parent->attachedSheet(), s2.get());
  parent->endSheet(s2.get(), 8);
  EXPECT_EQ(ended, (std::vector<int64_t>{7, 8}));
  EXPECT_EQ(parent->attachedSheet(), nullptr);
  EXPECT_TRUE(parent->isKeyWindow());
}

TEST_F(UiModel, EventHubRoutesToWindowsOrGlobalMonitors) {
  auto w = titledWindow({0, 0, 200, 200});
  auto target = std::make_shared<ClickRecorder>(Rect{0, 0, 50, 50});
  w->contentView()->addSubview(target);
  w->makeKeyAndOrderFront();

  int global = 0, local = 0;
  auto& hub = EventHub::shared();
  hub.addGlobalMonitor(EventMask::leftMouseDown | EventMask::keyDown, [&](const Event&) { ++global; });
  auto localId = hub.addLocalMonitor(EventMask::leftMouseDown, [&](const Event& e) -> std::optional<Event> {
    ++local;
    return e;
  });

  hub.dispatch(Event::mouse(EventType::leftMouseDown, {10, 10}));    // on our window
  hub.dispatch(Event::mouse(EventType::leftMouseDown, {500, 500}));  // another application
  EXPECT_EQ(target->downs, 1);
  EXPECT_EQ(local, 1);
  EXPECT_EQ(global, 1);
  EXPECT_EQ(Input::mouseLocation(), (Point{500, 500}));

  // A local monitor that swallows stops delivery.
  hub.removeMonitor(localId);
  hub.addLocalMonitor(EventMask::leftMouseDown, [](const Event&) -> std::optional<Event> { return std::nullopt; });
  hub.dispatch(Event::mouse(EventType::leftMouseDown, {10, 10}));
  EXPECT_EQ(target->downs, 1);

  // Key events belong to us only while we are active (the clicks above activated us).
  Workspace::shared().setFrontmostApplication({"org.example.editor", "Editor", 42});
  hub.dispatch(Event::key(EventType::keyDown, 0, "a"));
  EXPECT_EQ(global, 2);
  Application::shared().activateIgnoringOtherApps(true);
  hub.dispatch(Event::key(EventType::keyDown, 0, "a"));
  EXPECT_EQ(global, 2);
}

TEST_F(UiModel, ClicksActivateExceptInNonActivatingPanels) {
  Workspace::shared().setFrontmostApplication({"org.example.editor", "Editor", 42});
  auto panel = std::make_shared<Panel>(Rect{0, 0, 100, 100}, StyleMask::titled | StyleMask::nonactivatingPanel);
  panel->orderFront();
  auto& hub = EventHub::shared();
  hub.dispatch(Event::mouse(EventType::leftMouseDown, {10, 10}));
  EXPECT_FALSE(Application::shared().isActive());
  EXPECT_TRUE(panel->isKeyWindow());  // key without activating, as a pop-up panel is

  auto w = titledWindow({200, 0, 100, 100});
  w->orderFront();
  hub.dispatch(Event::mouse(EventType::leftMouseDown, {210, 10}));
  EXPECT_TRUE(Application::shared().isActive());
  EXPECT_TRUE(w->isKeyWindow());
  EXPECT_TRUE(Application::shared().activationRequests().empty());
}

TEST_F(UiModel, ControlsClickAndType) {
  auto w = titledWindow({0, 0, 200, 200});
  auto toggle = std::make_shared<Button>(Rect{0, 0, 50, 20});
  toggle->buttonType = ButtonType::switchButton;
  int actions = 0;
  toggle->action = [&](Control&) { ++actions; };
  auto field = std::make_shared<TextField>(Rect{0, 100, 100, 20});
  w->contentView()->addSubview(toggle);
  w->contentView()->addSubview(field);
  w->makeKeyAndOrderFront();
  Application::shared().activateIgnoringOtherApps(true);

  auto& hub = EventHub::shared();
  hub.dispatch(Event::mouse(EventType::leftMouseDown, {5, 5}));
  EXPECT_EQ(toggle->state, ControlState::on);
  toggle->setEnabled(false);
  toggle->performClick();
  EXPECT_EQ(actions, 1);

  hub.dispatch(Event::mouse(EventType::leftMouseDown, {5, 105}));
  EXPECT_EQ(w->firstResponder(), field.get());
  hub.dispatch(Event::key(EventType::keyDown, 0, "好"));
  hub.dispatch(Event::key(EventType::keyDown, 0, "b"));
  hub.dispatch(Event::key(EventType::keyDown, 51));
  EXPECT_EQ(field->stringValue, "好");
  hub.dispatch(Event::key(EventType::keyDown, 51));
  EXPECT_EQ(field->stringValue, "");
}

TEST_F(UiModel, ScrollViewHoldsDocumentInClipView) {
  ScrollView scroll({0, 0, 100, 80});
  auto text = std::make_shared<TextView>(Rect{0, 0, 100, 400});
  scroll.setDocumentView(text);
  ASSERT_EQ(scroll.subviews().size(), 1u);
  EXPECT_NE(dynamic_cast<ClipView*>(scroll.subviews()[0].get()), nullptr);
  EXPECT_EQ(scroll.documentView(), text.get());
  scroll.setFrame({0, 0, 120, 90});
  EXPECT_EQ(scroll.contentSize(), (Size{120, 90}));
  scroll.scrollToPoint({0, 200});
  EXPECT_EQ(scroll.contentView().bounds().origin, (Point{0, 200}));
}

TEST_F(UiModel, MenuRunsEnabledItemsOnly) {
  Menu menu("status");
  int ran = 0;
  menu.addItem(std::make_shared<MenuItem>("打开", [&](MenuItem&) { ++ran; }));
  menu.addItem(MenuItem::separatorItem());
  auto off = std::make_shared<MenuItem>("退出", [&](MenuItem&) { ran += 10; });
  off->enabled = false;
  menu.addItem(off);
  EXPECT_TRUE(menu.performActionForItemAtIndex(0));
  EXPECT_FALSE(menu.performActionForItemAtIndex(1));
  EXPECT_FALSE(menu.performActionForItemAtIndex(2));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(menu.itemWithTitle("退出"), off.get());
  EXPECT_EQ(off->menu(), &menu);
}
