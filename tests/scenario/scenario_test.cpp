// A user's afternoon with the installed program: voice typing into another
// application in both output modes, Orvane's windows staying out of the way, the
// AI key opening the app, selection translation over the home window, a second
// start, the region overlay on a desktop without a compositor and the first voice
// input of a user who has not set up a speech service.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>
#include <set>

#include "tests/scenario/scenario_rig.h"

using scenario::Rig;
using scenario::XRect;
using scenario::XWindow;

// What the checks below show, by name.
constexpr const char* kControlPaste = "the mouse is asked to type the paste with Control (modifier 0x01)";
constexpr const char* kNoRestackByVoice = "a voice input neither raises nor activates the home window";
constexpr const char* kNoRestackBySearch = "the search button and the pop-up do not raise the home window";
constexpr const char* kOpenAppRaises = "key function 21 raises and activates the home window with a page";
constexpr const char* kMonitorByXWindow = "the selection monitor decides by the X window under the pointer";
constexpr const char* kSingleInstance = "a second start hands over to the first and exits 0";
constexpr const char* kNotSetUpSaid = "a voice input with no speech service set up says so in the panel";
constexpr const char* kOverlayWithoutCompositor = "the region overlay paints the frozen screen without a compositor";

namespace {

// EXPECT_TRUE for a check of `behaviour`, named in the failure.
#define EXPECT_BEHAVIOUR(behaviour, condition) EXPECT_TRUE(condition) << behaviour << ": "

class Scenario : public ::testing::Test {
 protected:
  // False when the case cannot go on (skipped on a machine without the tools, or failed).
  bool launch(scenario::Options options = {}) {
    std::string why;
    if (!rig.start(options, &why)) {
      if (rig.machineLacks()) {
        [&] { GTEST_SKIP() << why; }();
      } else {
        ADD_FAILURE() << why;
      }
      return false;
    }
    home = rig.homeWindow();
    return true;
  }
  void TearDown() override {
    if (HasFailure()) {
      rig.screenshot(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed");
      std::string log = rig.programLog();
      if (log.size() > 6000) log = log.substr(log.size() - 6000);
      std::printf("the program's log, its end:\n%s\n", log.c_str());
    }
  }
  // Position of a window in the stacking order, bottom 0; -1 when it is not managed.
  int level(XWindow w) {
    auto s = rig.stacking();
    auto at = std::find(s.begin(), s.end(), w);
    return at == s.end() ? -1 : static_cast<int>(at - s.begin());
  }
  // The stacking order reduced to the windows of `before`: what a raise changes.
  std::vector<XWindow> sameWindows(const std::vector<XWindow>& before) {
    std::vector<XWindow> now;
    for (XWindow w : rig.stacking())
      if (std::find(before.begin(), before.end(), w) != before.end()) now.push_back(w);
    return now;
  }
  // Windows of the program that came up since `known`.
  std::vector<std::pair<XWindow, XRect>> newWindows(const std::set<XWindow>& known) {
    std::vector<std::pair<XWindow, XRect>> out;
    for (const auto& w : rig.viewableWindowsOf(rig.programPid()))
      if (!known.count(w.first)) out.push_back(w);
    return out;
  }
  std::set<XWindow> programWindows() {
    std::set<XWindow> s;
    for (const auto& w : rig.viewableWindowsOf(rig.programPid())) s.insert(w.first);
    return s;
  }
  // Places the witness with its top-left corner at (x, y), as the window manager
  // reports it.
  bool placeWitness(int x, int y, int width, int height) {
    rig.witnessCommand("resize " + std::to_string(width) + " " + std::to_string(height));
    rig.witnessCommand("move " + std::to_string(x) + " " + std::to_string(y));
    EXPECT_TRUE(rig.waitFor(
        [&] {
          XRect g = rig.geometry(rig.witnessWindow());
          return std::abs(g.x - x) < 40 && std::abs(g.y - y) < 40 && std::abs(g.width - width) < 40;
        },
        10))
        << "the witness is at " << rig.geometry(rig.witnessWindow()).x << ", " << rig.geometry(rig.witnessWindow()).y;
    return !::testing::Test::HasFailure();
  }
  // A drag across the witness at root row `y`, as the selection monitor sees one.
  void dragAcross(int x0, int x1, int y) {
    rig.pointerTo(x0, y);
    rig.button(1, true);
    for (int x = x0; x <= x1; x += 10) rig.pointerTo(x, y);
    rig.button(1, false);
  }
  // PRIMARY holds `text`, owned by xclip until the case ends.
  bool selectText(const std::string& text) {
    selection = xsession::Child({"xclip", "-i", "-quiet", "-selection", "primary"}, true, false);
    if (!selection.started()) return false;
    selection.write(text);
    selection.closeStdin();
    // Until xclip owns PRIMARY: read it back, again while another text answers.
    std::unique_ptr<xsession::Child> check;
    return rig.waitFor(
        [&] {
          if (check && check->exited()) {
            if (check->output() == text) return true;
            check.reset();
          }
          if (!check) check = std::make_unique<xsession::Child>(
                          std::vector<std::string>{"xclip", "-o", "-selection", "primary"}, false, true);
          return false;
        },
        10);
  }

  Rig rig;
  XWindow home = 0;
  xsession::Child selection;
};

constexpr uint8_t kAiKeyShort = 0x41;

}  // namespace

TEST_F(Scenario, DefaultOutputModePutsTheTextIntoTheOtherApplication) {
  if (!launch({.outputMode = 0})) return;
  rig.voiceInput("hello from the mouse");
  // The mouse types the paste keystroke it is sent; the witness's focused entry gets the text.
  const bool landed = rig.waitForEntry("first", "hello from the mouse", 15);
  rig.screenshot("default-mode-paste");
  EXPECT_EQ(rig.mouseCommands("paste"), 1u);
  EXPECT_EQ(rig.entryText("second"), "");
  EXPECT_BEHAVIOUR(kControlPaste, landed) << "the focused entry reads \"" << rig.entryText("first") << "\"";
}

TEST_F(Scenario, OutputMode1PutsTheTextIntoTheOtherApplication) {
  if (!launch({.outputMode = 1})) return;
  rig.voiceInput("hello from the computer");
  EXPECT_TRUE(rig.waitForEntry("first", "hello from the computer", 15))
      << "the focused entry reads \"" << rig.entryText("first") << "\"";
  EXPECT_EQ(rig.mouseCommands("paste"), 0u);  // Orvane posts the paste itself
  rig.screenshot("mode-1-paste");
}

TEST_F(Scenario, VoiceInputLeavesTheHomeWindowWhereItIs) {
  if (!launch({.outputMode = 1})) return;
  const auto before = rig.stacking();
  ASSERT_GT(level(rig.witnessWindow()), level(home)) << "the witness starts above the home window";
  rig.voiceInput("nothing jumps");
  ASSERT_TRUE(rig.waitForEntry("first", "nothing jumps", 15));
  rig.screenshot("voice-input-stacking");
  EXPECT_BEHAVIOUR(kNoRestackByVoice, sameWindows(before) == before) << "the voice input restacked the windows";
  EXPECT_BEHAVIOUR(kNoRestackByVoice, rig.activeWindow() == rig.witnessWindow()) << "the active window changed";
}

TEST_F(Scenario, SearchButtonAndPopUpLeaveTheHomeWindowWhereItIs) {
  if (!launch({.wordTranslation = true})) return;
  // The witness below the home window, so nothing here needs the monitor to look
  // through the home window's rectangle.
  const XRect h = rig.geometry(home);
  rig.witnessCommand("resize 600 120");
  rig.witnessCommand("move 0 " + std::to_string(h.y + h.height + 4));
  ASSERT_TRUE(rig.waitFor([&] { return rig.geometry(rig.witnessWindow()).y > h.y + h.height; }, 10))
      << "the witness does not go below the home window";
  const XRect w = rig.geometry(rig.witnessWindow());
  const int row = w.y + w.height - 12;
  ASSERT_FALSE(h.contains(w.x + 20, row)) << "the drag lies beside the home window";
  ASSERT_TRUE(selectText("selected words"));
  const auto before = rig.stacking();
  ASSERT_GT(level(rig.witnessWindow()), level(home));
  const std::set<XWindow> known = programWindows();
  dragAcross(w.x + 20, w.x + w.width - 20, row);
  std::vector<std::pair<XWindow, XRect>> button;
  ASSERT_TRUE(rig.waitFor([&] { return !(button = newWindows(known)).empty(); }, 10)) << "no search button";
  rig.screenshot("search-button-stacking");
  EXPECT_BEHAVIOUR(kNoRestackBySearch, sameWindows(before) == before) << "the search button restacked the windows";

  // A click on the search button brings up the pop-up.
  const XRect b = button.front().second;
  std::set<XWindow> withButton = programWindows();
  rig.pointerTo(b.x + b.width / 2, b.y + b.height / 2);
  rig.button(1, true);
  rig.button(1, false);
  std::vector<std::pair<XWindow, XRect>> popUp;
  ASSERT_TRUE(rig.waitFor([&] { return !(popUp = newWindows(withButton)).empty(); }, 10)) << "no pop-up";
  // Until it is painted: its text shows where it lies.
  const XRect p = popUp.front().second;
  const platform::ui::Bitmap unpainted = rig.screenshot("pop-up-mapped", p);
  // On a loaded machine the first picture may already show it painted (not one flat
  // colour): that counts too.
  EXPECT_TRUE(rig.waitFor([&] {
    const auto now = rig.screenshot("pop-up", p);
    return scenario::changedShare(unpainted, now) > 0.2 || scenario::dominantShare(now) < 0.97;
  }, 10)) << "the pop-up is never painted";
  rig.screenshot("pop-up-stacking");
  EXPECT_BEHAVIOUR(kNoRestackBySearch, level(home) < level(rig.witnessWindow())) << "the pop-up raised the home window above the other application";
}

TEST_F(Scenario, AiKeyRaisesAndActivatesTheHomeWindowWithAPage) {
  if (!launch()) return;
  ASSERT_EQ(rig.activeWindow(), rig.witnessWindow());
  // The home window under the witness, the witness in front.
  const XRect h = rig.geometry(home);
  ASSERT_TRUE(placeWitness(h.x + 100, h.y + 60, 640, 360));
  ASSERT_GT(level(rig.witnessWindow()), level(home));
  rig.pressAndRelease(kAiKeyShort);  // key function 21 by the model's default
  const bool activated = rig.waitFor([&] { return rig.activeWindow() == home; }, 10);
  rig.screenshot("ai-key-raise");
  EXPECT_BEHAVIOUR(kOpenAppRaises, activated) << "the home window is not activated";
  EXPECT_BEHAVIOUR(kOpenAppRaises, level(home) > level(rig.witnessWindow())) << "the home window is not raised";
  // A page a user can act on, not a white window: the home window's content
  // below the witness shows more than one colour (text, buttons).
  const XRect g = rig.geometry(home);
  const XRect w = rig.geometry(rig.witnessWindow());
  const XRect content{g.x, w.y + w.height + 10, g.width, g.y + g.height - (w.y + w.height + 10)};
  ASSERT_GT(content.height, 100);
  double share = 1.0;
  rig.waitFor([&] { return (share = scenario::dominantShare(rig.screenshot("ai-key-home", content), 64)) < 0.995; },
              10);
  EXPECT_BEHAVIOUR(kOpenAppRaises, share < 0.995) << "the home window's page is blank (" << share * 100 << "% one colour)";
}

TEST_F(Scenario, DragSelectionOverTheHomeWindowBringsUpTheSearchButton) {
  if (!launch({.wordTranslation = true})) return;
  const XRect h = rig.geometry(home);
  ASSERT_TRUE(placeWitness(h.x + 200, h.y + 150, 640, 360));
  ASSERT_GT(level(rig.witnessWindow()), level(home));
  ASSERT_TRUE(selectText("selected words"));
  const std::set<XWindow> known = programWindows();
  const XRect w = rig.geometry(rig.witnessWindow());
  const int row = w.y + w.height - 60;
  ASSERT_TRUE(h.contains(w.x + 20, row) && h.contains(w.x + w.width - 20, row)) << "the drag lies over the home window";
  dragAcross(w.x + 20, w.x + w.width - 20, row);
  const bool button = rig.waitFor([&] { return !newWindows(known).empty(); }, 10);
  rig.screenshot("search-button-over-home");
  EXPECT_BEHAVIOUR(kMonitorByXWindow, button)
      << "a drag in the other application over the home window brings up no search button";
}

TEST_F(Scenario, SecondStartHandsOverAndOneVoiceInputIsPastedOnce) {
  if (!launch({.outputMode = 1})) return;
  // The home window closed, as a user leaves it; the program stays.
  rig.closeWindow(home);
  ASSERT_TRUE(rig.waitFor([&] { return rig.homeWindow() == 0; }, 10)) << "the home window does not close";
  ASSERT_FALSE(rig.programExited()) << "closing the home window ended the program";
  xsession::Child second = rig.startProgramAgain();
  ASSERT_TRUE(second.started());
  const bool exited = rig.waitFor([&] { return second.exited(); }, 20);
  const bool shown =
      rig.waitFor([&] { return (home = rig.homeWindow()) != 0 && rig.activeWindow() == home; }, 10);
  rig.screenshot("second-start");
  EXPECT_BEHAVIOUR(kSingleInstance, exited) << "the second start keeps running";
  if (exited) {
    EXPECT_BEHAVIOUR(kSingleInstance, WIFEXITED(second.exitStatus()) && WEXITSTATUS(second.exitStatus()) == 0)
        << "the second start's status " << second.exitStatus();
  }
  EXPECT_BEHAVIOUR(kSingleInstance, shown) << "the first instance does not show its home window";
  // A second start that kept running stays for the voice input: it would take it too.

  rig.witnessCommand("focus first");
  ASSERT_TRUE(rig.waitFor([&] { return rig.activeWindow() == rig.witnessWindow(); }, 10));
  const size_t connections = rig.dictationConnections();
  rig.voiceInput("only once");
  EXPECT_TRUE(rig.waitForEntry("first", "only once", 15)) << "the entry reads \"" << rig.entryText("first") << "\"";
  rig.screenshot("second-start-paste");
  EXPECT_BEHAVIOUR(kSingleInstance, rig.dictationConnections() - connections == 1u)
      << "more than one program took the voice input";
  second.stop();
}

TEST_F(Scenario, RegionOverlayShowsTheScreenWithoutACompositor) {
  if (!launch()) return;
  const XRect witness = rig.geometry(rig.witnessWindow());
  const std::set<XWindow> known = programWindows();
  const platform::ui::Bitmap before = rig.screenshot("before-region-overlay");
  rig.tap(XK_q, XK_Control_L);  // the screen-region translation
  std::vector<std::pair<XWindow, XRect>> overlay;
  ASSERT_TRUE(rig.waitFor(
      [&] {
        for (const auto& w : newWindows(known))
          if (w.second.width >= 1920 && w.second.height >= 1080) return true;
        return false;
      },
      10))
      << "no full-screen overlay";
  // Until the overlay is painted: most of the screen changes, dimmed or black.
  platform::ui::Bitmap shot;
  EXPECT_TRUE(rig.waitFor(
      [&] { return scenario::changedShare(before, shot = rig.screenshot("region-overlay")) > 0.3; }, 10))
      << "the overlay changes nothing on the screen";
  EXPECT_BEHAVIOUR(kOverlayWithoutCompositor, scenario::darkShare(shot) < 0.9) << "the overlay is black";
  // The witness (a light window) can be made out through the overlay.
  const XRect inside{witness.x + 10, witness.y + witness.height / 2, witness.width - 20, witness.height / 2 - 10};
  EXPECT_BEHAVIOUR(kOverlayWithoutCompositor,
                   scenario::darkShare(rig.screenshot("region-overlay-witness", inside), 40) < 0.5)
      << "the other application does not show through the overlay";
  rig.tap(XK_Escape);
}

TEST_F(Scenario, VoiceInputWithNoServiceSetUpSaysSoInThePanel) {
  if (!launch({.dictation = false})) return;
  const std::set<XWindow> known = programWindows();
  rig.pressAndRelease(0x21);  // the voice key, held
  XRect panel;
  EXPECT_BEHAVIOUR(kNotSetUpSaid, rig.waitFor(
                                    [&] {
                                      for (const auto& w : newWindows(known))
                                        if (w.second.width > 200 && w.second.height >= 100) panel = w.second;
                                      return panel.width > 0;
                                    },
                                    10))
      << "no panel came up";
  rig.screenshot("no-service-panel");
  rig.pressAndRelease(0x22);
  EXPECT_EQ(rig.dictationConnections(), 0u);
}
