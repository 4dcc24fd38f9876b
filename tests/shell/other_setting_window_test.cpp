#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/WLAuthorizeManager.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/ui/ui.h"
#include "shell/AppOtherSettingWindow.h"
#include "shell/LocalHtmlManager.h"
#include "tests/support/resets/shell.h"
#include "tests/support/test_env.h"

using namespace platform::ui;

namespace {
class ShellPages : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::shell);
    LocalHtmlManager::hasButtonsConfigs = nullptr;
  }
  std::string res() { return platform::AppPaths::resources().lexically_normal().string(); }
};
}  // namespace

TEST_F(ShellPages, PageAddresses) {
  struct Case {
    uint64_t page;
    const char* tail;
  };
  const Case cases[] = {
      {1, "/common/index.html#/settings"}, {2, "/common/index.html#/service"},   {3, "/common/index.html#/feedback"},
      {4, "/common/index.html#/favorites"}, {5, "/common/index.html#/permission"}, {6, "/common/index.html#/privacy"},
      {7, "/common/index.html"},            {0, "/orvane_old/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(LocalHtmlManager::deviceUrl(c.page), "file://" + res() + c.tail);
  }
  LocalHtmlManager::hasButtonsConfigs = [] { return true; };
  EXPECT_EQ(LocalHtmlManager::deviceUrl(0), "file://" + res() + "/orvane_new/index.html");
  EXPECT_TRUE(testenv::logContains("device url == file://"));
  EXPECT_EQ(LocalHtmlManager::fileAddress("/a b/文#?.html", "/x"), "file:///a%20b/%E6%96%87%23%3F.html#/x");
}

TEST_F(ShellPages, SecondaryWebWindow) {
  auto controller = std::make_shared<AppOtherSettingWindow>();
  EXPECT_EQ(controller->windowNibName, "AppOtherSettingWindow");
  auto w = controller->window();
  EXPECT_EQ(w->styleMask(), StyleMask::titled | StyleMask::closable);
  EXPECT_EQ(w->title, "");
  EXPECT_EQ(w->contentView()->frame().size, (Size{750, 500}));
  ASSERT_NE(controller->webView, nullptr);
  ASSERT_NE(controller->settingView, nullptr);
  EXPECT_EQ(controller->settingView->superview(), w->contentView().get());
  EXPECT_EQ(controller->webView, controller->settingView->webView());

  controller->showWindow();
  w->setFrameOrigin({0, 0});
  controller->setUrl("file:///x/index.html#/permission");
  EXPECT_EQ(controller->webView->url(), "file:///x/index.html#/permission");
  Rect v = Screen::mainScreen().visibleFrame;
  EXPECT_EQ(w->frame().midX(), v.midX());  // centred again
  EXPECT_TRUE(w->isKeyWindow());

  platform::NotificationCenter::defaultCenter().post(AppOtherSettingWindow::kCloseNotification);
  EXPECT_FALSE(w->isVisible());
}

TEST_F(ShellPages, PermissionPageOpensThroughTheHooks) {
  AppOtherSettingWindow::installFoundationHooks();
  Permissions::setScreenRecordingAllowed(false);
  EXPECT_FALSE(WLAuthorizeManager::checkAllSystemPermission());
  testenv::runUntilIdle();
  auto page = std::dynamic_pointer_cast<AppOtherSettingWindow>(WLAuthorizeManager::sharedWLAuthorizeManager().window());
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->window()->isVisible());
  EXPECT_EQ(page->webView->url(), "file://" + res() + "/common/index.html#/permission");
}
