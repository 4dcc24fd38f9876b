#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/runloop.h"
#include "platform/ui/ui.h"
#include "tests/support/test_env.h"

using namespace platform::ui;

namespace {
class UiServices : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetPlatform();
    platform::ui::resetForTesting();
  }
};
}  // namespace

TEST_F(UiServices, TextMeasurerIsComputable) {
  Font f = Font::systemFont(20);
  // "ab" 2 x 10, "好" 20, line 24 high.
  EXPECT_EQ(TextMeasurer::size("ab好", f), (Size{40, 24}));
  EXPECT_EQ(TextMeasurer::size("", f), (Size{0, 24}));
  EXPECT_EQ(TextMeasurer::size("ab\n好好好", f), (Size{60, 48}));
  // Wrapping at 30: "ab" (20) + "好" would be 40 -> new line.
  EXPECT_EQ(TextMeasurer::lines("ab好c", f, 30), (std::vector<std::string>{"ab", "好c"}));
  // Words stay whole: the break is at the last space (kept on its line) or beside a
  // wide character; a word longer than the line breaks where it overflows.
  struct Case {
    const char* text;
    double width;
    std::vector<std::string> lines;
  } cases[] = {
      {"ab cd ef", 40, {"ab ", "cd ", "ef"}},
      {"ab cd ef", 50, {"ab cd ", "ef"}},  // a space past the edge stays on its line
      {"abcdefgh", 30, {"abc", "def", "gh"}},
      {"a bcdefgh", 30, {"a ", "bcd", "efg", "h"}},
      {"ab好好", 50, {"ab好", "好"}},
      {"好abcd", 50, {"好", "abcd"}},
      {"ab\ncd ef", 40, {"ab", "cd ", "ef"}},
  };
  for (const auto& c : cases) EXPECT_EQ(TextMeasurer::lines(c.text, f, c.width), c.lines) << c.text;
}

TEST_F(UiServices, PngRoundTripKeepsPixelsInBothSampleOrders) {
  for (bool alphaFirst : {false, true}) {
    SCOPED_TRACE(alphaFirst ? "ARGB" : "RGBA");
    Bitmap b(3, 2, alphaFirst);
    b.setPixel(0, 0, Color::rgba(1, 0, 0, 1));
    b.setPixel(2, 1, Color::rgba(0, 0, 1, 0.4));
    auto png = encodePNG(b);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    auto back = decodePNG(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelsWide, 3);
    EXPECT_EQ(back->pixelsHigh, 2);
    EXPECT_EQ(back->pixel(0, 0), Color::rgba(1, 0, 0, 1));
    EXPECT_EQ(back->pixel(2, 1), b.pixel(2, 1));
  }
  const uint8_t notPng[] = {0x89, 'P', 'N', 'G', 0, 0, 0, 0, 1, 2, 3};
  EXPECT_FALSE(decodePNG(notPng));
  auto truncated = encodePNG(Bitmap(4, 4));
  truncated.resize(truncated.size() / 2);
  EXPECT_FALSE(decodePNG(truncated));
}

TEST_F(UiServices, NamedImagesFromRegistryOrResources) {
  auto dir = testenv::home() / "res";
  std::filesystem::create_directories(dir / "images");
  auto png = encodePNG(Bitmap(5, 7));
  std::ofstream(dir / "images" / "dot.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  const char* was = std::getenv("ORVANE_RESOURCES");
  std::string old = was ? was : "";
  ::setenv("ORVANE_RESOURCES", dir.c_str(), 1);
  auto img = Image::named("dot");
  if (was)
    ::setenv("ORVANE_RESOURCES", old.c_str(), 1);
  else
    ::unsetenv("ORVANE_RESOURCES");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->size(), (Size{5, 7}));
  EXPECT_EQ(Image::named("dot"), img);  // kept once loaded
  EXPECT_EQ(Image::named("../dot"), nullptr);
  EXPECT_EQ(Image::named("missing"), nullptr);
  auto own = std::make_shared<Image>(Size{1, 1});
  Image::registerNamed("own", own);
  EXPECT_EQ(Image::named("own"), own);
}

TEST_F(UiServices, WorkspaceRecordsArgumentVectorsAndRefusesOptions) {
  auto& ws = Workspace::shared();
  EXPECT_TRUE(ws.openURL("https://example.com/a b;rm -rf ~"));
  EXPECT_FALSE(ws.openURL("--help"));
  EXPECT_FALSE(ws.openURL(""));
  EXPECT_TRUE(ws.launchApplication("/usr/bin/true", {"-x"}));
  auto cmds = ws.commands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0], (std::vector<std::string>{"xdg-open", "https://example.com/a b;rm -rf ~"}));
  EXPECT_EQ(cmds[1], (std::vector<std::string>{"/usr/bin/true", "-x"}));
  EXPECT_EQ(ws.openedURLs().size(), 1u);
}

