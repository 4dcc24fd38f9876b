// The Bluetooth LE link's contract tests run on both central backends: the simulated
// air, and BlueZ over D-Bus against the mock BlueZ on a private bus. A rig gives
// the peripheral's side and moves time; on BlueZ, advance() steps the virtual clock
// and lets every D-Bus exchange finish between steps.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/BluetoothService.h"
#include "platform/ble/bluez_ble.h"
#include "platform/ble/sim_ble.h"
#include "tests/support/mockbluez/mock_bluez.h"
#include "tests/support/mockbluez/private_bus.h"
#include "tests/support/simmouse/simulated_mouse.h"
#include "tests/support/test_env.h"

enum class BleBackend { sim, bluez };

struct BleWrite {
  std::string characteristic;
  std::vector<uint8_t> bytes;
  bool withResponse;
};

// One peripheral, from its own side.
class BlePeer {
 public:
  virtual ~BlePeer() = default;
  virtual std::string identifier() const = 0;  // as the central names it
  virtual std::vector<BleWrite> writes() const = 0;
  virtual void clearWrites() = 0;
  virtual bool isSubscribed(const std::string& characteristic) const = 0;
  virtual void setReadValue(const std::string& characteristic, std::vector<uint8_t> bytes) = 0;
  // The link drops; the system keeps (or takes up again) its own connection.
  virtual void drop() = 0;
};

class BleRig {
 public:
  using Specs = std::vector<platform::SimBlePeripheral::ServiceSpec>;
  virtual ~BleRig() = default;
  virtual BleBackend backend() const = 0;
  // Makes BleCentral::create() answer this backend; false with GTEST_SKIP done.
  virtual bool install() = 0;
  virtual void tearDown() {}
  // `connected`: connected to the system; otherwise found by discovery.
  virtual std::unique_ptr<BlePeer> addMouse(simmouse::SimulatedMouse& mouse, bool connected = true) = 0;
  virtual std::unique_ptr<BlePeer> addPeripheral(const std::string& name, const Specs& specs) = 0;
  virtual void setPowered(bool on) = 0;
  // Drains what is under way without moving the clock.
  virtual void settle() = 0;
  virtual void advance(double seconds) = 0;

  static std::unique_ptr<BleRig> make(BleBackend backend);
};

class SimRig : public BleRig {
 public:
  BleBackend backend() const override { return BleBackend::sim; }
  bool install() override {
    platform::SimBleAir::shared().install();
    return true;
  }
  std::unique_ptr<BlePeer> addMouse(simmouse::SimulatedMouse& mouse, bool connected = true) override;
  std::unique_ptr<BlePeer> addPeripheral(const std::string& name, const Specs& specs) override;
  void setPowered(bool on) override {
    platform::SimBleAir::shared().setState(on ? platform::BleCentralState::poweredOn
                                              : platform::BleCentralState::poweredOff);
  }
  void settle() override { testenv::runUntilIdle(); }
  void advance(double seconds) override { testenv::advance(seconds); }
};

class BlueZRig : public BleRig {
 public:
  BleBackend backend() const override { return BleBackend::bluez; }
  bool install() override;
  void tearDown() override;
  std::unique_ptr<BlePeer> addMouse(simmouse::SimulatedMouse& mouse, bool connected = true) override;
  std::unique_ptr<BlePeer> addPeripheral(const std::string& name, const Specs& specs) override;
  void setPowered(bool on) override {
    bluez().setPowered(on);
    settle();
  }
  void settle() override;
  void advance(double seconds) override;

  mockbluez::MockBlueZ& bluez() { return *bluez_; }
  const std::string& busAddress() const { return bus().address(); }
  static mockbluez::PrivateBus& bus();

 private:
  std::unique_ptr<mockbluez::MockBlueZ> bluez_;
};

inline std::string backendName(const ::testing::TestParamInfo<BleBackend>& info) {
  return info.param == BleBackend::sim ? "Simulated" : "BlueZ";
}
