#include "device/DeviceLinkStartup.h"

#include "config/DeviceIdentificationList.h"
#include "device/BluetoothService.h"
#include "device/ConnectionDataManager.h"
#include "device/DpiManger.h"
#include "device/PressEventManager.h"
#include "device/UsbManager.h"
#include "platform/log.h"
#include "platform/paths.h"

void startDeviceLinks() {
  DeviceIdentificationList::shared().getAllDeviceConfigDatas((platform::AppPaths::resources() / "DeviceConfigs").string());
  WL_LOG("USB identities listed: %zu", DeviceIdentificationList::shared().pidList().size());
  auto& sorter = ConnectionDataManager::sharedConnectionDataManager();
  sorter.setPressEventHandler(PressEventManager::handler());
  sorter.setDpiPresetHandler(DpiManger::handler());
  BluetoothService::sharedManager();
  UsbManager::sharedUsbManager();
}
