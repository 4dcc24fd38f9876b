#include "device/HidOrderService.h"

#include "config/WLUserInfoData.h"
#include "device/DataExt.h"
#include "device/DeviceVendorIds.h"
#include "platform/log.h"

std::vector<uint8_t> HidOrderService::initDeviceInfo(const platform::HidDeviceRef& device) {
  auto vintaro = DeviceVendorIds::vintaroVendorId();
  if (device && vintaro && device->vendorID() == *vintaro &&
      device->productID() == DeviceVendorIds::kVintaroProductId) {
    return {0xB5, 0x2D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  }
  return {0x0A, 0x04, 0xA0, 0x00, 0x00};
}

std::vector<uint8_t> HidOrderService::getDpiNumOrder(int64_t dpi) { return {0x0A, 0x03, 0x22, static_cast<uint8_t>(dpi)}; }

std::vector<uint8_t> HidOrderService::getCmdAndVOrder(int32_t modifier) {
  auto m = static_cast<uint8_t>(modifier);
  switch (WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->devieType()) {
    case 1:
    case 4:
    case 6: {
      std::vector<uint8_t> frame{0x0A, 0x04, 0xA1, m, 0x19};
      WL_LOG("发送的数据：%s", ("<" + DataExt::hexText(frame) + ">").c_str());
      return frame;
    }
    case 3:
    case 5:
      return {0x0A, 0x04, 0x83, m, 0x19};
    default:
      return {0x0A, 0xA3, m, 0x19};
  }
}

std::vector<uint8_t> HidOrderService::getEnterOrder() { return {0x0A, 0x05, 0xA1, 0x00, 0x28, 0x03}; }

std::vector<uint8_t> HidOrderService::getDelOrder() { return {0x0A, 0x05, 0xA1, 0x00, 0x2A, 0x03}; }

std::vector<uint8_t> HidOrderService::getSetURLState(int32_t state) {
  return {0x0A, 0x03, 0x23, static_cast<uint8_t>(state)};
}

std::vector<uint8_t> HidOrderService::hidRequestWriteLedOpen(bool on) {
  uint8_t b = on ? 1 : 0;
  switch (WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->devieType()) {
    case 1:
    case 3:
    case 4:
    case 6:
      return {0x0A, 0x03, 0x21, b};
    default:
      return {0x0A, 0xA1, b};
  }
}
