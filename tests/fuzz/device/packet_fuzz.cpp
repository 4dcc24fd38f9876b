// Fuzzes ConnectionDataManager::beginProcessingTheConnectionData. Byte 0 picks the
// setting: bit 0 the transport (1 = Bluetooth LE), bit 1 a registered PCM consumer,
// bits 2-3 the USB device held (RQ receiver, new-protocol receiver, Vintaro mouse,
// old-protocol mouse). The rest is the packet.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "config/DeviceIdentificationList.h"
#include "device/ConnectionDataManager.h"
#include "device/UsbManager.h"
#include "platform/ble/sim_ble.h"
#include "platform/hid/sim_hid.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

struct NullPresses : PressEventHandling {
  void setIsBluetooth(bool) override {}
  void pressEventHandle(int32_t) override {}
};

std::vector<std::shared_ptr<platform::SimHidDevice>> devices;

void setUp() {
  fuzzenv::setUpHome();
  platform::Settings::shared().setForTesting(
      {{"usb", {{"receiverVendorId", 0x1D5A}, {"firmwareVendorId", 0x1D5A}, {"vintaroVendorId", 0x2B3C}}}});
  platform::SimHidBus::shared().install();
  platform::SimBleAir::shared().install();
  DeviceIdentificationList::shared().resetForTesting();
  using P = platform::SimHidDevice::Properties;
  for (const P& p : {P{0x1D5A, 0xCA10, 0xFF02, 1, "Marlo.RQ.USB", "RQ"}, P{0x1D5A, 0xCA10, 0xFF02, 1, "Marlo.AI", "R"},
                     P{0x2B3C, 0x0066, 0xFF02, 1, "Vintaro", "V"}, P{0x1D5A, 0xCA10, 0xFF02, 1, "Other", "O"}}) {
    devices.push_back(std::make_shared<platform::SimHidDevice>(p));
    platform::SimHidBus::shared().plugIn(devices.back());
  }
  UsbManager::sharedUsbManager();
  platform::RunLoop::main().runUntilIdle();
  auto& cdm = ConnectionDataManager::sharedConnectionDataManager();
  cdm.setPressEventHandler(std::make_shared<NullPresses>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  if (size == 0) return 0;
  uint8_t setting = data[0];
  auto& cdm = ConnectionDataManager::sharedConnectionDataManager();
  UsbManager::sharedUsbManager().nubLinkUSBConnectDevice(devices[(setting >> 2) & 3]);
  size_t delivered = 0;
  if (setting & 2) {
    cdm.pcmAudioCallBack([&](const std::vector<uint8_t>& pcm, bool) {
      if (pcm.empty() || pcm.size() % 2) std::abort();
      delivered += pcm.size();
    });
  } else {
    cdm.pcmAudioCallBack(nullptr);
  }
  // The packet in a buffer of its own size, so a read past its end is caught.
  std::vector<uint8_t> packet(data + 1, data + size);
  cdm.beginProcessingTheConnectionData(packet, setting & 1);
  if (cdm.noSendData().size() > ConnectionDataManager::kMaxBufferedPcm) std::abort();
  platform::RunLoop::main().advance(1.5);
  platform::NotificationCenter::defaultCenter().resetForTesting();
  for (auto& d : devices) d->clearOutputs();
  return 0;
}
