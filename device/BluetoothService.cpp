#include "device/BluetoothService.h"

#include <algorithm>
#include <cctype>

#include "config/DeviceIdentificationList.h"
#include "config/WLUserInfoData.h"
#include "device/BluetoothManager.h"
#include "device/ConnectionDataManager.h"
#include "device/WLHidHelper.h"
#include "device/WLMyUtils.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/text.h"

using platform::BleCentralState;

namespace {

BluetoothService*& sharedSlot() {
  static BluetoothService* shared = nullptr;
  return shared;
}

bool listed(const std::string& uuidText) {
  auto list = DeviceIdentificationList::uuidList();
  return std::find(list.begin(), list.end(), platform::asciiLower(uuidText)) != list.end();
}

}  // namespace

BluetoothService& BluetoothService::sharedManager() {
  BluetoothService*& shared = sharedSlot();
  if (!shared) shared = new BluetoothService();
  return *shared;
}

void BluetoothService::resetForTesting() {
  BluetoothService*& shared = sharedSlot();
  if (!shared) return;
  shared->alive_.reset();
  if (shared->waitForConnectTimer_) platform::MainQueue::cancel(shared->waitForConnectTimer_);
  if (shared->powerOnTimer_) platform::MainQueue::cancel(shared->powerOnTimer_);
  // Peripherals may still name the old link as their delegate; it is kept alive but
  // emptied, so their late callbacks find nothing kept and are ignored.
  shared->centralMgr_.reset();
  shared->discoveredPeripheral_.reset();
  static auto* retired = new std::vector<BluetoothService*>();
  retired->push_back(shared);
  shared = nullptr;
}

BluetoothService::BluetoothService() {
  WL_LOG("开启蓝牙");
  std::string unavailable;
  centralMgr_ = platform::BleCentral::create(this, &unavailable);
  // Without a central no state ever comes, so nothing polls.
  if (!centralMgr_) WL_LOG("Bluetooth LE is not available: %s", unavailable.c_str());
}

void BluetoothService::centralManagerDidUpdateState(platform::BleCentral& central) {
  switch (central.state()) {
    case BleCentralState::unknown:
      WL_LOG("无法获取设备的蓝牙状态");
      bleWorkState_ = "未知蓝牙状态";
      break;
    case BleCentralState::resetting:
      WL_LOG("蓝牙重置");
      bleWorkState_ = "蓝牙重置";
      break;
    case BleCentralState::unsupported:
      WL_LOG("该设备不支持蓝牙");
      bleWorkState_ = "该设备不支持蓝牙";
      break;
    case BleCentralState::unauthorized:
      WL_LOG("未授权蓝牙权限");
      bleWorkState_ = "未授权蓝牙权限";
      break;
    case BleCentralState::poweredOff:
      WL_LOG("蓝牙已关闭");
      bleWorkState_ = "蓝牙已关闭";
      if (deviceStateBlock) deviceStateBlock(-2);
      if (waitForConnectTimer_) platform::MainQueue::cancel(waitForConnectTimer_);
      waitForConnectTimer_ = {};
      if (powerOnTimer_) platform::MainQueue::cancel(powerOnTimer_);
      powerOnTimer_ = {};
      break;
    case BleCentralState::poweredOn: {
      bleWorkState_ = "蓝牙已打开";
      // The poll starts a second after power-on, on a timer rather than by holding
      // up the main thread.
      if (powerOnTimer_) platform::MainQueue::cancel(powerOnTimer_);
      std::weak_ptr<bool> alive = alive_;
      powerOnTimer_ = platform::MainQueue::postAfter(1.0, [this, alive] {
        if (!alive.lock()) return;
        powerOnTimer_ = {};
        waitingForConnectMouse();
        WL_LOG("蓝牙已开启");
      });
      break;
    }
    default:
      WL_LOG("未知的蓝牙错误");
      bleWorkState_ = "未知的蓝牙错误";
      break;
  }
  if (bleStateBlock) bleStateBlock(bleWorkState_);
}

void BluetoothService::waitingForConnectMouse() {
  WL_LOG("开始扫描");
  if (waitForConnectTimer_) return;
  std::weak_ptr<bool> alive = alive_;
  waitForConnectTimer_ = platform::MainQueue::repeating(1.0, [this, alive] {
    if (alive.lock()) retrievePeripheralWithUUIDString();
  });
}

