#include "tests/support/mockbluez/mock_bluez.h"

#include <cstdio>

#include "platform/ble/bluez_ble.h"
#include "platform/runloop.h"
#include "tests/support/simmouse/simulated_mouse.h"

namespace mockbluez {

namespace {
using namespace platform::bluez;
constexpr const char* kAdapterPath = "/org/bluez/hci0";

std::vector<std::string> flagsOf(uint8_t p) {
  std::vector<std::string> f;
  if (p & platform::kBlePropertyRead) f.push_back("read");
  if (p & platform::kBlePropertyWriteWithoutResponse) f.push_back("write-without-response");
  if (p & platform::kBlePropertyWrite) f.push_back("write");
  if (p & platform::kBlePropertyNotify) f.push_back("notify");
  return f;
}

std::string hex4(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04x", n);
  return buf;
}

void fail(sdbus::MethodCall& call, const std::string& name, const std::string& message) {
  call.createErrorReply(sdbus::Error(name, message)).send();
}
}  // namespace

struct MockBlueZ::Char {
  std::string path, uuid;
  uint8_t properties = 0;
  std::vector<uint8_t> value;
  std::vector<uint8_t> readValue;
  bool notifying = false;
  std::unique_ptr<sdbus::IObject> object;
};

struct MockBlueZ::Service {
  std::string path, uuid;
  std::vector<std::unique_ptr<Char>> chars;
  std::unique_ptr<sdbus::IObject> object;
};

struct MockBlueZ::Device {
  std::string path, address, name;
  bool systemDevice = true;  // the system connects it by itself
  bool connected = false;
  bool found = false;  // in the tree: connected once, or seen by discovery
  std::vector<std::unique_ptr<Service>> services;
  std::unique_ptr<sdbus::IObject> object;
  std::vector<Write> writes;
  int connectCalls = 0;
  std::vector<sdbus::MethodCall> heldConnects;
  WriteHandler handler;
};

MockBlueZ::MockBlueZ(std::string busAddress) : address_(std::move(busAddress)) {}

MockBlueZ::~MockBlueZ() { stop(); }

bool MockBlueZ::running() const { return bus_ && !bus_->lost(); }

bool MockBlueZ::start() {
  if (bus_) return true;
  bus_ = std::make_unique<platform::DBusThread>("mock-bluez");
  std::string address = address_;
  if (!bus_->start([address] { return sdbus::createSessionBusConnectionWithAddress(address); })) {
    bus_.reset();
    return false;
  }
  bool ok = bus_->runAndWait([this](sdbus::IConnection& c) {
    exportAll(c);
    c.requestName(kService);
  });
  return ok;
}

void MockBlueZ::stop() {
  if (!bus_) return;
  bus_->runAndWait([this](sdbus::IConnection&) {
    std::lock_guard lock(mutex_);
    answerHeldConnects(nullptr, false);
    for (auto& d : devices_) unexportDevice(*d, false);
    adapter_.reset();
    root_.reset();
  });
  bus_->stop();
  bus_.reset();
}

void MockBlueZ::exportAll(sdbus::IConnection& c) {
  std::lock_guard lock(mutex_);
  root_ = sdbus::createObject(c, "/");
  root_->addObjectManager();
  root_->finishRegistration();
  adapter_ = sdbus::createObject(c, kAdapterPath);
  auto& a = *adapter_;
  a.registerProperty(kAdapter, "Address", "s",
                     [](sdbus::PropertyGetReply& r) { r << std::string("00:11:22:33:44:55"); });
  a.registerProperty(kAdapter, "Powered", "b", [this](sdbus::PropertyGetReply& r) {
    std::lock_guard l(mutex_);
    r << powered_;
  });
  a.registerProperty(kAdapter, "Discovering", "b", [this](sdbus::PropertyGetReply& r) {
    std::lock_guard l(mutex_);
    r << discovering_;
  });
  a.registerMethod(kAdapter, "SetDiscoveryFilter", "a{sv}", "", [this](sdbus::MethodCall call) {
    ++activity_;
    std::map<std::string, sdbus::Variant> filter;
    call >> filter;
    std::lock_guard l(mutex_);
    filterUuids_.clear();
    filterTransport_.clear();
    if (filter.count("UUIDs") && filter["UUIDs"].containsValueOfType<std::vector<std::string>>()) {
      filterUuids_ = filter["UUIDs"].get<std::vector<std::string>>();
    }
    if (filter.count("Transport") && filter["Transport"].containsValueOfType<std::string>()) {
      filterTransport_ = filter["Transport"].get<std::string>();
    }
    call.createReply().send();
  });
  a.registerMethod(kAdapter, "StartDiscovery", "", "", [this, &c](sdbus::MethodCall call) {
    ++activity_;
    std::lock_guard l(mutex_);
    discovering_ = true;
    adapter_->emitPropertiesChangedSignal(kAdapter, {"Discovering"});
    for (auto& d : devices_) {
      if (!d->found) {
        d->found = true;
        exportDevice(c, *d, true);
      }
    }
    call.createReply().send();
  });
  a.registerMethod(kAdapter, "StopDiscovery", "", "", [this](sdbus::MethodCall call) {
    ++activity_;
    std::lock_guard l(mutex_);
    discovering_ = false;
    adapter_->emitPropertiesChangedSignal(kAdapter, {"Discovering"});
    call.createReply().send();
  });
  a.finishRegistration();
  for (auto& d : devices_) {
    if (d->found) exportDevice(c, *d, false);
  }
}

void MockBlueZ::exportDevice(sdbus::IConnection& c, Device& d, bool announce) {
  Device* dp = &d;
  auto object = sdbus::createObject(c, d.path);
  auto& o = *object;
  auto locked = [this](auto fn) {
    return [this, fn](sdbus::PropertyGetReply& r) {
      std::lock_guard l(mutex_);
      fn(r);
    };
  };
  o.registerProperty(kDevice, "Address", "s", locked([dp](auto& r) { r << dp->address; }));
  o.registerProperty(kDevice, "Name", "s", locked([dp](auto& r) { r << dp->name; }));
  o.registerProperty(kDevice, "Alias", "s", locked([dp](auto& r) { r << dp->name; }));
  o.registerProperty(kDevice, "Adapter", "o", [](auto& r) { r << sdbus::ObjectPath(kAdapterPath); });
  o.registerProperty(kDevice, "Connected", "b", locked([dp](auto& r) { r << dp->connected; }));
  o.registerProperty(kDevice, "ServicesResolved", "b", locked([dp](auto& r) { r << dp->connected; }));
  o.registerProperty(kDevice, "UUIDs", "as", locked([dp](auto& r) {
                       std::vector<std::string> uuids;
                       for (const auto& s : dp->services) uuids.push_back(platform::bluezUuid(s->uuid));
                       r << uuids;
                     }));
  if (!d.systemDevice) o.registerProperty(kDevice, "RSSI", "n", [](auto& r) { r << int16_t{-52}; });
  o.registerMethod(kDevice, "Connect", "", "", [this, dp, &c](sdbus::MethodCall call) {
    ++activity_;
    std::lock_guard l(mutex_);
    ++dp->connectCalls;
    if (holdConnects_) {
      dp->heldConnects.push_back(call);
      return;
    }
    if (!powered_) return fail(call, "org.bluez.Error.NotReady", "Resource Not Ready");
    if (!dp->connected) setConnected(c, *dp, true);
    call.createReply().send();
  });
  o.registerMethod(kDevice, "Disconnect", "", "", [this, dp, &c](sdbus::MethodCall call) {
    ++activity_;
    std::lock_guard l(mutex_);
    if (dp->connected) setConnected(c, *dp, false);
    call.createReply().send();
  });
  o.finishRegistration();
  d.object = std::move(object);

  for (auto& s : d.services) {
    Service* sp = s.get();
    s->object = sdbus::createObject(c, s->path);
    s->object->registerProperty(kGattService, "UUID", "s",
                                locked([sp](auto& r) { r << platform::bluezUuid(sp->uuid); }));
    s->object->registerProperty(kGattService, "Device", "o",
                                locked([dp](auto& r) { r << sdbus::ObjectPath(dp->path); }));
    s->object->registerProperty(kGattService, "Primary", "b", [](auto& r) { r << true; });
    s->object->finishRegistration();
    for (auto& ch : s->chars) {
      Char* cp = ch.get();
      auto& co = *(ch->object = sdbus::createObject(c, ch->path));
      co.registerProperty(kGattChar, "UUID", "s", locked([cp](auto& r) { r << platform::bluezUuid(cp->uuid); }));
      co.registerProperty(kGattChar, "Service", "o", locked([sp](auto& r) { r << sdbus::ObjectPath(sp->path); }));
      co.registerProperty(kGattChar, "Flags", "as", locked([cp](auto& r) { r << flagsOf(cp->properties); }));
      co.registerProperty(kGattChar, "Notifying", "b", locked([cp](auto& r) { r << cp->notifying; }));
      co.registerProperty(kGattChar, "Value", "ay", locked([cp](auto& r) { r << cp->value; }));
      co.registerMethod(kGattChar, "ReadValue", "a{sv}", "ay", [this, dp, cp](sdbus::MethodCall call) {
        ++activity_;
        std::lock_guard l(mutex_);
        if (!dp->connected) return fail(call, "org.bluez.Error.Failed", "Not connected");
        auto reply = call.createReply();
        reply << cp->readValue;
        reply.send();
      });
      co.registerMethod(kGattChar, "WriteValue", "aya{sv}", "", [this, dp, cp](sdbus::MethodCall call) {
        ++activity_;
        std::vector<uint8_t> bytes;
        std::map<std::string, sdbus::Variant> options;
        call >> bytes >> options;
        std::lock_guard l(mutex_);
        if (!dp->connected) return fail(call, "org.bluez.Error.Failed", "Not connected");
        std::string type = "request";
        auto t = options.find("type");
        if (t != options.end() && t->second.containsValueOfType<std::string>()) type = t->second.get<std::string>();
        bool withResponse = type != "command";
        if (withResponse && !(cp->properties & platform::kBlePropertyWrite)) {
          return fail(call, "org.bluez.Error.NotPermitted", "Write not permitted");
        }
        if (!withResponse && !(cp->properties & platform::kBlePropertyWriteWithoutResponse)) {
          return fail(call, "org.bluez.Error.NotPermitted", "Write without response not permitted");
        }
        dp->writes.push_back({cp->uuid, bytes, withResponse});
        if (dp->handler) {
          platform::MainQueue::post([handler = dp->handler, uuid = cp->uuid, bytes] { handler(uuid, bytes); });
        }
        call.createReply().send();
      });
      co.registerMethod(kGattChar, "StartNotify", "", "", [this, dp, cp](sdbus::MethodCall call) {
        ++activity_;
        std::lock_guard l(mutex_);
        if (!dp->connected) return fail(call, "org.bluez.Error.Failed", "Not connected");
        if (!(cp->properties & platform::kBlePropertyNotify)) {
          return fail(call, "org.bluez.Error.NotSupported", "Operation is not supported");
        }
        cp->notifying = true;
        cp->object->emitPropertiesChangedSignal(kGattChar, {"Notifying"});
        call.createReply().send();
      });
      co.registerMethod(kGattChar, "StopNotify", "", "", [this, cp](sdbus::MethodCall call) {
        ++activity_;
        std::lock_guard l(mutex_);
        cp->notifying = false;
        cp->object->emitPropertiesChangedSignal(kGattChar, {"Notifying"});
        call.createReply().send();
      });
      co.finishRegistration();
    }
  }
  if (announce) {
    d.object->emitInterfacesAddedSignal();
    for (auto& s : d.services) {
      s->object->emitInterfacesAddedSignal();
      for (auto& ch : s->chars) ch->object->emitInterfacesAddedSignal();
    }
  }
}

void MockBlueZ::unexportDevice(Device& d, bool announce) {
  for (auto& s : d.services) {
    for (auto& ch : s->chars) {
      if (ch->object && announce) ch->object->emitInterfacesRemovedSignal();
      ch->object.reset();
      ch->notifying = false;
    }
    if (s->object && announce) s->object->emitInterfacesRemovedSignal();
    s->object.reset();
  }
  if (d.object && announce) d.object->emitInterfacesRemovedSignal();
  d.object.reset();
}

void MockBlueZ::setConnected(sdbus::IConnection&, Device& d, bool on) {
  d.connected = on;
  if (!on) {
    for (auto& s : d.services) {
      for (auto& ch : s->chars) ch->notifying = false;
    }
  }
  if (d.object) d.object->emitPropertiesChangedSignal(kDevice, {"Connected", "ServicesResolved"});
}

void MockBlueZ::answerHeldConnects(Device* only, bool ok) {
  for (auto& d : devices_) {
    if (only && d.get() != only) continue;
    for (auto& call : d->heldConnects) {
      if (ok) {
        call.createReply().send();
      } else {
        fail(call, "org.freedesktop.DBus.Error.UnknownObject", "The device is gone");
      }
    }
    d->heldConnects.clear();
  }
}

MockBlueZ::Device* MockBlueZ::find(const std::string& address) const {
  for (const auto& d : devices_) {
    if (d->address == address) return d.get();
  }
  return nullptr;
}

MockBlueZ::Char* MockBlueZ::findChar(Device& d, const std::string& uuid) const {
  std::string text = platform::bleUuidText(uuid);
  for (auto& s : d.services) {
    for (auto& c : s->chars) {
      if (c->uuid == text) return c.get();
    }
  }
  return nullptr;
}

std::string MockBlueZ::addDevice(DeviceSpec spec) {
  auto d = std::make_unique<Device>();
  char addr[32];
  std::snprintf(addr, sizeof addr, "AA:BB:CC:DD:EE:%02X", nextDevice_++);
  d->address = addr;
  d->path = std::string(kAdapterPath) + "/dev_" + d->address;
  for (char& ch : d->path) ch = ch == ':' ? '_' : ch;
  d->name = spec.name;
  d->systemDevice = spec.connected;
  d->connected = spec.connected;
  d->found = spec.connected;
  int handle = 0x000a;
  for (const auto& s : spec.services) {
    auto service = std::make_unique<Service>();
    service->uuid = platform::bleUuidText(s.uuid);
    service->path = d->path + "/service" + hex4(handle++);
    for (const auto& c : s.characteristics) {
      auto ch = std::make_unique<Char>();
      ch->uuid = platform::bleUuidText(c.uuid);
      ch->properties = c.properties;
      ch->path = service->path + "/char" + hex4(handle++);
      service->chars.push_back(std::move(ch));
    }
    d->services.push_back(std::move(service));
  }
  Device* dp = d.get();
  {
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(d));
  }
  if (bus_ && dp->found) {
    bus_->runAndWait([this, dp](sdbus::IConnection& c) {
      std::lock_guard lock(mutex_);
      exportDevice(c, *dp, true);
    });
  }
  return dp->address;
}