TEST_F(UiServices, PoliteActivationNeverTakesTheFront) {
  auto& ws = Workspace::shared();
  ws.setFrontmostApplication({"org.example.editor", "Editor", 42});
  Application::shared().activateIgnoringOtherApps(false);
  EXPECT_FALSE(Application::shared().isActive());
  EXPECT_EQ(ws.frontmostApplication().bundleIdentifier, "org.example.editor");
  Application::shared().activateIgnoringOtherApps(true);
  EXPECT_EQ(ws.frontmostApplication(), Application::shared().info());
  EXPECT_EQ(Application::shared().activationRequests(), (std::vector<bool>{false, true}));
}

TEST_F(UiServices, AppearanceChangePostsOnce) {
  int posts = 0;
  std::string name;
  platform::NotificationCenter::distributedCenter().addObserver(
      Appearance::kChangedNotification, [&](const platform::Notification& n) {
        ++posts;
        name = n.userInfo.value("appearance", "");
      });
  Appearance::setCurrent(AppearanceName::darkAqua);
  Appearance::setCurrent(AppearanceName::darkAqua);
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(name, "NSAppearanceNameDarkAqua");
  EXPECT_TRUE(Appearance::isDark());
}

TEST_F(UiServices, PasteboardClearsAndCounts) {
  auto& pb = Pasteboard::general();
  pb.setString("x");
  int64_t c = pb.clearContents();
  EXPECT_EQ(c, 2);
  EXPECT_FALSE(pb.string());
  pb.setWritesFailForTesting(true);
  EXPECT_FALSE(pb.setString("y"));
  EXPECT_TRUE(pb.types().empty());
}

TEST_F(UiServices, AlertSheetAnsweredByScriptOrByButton) {
  auto parent = std::make_shared<Window>(Rect{0, 0, 600, 400}, StyleMask::titled);
  parent->makeKeyAndOrderFront();

  auto alert = Alert::make();
  alert->messageText = "m";
  alert->addButtonWithTitle("OK");
  alert->addButtonWithTitle("Cancel");
  std::vector<int64_t> got;
  alert->beginSheetModalForWindow(parent.get(), [&](int64_t r) { got.push_back(r); });
  EXPECT_EQ(parent->attachedSheet(), alert->window().get());
  // First button rightmost.
  EXPECT_GT(alert->buttons()[0]->frame().x(), alert->buttons()[1]->frame().x());
  EXPECT_TRUE(alert->pressButton("Cancel"));
  EXPECT_EQ(got, (std::vector<int64_t>{1001}));
  EXPECT_EQ(parent->attachedSheet(), nullptr);
  EXPECT_TRUE(Alert::shownAlerts().empty());

  DialogScript::answerNextAlert(1000);
  auto scripted = Alert::make();
  scripted->addButtonWithTitle("Yes");
  scripted->beginSheetModalForWindow(parent.get(), [&](int64_t r) { got.push_back(r); });
  EXPECT_EQ(got.size(), 1u);  // answered on the next turn, not inside the call
  testenv::runUntilIdle();
  EXPECT_EQ(got, (std::vector<int64_t>{1001, 1000}));

  auto modal = Alert::make();
  modal->addButtonWithTitle("A");
  EXPECT_EQ(modal->runModal(), ModalResponse::abort);  // nobody to answer
  DialogScript::answerNextAlertWithButton("A");
  DialogScript::answerNextAlert(1001);
  EXPECT_EQ(modal->runModal(), 1000);
  EXPECT_EQ(DialogScript::pendingAnswers(), 1u);  // one answer per alert
}

TEST_F(UiServices, WaitingAndOrphanedSheets) {
  auto parent = std::make_shared<Window>(Rect{0, 0, 600, 400}, StyleMask::titled);
  parent->makeKeyAndOrderFront();
  std::vector<std::string> got;
  auto first = Alert::make();
  first->addButtonWithTitle("1");
  auto second = Alert::make();
  second->addButtonWithTitle("2");
  first->beginSheetModalForWindow(parent.get(), [&](int64_t r) { got.push_back("first " + std::to_string(r)); });
  second->beginSheetModalForWindow(parent.get(), [&](int64_t r) { got.push_back("second " + std::to_string(r)); });
  EXPECT_EQ(parent->attachedSheet(), first->window().get());
  second->pressButton("2");  // withdrawn while waiting: never shown later
  first->pressButton("1");
  EXPECT_EQ(parent->attachedSheet(), nullptr);

  auto third = Alert::make();
  third->beginSheetModalForWindow(parent.get(), [&](int64_t r) { got.push_back("third " + std::to_string(r)); });
  EXPECT_EQ(third->buttonTitles(), (std::vector<std::string>{"OK"}));
  parent->close();
  EXPECT_FALSE(third->isShowing());
  EXPECT_EQ(got, (std::vector<std::string>{"second 1000", "first 1000", "third -1001"}));
}