void BluetoothService::retrievePeripheralWithUUIDString() {
  if (!centralMgr_) return;
  auto list = DeviceIdentificationList::uuidList();
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  std::vector<std::string> services;
  for (const auto& u : list) services.push_back(platform::bleUuidText(u));
  for (const auto& p : centralMgr_->retrieveConnectedPeripheralsWithServices(services)) {
    discoveredPeripheral_ = p;
    std::string names;
    for (const auto& s : p->services()) names += (names.empty() ? "" : ",") + s->uuid();
    WL_LOG("正在连接:%s,%s", p->name().c_str(), ("(" + names + ")").c_str());
    // One request per peripheral until it answers.
    if (!connecting_.insert(p->identifier()).second) continue;
    centralMgr_->connectPeripheral(p);
  }
}

void BluetoothService::centralDidConnectPeripheral(platform::BleCentral&, const platform::BlePeripheralRef& p) {
  connecting_.erase(p->identifier());
  if (!isKept(p)) return;
  discoveredPeripheral_->setDelegate(this);
  discoveredPeripheral_->discoverServices();
}

void BluetoothService::centralDidFailToConnectPeripheral(platform::BleCentral&, const platform::BlePeripheralRef& p,
                                                         const std::optional<platform::Error>& error) {
  connecting_.erase(p->identifier());
  if (error) WL_LOG("Failed to connect to %s. (%s)", p->name().c_str(), error->message.c_str());
  if (deviceStateBlock) deviceStateBlock(6);
}

void BluetoothService::centralDidDisconnectPeripheral(platform::BleCentral&, const platform::BlePeripheralRef& p,
                                                      const std::optional<platform::Error>& error) {
  connecting_.erase(p->identifier());
  // Another peripheral going away leaves the mouse alone.
  if (!isKept(p)) return;
  centralMgr_->cancelPeripheralConnection(discoveredPeripheral_);
  peripheralHasbeenDisconnected();
}

void BluetoothService::centralDidDiscoverPeripheral(platform::BleCentral&, const platform::BlePeripheralRef& p, int) {
  if (p->name().empty() || isKept(p)) return;
  discoveredPeripheral_ = p;
  WL_LOG("Connecting to peripheral %s", p->name().c_str());
  if (connecting_.insert(p->identifier()).second) centralMgr_->connectPeripheral(p);
}

void BluetoothService::peripheralDidDiscoverServices(const platform::BlePeripheralRef& p,
                                                     const std::optional<platform::Error>& error) {
  if (!isKept(p)) return;
  if (error) {
    WL_LOG("Error %s\n", error->message.c_str());
    return;
  }
  bool hasFff0 = false;
  for (const auto& s : p->services()) {
    p->discoverCharacteristics(s);
    if (s->uuid() == "FFF0") hasFff0 = true;
    if (listed(s->uuid())) {
      uuid_ = "0000" + platform::asciiLower(s->uuid()) + "-0000-1000-8000-00805f9b34fb";
      WL_LOG("当前设备的uuid == %s", uuid_.c_str());
    }
  }
  isNewAgreement_ = !hasFff0;
}

void BluetoothService::peripheralDidDiscoverCharacteristicsForService(const platform::BlePeripheralRef& p,
                                                                      const platform::BleServiceRef& s,
                                                                      const std::optional<platform::Error>& error) {
  if (!isKept(p)) return;
  if (error) {
    WL_LOG("didDiscoverCharacteristicsForService error : %s", error->message.c_str());
    return;
  }
  for (const auto& c : s->characteristics()) {
    if (c->uuid() == kOtaWriteUuid) OTAWriteCharacteristic_ = c;
    if (c->uuid() == kOtaReadUuid) {
      OTAReadCharacteristic_ = c;
      p->setNotifyValue(true, c);
    }
    if (!listed(c->uuid())) continue;
    if (c->properties() & platform::kBlePropertyNotify) {
      WL_LOG("---订阅,UUID--%s", c->uuid().c_str());
      p->setNotifyValue(true, c);
    }
    if (c->properties() & platform::kBlePropertyWriteWithoutResponse) {
      WL_LOG("---读写,UUID--%s", c->uuid().c_str());
      writeCharacteristic_ = c;
      if (!isOTAWorking_) {
        discoveredPeripheral_ = p;
        peripheralHasbeenConnected();
      }
    }
  }
}

