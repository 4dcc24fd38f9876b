// The server's per-model desk-top configuration as records. Each field takes the
// member of the same name; numbers and switches given where a text is expected
// are kept as their text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/json.h"

struct UiSettingModel {
  std::string hiddenSubModuleUi, productDesc1;
  platform::json customMenu = platform::json::array();
  std::string productDesc2, userManual, aiUIMode, hasGuidePage, productName, emailAddress, ledControl, pptMode,
      enableDevicePage, aiThemeColor, deviceImages, mKeyGoogleEngine;
};

struct UserSettingModel {
  std::string backgroundColor, productDesc1, aiThemeColor, productDesc2, downloadUrl, userManual, aiUIMode,
      hasGuidePage, productName, enableAudioSearchAutoDetect, enableDevicePage, emailAddress, deviceImages,
      mKeyGoogleEngine;
};

struct DriverSettingModel {
  std::string titleTextColor, systemListenMode, backgroundColor, mKeyShortClick, displayName, enableTabButtons,
      deviceCreateMode, edition, showHiddenTab, useProxy;
  platform::json searchEngineFilter = platform::json::array();
  platform::json outModeFilter = platform::json::array();
  std::string titleText, device, typingBackColor;
};

struct OthersModel {
  std::string action, key, url, mark;
};

struct UiPagesModel {
  std::string long_functions, short_default, name, short_functions, long_default;
};

struct DeviceTabModel {
  std::string tabId, tabName, hidden, edited, remark, url, mark;
};

class CloudDeviceModel {
 public:
  UiSettingModel uiSetting;
  UserSettingModel userSetting;
  DriverSettingModel driverSetting;
  std::vector<OthersModel> others;
  std::vector<UiPagesModel> uiPages;
  std::vector<DeviceTabModel> deviceTabs;

  // Members of another kind are left empty; a non-object gives an empty model.
  static std::shared_ptr<CloudDeviceModel> fromJson(const platform::json& dictionary);
};
