#include <thread>

#include "foundation/WLAlertViewManager.h"
#include "tests/foundation/ui_fixture.h"

using namespace platform::ui;

namespace {
class Toast : public UiFixture {
 protected:
  WLToastManager& toast = WLToastManager::sharedWLToastManager();
  Window& window() { return *toast.window(); }
};

class Alerts : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    home = std::make_shared<Window>(Rect{100, 100, 800, 600}, StyleMask::titled | StyleMask::closable);
    home->makeKeyAndOrderFront();
    WLShellHooks::shared().homeWindow = [this] { return home; };
  }
  Alert* sheet() {
    auto alerts = Alert::shownAlerts();
    return alerts.empty() ? nullptr : alerts.back().get();
  }
  std::shared_ptr<Window> home;
};
}  // namespace

TEST_F(Toast, WindowAsBuilt) {
  Window& w = window();
  EXPECT_EQ(w.styleMask(), StyleMask::borderless);
  EXPECT_EQ(w.frame().size, (Size{200, 100}));
  EXPECT_EQ(w.frame().origin, (Point{620, 387.5}));  // centred on the 1440 x 875 visible frame
  EXPECT_EQ(w.level(), WindowLevel::floating);
  EXPECT_EQ(w.backgroundColor, Color::clear());
  EXPECT_FALSE(w.restorable);
  ASSERT_EQ(w.contentView()->subviews().size(), 1u);
  View& dark = *w.contentView()->subviews()[0];
  EXPECT_TRUE(dark.wantsLayer);
  EXPECT_EQ(dark.layer.cornerRadius, 8);
  EXPECT_TRUE(dark.layer.masksToBounds);
  EXPECT_EQ(dark.layer.backgroundColor, Color::black().withAlpha(0.8));
  EXPECT_EQ(toast.textBtn->frame(), dark.bounds());
  EXPECT_FALSE(toast.textBtn->bordered);
  EXPECT_EQ(toast.textBtn->contentTintColor, Color::white());
  EXPECT_EQ(toast.textBtn->font, Font::systemFont(16, FontWeight::medium));
  EXPECT_EQ(toast.textBtn->superview(), &dark);
  EXPECT_EQ(&WLToastManager::sharedWLToastManager(), &toast);
  EXPECT_EQ(WLToastManager::sharedWLToastManager().window().get(), &w);
}

// A text longer than the window is wrapped inside a taller, wider window, every line
// inside the box and the window still centred; a short text gets the window as built.
TEST_F(Toast, ALongTextIsWrappedInAWindowThatHoldsIt) {
  const std::string text =
      "Speech recognition is not set up: fill in host, appId, apiKey and apiSecret under dictation in the "
      "settings file orvane.json";
  toast.showText(text, 3);
  const Rect frame = window().frame();
  EXPECT_EQ(frame.width(), 360);
  EXPECT_GT(frame.height(), 100);
  EXPECT_EQ(frame.midX(), 720);  // centred on the 1440-point screen
  EXPECT_TRUE(toast.textBtn->wraps);
  const Rect box = toast.textBtn->frame();
  const Rect dark = toast.textBtn->superview()->bounds();
  EXPECT_TRUE(box.minX() >= dark.minX() && box.maxX() <= dark.maxX() && box.minY() >= dark.minY() &&
              box.maxY() <= dark.maxY());
  EXPECT_EQ(toast.textBtn->superview()->bounds(), window().contentView()->bounds());
  const auto lines = TextMeasurer::lines(text, toast.textBtn->font, box.width());
  EXPECT_GT(lines.size(), 1u);
  EXPECT_LE(TextMeasurer::lineHeight(toast.textBtn->font) * static_cast<double>(lines.size()), box.height());

  toast.showText("已连接", 2);
  EXPECT_EQ(window().frame().size, (Size{200, 100}));
  EXPECT_EQ(window().frame().origin, (Point{620, 387.5}));
  EXPECT_EQ(toast.textBtn->frame(), toast.textBtn->superview()->bounds());
}

TEST_F(Toast, TimedToastClosesOnTime) {
  toast.showText("已连接", 2);
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(toast.textBtn->title, "已连接");
  EXPECT_EQ(window().level(), WindowLevel::status);
  testenv::advance(1.99);
  EXPECT_TRUE(window().isVisible());
  testenv::advance(0.01);
  EXPECT_FALSE(window().isVisible());
  EXPECT_FALSE(toast.hasPendingClose());

  toast.showText("", 0);  // closes on the next turn
  EXPECT_TRUE(window().isVisible());
  testenv::runUntilIdle();
  EXPECT_FALSE(window().isVisible());
}

TEST_F(Toast, NewTextCancelsThePreviousClose) {
  toast.showText("A", 2);
  testenv::advance(1);
  toast.showText("B", 2);
  EXPECT_EQ(toast.textBtn->title, "B");
  testenv::advance(1);
  EXPECT_TRUE(window().isVisible());  // A's close no longer cuts B short
  testenv::advance(1);
  EXPECT_FALSE(window().isVisible());

  toast.showText("C", 2);
  testenv::advance(1);
  toast.showText("waiting");  // untimed: stays until hidden
  testenv::advance(5);
  EXPECT_TRUE(window().isVisible());
  toast.hidden();
  EXPECT_FALSE(window().isVisible());
  EXPECT_FALSE(toast.hasPendingClose());
}

