// One home tab, one row of "FMDBDeviceAiConfigKey".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/HRBSqliteTool.h"

struct DeviceConfigModel {
  int64_t deviceNumer = 0;
  std::optional<std::string> tabName;
  std::optional<std::string> tabCode;
  std::optional<std::string> url;
  std::optional<std::string> remark;
  std::optional<std::string> tabId;
  int64_t edited = 0;
  int64_t hidden = 0;
  std::optional<std::string> other;
  std::optional<std::string> encryptParam;

  static const std::vector<HRBProperty<DeviceConfigModel>>& hrbProperties();
  bool operator==(const DeviceConfigModel&) const = default;
};
