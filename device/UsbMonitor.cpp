#include "device/UsbMonitor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/log.h"
#include "platform/runloop.h"

UsbMonitor& UsbMonitor::sharedUsbMonitorManager() {
  static UsbMonitor* monitor = new UsbMonitor();
  return *monitor;
}

UsbMonitor& UsbMonitor::initWithVID(int64_t vendorId, int64_t productId) {
  arrayDevices.clear();
  if (vendorId < 0 || vendorId > 0xFFFF || productId < 0 || productId > 0xFFFF) {
    WL_LOG("USB monitor: identifiers out of range");
    return *this;
  }
  if (!backend_) {
    WL_LOG("USB monitor: no USB bulk-pipe access on this platform");
    return *this;
  }
  backend_->startMatching(
      static_cast<uint16_t>(vendorId), static_cast<uint16_t>(productId),
      [this](std::shared_ptr<UsbDeviceHandle> d) { DeviceAdded(std::move(d)); },
      [this](const std::shared_ptr<UsbDeviceHandle>& d, uint32_t message) {
        auto it = std::find_if(watched_.begin(), watched_.end(), [&](const auto& w) { return w.second->dev == d; });
        if (it != watched_.end()) DeviceNotification(it->second, message);
      });
  return *this;
}

UsbMonitor& UsbMonitor::initWithVID(int64_t vendorId, int64_t productId, std::weak_ptr<UsbMonitorDelegate> d) {
  delegate = std::move(d);
  return initWithVID(vendorId, productId);
}

void UsbMonitor::DeviceAdded(std::shared_ptr<UsbDeviceHandle> service) {
  if (!service) return;
  auto device = std::make_shared<DeviceObject>();
  device->deviceName = service->registryName();
  uint32_t location = 0;
  IOReturn kr = service->locationID(&location);
  if (kr != kIOReturnSuccess) {
    WL_LOG("GetLocationID returned 0x%08x.\n", static_cast<uint32_t>(kr));
    return;
  }
  WL_LOG("Location ID: 0x%08x", location);
  device->locationID = location;
  if (service->open() != kIOReturnSuccess) {
    WL_LOG("Usb Open Fail!");
    service->close();
    return;
  }
  device->dev = service;
  if (service->numberOfConfigurations() == 0) return;
  kr = service->configurationDescriptor(0);
  if (kr != kIOReturnSuccess) {
    WL_LOG("Unable to get configuration descriptor for index 0 (err = %08x)\n", static_cast<uint32_t>(kr));
    return;
  }
  if (FindUSBInterface(device) != kIOReturnSuccess) {
    WL_LOG("Interface Open Fail!");
    service->close();
    device->dev.reset();
    return;
  }
  device->notification = nextNotification_++;
  watched_.emplace_back(device->notification, device);
}

IOReturn UsbMonitor::FindUSBInterface(const DeviceObjectRef& device) {
  if (!device || !device->dev) return kIOReturnNoDevice;
  std::vector<std::shared_ptr<UsbInterfaceHandle>> interfaces;
  IOReturn kr = device->dev->interfaces(&interfaces);
  if (kr != kIOReturnSuccess) {
    WL_LOG("Unable to CreateInterfaceIterator %08x\n", static_cast<uint32_t>(kr));
    return kr;
  }
  for (const auto& itf : interfaces) {
    if (!itf) continue;
    kr = itf->open();
    if (kr != kIOReturnSuccess) {
      WL_LOG("Unable to open interface for the device interface %08x\n", static_cast<uint32_t>(kr));
      itf->close();
      return kr;
    }
    uint8_t endpoints = 0;
    kr = itf->numberOfEndpoints(&endpoints);
    if (kr != kIOReturnSuccess) {
      itf->close();
      return kr;
    }
    int in = -1, out = -1;
    uint16_t inSize = 0, outSize = 0;
    for (int pipe = 1; pipe <= endpoints; ++pipe) {
      UsbInterfaceHandle::PipeProperties p;
      kr = itf->pipeProperties(static_cast<uint8_t>(pipe), &p);
      if (kr != kIOReturnSuccess) {
        WL_LOG("Unable to get properties of pipe %d (%08x)\n", pipe, static_cast<uint32_t>(kr));
        continue;
      }
      // A pipe that moves nothing per packet cannot carry a transfer.
      if (p.transferType != 2 || p.maxPacketSize == 0) continue;
      if (p.direction == 1) in = pipe, inSize = p.maxPacketSize;
      else if (p.direction == 0) out = pipe, outSize = p.maxPacketSize;
    }
    if (in < 0 || out < 0) {
      itf->close();
      continue;
    }
    device->interface = itf;
    device->pipeIn = static_cast<uint8_t>(in);
    device->pipeOut = static_cast<uint8_t>(out);
    device->maxPacketSizeIn = inSize;
    device->maxPacketSizeOut = outSize;
    if (!getObjectByID(device->locationID)) arrayDevices.push_back(device);
    if (auto d = delegate.lock()) d->usbDidPlunIn(device);
    return kIOReturnSuccess;
  }
  return kIOReturnError;
}

