// Pop-up menus as GtkMenus: the translation pop-up's target language, the result
// panel's source and target languages and the home window's settings menu, each
// opened by a click on its button and chosen by a click on an entry; the choice
// reaches the model and the next translation request.
#include <gtest/gtest.h>

#include "config/LanguageManger.h"
#include "shell/AppOtherSettingWindow.h"
#include "shell/HomeMenuView.h"
#include "shell/HomePageMenuView.h"
#include "shell/HomeViewController.h"
#include "shell/LocalHtmlManager.h"
#include "tests/shell/shell_fixture.h"
#include "tests/translate/popup_fixture.h"
#include "voice/SpeechParsingManager.h"
// X11 last: its macros clash with names above.
#include <X11/Xatom.h>
#include "tests/desktop/ui/hands.h"

using namespace platform::ui;
using uitest::Hands;
namespace paths = fakeservers::paths;

namespace {

size_t indexOf(const std::vector<std::string>& titles, const std::string& title) {
  auto it = std::find(titles.begin(), titles.end(), title);
  return it == titles.end() ? titles.size() : static_cast<size_t>(it - titles.begin());
}

class TranslateMenus : public translatetest::PopupFixture {
 protected:
  void SetUp() override {
    if (!xsession::session().ok) GTEST_SKIP() << "no X server could be started: " << xsession::session().why;
    PopupFixture::SetUp();
    char arg0[] = "desktop_ui_tests";
    char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(platform::desktop::installBackend(1, argv));
    ASSERT_TRUE(hands.open());
  }
  void TearDown() override {
    if (!xsession::session().ok) return;
    SpeechParsingManager::sharedSpeechParsingManager().hiden();
    PopupFixture::TearDown();
    platform::desktop::uninstallForTesting();
  }
  std::string lastTarget() { return relay->last(paths::kRelay).jsonBody().value("target", ""); }

  Hands hands;
};

TEST_F(TranslateMenus, PopUpTargetLanguageIsChosenFromItsMenu) {
  auto p = open({300, 700});
  platform::desktop::sync();
  ASSERT_TRUE(Hands::pump([&] { return platform::desktop::xWindowOf(p.window.get()) != 0; }));
  Hands::pumpFor(0.3);
  p.controller->translateText("hello");
  ASSERT_TRUE(Hands::pump([&] { return shown(p) == "hello@en"; }));
  auto& to = *p.controller->toLanguageButton;
  hands.clickView(to);
  ASSERT_TRUE(Hands::pump([] { return Hands::menuShown(); })) << "no menu opened";
  Hands::pumpFor(0.2);
  Hands::screenshot("menu-popup-target");
  const size_t japanese = indexOf(to.titles(), "日语");
  ASSERT_LT(japanese, to.titles().size());
  ASSERT_TRUE(hands.pickMenuEntry(japanese));
  ASSERT_TRUE(Hands::pump([&] { return shown(p) == "hello@jp"; }));
  EXPECT_EQ(to.textField()->stringValue, "Japanese");  // shown in the UI language
  EXPECT_EQ(lastTarget(), "jp");
  EXPECT_EQ(relay->count(paths::kRelay), 2u);
  EXPECT_TRUE(Hands::pump([] { return !Hands::menuShown(); }));

  // Opened and closed without a choice: nothing changes.
  hands.clickView(to);
  ASSERT_TRUE(Hands::pump([] { return Hands::menuShown(); }));
  hands.tap(XK_Escape);
  EXPECT_TRUE(Hands::pump([] { return !Hands::menuShown(); }));
  Hands::pumpFor(0.2);
  EXPECT_EQ(to.textField()->stringValue, "Japanese");
  EXPECT_EQ(relay->count(paths::kRelay), 2u);
}

TEST_F(TranslateMenus, ResultPanelLanguagesAreChosenFromTheirMenus) {
  auto& panel = SpeechParsingManager::sharedSpeechParsingManager();
  panel.initWithNibName("SpeechParsingManager");
  Input::setMouseLocation({200, 200});
  panel.showWindow(2, false);
  panel.setRpdText("hello");
  panel.beginTranslators();
  ASSERT_TRUE(Hands::pump([&] { return relay->count(paths::kRelay) == 1 && panel.transText == "hello@" + lastTarget(); }));
  ASSERT_TRUE(Hands::pump([&] { return platform::desktop::xWindowOf(panel.window().get()) != 0; }));
  Hands::pumpFor(0.3);

  auto& languages = LanguageManger::sharedLanguageManger();
  auto& to = *panel.toPupBtn;
  ASSERT_GT(to.itemTitles().size(), 2u);
  const size_t pick = to.indexOfSelectedItem() == 1 ? 2 : 1;
  const std::string title = to.itemTitles()[pick];
  hands.clickView(to);
  ASSERT_TRUE(Hands::pump([] { return Hands::menuShown(); })) << "no menu opened";
  ASSERT_TRUE(to.menu());
  Hands::pumpFor(0.2);
  Hands::screenshot("menu-result-panel-target");
  EXPECT_EQ(to.menu()->items()[static_cast<size_t>(to.indexOfSelectedItem())]->state, ControlState::on);
  ASSERT_TRUE(hands.pickMenuEntry(pick));
  ASSERT_TRUE(Hands::pump([&] { return relay->count(paths::kRelay) == 2 && !Hands::menuShown(); }));
  EXPECT_EQ(to.titleOfSelectedItem(), title);
  EXPECT_EQ(panel.toLanguage, languages.getLanguageValue(3, title));
  EXPECT_EQ(lastTarget(), panel.toLanguage);

  auto& from = *panel.fromPupBtn;
  ASSERT_GT(from.itemTitles().size(), 2u);
  const size_t source = from.indexOfSelectedItem() == 1 ? 2 : 1;
  hands.clickView(from);
  ASSERT_TRUE(Hands::pump([] { return Hands::menuShown(); }));
  ASSERT_TRUE(hands.pickMenuEntry(source));
  ASSERT_TRUE(Hands::pump([&] { return relay->count(paths::kRelay) == 3; }));
  EXPECT_EQ(from.titleOfSelectedItem(), from.itemTitles()[source]);
  EXPECT_EQ(panel.fromLanguage, languages.getLanguageValue(4, from.itemTitles()[source]));
  EXPECT_EQ(lastTarget(), panel.toLanguage);
}

// Our top-levels from bottom to top, as the window manager stacks them (the client
// windows of its frames).
std::vector<unsigned long> stacking(Display* x) {
  std::vector<unsigned long> out;
  Atom prop = XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False), type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, DefaultRootWindow(x), prop, 0, 1024, False, XA_WINDOW, &type, &format, &n, &after, &data) ==
          Success && data) {
    auto* w = reinterpret_cast<::Window*>(data);
    out.assign(w, w + n);
    XFree(data);
  }
  return out;
}

