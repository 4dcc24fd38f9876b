#include "platform/ble/sim_ble.h"

#include <algorithm>
#include <atomic>

namespace platform {

namespace {
std::atomic<int> nextIdentifier{1};
}

SimBlePeripheral::SimBlePeripheral(std::string name, std::vector<ServiceSpec> services)
    : identifier_("SIM-PERIPHERAL-" + std::to_string(nextIdentifier++)), name_(std::move(name)), specs_(std::move(services)) {
  for (auto& s : specs_) {
    s.uuid = bleUuidText(s.uuid);
    for (auto& c : s.characteristics) c.uuid = bleUuidText(c.uuid);
  }
}

void SimBlePeripheral::post(double delay, std::function<void(BlePeripheralDelegate&)> call) {
  std::weak_ptr<SimBlePeripheral> weak = shared_from_this();
  uint64_t epoch = epoch_;
  auto task = [weak, epoch, call = std::move(call)] {
    auto self = weak.lock();
    if (!self || self->epoch_ != epoch || self->state_ != LinkState::connected || !self->delegate_) return;
    call(*self->delegate_);
  };
  if (delay > 0) {
    MainQueue::postAfter(delay, task);
  } else {
    MainQueue::post(task);
  }
}

void SimBlePeripheral::discoverServices() {
  post(0, [this](BlePeripheralDelegate& d) {
    auto self = shared_from_this();
    if (failServiceDiscovery_) {
      d.peripheralDidDiscoverServices(self, Error{"SimBle", 1, "service discovery failed"});
      return;
    }
    discovered_.clear();
    for (const auto& s : specs_) discovered_.push_back(std::make_shared<BleService>(s.uuid));
    d.peripheralDidDiscoverServices(self, std::nullopt);
  });
}

void SimBlePeripheral::discoverCharacteristics(const BleServiceRef& service) {
  post(0, [this, service](BlePeripheralDelegate& d) {
    for (const auto& s : specs_) {
      if (s.uuid != service->uuid()) continue;
      std::vector<BleCharacteristicRef> chars;
      for (const auto& c : s.characteristics) chars.push_back(std::make_shared<BleCharacteristic>(c.uuid, c.properties));
      service->setCharacteristics(std::move(chars));
    }
    d.peripheralDidDiscoverCharacteristicsForService(shared_from_this(), service, std::nullopt);
  });
}

void SimBlePeripheral::setNotifyValue(bool on, const BleCharacteristicRef& characteristic) {
  post(0, [this, on, characteristic](BlePeripheralDelegate& d) {
    std::optional<Error> error;
    if (characteristic->properties() & kBlePropertyNotify) {
      characteristic->setNotifying(on);
    } else {
      error = Error{"SimBle", 2, "characteristic does not notify"};
    }
    d.peripheralDidUpdateNotificationStateForCharacteristic(shared_from_this(), characteristic, error);
  });
}

void SimBlePeripheral::readValue(const BleCharacteristicRef& characteristic) {
  post(0, [this, characteristic](BlePeripheralDelegate& d) {
    auto it = readValues_.find(characteristic->uuid());
    std::vector<uint8_t> value = it == readValues_.end() ? std::vector<uint8_t>{} : it->second;
    characteristic->setValue(value);
    d.peripheralDidUpdateValueForCharacteristic(shared_from_this(), characteristic, std::move(value), std::nullopt);
  });
}

void SimBlePeripheral::writeValue(std::span<const uint8_t> bytes, const BleCharacteristicRef& characteristic,
                                  bool withResponse) {
  if (state_ != LinkState::connected) return;
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  writes_.push_back({characteristic->uuid(), data, withResponse});
  if (writeHandler_) writeHandler_(characteristic->uuid(), data);
  if (withResponse) {
    post(0, [this, characteristic](BlePeripheralDelegate& d) {
      d.peripheralDidWriteValueForCharacteristic(shared_from_this(), characteristic, std::nullopt);
    });
  }
}

BleCharacteristicRef SimBlePeripheral::find(const std::string& uuid) const {
  std::string text = bleUuidText(uuid);
  for (const auto& s : discovered_) {
    for (const auto& c : s->characteristics()) {
      if (c->uuid() == text) return c;
    }
  }
  return nullptr;
}

bool SimBlePeripheral::isSubscribed(const std::string& characteristic) const {
  auto c = find(characteristic);
  return c && c->isNotifying();
}

void SimBlePeripheral::notify(const std::string& characteristic, std::vector<uint8_t> bytes) {
  post(0, [this, characteristic, bytes = std::move(bytes)](BlePeripheralDelegate& d) mutable {
    auto c = find(characteristic);
    if (!c || !c->isNotifying()) return;
    c->setValue(bytes);
    d.peripheralDidUpdateValueForCharacteristic(shared_from_this(), c, std::move(bytes), std::nullopt);
  });
}

void SimBlePeripheral::setReadValue(const std::string& characteristic, std::vector<uint8_t> bytes) {
  readValues_[bleUuidText(characteristic)] = std::move(bytes);
}

SimBleAir& SimBleAir::shared() {
  static SimBleAir* air = new SimBleAir();
  return *air;
}

void SimBleAir::install() {
  BleCentral::setFactory([](BleCentralDelegate* delegate) { return std::make_unique<SimBleCentral>(delegate); });
}

void SimBleAir::add(const SimBlePeripheralRef& peripheral) { peripherals_.push_back(peripheral); }

void SimBleAir::remove(const SimBlePeripheralRef& peripheral) {
  disconnect(peripheral);
  peripherals_.erase(std::remove(peripherals_.begin(), peripherals_.end(), peripheral), peripherals_.end());
}

void SimBleAir::disconnect(const SimBlePeripheralRef& p) {
  bool wasLinked = p->state_ != SimBlePeripheral::LinkState::disconnected;
  p->state_ = SimBlePeripheral::LinkState::disconnected;
  ++p->epoch_;
  for (auto& s : p->discovered_) {
    for (auto& c : s->characteristics()) c->setNotifying(false);
  }
  if (wasLinked) {
    for (auto* c : centrals_) c->peripheralDropped(p);
  }
}

void SimBleAir::setState(BleCentralState state) {
  state_ = state;
  for (auto* c : centrals_) c->postState();
}

void SimBleAir::reset() {
  for (auto& p : peripherals_) {
    p->state_ = SimBlePeripheral::LinkState::disconnected;
    ++p->epoch_;
  }
  peripherals_.clear();
  state_ = BleCentralState::poweredOn;
}

SimBleCentral::SimBleCentral(BleCentralDelegate* delegate) : delegate_(delegate), alive_(std::make_shared<bool>(true)) {
  SimBleAir::shared().centrals_.push_back(this);
  postState();
}

SimBleCentral::~SimBleCentral() {
  *alive_ = false;
  auto& cs = SimBleAir::shared().centrals_;
  cs.erase(std::remove(cs.begin(), cs.end(), this), cs.end());
}

void SimBleCentral::postState() {
  std::weak_ptr<bool> alive = alive_;
  MainQueue::post([this, alive] {
    auto a = alive.lock();
    if (a && *a && delegate_) delegate_->centralManagerDidUpdateState(*this);
  });
}

std::vector<BlePeripheralRef> SimBleCentral::retrieveConnectedPeripheralsWithServices(
    const std::vector<std::string>& serviceUuids) {
  std::vector<BlePeripheralRef> found;
  if (state() != BleCentralState::poweredOn) return found;
  for (const auto& p : SimBleAir::shared().peripherals_) {
    if (!p->connectedToSystem()) continue;
    bool offers = false;
    for (const auto& s : p->specs_) {
      for (const auto& u : serviceUuids) offers = offers || bleUuidText(u) == s.uuid;
    }
    if (offers) found.push_back(p);
  }
  return found;
}

void SimBleCentral::scanForPeripheralsWithServices(const std::vector<std::string>& serviceUuids) {
  scanning_ = true;
  std::vector<std::string> wanted;
  for (const auto& u : serviceUuids) wanted.push_back(bleUuidText(u));
  std::weak_ptr<bool> alive = alive_;
  MainQueue::post([this, alive, wanted] {
    auto a = alive.lock();
    if (!a || !*a || !scanning_ || !delegate_ || state() != BleCentralState::poweredOn) return;
    for (const auto& p : SimBleAir::shared().peripherals_) {
      if (p->connectedToSystem()) continue;
      bool offers = wanted.empty();
      for (const auto& s : p->specs_) offers = offers || std::find(wanted.begin(), wanted.end(), s.uuid) != wanted.end();
      if (offers) delegate_->centralDidDiscoverPeripheral(*this, p, -52);
    }
  });
}

void SimBleCentral::connectPeripheral(const BlePeripheralRef& peripheral) {
  auto p = std::dynamic_pointer_cast<SimBlePeripheral>(peripheral);
  if (!p) return;
  ++p->connectRequests_;
  if (p->state_ == SimBlePeripheral::LinkState::connecting) return;  // one answer per pending request
  p->state_ = SimBlePeripheral::LinkState::connecting;
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<SimBlePeripheral> weak = p;
  uint64_t epoch = p->epoch_;
  auto task = [this, alive, weak, epoch] {
    auto a = alive.lock();
    auto self = weak.lock();
    if (!a || !*a || !self || self->epoch_ != epoch) return;
    self->state_ = SimBlePeripheral::LinkState::connected;
    if (delegate_) delegate_->centralDidConnectPeripheral(*this, self);
  };
  if (p->connectDelay_ > 0) {
    MainQueue::postAfter(p->connectDelay_, task);
  } else {
    MainQueue::post(task);
  }
}

void SimBleCentral::cancelPeripheralConnection(const BlePeripheralRef& peripheral) {
  auto p = std::dynamic_pointer_cast<SimBlePeripheral>(peripheral);
  if (!p || p->state_ == SimBlePeripheral::LinkState::disconnected) return;
  SimBleAir::shared().disconnect(p);
}

void SimBleCentral::peripheralDropped(const SimBlePeripheralRef& p) {
  std::weak_ptr<bool> alive = alive_;
  MainQueue::post([this, alive, p] {
    auto a = alive.lock();
    if (a && *a && delegate_) delegate_->centralDidDisconnectPeripheral(*this, p, std::nullopt);
  });
}

}  // namespace platform
