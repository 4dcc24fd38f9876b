// hidapi's enumeration over hidraw, filtered to the USB bus, so a Bluetooth HID node of
// the same mouse is not taken for the receiver. It runs at open and at every hidraw
// node added or removed, as udev's monitor reports them to a thread that sleeps until
// then (without udev, every second on the main run loop). Each open device has one
// reader thread that reads its node into a 65-byte buffer and posts every report to
// the main queue.
#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hid/hid_manager.h"
#include "platform/hid/hidraw_io.h"
#include "platform/log.h"
#include "platform/runloop.h"

namespace platform {

namespace {

std::string narrow(const wchar_t* text) {
  if (!text) return {};
  std::string out;
  for (const wchar_t* p = text; *p; ++p) {
    char32_t c = static_cast<char32_t>(*p);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool hidapiReady() {
  static bool ok = hid_init() == 0;
  return ok;
}

class HidapiDevice : public HidDevice, public std::enable_shared_from_this<HidapiDevice> {
 public:
  explicit HidapiDevice(const hid_device_info& info)
      : vid_(info.vendor_id),
        pid_(info.product_id),
        usagePage_(info.usage_page),
        usage_(info.usage),
        manufacturer_(narrow(info.manufacturer_string)),
        product_(narrow(info.product_string)),
        path_(info.path ? info.path : "") {}

  ~HidapiDevice() override { close(); }

  uint16_t vendorID() const override { return vid_; }
  uint16_t productID() const override { return pid_; }
  uint16_t primaryUsagePage() const override { return usagePage_; }
  uint16_t primaryUsage() const override { return usage_; }
  std::string manufacturer() const override { return manufacturer_; }
  std::string product() const override { return product_; }
  std::string path() const override { return path_; }

  bool open() override {
    std::lock_guard lock(mutex_);
    if (removed_) return false;
    if (fd_ >= 0) return true;
    if (!openNodeLocked()) return false;
    startReaderLocked();
    return true;
  }

  void registerInputReportCallback(InputReportCallback callback) override {
    std::lock_guard lock(mutex_);
    callback_ = std::make_shared<InputReportCallback>(std::move(callback));
    // A device not opened by the caller is opened for reading here.
    if (fd_ < 0 && !removed_ && openNodeLocked()) startReaderLocked();
  }

  bool setOutputReport(uint8_t reportId, std::span<const uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || removed_) return false;
    const std::vector<uint8_t> buffer = hidrawOutputReport(reportId, bytes);
    return ::write(fd_, buffer.data(), buffer.size()) == static_cast<ssize_t>(buffer.size());
  }

  bool isRemoved() const override {
    std::lock_guard lock(mutex_);
    return removed_;
  }

  void markRemoved() {
    {
      std::lock_guard lock(mutex_);
      removed_ = true;
    }
    close();
  }

 private:
  // The hidraw node itself, as hidapi's hidraw backend opens it: reads and writes are
  // whole reports with the report number in front when the device numbers them.
  bool openNodeLocked() {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    return fd_ >= 0;
  }

  void startReaderLocked() {
    std::weak_ptr<HidapiDevice> weak = weak_from_this();
    reader_.start(fd_,
                  [weak](std::vector<uint8_t> report) {
                    MainQueue::post([weak, report = std::move(report)] {
                      auto self = weak.lock();
                      if (!self) return;
                      std::shared_ptr<InputReportCallback> callback;
                      {
                        std::lock_guard lock(self->mutex_);
                        if (self->removed_) return;
                        callback = self->callback_;
                      }
                      if (callback && *callback) (*callback)(report);
                    });
                  },
                  kHidReadBufferSize);
  }

  // The reader is stopped and waited for before the handle it reads is closed.
  void close() {
    std::lock_guard closing(closeMutex_);
    int fd = -1;
    {
      std::lock_guard lock(mutex_);
      fd = fd_;
      fd_ = -1;
    }
    reader_.stop();
    if (fd >= 0) ::close(fd);
  }

  const uint16_t vid_, pid_, usagePage_, usage_;
  const std::string manufacturer_, product_, path_;
  mutable std::mutex mutex_;  // guards fd_, removed_, callback_
  std::mutex closeMutex_;     // one close at a time: the reader is stopped before the close
  int fd_ = -1;
  bool removed_ = false;
  std::shared_ptr<InputReportCallback> callback_;
  HidReportReader reader_;
};

class HidapiManager : public HidManager {
 public:
  ~HidapiManager() override {
    if (poll_) MainQueue::cancel(poll_);
    if (monitorThread_.joinable()) {
      wake_.signal();
      monitorThread_.join();
    }
  }
  void setDeviceMatchingCallback(DeviceCallback callback) override { matched_ = std::move(callback); }
  void setDeviceRemovalCallback(DeviceCallback callback) override { removed_ = std::move(callback); }

  void open() override {
    if (poll_ || monitorThread_.joinable()) return;
    if (!hidapiReady()) {
      WL_LOG("hidapi: hid_init failed");
      return;
    }
    std::weak_ptr<bool> alive = alive_;
    MainQueue::post([this, alive] {
      if (alive.lock()) enumerate();
    });
    if (startMonitor()) return;
    WL_LOG("udev monitor unavailable: USB receivers are looked for every second");
    poll_ = MainQueue::repeating(1.0, [this, alive] {
      if (alive.lock()) enumerate();
    });
  }

 private:
  // udev's events come after its rules have run (the node's permissions included);
  // without a running udev daemon (a container) the kernel's own events are taken.
  bool startMonitor() {
    if (!wake_.valid()) return false;
    udev* u = udev_new();
    if (!u) return false;
    std::error_code ec;
    const bool daemon = std::filesystem::exists("/run/udev/control", ec);
    udev_monitor* monitor = udev_monitor_new_from_netlink(u, daemon ? "udev" : "kernel");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
      if (monitor) udev_monitor_unref(monitor);
      udev_unref(u);
      return false;
    }
    std::weak_ptr<bool> alive = alive_;
    monitorThread_ = std::thread([this, u, monitor, alive] {
      pollfd p[2] = {{udev_monitor_get_fd(monitor), POLLIN, 0}, wake_.pollEntry()};
      for (;;) {
        if (::poll(p, 2, -1) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        if (p[1].revents & POLLIN) break;
        bool changed = false;
        while (udev_device* d = udev_monitor_receive_device(monitor)) {
          changed = true;
          udev_device_unref(d);
        }
        if (changed) {
          MainQueue::post([this, alive] {
            if (alive.lock()) enumerate();
          });
        }
      }
      udev_monitor_unref(monitor);
      udev_unref(u);
    });
    return true;
  }

  void enumerate() {
    hid_device_info* list = hid_enumerate(0, 0);
    std::vector<const hid_device_info*> infos;
    std::vector<HidNodeRecord> records;
    for (auto* info = list; info; info = info->next) {
      infos.push_back(info);
      records.push_back({busOf(info->bus_type), info->path ? info->path : "", info->usage_page, info->usage});
    }
    std::map<std::string, const hid_device_info*> present;
    for (const auto& [k, index] : hidUsbNodes(records)) present[k] = infos[index];
    for (auto it = known_.begin(); it != known_.end();) {
      if (present.count(it->first)) {
        ++it;
        continue;
      }
      auto device = it->second;
      it = known_.erase(it);
      device->markRemoved();
      if (removed_) removed_(device);
    }
    std::vector<std::shared_ptr<HidapiDevice>> added;
    for (const auto& [k, info] : present) {
      if (known_.count(k)) continue;
      auto device = std::make_shared<HidapiDevice>(*info);
      known_[k] = device;
      added.push_back(device);
    }
    hid_free_enumeration(list);
    for (const auto& device : added) {
      if (matched_) matched_(device);
    }
  }

  static HidBus busOf(hid_bus_type bus) {
    switch (bus) {
      case HID_API_BUS_USB: return HidBus::Usb;
      case HID_API_BUS_BLUETOOTH: return HidBus::Bluetooth;
      case HID_API_BUS_I2C: return HidBus::I2c;
      case HID_API_BUS_SPI: return HidBus::Spi;
      default: return HidBus::Unknown;
    }
  }

  DeviceCallback matched_;
  DeviceCallback removed_;
  Token poll_;
  std::thread monitorThread_;
  WakeEvent wake_;  // ends the monitor thread
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::map<std::string, std::shared_ptr<HidapiDevice>> known_;
};

std::mutex factoryMutex;
HidManager::Factory& factory() {
  static HidManager::Factory* f = new HidManager::Factory();
  return *f;
}

}  // namespace

std::unique_ptr<HidManager> HidManager::createHidapi() { return std::make_unique<HidapiManager>(); }

std::unique_ptr<HidManager> HidManager::create() {
  Factory f;
  {
    std::lock_guard lock(factoryMutex);
    f = factory();
  }
  return f ? f() : createHidapi();
}

void HidManager::setFactory(Factory f) {
  std::lock_guard lock(factoryMutex);
  factory() = std::move(f);
}

}  // namespace platform
