#include <gtest/gtest.h>

#include "config/LanguageManger.h"
#include "foundation/WLToastManager.h"
#include "platform/audio/speech_synthesizer.h"
#include "platform/http/http_client.h"
#include "platform/settings.h"
#include "platform/ui/ui.h"
#include "tests/support/fakeservers/http_waits.h"
#include "tests/support/fakeservers/services.h"
#include "tests/support/resets/voice.h"
#include "tests/support/test_env.h"
#include "voice/SpeechParsingManager.h"

using namespace platform;
using namespace platform::ui;
using fakeservers::FakeHttpServer;
using fakeservers::Reply;

namespace {

json relayReply(const std::string& text) {
  return fakeservers::envelope({{"data", {{"translations", json::array({{{"translatedText", text}}})}}}});
}

class SpeechPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::voice);
    panel.block = [this](const std::string& text) { pasted.push_back(text); };
  }
  void TearDown() override {
    httpwait::idle();
    panel.resetForTesting();
  }
  void startRelay() {
    relay = std::make_unique<FakeHttpServer>(true);
    fakeservers::installRelay(*relay, {"Hal", "lo"});
    HttpClient::shared().setCaFile(fakeservers::TestCertificate::loopback().certFile.string());
    Settings::shared().setForTesting(
        {{"http", {{"timeout", 2.0}}},
         {"translateRelay", {{"address", relay->url()}, {"key", "relay-key-0123456789012345678901234567"}}}});
  }
  bool waitFor(const std::function<bool()>& pred) { return RunLoop::main().runUntil(pred, 10.0); }

  SpeechParsingManager& panel = SpeechParsingManager::initWithNibName("SpeechParsingManager");
  std::vector<std::string> pasted;
  std::unique_ptr<FakeHttpServer> relay;
};

}  // namespace

TEST_F(SpeechPanelTest, EveryConstructionIsTheOneInstance) {
  panel.transText = "kept";
  EXPECT_EQ(&SpeechParsingManager::initWithNibName("SpeechParsingManager"), &panel);
  EXPECT_EQ(&SpeechParsingManager::sharedSpeechParsingManager(), &panel);
  EXPECT_EQ(SpeechParsingManager::sharedSpeechParsingManager().getReResultStr(), "kept");
}

