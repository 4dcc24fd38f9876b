// Puts a firmware target behind the simulated mouse: over USB on the receiver's
// firmware interface (start report, 64-byte commands and answers), over Bluetooth
// LE on the firmware service (writes to FF01, answers as FF02 notifications).
// Stray packets go out on the mouse's own channel (the command interface, the
// notify characteristic); a disconnection unplugs the receiver or drops the link.
#pragma once

#include "tests/support/simfirmware/sim_firmware_target.h"
#include "tests/support/simmouse/simulated_mouse.h"

namespace simfirmware {

constexpr const char* kFirmwareServiceUuid = "02F00000-0000-0000-0000-00000000FF00";
constexpr const char* kFirmwareWriteUuid = "02F00000-0000-0000-0000-00000000FF01";
constexpr const char* kFirmwareReadUuid = "02F00000-0000-0000-0000-00000000FF02";

// The profile with the firmware service added; `writeProperties` are those of the
// write characteristic.
simmouse::Profile withFirmwareService(simmouse::Profile profile,
                                      uint8_t writeProperties = platform::kBlePropertyWrite);

class FirmwarePlug {
 public:
  FirmwarePlug(SimFirmwareTarget& target, simmouse::UsbReceiver& receiver);
  FirmwarePlug(SimFirmwareTarget& target, simmouse::SimulatedMouse& mouse, simmouse::BlePeripheralMouse& ble);
  ~FirmwarePlug();
  FirmwarePlug(const FirmwarePlug&) = delete;
  FirmwarePlug& operator=(const FirmwarePlug&) = delete;

  // USB start reports received.
  int startReports() const { return startReports_; }
  // Whether the receiver answers the start report (a mouse without firmware mode).
  bool answersStart = true;

 private:
  void deliver(const SimFirmwareTarget::Reply& reply);

  SimFirmwareTarget& target_;
  simmouse::UsbReceiver* receiver_ = nullptr;
  simmouse::SimulatedMouse* mouse_ = nullptr;
  simmouse::BlePeripheralMouse* ble_ = nullptr;
  int startReports_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace simfirmware
