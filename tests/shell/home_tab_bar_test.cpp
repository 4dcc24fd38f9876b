#include <gtest/gtest.h>

#include <cmath>

#include "config/DeviceConfigManger.h"
#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/ui/ui.h"
#include "shell/HomeMenuView.h"
#include "shell/HomePageMenuView.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/test_env.h"

using namespace platform::ui;

namespace {

DeviceConfigModel tab(const std::string& code, int64_t hidden = 0) {
  DeviceConfigModel m;
  m.tabCode = code;
  m.hidden = hidden;
  return m;
}

struct Recorder : HomeTopBarViewDelegate, HomeMenuViewDelegate {
  std::vector<int64_t> tabs, menus;
  void topTabAction(int64_t tag) override { tabs.push_back(tag); }
  void menuOperationWith(int64_t tag) override { menus.push_back(tag); }
};

class HomeBars : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    HomePageViews::maker = nullptr;
    HomePageMenuView::themeColorSource = [] { return std::string("FF0000"); };
    recorder = std::make_shared<Recorder>();
  }
  void TearDown() override {
    HomePageMenuView::resetForTesting();
    ShellTest::TearDown();
  }

  // A bar of the given width with buttons for the list.
  std::shared_ptr<HomePageMenuView> bar(std::vector<DeviceConfigModel> list, double width = 815) {
    HomePageMenuView::tabListSource = [list] { return list; };
    auto b = HomePageMenuView::create();
    b->setFrame({0, 0, width, 60});
    b->delegate = recorder;
    b->createTabButtons();
    return b;
  }
  static std::vector<Button*> buttons(const HomePageMenuView& b) {
    std::vector<Button*> out;
    for (const auto& v : b.contentView->subviews()) out.push_back(dynamic_cast<Button*>(v.get()));
    return out;
  }
  static Button* withTag(const HomePageMenuView& b, int64_t tag) {
    for (auto* x : buttons(b))
      if (x->tag == tag) return x;
    return nullptr;
  }
  double scrollX(HomePageMenuView& b) { return b.scrollView->contentView().bounds().origin.x; }

  std::shared_ptr<Recorder> recorder;
};

// 15-point system font: an ASCII character is 7.5 points wide.
std::string ofWidth(int points) { return std::string(static_cast<size_t>(points / 7.5), 'a'); }

}  // namespace

TEST_F(HomeBars, ButtonsTagsAndGeometry) {
  // entry:   0 device (60 pt)   1 (120 pt)   2 hidden   3 (90 pt: not above 90)
  auto b = bar({tab(ofWidth(60)), tab(ofWidth(120)), tab("hidden", 1), tab(ofWidth(90))});
  auto list = buttons(*b);
  ASSERT_EQ(list.size(), 3u);
  struct Want {
    int64_t tag;
    double x, width;
  };
  const Want want[] = {{240, 10, 170}, {241, 190, 140}, {243, 340, 90}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i]->tag, want[i].tag);
    EXPECT_EQ(list[i]->frame(), (Rect{want[i].x, 8, want[i].width, 44}));
    EXPECT_EQ(list[i]->layer.cornerRadius, 10);
  }
  EXPECT_NE(dynamic_cast<HomeFirstBtn*>(list[0]), nullptr);
  EXPECT_EQ(b->currBtn.get(), list[0]);
  EXPECT_EQ(list[0]->layer.backgroundColor, Color::rgba(1, 0, 0));
  EXPECT_EQ(list[0]->contentTintColor, Color::white());
  EXPECT_EQ(list[1]->contentTintColor, Color::black());
  EXPECT_EQ(b->contentView->frame().size.width, 430 + 20);

  // A second call while the bar has buttons builds nothing.
  b->createTabButtons();
  EXPECT_EQ(buttons(*b).size(), 3u);
}

