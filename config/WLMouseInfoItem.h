// The one record of the connected mouse. The device links fill it from reports;
// every subsystem reads it. Seven fields are also kept in the user defaults so their
// last values outlive the record and the process.
#pragma once

#include <cstdint>
#include <string>

#include "platform/json.h"

class WLMouseInfoItem {
 public:
  // 0 none, 1 USB receiver, 2 Bluetooth LE, 3 both.
  int64_t deviceConnectionMode() const { return deviceConnectionMode_; }
  void setDeviceConnectionMode(int64_t v) { deviceConnectionMode_ = v; }

  bool mousePowerOFF() const { return mousePowerOFF_; }
  void setMousePowerOFF(bool v) { mousePowerOFF_ = v; }

  // The long-press URL switch.
  bool isOpenDownUrl() const { return isOpenDownUrl_; }
  void setIsOpenDownUrl(bool v) { isOpenDownUrl_ = v; }

  // Stored: the getters answer the stored value only.
  uint16_t vid() const;
  void setVid(uint16_t v);
  uint16_t pid() const;
  void setPid(uint16_t v);

  // The serial text; the device identifier sent to the servers. Empty = absent.
  const std::string& sn() const { return sn_; }
  void setSn(const std::string& v) { sn_ = v; }

  const std::string& productURL() const { return productURL_; }
  void setProductURL(const std::string& v) { productURL_ = v; }

  // Device family of a USB mouse: 1 speech from the computer's input, 6 voice audio
  // in the mouse's reports (3, 4, 5 known to the command frames).
  int64_t devieType() const;
  void setDevieType(int64_t v);

  // Optical sensor type; selects the DPI presets. 2 when nothing was ever stored.
  int64_t type() const;
  void setType(int64_t v);

  // Model number; 205 for the Vintaro line.
  int64_t deviceNum() const { return deviceNum_; }
  void setDeviceNum(int64_t v) { deviceNum_ = v; }

  int64_t dpi() const;
  void setDpi(int64_t v);

  int64_t led() const;
  void setLed(int64_t v);

  // Battery percent.
  double power() const;
  void setPower(double v);

  // Firmware version as decimal text. Empty = absent.
  const std::string& softwareVersion() const { return softwareVersion_; }
  void setSoftwareVersion(const std::string& v) { softwareVersion_ = v; }

  // Null = absent.
  const platform::json& otaUpdateDic() const { return otaUpdateDic_; }
  void setOtaUpdateDic(const platform::json& v) { otaUpdateDic_ = v; }

  // Firmware entries of the update list ("Desc", "VersionCode", "DownloadURL").
  // Null = absent.
  const platform::json& otaList() const { return otaList_; }
  void setOtaList(const platform::json& v) { otaList_ = v; }

  uint64_t dualModeDeviceType() const { return dualModeDeviceType_; }
  void setDualModeDeviceType(uint64_t v) { dualModeDeviceType_ = v; }

  static constexpr const char* kVidKey = "WL_Pelta_Vid_Key";
  static constexpr const char* kPidKey = "WL_Pelta_Pid_Key";
  static constexpr const char* kDevieTypeKey = "WL_Pelta_DevieType_Key";
  static constexpr const char* kTypeKey = "WL_Pelta_Type_Key";
  static constexpr const char* kDpiKey = "WL_Pelta_Dpi_Key";
  static constexpr const char* kLedKey = "WL_Pelta_Led_Key";
  static constexpr const char* kPowerKey = "WL_Pelta_Power_Key";

 private:
  int64_t deviceConnectionMode_ = 0;
  bool mousePowerOFF_ = false;
  bool isOpenDownUrl_ = false;
  uint16_t vid_ = 0;
  uint16_t pid_ = 0;
  std::string sn_;
  std::string productURL_;
  int64_t devieType_ = 0;
  int64_t type_ = 0;
  int64_t deviceNum_ = 0;
  int64_t dpi_ = 0;
  int64_t led_ = 0;
  double power_ = 0;
  std::string softwareVersion_;
  platform::json otaUpdateDic_;
  platform::json otaList_;
  uint64_t dualModeDeviceType_ = 0;
};
