// A link between the firmware update engine and the simulated firmware target,
// a delegate that records what the engine reports, in order, and the simulated
// mouse with its firmware target behind the links.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/BluetoothService.h"
#include "device/OTAManagerTest.h"
#include "device/UsbManager.h"
#include "platform/runloop.h"
#include "tests/support/simfirmware/sim_firmware_plug.h"
#include "tests/support/simfirmware/sim_firmware_target.h"
#include "tests/support/simmouse/simulated_mouse.h"
#include "tests/support/test_env.h"

namespace firmwaretest {

using Bytes = std::vector<uint8_t>;

// Delivers the target's answers to the engine on the main queue, as the links do.
// Over USB each command leaves as one 64-byte report and answers are 64 bytes;
// over Bluetooth LE both keep their length. Stray packets arrive on another
// channel and are counted, not routed: the routes take only the firmware channel.
class SimLink : public OTATransport {
 public:
  SimLink(simfirmware::SimFirmwareTarget& target, bool usb) : target_(target), usb_(usb) {}

  bool isConnected() const override { return connected; }
  bool writeCommand(std::span<const uint8_t> bytes) override {
    if (!connected || failWrites) return false;
    Bytes frame(bytes.begin(), bytes.end());
    if (usb_) {
      if (frame.size() > 64) return false;
      frame.resize(64, 0);
    }
    const auto reply = target_.receive(frame, usb_);
    if (reply.stray) ++strays;
    if (reply.disconnect) connected = false;
    if (reply.answer) {
      Bytes answer = *reply.answer;
      if (usb_ && !answer.empty()) answer.resize(64, 0);
      platform::MainQueue::post([answer] { OTAManagerTest::sharedManager()._handleCharacteristicResponseData(answer); });
    }
    return true;
  }

  bool connected = true;
  bool failWrites = false;
  int strays = 0;

 private:
  simfirmware::SimFirmwareTarget& target_;
  bool usb_;
};

class RecordingDelegate : public OTAManagerTestDelegate {
 public:
  void onOTAUpdateStart(OTAManagerTest&) override { events.push_back("start"); }
  void onOTAUpdateStatusDidChange(OTAManagerTest&, float progress) override {
    progress_.push_back(progress);
    events.push_back("progress");
  }
  void onOTAUpdateStatusCompletion(OTAManagerTest&) override { events.push_back("complete"); }
  void onOTAUpdateStatusFailure(OTAManagerTest&, const platform::Error& error) override {
    errors.push_back(error);
    events.push_back("failure");
  }
  bool ended() const { return !events.empty() && (events.back() == "complete" || events.back() == "failure"); }

  std::vector<std::string> events;
  std::vector<float> progress_;
  std::vector<platform::Error> errors;
};

// An image whose bytes are not all alike, so misplaced chunks show in the checksum.
inline Bytes makeImage(size_t length, uint32_t seed = 1) {
  Bytes out(length);
  uint32_t x = seed * 2654435761u + 12345;
  for (auto& b : out) {
    x = x * 1103515245u + 12345;
    b = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

// Waits (bounded) for the firmware thread's first command, then runs what the
// answers set going.
inline void runFirstStep(const simfirmware::SimFirmwareTarget& target, size_t before = 0) {
  platform::RunLoop::main().runUntil([&] { return target.commandCount() > before; }, 5.0);
  testenv::runUntilIdle();
}

// The simulated mouse on its receiver or in the air, its firmware target (with the
// fault plan) plugged behind it, and the link that takes it, settled.
struct FirmwareRig {
  FirmwareRig(simmouse::Link link, const simmouse::Profile& profile, simfirmware::FaultPlan faultPlan = {})
      : mouse(profile) {
    target.setFaultPlan(std::move(faultPlan));
    if (link == simmouse::Link::usb) {
      usb.emplace(mouse);
      plug.emplace(target, *usb);
      usb->plugIn();
      UsbManager::sharedUsbManager();
    } else {
      ble.emplace(mouse);
      plug.emplace(target, mouse, *ble);
      ble->addToAir();
      BluetoothService::sharedManager();
    }
    testenv::advance(3.0);  // arrival, device information
  }
  // The record's "deviceConnectionMode" for the link.
  int connectionMode() const { return usb ? 1 : 2; }

  simmouse::SimulatedMouse mouse;
  std::optional<simmouse::UsbReceiver> usb;
  std::optional<simmouse::BlePeripheralMouse> ble;
  simfirmware::SimFirmwareTarget target;
  std::optional<simfirmware::FirmwarePlug> plug;
};

}  // namespace firmwaretest
