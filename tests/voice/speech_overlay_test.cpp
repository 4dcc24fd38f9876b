#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "config/LanguageManger.h"
#include "platform/paths.h"
#include "platform/ui/ui.h"
#include "tests/support/resets/voice.h"
#include "tests/support/test_env.h"
#include "voice/WLSpeechViewShow.h"

namespace {

class SpeechOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::voice);
    for (const char* name : {"SpeechLeft", "icon_spee", "icon_sousuos", "icon_tran", "vol_0", "vol_2", "vol_5", "vol_8"})
      platform::ui::Image::registerNamed(name, std::make_shared<platform::ui::Image>(platform::ui::Size{54, 54}));
  }
  WLSpeechViewShow& view = WLSpeechViewShow::sharedWLSpeechViewShow();
};

}  // namespace

TEST_F(SpeechOverlayTest, LevelImages) {
  const std::pair<int32_t, const char*> cases[] = {{20, "vol_0"}, {21, "vol_2"}, {29, "vol_2"}, {30, "vol_3"},
                                                   {56, "vol_5"}, {87, "vol_8"}, {INT32_MIN, "vol_0"}};
  for (const auto& [level, name] : cases) {
    SCOPED_TRACE(level);
    view.changeVolumeLevel(level);
    EXPECT_EQ(view.volumeImage(), name);
  }
  // Registered pictures show; the others come from the shipped images.
  view.changeVolumeLevel(87);
  EXPECT_EQ(view.volumeView()->image, platform::ui::Image::named("vol_8"));
  for (int32_t level = 0; level <= 100; level += 10) {
    SCOPED_TRACE(level);
    view.changeVolumeLevel(level);
    EXPECT_NE(view.volumeView()->image, nullptr);
  }
}

TEST_F(SpeechOverlayTest, EveryPictureIsShipped) {
  for (const char* name : {"SpeechLeft", "icon_spee", "icon_sousuos", "icon_tran", "vol_0", "vol_2", "vol_3", "vol_4",
                           "vol_5", "vol_6", "vol_7", "vol_8", "vol_9", "vol_10"}) {
    SCOPED_TRACE(name);
    std::string bytes;
    ASSERT_TRUE(platform::AppPaths::readFile(platform::AppPaths::resources() / "images" / (std::string(name) + ".png"), bytes));
    EXPECT_EQ(bytes.rfind("\x89PNG\r\n\x1a\n", 0), 0u);
  }
}

// Prompts in the UI language (the tests' is English), from the program's own tables
// while the server has sent none.
TEST_F(SpeechOverlayTest, KindsGiveIconAndPrompt) {
  LanguageManger::sharedLanguageManger().setAudioLanguage("no-such-code");
  view.showSpeechView(0);
  EXPECT_TRUE(view.isShown());
  EXPECT_EQ(view.tipImageName(), "icon_spee");
  EXPECT_EQ(view.tipText(), "");
  EXPECT_EQ(view.tipImageView()->image, platform::ui::Image::named("icon_spee"));
  LanguageManger::sharedLanguageManger().setAudioLanguage("main");
  view.showSpeechView(0);
  EXPECT_EQ(view.tipText(), "Mandarin");
  view.showSpeechView(1);
  EXPECT_EQ(view.tipImageName(), "icon_sousuos");
  // The prompt keeps its natural size, centred in the strip.
  const auto f = view.tipTextView()->frame();
  const auto natural = platform::ui::TextMeasurer::size("Voice search", platform::ui::Font::systemFont(17));
  EXPECT_EQ(f.size, natural);
  EXPECT_DOUBLE_EQ(f.midX(), 139);
  EXPECT_DOUBLE_EQ(f.midY(), 27);
  EXPECT_EQ(view.tipText(), "Voice search");
  view.showSpeechView(2);
  EXPECT_EQ(view.tipImageName(), "icon_tran");
  EXPECT_EQ(view.tipText(), "Voice translation");
  view.showSpeechView(7);
  EXPECT_EQ(view.tipImageName(), "");
  EXPECT_EQ(view.tipText(), "");
}

TEST_F(SpeechOverlayTest, TimedHides) {
  view.showSpeechView(1);
  view.dismissWithFinishString("处理中...");
  EXPECT_EQ(view.tipText(), "处理中...");
  testenv::advance(0.49);
  EXPECT_TRUE(view.isShown());
  testenv::advance(0.01);
  EXPECT_FALSE(view.isShown());

  // Two in a row: only the second timer remains.
  view.showSpeechView(1);
  view.dismissWithFinishString("a", 0.5);
  testenv::advance(0.3);
  view.dismissWithFinishString("b", 0.5);
  testenv::advance(0.3);
  EXPECT_TRUE(view.isShown());
  testenv::advance(0.2);
  EXPECT_FALSE(view.isShown());
  EXPECT_EQ(platform::RunLoop::main().pendingTimers(), 0u);

  // A show cancels a pending hide.
  view.showSpeechView(1);
  view.dismissWithFinishString("c");
  view.showSpeechView(2);
  testenv::advance(5);
  EXPECT_TRUE(view.isShown());

  // An empty closing text hides at once.
  view.dismissWithFinishString("");
  EXPECT_FALSE(view.isShown());
}

TEST_F(SpeechOverlayTest, LevelFromAnotherThreadLandsOnTheMainThread) {
  view.changeVolumeLevel(10);
  std::thread([&] { view.changeVolumeLevel(60); }).join();
  EXPECT_EQ(view.volumeImage(), "vol_0");
  testenv::runUntilIdle();
  EXPECT_EQ(view.volumeImage(), "vol_6");
}

TEST_F(SpeechOverlayTest, PanelSitsAtTheBottomRightOfTheScreenUnderTheMouse) {
  using namespace platform::ui;
  Screen::setScreensForTesting({{Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}, 2},
                                {Rect{1440, 0, 1920, 1080}, Rect{1440, 0, 1920, 1080}, 1}});
  Input::setMouseLocation({2000, 500});
  view.showSpeechView(0);
  auto panel = view.speechWindow();
  EXPECT_EQ(panel->frame(), (Rect{3072, 80, 278, 54}));
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(WindowServer::shared().orderIndex(panel.get()), 0);
  EXPECT_EQ(panel->styleMask(), 128u);
  EXPECT_EQ(panel->level(), 3);
  EXPECT_EQ(panel->collectionBehavior, 256u);
  EXPECT_EQ(panel->backgroundColor, Color::clear());
  const auto content = panel->contentView();
  EXPECT_TRUE(content->wantsLayer);
  EXPECT_EQ(content->layer.cornerRadius, 10);
  EXPECT_EQ(content->layer.backgroundColor, Color::rgba(0x29 / 255.0, 0x29 / 255.0, 0x29 / 255.0));
  ASSERT_EQ(content->subviews().size(), 3u);
  EXPECT_EQ(content->subviews()[0], view.tipImageView());
  EXPECT_EQ(view.volumeView()->frame(), (Rect{54, 0, 224, 54}));

  // On the primary screen's upper edge no screen holds the point: the main screen is used.
  Input::setMouseLocation({100, 900});
  view.showSpeechView(0);
  EXPECT_EQ(panel->frame(), (Rect{1152, 80, 278, 54}));

  view.dismissSpeechView();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(WindowServer::shared().orderIndex(panel.get()), -1);
}