TEST_F(UiServices, PanelsAnsweredFromScript) {
  DialogScript::answerNextPanel({"/tmp/a.txt"});
  auto save = SavePanel::make();
  int64_t response = -1;
  save->beginWithCompletionHandler([&](int64_t r) { response = r; });
  testenv::runUntilIdle();
  EXPECT_EQ(response, ModalResponse::ok);
  EXPECT_EQ(save->URL(), "/tmp/a.txt");

  DialogScript::cancelNextPanel();
  DialogScript::answerNextPanel({"/later"});
  auto open = OpenPanel::make();
  EXPECT_EQ(open->runModal(), ModalResponse::cancel);
  EXPECT_EQ(DialogScript::pendingAnswers(), 1u);
  EXPECT_EQ(OpenPanel::make()->runModal(), ModalResponse::ok);
  EXPECT_TRUE(open->URLs().empty());

  auto waiting = OpenPanel::make();
  waiting->beginWithCompletionHandler([&](int64_t r) { response = r; });
  ASSERT_EQ(SavePanel::shownPanels().size(), 1u);
  waiting->answer(std::vector<std::string>{"/x", "/y"});
  EXPECT_EQ(waiting->URLs().size(), 2u);
}

TEST_F(UiServices, PresentersGetWhatNoScriptAnswers) {
  // A backend shows the panels the script does not answer, and answers them itself.
  std::vector<std::shared_ptr<SavePanel>> presented;
  installBackend({.savePanelPresenter = [&](const std::shared_ptr<SavePanel>& p) { presented.push_back(p); }});
  DialogScript::answerNextPanel({"/scripted"});
  auto scripted = SavePanel::make();
  int64_t response = -1;
  scripted->beginWithCompletionHandler([&](int64_t r) { response = r; });
  testenv::runUntilIdle();
  EXPECT_TRUE(presented.empty());
  EXPECT_EQ(scripted->URL(), "/scripted");
  auto shown = OpenPanel::make();
  shown->beginWithCompletionHandler([&](int64_t r) { response = r; });
  ASSERT_EQ(presented.size(), 1u);
  EXPECT_EQ(presented[0], shown);
  presented[0]->answer(std::nullopt);
  EXPECT_EQ(response, ModalResponse::cancel);
  removeBackend();

  // A pop-up is recorded, and opens only where the presenter says so.
  Menu menu;
  menu.addItem(std::make_shared<MenuItem>("one"));
  View anchor(Rect{0, 0, 10, 10});
  EXPECT_FALSE(Menu::hasPresenter());
  EXPECT_TRUE(menu.popUpMenuPositioningItem(nullptr, {0, 0}, &anchor));
  std::vector<const View*> asked;
  installBackend({.menuPresenter = [&](Menu&, const Menu::PopUp& p) {
    asked.push_back(p.inView);
    return false;
  }});
  EXPECT_TRUE(Menu::hasPresenter());
  EXPECT_FALSE(menu.popUpMenuPositioningItem(menu.items()[0].get(), {1, 2}, &anchor));
  EXPECT_EQ(asked, (std::vector<const View*>{&anchor}));
  EXPECT_EQ(menu.lastPopUp()->positioningItem, "one");
  removeBackend();
}

