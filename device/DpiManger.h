// DPI presets: the label list of each of the twelve sensor types, conversion
// between a preset's index and the mouse's register value, and sending a preset over
// the active link. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/DeviceLinkDelegates.h"

class DpiManger : public DpiPresetHandling {
 public:
  static DpiManger& sharedDpiManger();
  // The instance as the demultiplexer's handler (never destroyed).
  static std::shared_ptr<DpiManger> handler();

  // Types 1 to 12; any other type keeps the current list.
  void setMouseDpiArrayWithType(int64_t type) override;
  // The selected list, or type 1's while none is selected.
  std::vector<std::string> getMouseDpiArray() const;
  std::optional<int64_t> getIndexWithDpiString(const std::string& label) const;
  // By the sensor type of the device record at the moment of the call.
  int64_t getIndexWithDpiNum(int64_t value) const;
  int64_t getDpiNumWithIndex(int64_t index) const;
  // Sends the preset's register value: Bluetooth LE in connection mode 2, else USB.
  void setDpiNumByIndex(int64_t index);

  const std::optional<std::vector<std::string>>& dpiArray() const { return dpiArray_; }
  void setDpiArray(std::optional<std::vector<std::string>> list) { dpiArray_ = std::move(list); }

  void resetForTesting() { dpiArray_.reset(); }

 private:
  DpiManger() = default;
  std::optional<std::vector<std::string>> dpiArray_;
};
