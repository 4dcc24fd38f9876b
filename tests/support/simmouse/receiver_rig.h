// The simulated receivers' side of a test with a mouse: the simulated HID bus and
// Bluetooth LE air installed fresh, the USB and Bluetooth LE links and the packet
// sorter reset, the receivers' vendor ids in the settings and the DPI presets
// handled; plugIn() puts a mouse on the receiver or in the air. The destructor takes
// it all down again. Header only: it names the device layer, which the simulated
// mouse itself does not link.
#pragma once

#include <memory>
#include <utility>

#include "device/BluetoothService.h"
#include "device/ConnectionDataManager.h"
#include "device/DpiManger.h"
#include "device/UsbManager.h"
#include "platform/ble/sim_ble.h"
#include "platform/hid/sim_hid.h"
#include "platform/json.h"
#include "platform/settings.h"
#include "tests/support/simmouse/simulated_mouse.h"

namespace simmouse {

class ReceiverRig {
 public:
  struct Options {
    // The settings' "usb" member.
    platform::json usb = {{"receiverVendorId", "0x1d5a"}, {"firmwareVendorId", "0x1D5A"}};
    // Where the DPI presets of the mouse's reports go; the program's own by default.
    std::shared_ptr<DpiPresetHandling> dpi = DpiManger::handler();
  };

  ReceiverRig() : ReceiverRig(Options{}) {}
  explicit ReceiverRig(Options options) : usb_(std::move(options.usb)) {
    UsbManager::resetForTesting();
    BluetoothService::resetForTesting();
    platform::SimHidBus::shared().reset();
    platform::SimHidBus::shared().install();
    platform::SimBleAir::shared().reset();
    platform::SimBleAir::shared().install();
    ConnectionDataManager::sharedConnectionDataManager().resetForTesting();
    setSettings(platform::json::object());
    ConnectionDataManager::sharedConnectionDataManager().setDpiPresetHandler(std::move(options.dpi));
  }
  ~ReceiverRig() {
    unplug();
    UsbManager::resetForTesting();
    BluetoothService::resetForTesting();
    platform::SimHidBus::shared().reset();
    platform::SimBleAir::shared().reset();
    ConnectionDataManager::sharedConnectionDataManager().resetForTesting();
  }
  ReceiverRig(const ReceiverRig&) = delete;
  ReceiverRig& operator=(const ReceiverRig&) = delete;

  // The mouse on the receiver or in the air, and the link that takes it started.
  void plugIn(SimulatedMouse& mouse, Link link) {
    if (link == Link::usb) {
      usb = std::make_unique<UsbReceiver>(mouse);
      usb->plugIn();
      UsbManager::sharedUsbManager();
    } else {
      ble = std::make_unique<BlePeripheralMouse>(mouse);
      ble->addToAir();
      BluetoothService::sharedManager();
    }
  }
  // Takes the mouse off the receiver and out of the air (before the mouse goes).
  void unplug() {
    usb.reset();
    ble.reset();
  }

  // Installs `content` as the settings, with the rig's "usb" member.
  void setSettings(platform::json content) const {
    content["usb"] = usb_;
    platform::Settings::shared().setForTesting(std::move(content));
  }

  std::unique_ptr<UsbReceiver> usb;
  std::unique_ptr<BlePeripheralMouse> ble;

 private:
  platform::json usb_;
};

}  // namespace simmouse
