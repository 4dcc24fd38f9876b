// The pop-up's and the selection controller's operations no road of the program
// calls yet (image translation, engine languages, spoken text, the typing entry,
// retry, going back to the previous application, the overlay's capture), one table
// against the loopback relay.
#include <gtest/gtest.h>

#include "foundation/WindowExt.h"
#include "platform/ui/ui.h"
#include "tests/translate/popup_fixture.h"
#include "translate/RegionCapture.h"
#include "translate/ScreenRegionSelector.h"
#include "translate/Snip.h"
#include "translate/TranslateWindowController.h"

using namespace translatetest;
using platform::ui::Image;
using platform::ui::Pasteboard;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::RunningApplication;
using platform::ui::Workspace;

namespace {

// An engine that recognises "hello world" in any image, translates it to
// "你好世界" and pronounces text at an address; each answer comes on the main queue.
class ScriptedEngine : public OfflineTranslate {
 public:
  using Translate::translate;
  std::string identifier() const override { return "scripted"; }
  void ocr(ImagePtr image, TranslateLanguage from, TranslateLanguage to, OCRCompletion completion) override {
    asked.push_back("ocr " + std::to_string(from) + "->" + std::to_string(to));
    platform::MainQueue::post([image, completion] {
      if (!image) return completion(nullptr, emptyText());
      auto r = std::make_shared<OCRResult>();
      r->mergedText = "hello world";
      completion(r, std::nullopt);
    });
  }
  void translate(const std::string& text, TranslateLanguage, TranslateLanguage, TranslateCompletion done) override {
    asked.push_back("translate " + text);
    platform::MainQueue::post([text, done] {
      auto r = std::make_shared<TranslateResult>();
      r->text = text;
      r->normalResults = {"你好世界"};
      done(r, std::nullopt);
    });
  }
  void audio(const std::string& text, TranslateLanguage from, AudioCompletion done) override {
    asked.push_back("audio " + text + " " + std::to_string(from));
    platform::MainQueue::post([done] { done("https://audio.example/hello.mp3", std::nullopt); });
  }
  std::vector<std::string> asked;
};

const RunningApplication kEditor{"org.example.editor", "Editor", 4242};

class FurtherOperations : public PopupFixture {
 protected:
  void SetUp() override {
    PopupFixture::SetUp();
    Workspace::shared().setFrontmostApplication(kEditor);
    platform::ui::Input::setMouseLocation({700, 500});
    auto capture = std::make_unique<FakeRegionCapture>();
    fake = capture.get();
    RegionCapture::setShared(std::move(capture));
  }
  void TearDown() override {
    Snip::shared().setIsSnapshotting(false);
    controller().resetForTesting();
    RegionCapture::setShared(nullptr);
    PopupFixture::TearDown();
  }
  static TranslateWindowController& controller() { return TranslateWindowController::shared(); }
  std::shared_ptr<TranslateViewController> pop() { return controller().viewController(); }
  static std::string state(const TranslateViewController& c) { return c.resultView->stateTextField->stringValue; }

  FakeRegionCapture* fake = nullptr;
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
};

struct Case {
  const char* name;
  std::function<void()> act;
  const char* log;  // a line the operation logs, or null
  std::function<void()> check;
};

}  // namespace

