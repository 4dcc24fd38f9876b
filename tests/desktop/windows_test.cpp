// Model windows mirrored as real X windows: placed where the model computes, painted
// from the view tree, and fed with the clicks and keys a user gives them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "foundation/WLToastManager.h"
#include "platform/desktop/desktop.h"
#include "platform/ui/ui.h"
#include "tests/desktop/desktop_fixture.h"
#include "tests/support/resets/voice.h"
#include "tests/support/test_env.h"
#include "voice/SpeechParsingManager.h"
#include "voice/WLSpeechViewShow.h"

#include <X11/keysym.h>

using namespace platform::ui;
using desktoptest::countNear;
using desktoptest::Rgb;
using desktoptest::XRect;

namespace {

class Windows : public desktoptest::Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    testenv::resetLayers(testenv::upTo::voice, testenv::Layer::foundation);
  }
  // Waits until the server has the window where the model puts it (bounded generously:
  // the first paint under the sanitizers on a loaded machine takes seconds).
  void expectPlaced(const Window& w) {
    const XRect want = expectedGeometry(w);
    EXPECT_TRUE(pump([&] { return serverGeometry(w) == want; }, 20))
        << "server " << serverGeometry(w) << ", model " << want;
  }
  // The region's pixels once its text is on the screen: strokes of the ink colour on
  // a region mostly of the background colour.
  void expectText(const XRect& r, const std::string& name, Rgb ink, Rgb background, const Window* w = nullptr) {
    Bitmap b;
    auto shows = [&] {
      const int area = b.pixelsWide * b.pixelsHigh;
      const int inked = countNear(b, ink, 60), bare = countNear(b, background, 8);
      return inked > 20 && inked < area / 2 && bare > area / 3;
    };
    pump([&] {
      b = screenshot(r, name);
      return shows();
    }, 20);
    const Rgb mid = b.pixelsWide ? desktoptest::rgbAt(b, b.pixelsWide / 2, b.pixelsHigh / 2) : Rgb{};
    EXPECT_TRUE(shows()) << name << ": " << countNear(b, ink, 60) << " ink and " << countNear(b, background, 8)
                         << " background pixels of " << b.pixelsWide * b.pixelsHigh << "; middle " << mid.r << ","
                         << mid.g << "," << mid.b << "; paints " << (w ? platform::desktop::paintCount(w) : -1)
                         << (w && isViewable(*w) ? ", viewable" : ", not viewable");
  }
};

}  // namespace

TEST_F(Windows, ToastOverlayAndPanelAppearWhereTheModelPlacesThemWithTheirContent) {
  // The toast: white text on black at 0.8 in the middle of the screen.
  WLToastManager::sharedWLToastManager().showText("完成 done", 3);
  auto toast = WLToastManager::sharedWLToastManager().window();
  expectPlaced(*toast);
  const XRect toastRect = expectedGeometry(*toast);
  // Black at 0.8 over nothing (no compositor) shows black.
  expectText(toastRect, "toast", {255, 255, 255}, {0, 0, 0}, toast.get());
  // A longer text: the X window grows with the model's and shows the wrapped lines.
  WLToastManager::sharedWLToastManager().showText("The change takes effect after a restart. Restart now?", 3);
  expectPlaced(*toast);
  EXPECT_GT(expectedGeometry(*toast).width, toastRect.width);
  const XRect longRect = expectedGeometry(*toast);
  expectText({longRect.x + 240, longRect.y, longRect.width - 240, longRect.height}, "toast-long-right", {255, 255, 255},
             {0, 0, 0}, toast.get());  // painted past the first toast's width
  screenshot(longRect, "toast-long");

  // The speech overlay: its prompt in white on #292929, at the lower right.
  auto& overlay = WLSpeechViewShow::sharedWLSpeechViewShow();
  overlay.showSpeechView(1);
  auto overlayWindow = overlay.speechWindow();
  ASSERT_FALSE(overlay.tipTextView()->stringValue.empty());
  expectPlaced(*overlayWindow);
  expectText(rootRectOf(*overlay.tipTextView()), "overlay-prompt", {255, 255, 255}, {0x29, 0x29, 0x29});
  screenshot(expectedGeometry(*overlayWindow), "overlay");

  // The result panel with partial text, white on its dark background.
  auto& panel = SpeechParsingManager::sharedSpeechParsingManager();
  panel.showWindow(1, false);
  panel.setRpdText("你好世界 hello world");
  auto panelWindow = panel.window();
  expectPlaced(*panelWindow);
  ASSERT_NE(panel.textView->window(), nullptr);
  expectText(rootRectOf(*panel.textView), "panel-text", {255, 255, 255}, {0x29, 0x29, 0x29}, panelWindow.get());
  screenshot(expectedGeometry(*panelWindow), "panel");

  // Ordered out: the mirrors go.
  WLToastManager::sharedWLToastManager().hidden();
  platform::desktop::sync();
  EXPECT_EQ(platform::desktop::xWindowOf(toast.get()), 0u);
  EXPECT_NE(platform::desktop::xWindowOf(panelWindow.get()), 0u);
}