TEST_F(UiServices, BackendPartsAreInstalledAsOneSetAndEmptyPartsStayTheModels) {
  std::vector<PostedKeyEvent> sunk;
  std::optional<Point> pointer = Point{5, 6};
  installBackend({.mouseLocationProvider = [&] { return pointer; },
                  .keyEventSink = [&](const PostedKeyEvent& e) { sunk.push_back(e); }});
  Input::setMouseLocation({1, 2});
  EXPECT_EQ(Input::mouseLocation(), (Point{5, 6}));
  pointer.reset();  // the desktop cannot say: the last location set
  EXPECT_EQ(Input::mouseLocation(), (Point{1, 2}));
  KeyEventPoster::post({9, true});
  EXPECT_EQ(sunk, (std::vector<PostedKeyEvent>{{9, true}}));
  EXPECT_EQ(KeyEventPoster::posted().size(), 1u);
  // The parts left empty are the model's own.
  EXPECT_TRUE(Pasteboard::general().setString("kept"));
  EXPECT_EQ(Pasteboard::general().string(), "kept");
  EXPECT_EQ(ScreenCapture::shared().capture({0, 0, 1, 1})->backingScale, 2.0);
  EXPECT_FALSE(Menu::hasPresenter());
  EXPECT_EQ(WebViewEngine::current(), nullptr);

  // Another set replaces the whole one: the pointer part is gone with it.
  pointer = Point{7, 8};
  int menus = 0;
  installBackend({.menuPresenter = [&](Menu&, const Menu::PopUp&) { return ++menus > 0; }});
  EXPECT_EQ(Input::mouseLocation(), (Point{1, 2}));
  Menu menu;
  EXPECT_TRUE(menu.popUpMenuPositioningItem(nullptr, {0, 0}, nullptr));
  EXPECT_EQ(menus, 1);
  KeyEventPoster::post({10, false});
  EXPECT_EQ(sunk.size(), 1u);
  removeBackend();
  EXPECT_FALSE(Menu::hasPresenter());
  EXPECT_EQ(KeyEventPoster::posted().size(), 2u);
}

TEST_F(UiServices, PermissionRequestsSettleUndecidedStates) {
  EXPECT_TRUE(Permissions::screenRecordingAllowed());
  Permissions::setMicrophone(CaptureAuthorization::notDetermined);
  Permissions::setUserGrantsPrompts(false);
  bool granted = true;
  Permissions::requestMicrophoneAccess([&](bool g) { granted = g; });
  testenv::runUntilIdle();
  EXPECT_FALSE(granted);
  EXPECT_EQ(Permissions::microphone(), CaptureAuthorization::denied);
  Permissions::requestMicrophoneAccess({});
  EXPECT_EQ(Permissions::microphonePrompts(), 1);  // decided: no second prompt

  Permissions::setAccessibilityTrusted(false);
  EXPECT_FALSE(Permissions::accessibilityTrusted(false));
  EXPECT_EQ(Permissions::accessibilityPrompts(), 0);
  EXPECT_FALSE(Permissions::accessibilityTrusted(true));
  EXPECT_EQ(Permissions::accessibilityPrompts(), 1);
}

TEST_F(UiServices, WebViewRecordsAndRoutesMessages) {
  auto web = std::make_shared<WebView>(Rect{0, 0, 100, 100});
  web->load("file:///a/index.html#/x");
  web->navigationPolicy = [](const std::string& url) { return url.rfind("file:", 0) == 0; };
  EXPECT_FALSE(web->navigateFromPage("https://elsewhere"));
  EXPECT_EQ(web->url(), "file:///a/index.html#/x");

  web->setEvaluator([](const std::string& s) -> std::pair<platform::json, std::optional<platform::Error>> {
    if (s == "bad()") return {nullptr, platform::Error{"WKErrorDomain", 4, "not defined"}};
    return {42, std::nullopt};
  });
  std::vector<std::string> results;
  web->evaluateJavaScript("bad()", [&](const platform::json&, const std::optional<platform::Error>& e) {
    results.push_back(e ? e->message : "ok");
  });
  web->evaluateJavaScript("f()", [&](const platform::json& r, const std::optional<platform::Error>&) {
    results.push_back(r.dump());
  });
  EXPECT_TRUE(results.empty());
  testenv::runUntilIdle();
  EXPECT_EQ(results, (std::vector<std::string>{"not defined", "42"}));
  EXPECT_EQ(web->evaluatedScripts().size(), 2u);

  platform::json seen;
  web->addScriptMessageHandler("CefViewQuery", [&](const ScriptMessage& m) { seen = m.body; });
  web->postMessageFromPage("CefViewQuery", {{"path", "app/x"}});
  web->postMessageFromPage("other", 1);
  testenv::runUntilIdle();
  EXPECT_EQ(seen["path"], "app/x");  // the message for "other" was dropped
}

TEST_F(UiServices, KeyEventsAreRecordedInOrder) {
  KeyEventPoster::post({48, true, ModifierFlag::command});
  KeyEventPoster::post({48, false, ModifierFlag::command});
  auto posted = KeyEventPoster::posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_TRUE(posted[0].keyDown);
  EXPECT_FALSE(posted[1].keyDown);
  EXPECT_EQ(posted[1].tap, EventTap::hid);
}
