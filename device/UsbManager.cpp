#include "device/UsbManager.h"

#include <algorithm>

#include "config/DeviceIdentificationList.h"
#include "config/WLUserInfoData.h"
#include "device/ConnectionDataManager.h"
#include "device/DataExt.h"
#include "device/DeviceVendorIds.h"
#include "device/HidOrderService.h"
#include "platform/log.h"
#include "platform/notification_center.h"

namespace {

constexpr size_t kCommandReportSize = 8;
constexpr size_t kOtaReportSize = 64;

UsbManager*& sharedSlot() {
  static UsbManager* shared = nullptr;
  return shared;
}

std::string describe(const platform::HidDeviceRef& d) {
  char text[160];
  std::snprintf(text, sizeof text, "<%s vid 0x%04x pid 0x%04x page 0x%04x usage 0x%04x>", d->path().c_str(),
                d->vendorID(), d->productID(), d->primaryUsagePage(), d->primaryUsage());
  return text;
}

}  // namespace

UsbManager& UsbManager::sharedUsbManager() {
  UsbManager*& shared = sharedSlot();
  if (!shared) shared = new UsbManager();
  return *shared;
}

void UsbManager::resetForTesting() {
  UsbManager*& shared = sharedSlot();
  if (!shared) return;
  shared->alive_.reset();
  if (shared->waitForConnectTimer_) platform::MainQueue::cancel(shared->waitForConnectTimer_);
  delete shared;
  shared = nullptr;
}

UsbManager::UsbManager() {
  DeviceVendorIds::logMissing();
  managerRef_ = platform::HidManager::create();
  std::weak_ptr<bool> alive = alive_;
  managerRef_->setDeviceMatchingCallback([this, alive](const platform::HidDeviceRef& device) {
    if (alive.lock()) Handle_DeviceMatchingCallback(device);
  });
  managerRef_->setDeviceRemovalCallback([this, alive](const platform::HidDeviceRef& device) {
    if (alive.lock()) deviceRemovalCallback(device);
  });
  managerRef_->open();
  needRefreshInfo_ = true;
}

void UsbManager::Handle_DeviceMatchingCallback(const platform::HidDeviceRef& device) {
  uint16_t page = device->primaryUsagePage();
  uint16_t usage = device->primaryUsage();
  auto otaVendor = DeviceVendorIds::firmwareVendorId();
  bool firmwareVendor = otaVendor && device->vendorID() == *otaVendor;
  WL_LOG("HID device: %s", describe(device).c_str());
  if (firmwareVendor) WL_LOG("USB:%s", describe(device).c_str());
  if (page == 0xFF01 || page == 0xFF02 || page == 0xFF03 || page == 0x008C) nubLinkUSBConnectDevice(device);
  if (page == 0x0001 && firmwareVendor && usage == 0) {
    WL_LOG("OTA升级 inIOHIDDeviceRef");
    nubOTAConnectDevice(device);
  }
}

bool UsbManager::isCurrentDecive(const platform::HidDeviceRef& device) const {
  if (!device) return false;
  uint16_t vid = device->vendorID();
  uint16_t pid = device->productID();
  for (const auto& entry : DeviceIdentificationList::shared().pidList()) {
    if (DeviceIdentificationList::entryMatches(entry, vid, pid)) return true;
  }
  auto receiver = DeviceVendorIds::receiverVendorId();
  return receiver && vid == *receiver && pid == DeviceVendorIds::kReceiverProductId;
}

void UsbManager::nubLinkUSBConnectDevice(const platform::HidDeviceRef& device) {
  if (!device->open() || !isCurrentDecive(device)) return;
  deviceRef_ = device;
  if (std::find(commandInterfaces_.begin(), commandInterfaces_.end(), device) == commandInterfaces_.end()) {
    commandInterfaces_.push_back(device);
  }
  WL_LOG("当前USB:%s", describe(device).c_str());
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<platform::HidDevice> weakDevice = device;
  device->registerInputReportCallback([this, alive, weakDevice](std::span<const uint8_t> report) {
    auto d = weakDevice.lock();
    if (alive.lock() && d) nubLinkUSBDataHandleWithDeviceRef(d, report);
  });
  platform::MainQueue::postAfter(1.0, [this, alive] {
    if (alive.lock()) initDeviceInfo();
  });
}

void UsbManager::nubOTAConnectDevice(const platform::HidDeviceRef& device) {
  otaDeviceRef_ = device;
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<platform::HidDevice> weakDevice = device;
  device->registerInputReportCallback([this, alive, weakDevice](std::span<const uint8_t> report) {
    auto d = weakDevice.lock();
    if (alive.lock() && d) nubOtaDataHandleWithDeviceRef(d, report);
  });
}

void UsbManager::deviceRemovalCallback(const platform::HidDeviceRef& device) { nubLinkUSBRomveDevice(device); }

void UsbManager::nubLinkUSBRomveDevice(const platform::HidDeviceRef& device) {
  bool wasCommand = device && device == deviceRef_;
  bool wasFirmware = device && device == otaDeviceRef_;
  // Every handle of the removed device is forgotten, whatever else happens.
  commandInterfaces_.erase(std::remove(commandInterfaces_.begin(), commandInterfaces_.end(), device),
                           commandInterfaces_.end());
  if (wasFirmware) otaDeviceRef_.reset();
  if (!wasCommand && !wasFirmware) return;
  if (wasCommand) {
    deviceRef_.reset();
    if (auto presses = ConnectionDataManager::sharedConnectionDataManager().pressEventHandler()) presses->linkDropped(false);
  }
  if (!isCurrentDecive(device)) return;
  auto& state = WLUserInfoData::sharedWLUserInfoData();
  if (state.mouseInfoItem()->deviceConnectionMode() == 2) return;
  WL_LOG("拔出USB:%s", describe(device).c_str());
  state.setMouseInfoItem(nullptr);
  platform::NotificationCenter::defaultCenter().post("RefreshViewNotification");
}

