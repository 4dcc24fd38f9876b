// The two lists the device links need before any mouse is known: the USB identities
// of every model with a description ("identification" entries of each
// "DeviceConfigs/<model>/device.json"), and the fixed Bluetooth LE service and
// characteristic identifiers. The configuration catalogue answers `pidList` and
// `uuidList` from here. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

class DeviceIdentificationList {
 public:
  static DeviceIdentificationList& shared();

  // Appends the identities of every description in the folder; a second call
  // appends them again.
  void getAllDeviceConfigDatas(const std::string& path);

  // Every "identification" entry with a "pid" member, all members kept; only
  // appended to.
  const std::vector<platform::json>& pidList() const { return pidList_; }

  // A new list of the ten identifier texts, lower case, in table order.
  static std::vector<std::string> uuidList();

  // Reads an entry's "vid" or "pid" text as base 16 (optional "0x"). Absent when
  // the member is not text, holds no hex digits or does not fit 16 bits.
  static std::optional<uint16_t> hexIdentifier(const platform::json& entry, const char* key);
  // The entry names the pair; entries without both texts match nothing.
  static bool entryMatches(const platform::json& entry, uint16_t vendorId, uint16_t productId);
  // The "model" member by integer value (number or text).
  static std::optional<int64_t> entryModel(const platform::json& entry);
  // The text form of "rawdata" is exactly "1".
  static bool entrySendsRawAudio(const platform::json& entry);

  void resetForTesting() { pidList_.clear(); }

 private:
  DeviceIdentificationList() = default;
  std::vector<platform::json> pidList_;
};
