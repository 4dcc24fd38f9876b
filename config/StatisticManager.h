// Usage statistics: builds one event and hands it to the home window's page by
// evaluating "sendStatEvent('<name>',<payload>);" in the web view the catalogue
// holds. Nothing goes over the network from here. Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json.h"

class StatisticManager {
 public:
  // 0 login, 1 register, 2 function (the caller's payload), 3 usage, 4 error.
  static void deviceStatisticWtihState(uint64_t state, const std::optional<platform::json>& data);

  static platform::json loginDatas();
  static platform::json commonDatas();
  static platform::json funtionDatas();

  // The version the program reports ("CFBundleShortVersionString").
  static std::string appVersion();
};
