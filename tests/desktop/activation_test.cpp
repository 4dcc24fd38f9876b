// Going back to the application that was in front before the translation pop-up:
// the window manager activates it, the model hears of it from the active window.
#include <X11/keysym.h>

#include "platform/desktop/desktop.h"
#include "platform/ui/ui.h"
#include "tests/desktop/desktop_fixture.h"
#include "translate/Configuration.h"
#include "translate/TranslateWindowController.h"

using namespace platform::ui;

namespace {

class Activation : public desktoptest::Desktop {
 protected:
  void TearDown() override {
    TranslateWindowController::shared().resetForTesting();
    Desktop::TearDown();
  }
  xsession::Child& client(const char* mode) {
    auto& c = start({xsession::clientProgram(), mode});
    EXPECT_TRUE(pump([&] { return c.hasLine("ready"); })) << mode << " client not ready";
    return c;
  }
  bool frontIs(const xsession::Child& c) {
    return pump([&] { return Workspace::shared().frontmostApplication().processIdentifier == c.pid(); });
  }
};

}  // namespace

TEST_F(Activation, ThePreviousApplicationComesBackAfterTheTypingEntry) {
  auto& editor = client("entry");
  ASSERT_TRUE(frontIs(editor));
  pointerTo(900, 400);
  auto& controller = TranslateWindowController::shared();
  controller.inputTranslate();
  platform::desktop::sync();
  ASSERT_TRUE(controller.lastFrontmostApplication());
  EXPECT_EQ(controller.lastFrontmostApplication()->processIdentifier, editor.pid());
  ASSERT_TRUE(pump([&] { return isViewable(*controller.window()); }));
  // Another application takes the front meanwhile.
  auto& other = client("pattern");
  ASSERT_TRUE(frontIs(other));

  controller.activeLastFrontmostApplication();
  EXPECT_TRUE(frontIs(editor)) << "the window manager did not activate the editor";
  EXPECT_FALSE(controller.lastFrontmostApplication());
  // Its keyboard is back: a key typed now reaches it.
  tap(XK_b);
  EXPECT_TRUE(pump([&] { return editor.hasLine("key:b"); }));
}

TEST_F(Activation, AnApplicationThatQuitIsNotAsked) {
  auto& editor = client("entry");
  ASSERT_TRUE(frontIs(editor));
  const auto app = Workspace::shared().frontmostApplication();
  EXPECT_FALSE(Workspace::shared().isTerminated(app));
  editor.stop();
  ASSERT_TRUE(pump([&] { return editor.exited(); }));
  EXPECT_TRUE(Workspace::shared().isTerminated(app));
  EXPECT_FALSE(Workspace::shared().activateApplication(app));
  EXPECT_TRUE(Workspace::shared().activatedApplications().empty());
}
