#include "tests/support/simfirmware/sim_firmware_plug.h"

#include "platform/runloop.h"

namespace simfirmware {

simmouse::Profile withFirmwareService(simmouse::Profile profile, uint8_t writeProperties) {
  profile.services.push_back(
      {kFirmwareServiceUuid,
       {{kFirmwareWriteUuid, writeProperties}, {kFirmwareReadUuid, platform::kBlePropertyNotify}}});
  return profile;
}

FirmwarePlug::FirmwarePlug(SimFirmwareTarget& target, simmouse::UsbReceiver& receiver)
    : target_(target), receiver_(&receiver) {
  auto firmware = receiver.firmwareInterface();
  if (!firmware) return;
  std::weak_ptr<bool> alive = alive_;
  firmware->setOutputHandler([this, alive](uint8_t reportId, std::vector<uint8_t> bytes) {
    if (!alive.lock()) return false;
    if (reportId != 0) return false;
    if (bytes.size() >= 4 && bytes[0] == 0x0A && bytes[1] == 0x00 && bytes[2] == 0x01 && bytes[3] == 0x02) {
      ++startReports_;
      if (answersStart) {
        std::vector<uint8_t> ready(64, 0);
        ready[0] = 0x0A;
        ready[1] = 0x01;
        receiver_->firmwareInterface()->sendInputReport(std::move(ready));
      }
      return true;
    }
    deliver(target_.receive(bytes, /*padded=*/true));
    return true;
  });
}

FirmwarePlug::FirmwarePlug(SimFirmwareTarget& target, simmouse::SimulatedMouse& mouse,
                           simmouse::BlePeripheralMouse& ble)
    : target_(target), mouse_(&mouse), ble_(&ble) {
  std::weak_ptr<bool> alive = alive_;
  const std::string firmwareWrite = platform::bleUuidText(kFirmwareWriteUuid);
  ble.peripheral()->setWriteHandler([this, alive, firmwareWrite](const std::string& characteristic,
                                                                 std::vector<uint8_t> bytes) {
    if (!alive.lock()) return;
    if (characteristic == firmwareWrite) {
      deliver(target_.receive(bytes, /*padded=*/false));
    } else if (characteristic == platform::bleUuidText(mouse_->profile().writeCharacteristic)) {
      mouse_->receiveFrame(bytes);
    }
  });
}

FirmwarePlug::~FirmwarePlug() {
  alive_.reset();
  if (receiver_ && receiver_->firmwareInterface()) receiver_->firmwareInterface()->setOutputHandler(nullptr);
}

void FirmwarePlug::deliver(const SimFirmwareTarget::Reply& reply) {
  if (receiver_) {
    if (reply.stray) receiver_->commandInterface()->sendInputReport(*reply.stray);
    if (reply.answer) {
      std::vector<uint8_t> report = *reply.answer;
      if (!report.empty()) report.resize(64, 0);
      receiver_->firmwareInterface()->sendInputReport(std::move(report));
    }
  } else if (ble_) {
    auto peripheral = ble_->peripheral();
    if (reply.stray) peripheral->notify(mouse_->profile().notifyCharacteristic, *reply.stray);
    if (reply.answer) peripheral->notify(kFirmwareReadUuid, *reply.answer);
  }
  if (reply.disconnect) {
    std::weak_ptr<bool> alive = alive_;
    platform::MainQueue::post([this, alive] {
      if (!alive.lock()) return;
      if (receiver_) receiver_->unplug();
      if (ble_) ble_->disconnect();
    });
  }
}

}  // namespace simfirmware
