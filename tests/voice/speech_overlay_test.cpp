#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "config/LanguageManger.h"
#include "tests/support/test_env.h"
#include "voice/WLSpeechViewShow.h"

namespace {

class SpeechOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetPlatform();
    LanguageManger::sharedLanguageManger().resetForTesting();
    view.resetForTesting();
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
}

TEST_F(SpeechOverlayTest, KindsGiveIconAndPrompt) {
  LanguageManger::sharedLanguageManger().setAudioLanguage("no-such-code");
  view.showSpeechView(0);
  EXPECT_TRUE(view.isShown());
  EXPECT_EQ(view.tipImageName(), "icon_spee");
  EXPECT_EQ(view.tipText(), "");
  view.showSpeechView(1);
  EXPECT_EQ(view.tipImageName(), "icon_sousuos");
  EXPECT_EQ(view.tipText(), "语音搜索");
  view.showSpeechView(2);
  EXPECT_EQ(view.tipImageName(), "icon_tran");
  EXPECT_EQ(view.tipText(), "语音翻译");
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
