// Selection translation: the selection monitor, the search button at the mouse
// and the pop-up it opens, end to end against the loopback relay.
#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "tests/translate/popup_fixture.h"
#include "translate/TranslateSelectionMonitor.h"
#include "translate/TranslateWindowController.h"

using namespace translatetest;
using platform::ui::Event;
using platform::ui::EventHub;
using platform::ui::EventType;
using platform::ui::Input;
using platform::ui::Pasteboard;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

class SelectionTranslate : public PopupFixture {
 protected:
  void SetUp() override {
    PopupFixture::SetUp();
    platform::ui::Workspace::shared().setFrontmostApplication({"org.example.editor", "Editor", 42});
  }
  void TearDown() override {
    controller().resetForTesting();
    PopupFixture::TearDown();
  }
  static TranslateWindowController& controller() { return TranslateWindowController::shared(); }
  // The other application answers the copy key stroke with its selection.
  void select(const std::string& text, Point mouse = {700, 500}) {
    Input::setMouseLocation(mouse);
    controller().selectionTranslate();
    if (!text.empty()) Pasteboard::general().setString(text);
    testenv::advance(1.0);
  }
  std::shared_ptr<platform::ui::Window> current() { return controller().window(); }
  void drag(Point at) {
    EventHub::shared().dispatch(Event::mouse(EventType::leftMouseDragged, at));
  }
};

TEST_F(SelectionTranslate, PlacementAtTheMouseWithItsClamps) {
  // A 1440 x 900 screen (menu bar 25) and a second one above it.
  platform::ui::Screen::setScreensForTesting(
      {{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2.0}, {{0, 900, 1440, 900}, {0, 900, 1440, 900}, 1.0}});
  struct Case {
    const char* name;
    Point mouse;
    std::optional<Point> topLeft;  // absent: not shown
  } cases[] = {
      {"free", {700, 500}, Point{700, 500}},
      {"3 from the left", {3, 500}, Point{10, 500}},
      {"3 under the visible top", {700, 872}, Point{700, 865}},
      {"at the right edge", {1439, 500}, Point{1440 - 34 - 10, 500}},
      {"near the bottom", {700, 20}, Point{700, 44}},
      {"on the top edge of the top screen", {700, 1800}, Point{700, 1790}},
      {"on no screen", {2000, 500}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    select("hello", c.mouse);
    auto w = current();
    ASSERT_EQ(w->frame().size, (platform::ui::Size{34, 34}));  // the 24-point image and 5 on each side
    if (!c.topLeft) {
      EXPECT_FALSE(w->isVisible());
      continue;
    }
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->frame().origin.x, c.topLeft->x);
    EXPECT_EQ(w->frame().maxY(), c.topLeft->y);
    EXPECT_EQ(w->level(), platform::ui::WindowLevel::modalPanel);
  }
  EXPECT_TRUE(pointInRectInclusive(1440, 900, 0, 0, 1440, 900));
  EXPECT_FALSE(pointInRectInclusive(1440.5, 900, 0, 0, 1440, 900));
}

TEST_F(SelectionTranslate, ButtonHidesAfterTwoAndAHalfSeconds) {
  select("hello");
  auto search = controller().searchViewController();
  ASSERT_TRUE(search);
  EXPECT_FALSE(search->view()->isHidden());
  testenv::advance(2.49);
  EXPECT_FALSE(search->view()->isHidden());
  testenv::advance(0.01);
  EXPECT_TRUE(search->view()->isHidden());
  search->souSuoButton->performClick();  // no longer reachable
  EXPECT_FALSE(controller().viewController());
}

TEST_F(SelectionTranslate, EmptySelectionShowsNothingAndKeepsTheClipboard) {
  Pasteboard::general().setString("the user's own text");
  select("");
  EXPECT_FALSE(current()->isVisible());
  EXPECT_EQ(Pasteboard::general().string(), "the user's own text");
  // Only the copy stroke, down and up, reached the front application.
  EXPECT_EQ(platform::ui::KeyEventPoster::posted().size(), 2u);
}

TEST_F(SelectionTranslate, ReplacedWindowsAreClosed) {
  select("one");
  auto first = current();
  select("two");
  EXPECT_FALSE(first->isVisible());
  auto second = current();
  EXPECT_TRUE(second->isVisible());
  controller().souSuoClick();
  EXPECT_FALSE(second->isVisible());
  // Only one window of ours is on screen per selection.
  EXPECT_EQ(platform::ui::WindowServer::shared().orderedWindows().size(), 1u);
}

