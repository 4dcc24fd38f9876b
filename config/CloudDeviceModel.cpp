#include "config/CloudDeviceModel.h"

using platform::json;

namespace {

std::string text(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_boolean()) return it->get<bool>() ? "1" : "0";
  if (it->is_number()) return it->dump();
  return {};
}

json list(const json& object, const char* key) {
  const json* a = platform::jsonArray(object, key);
  return a ? *a : json::array();
}

template <typename T, typename F>
std::vector<T> records(const json& object, const char* key, F make) {
  std::vector<T> out;
  if (const json* a = platform::jsonArray(object, key))
    for (const auto& item : *a)
      if (item.is_object()) out.push_back(make(item));
  return out;
}

}  // namespace

std::shared_ptr<CloudDeviceModel> CloudDeviceModel::fromJson(const json& d) {
  auto m = std::make_shared<CloudDeviceModel>();
  if (!d.is_object()) return m;
  static const json kEmpty = json::object();
  const json* ui = platform::jsonObject(d, "uiSetting");
  const json& u = ui ? *ui : kEmpty;
  m->uiSetting = UiSettingModel{text(u, "hiddenSubModuleUi"), text(u, "productDesc1"), list(u, "customMenu"),
                                text(u, "productDesc2"),      text(u, "userManual"),   text(u, "aiUIMode"),
                                text(u, "hasGuidePage"),      text(u, "productName"),  text(u, "emailAddress"),
                                text(u, "ledControl"),        text(u, "pptMode"),      text(u, "enableDevicePage"),
                                text(u, "aiThemeColor"),      text(u, "deviceImages"), text(u, "mKeyGoogleEngine")};
  const json* us = platform::jsonObject(d, "userSetting");
  const json& s = us ? *us : kEmpty;
  m->userSetting = UserSettingModel{text(s, "backgroundColor"), text(s, "productDesc1"), text(s, "aiThemeColor"),
                                    text(s, "productDesc2"),    text(s, "downloadUrl"),  text(s, "userManual"),
                                    text(s, "aiUIMode"),        text(s, "hasGuidePage"), text(s, "productName"),
                                    text(s, "enableAudioSearchAutoDetect"),              text(s, "enableDevicePage"),
                                    text(s, "emailAddress"),    text(s, "deviceImages"), text(s, "mKeyGoogleEngine")};
  const json* ds = platform::jsonObject(d, "driverSetting");
  const json& v = ds ? *ds : kEmpty;
  m->driverSetting = DriverSettingModel{text(v, "titleTextColor"),   text(v, "systemListenMode"),
                                        text(v, "backgroundColor"),  text(v, "mKeyShortClick"),
                                        text(v, "displayName"),      text(v, "enableTabButtons"),
                                        text(v, "deviceCreateMode"), text(v, "edition"),
                                        text(v, "showHiddenTab"),    text(v, "useProxy"),
                                        list(v, "searchEngineFilter"), list(v, "outModeFilter"),
                                        text(v, "titleText"),        text(v, "device"),
                                        text(v, "typingBackColor")};
  m->others = records<OthersModel>(d, "others", [](const json& o) {
    return OthersModel{text(o, "action"), text(o, "key"), text(o, "url"), text(o, "mark")};
  });
  m->uiPages = records<UiPagesModel>(d, "uiPages", [](const json& o) {
    return UiPagesModel{text(o, "long_functions"), text(o, "short_default"), text(o, "name"),
                        text(o, "short_functions"), text(o, "long_default")};
  });
  m->deviceTabs = records<DeviceTabModel>(d, "deviceTabs", [](const json& o) {
    return DeviceTabModel{text(o, "tabId"),  text(o, "tabName"), text(o, "hidden"), text(o, "edited"),
                          text(o, "remark"), text(o, "url"),     text(o, "mark")};
  });
  return m;
}