void UsbMonitor::DeviceNotification(const DeviceObjectRef& device, uint32_t messageType) {
  if (!device || messageType != kIOMessageServiceIsTerminated) return;
  auto listed = std::find_if(arrayDevices.begin(), arrayDevices.end(),
                             [&](const DeviceObjectRef& d) { return d->locationID == device->locationID; });
  if (listed != arrayDevices.end()) {
    WL_LOG("delete id=%08x", device->locationID);
    arrayDevices.erase(listed);
  }
  if (auto d = delegate.lock()) d->usbDidRemove(device);
  device->deviceName.clear();
  if (device->interface) device->interface->close();
  device->interface.reset();
  if (device->dev) device->dev->close();
  device->dev.reset();
  watched_.erase(std::remove_if(watched_.begin(), watched_.end(),
                                [&](const auto& w) { return w.first == device->notification; }),
                 watched_.end());
}

DeviceObjectRef UsbMonitor::getObjectByID(int64_t locationID) const {
  for (const auto& d : arrayDevices)
    if (int64_t{d->locationID} == locationID) return d;
  return nullptr;
}

IOReturn UsbMonitor::WriteSync(const DeviceObjectRef& device, std::span<const uint8_t> buffer, uint32_t size) {
  if (!device || !device->interface) return kIOReturnNoDevice;
  if (size > buffer.size() || device->maxPacketSizeOut == 0) return kIOReturnBadArgument;
  if (size <= device->maxPacketSizeOut) return WriteAsync(device, buffer, size);
  IOReturn kr = kIOReturnSuccess;
  for (uint32_t offset = 0; offset < size && kr == kIOReturnSuccess; offset += device->maxPacketSizeOut) {
    const uint32_t n = std::min<uint32_t>(device->maxPacketSizeOut, size - offset);
    kr = device->interface->writePipe(device->pipeOut, buffer.subspan(offset, n));
  }
  return kr;
}

IOReturn UsbMonitor::ReadSync(const DeviceObjectRef& device, std::span<uint8_t> buffer, uint32_t size) {
  if (!device || !device->interface) return kIOReturnNoDevice;
  if (size > buffer.size() || device->maxPacketSizeIn == 0) return kIOReturnBadArgument;
  if (device->maxPacketSizeIn >= 8) return ReadAsync(device, buffer, size);
  IOReturn kr = kIOReturnSuccess;
  uint32_t filled = 0;
  while (filled < size) {
    const uint32_t want = std::min<uint32_t>(device->maxPacketSizeIn, size - filled);
    uint32_t got = 0;
    kr = device->interface->readPipe(device->pipeIn, buffer.subspan(filled, want), &got);
    if (kr == kIOReturnSuccess && (got == 0 || got > want)) kr = kIOReturnError;  // no progress, or over-long
    if (kr != kIOReturnSuccess) {
      std::fprintf(stderr, "transferData: Readsync Failed, err = %08x\n", static_cast<uint32_t>(kr));
      break;
    }
    filled += got;
  }
  return kr;
}

namespace {

struct Transfer {
  bool done = false;
  IOReturn status = kIOReturnSuccess;
  std::vector<uint8_t> data;
};

IOReturn awaitTransfer(const std::shared_ptr<Transfer>& t) {
  const double limit = UsbMonitor::sharedUsbMonitorManager().transferTimeout;
  if (!platform::RunLoop::main().runUntil([t] { return t->done; }, limit)) return kIOReturnTimeout;
  return t->status;
}

}  // namespace

IOReturn UsbMonitor::WriteAsync(const DeviceObjectRef& device, std::span<const uint8_t> buffer, uint32_t size) {
  if (!device || !device->interface) return kIOReturnNoDevice;
  if (size > buffer.size()) return kIOReturnBadArgument;
  auto t = std::make_shared<Transfer>();
  IOReturn kr = device->interface->writePipeAsync(device->pipeOut, {buffer.begin(), buffer.begin() + size},
                                                  [t](IOReturn status) {
                                                    usbMonitorCallBack();
                                                    t->status = status;
                                                    t->done = true;
                                                  });
  if (kr != kIOReturnSuccess) {
    WL_LOG("transferData: WritePipeAsyncFailed, err = %08x\n", static_cast<uint32_t>(kr));
    return kr;
  }
  return awaitTransfer(t);
}

IOReturn UsbMonitor::ReadAsync(const DeviceObjectRef& device, std::span<uint8_t> buffer, uint32_t size) {
  if (!device || !device->interface) return kIOReturnNoDevice;
  if (size > buffer.size()) return kIOReturnBadArgument;
  auto t = std::make_shared<Transfer>();
  IOReturn kr = device->interface->readPipeAsync(device->pipeIn, size, [t](IOReturn status, std::vector<uint8_t> data) {
    usbMonitorCallBack();
    t->status = status;
    t->data = std::move(data);
    t->done = true;
  });
  if (kr != kIOReturnSuccess) {
    WL_LOG("transferData: size %u, ReadAsyncFailed, err = %08x\n", size, static_cast<uint32_t>(kr));
    return kr;
  }
  kr = awaitTransfer(t);
  // Only what fits the caller's size is copied: the buffer is the caller's.
  if (kr == kIOReturnSuccess) std::copy_n(t->data.begin(), std::min<size_t>(t->data.size(), size), buffer.begin());
  return kr;
}

void UsbMonitor::resetForTesting() {
  arrayDevices.clear();
  delegate.reset();
  backend_.reset();
  watched_.clear();
  nextNotification_ = 1;
  transferTimeout = kTransferTimeout;
}

void usbMonitorCallBack() { WL_LOG("read and write callback!"); }

void usbMonitorInterrupted() {
  std::fprintf(stderr, "\nInterrupted.\n");
  std::exit(0);
}