void BluetoothService::peripheralDidUpdateNotificationStateForCharacteristic(const platform::BlePeripheralRef& p,
                                                                             const platform::BleCharacteristicRef& c,
                                                                             const std::optional<platform::Error>&) {
  // No read follows the subscription: its answer would be the last value the mouse
  // held (an old key code) and would be sorted as a new event.
}

void BluetoothService::peripheralDidUpdateValueForCharacteristic(const platform::BlePeripheralRef& p,
                                                                 const platform::BleCharacteristicRef& c,
                                                                 std::vector<uint8_t> value,
                                                                 const std::optional<platform::Error>& error) {
  if (!isKept(p)) return;
  if (error) {
    WL_LOG("错误信息❌--%s", error->message.c_str());
    return;
  }
  BluetoothManager::sharedBluetoothManager().receivedMessage(value, c ? c->uuid() : std::string());
}

void BluetoothService::peripheralDidWriteValueForCharacteristic(const platform::BlePeripheralRef&,
                                                                const platform::BleCharacteristicRef&,
                                                                const std::optional<platform::Error>& error) {
  if (error) WL_LOG("写特征值的错误信息❌--%s", error->message.c_str());
}

void BluetoothService::peripheralHasbeenConnected() {
  WL_LOG("外设已经完成连接");
  if (waitForConnectTimer_) platform::MainQueue::cancel(waitForConnectTimer_);
  waitForConnectTimer_ = {};
  connected_ = true;
  BLEName_ = discoveredPeripheral_ ? discoveredPeripheral_->name() : std::string();
  WLMyUtils::getsTheConnectionModeOfTheCurrentDevice();
  std::weak_ptr<bool> alive = alive_;
  platform::MainQueue::postAfter(0.5, [this, alive] {
    if (alive.lock()) sendData(WLHidHelper::sharedManager().sendGetBleInfo());
  });
}

void BluetoothService::resetPeripheralState() {
  discoveredPeripheral_.reset();
  writeCharacteristic_.reset();
  OTAWriteCharacteristic_.reset();
  OTAReadCharacteristic_.reset();
  connected_ = false;
  isNewAgreement_ = false;
  uuid_.clear();
  BLEName_.clear();
}

void BluetoothService::peripheralHasbeenDisconnected() {
  WL_LOG("外设断开连接");
  resetPeripheralState();
  if (auto presses = ConnectionDataManager::sharedConnectionDataManager().pressEventHandler()) presses->linkDropped(true);
  auto& state = WLUserInfoData::sharedWLUserInfoData();
  if (state.mouseInfoItem()->deviceConnectionMode() != 1) {
    state.setMouseInfoItem(nullptr);
    platform::NotificationCenter::defaultCenter().post("RefreshViewNotification");
  }
  waitingForConnectMouse();
}

void BluetoothService::sendData(std::span<const uint8_t> frame) {
  if (!discoveredPeripheral_ || !writeCharacteristic_) return;
  uint8_t props = writeCharacteristic_->properties();
  if (props & platform::kBlePropertyWrite) {
    discoveredPeripheral_->writeValue(frame, writeCharacteristic_, true);
  } else if (props & platform::kBlePropertyWriteWithoutResponse) {
    discoveredPeripheral_->writeValue(frame, writeCharacteristic_, false);
  }
}

void BluetoothService::TestMethodWithState(bool on) {
  isOTAWorking_ = on;
  if (discoveredPeripheral_ && OTAReadCharacteristic_) discoveredPeripheral_->setNotifyValue(on, OTAReadCharacteristic_);
}

void BluetoothService::startScan() {
  WL_LOG("开始扫描");
  if (centralMgr_) centralMgr_->scanForPeripheralsWithServices(DeviceIdentificationList::uuidList());
}

void BluetoothService::stopScan() {
  if (centralMgr_) centralMgr_->stopScan();
}

void BluetoothService::connectBluetoothDevice(const platform::BlePeripheralRef& peripheral) {
  if (!centralMgr_ || !peripheral) return;
  stopScan();
  // Kept, so the link takes the peripheral up when the connection answers.
  discoveredPeripheral_ = peripheral;
  if (connecting_.insert(peripheral->identifier()).second) centralMgr_->connectPeripheral(peripheral);
  WL_LOG("正在连接外设:%s", peripheral->name().c_str());
}

void BluetoothService::cancelPeripheralConnection() {
  if (!discoveredPeripheral_ || !centralMgr_) return;
  centralMgr_->cancelPeripheralConnection(discoveredPeripheral_);
  peripheralHasbeenDisconnected();
}
