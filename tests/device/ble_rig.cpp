#include "ble_rig.h"

#include "platform/runloop.h"

namespace {

class SimPeer : public BlePeer {
 public:
  explicit SimPeer(platform::SimBlePeripheralRef p, std::unique_ptr<simmouse::BlePeripheralMouse> mouse = nullptr)
      : p_(std::move(p)), mouse_(std::move(mouse)) {}
  ~SimPeer() override {
    if (!mouse_) platform::SimBleAir::shared().remove(p_);
  }
  std::string identifier() const override { return p_->identifier(); }
  std::vector<BleWrite> writes() const override {
    std::vector<BleWrite> out;
    for (const auto& w : p_->writes()) out.push_back({w.characteristic, w.bytes, w.withResponse});
    return out;
  }
  void clearWrites() override { p_->clearWrites(); }
  bool isSubscribed(const std::string& c) const override { return p_->isSubscribed(c); }
  void setReadValue(const std::string& c, std::vector<uint8_t> bytes) override {
    p_->setReadValue(c, std::move(bytes));
  }
  void drop() override { platform::SimBleAir::shared().disconnect(p_); }

 private:
  platform::SimBlePeripheralRef p_;
  std::unique_ptr<simmouse::BlePeripheralMouse> mouse_;
};

class BlueZPeer : public BlePeer {
 public:
  BlueZPeer(mockbluez::MockBlueZ& bluez, std::string address,
            std::unique_ptr<mockbluez::MockBlueZMouse> mouse = nullptr)
      : bluez_(bluez), address_(std::move(address)), mouse_(std::move(mouse)) {}
  std::string identifier() const override { return address_; }
  std::vector<BleWrite> writes() const override {
    std::vector<BleWrite> out;
    for (const auto& w : bluez_.writes(address_)) out.push_back({w.characteristic, w.bytes, w.withResponse});
    return out;
  }
  void clearWrites() override { bluez_.clearWrites(address_); }
  bool isSubscribed(const std::string& c) const override { return bluez_.isSubscribed(address_, c); }
  void setReadValue(const std::string& c, std::vector<uint8_t> bytes) override {
    bluez_.setReadValue(address_, c, std::move(bytes));
  }
  void drop() override { bluez_.dropLink(address_, true); }

 private:
  mockbluez::MockBlueZ& bluez_;
  std::string address_;
  std::unique_ptr<mockbluez::MockBlueZMouse> mouse_;
};

}  // namespace

std::unique_ptr<BleRig> BleRig::make(BleBackend backend) {
  if (backend == BleBackend::sim) return std::make_unique<SimRig>();
  return std::make_unique<BlueZRig>();
}

std::unique_ptr<BlePeer> SimRig::addMouse(simmouse::SimulatedMouse& mouse, bool connected) {
  auto ble = std::make_unique<simmouse::BlePeripheralMouse>(mouse);
  ble->peripheral()->setConnectedToSystem(connected);
  ble->addToAir();
  auto p = ble->peripheral();
  return std::make_unique<SimPeer>(p, std::move(ble));
}

std::unique_ptr<BlePeer> SimRig::addPeripheral(const std::string& name, const Specs& specs) {
  auto p = std::make_shared<platform::SimBlePeripheral>(name, specs);
  platform::SimBleAir::shared().add(p);
  return std::make_unique<SimPeer>(p);
}

mockbluez::PrivateBus& BlueZRig::bus() {
  // One daemon for the whole test binary; stopped by its pid at exit.
  static auto* bus = new mockbluez::PrivateBus();
  static std::string error;
  static bool started = bus->start(&error);
  if (!started) std::fprintf(stderr, "private D-Bus daemon: %s\n", error.c_str());
  static bool registered = [] {
    std::atexit([] { bus->stop(); });
    return true;
  }();
  (void)registered;
  return *bus;
}

bool BlueZRig::install() {
  if (!bus().running()) {
    []() { GTEST_SKIP() << "dbus-daemon cannot be started here: the BlueZ backend is not tested"; }();
    return false;
  }
  bluez_ = std::make_unique<mockbluez::MockBlueZ>(bus().address());
  if (!bluez_->start()) {
    ADD_FAILURE() << "the mock BlueZ cannot take org.bluez";
    return false;
  }
  std::string address = bus().address();
  platform::BleCentral::setFactory([address](platform::BleCentralDelegate* d) -> std::unique_ptr<platform::BleCentral> {
    std::string why;
    auto c = platform::BlueZCentral::open(d, address, &why);
    if (!c) ADD_FAILURE() << "BlueZ central: " << why;
    return c;
  });
  return true;
}

void BlueZRig::tearDown() {
  BluetoothService::resetForTesting();
  bluez_.reset();
}

std::unique_ptr<BlePeer> BlueZRig::addMouse(simmouse::SimulatedMouse& mouse, bool connected) {
  auto m = std::make_unique<mockbluez::MockBlueZMouse>(*bluez_, mouse, connected);
  std::string address = m->address();
  return std::make_unique<BlueZPeer>(*bluez_, address, std::move(m));
}

std::unique_ptr<BlePeer> BlueZRig::addPeripheral(const std::string& name, const Specs& specs) {
  return std::make_unique<BlueZPeer>(*bluez_, bluez_->addDevice({name, specs, true}));
}

void BlueZRig::settle() {
  testenv::runUntilIdle();
  auto* central = dynamic_cast<platform::BlueZCentral*>(BluetoothService::sharedManager().centralMgr());
  if (!central) return;
  // Until a round trip through both D-Bus threads brings nothing new.
  for (int round = 0; round < 500; ++round) {
    uint64_t before = central->activityForTesting() + bluez_->activity();
    bluez_->flush();
    auto synced = std::make_shared<bool>(false);
    central->syncForTesting([synced] { *synced = true; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([synced] { return *synced; }, 10.0)) << "BlueZ does not answer";
    testenv::runUntilIdle();
    if (central->activityForTesting() + bluez_->activity() == before) return;
  }
  ADD_FAILURE() << "BlueZ traffic does not settle";
}

void BlueZRig::advance(double seconds) {
  settle();
  // Steps of 10 ms, so answers arrive in the order their timers would bring them.
  int64_t left = static_cast<int64_t>(seconds * 1e9 + 0.5);
  while (left > 0) {
    int64_t step = std::min<int64_t>(left, 10'000'000);
    testenv::advance(static_cast<double>(step) / 1e9);
    settle();
    left -= step;
  }
}