void UsbManager::nubLinkUSBDataHandleWithDeviceRef(const platform::HidDeviceRef& device,
                                                   std::span<const uint8_t> report) {
  std::vector<uint8_t> copy(report.begin(), report.end());
  ConnectionDataManager::sharedConnectionDataManager().beginProcessingTheConnectionData(copy, false);
}

void UsbManager::nubOtaDataHandleWithDeviceRef(const platform::HidDeviceRef& device,
                                               std::span<const uint8_t> report) {
  std::vector<uint8_t> copy(report.begin(), report.end());
  if (otaBackBlock) {
    auto route = otaBackBlock;
    route(copy);
  } else if (otaStartBlock) {
    auto route = otaStartBlock;
    route(copy);
  }
}

platform::HidDeviceRef UsbManager::deviceRef() const {
  return deviceRef_ && !deviceRef_->isRemoved() ? deviceRef_ : nullptr;
}

platform::HidDeviceRef UsbManager::otaDeviceRef() const {
  return otaDeviceRef_ && !otaDeviceRef_->isRemoved() ? otaDeviceRef_ : nullptr;
}

void UsbManager::sendHidData(std::vector<uint8_t> frame, Completion completion) {
  auto device = deviceRef();
  if (!device) return;
  bool sent = false;
  std::vector<uint8_t> report(kCommandReportSize, 0);
  if (frame.size() > kCommandReportSize) {
    WL_LOG("发送数据失败： %s", ("<" + DataExt::hexText(frame) + "> longer than the report").c_str());
  } else {
    std::copy(frame.begin(), frame.end(), report.begin());
    sent = device->setOutputReport(0x0A, report);
    if (!sent) WL_LOG("发送数据失败： %s", ("<" + DataExt::hexText(report) + ">").c_str());
  }
  if (completion) completion(sent);
}

void UsbManager::initDeviceInfo() {
  auto device = deviceRef();
  if (!device) return;
  sendHidData(HidOrderService::initDeviceInfo(device));
}

void UsbManager::hidRequestWriteDpiNum(int64_t value, Completion completion) {
  sendHidData(HidOrderService::getDpiNumOrder(value), std::move(completion));
}

void UsbManager::hidRequestWriteCmd(int32_t modifier, Completion completion) {
  sendHidData(HidOrderService::getCmdAndVOrder(modifier), std::move(completion));
}

void UsbManager::sendEnterClick(Completion completion) { sendHidData(HidOrderService::getEnterOrder(), std::move(completion)); }

void UsbManager::sendDelClick(Completion completion) { sendHidData(HidOrderService::getDelOrder(), std::move(completion)); }

void UsbManager::sendUrlState(int32_t state, Completion completion) {
  sendHidData(HidOrderService::getSetURLState(state), std::move(completion));
}

void UsbManager::hidRequestWriteLedOpen(bool on, Completion completion) {
  sendHidData(HidOrderService::hidRequestWriteLedOpen(on), std::move(completion));
}

void UsbManager::otaStartsOpen(BytesCallback firstAnswer) {
  auto device = otaDeviceRef();
  if (!device) return;
  otaStartBlock = std::move(firstAnswer);
  std::vector<uint8_t> report(kOtaReportSize, 0);
  report[0] = 0x0A;
  report[1] = 0x00;
  report[2] = 0x01;
  report[3] = 0x02;
  if (!device->setOutputReport(0, report)) WL_LOG("发送数据失败： %s", ("<" + DataExt::hexText(report) + ">").c_str());
}

bool UsbManager::otaUpdateWith(std::span<const uint8_t> command) {
  auto device = otaDeviceRef();
  if (!device) return false;
  if (command.size() > kOtaReportSize) {
    WL_LOG("发送数据失败： %s", ("<" + DataExt::hexText(command.first(8)) + "> longer than the report").c_str());
    return false;
  }
  std::vector<uint8_t> report(kOtaReportSize, 0);
  std::copy(command.begin(), command.end(), report.begin());
  bool sent = device->setOutputReport(0, report);
  if (!sent) WL_LOG("发送数据失败： %s", ("<" + DataExt::hexText(std::span(report).first(8)) + ">").c_str());
  return sent;
}

void UsbManager::waitingForConnectMouse() {
  if (waitForConnectTimer_) return;
  std::weak_ptr<bool> alive = alive_;
  waitForConnectTimer_ = platform::MainQueue::repeating(1.0, [this, alive] {
    if (alive.lock()) initDeviceInfo();
  });
}

bool UsbManager::isNewProtocol() const {
  std::string maker = getManufacturer();
  for (const char* m : {"jjorva.Ltd", "Marlo.AI", "Marlo.usbAudio", "Halvor Inc.", "Marlo.RQ.USB", "BRAVIK"}) {
    if (maker == m) return true;
  }
  return false;
}

std::string UsbManager::getManufacturer() const {
  auto device = deviceRef();
  return device ? device->manufacturer() : std::string();
}
