#include "device/DeviceLinkStartup.h"

#include "config/DeviceIdentificationList.h"
#include "device/BluetoothService.h"
#include "device/UsbManager.h"
#include "platform/log.h"
#include "platform/paths.h"

void startDeviceLinks() {
  DeviceIdentificationList::shared().getAllDeviceConfigDatas((platform::AppPaths::resources() / "DeviceConfigs").string());
  WL_LOG("USB identities listed: %zu", DeviceIdentificationList::shared().pidList().size());
  BluetoothService::sharedManager();
  UsbManager::sharedUsbManager();
}
