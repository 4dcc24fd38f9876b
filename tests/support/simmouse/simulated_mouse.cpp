#include "tests/support/simmouse/simulated_mouse.h"

#include <algorithm>
#include <cmath>

#include "platform/runloop.h"

namespace simmouse {

using platform::MainQueue;
using platform::SimBlePeripheral;

// Profiles.

Profile Profile::newProtocolReceiver(uint16_t receiverVendorId) {
  Profile p;
  p.vendorId = receiverVendorId;
  p.productId = 0xCA10;
  p.firmwareVendorId = receiverVendorId;
  return p;
}

Profile Profile::oldProtocolReceiver(uint16_t vendorId, uint16_t productId) {
  Profile p;
  p.vendorId = vendorId;
  p.productId = productId;
  p.manufacturer = "Generic Mouse Co";
  p.product = "Voice Mouse";
  p.newProtocol = false;
  p.model = 0x13;  // byte 7 high nibble 3, byte 9 0x10
  return p;
}

Profile Profile::vintaroMouse(uint16_t vintaroVendorId) {
  Profile p;
  p.vendorId = vintaroVendorId;
  p.productId = 0x0066;
  p.manufacturer = "Vintaro";
  p.product = "Vintaro Mouse";
  p.vintaro = true;
  p.serial = {0x01, 0x02, 0x03, 0x04, 0x05, 0x40};
  return p;
}

Profile Profile::rqReceiver(uint16_t vendorId, uint16_t productId) {
  Profile p;
  p.vendorId = vendorId;
  p.productId = productId;
  p.manufacturer = "Marlo.RQ.USB";
  p.product = "RQ Receiver";
  p.audio = AudioForm::msbc;
  return p;
}

Profile Profile::bleFff0() {
  Profile p;
  p.name = "Orvane BLE";
  p.newProtocol = false;
  p.model = 0x25;
  p.services = {{"FFF0",
                 {{"FFF1", platform::kBlePropertyNotify | platform::kBlePropertyRead},
                  {"FFF2", platform::kBlePropertyWriteWithoutResponse}}}};
  p.notifyCharacteristic = "FFF1";
  p.writeCharacteristic = "FFF2";
  return p;
}

Profile Profile::ble0783() {
  Profile p;
  p.name = "Orvane BLE 2";
  p.newProtocol = true;
  p.services = {{"0783fff1-8535-b5a0-7140-a304d2495cb8",
                 {{"0783fff2-8535-b5a0-7140-a304d2495cb8",
                   platform::kBlePropertyNotify | platform::kBlePropertyWriteWithoutResponse}}}};
  p.notifyCharacteristic = "0783fff2-8535-b5a0-7140-a304d2495cb8";
  p.writeCharacteristic = "0783fff2-8535-b5a0-7140-a304d2495cb8";
  return p;
}

Profile Profile::bleRq() {
  Profile p;
  p.name = "Orvane RQ";
  p.audio = AudioForm::msbc;
  p.services = {{"B03E", {{"B03F", platform::kBlePropertyNotify | platform::kBlePropertyWriteWithoutResponse}}}};
  p.notifyCharacteristic = "B03F";
  p.writeCharacteristic = "B03F";
  return p;
}

// Core.

SimulatedMouse::SimulatedMouse(Profile profile) : profile_(std::move(profile)) {}

SimulatedMouse::~SimulatedMouse() {
  alive_.reset();
  if (encoderReady_) sbc_finish(&encoder_);
}

void SimulatedMouse::attach(Link link, Sender sender, std::function<void()> disconnect) {
  link_ = link;
  sender_ = std::move(sender);
  disconnect_ = std::move(disconnect);
  disconnected_ = false;
  sent_ = 0;
}

std::vector<std::string> SimulatedMouse::commandNames() const {
  std::vector<std::string> names;
  for (const auto& c : commands_) names.push_back(c.name);
  return names;
}

void SimulatedMouse::receiveFrame(const std::vector<uint8_t>& frame) {
  auto is = [&](std::initializer_list<uint8_t> prefix) {
    return frame.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), frame.begin());
  };
  std::string name = "unknown";
  if (is({0x0A, 0x04, 0xA0})) {
    name = "info";
    if (answersInfo) emit(mouseInfoReport(), answerDelay_);
  } else if (is({0xB5, 0x2D})) {
    name = "vintaro-info";
    if (answersInfo) emit(vintaroSerialReport(), answerDelay_);
  } else if (is({0x0A, 0x03, 0x22}) && frame.size() >= 4) {
    name = "dpi";
    profile_.dpi = frame[3];
  } else if ((is({0x0A, 0x04, 0xA1}) || is({0x0A, 0x04, 0x83})) && frame.size() >= 5 && frame[4] == 0x19) {
    name = "paste";
  } else if (is({0x0A, 0xA3}) && frame.size() >= 4 && frame[3] == 0x19) {
    name = "paste";
  } else if (is({0x0A, 0x05, 0xA1, 0x00, 0x28, 0x03})) {
    name = "return";
  } else if (is({0x0A, 0x05, 0xA1, 0x00, 0x2A, 0x03})) {
    name = "backspace";
  } else if (is({0x0A, 0x03, 0x23}) && frame.size() >= 4) {
    name = "url";
    profile_.urlSwitch = frame[3] != 0;
  } else if ((is({0x0F, 0x03, 0x21}) || is({0x0A, 0x03, 0x21})) && frame.size() >= 4) {
    name = "led";
    profile_.led = frame[3];
  } else if (is({0x0A, 0xA1}) && frame.size() >= 3) {
    name = "led";
    profile_.led = frame[2];
  } else if (is({0x0F, 0x03, 0x30})) {
    name = "random";
  }
  commands_.push_back({name, frame});
  if (onKeystroke && (name == "paste" || name == "return" || name == "backspace")) {
    // "0A A3 <modifier> <usage>", else "0A <len> <A1|83> <modifier> <usage> ..."
    const bool short_ = is({0x0A, 0xA3});
    onKeystroke(frame[short_ ? 2 : 3], frame[short_ ? 3 : 4]);
  }
}

