// The shared instances of the shell layer, reset after the layers below.
#pragma once

#include "shell/ApplicationManager.h"
#include "shell/CheckVersionHelper.h"
#include "shell/HomePageMenuView.h"
#include "shell/HomeViewController.h"
#include "tests/support/resets/translate.h"

namespace testenv {

inline void resetLayers(UpTo<Layer::shell>, Layer from = Layer::platform) {
  resetLayers(upTo::translate, from);
  if (from > Layer::shell) return;
  ApplicationManager::sharedApplicationManager().resetForTesting();  // opens the keywords' table
  HomeViewController::resetForTesting();
  HomePageMenuView::resetForTesting();
  CheckVersionHelper::sharedInstance().resetForTesting();
}

}  // namespace testenv