void MockBlueZ::removeDevice(const std::string& address) {
  auto work = [this, address](sdbus::IConnection*) {
    std::lock_guard lock(mutex_);
    Device* d = find(address);
    if (!d) return;
    answerHeldConnects(d, false);
    unexportDevice(*d, true);
    std::erase_if(devices_, [d](const auto& p) { return p.get() == d; });
  };
  if (bus_) {
    bus_->runAndWait([work](sdbus::IConnection& c) { work(&c); });
  } else {
    work(nullptr);
  }
}

void MockBlueZ::setPowered(bool on) {
  if (!bus_) return;
  ++activity_;
  bus_->run([this, on](sdbus::IConnection& c) {
    std::lock_guard lock(mutex_);
    powered_ = on;
    for (auto& d : devices_) {
      if (!d->object) continue;
      if (!on && d->connected) setConnected(c, *d, false);
      if (on && d->systemDevice && !d->connected) setConnected(c, *d, true);
    }
    if (adapter_) adapter_->emitPropertiesChangedSignal(kAdapter, {"Powered"});
  });
}

void MockBlueZ::dropLink(const std::string& address, bool systemReconnects) {
  if (!bus_) return;
  ++activity_;
  bus_->run([this, address, systemReconnects](sdbus::IConnection& c) {
    std::lock_guard lock(mutex_);
    Device* d = find(address);
    if (!d || !d->object) return;
    if (d->connected) setConnected(c, *d, false);
    if (systemReconnects && powered_) setConnected(c, *d, true);
  });
}

