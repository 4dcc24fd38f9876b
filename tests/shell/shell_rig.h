// The shell tests' common start: the platform, the UI model and every shared
// instance the shell reads, back to their start state.
#pragma once

#include "config/DeviceConfigManger.h"
#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "foundation/WLShellHooks.h"
#include "foundation/WLToastManager.h"
#include "platform/ui/ui.h"
#include "shell/ApplicationManager.h"
#include "shell/HomePageMenuView.h"
#include "shell/HomePageView.h"
#include "shell/HomeViewController.h"
#include "shell/LocalHtmlManager.h"
#include "tests/support/test_env.h"

namespace shellrig {

inline void reset() {
  testenv::resetPlatform();
  platform::ui::resetForTesting();
  WLShellHooks::resetForTesting();
  WLUserInfoData::sharedWLUserInfoData().resetForTesting();
  LanguageManger::sharedLanguageManger().resetForTesting();
  DeviceConfigManger::sharedDeviceConfigManger().resetForTesting();
  WLToastManager::resetForTesting();
  HomePageMenuView::resetForTesting();
  HomeViewController::resetForTesting();
  HomePageViews::maker = nullptr;
  LocalHtmlManager::hasButtonsConfigs = nullptr;
  ApplicationManager::sharedApplicationManager().resetForTesting();
}

}  // namespace shellrig