TEST_F(HomeBars, PressingScrollsBySteps) {
  // Ten 90-point AI tabs after the device tab: 1190 points of content in 400 visible.
  std::vector<DeviceConfigModel> list{tab("dev")};
  for (int i = 0; i < 10; ++i) list.push_back(tab("t" + std::to_string(i)));
  auto b = bar(list, 400);
  const double scrollable = b->contentView->frame().size.width - 400;
  ASSERT_GT(scrollable, 240);

  withTag(*b, 245)->performClick();
  EXPECT_EQ(scrollX(*b), 120);
  withTag(*b, 248)->performClick();
  EXPECT_EQ(scrollX(*b), 240);
  withTag(*b, 241)->performClick();  // left of the selected one
  EXPECT_EQ(scrollX(*b), 120);
  withTag(*b, 240)->performClick();
  EXPECT_EQ(scrollX(*b), 0);
  withTag(*b, 242)->performClick();
  withTag(*b, 241)->performClick();
  withTag(*b, 240)->performClick();
  EXPECT_EQ(scrollX(*b), 0);  // never below 0
  for (int64_t t : {241, 242, 243, 244, 245, 246, 247, 248, 249, 250}) withTag(*b, t)->performClick();
  EXPECT_EQ(scrollX(*b), scrollable);  // never past the content
  EXPECT_EQ(recorder->tabs.size(), 17u);
  EXPECT_EQ(recorder->tabs.back(), 250);

  // Pressing the selected tab does nothing and reports nothing.
  withTag(*b, 250)->performClick();
  EXPECT_EQ(recorder->tabs.size(), 17u);
  EXPECT_EQ(withTag(*b, 250)->layer.backgroundColor, Color::rgba(1, 0, 0));
  EXPECT_EQ(withTag(*b, 249)->layer.backgroundColor, Color::rgba(0xF3 / 255.0, 0xF3 / 255.0, 0xF3 / 255.0));
}

TEST_F(HomeBars, TabsThatFitNeverScroll) {
  auto b = bar({tab("dev"), tab("a"), tab("b")});
  withTag(*b, 242)->performClick();
  withTag(*b, 241)->performClick();
  EXPECT_EQ(scrollX(*b), 0);
}

TEST_F(HomeBars, SelectFirstVisibleAiTab) {
  auto b = bar({tab("dev"), tab("a", 1), tab("b"), tab("c")});
  b->refreshSelectButton();
  EXPECT_EQ(recorder->tabs, (std::vector<int64_t>{242}));
  EXPECT_EQ(b->currBtn->tag, 242);

  auto none = bar({tab("dev"), tab("a", 1)});
  recorder->tabs.clear();
  none->refreshSelectButton();
  EXPECT_TRUE(recorder->tabs.empty());
}

TEST_F(HomeBars, LanguageChangeRebuildsWithTheDeviceTabSelected) {
  auto b = bar({tab("dev"), tab("ai_H5")});
  withTag(*b, 241)->performClick();
  LanguageManger::sharedLanguageManger().setAppLanguages({{"ai", "Assistant"}});
  platform::NotificationCenter::defaultCenter().post("RefreshLanguageNotification");
  EXPECT_EQ(withTag(*b, 241)->title, "Assistant");
  EXPECT_EQ(b->currBtn->tag, 240);
}

