// One rig for the shell tests: fresh platform, UI model, stores and shared
// instances, the source resources, a page player on a hosted page view.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "device/MKeyManager.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/ui/ui.h"
#include "platform/user_defaults.h"
#include "shell/ApplicationManager.h"
#include "shell/HomeContentView.h"
#include "shell/LocalHtmlManager.h"
#include "shell/SendEmailManager.h"
#include "tests/support/pageplayer/page_player.h"
#include "tests/support/resets/shell.h"
#include "tests/support/test_env.h"

namespace shelltest {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::setLanguage("en_US.UTF-8");
    testenv::resetLayers(testenv::upTo::shell);
    LocalHtmlManager::hasButtonsConfigs = nullptr;
    SendEmailManager::timeoutSeconds = 30;
    SendEmailManager::onFinishedForTesting = nullptr;
    work_ = testenv::home() / "work" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(work_);
    std::filesystem::create_directories(work_);
  }

  void TearDown() override {
    player_.reset();
    view_.reset();
    platform::RunLoop::main().runUntilIdle();
  }

  ApplicationManager& router() { return ApplicationManager::sharedApplicationManager(); }
  LanguageManger& prefs() { return LanguageManger::sharedLanguageManger(); }
  MKeyManager& keys() { return MKeyManager::sharedMKeyManager(); }
  platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
  std::shared_ptr<WLMouseInfoItem> record() { return WLUserInfoData::sharedWLUserInfoData().mouseInfoItem(); }
  std::vector<std::string> posted() { return platform::NotificationCenter::defaultCenter().postedNames(); }
  bool wasPosted(const std::string& name) {
    auto p = posted();
    return std::find(p.begin(), p.end(), name) != p.end();
  }

  // A hosted page view showing a local page, with the page player on its web view.
  pageplayer::PagePlayer& page(uint64_t number = 1) {
    view_ = HomeContentView::make(platform::ui::Rect{0, 0, 800, 600});
    player_ = std::make_unique<pageplayer::PagePlayer>(view_->webView());
    view_->webView()->load(LocalHtmlManager::deviceUrl(number));
    testenv::runUntilIdle();
    return *player_;
  }
  // The reply data of a request asked through the page.
  platform::json ask(const std::string& request) {
    if (!player_) page();
    auto r = player_->ask(request);
    EXPECT_TRUE(r.has_value()) << request;
    return r ? r->data : platform::json();
  }

  std::filesystem::path work_;
  std::shared_ptr<HomeContentView> view_;
  std::unique_ptr<pageplayer::PagePlayer> player_;
};

}  // namespace shelltest