TEST_F(FurtherOperations, Table) {
  auto image = std::make_shared<Image>(platform::ui::Size{40, 20});
  // A pop-up with the scripted engine and a query.
  auto withPopUp = [&] {
    controller().inputTranslate();
    pop()->setTranslateForTesting(engine);
    pop()->queryView->textView->setString("cat");
  };
  const Case cases[] = {
      {"translateImage: recognised text on the pasteboard and in the query, then translated",
       [&] {
         withPopUp();
         Configuration::shared().setFrom(5);
         Configuration::shared().setTo(1);
         pop()->translateImage(image);
         EXPECT_TRUE(pop()->isTranslating());
         EXPECT_EQ(state(*pop()), "图片文本识别中...");
         testenv::runUntilIdle();
       },
       "识别到的文本:\nhello world",
       [&] {
         EXPECT_EQ(engine->asked, (std::vector<std::string>{"ocr 5->1", "translate hello world"}));
         EXPECT_EQ(Pasteboard::general().string(), "hello world");
         EXPECT_EQ(pop()->queryView->textView->string(), "hello world");
         EXPECT_FALSE(pop()->isTranslating());
         ASSERT_TRUE(pop()->currentResult());
         EXPECT_EQ(shown({nullptr, pop()}), "你好世界");
       }},
      {"translateImage: a reply of a superseded request is dropped",
       [&] {
         withPopUp();
         pop()->translateImage(image);
         pop()->translateText("dog");  // supersedes it before the recognition answers
         ASSERT_TRUE(replied(1));
       },
       "过滤失效的网络回调 1",
       [&] {
         // The engine goes on; the pop-up takes nothing of it.
         EXPECT_EQ(engine->asked, (std::vector<std::string>{"ocr 0->5", "translate hello world"}));
         EXPECT_NE(Pasteboard::general().string(), "hello world");
         EXPECT_EQ(shown({nullptr, pop()}), "dog@en");
       }},
      {"translateImage: the pop-up's own engine recognises nothing and says so",
       [&] {
         controller().inputTranslate();
         pop()->translateImage(image);
         testenv::runUntilIdle();
       },
       "识别到的文本:\n",
       [&] {
         EXPECT_FALSE(pop()->isTranslating());
         EXPECT_EQ(state(*pop()), TranslateError::errorWithType(TranslateErrorType::unsupportOperation).localizedDescription);
         EXPECT_FALSE(pop()->currentResult());
       }},
      {"refreshForSwitchTranslate: the engine's languages, the pair mapped and stored, then a retry",
       [&] {
         controller().inputTranslate();
         pop()->queryView->textView->setString("cat");
         Configuration::shared().setFrom(14);  // German: Baidu has it
         Configuration::shared().setTo(60);    // not in Baidu's table: automatic choice
         pop()->refreshForSwitchTranslate();
         ASSERT_TRUE(replied(1));
       },
       nullptr,
       [&] {
         const auto& from = pop()->fromLanguageButton->titles();
         const auto& to = pop()->toLanguageButton->titles();
         ASSERT_EQ(from.size(), 29u);
         EXPECT_EQ(from[0], "自动检测");
         EXPECT_EQ(to[0], "自动选择");
         EXPECT_EQ(from[2], *languageDisplayName(5));
         EXPECT_EQ(pop()->fromLanguageButton->textField()->stringValue, "German");  // languageDisplayName(14), shown
         EXPECT_EQ(pop()->toLanguageButton->textField()->stringValue, "Auto");
         EXPECT_EQ(Configuration::shared().from(), 14u);
         EXPECT_EQ(Configuration::shared().to(), 0u);
         EXPECT_EQ(shown({nullptr, pop()}), "cat@en");
       }},
      {"playAudioWithText: the engine's address is played",
       [&] {
         withPopUp();
         pop()->playAudioWithText("hello", 5);
         testenv::runUntilIdle();
       },
       "播放音频 https://audio.example/hello.mp3",
       [&] {
         EXPECT_EQ(engine->asked, (std::vector<std::string>{"audio hello 5"}));
         EXPECT_EQ(pop()->player().currentItem, "https://audio.example/hello.mp3");
         EXPECT_TRUE(pop()->player().playing);
       }},
      {"playAudioWithText: an engine without audio logs the failure and plays nothing",
       [&] {
         controller().inputTranslate();
         pop()->playAudioWithText("hello", 5);
         testenv::runUntilIdle();
       },
       "获取音频 URL 失败",
       [&] {
         EXPECT_EQ(pop()->player().pauses, 0);
         EXPECT_EQ(pop()->player().currentItem, "");
       }},
      {"playAudioWithText: an empty text asks nothing",
       [&] {
         withPopUp();
         pop()->playAudioWithText("", 5);
         testenv::runUntilIdle();
       },
       nullptr, [&] { EXPECT_TRUE(engine->asked.empty()); }},
      {"inputTranslate: an unfolded pop-up with the help text at the mouse, key",
       [&] {
         Configuration::shared().setIsFold(true);
         TranslateWindowController::shared().inputTranslate();
         testenv::runUntilIdle();
       },
       nullptr,
       [&] {
         ASSERT_TRUE(pop());
         EXPECT_EQ(state(*pop()), "↩︎ 翻译\n⇧ + ↩︎ 换行\n⌘ + R 重试\n⌘ + W 关闭");
         EXPECT_FALSE(Configuration::shared().isFold());
         EXPECT_FALSE(pop()->queryView->isHidden());
         auto w = controller().window();
         EXPECT_TRUE(w->isVisible());
         EXPECT_TRUE(w->isKeyWindow());
         EXPECT_EQ(pop()->window(), w);
         EXPECT_EQ(WindowExt::topLeft(*w), (Point{700, 500}));
         EXPECT_EQ(controller().lastFrontmostApplication(), kEditor);
       }},
      {"inputTranslate: nothing while the snip capture runs, the front application still kept",
       [&] {
         Snip::shared().setIsSnapshotting(true);
         TranslateWindowController::shared().inputTranslate();
       },
       nullptr,
       [&] {
         EXPECT_FALSE(pop());
         EXPECT_EQ(controller().lastFrontmostApplication(), kEditor);
       }},
      {"rerty: the key pop-up translates its query again",
       [&] {
         controller().inputTranslate();
         pop()->queryView->textView->setString("cat");
         controller().rerty();
         ASSERT_TRUE(replied(1));
       },
       nullptr, [&] { EXPECT_EQ(shown({nullptr, pop()}), "cat@en"); }},
      {"rerty: not while another window is key, nor while the snip capture runs",
       [&] {
         controller().inputTranslate();
         pop()->queryView->textView->setString("cat");
         auto other = std::make_shared<platform::ui::Window>(Rect{0, 0, 100, 100}, platform::ui::StyleMask::titled);
         other->makeKeyAndOrderFront();
         controller().rerty();
         controller().window()->makeKeyAndOrderFront();
         Snip::shared().setIsSnapshotting(true);
         controller().rerty();
         testenv::runUntilIdle();
         other->close();
       },
       nullptr,
       [&] {
         ASSERT_TRUE(httpwait::idle());
         EXPECT_EQ(relay->count(fakeservers::paths::kRelay), 0u);
         EXPECT_EQ(state(*pop()), "↩︎ 翻译\n⇧ + ↩︎ 换行\n⌘ + R 重试\n⌘ + W 关闭");
       }},
      {"activeLastFrontmostApplication: the application in front before comes back, then is forgotten",
       [&] {
         controller().inputTranslate();
         Workspace::shared().setFrontmostApplication({"org.example.other", "Other", 77});
         Workspace::shared().setRunningApplications({kEditor});
         controller().activeLastFrontmostApplication();
         controller().activeLastFrontmostApplication();  // forgotten: nothing more
       },
       nullptr,
       [&] {
         EXPECT_EQ(Workspace::shared().activatedApplications(), (std::vector<RunningApplication>{kEditor}));
         EXPECT_EQ(Workspace::shared().frontmostApplication(), kEditor);
         EXPECT_FALSE(controller().lastFrontmostApplication());
       }},
      {"activeLastFrontmostApplication: a terminated application is not asked, still forgotten",
       [&] {
         controller().inputTranslate();  // remembers the editor; then it quits
         Workspace::shared().setFrontmostApplication({"org.example.other", "Other", 77});
         Workspace::shared().setRunningApplications({});
         controller().activeLastFrontmostApplication();
       },
       nullptr,
       [&] {
         EXPECT_TRUE(Workspace::shared().activatedApplications().empty());
         EXPECT_FALSE(controller().lastFrontmostApplication());
       }},
      {"snipTranslate: does nothing",
       [&] { controller().snipTranslate(); }, nullptr,
       [&] {
         EXPECT_FALSE(pop());
         EXPECT_FALSE(controller().window()->isVisible());
       }},
      {"captureBackgroundImage: the overlay's capture of a top-left display rectangle",
       [&] {
         auto shot = ScreenRegionSelector::sharedScreenRegionSelector().captureBackgroundImage({101, 201, 50, 30});
         ASSERT_TRUE(shot);
         ASSERT_FALSE(shot->representations().empty());
         EXPECT_EQ(FakeRegionCapture::pointOf(shot->representations().front().pixel(0, 0)), (Point{101, 201}));
       },
       nullptr, [&] { EXPECT_EQ(fake->captured, (std::vector<Rect>{{101, 201, 50, 30}})); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::clearLog();
    c.act();
    if (c.log) {
      EXPECT_TRUE(testenv::logContains(c.log)) << c.log;
    }
    c.check();
    // The next case starts from the same rig.
    TearDown();
    SetUp();
    engine = std::make_shared<ScriptedEngine>();
  }
}