TEST_F(HomeBars, BatteryAndConnectionIcons) {
  struct Case {
    double percent;
    int level;
  };
  const Case cases[] = {{100, 100}, {95, 90}, {90, 90}, {89.9, 70}, {70, 70}, {25, 40},
                        {20, 40},   {19.5, 10}, {0, 10}, {150, 100}, {NAN, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(HomeFirstBtn::powerLevel(c.percent), c.level);
  }

  auto b = bar({tab("dev")});
  auto* first = dynamic_cast<HomeFirstBtn*>(withTag(*b, 240));
  ASSERT_NE(first, nullptr);
  // No stored battery value reads as 0; no connection shows the receiver icon.
  EXPECT_EQ(first->powerImageView->image->name, "power_10");
  EXPECT_EQ(first->statusImageView->image->name, "ic_usb");

  const struct {
    int64_t mode;
    const char* icon;
  } modes[] = {{2, "ic_bluetooth"}, {3, "ic_usb"}, {1, "ic_usb"}};
  auto record = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  for (const auto& m : modes) {
    record->setDeviceConnectionMode(m.mode);
    record->setPower(95);
    platform::NotificationCenter::defaultCenter().post("RefreshViewNotification");
    EXPECT_EQ(first->statusImageView->image->name, m.icon) << m.mode;
    EXPECT_EQ(first->powerImageView->image->name, "power_90");
  }
  // Icons sit inside the button's right edge: battery 10 in, connection 8 left of it.
  const Rect f = first->frame();
  EXPECT_DOUBLE_EQ(first->powerImageView->frame().maxX(), f.size.width - 10);
  EXPECT_DOUBLE_EQ(first->statusImageView->frame().maxX(), first->powerImageView->frame().minX() - 8);
  EXPECT_EQ(first->tabImageView->frame(), (Rect{10, 9.5, 25, 25}));
}

TEST_F(HomeBars, FirstButtonShowsTheModelsTabImage) {
  // Model 5's description folder carries "tab.png"; model 12's does not.
  const struct {
    int64_t model;
    bool image;
  } cases[] = {{5, true}, {12, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setDeviceNum(c.model);
    DeviceConfigManger::sharedDeviceConfigManger().listFilesAndDirectoriesAt(
        (platform::AppPaths::resources() / "DeviceConfigs").string());
    auto b = bar({tab("dev")});
    testenv::runUntilIdle();  // decoded on the global queue, set on the main queue
    auto* first = dynamic_cast<HomeFirstBtn*>(withTag(*b, 240));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tabImageView->image != nullptr, c.image);
    if (c.image) { EXPECT_GT(first->tabImageView->image->size().width, 0); }
  }
}

TEST_F(HomeBars, RemovedFirstButtonStopsFollowingTheDevice) {
  auto b = bar({tab("dev")});
  auto first = std::dynamic_pointer_cast<HomeFirstBtn>(b->contentView->subviews().front());
  b->removeTabButtons();
  EXPECT_TRUE(b->contentView->subviews().empty());
  EXPECT_EQ(b->currBtn, nullptr);

  WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setDeviceConnectionMode(2);
  platform::NotificationCenter::defaultCenter().post("RefreshViewNotification");
  EXPECT_EQ(first->statusImageView->image->name, "ic_usb");  // still held, no longer updated
}

TEST_F(HomeBars, MenuOperationsAndPartnerLine) {
  auto menu = HomeMenuView::loadFromNib();
  menu->delegate = recorder.get();
  EXPECT_EQ(menu->frame().size, (Size{160, 132}));
  // Titles in the UI language: the server's text where its tables hold one, else the
  // program's own table (not the Chinese key).
  auto& languages = LanguageManger::sharedLanguageManger();
  languages.setUiLanguageCode("en");
  platform::NotificationCenter::defaultCenter().post("RefreshLanguageNotification");
  EXPECT_EQ(menu->settingBtn.lock()->title, "Settings");
  EXPECT_EQ(menu->supportBtn.lock()->title, "Support");
  EXPECT_EQ(menu->feedbackBtn.lock()->title, "Feedback");
  languages.setChianLanguages(platform::json{{"k", "软件设置"}});
  languages.setAppLanguages(platform::json{{"k", "Preferences"}});
  platform::NotificationCenter::defaultCenter().post("RefreshLanguageNotification");
  EXPECT_EQ(menu->settingBtn.lock()->title, "Preferences");
  languages.setChianLanguages(platform::json::object());
  languages.setAppLanguages(platform::json::object());
  menu->settingBtn.lock()->performClick();
  menu->supportBtn.lock()->performClick();
  menu->feedbackBtn.lock()->performClick();
  Button stranger;
  menu->btnAction(stranger);
  EXPECT_EQ(recorder->menus, (std::vector<int64_t>{100, 101, 102, 0}));
  EXPECT_EQ(menu->topTraint.lock()->constant, 44);

  // The partner line hides support; another device shows it again on the next refresh.
  auto record = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  record->setDeviceNum(30);
  platform::NotificationCenter::defaultCenter().post("RefreshViewNotification");
  EXPECT_TRUE(menu->supportBtn.lock()->isHidden());
  EXPECT_EQ(menu->topTraint.lock()->constant, 0);
  EXPECT_EQ(menu->feedbackBtn.lock()->frame(), menu->supportBtn.lock()->frame());
  record->setDeviceNum(12);
  platform::NotificationCenter::defaultCenter().post("RefreshViewNotification");
  EXPECT_FALSE(menu->supportBtn.lock()->isHidden());
  EXPECT_EQ(menu->topTraint.lock()->constant, 44);

  LanguageManger::sharedLanguageManger().setChianLanguages({{"feedback", "意见反馈"}});
  LanguageManger::sharedLanguageManger().setAppLanguages({{"feedback", "Feedback"}});
  platform::NotificationCenter::defaultCenter().post("RefreshLanguageNotification");
  EXPECT_EQ(menu->feedbackBtn.lock()->title, "Feedback");
}