std::vector<uint8_t> SimulatedMouse::mouseInfoReport() const {
  const Profile& p = profile_;
  std::vector<uint8_t> r(16, 0);
  r[0] = 0x0A;
  r[1] = static_cast<uint8_t>(0x01 | (p.urlSwitch ? 0x04 : 0));
  r[3] = p.power;
  r[4] = p.dpi;
  r[5] = 0x00;
  if (p.newProtocol) {
    r[6] = static_cast<uint8_t>(p.model & 0xFF);
    r[7] = p.sensorType & 0x0F;
    r[9] = static_cast<uint8_t>(p.model >> 8);
  } else {
    r[6] = p.led;
    r[7] = static_cast<uint8_t>(((p.model & 0x0F) << 4) | (p.sensorType & 0x0F));
    r[9] = static_cast<uint8_t>(p.model & 0xF0);
  }
  r[8] = p.firmware;
  std::copy(p.serial.begin(), p.serial.end(), r.begin() + 10);
  if (link_ == Link::usb) r.resize(65, 0);
  return r;
}

std::vector<uint8_t> SimulatedMouse::keyCodePacket(uint8_t code) const {
  std::vector<uint8_t> r{0x0A, 0x00, 0x00, 0x00, 0x00, code};
  if (link_ == Link::usb) r.resize(65, 0);
  return r;
}

std::vector<uint8_t> SimulatedMouse::vintaroSerialReport() const {
  std::vector<uint8_t> r(8, 0);
  r[0] = 0x0A;
  std::copy(profile_.serial.begin(), profile_.serial.end(), r.begin() + 2);
  r.resize(65, 0);
  return r;
}

void SimulatedMouse::sendKeyCode(uint8_t code) { emit(keyCodePacket(code), 0); }

void SimulatedMouse::sendMouseInfo() { emit(mouseInfoReport(), 0); }

void SimulatedMouse::sendRaw(std::vector<uint8_t> bytes) { emit(std::move(bytes), 0); }