TEST_F(SpeechPanelTest, PartialAndAppendedTexts) {
  struct Step { bool replace; const char* text; const char* shown; };
  struct Case { const char* name; const char* start; const char* previous; std::vector<Step> steps; };
  const Case cases[] = {
      {"replace the previous partial", "hello world", "world",
       {{true, "word", "hello word"}, {false, "!", "hello word!"}, {true, "?", "hello word?"}}},
      {"only the last occurrence", "lolo", "lo", {{true, "X", "loX"}}},
      {"after a show the partial is empty: appended", "", "", {{true, "a", "a"}, {true, "ab", "ab"}}},
      {"the partial is gone (edited): appended", "hello", "xyz", {{true, "!", "hello!"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    panel.showWindow(1, false);
    EXPECT_EQ(panel.ortext, "");
    panel.textView->setString(c.start);
    panel.ortext = c.previous;
    for (const auto& s : c.steps) {
      if (s.replace) panel.setRplText(s.text);
      else panel.setRpdText(s.text);
      EXPECT_EQ(panel.textView->string(), s.shown);
      EXPECT_EQ(panel.ortext, s.text);
    }
    EXPECT_EQ(panel.getOrResultStr(), c.steps.back().shown);
  }
}

TEST_F(SpeechPanelTest, ModesPanesAndPlacement) {
  Screen::setScreensForTesting({{Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}, 2},
                                {Rect{-1920, 200, 1920, 1080}, Rect{-1920, 200, 1920, 1080}, 1}});
  Input::setMouseLocation({100, 100});
  struct Case { const char* name; uint64_t mode; bool dialog; bool twoPanes; Rect frame; };
  const Case cases[] = {
      {"voice input", 1, false, false, {1152, 144, 278, 120}},
      {"translation typing", 0, false, false, {1152, 144, 278, 120}},
      {"translation typing in dialog mode", 0, true, true, {930, 170, 500, 700}},
      {"screenshot translation", 2, false, true, {930, 170, 500, 700}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LanguageManger::sharedLanguageManger().setDialogMode(c.dialog);
    panel.showWindow(c.mode, false);
    auto window = panel.window();
    EXPECT_EQ(panel.isTrannslate, c.twoPanes);
    EXPECT_EQ(window->frame(), c.frame);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    const auto& shown = window->contentView()->subviews();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], c.twoPanes ? panel.mainBgView : panel.textBgview);
    EXPECT_EQ(shown[0]->frame(), window->contentView()->bounds());
    // The shown text lies inside its pane, clear of the hidden title bar.
    View* text = c.twoPanes ? panel.recoTextView.get() : panel.textView.get();
    const Rect inPane = text->convertRectTo(text->bounds(), shown[0].get());
    EXPECT_EQ(shown[0]->bounds().intersection(inPane), inPane) << inPane.x() << "," << inPane.y() << " " << inPane.width()
                                                     << "x" << inPane.height();
  }
  // The screen under the mouse, left of and above the main one.
  Input::setMouseLocation({-500, 1000});
  panel.showWindow(1, true);
  EXPECT_EQ(panel.window()->frame(), (Rect{-288, 344, 278, 120}));
  EXPECT_EQ(panel.window()->alphaValue, 0);
  EXPECT_TRUE(panel.window()->isKeyWindow());
  panel.hiden();
  EXPECT_FALSE(panel.window()->isVisible());

  const auto window = panel.window();
  EXPECT_EQ(window->level(), 3);
  EXPECT_EQ(window->collectionBehavior, 256u);
  EXPECT_TRUE(window->movableByWindowBackground);
  EXPECT_EQ(panel.textBgview->layer.cornerRadius, 10);
  EXPECT_FALSE(panel.textView->editable);
  EXPECT_TRUE(panel.recoTextView->editable);
  EXPECT_FALSE(panel.transTextView->editable);
  EXPECT_TRUE(panel.sendBtn->isHidden());
}

TEST_F(SpeechPanelTest, LanguagesFollowTheModeAndArePickedUpAtEveryShow) {
  auto& languages = LanguageManger::sharedLanguageManger();
  languages.setAudioLanguage("minnanhua");
  languages.setAudioToLanguage("en");
  languages.setOrcFromLanguage("zh");
  languages.setOrcToLanguage("cht");
  panel.showWindow(1, false);
  EXPECT_EQ(panel.fromLanguage, "minnanhua");
  EXPECT_EQ(panel.toLanguage, "en");
  // Shown in the UI language (the tests' English), kept as the lists give them.
  EXPECT_EQ(panel.fromPupBtn->title, "Minnan");
  EXPECT_EQ(panel.toPupBtn->title, "English");
  EXPECT_EQ(panel.toPupBtn->titleOfSelectedItem(), "英语");
  EXPECT_EQ(panel.fromPupBtn->itemTitles(), languages.getLanguageNameList(2));
  EXPECT_EQ(panel.orBtn->title, "English");
  EXPECT_EQ(panel.reBtn->title, "Minnan");

  panel.showWindow(2, false);
  EXPECT_EQ(panel.fromLanguage, "zh");
  EXPECT_EQ(panel.toLanguage, "cht");
  EXPECT_EQ(panel.fromPupBtn->itemTitles(), languages.getLanguageNameList(4));
  EXPECT_EQ(panel.toPupBtn->title, "Traditional Chinese");
}

TEST_F(SpeechPanelTest, TranslationTypingPastesTheTranslation) {
  startRelay();
  LanguageManger::sharedLanguageManger().setAudioToLanguage("de");
  panel.showWindow(0, false);
  panel.setRplText("Hel");
  panel.setRplText("Hello");
  panel.setRpdText("");  // the final, often empty
  panel.beginTranslators();
  ASSERT_TRUE(waitFor([&] { return !pasted.empty(); }));
  EXPECT_EQ(pasted, std::vector<std::string>{"Hallo"});
  EXPECT_EQ(panel.transText, "Hallo");
  EXPECT_EQ(panel.transTextView->string(), "Hallo");
  const auto body = relay->last(fakeservers::paths::kRelay).jsonBody();
  EXPECT_EQ(body["q"], "Hello");
  EXPECT_EQ(body["target"], "de");

  // The source pop-up changes only the source; the relay still gets the target.
  panel.fromPupBtn->selectItemAtIndex(1);
  panel.transFromAction(*panel.fromPupBtn);
  EXPECT_EQ(panel.fromLanguage,
            LanguageManger::sharedLanguageManger().getLanguageValue(2, panel.fromPupBtn->titleOfSelectedItem()));
  ASSERT_TRUE(waitFor([&] { return pasted.size() == 2; }));
  EXPECT_EQ(relay->count(fakeservers::paths::kRelay), 2u);

  // In dialog mode the translation is only shown.
  LanguageManger::sharedLanguageManger().setDialogMode(true);
  panel.showWindow(0, false);
  panel.setRpdText("Hello");
  panel.beginTranslators();
  ASSERT_TRUE(waitFor([&] { return panel.transTextView->string() == "Hallo"; }));
  EXPECT_EQ(pasted.size(), 2u);

  // An empty text is not translated.
  panel.showWindow(1, false);
  panel.beginTranslators();
  testenv::runUntilIdle();
  EXPECT_EQ(HttpClient::shared().inFlight(), 0u);  // a request would be in flight from its send on
  EXPECT_EQ(relay->count(fakeservers::paths::kRelay), 3u);
}

TEST_F(SpeechPanelTest, AnAnswerToAnEarlierTextIsDropped) {
  startRelay();
  int calls = 0;
  relay->on("POST", fakeservers::paths::kRelay, [&calls](const fakeservers::Recorded& r) {
    Reply reply = Reply::json(relayReply(r.jsonBody()["q"].get<std::string>() == "old" ? "Alt" : "Neu"));
    if (++calls == 1) reply.delaySeconds = 0.3;
    return reply;
  });
  panel.showWindow(0, false);
  panel.setRpdText("old");
  panel.beginTranslators();
  ASSERT_TRUE(waitFor([&] { return relay->count(fakeservers::paths::kRelay) == 1; }));
  panel.showWindow(0, false);  // the next voice input
  panel.setRpdText("new");
  panel.beginTranslators();
  ASSERT_TRUE(waitFor([&] { return !pasted.empty(); }));
  // The old answer arrives after the new one: dropped, or (wrongly) pasted.
  ASSERT_TRUE(waitFor([&] { return testenv::logContains("丢弃过期的翻译结果") || pasted.size() > 1; }));
  EXPECT_EQ(pasted, std::vector<std::string>{"Neu"});
  EXPECT_EQ(panel.transText, "Neu");
  EXPECT_EQ(panel.transTextView->string(), "Neu");
}

TEST_F(SpeechPanelTest, AFailureIsShownAsAFailureAndNeverPasted) {
  startRelay();
  panel.transText = "earlier";
  struct Case { const char* name; std::function<void()> arrange; };
  const Case cases[] = {
      {"relay message", [&] {
         relay->on("POST", fakeservers::paths::kRelay, Reply::json(fakeservers::envelope(nullptr, 1, "quota exceeded")));
       }},
      {"no translations", [&] { relay->on("POST", fakeservers::paths::kRelay, Reply::json(fakeservers::envelope({}))); }},
      {"relay down", [&] { relay.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    panel.showWindow(0, false);
    panel.setRpdText("Hello");
    panel.beginTranslators();
    ASSERT_TRUE(waitFor([&] { return panel.transTextView->string() == "Translation failed"; }));
    EXPECT_TRUE(pasted.empty());
    EXPECT_EQ(panel.transText, "earlier");
  }
}

// Each button of both panes shows something: its title, or an image read from the
// resources on a borderless button (a bordered one without either is a plain square).
TEST_F(SpeechPanelTest, EveryButtonShowsAnImageOrATitle) {
  panel.showWindow(2, false);
  std::function<void(const View&, const std::string&)> walk = [&](const View& v, const std::string& path) {
    for (const auto& child : v.subviews()) {
      const std::string at = path + "/" + std::to_string(&child - v.subviews().data());
      auto* b = dynamic_cast<const Button*>(child.get());
      if (b && !dynamic_cast<const PanelPopUpButton*>(b)) {
        SCOPED_TRACE(at);
        const bool hasImage = b->image && !b->image->representations().empty();
        EXPECT_TRUE(hasImage || !b->title.empty()) << "a button with neither image nor title";
        if (hasImage && b->title.empty()) {
          EXPECT_FALSE(b->bordered) << "an image button drawn on a bezel";
        }
      }
      walk(*child, at);
    }
  };
  walk(*panel.mainBgView, "two panes");
  walk(*panel.textBgview, "one pane");
  for (auto* b : {panel.closeBtn.get(), panel.backBtn.get(), panel.recoCopyBtn.get(), panel.transCopyBtn.get(),
                  panel.refreshBtn.get(), panel.recordPlayBtn.get(), panel.transPlayBtn.get()})
    EXPECT_TRUE(b->image) << "not an image button";
}

TEST_F(SpeechPanelTest, CopyAndSpeak) {
  panel.showWindow(2, false);
  panel.setRpdText("recognised");
  panel.recoTextCopyAction();
  EXPECT_EQ(Pasteboard::general().string(), "recognised");
  EXPECT_TRUE(WLToastManager::sharedWLToastManager().hasPendingClose());

  WLToastManager::resetForTesting();
  Pasteboard::general().setWritesFailForTesting(true);
  panel.transTextCopyAction();
  EXPECT_FALSE(WLToastManager::sharedWLToastManager().hasPendingClose());
  EXPECT_TRUE(testenv::logContains("复制到粘贴板, 结果： 0"));
  Pasteboard::general().setWritesFailForTesting(false);

  panel.transBofangAction();  // nothing to say
  panel.recoBofangAction();
  EXPECT_EQ(SpeechSynthesizer::shared().spoken(), (std::vector<Utterance>{{"recognised", "en-US", 0.5, 1.0, 1.0}}));
}

TEST_F(SpeechPanelTest, LanguageButtonsOpenAMenuWhoseChoiceSelectsAndTranslates) {
  auto& languages = LanguageManger::sharedLanguageManger();
  languages.setOrcToLanguage("cht");
  panel.showWindow(2, false);
  auto& to = *panel.toPupBtn;
  const int64_t before = to.indexOfSelectedItem();
  to.mouseDown(platform::ui::Event::mouse(platform::ui::EventType::leftMouseDown, {0, 0}));
  auto menu = to.menu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->items().size(), to.itemTitles().size());
  for (size_t i = 0; i < menu->items().size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(menu->items()[i]->title, languages.optionText(to.itemTitles()[i]));  // shown in the UI language
    EXPECT_EQ(menu->items()[i]->state == platform::ui::ControlState::on, static_cast<int64_t>(i) == before);
  }
  ASSERT_TRUE(menu->lastPopUp());
  EXPECT_EQ(menu->lastPopUp()->inView, &to);
  EXPECT_EQ(menu->lastPopUp()->positioningItem, "Traditional Chinese");
  EXPECT_EQ(panel.toLanguage, "cht");  // opening chooses nothing
  const size_t pick = before == 3 ? 4 : 3;
  ASSERT_TRUE(menu->performActionForItemAtIndex(pick));
  EXPECT_EQ(to.indexOfSelectedItem(), static_cast<int64_t>(pick));
  EXPECT_EQ(panel.toLanguage, languages.getLanguageValue(3, to.itemTitles()[pick]));
  // Disabled, the button opens nothing.
  to.setEnabled(false);
  to.mouseDown(platform::ui::Event::mouse(platform::ui::EventType::leftMouseDown, {0, 0}));
  EXPECT_EQ(to.menu(), menu);
}