void MockBlueZ::holdConnects(bool on) {
  std::lock_guard lock(mutex_);
  holdConnects_ = on;
}

void MockBlueZ::releaseConnects() {
  if (!bus_) return;
  bus_->runAndWait([this](sdbus::IConnection& c) {
    std::lock_guard lock(mutex_);
    holdConnects_ = false;
    for (auto& d : devices_) {
      if (!d->heldConnects.empty() && !d->connected) setConnected(c, *d, true);
    }
    answerHeldConnects(nullptr, true);
  });
}

void MockBlueZ::setWriteHandler(const std::string& address, WriteHandler handler) {
  std::lock_guard lock(mutex_);
  if (Device* d = find(address)) d->handler = std::move(handler);
}

void MockBlueZ::notify(const std::string& address, const std::string& characteristic, std::vector<uint8_t> bytes) {
  if (!bus_) return;
  ++activity_;
  bus_->run([this, address, characteristic, bytes = std::move(bytes)](sdbus::IConnection&) mutable {
    std::lock_guard lock(mutex_);
    Device* d = find(address);
    Char* c = d ? findChar(*d, characteristic) : nullptr;
    if (!c || !c->object || !d->connected || !c->notifying) return;
    c->value = std::move(bytes);
    c->object->emitPropertiesChangedSignal(kGattChar, {"Value"});
  });
}

