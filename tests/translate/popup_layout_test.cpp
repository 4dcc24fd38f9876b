// The pop-up's size anchors, fold layout, growth with the result and the margins
// that hold it on its screen.
#include <gtest/gtest.h>

#include "foundation/ColorExt.h"
#include "tests/translate/popup_fixture.h"

using namespace translatetest;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

class PopupLayout : public PopupFixture {};

TEST_F(PopupLayout, NewPopUpAnchors) {
  auto p = open({100, 800});
  EXPECT_EQ(p.window->frame(), Rect(100, 459, 304, 341));
  EXPECT_EQ(p.controller->queryView->frame().height(), 120);
  EXPECT_EQ(p.controller->resultView->frame().height(), 120);
  EXPECT_EQ(p.controller->queryView->frame(), Rect(12, 40, 280, 120));
  EXPECT_EQ(p.controller->toLanguageButton->frame(), Rect(192, 172, 100, 25));
  EXPECT_EQ(p.controller->resultView->frame(), Rect(12, 209, 280, 120));
  EXPECT_EQ(p.controller->foldButton->frame(), Rect(269, 9, 26, 26));
  EXPECT_EQ(p.controller->linkButton->frame(), Rect(235, 9, 26, 26));
  EXPECT_TRUE(p.controller->transformButton->isHidden());
  // The keyboard goes to the query.
  EXPECT_EQ(p.window->firstResponder(), p.controller->queryView->textView.get());

  Configuration::shared().setIsFold(true);
  auto folded = open({500, 800});
  EXPECT_EQ(folded.window->frame(), Rect(500, 628, 304, 172));
  EXPECT_TRUE(folded.controller->queryView->isHidden());
  EXPECT_EQ(folded.controller->resultView->frame(), Rect(12, 40, 280, 120));
}

TEST_F(PopupLayout, FoldAndUnfoldKeepTheTopLeftAndTheQueryHeight) {
  auto p = open({100, 800});
  // The user makes the pop-up taller: the extra height goes to the query.
  p.window->setFrame({100, 400, 304, 400});
  EXPECT_EQ(p.controller->queryView->frame().height(), 179);
  p.controller->foldButton->performClick();
  testenv::runUntilIdle();
  EXPECT_TRUE(Configuration::shared().isFold());
  EXPECT_EQ(p.controller->foldButton->toolTip, "展开");
  EXPECT_EQ(p.window->frame(), Rect(100, 628, 304, 172));
  EXPECT_TRUE(p.controller->queryView->isHidden());
  EXPECT_TRUE(p.controller->toLanguageButton->isHidden());
  EXPECT_EQ(p.controller->resultView->frame().minY(), 40);
  EXPECT_EQ(p.controller->queryHeightWhenFold(), 179);

  p.window->makeFirstResponder(nullptr);
  p.controller->foldButton->performClick();
  EXPECT_EQ(p.controller->foldButton->toolTip, "折叠");
  EXPECT_EQ(p.window->frame(), Rect(100, 400, 304, 400));  // the query comes back as tall as it was
  EXPECT_EQ(p.controller->queryView->frame().height(), 179);
  testenv::runUntilIdle();
  EXPECT_EQ(p.window->firstResponder(), p.controller->queryView->textView.get());
  EXPECT_EQ(p.controller->queryHeightConstraint(), 120);
}

TEST_F(PopupLayout, GrowsDownwardWithALongResult) {
  auto p = open({100, 700});
  std::string longText(1200, 'w');  // 7 points a character at 14: 37 a line at 264, 33 lines
  relay->on("POST", fakeservers::paths::kRelay,
            Reply::json(fakeservers::envelope(json{{"data", {{"translations", json::array({json{{"translatedText", longText}}})}}}})));
  p.controller->translateText("long");
  ASSERT_TRUE(replied(1));
  const auto& normal = *p.controller->resultView->normalResultView;
  EXPECT_EQ(normal.scrollViewHeight, 500);
  EXPECT_EQ(p.controller->resultView->frame().height(), 536);
  // Moved back onto the screen: 10 points stay below it, its top does not leave the screen.
  const Rect f = p.window->frame();
  EXPECT_EQ(f.height(), 341 - 120 + 536);
  EXPECT_EQ(f.minY(), 10);
}

TEST_F(PopupLayout, MarginsOnTheScreen) {
  struct Case {
    const char* name;
    Point topLeft;
    Point expected;  // top-left after a shown result
  } cases[] = {
      {"too low", {100, 200}, {100, 351}},
      {"too far right", {1300, 800}, {1440 - 10 - 304, 800}},
      {"above the top", {100, 890}, {100, 865}},
      {"left of the screen", {-50, 800}, {10, 800}},
      {"inside", {100, 800}, {100, 800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = open(c.topLeft);
    p.controller->translateText("hi");
    ASSERT_TRUE(replied(relay->count(fakeservers::paths::kRelay) + 1));
    EXPECT_EQ(p.window->frame().origin.x, c.expected.x);
    EXPECT_EQ(p.window->frame().maxY(), c.expected.y);
    // A window inside the margins is not moved again.
    const int displays = p.window->displayCount();
    p.controller->moveWindowToScreen();
    EXPECT_EQ(p.window->displayCount(), displays);
  }
}

// The margins hold the pop-up on the screen with the largest part of it: lying mostly
// on a secondary screen taller than the main one, it stays there.
TEST_F(PopupLayout, MarginsOnTheScreenWithMostOfTheWindow) {
  platform::ui::Screen::setScreensForTesting({{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2.0},
                                              {{1440, -600, 1000, 1500}, {1440, -600, 1000, 1500}, 1.0}});
  auto p = open({1200, -159});
  ASSERT_EQ(p.window->frame(), Rect(1200, -500, 304, 341));
  p.controller->moveWindowToScreen();
  EXPECT_EQ(p.window->frame(), Rect(1450, -500, 304, 341));
}

TEST_F(PopupLayout, AppearanceRepaintsAtOnce) {
  auto p = open();
  auto root = p.controller->view();
  EXPECT_EQ(root->layer.backgroundColor, platform::ui::Color::white());
  EXPECT_EQ(root->layer.borderWidth, 0);
  platform::ui::Appearance::setCurrent(platform::ui::AppearanceName::darkAqua);
  EXPECT_EQ(root->layer.backgroundColor, ColorExt::colorWithHexString("#26292C"));
  EXPECT_EQ(root->layer.borderColor, platform::ui::Color::white().withAlpha(0.15));
  EXPECT_EQ(p.controller->queryView->layer.backgroundColor, ColorExt::colorWithHexString("#26292C"));
  EXPECT_EQ(p.controller->resultView->layer.backgroundColor, ColorExt::colorWithHexString("#333435"));
}

}  // namespace
