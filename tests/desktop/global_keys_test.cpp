// The start-up's key monitors on a real X session: keys typed into another client
// open and close the screen-region overlay, and still reach that client.
#include <X11/keysym.h>

#include "platform/desktop/desktop.h"
#include "platform/ui/ui.h"
#include "shell/AppDelegate.h"
#include "tests/desktop/desktop_fixture.h"
#include "translate/ScreenRegionSelector.h"

using namespace platform::ui;

namespace {

class GlobalKeys : public desktoptest::Desktop {
 protected:
  void TearDown() override {
    ScreenRegionSelector::sharedScreenRegionSelector().resetForTesting();
    app.reset();
    Desktop::TearDown();
  }
  std::shared_ptr<AppDelegate> app;
};

}  // namespace

TEST_F(GlobalKeys, ControlShiftQOpensTheOverlayAndShiftEscapeClosesItWhileTheClientKeepsTheKeys) {
  auto& entry = start({xsession::clientProgram(), "entry"});
  ASSERT_TRUE(pump([&] { return entry.hasLine("ready"); }));
  app = std::make_shared<AppDelegate>();
  app->keyboardEnentAndCheckSystemAuthorize();
  auto& selector = ScreenRegionSelector::sharedScreenRegionSelector();
  pointerTo(700, 500);

  key(XK_Control_L, true);
  key(XK_Shift_L, true);
  tap(XK_q);
  key(XK_Shift_L, false);
  key(XK_Control_L, false);
  ASSERT_TRUE(pump([&] { return selector.mainWindow()->isVisible() && isViewable(*selector.mainWindow()); }))
      << "Control+Shift+Q did not open the overlay";
  ASSERT_TRUE(pump([&] { return entry.hasLine("key:Q"); })) << "the client lost Control+Shift+Q";

  key(XK_Shift_R, true);
  tap(XK_Escape);
  key(XK_Shift_R, false);
  ASSERT_TRUE(pump([&] { return !selector.mainWindow()->isVisible() && !isViewable(*selector.mainWindow()); }))
      << "Shift+Escape did not close the overlay";
  ASSERT_TRUE(pump([&] { return entry.hasLine("key:Escape"); })) << "the client lost Shift+Escape";

  // An ordinary key opens nothing.
  tap(XK_q);
  ASSERT_TRUE(pump([&] { return entry.hasLine("key:q"); }));
  pumpFor(0.1);
  EXPECT_FALSE(selector.mainWindow()->isVisible());
}