TEST_F(SelectionTranslate, OwnApplicationIsNotRemembered) {
  select("hello");
  EXPECT_EQ(controller().lastFrontmostApplication()->bundleIdentifier, "org.example.editor");
  platform::ui::Application::shared().activateIgnoringOtherApps(true);
  select("again");
  EXPECT_EQ(controller().lastFrontmostApplication()->bundleIdentifier, "org.example.editor");
}

TEST_F(SelectionTranslate, ClickWithoutTextShowsTheState) {
  controller().souSuoClick();
  auto popUp = controller().viewController();
  ASSERT_TRUE(popUp);
  EXPECT_EQ(popUp->resultView->stateTextField->stringValue, "划词翻译没有获取到文本");
  EXPECT_FALSE(popUp->isTranslating());
}

TEST_F(SelectionTranslate, MonitorStartsOnceHalfASecondAfterTheLastDrag) {
  LanguageManger::sharedLanguageManger().setTransOpen(true);
  TranslateSelectionMonitor monitor;
  monitor.beginGlobalEventMonitor();
  EventHub::shared().dispatch(Event::mouse(EventType::leftMouseDown, {700, 500}));
  testenv::advance(1.0);
  EXPECT_EQ(platform::ui::KeyEventPoster::posted().size(), 0u);  // a click starts nothing
  EXPECT_TRUE(testenv::logContains("---NSEventMaskLeftMouseDown"));
  drag({700, 500});
  testenv::advance(0.3);
  drag({720, 500});
  testenv::advance(0.49);
  EXPECT_FALSE(monitor.transShow);
  testenv::advance(0.01);
  EXPECT_TRUE(monitor.transShow);
  EXPECT_EQ(platform::ui::KeyEventPoster::posted().size(), 2u);  // one copy stroke

  // Switched off while a start is pending: nothing starts.
  monitor.transShow = false;
  drag({700, 500});
  LanguageManger::sharedLanguageManger().setTransOpen(false);
  testenv::advance(1.0);
  EXPECT_FALSE(monitor.transShow);
  // The notification applies the switch: off removes the monitor, on installs one (only one).
  const size_t base = EventHub::shared().monitorCount();
  platform::NotificationCenter::defaultCenter().post("WordEnableNotification");
  EXPECT_EQ(EventHub::shared().monitorCount(), base - 1);
  LanguageManger::sharedLanguageManger().setTransOpen(true);
  platform::NotificationCenter::defaultCenter().post("WordEnableNotification");
  platform::NotificationCenter::defaultCenter().post("WordEnableNotification");
  EXPECT_EQ(EventHub::shared().monitorCount(), base);
}

TEST_F(SelectionTranslate, FromADragInAnotherApplicationToATranslatedPopUp) {
  LanguageManger::sharedLanguageManger().setTransOpen(true);
  TranslateSelectionMonitor monitor;
  monitor.beginGlobalEventMonitor();
  Pasteboard::general().setString("the user's own text");
  EventHub::shared().dispatch(Event::mouse(EventType::leftMouseDown, {600, 500}));
  drag({650, 500});
  drag({700, 500});
  testenv::advance(0.5);
  Pasteboard::general().setString("good morning");  // the editor copies its selection
  testenv::advance(1.0);
  EXPECT_EQ(Pasteboard::general().string(), "the user's own text");
  auto button = current();
  ASSERT_TRUE(button->isVisible());
  EXPECT_EQ(button->frame().origin.x, 700);

  // The user moves onto the button and clicks it.
  const Rect f = button->frame();
  EventHub::shared().dispatch(Event::mouse(EventType::leftMouseDown, {f.midX(), f.midY()}));
  auto popUp = controller().viewController();
  ASSERT_TRUE(popUp);
  EXPECT_FALSE(button->isVisible());
  ASSERT_TRUE(replied(1));
  EXPECT_EQ(popUp->resultView->normalResultView->textView->string(), "good morning@en");
  EXPECT_EQ(popUp->queryView->textView->string(), "good morning");
  auto w = popUp->window();
  ASSERT_TRUE(w && w->isVisible());
  EXPECT_EQ(w->frame().origin.x, f.midX());
  EXPECT_EQ(Pasteboard::general().string(), "the user's own text");
}

}  // namespace