TEST_F(Windows, AModelChangeRepaintsOnlyItsWindow) {
  WLToastManager::sharedWLToastManager().showText("one", 3);
  auto toast = WLToastManager::sharedWLToastManager().window();
  auto& overlay = WLSpeechViewShow::sharedWLSpeechViewShow();
  overlay.showSpeechView(1);
  auto overlayWindow = overlay.speechWindow();
  ASSERT_TRUE(pump([&] {
    return platform::desktop::paintCount(toast.get()) > 0 && platform::desktop::paintCount(overlayWindow.get()) > 0;
  }));
  pumpFor(0.2);
  const int toastPaints = platform::desktop::paintCount(toast.get());
  const int overlayPaints = platform::desktop::paintCount(overlayWindow.get());
  WLToastManager::sharedWLToastManager().showText("two", 3);
  ASSERT_TRUE(pump([&] { return platform::desktop::paintCount(toast.get()) > toastPaints; }));
  pumpFor(0.2);
  EXPECT_EQ(platform::desktop::paintCount(overlayWindow.get()), overlayPaints);
  // Nothing changed: nothing is painted.
  const int settled = platform::desktop::paintCount(toast.get());
  pumpFor(0.2);
  EXPECT_EQ(platform::desktop::paintCount(toast.get()), settled);
}

TEST_F(Windows, WindowsPaintWhileEveryWaitIterationIsSlow) {
  // A loaded machine: each turn of the wait takes longer than its wake-up tick.
  auto slow = [](const std::function<bool()>& pred) {
    return [pred] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(15);
      while (std::chrono::steady_clock::now() < until) {
      }
      return pred();
    };
  };
  WLToastManager::sharedWLToastManager().showText("slow", 3);
  auto toast = WLToastManager::sharedWLToastManager().window();
  EXPECT_TRUE(pump(slow([&] { return platform::desktop::paintCount(toast.get()) > 0; }), 10));
  const int before = platform::desktop::paintCount(toast.get());
  WLToastManager::sharedWLToastManager().showText("slower", 3);
  EXPECT_TRUE(pump(slow([&] { return platform::desktop::paintCount(toast.get()) > before; }), 10));
}

TEST_F(Windows, ClicksAndTypedTextInAMirroredWindowReachTheModel) {
  auto window = std::make_shared<Window>(Rect{300, 500, 320, 128}, StyleMask::titled);
  auto field = std::make_shared<TextField>(Rect{10, 60, 300, 30});
  auto ok = Button::withTitle("OK");
  ok->setFrame({10, 10, 100, 30});
  int returns = 0;
  field->action = [&](Control&) { ++returns; };
  window->contentView()->addSubview(field);
  window->contentView()->addSubview(ok);
  Application::shared().activateIgnoringOtherApps(true);
  window->makeKeyAndOrderFront();
  window->makeFirstResponder(field.get());
  platform::desktop::sync();
  ASSERT_TRUE(pump([&] { return hasFocus(*window); })) << "the key window did not get the keyboard";

  // The window manager decorates a titled window: find the content through the server.
  const XRect content = settledGeometry(*window);  // our X window is the content
  ASSERT_EQ(content.width, 320);
  pointerTo(content.x + 60, content.y + content.height - 25);  // the button's middle
  button(1, true);
  button(1, false);
  ASSERT_TRUE(pump([&] { return ok->clicks == 1; })) << "the click did not reach the button";

  tap(XK_a);
  tap(XK_b, XK_Shift_L);
  ASSERT_TRUE(pump([&] { return field->stringValue == "aB"; })) << "typed: " << field->stringValue;
  tap(XK_BackSpace);
  ASSERT_TRUE(pump([&] { return field->stringValue == "a"; })) << "typed: " << field->stringValue;
  tap(XK_Return);
  ASSERT_TRUE(pump([&] { return returns == 1; }));
}

TEST_F(Windows, AnImageButtonWithoutATitleShowsItsImage) {
  // Toolbar buttons set an image and leave the image position at its default.
  Bitmap red(20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) red.setPixel(x, y, Color::rgba(1, 0, 0));
  auto image = std::make_shared<Image>(Size{20, 20});
  image->addRepresentation(red);
  auto window = std::make_shared<Window>(Rect{300, 300, 120, 60}, StyleMask::borderless);
  auto plain = std::make_shared<Button>(Rect{10, 10, 40, 40});
  plain->bordered = false;
  plain->image = image;
  auto titled = Button::withTitle("T");
  titled->setFrame({70, 10, 40, 40});
  titled->bordered = false;
  titled->image = image;  // a titled button keeps its default: no image
  window->contentView()->addSubview(plain);
  window->contentView()->addSubview(titled);
  window->orderFront();
  expectPlaced(*window);
  const XRect at = expectedGeometry(*window);
  Bitmap b;
  EXPECT_TRUE(pump([&] {
    b = screenshot(at, "image-button");
    return countNear(b, {255, 0, 0}, 20) >= 300;
  }, 20)) << countNear(b, {255, 0, 0}, 20) << " red pixels";
  // Only the untitled button's 20 x 20.
  EXPECT_LE(countNear(b, {255, 0, 0}, 20), 420);
}
