#include "translate/TranslateFeatures.h"

#include "foundation/WLAuthorizeManager.h"
#include "platform/ui/screen.h"
#include "translate/ScreenRegionSelector.h"

void TranslateFeatures::showScreenRegionSelector() {
  if (!WLAuthorizeManager::checkSystemPermission(4)) WLAuthorizeManager::openAuthWebView();
  ScreenRegionSelector::sharedScreenRegionSelector().show();
}
