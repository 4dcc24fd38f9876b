#include "config/StatisticManager.h"

#include "config/DeviceConfigManger.h"
#include "config/WLUserInfoData.h"
#include "foundation/StringExt.h"
#include "platform/log.h"

#ifndef ORVANE_VERSION_STRING
#define ORVANE_VERSION_STRING "0.0.0"
#endif

using platform::json;

namespace {

// Text from a device may not be valid UTF-8: such bytes are replaced, never thrown on.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string modelText() { return std::to_string(WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->deviceNum()); }
std::string serial() { return WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->sn(); }

}  // namespace

std::string StatisticManager::appVersion() { return ORVANE_VERSION_STRING; }

json StatisticManager::loginDatas() {
  return {
      {"marlo_stat_logintype", "device"},
      {"marlo_stat_model", modelText()},
      {"marlo_stat_devicetype", "mouse"},
      {"marlo_stat_apptype", "orvane"},
      {"marlo_data_devicesn", serial()},
      {"marlo_data_time", StringExt::wl_getCurrentDateString()},
      {"marlo_data_userid", serial()},
      {"marlo_stat_os", "OS X"},
      {"marlo_stat_version", appVersion()},
      {"marlo_stat_os_datawith", "64"},
      {"marlo_stat_cpuarch", "64"},
      {"marlo_data_location", WLUserInfoData::sharedWLUserInfoData().ipAddress()},
      {"marlo_stat_productcode", "v8"},
      {"marlo_stat_productname", DeviceConfigManger::sharedDeviceConfigManger().getDisplayName().value_or("")},
      {"marlo_event_name", "marlo_event_login"},
  };
}

json StatisticManager::commonDatas() {
  return {
      {"marlo_stat_model", modelText()},
      {"marlo_stat_devicetype", "mouse"},
      {"marlo_stat_apptype", "orvane"},
      {"marlo_data_devicesn", serial()},
      {"marlo_data_time", StringExt::wl_getCurrentDateString()},
      {"marlo_data_userid", ""},
  };
}

json StatisticManager::funtionDatas() {
  return {
      {"marlo_stat_function", "device"}, {"marlo_data_start", "OS X"}, {"marlo_data_end", appVersion()},
      {"marlo_data_duration", "64"},     {"marlo_data_context", "64"},
  };
}

void StatisticManager::deviceStatisticWtihState(uint64_t state, const std::optional<json>& data) {
  static const char* kNames[] = {"marlo_event_login", "marlo_event_register", "marlo_event_function",
                                 "marlo_event_usage", "marlo_event_error"};
  if (state > 4) {
    WL_LOG("事件统计：unknown state %llu, nothing sent", static_cast<unsigned long long>(state));
    return;
  }
  const std::string name = kNames[state];
  json payload = json::object();
  if (state == 2) {
    if (data && data->is_object()) payload = *data;
  } else {
    payload = loginDatas();
  }
  WL_LOG("事件统计：%s - %s", name.c_str(), compact(payload).c_str());
  const json common = commonDatas();
  for (auto& [key, value] : common.items()) payload[key] = value;
  // The name is one of the fixed texts above; the payload is a JSON literal, which
  // quotes and escapes every value it carries.
  const std::string script = "sendStatEvent('" + name + "'," + compact(payload) + ");";
  auto view = DeviceConfigManger::sharedDeviceConfigManger().webView();
  if (!view) return;
  view->evaluateJavaScript(script, [script](const std::optional<platform::Error>& error) {
    if (error) WL_LOG("static error === %s,%s", error->message.c_str(), script.c_str());
  });
}
