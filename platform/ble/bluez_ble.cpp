#include "platform/ble/bluez_ble.h"

#include <algorithm>
#include <cctype>

#include "platform/log.h"

namespace platform {

namespace {

using namespace bluez;
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr uint64_t kCallTimeoutMicros = 25'000'000;

BusValue fromVariant(const sdbus::Variant& v) {
  if (v.containsValueOfType<bool>()) return v.get<bool>();
  if (v.containsValueOfType<std::string>()) return v.get<std::string>();
  if (v.containsValueOfType<sdbus::ObjectPath>()) return std::string(v.get<sdbus::ObjectPath>());
  if (v.containsValueOfType<int16_t>()) return static_cast<int64_t>(v.get<int16_t>());
  if (v.containsValueOfType<uint16_t>()) return static_cast<int64_t>(v.get<uint16_t>());
  if (v.containsValueOfType<int32_t>()) return static_cast<int64_t>(v.get<int32_t>());
  if (v.containsValueOfType<uint32_t>()) return static_cast<int64_t>(v.get<uint32_t>());
  if (v.containsValueOfType<std::vector<std::string>>()) return v.get<std::vector<std::string>>();
  if (v.containsValueOfType<std::vector<uint8_t>>()) return v.get<std::vector<uint8_t>>();
  return std::monostate{};
}

BusProps fromVariants(const std::map<std::string, sdbus::Variant>& in) { return busPropsOf(in); }

// A typed property; a value of another type is logged and left out.
template <class T>
std::optional<T> take(const BusProps& props, const char* key, const std::string& path) {
  auto it = props.find(key);
  if (it == props.end()) return std::nullopt;
  if (const T* v = std::get_if<T>(&it->second)) return *v;
  WL_LOG("BlueZ: %s of %s has the wrong type; ignored", key, path.c_str());
  return std::nullopt;
}

uint8_t propertiesOf(const std::vector<std::string>& flags) {
  uint8_t p = 0;
  for (const auto& f : flags) {
    if (f == "read") p |= kBlePropertyRead;
    if (f == "write-without-response") p |= kBlePropertyWriteWithoutResponse;
    if (f == "write") p |= kBlePropertyWrite;
    if (f == "notify" || f == "indicate") p |= kBlePropertyNotify;
  }
  return p;
}

Error busError(const sdbus::Error& e) { return Error{"BlueZ", 1, e.getName() + ": " + e.getMessage()}; }

}  // namespace

std::string bluezUuid(std::string_view uuid) {
  std::string text = bleUuidText(uuid);
  std::string out;
  if (text.size() == 4) {
    out = "0000" + text + "-0000-1000-8000-00805f9b34fb";
  } else if (text.size() == 8) {
    out = text + "-0000-1000-8000-00805f9b34fb";
  } else {
    out = text;
  }
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Peripheral.

BlueZPeripheral::BlueZPeripheral(BlueZCentral* central, std::shared_ptr<bool> centralAlive, std::string path)
    : central_(central), centralAlive_(centralAlive), path_(std::move(path)) {}

BlueZCentral* BlueZPeripheral::central() const {
  auto alive = centralAlive_.lock();
  return alive && *alive ? central_ : nullptr;
}

void BlueZPeripheral::post(std::function<void(BlePeripheralDelegate&)> call) {
  std::weak_ptr<BlueZPeripheral> weak = shared_from_this();
  uint64_t epoch = epoch_;
  MainQueue::post([weak, epoch, call = std::move(call)] {
    auto self = weak.lock();
    if (!self || self->epoch_ != epoch || self->state_ != LinkState::connected || !self->delegate_ || !self->central())
      return;
    call(*self->delegate_);
  });
}

std::string BlueZPeripheral::pathOf(const BleCharacteristicRef& c) const {
  for (const auto& [path, ref] : charRefs_) {
    if (ref == c) return path;
  }
  return {};
}

BleCharacteristicRef BlueZPeripheral::charAt(const std::string& path) const {
  auto it = charRefs_.find(path);
  return it == charRefs_.end() ? nullptr : it->second;
}

void BlueZPeripheral::discoverServices() {
  post([this](BlePeripheralDelegate& d) {
    auto* c = central();
    discovered_.clear();
    for (const auto& [path, info] : c->services_) {
      if (info.device != path_) continue;
      auto& ref = serviceRefs_[path];
      if (!ref || ref->uuid() != info.uuid) ref = std::make_shared<BleService>(info.uuid);
      discovered_.push_back(ref);
    }
    d.peripheralDidDiscoverServices(shared_from_this(), std::nullopt);
  });
}

void BlueZPeripheral::discoverCharacteristics(const BleServiceRef& service) {
  post([this, service](BlePeripheralDelegate& d) {
    auto* c = central();
    std::string servicePath;
    for (const auto& [path, ref] : serviceRefs_) {
      if (ref == service) servicePath = path;
    }
    if (servicePath.empty() || !c->services_.count(servicePath)) {
      d.peripheralDidDiscoverCharacteristicsForService(shared_from_this(), service,
                                                       Error{"BlueZ", 2, "the service is gone"});
      return;
    }
    std::vector<BleCharacteristicRef> chars;
    for (const auto& [path, info] : c->chars_) {
      if (info.service != servicePath) continue;
      auto& ref = charRefs_[path];
      if (!ref || ref->uuid() != info.uuid || ref->properties() != info.properties) {
        ref = std::make_shared<BleCharacteristic>(info.uuid, info.properties);
      }
      chars.push_back(ref);
    }
    service->setCharacteristics(std::move(chars));
    d.peripheralDidDiscoverCharacteristicsForService(shared_from_this(), service, std::nullopt);
  });
}

void BlueZPeripheral::setNotifyValue(bool on, const BleCharacteristicRef& characteristic) {
  auto* c = central();
  std::string path = pathOf(characteristic);
  if (!c || state_ != LinkState::connected || path.empty()) return;
  std::weak_ptr<BlueZPeripheral> weak = shared_from_this();
  uint64_t epoch = epoch_;
  c->callThenMain(path, kGattChar, on ? "StartNotify" : "StopNotify", nullptr,
                  [weak, epoch, on, characteristic](BlueZCentral&, const std::optional<Error>& error) {
                    auto self = weak.lock();
                    if (!self || self->epoch_ != epoch || self->state_ != LinkState::connected) return;
                    if (!error) characteristic->setNotifying(on);
                    if (self->delegate_) {
                      self->delegate_->peripheralDidUpdateNotificationStateForCharacteristic(self, characteristic,
                                                                                             error);
                    }
                  });
}

void BlueZPeripheral::readValue(const BleCharacteristicRef& characteristic) {
  auto* c = central();
  std::string path = pathOf(characteristic);
  if (!c || state_ != LinkState::connected || path.empty()) return;
  std::weak_ptr<BlueZPeripheral> weak = shared_from_this();
  uint64_t epoch = epoch_;
  c->call(
      path, kGattChar, "ReadValue", [](sdbus::MethodCall& m) { m << std::map<std::string, sdbus::Variant>{}; },
      [c, weak, epoch, characteristic](sdbus::MethodReply* reply, const std::optional<Error>& error) {
        std::vector<uint8_t> value;
        std::optional<Error> failure = error;
        if (reply) {
          try {
            *reply >> value;
          } catch (const sdbus::Error& e) {
            failure = busError(e);
          }
        }
        c->postMain([weak, epoch, characteristic, value = std::move(value), failure](BlueZCentral&) mutable {
          auto self = weak.lock();
          if (!self || self->epoch_ != epoch || self->state_ != LinkState::connected || !self->delegate_) return;
          if (!failure) characteristic->setValue(value);
          self->delegate_->peripheralDidUpdateValueForCharacteristic(self, characteristic, std::move(value), failure);
        });
      });
}

void BlueZPeripheral::writeValue(std::span<const uint8_t> bytes, const BleCharacteristicRef& characteristic,
                                 bool withResponse) {
  auto* c = central();
  std::string path = pathOf(characteristic);
  if (!c || state_ != LinkState::connected || path.empty()) return;
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  std::weak_ptr<BlueZPeripheral> weak = shared_from_this();
  uint64_t epoch = epoch_;
  c->callThenMain(
      path, kGattChar, "WriteValue",
      [data = std::move(data), withResponse](sdbus::MethodCall& m) {
        m << data << std::map<std::string, sdbus::Variant>{{"type", std::string(withResponse ? "request" : "command")}};
      },
      [weak, epoch, withResponse, characteristic](BlueZCentral&, const std::optional<Error>& error) {
        auto self = weak.lock();
        if (!self || self->epoch_ != epoch || self->state_ != LinkState::connected || !self->delegate_) return;
        if (withResponse) {
          self->delegate_->peripheralDidWriteValueForCharacteristic(self, characteristic, error);
        } else if (error) {
          WL_LOG("BlueZ: a write without response to %s failed: %s", characteristic->uuid().c_str(),
                 error->message.c_str());
        }
      });
}

// Central: start and the bus thread.

BusProps busPropsOf(const std::map<std::string, sdbus::Variant>& values) {
  BusProps out;
  for (const auto& [k, v] : values) out[k] = fromVariant(v);
  return out;
}

BlueZCentral::BlueZCentral(BleCentralDelegate* delegate) : delegate_(delegate) {}

std::unique_ptr<BlueZCentral> BlueZCentral::withoutBusForTesting(BleCentralDelegate* delegate) {
  return std::unique_ptr<BlueZCentral>(new BlueZCentral(delegate));
}

std::unique_ptr<BlueZCentral> BlueZCentral::open(BleCentralDelegate* delegate, const std::string& busAddress,
                                                 std::string* unavailable) {
  std::unique_ptr<BlueZCentral> central(new BlueZCentral(delegate));
  if (!central->start(busAddress, unavailable)) return nullptr;
  return central;
}

bool BlueZCentral::start(const std::string& busAddress, std::string* unavailable) {
  std::weak_ptr<bool> alive = alive_;
  bus_.setOnLost([this, alive] {
    MainQueue::post([this, alive] {
      auto a = alive.lock();
      if (a && *a) blueZGone();
    });
  });
  std::string error;
  bool opened = bus_.start(
      [busAddress] {
        return busAddress.empty() ? sdbus::createSystemBusConnection()
                                  : sdbus::createSessionBusConnectionWithAddress(busAddress);
      },
      &error);
  if (!opened) {
    if (unavailable) *unavailable = "the system bus cannot be reached (" + error + ")";
    return false;
  }
  bool offered = false;
  bus_.runAndWait([&](sdbus::IConnection& c) {
    if (!DBusThread::nameOwner(c, kService).empty()) {
      offered = true;
      return;
    }
    auto bus = sdbus::createProxy(c, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    std::vector<std::string> names;
    bus->callMethod("ListActivatableNames").onInterface("org.freedesktop.DBus").storeResultsTo(names);
    offered = std::find(names.begin(), names.end(), kService) != names.end();
  });
  if (!offered) {
    if (unavailable) *unavailable = "no BlueZ on the system bus";
    bus_.stop();
    return false;
  }
  bus_.run([this](sdbus::IConnection& c) { watch(c); });
  return true;
}

BlueZCentral::~BlueZCentral() {
  *alive_ = false;
  for (auto& [path, p] : peripherals_) {
    if (p->connectTimer_) MainQueue::cancel(p->connectTimer_);
  }
  // Matches and proxies go before their connection, on its thread; nothing of this
  // central runs there afterwards.
  bus_.runAndWait([this](sdbus::IConnection&) {
    matches_.clear();
    proxies_.clear();
  });
  bus_.stop();
}

void BlueZCentral::postMain(std::function<void(BlueZCentral&)> task) {
  ++activity_;
  std::weak_ptr<bool> alive = alive_;
  MainQueue::post([this, alive, task = std::move(task)] {
    auto a = alive.lock();
    if (a && *a) task(*this);
  });
}

sdbus::IProxy& BlueZCentral::proxyFor(const std::string& path) {
  auto& p = proxies_[path];
  if (!p) p = sdbus::createProxy(*connectionForProxies_, kService, path);
  return *p;
}

void BlueZCentral::watch(sdbus::IConnection& c) {
  connectionForProxies_ = &c;
  // Only the owner of org.bluez is listened to; other senders are ignored.
  matches_.push_back(c.addMatch(
      "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
      "arg0='org.bluez'",
      [this](sdbus::Message& m) {
        if (m.getSender() != "org.freedesktop.DBus") return;
        std::string name, oldOwner, newOwner;
        try {
          m >> name >> oldOwner >> newOwner;
        } catch (const sdbus::Error&) {
          return;
        }
        if (name != kService) return;
        busOwner_ = newOwner;
        if (newOwner.empty()) {
          postMain([](BlueZCentral& self) { self.blueZGone(); });
        } else {
          fetchTree();
        }
      }));
  matches_.push_back(
      c.addMatch("type='signal',interface='org.freedesktop.DBus.ObjectManager'", [this](sdbus::Message& m) {
        if (busOwner_.empty() || m.getSender() != busOwner_) return;
        std::string member = m.getMemberName();
        try {
          sdbus::ObjectPath path;
          m >> path;
          if (member == "InterfacesAdded") {
            std::map<std::string, std::map<std::string, sdbus::Variant>> raw;
            m >> raw;
            Interfaces interfaces;
            for (const auto& [name, props] : raw) interfaces[name] = fromVariants(props);
            postMain([path = std::string(path), interfaces = std::move(interfaces)](BlueZCentral& self) {
              self.addInterfaces(path, interfaces);
              self.afterChange();
            });
          } else if (member == "InterfacesRemoved") {
            std::vector<std::string> names;
            m >> names;
            postMain([path = std::string(path), names = std::move(names)](BlueZCentral& self) {
              self.removeInterfaces(path, names);
            });
          }
        } catch (const sdbus::Error& e) {
          WL_LOG("BlueZ: a malformed %s signal is ignored (%s)", member.c_str(), e.what());
        }
      }));
  matches_.push_back(
      c.addMatch("type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                 "path_namespace='/org/bluez'",
                 [this](sdbus::Message& m) {
                   if (busOwner_.empty() || m.getSender() != busOwner_) return;
                   std::string path = m.getPath();
                   try {
                     std::string interface;
                     std::map<std::string, sdbus::Variant> changed;
                     m >> interface >> changed;
                     postMain([path, interface, props = fromVariants(changed)](BlueZCentral& self) {
                       self.changeProperties(path, interface, props);
                       self.afterChange();
                     });
                   } catch (const sdbus::Error& e) {
                     WL_LOG("BlueZ: a malformed PropertiesChanged of %s is ignored (%s)", path.c_str(), e.what());
                   }
                 }));
  busOwner_ = DBusThread::nameOwner(c, kService);
  fetchTree();
}

void BlueZCentral::fetchTree() {
  // GetManagedObjects also starts an activatable BlueZ.
  ++activity_;
  auto& root = proxyFor("/");
  auto call = root.createMethodCall(kObjectManager, "GetManagedObjects");
  auto onReply = [this](sdbus::MethodReply& reply, const sdbus::Error* error) {
    if (error) {
      WL_LOG("BlueZ: the object tree cannot be read (%s)", error->what());
      if (busOwner_.empty()) postMain([](BlueZCentral& self) { self.blueZGone(); });
      return;
    }
    if (busOwner_.empty()) busOwner_ = reply.getSender();
    std::vector<Object> objects;
    try {
      std::map<sdbus::ObjectPath, std::map<std::string, std::map<std::string, sdbus::Variant>>> raw;
      reply >> raw;
      for (const auto& [path, interfaces] : raw) {
        Object o{path, {}};
        for (const auto& [name, props] : interfaces) o.interfaces[name] = fromVariants(props);
        objects.push_back(std::move(o));
      }
    } catch (const sdbus::Error& e) {
      WL_LOG("BlueZ: a malformed object tree is ignored (%s)", e.what());
      return;
    }
    postMain([objects = std::move(objects)](BlueZCentral& self) mutable { self.replaceTree(std::move(objects)); });
  };
  try {
    root.callMethod(call, onReply, kCallTimeoutMicros);
  } catch (const sdbus::Error& e) {
    WL_LOG("BlueZ: the object tree cannot be read (%s)", e.what());
  }
}

void BlueZCentral::call(const std::string& path, const std::string& interface, const std::string& method,
                        std::function<void(sdbus::MethodCall&)> args, ReplyHandler onReply) {
  ++activity_;
  bus_.run([this, path, interface, method, args = std::move(args), onReply](sdbus::IConnection&) {
    try {
      auto& proxy = proxyFor(path);
      auto m = proxy.createMethodCall(interface, method);
      if (args) args(m);
      proxy.callMethod(
          m,
          [onReply](sdbus::MethodReply& reply, const sdbus::Error* error) {
            if (error) {
              onReply(nullptr, busError(*error));
            } else {
              onReply(&reply, std::nullopt);
            }
          },
          kCallTimeoutMicros);
    } catch (const sdbus::Error& e) {
      onReply(nullptr, busError(e));
    }
  });
}

void BlueZCentral::callThenMain(const std::string& path, const std::string& interface, const std::string& method,
                                std::function<void(sdbus::MethodCall&)> args,
                                std::function<void(BlueZCentral&, const std::optional<Error>&)> then) {
  call(path, interface, method, std::move(args), [this, then](sdbus::MethodReply*, const std::optional<Error>& error) {
    if (!then) return;
    postMain([then, error](BlueZCentral& self) { then(self, error); });
  });
}

void BlueZCentral::syncForTesting(std::function<void()> done) {
  bus_.run([this, done](sdbus::IConnection&) {
    auto settle = [done](sdbus::MethodReply&, const sdbus::Error*) { MainQueue::post(done); };
    try {
      auto& root = proxyFor("/");
      auto m = root.createMethodCall("org.freedesktop.DBus.Peer", "Ping");
      root.callMethod(m, settle, kCallTimeoutMicros);
    } catch (const sdbus::Error&) {
      MainQueue::post(done);
    }
  });
}

// Central: the tree, on the main thread.

void BlueZCentral::replaceTree(std::vector<Object> objects) {
  // A new owner's tree: the old links are gone with the old objects.
  dropTree(Error{"BlueZ", 3, "BlueZ restarted"});
  blueZPresent_ = blueZSeen_ = true;
  for (const auto& o : objects) addInterfaces(o.path, o.interfaces);
  afterChange();
}

void BlueZCentral::addInterfaces(const std::string& path, const Interfaces& interfaces) {
  for (const auto& [name, props] : interfaces) {
    if (name == kAdapter || name == kDevice || name == kGattService || name == kGattChar) {
      if (name == kAdapter) adapters_[path];
      if (name == kDevice) devices_[path];
      if (name == kGattService) services_[path];
      if (name == kGattChar) chars_[path];
      changeProperties(path, name, props);
    }
  }
}

void BlueZCentral::removeInterfaces(const std::string& path, const std::vector<std::string>& names) {
  for (const auto& n : names) {
    if (n == kAdapter) adapters_.erase(path);
    if (n == kDevice) devices_.erase(path);
    if (n == kGattService) services_.erase(path);
    if (n == kGattChar) chars_.erase(path);
  }
  afterChange();
}

void BlueZCentral::changeProperties(const std::string& path, const std::string& interface, const BusProps& props) {
  if (interface == kAdapter) {
    auto it = adapters_.find(path);
    if (it == adapters_.end()) return;
    if (auto v = take<bool>(props, "Powered", path)) it->second.powered = *v;
  } else if (interface == kDevice) {
    auto it = devices_.find(path);
    if (it == devices_.end()) return;
    DeviceInfo& d = it->second;
    if (auto v = take<std::string>(props, "Address", path)) d.address = *v;
    if (auto v = take<std::string>(props, "Name", path)) d.name = *v;
    if (auto v = take<std::string>(props, "Alias", path)) d.alias = *v;
    if (auto v = take<std::string>(props, "Adapter", path)) d.adapter = *v;
    if (auto v = take<bool>(props, "Connected", path)) d.connected = *v;
    if (auto v = take<bool>(props, "ServicesResolved", path)) d.servicesResolved = *v;
    if (auto v = take<int64_t>(props, "RSSI", path)) d.rssi = *v;
    if (auto v = take<std::vector<std::string>>(props, "UUIDs", path)) {
      d.uuids.clear();
      for (const auto& u : *v) d.uuids.push_back(bleUuidText(u));
    }
  } else if (interface == kGattService) {
    auto it = services_.find(path);
    if (it == services_.end()) return;
    if (auto v = take<std::string>(props, "UUID", path)) it->second.uuid = bleUuidText(*v);
    if (auto v = take<std::string>(props, "Device", path)) it->second.device = *v;
  } else if (interface == kGattChar) {
    auto it = chars_.find(path);
    if (it == chars_.end()) return;
    CharInfo& c = it->second;
    if (auto v = take<std::string>(props, "UUID", path)) c.uuid = bleUuidText(*v);
    if (auto v = take<std::string>(props, "Service", path)) c.service = *v;
    if (auto v = take<std::vector<std::string>>(props, "Flags", path)) c.properties = propertiesOf(*v);
    if (props.count("Value")) {
      auto value = take<std::vector<uint8_t>>(props, "Value", path);
      auto service = services_.find(c.service);
      if (!value || service == services_.end()) return;
      auto p = peripherals_.find(service->second.device);
      if (p == peripherals_.end()) return;
      auto ref = p->second->charAt(path);
      // Values are the peripheral's notifications only while this central subscribed.
      // Delivered now (this runs on the main queue), so a link loss that BlueZ sent
      // after the value cannot overtake it.
      auto peripheral = p->second;
      if (!ref || !ref->isNotifying() || peripheral->state_ != BlueZPeripheral::LinkState::connected ||
          !peripheral->delegate_) {
        return;
      }
      ref->setValue(*value);
      peripheral->delegate_->peripheralDidUpdateValueForCharacteristic(peripheral, ref, std::move(*value),
                                                                       std::nullopt);
    }
  }
}

void BlueZCentral::blueZGone() {
  if (!blueZPresent_ && stateReported_) return;
  WL_LOG("BlueZ left the bus");
  dropTree(Error{"BlueZ", 4, "BlueZ stopped"});
  blueZPresent_ = false;
  afterChange();
}

void BlueZCentral::dropTree(const Error& why) {
  for (auto& [path, p] : peripherals_) {
    if (p->state_ != BlueZPeripheral::LinkState::disconnected) linkLost(p, why);
  }
  peripherals_.clear();
  adapters_.clear();
  devices_.clear();
  services_.clear();
  chars_.clear();
  treeKnown_ = true;
}

std::string BlueZCentral::adapterPath() const {
  if (adapters_.count("/org/bluez/hci0")) return "/org/bluez/hci0";
  return adapters_.empty() ? std::string() : adapters_.begin()->first;
}

const BlueZCentral::DeviceInfo* BlueZCentral::device(const std::string& path) const {
  auto it = devices_.find(path);
  return it == devices_.end() ? nullptr : &it->second;
}

BlueZPeripheralRef BlueZCentral::peripheralAt(const std::string& devicePath) {
  auto& p = peripherals_[devicePath];
  if (!p) p = std::make_shared<BlueZPeripheral>(this, alive_, devicePath);
  if (const DeviceInfo* d = device(devicePath)) {
    p->identifier_ = d->address.empty() ? devicePath : d->address;
    p->name_ = d->name.empty() ? d->alias : d->name;
  }
  return p;
}

bool BlueZCentral::offers(const std::string& devicePath, const DeviceInfo& d,
                          const std::set<std::string>& uuids) const {
  if (uuids.empty()) return true;
  for (const auto& u : d.uuids) {
    if (uuids.count(u)) return true;
  }
  for (const auto& [path, s] : services_) {
    if (s.device == devicePath && uuids.count(s.uuid)) return true;
  }
  return false;
}

void BlueZCentral::postDelegate(std::function<void(BleCentralDelegate&, BlueZCentral&)> call) {
  std::weak_ptr<bool> alive = alive_;
  MainQueue::post([this, alive, call = std::move(call)] {
    auto a = alive.lock();
    if (a && *a && delegate_) call(*delegate_, *this);
  });
}

void BlueZCentral::linkLost(const BlueZPeripheralRef& p, const std::optional<Error>& error) {
  bool wasConnected = p->state_ == BlueZPeripheral::LinkState::connected;
  p->state_ = BlueZPeripheral::LinkState::disconnected;
  p->connectAnswered_ = false;
  p->connectedByUs_ = false;
  ++p->epoch_;
  if (p->connectTimer_) MainQueue::cancel(p->connectTimer_);
  p->connectTimer_ = {};
  for (auto& [path, c] : p->charRefs_) c->setNotifying(false);
  if (wasConnected) {
    postDelegate(
        [p, error](BleCentralDelegate& d, BlueZCentral& self) { d.centralDidDisconnectPeripheral(self, p, error); });
  } else {
    postDelegate(
        [p, error](BleCentralDelegate& d, BlueZCentral& self) { d.centralDidFailToConnectPeripheral(self, p, error); });
  }
}

void BlueZCentral::becomeConnected(const BlueZPeripheralRef& p) {
  p->state_ = BlueZPeripheral::LinkState::connected;
  if (p->connectTimer_) MainQueue::cancel(p->connectTimer_);
  p->connectTimer_ = {};
  uint64_t epoch = p->epoch_;
  postDelegate([p, epoch](BleCentralDelegate& d, BlueZCentral& self) {
    if (p->epoch_ == epoch && p->state_ == BlueZPeripheral::LinkState::connected)
      d.centralDidConnectPeripheral(self, p);
  });
}

void BlueZCentral::afterChange() {
  if (!treeKnown_) return;
  // Links first: a link that drops with the adapter is reported before its state.
  for (auto& [path, p] : peripherals_) {
    if (p->state_ == BlueZPeripheral::LinkState::disconnected) continue;
    const DeviceInfo* d = device(path);
    if (!d) {
      linkLost(p, Error{"BlueZ", 5, "the device is gone"});
    } else if (!d->connected && p->connectAnswered_) {
      linkLost(p, std::nullopt);
    } else if (p->state_ == BlueZPeripheral::LinkState::connecting && p->connectAnswered_ && d->connected &&
               d->servicesResolved) {
      becomeConnected(p);
    }
  }
  if (scanning_) {
    for (const auto& [path, d] : devices_) {
      if (!d.rssi || d.connected || reported_.count(path) || !offers(path, d, scanFilter_)) continue;
      reported_.insert(path);
      auto p = peripheralAt(path);
      int rssi = static_cast<int>(*d.rssi);
      postDelegate(
          [p, rssi](BleCentralDelegate& del, BlueZCentral& self) { del.centralDidDiscoverPeripheral(self, p, rssi); });
    }
  }
  BleCentralState s = BleCentralState::unsupported;
  if (!blueZPresent_) {
    s = blueZSeen_ ? BleCentralState::resetting : BleCentralState::unsupported;
  } else if (!adapterPath().empty()) {
    s = adapters_[adapterPath()].powered ? BleCentralState::poweredOn : BleCentralState::poweredOff;
  }
  if (s != state_ || !stateReported_) {
    state_ = s;
    stateReported_ = true;
    postDelegate([](BleCentralDelegate& d, BlueZCentral& self) { d.centralManagerDidUpdateState(self); });
  }
}

// Central: the operations.

std::vector<BlePeripheralRef> BlueZCentral::retrieveConnectedPeripheralsWithServices(
    const std::vector<std::string>& serviceUuids) {
  std::vector<BlePeripheralRef> found;
  if (state_ != BleCentralState::poweredOn) return found;
  std::set<std::string> wanted;
  for (const auto& u : serviceUuids) wanted.insert(bleUuidText(u));
  if (wanted.empty()) return found;
  for (const auto& [path, d] : devices_) {
    if (d.connected && offers(path, d, wanted)) found.push_back(peripheralAt(path));
  }
  return found;
}

void BlueZCentral::connectPeripheral(const BlePeripheralRef& peripheral) {
  auto p = std::dynamic_pointer_cast<BlueZPeripheral>(peripheral);
  if (!p || p->central() != this || p->state_ != BlueZPeripheral::LinkState::disconnected) return;
  const DeviceInfo* d = device(p->path_);
  if (!d) {
    postDelegate([p](BleCentralDelegate& del, BlueZCentral& self) {
      del.centralDidFailToConnectPeripheral(self, p, Error{"BlueZ", 5, "the device is gone"});
    });
    return;
  }
  p->state_ = BlueZPeripheral::LinkState::connecting;
  uint64_t epoch = p->epoch_;
  std::weak_ptr<BlueZPeripheral> weak = p;
  p->connectTimer_ = MainQueue::postAfter(kConnectTimeout, [this, alive = std::weak_ptr<bool>(alive_), weak, epoch] {
    auto a = alive.lock();
    auto self = weak.lock();
    if (!a || !*a || !self || self->epoch_ != epoch || self->state_ != BlueZPeripheral::LinkState::connecting) return;
    self->connectTimer_ = {};
    linkLost(self, Error{"BlueZ", 6, "the connection timed out"});
  });
  if (d->connected) {
    // The system holds the connection already.
    p->connectAnswered_ = true;
    afterChange();
    return;
  }
  callThenMain(p->path_, kDevice, "Connect", nullptr,
               [weak, epoch](BlueZCentral& self, const std::optional<Error>& error) {
                 auto p = weak.lock();
                 if (!p || p->epoch_ != epoch || p->state_ != BlueZPeripheral::LinkState::connecting) return;
                 if (error && error->message.find("AlreadyConnected") == std::string::npos) {
                   self.linkLost(p, error);
                   return;
                 }
                 p->connectAnswered_ = true;
                 p->connectedByUs_ = true;
                 self.afterChange();
               });
}

void BlueZCentral::cancelPeripheralConnection(const BlePeripheralRef& peripheral) {
  auto p = std::dynamic_pointer_cast<BlueZPeripheral>(peripheral);
  if (!p || p->central() != this || p->state_ == BlueZPeripheral::LinkState::disconnected) return;
  bool ours = p->connectedByUs_;
  for (auto& [path, c] : p->charRefs_) {
    if (c->isNotifying() && !ours) call(path, kGattChar, "StopNotify", nullptr, [](auto*, const auto&) {});
  }
  if (ours) call(p->path_, kDevice, "Disconnect", nullptr, [](auto*, const auto&) {});
  linkLost(p, std::nullopt);
}

void BlueZCentral::scanForPeripheralsWithServices(const std::vector<std::string>& serviceUuids) {
  scanning_ = true;
  scanFilter_.clear();
  reported_.clear();
  std::vector<std::string> full;
  for (const auto& u : serviceUuids) {
    scanFilter_.insert(bleUuidText(u));
    full.push_back(bluezUuid(u));
  }
  std::string adapter = adapterPath();
  if (adapter.empty()) return;
  call(
      adapter, kAdapter, "SetDiscoveryFilter",
      [full](sdbus::MethodCall& m) {
        std::map<std::string, sdbus::Variant> filter{{"Transport", std::string("le")}};
        if (!full.empty()) filter["UUIDs"] = full;
        m << filter;
      },
      [](sdbus::MethodReply*, const std::optional<Error>& error) {
        if (error) WL_LOG("BlueZ: the discovery filter is refused (%s)", error->message.c_str());
      });
  call(adapter, kAdapter, "StartDiscovery", nullptr, [](sdbus::MethodReply*, const std::optional<Error>& error) {
    if (error) WL_LOG("BlueZ: discovery does not start (%s)", error->message.c_str());
  });
  afterChange();
}

void BlueZCentral::stopScan() {
  if (!scanning_) return;
  scanning_ = false;
  std::string adapter = adapterPath();
  if (!adapter.empty()) call(adapter, kAdapter, "StopDiscovery", nullptr, [](auto*, const auto&) {});
}

}  // namespace platform