void SimulatedMouse::emit(std::vector<uint8_t> packet, double delay) {
  if (disconnected_) return;
  size_t index = sent_;
  if (faults_.disconnectAfter && index >= *faults_.disconnectAfter) return;  // the link is gone by then
  ++sent_;
  int copies = 1;
  for (const auto& rule : faults_.rules) {
    if (rule.packet != index) continue;
    switch (rule.kind) {
      case FaultPlan::Kind::drop:
        copies = 0;
        break;
      case FaultPlan::Kind::duplicate:
        copies = 2;
        break;
      case FaultPlan::Kind::delay:
        delay += rule.seconds;
        break;
      case FaultPlan::Kind::corrupt:
        if (rule.byte < packet.size()) packet[rule.byte] ^= 0x5A;
        break;
      case FaultPlan::Kind::truncate:
        packet.resize(std::min(packet.size(), rule.length));
        break;
    }
  }
  std::weak_ptr<bool> alive = alive_;
  auto later = [delay](platform::Task task) {
    if (delay > 0) {
      MainQueue::postAfter(delay, std::move(task));
    } else {
      MainQueue::post(std::move(task));
    }
  };
  for (int i = 0; i < copies; ++i) {
    later([this, alive, packet] {
      if (alive.lock() && !disconnected_ && sender_) sender_(packet);
    });
  }
  if (faults_.disconnectAfter && sent_ == *faults_.disconnectAfter) {
    later([this, alive] {
      if (!alive.lock() || disconnected_) return;
      disconnected_ = true;
      if (disconnect_) disconnect_();
    });
  }
}

std::vector<std::vector<uint8_t>> SimulatedMouse::audioPackets(const std::vector<int16_t>& samples) {
  if (!encoderReady_) {
    if (profile_.audio == AudioForm::msbc) {
      sbc_init_msbc(&encoder_, 0);
    } else {
      sbc_init(&encoder_, 0);
      encoder_.frequency = SBC_FREQ_16000;
      encoder_.blocks = SBC_BLK_16;
      encoder_.subbands = SBC_SB_8;
      encoder_.mode = SBC_MODE_MONO;
      encoder_.allocation = profile_.sbcAllocationHeader == 0x33 ? SBC_AM_SNR : SBC_AM_LOUDNESS;
      encoder_.bitpool = 12;  // 32-byte frames
    }
    encoder_.endian = SBC_LE;
    encoderReady_ = true;
  }
  size_t codesize = sbc_get_codesize(&encoder_);
  size_t perFrame = codesize / 2;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + perFrame <= samples.size(); at += perFrame) {
    uint8_t out[128];
    ssize_t written = 0;
    sbc_encode(&encoder_, samples.data() + at, codesize, out, sizeof out, &written);
    frames.emplace_back(out, out + written);
  }
  encoded_.insert(encoded_.end(), frames.begin(), frames.end());

  std::vector<std::vector<uint8_t>> packets;
  if (profile_.audio == AudioForm::msbc) {
    for (auto& f : frames) {
      std::vector<uint8_t> packet;
      if (link_ == Link::usb) packet = {0x0A, 0x01, 0x39};
      packet.insert(packet.end(), f.begin(), f.end());
      packet.resize(link_ == Link::usb ? 64 : 60, 0);
      packets.push_back(std::move(packet));
    }
  } else {
    for (size_t i = 0; i + 1 < frames.size() + 1; i += 2) {
      std::vector<uint8_t> packet;
      if (link_ == Link::usb) packet.push_back(0x0A);
      packet.insert(packet.end(), frames[i].begin(), frames[i].end());
      if (i + 1 < frames.size()) packet.insert(packet.end(), frames[i + 1].begin(), frames[i + 1].end());
      packets.push_back(std::move(packet));
    }
  }
  return packets;
}

double SimulatedMouse::speak(const std::vector<int16_t>& samples) {
  auto packets = audioPackets(samples);
  double period = profile_.audio == AudioForm::msbc ? 0.0075 : 0.016;
  double t = 0;
  for (auto& p : packets) {
    emit(std::move(p), t);
    t += period;
  }
  return t;
}

// USB receiver.

