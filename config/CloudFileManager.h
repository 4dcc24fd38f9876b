// The per-model device configuration kept on the maker's server: release check,
// desk-top configuration (held in WLUserInfoData and written as "device.json" into
// Documents/Download/<model>), and the model's image archive, downloaded and
// unpacked into the same folder. Also the image helpers the catalogue and the
// pages use. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

class CloudFileManager {
 public:
  // The mouse's identity as the device links know it (set by them at start-up).
  struct DeviceIdentity {
    std::string bluetoothUuid;  // BluetoothService::uuid
    uint16_t usbVendorId = 0;   // UsbManager::deviceRef
    uint16_t usbProductId = 0;
  };
  static std::function<DeviceIdentity()> deviceIdentity;

  static void getCloudDeviceDisposition(std::function<void()> completion);
  static void checkProductReleaseStatus(bool flag);
  static void getCloudDeviceConfig();
  static void parseConfigurationFile();
  static void writeDeviceDataToFile();
  static bool checkLocalCloudConfig();
  // Unpacks into the model's folder. Entries with absolute paths, "..", or links are
  // refused; on any refusal or error nothing is changed and the answer is no.
  static bool unzipFileAtPath(const std::string& archivePath);
  static bool unzipFileAtPath(const std::string& archivePath, const std::filesystem::path& destination);

  static std::optional<std::string> getDeviceImageCode();
  static std::vector<std::string> getAllImageNames();
  // The image re-encoded as PNG, Base64 in lines of 64 separated by "\r\n"; empty
  // when the file cannot be read as an image.
  static std::string getTheImagAccordingToThePath(const std::string& path);
  static platform::json getRequestDatas();

  // Documents/Download/<model number>.
  static std::filesystem::path modelFolder();
  // The file name of a "Content-Disposition" value, as sent (filename* preferred).
  static std::string dispositionFileName(const std::string& header);
  // A name the server suggests, reduced to a plain file name; empty when nothing usable is left.
  static std::string sanitizedFileName(const std::string& suggested);

  static void resetForTesting();
};
