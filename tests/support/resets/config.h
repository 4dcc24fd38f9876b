// The shared instances of the config layer, reset after the layers below.
#pragma once

#include "config/CloudFileManager.h"
#include "config/DeviceConfigManger.h"
#include "config/DeviceIdentificationList.h"
#include "config/LanguageManger.h"
#include "config/OlderRunTimeSettings.h"
#include "config/PPHTTPRequest.h"
#include "config/WLHttpRequestManager.h"
#include "config/WLLanguageManager.h"
#include "config/WLUserInfoData.h"
#include "tests/support/resets/foundation.h"

namespace testenv {

inline void resetLayers(UpTo<Layer::config>, Layer from = Layer::platform) {
  resetLayers(upTo::foundation, from);
  if (from > Layer::config) return;
  WLUserInfoData::sharedWLUserInfoData().resetForTesting();
  WLHttpRequestManager::sharedWLHttpRequestManager().resetForTesting();
  PPHTTPRequest::resetForTesting();
  CloudFileManager::resetForTesting();
  DeviceIdentificationList::shared().resetForTesting();
  DeviceConfigManger::sharedDeviceConfigManger().resetForTesting();  // after the store's reset: opens its table
  LanguageManger::sharedLanguageManger().resetForTesting();
  WLLanguageManager::sharedWLLanguageManager().resetForTesting();
  OlderRunTimeSettings::shared().resetForTesting();
}

}  // namespace testenv