void MockBlueZ::notifyWrongType(const std::string& address, const std::string& characteristic) {
  if (!bus_) return;
  ++activity_;
  bus_->run([this, address, characteristic](sdbus::IConnection&) {
    std::lock_guard lock(mutex_);
    Device* d = find(address);
    Char* c = d ? findChar(*d, characteristic) : nullptr;
    if (!c || !c->object) return;
    auto signal = c->object->createSignal("org.freedesktop.DBus.Properties", "PropertiesChanged");
    signal << std::string(kGattChar)
           << std::map<std::string, sdbus::Variant>{{"Value", sdbus::Variant(std::string("0a00"))}}
           << std::vector<std::string>{};
    c->object->emitSignal(signal);
  });
}

void MockBlueZ::setReadValue(const std::string& address, const std::string& characteristic,
                             std::vector<uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  Device* d = find(address);
  if (Char* c = d ? findChar(*d, characteristic) : nullptr) c->readValue = std::move(bytes);
}

std::vector<MockBlueZ::Write> MockBlueZ::writes(const std::string& address) const {
  std::lock_guard lock(mutex_);
  Device* d = find(address);
  return d ? d->writes : std::vector<Write>{};
}

void MockBlueZ::clearWrites(const std::string& address) {
  std::lock_guard lock(mutex_);
  if (Device* d = find(address)) d->writes.clear();
}

