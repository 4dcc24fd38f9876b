// Start-up of the device link: the identification lists from the resources'
// "DeviceConfigs", then the Bluetooth LE link and the USB HID link.
#pragma once

void startDeviceLinks();
