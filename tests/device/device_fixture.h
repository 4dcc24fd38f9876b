// Shared fixture of the device-link tests: fresh platform, simulated HID bus and
// Bluetooth LE air installed, links and demultiplexer reset, vendor identifiers in
// the settings, and recording fakes for the dispatcher and the DPI presets.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "config/WLUserInfoData.h"
#include "device/ConnectionDataManager.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "tests/support/resets/device.h"
#include "tests/support/simmouse/receiver_rig.h"
#include "tests/support/simmouse/simulated_mouse.h"
#include "tests/support/test_env.h"

constexpr uint16_t kReceiverVid = 0x1D5A;
constexpr uint16_t kVintaroVid = 0x2B3C;

struct RecordingPresses : PressEventHandling {
  struct Press {
    int32_t code;
    bool isBluetooth;
    bool operator==(const Press&) const = default;
  };
  std::vector<Press> presses;
  bool nextIsBluetooth = false;
  void setIsBluetooth(bool b) override { nextIsBluetooth = b; }
  void pressEventHandle(int32_t code) override { presses.push_back({code, nextIsBluetooth}); }
};

struct RecordingDpi : DpiPresetHandling {
  std::vector<int64_t> types;
  void setMouseDpiArrayWithType(int64_t type) override { types.push_back(type); }
};

struct PcmRecorder {
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<bool> flags;
  ConnectionDataManager::PcmCallBack callback() {
    return [this](const std::vector<uint8_t>& pcm, bool last) {
      chunks.push_back(pcm);
      flags.push_back(last);
    };
  }
  std::vector<uint8_t> all() const {
    std::vector<uint8_t> out;
    for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
  }
};

inline std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

inline int refreshPosts() {
  int n = 0;
  for (const auto& name : platform::NotificationCenter::defaultCenter().postedNames()) n += name == "RefreshViewNotification";
  return n;
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::device);
    rig.emplace(simmouse::ReceiverRig::Options{
        .usb = {{"receiverVendorId", "0x1d5a"}, {"firmwareVendorId", "0x1D5A"}, {"vintaroVendorId", 0x2B3C}},
        .dpi = dpi});
    cdm().setPressEventHandler(presses);
  }
  void TearDown() override {
    rig.reset();
    testenv::resetPlatform();
  }

  static ConnectionDataManager& cdm() { return ConnectionDataManager::sharedConnectionDataManager(); }
  static std::shared_ptr<WLMouseInfoItem> record() { return WLUserInfoData::sharedWLUserInfoData().mouseInfoItem(); }

  std::shared_ptr<RecordingPresses> presses = std::make_shared<RecordingPresses>();
  std::shared_ptr<RecordingDpi> dpi = std::make_shared<RecordingDpi>();
  std::optional<simmouse::ReceiverRig> rig;
};