bool MockBlueZ::isSubscribed(const std::string& address, const std::string& characteristic) const {
  std::lock_guard lock(mutex_);
  Device* d = find(address);
  Char* c = d ? findChar(*d, characteristic) : nullptr;
  return c && c->notifying;
}

int MockBlueZ::connectCalls(const std::string& address) const {
  std::lock_guard lock(mutex_);
  Device* d = find(address);
  return d ? d->connectCalls : 0;
}

bool MockBlueZ::discovering() const {
  std::lock_guard lock(mutex_);
  return discovering_;
}

std::vector<std::string> MockBlueZ::discoveryUuids() const {
  std::lock_guard lock(mutex_);
  return filterUuids_;
}

std::string MockBlueZ::discoveryTransport() const {
  std::lock_guard lock(mutex_);
  return filterTransport_;
}

void MockBlueZ::flush() {
  if (bus_) bus_->runAndWait([](sdbus::IConnection&) {});
}

// The mouse on the mock.

MockBlueZMouse::MockBlueZMouse(MockBlueZ& bluez, simmouse::SimulatedMouse& mouse, bool connected) : bluez_(bluez) {
  const auto& profile = mouse.profile();
  address_ = bluez.addDevice({profile.name, profile.services, connected});
  std::string writeUuid = platform::bleUuidText(profile.writeCharacteristic);
  std::string notifyUuid = profile.notifyCharacteristic;
  bluez.setWriteHandler(address_, [&mouse, writeUuid](const std::string& characteristic, std::vector<uint8_t> bytes) {
    if (characteristic == writeUuid) mouse.receiveFrame(bytes);
  });
  MockBlueZ* b = &bluez;
  std::string address = address_;
  mouse.attach(
      simmouse::Link::ble,
      [b, address, notifyUuid](std::vector<uint8_t> packet) { b->notify(address, notifyUuid, std::move(packet)); },
      [b, address] { b->dropLink(address, true); });
}

MockBlueZMouse::~MockBlueZMouse() { bluez_.setWriteHandler(address_, nullptr); }

}  // namespace mockbluez