UsbReceiver::UsbReceiver(SimulatedMouse& mouse) : mouse_(mouse) {
  const Profile& p = mouse.profile();
  command_ = std::make_shared<platform::SimHidDevice>(platform::SimHidDevice::Properties{
      p.vendorId, p.productId, p.usagePage, 0x01, p.manufacturer, p.product});
  command_->setOutputHandler([this](uint8_t reportId, std::vector<uint8_t> bytes) {
    if (failSends_) return false;
    if (reportId == 0x0A) {
      // The 8-byte report carries the frame; its zero tail is padding.
      mouse_.receiveFrame(bytes);
    }
    return true;
  });
  if (p.firmwareVendorId) {
    firmware_ = std::make_shared<platform::SimHidDevice>(
        platform::SimHidDevice::Properties{p.firmwareVendorId, p.productId, 0x0001, 0x0000, p.manufacturer, p.product});
  }
}

UsbReceiver::~UsbReceiver() {
  command_->setOutputHandler(nullptr);
  unplug();
}

void UsbReceiver::plugIn() {
  std::weak_ptr<platform::SimHidDevice> weak = command_;
  mouse_.attach(
      Link::usb,
      [weak](std::vector<uint8_t> packet) {
        if (auto d = weak.lock()) d->sendInputReport(std::move(packet));
      },
      [this] { unplug(); });
  platform::SimHidBus::shared().plugIn(command_);
  if (firmware_) platform::SimHidBus::shared().plugIn(firmware_);
}

void UsbReceiver::unplug() {
  platform::SimHidBus::shared().unplug(command_);
  if (firmware_) platform::SimHidBus::shared().unplug(firmware_);
}

std::vector<std::vector<uint8_t>> UsbReceiver::commandReports() const {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& o : command_->outputs()) out.push_back(o.bytes);
  return out;
}

// Bluetooth LE peripheral.

BlePeripheralMouse::BlePeripheralMouse(SimulatedMouse& mouse) : mouse_(mouse) {
  peripheral_ = std::make_shared<SimBlePeripheral>(mouse.profile().name, mouse.profile().services);
  peripheral_->setWriteHandler([this](const std::string& characteristic, std::vector<uint8_t> bytes) {
    if (characteristic == platform::bleUuidText(mouse_.profile().writeCharacteristic)) mouse_.receiveFrame(bytes);
  });
}

BlePeripheralMouse::~BlePeripheralMouse() {
  peripheral_->setWriteHandler(nullptr);
  removeFromAir();
}

void BlePeripheralMouse::addToAir() {
  std::weak_ptr<SimBlePeripheral> weak = peripheral_;
  std::string notify = mouse_.profile().notifyCharacteristic;
  mouse_.attach(
      Link::ble,
      [weak, notify](std::vector<uint8_t> packet) {
        if (auto p = weak.lock()) p->notify(notify, std::move(packet));
      },
      [this] { disconnect(); });
  platform::SimBleAir::shared().add(peripheral_);
}

void BlePeripheralMouse::removeFromAir() { platform::SimBleAir::shared().remove(peripheral_); }

void BlePeripheralMouse::disconnect() { platform::SimBleAir::shared().disconnect(peripheral_); }

// Signals.

std::vector<int16_t> tone(double hz, double seconds, double amplitude) {
  size_t n = static_cast<size_t>(seconds * 16000);
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * i / 16000.0));
  return s;
}

std::vector<int16_t> samplesOf(const std::vector<uint8_t>& pcm) {
  std::vector<int16_t> s(pcm.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
  return s;
}

double snrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, size_t maxLag) {
  double best = -1e9;
  // Skip the codec's start-up and compare the steady part.
  const size_t skip = 400;
  for (size_t lag = 0; lag <= maxLag; ++lag) {
    double signal = 0, noise = 0;
    size_t n = 0;
    for (size_t i = skip; i + lag < decoded.size() && i < reference.size(); ++i) {
      double r = reference[i];
      double d = decoded[i + lag];
      signal += r * r;
      noise += (r - d) * (r - d);
      ++n;
    }
    if (n < 1000 || noise <= 0) continue;
    best = std::max(best, 10 * std::log10(signal / noise));
  }
  return best;
}

}  // namespace simmouse