class HomeMenu : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    if (!xsession::session().ok) GTEST_SKIP() << "no X server could be started: " << xsession::session().why;
    ShellTest::SetUp();
    HomePageMenuView::resetForTesting();
    HomeViewController::resetForTesting();
    char arg0[] = "desktop_ui_tests";
    char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(platform::desktop::installBackend(1, argv));
    ASSERT_TRUE(hands.open());
  }
  void TearDown() override {
    if (!xsession::session().ok) return;
    if (wc && wc->window()) wc->window()->orderOut();
    if (wc && wc->homeVc()->otherSetWindow) wc->homeVc()->otherSetWindow->window()->orderOut();
    wc.reset();
    HomePageMenuView::resetForTesting();
    HomeViewController::resetForTesting();
    ShellTest::TearDown();
    platform::desktop::uninstallForTesting();
  }
  Hands hands;
  std::shared_ptr<HomeWindowController> wc;
};

TEST_F(HomeMenu, SettingsMenuOpensBelowItsButtonAndAnEntryOpensItsPage) {
  platform::UserDefaults::standard().setBool("privateStatus", true);
  wc = std::make_shared<HomeWindowController>();
  wc->showWindow();
  auto vc = wc->homeVc();
  ASSERT_TRUE(Hands::pump([&] { return platform::desktop::xWindowOf(wc->window().get()) != 0; }));
  Hands::pumpFor(0.5);
  hands.clickView(*vc->settingBtn.lock());
  ASSERT_TRUE(Hands::pump([] { return Hands::menuShown(); })) << "no menu opened";
  Hands::pumpFor(0.2);
  Hands::screenshot("menu-home-settings");
  auto menu = vc->menuView()->popUpMenu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->items().size(), 3u);
  EXPECT_EQ(menu->items()[2]->title, vc->menuView()->feedbackBtn.lock()->title);
  EXPECT_TRUE(vc->menuView()->isHidden());  // the view stays under the pages
  ASSERT_TRUE(hands.pickMenuEntry(2));
  ASSERT_TRUE(Hands::pump([&] { return vc->otherSetWindow && vc->otherSetWindow->window()->isVisible(); }));
  EXPECT_EQ(vc->otherSetWindow->webView->url(), LocalHtmlManager::deviceUrl(3));
  // The page's window comes up above the home window.
  const unsigned long page = platform::desktop::xWindowOf(vc->otherSetWindow->window().get());
  const unsigned long homeWindow = platform::desktop::xWindowOf(wc->window().get());
  EXPECT_TRUE(Hands::pump([&] {
    const auto order = stacking(hands.display());
    auto at = [&](unsigned long w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    return page && at(page) < static_cast<long>(order.size()) && at(page) > at(homeWindow);
  }, 5)) << "the page's window is under the home window";
  Hands::screenshot("menu-home-feedback-page");
}

}  // namespace
