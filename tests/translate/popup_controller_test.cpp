// The translation pop-up: request numbering, failures as state, auto-copy, pin
// and outside clicks, fold, the link, Return, copy and the target choice.
#include <gtest/gtest.h>

#include "foundation/ButtonExt.h"
#include "tests/translate/popup_fixture.h"

using namespace translatetest;
using platform::ui::Event;
using platform::ui::EventType;
using platform::ui::Pasteboard;
namespace paths = fakeservers::paths;

namespace {

class PopupController : public PopupFixture {};

TEST_F(PopupController, TranslatesThroughTheRelay) {
  auto p = open();
  p.controller->translateText("hello");
  EXPECT_TRUE(p.controller->isTranslating());
  EXPECT_EQ(state(p), "Loding...");
  EXPECT_EQ(p.controller->queryView->textView->string(), "hello");
  ASSERT_TRUE(replied(1));
  EXPECT_FALSE(p.controller->isTranslating());
  EXPECT_EQ(shown(p), "hello@en");
  ASSERT_TRUE(p.controller->currentResult());
  EXPECT_EQ(p.controller->currentResult()->text, "hello");
  EXPECT_EQ(p.controller->currentResult()->normalResults, std::vector<std::string>{"hello@en"});
  auto body = relay->last(paths::kRelay).jsonBody();
  EXPECT_EQ(body["key"], "relay-key-1");
  EXPECT_EQ(body["target"], "en");
  EXPECT_TRUE(relay->tls());
  EXPECT_TRUE(Pasteboard::general().types().empty());  // auto-copy is off
}

TEST_F(PopupController, StaleReplyIsDroppedAndLogged) {
  auto p = open();
  slowQuery = "first";
  p.controller->translateText("first");
  p.controller->translateText("second");
  EXPECT_EQ(p.controller->seed(), 2u);
  ASSERT_TRUE(waitUntil([&] { return testenv::logContains("过滤失效的网络回调 1"); }));
  EXPECT_EQ(shown(p), "second@en");
  EXPECT_EQ(p.controller->currentResult()->text, "second");
}

TEST_F(PopupController, RequestNumberWrapsPastTheAllOnesValue) {
  auto p = open();
  p.controller->setSeedForTesting(UINT64_MAX - 1);
  p.controller->translateText("wrap");
  EXPECT_EQ(p.controller->seed(), 0u);
  ASSERT_TRUE(replied(1));
  EXPECT_EQ(shown(p), "wrap@en");  // the reply numbered 0 is current
  p.controller->translateText("next");
  EXPECT_EQ(p.controller->seed(), 1u);
}

TEST_F(PopupController, FailuresAreStateTextAndNeverCopied) {
  Configuration::shared().setAutoCopyTranslateResult(true);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string state;
  } cases[] = {
      {"server message", [&] {
         relay->on("POST", paths::kRelay, Reply::json(fakeservers::envelope(nullptr, 500, "quota exceeded")));
       }, "Service error: quota exceeded"},  // the type in the UI language, the server's words as sent
      {"transport failure", [&] {
         settings["translateRelay"]["address"] = "https://127.0.0.1:1";
         apply();
       }, "Request failed"},
      {"missing key", [&] {
         settings["translateRelay"].erase("key");
         apply();
       }, "translateRelay.key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = open();
    c.arrange();
    Pasteboard::general().setString("the user's own text");
    p.controller->translateText("hello");
    ASSERT_TRUE(waitUntil([&] { return !p.controller->isTranslating(); }));
    EXPECT_NE(state(p).find(c.state), std::string::npos) << state(p);
    EXPECT_FALSE(p.controller->resultView->stateTextField->isHidden());
    EXPECT_EQ(p.controller->resultView->normalResultView->superview(), nullptr);
    EXPECT_FALSE(p.controller->currentResult());
    EXPECT_EQ(Pasteboard::general().string(), "the user's own text");
  }
}

TEST_F(PopupController, AutoCopyTakesTheTranslationOnly) {
  Configuration::shared().setAutoCopyTranslateResult(true);
  auto p = open();
  p.controller->translateText("hello");
  ASSERT_TRUE(replied(1));
  EXPECT_EQ(Pasteboard::general().string(), "hello@en");
  fakeservers::installRelay(*relay, {""});
  p.controller->translateText("nothing");
  ASSERT_TRUE(replied(2));
  EXPECT_TRUE(Pasteboard::general().types().empty());
}

TEST_F(PopupController, EmptyQueryIsRefused) {
  auto p = open();
  p.controller->translateText("");
  EXPECT_FALSE(p.controller->isTranslating());
  EXPECT_EQ(state(p), "划词翻译没有获取到文本");
  p.controller->retry();  // the query is still empty
  EXPECT_FALSE(p.controller->isTranslating());
  ASSERT_TRUE(httpwait::idle());
  EXPECT_EQ(relay->count(paths::kRelay), 0u);
}

TEST_F(PopupController, ReturnTranslatesShiftReturnBreaksTheLine) {
  auto p = open();
  auto& text = *p.controller->queryView->textView;
  p.window->sendEvent(Event::key(EventType::keyDown, 36));
  EXPECT_FALSE(p.controller->isTranslating());  // empty query: nothing
  for (char c : std::string("hi")) p.window->sendEvent(Event::key(EventType::keyDown, 0, std::string(1, c)));
  p.window->sendEvent(Event::key(EventType::keyDown, 36, "\r", platform::ui::ModifierFlag::shift));
  EXPECT_EQ(text.string(), "hi\n");
  EXPECT_FALSE(p.controller->isTranslating());
  p.window->sendEvent(Event::key(EventType::keyDown, 0, "x"));
  p.window->sendEvent(Event::key(EventType::keyDown, 36, "\r"));
  EXPECT_TRUE(p.controller->isTranslating());
  EXPECT_EQ(text.string(), "hi\nx");  // Return inserted nothing
  ASSERT_TRUE(replied(1));
  EXPECT_EQ(shown(p), "hi\nx@en");
}

TEST_F(PopupController, OutsideClicksAndPin) {
  auto p = open();
  ASSERT_TRUE(p.controller->monitor()->isStarted());
  // A click inside the pop-up that reaches the global monitor (as raw desktop events
  // may) only logs.
  p.window->ignoresMouseEvents = true;
  platform::ui::EventHub::shared().dispatch(Event::mouse(EventType::leftMouseDown, {150, 700}));
  p.window->ignoresMouseEvents = false;
  EXPECT_TRUE(p.window->isVisible());
  EXPECT_TRUE(testenv::logContains("❌ 鼠标在翻译 window 内部点击依旧触发了全局事件"));

  p.controller->pinButton->performClick();
  EXPECT_TRUE(Configuration::shared().isPin());
  EXPECT_EQ(p.controller->pinButton->toolTip, "取消钉住");
  EXPECT_FALSE(p.controller->monitor()->isStarted());
  clickElsewhere();
  EXPECT_TRUE(p.window->isVisible());

  p.controller->pinButton->performClick();
  EXPECT_EQ(p.controller->pinButton->toolTip, "钉住");
  EXPECT_TRUE(p.controller->monitor()->isStarted());
  clickElsewhere();
  EXPECT_FALSE(p.window->isVisible());
  EXPECT_FALSE(p.controller->monitor()->isStarted());
}

TEST_F(PopupController, PinIsOneSettingForEveryPopUp) {
  auto older = open({100, 800});
  auto newer = open({600, 800});
  newer.controller->pinButton->performClick();  // the older monitor still runs
  ASSERT_TRUE(older.controller->monitor()->isStarted());
  clickElsewhere();
  EXPECT_TRUE(older.window->isVisible());
  EXPECT_TRUE(newer.window->isVisible());
}

TEST_F(PopupController, AnOldPopUpActsOnItsOwnWindowOnly) {
  auto older = open({100, 800});
  auto newer = open({600, 800});
  older.controller->linkButton->performClick();
  EXPECT_FALSE(older.window->isVisible());
  EXPECT_TRUE(newer.window->isVisible());
  // The older monitor stopped with its window; the newer one closes only itself.
  EXPECT_FALSE(older.controller->monitor()->isStarted());
}

TEST_F(PopupController, LinkOpensTheEnginePageAndClosesUnlessPinned) {
  auto p = open();
  Configuration::shared().setIsPin(true);
  p.controller->linkButton->performClick();
  EXPECT_TRUE(p.window->isVisible());
  Configuration::shared().setIsPin(false);
  p.controller->linkButton->performClick();
  EXPECT_FALSE(p.window->isVisible());
  EXPECT_EQ(platform::ui::Workspace::shared().openedURLs(),
            (std::vector<std::string>{"https://fanyi.baidu.com", "https://fanyi.baidu.com"}));
}

TEST_F(PopupController, TargetChoice) {
  auto p = open();
  auto& to = *p.controller->toLanguageButton;
  EXPECT_EQ(p.controller->toLanguage(), "英语");
  EXPECT_EQ(to.textField()->stringValue, "English");  // shown in the UI language
  p.controller->translateText("hello");
  ASSERT_TRUE(replied(1));
  auto choose = [&](const std::string& title) {
    to.performClick();
    ASSERT_TRUE(to.customMenu());
    for (size_t i = 0; i < to.customMenu()->items().size(); ++i)
      if (to.customMenu()->items()[i]->title == PopUpButton::shownTitle(title)) return (void)to.customMenu()->performActionForItemAtIndex(i);
    FAIL() << title << " is not offered";
  };
  choose("英语");  // the title already shown: nothing again
  ASSERT_TRUE(httpwait::idle());
  EXPECT_EQ(relay->count(paths::kRelay), 1u);
  choose("日语");
  EXPECT_TRUE(p.controller->isTranslating());
  ASSERT_TRUE(replied(2));
  EXPECT_EQ(shown(p), "hello@jp");
  EXPECT_EQ(LanguageManger::sharedLanguageManger().tranToLanguage(), "en");  // the pop-up's own choice
  // While a translation is outstanding a choice does not start another.
  slowQuery = "hello";
  choose("德语");
  choose("法语");
  ASSERT_TRUE(replied(3));  // the slow reply included
  EXPECT_EQ(relay->count(paths::kRelay), 3u);
}

TEST_F(PopupController, CopyButtons) {
  auto p = open();
  p.controller->resultView->normalResultView->textView->setString("stale");
  p.controller->resultView->normalResultView->textCopyButton->performClick();
  EXPECT_TRUE(Pasteboard::general().types().empty());  // no result yet
  p.controller->translateText("hello");
  ASSERT_TRUE(replied(1));
  p.controller->resultView->normalResultView->textCopyButton->performClick();
  EXPECT_EQ(Pasteboard::general().string(), "hello@en");
  p.controller->queryView->textCopyButton->performClick();
  EXPECT_EQ(Pasteboard::general().string(), "hello");
}

TEST_F(PopupController, MonitorEndsWithTheController) {
  const size_t before = platform::ui::EventHub::shared().monitorCount();
  {
    auto window = std::make_shared<TranslateWindow>();
    auto controller = std::make_shared<TranslateViewController>();
    controller->attachToWindow(window);
    controller->viewDidAppear();
    EXPECT_EQ(platform::ui::EventHub::shared().monitorCount(), before + 1);
    window->setContentViewController(nullptr);
  }
  EXPECT_EQ(platform::ui::EventHub::shared().monitorCount(), before);
}

}  // namespace
