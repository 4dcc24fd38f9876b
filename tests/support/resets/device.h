// The shared instances of the device layer, reset after the layers below.
#pragma once

#include "device/BluetoothManager.h"
#include "device/BluetoothService.h"
#include "device/ConnectionDataManager.h"
#include "device/DpiManger.h"
#include "device/MKeyManager.h"
#include "device/OTAManagerTest.h"
#include "device/PressEventManager.h"
#include "device/UsbManager.h"
#include "device/UsbMonitor.h"
#include "tests/support/resets/config.h"

namespace testenv {

inline void resetLayers(UpTo<Layer::device>, Layer from = Layer::platform) {
  resetLayers(upTo::config, from);
  if (from > Layer::device) return;
  UsbManager::resetForTesting();
  BluetoothService::resetForTesting();
  ConnectionDataManager::sharedConnectionDataManager().resetForTesting();
  BluetoothManager::sharedBluetoothManager().resetForTesting();
  UsbMonitor::sharedUsbMonitorManager().resetForTesting();
  OTAManagerTest::sharedManager().resetForTesting();
  MKeyManager::sharedMKeyManager().resetForTesting();
  DpiManger::sharedDpiManger().resetForTesting();
  PressEventManager::sharedPressEventManager().resetForTesting();
}

}  // namespace testenv
