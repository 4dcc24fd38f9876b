#include "device/WLMyUtils.h"

#include "config/WLUserInfoData.h"
#include "device/BluetoothService.h"
#include "device/UsbManager.h"
#include "platform/log.h"

int64_t WLMyUtils::getsTheConnectionModeOfTheCurrentDevice() {
  bool ble = BluetoothService::sharedManager().connected();
  bool usb = UsbManager::sharedUsbManager().hidDeviceConnected();
  int64_t mode = 0;
  if (ble && usb) {
    mode = 3;
    WL_LOG("当前连接模式：双模");
  } else if (ble) {
    mode = 2;
    WL_LOG("当前连接模式：蓝牙");
  } else if (usb) {
    mode = 1;
    WL_LOG("当前连接模式：2.4G");
  } else {
    WL_LOG("当前连接模式：未连接");
  }
  WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setDeviceConnectionMode(mode);
  return mode;
}