TEST_F(Toast, UntimedLevelFollowsEarlierTimedToasts) {
  toast.showText("x");
  EXPECT_EQ(window().level(), WindowLevel::floating);
  toast.showText("y", 1);
  testenv::advance(1);
  toast.showText("z");
  EXPECT_EQ(window().level(), WindowLevel::status);
}

TEST_F(Toast, NeverTakesFocusFromTheFrontApplication) {
  auto& ws = Workspace::shared();
  ws.setFrontmostApplication({"org.example.editor", "Editor", 42});
  auto other = std::make_shared<Window>(Rect{0, 0, 300, 200}, StyleMask::titled);
  other->makeKeyAndOrderFront();
  toast.showText("hello", 2);
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(WindowServer::shared().orderIndex(&window()), 0);  // in front of everything
  EXPECT_FALSE(window().isKeyWindow());
  EXPECT_TRUE(other->isKeyWindow());
  EXPECT_FALSE(Application::shared().isActive());
  EXPECT_TRUE(Application::shared().activationRequests().empty());
  EXPECT_EQ(ws.frontmostApplication().bundleIdentifier, "org.example.editor");
}

TEST_F(Alerts, DoubleButtonSheetOnTheHomeWindow) {
  std::vector<int64_t> answers;
  WLAlertViewManager::showDoubleBtnAlertViewWithTitle("标题", "内容", "不使用", "重新授权",
                                                      [&](int64_t r) { answers.push_back(r); });
  EXPECT_EQ(sheet(), nullptr);  // shown a moment later, never inside the call
  testenv::runUntilIdle();
  Alert* a = sheet();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(home->attachedSheet(), a->window().get());
  EXPECT_EQ(a->messageText, "标题");
  EXPECT_EQ(a->informativeText, "内容");
  EXPECT_EQ(a->alertStyle, AlertStyle::informational);
  EXPECT_EQ(a->buttonTitles(), (std::vector<std::string>{"重新授权", "不使用"}));
  EXPECT_GT(a->buttons()[0]->frame().x(), a->buttons()[1]->frame().x());  // first is rightmost
  a->pressButton("不使用");
  EXPECT_EQ(answers, (std::vector<int64_t>{1001}));
  EXPECT_EQ(home->attachedSheet(), nullptr);
}

TEST_F(Alerts, ButtonCountsAndResponses) {
  struct Case {
    const char* name;
    std::function<void(WLAlertViewManager::Completion)> show;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"double, empty left", [](auto c) { WLAlertViewManager::showDoubleBtnAlertViewWithTitle("t", "m", "", "确定", c); },
       {"确定"}},
      {"single", [](auto c) { WLAlertViewManager::showSingleBtnAlertViewWithTitle("t", "m", "好", c); }, {"好"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t got = 0;
    c.show([&](int64_t r) { got = r; });
    DialogScript::answerNextAlert(1000);
    testenv::runUntilIdle();
    EXPECT_EQ(got, 1000);
    EXPECT_EQ(Alert::shownAlerts().size(), 0u);
  }
  // The titles are checked on a sheet left open.
  WLAlertViewManager::showDoubleBtnAlertViewWithTitle("t", "m", "", "确定", {});
  testenv::runUntilIdle();
  ASSERT_NE(sheet(), nullptr);
  EXPECT_EQ(sheet()->buttonTitles(), (std::vector<std::string>{"确定"}));
  EXPECT_TRUE(sheet()->pressButton("确定"));  // no completion: only closes
  EXPECT_EQ(home->attachedSheet(), nullptr);
}

TEST_F(Alerts, FromABackgroundThreadShownOnMain) {
  std::thread([] { WLAlertViewManager::showSingleBtnAlertViewWithTitle("t", "m", "OK", {}); }).join();
  EXPECT_EQ(sheet(), nullptr);
  testenv::runUntilIdle();
  ASSERT_NE(sheet(), nullptr);
  EXPECT_EQ(home->attachedSheet(), sheet()->window().get());
}

TEST_F(Alerts, WithoutAHomeWindowTheAlertStandsAlone) {
  WLShellHooks::shared().homeWindow = nullptr;
  int64_t got = 0;
  WLAlertViewManager::showSingleBtnAlertViewWithTitle("t", "m", "OK", [&](int64_t r) { got = r; });
  testenv::runUntilIdle();
  ASSERT_NE(sheet(), nullptr);
  EXPECT_TRUE(sheet()->window()->isVisible());
  EXPECT_EQ(sheet()->window()->level(), WindowLevel::modalPanel);
  EXPECT_TRUE(testenv::logContains("no home window"));
  sheet()->pressButton("OK");
  EXPECT_EQ(got, 1000);
}
