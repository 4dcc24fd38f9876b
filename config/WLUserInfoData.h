// Process-wide run-time state: the connected-device record, the device token, the
// client address, reachability, the log file path and the server's device
// configuration. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/WLMouseInfoItem.h"
#include "platform/json.h"
#include "platform/log.h"

class CloudDeviceModel;

class WLUserInfoData {
 public:
  static WLUserInfoData& sharedWLUserInfoData();

  // Never empty: with no record held, a new empty one is made and held.
  std::shared_ptr<WLMouseInfoItem> mouseInfoItem();
  // nullptr drops the record; the next read makes a new one.
  void setMouseInfoItem(std::shared_ptr<WLMouseInfoItem> item);

  const std::string& userToken() const { return userToken_; }
  void setUserToken(const std::string& v) { userToken_ = v; }

  const std::string& ipAddress() const { return ipAddress_; }
  void setIpAddress(const std::string& v) { ipAddress_ = v; }

  // -1 not determined, 0 none, 1 cellular, 2 Wi-Fi.
  int64_t netStatus() const { return netStatus_; }
  void setNetStatus(int64_t v) { netStatus_ = v; }

  // The log file of this start: the one set, else the one start-up's redirection made.
  std::string logFilepath() const { return logFilepath_.empty() ? platform::log::filePath() : logFilepath_; }
  void setLogFilepath(const std::string& v) { logFilepath_ = v; }

  // Null = absent.
  const platform::json& deviceConfig() const { return deviceConfig_; }
  void setDeviceConfig(const platform::json& v) { deviceConfig_ = v; }

  std::shared_ptr<CloudDeviceModel> deviceModel() const { return deviceModel_; }
  void setDeviceModel(std::shared_ptr<CloudDeviceModel> v) { deviceModel_ = std::move(v); }

  void resetForTesting();

 private:
  WLUserInfoData() = default;
  std::shared_ptr<WLMouseInfoItem> mouseInfoItem_;
  std::string userToken_;
  std::string ipAddress_;
  int64_t netStatus_ = 0;
  std::string logFilepath_;
  platform::json deviceConfig_;
  std::shared_ptr<CloudDeviceModel> deviceModel_;
};
