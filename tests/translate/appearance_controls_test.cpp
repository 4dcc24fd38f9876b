// The appearance hook and the pop-up button.
#include <gtest/gtest.h>

#include "foundation/ColorExt.h"
#include "tests/translate/translate_fixture.h"
#include "translate/PopUpButton.h"

using namespace translatetest;
using platform::ui::Appearance;
using platform::ui::AppearanceName;

namespace {

struct Themed {
  std::vector<std::string> seen;
};

class AppearanceHook : public TranslateFixture {
 protected:
  std::shared_ptr<Themed> registered() {
    auto o = std::make_shared<Themed>();
    excuteLight<Themed>(o, [](Themed& t) { t.seen.push_back("light"); }, [](Themed& t) { t.seen.push_back("dark"); });
    return o;
  }
};

TEST_F(AppearanceHook, RunsAtOnceAndOnEveryChangeWithoutRepeats) {
  auto o = registered();
  EXPECT_EQ(o->seen, std::vector<std::string>{"light"});
  EXPECT_FALSE(DarkModeManager::shared().systemDarkMode());
  Appearance::setCurrent(AppearanceName::darkAqua);
  EXPECT_TRUE(DarkModeManager::shared().systemDarkMode());
  EXPECT_TRUE(testenv::logContains("黑夜模式"));
  // A notification that changes nothing assigns the same value: the manager logs, the hook stays quiet.
  testenv::clearLog();
  platform::NotificationCenter::distributedCenter().post(Appearance::kChangedNotification);
  EXPECT_TRUE(testenv::logContains("黑夜模式"));
  Appearance::setCurrent(AppearanceName::aqua);
  EXPECT_EQ(o->seen, (std::vector<std::string>{"light", "dark", "light"}));

  // The owner-free form sees every assignment, repeats included.
  int darks = 0, lights = 0;
  DarkModeManager::shared().excuteLight([&] { ++lights; }, [&] { ++darks; });
  DarkModeManager::shared().updateDarkMode();
  EXPECT_EQ(lights, 2);
  EXPECT_EQ(darks, 0);
}

TEST_F(AppearanceHook, LateRegistrationGetsOnlyTheCurrentAppearance) {
  Appearance::setCurrent(AppearanceName::darkAqua);
  Appearance::setCurrent(AppearanceName::aqua);
  Appearance::setCurrent(AppearanceName::darkAqua);
  auto o = registered();
  EXPECT_EQ(o->seen, std::vector<std::string>{"dark"});
}

TEST_F(AppearanceHook, EndsWithItsOwner) {
  auto o = registered();
  std::weak_ptr<Themed> weak = o;
  const size_t before = DarkModeManager::shared().observerCount();
  o.reset();
  EXPECT_TRUE(weak.expired());  // the hook does not keep its owner alive
  Appearance::setCurrent(AppearanceName::darkAqua);
  EXPECT_EQ(DarkModeManager::shared().observerCount(), before - 1);
}

TEST_F(AppearanceHook, AssignmentOffTheMainThreadIsDeliveredOnIt) {
  auto o = registered();
  std::thread t([] { DarkModeManager::shared().setSystemDarkMode(true); });
  t.join();
  EXPECT_EQ(o->seen, std::vector<std::string>{"light"});
  testenv::runUntilIdle();
  EXPECT_EQ(o->seen, (std::vector<std::string>{"light", "dark"}));
}

class PopUpButtonTest : public TranslateFixture {
 protected:
  void SetUp() override {
    TranslateFixture::SetUp();
    button = PopUpButton::mm_make([](PopUpButton& b) { b.setFrame({0, 0, 120, 26}); });
  }
  std::shared_ptr<PopUpButton> button;
};

TEST_F(PopUpButtonTest, LooksFollowTheAppearance) {
  EXPECT_EQ(button->layer.borderColor, ColorExt::mm_colorWithHexString("#EEEEEE"));
  EXPECT_EQ(button->textField()->textColor, ColorExt::mm_colorWithHexString("#333333"));
  EXPECT_EQ(button->layer.borderWidth, 1);
  EXPECT_EQ(button->layer.cornerRadius, 4);
  EXPECT_EQ(button->container()->layer.backgroundColor, platform::ui::Color::clear());
  Appearance::setCurrent(AppearanceName::darkAqua);
  EXPECT_EQ(button->layer.borderColor, ColorExt::mm_colorWithHexString("#464748"));
  EXPECT_EQ(button->textField()->textColor, platform::ui::Color::white());
}

TEST_F(PopUpButtonTest, MenuChoiceAndIndexBounds) {
  button->performClick();
  EXPECT_FALSE(button->customMenu());  // no titles, no menu
  button->updateMenuWithTitleArray({"英语", "日语", "德语"});
  EXPECT_FALSE(button->customMenu());  // built at the next click only
  for (int64_t bad : {int64_t{-1}, int64_t{3}}) {
    button->updateWithIndex(bad);
    EXPECT_EQ(button->textField()->stringValue, "");
  }
  std::vector<std::pair<int64_t, std::string>> chosen;
  std::string shownWhenTold;
  button->menuItemSeletedBlock = [&](int64_t i, const std::string& t) {
    chosen.emplace_back(i, t);
    shownWhenTold = button->textField()->stringValue;
  };
  button->performClick();
  auto menu = button->customMenu();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(menu->lastPopUp());
  EXPECT_EQ(menu->lastPopUp()->location, (platform::ui::Point{0, 0}));
  EXPECT_EQ(menu->lastPopUp()->inView, button.get());
  ASSERT_EQ(menu->items().size(), 3u);
  EXPECT_EQ(menu->items()[2]->tag, 2);
  EXPECT_EQ(menu->items()[2]->title, "German");  // shown in the UI language (the tests' English)
  // Titles changed while the menu exists refill it at once.
  button->updateMenuWithTitleArray({"英语", "日语"});
  EXPECT_EQ(menu->items().size(), 2u);
  menu->performActionForItemAtIndex(1);
  EXPECT_EQ(chosen, (std::vector<std::pair<int64_t, std::string>>{{1, "日语"}}));  // told as given
  EXPECT_EQ(shownWhenTold, "Japanese");
  EXPECT_FALSE(button->customMenu());  // dropped after the choice
  EXPECT_TRUE(button->isEnabled());
}

TEST_F(PopUpButtonTest, TitleAndArrowAreCentred) {
  button->updateMenuWithTitleArray({"英语"});
  button->updateWithIndex(0);
  auto box = button->container()->frame();
  EXPECT_DOUBLE_EQ(box.width(), 42 + 3 + 8);  // "English", seven characters at 12 points
  EXPECT_DOUBLE_EQ(box.midX(), 60);
  EXPECT_DOUBLE_EQ(button->imageView()->frame().minX(), button->textField()->frame().maxX() + 3);
  // A title wider than the button keeps the 5-point left margin.
  button->updateMenuWithTitleArray({std::string(60, 'x')});
  button->updateWithIndex(0);
  EXPECT_DOUBLE_EQ(button->container()->frame().minX(), 5);
}

}  // namespace
