// The simulated mouse. SimulatedMouse is the transport-neutral core: it answers the
// command frames (device information, DPI, paste, Return, Backspace, URL switch,
// LED), sends mouse-information reports (old and new protocol, Vintaro serial
// report), key codes and speech encoded with libsbc in the form of its line and
// link, paced on the run loop's clock, through a fault plan. UsbReceiver plugs it
// into the simulated HID bus, BlePeripheralMouse into the simulated air.
#pragma once

#include <sbc/sbc.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/sim_ble.h"
#include "platform/hid/sim_hid.h"

namespace simmouse {

enum class Link { usb, ble };

// How speech leaves the mouse.
enum class AudioForm {
  sbc,   // 32-byte SBC frames: USB "0A" + 2 frames (65 bytes), Bluetooth LE 2 frames (64 bytes)
  msbc,  // 57-byte mSBC frames: USB "0A 01 39" + frame + pad (64 bytes), Bluetooth LE frame + pad (60 bytes)
};

struct Profile {
  std::string name = "Orvane Mouse";
  // USB identity of the command interface.
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t usagePage = 0xFF02;
  std::string manufacturer = "jjorva.Ltd";
  std::string product = "Orvane Receiver";
  // Firmware interface of the receiver (usage page 1, usage 0); 0 = none.
  uint16_t firmwareVendorId = 0;
  // Report content.
  bool newProtocol = true;
  bool vintaro = false;
  int64_t model = 4622;  // bytes 6 and 9: 0e 12
  uint8_t power = 80;
  uint8_t dpi = 3;
  uint8_t led = 1;
  uint8_t sensorType = 5;
  uint8_t firmware = 0x1A;
  bool urlSwitch = false;
  std::array<uint8_t, 6> serial{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  AudioForm audio = AudioForm::sbc;
  uint8_t sbcAllocationHeader = 0x31;  // 0x31 loudness, 0x33 SNR
  // Bluetooth LE services: the write (without response) and notify characteristics.
  std::vector<platform::SimBlePeripheral::ServiceSpec> services;
  std::string notifyCharacteristic;
  std::string writeCharacteristic;

  // A new-protocol receiver (manufacturer in the new-protocol list).
  static Profile newProtocolReceiver(uint16_t receiverVendorId);
  // An old-protocol USB mouse: model from bytes 7 and 9.
  static Profile oldProtocolReceiver(uint16_t vendorId, uint16_t productId);
  // The Vintaro line's USB mouse (product 0x0066).
  static Profile vintaroMouse(uint16_t vintaroVendorId);
  // The RQ line's receiver: mSBC with its receiver prefix.
  static Profile rqReceiver(uint16_t vendorId, uint16_t productId);
  // Bluetooth LE: service FFF0 with FFF1 notify and FFF2 write without response.
  static Profile bleFff0();
  // Bluetooth LE new protocol: service 0783fff1-..., no FFF0.
  static Profile ble0783();
  // Bluetooth LE RQ line: service B03E with B03F write/notify, mSBC.
  static Profile bleRq();
};

struct FaultPlan {
  enum class Kind { drop, duplicate, delay, corrupt, truncate };
  struct Rule {
    size_t packet;  // index among the packets the mouse sends, from 0
    Kind kind;
    double seconds = 0;  // delay
    size_t byte = 0;     // corrupt: byte flipped
    size_t length = 0;   // truncate: bytes kept
  };
  std::vector<Rule> rules;
  // The link drops after this many packets went out.
  std::optional<size_t> disconnectAfter;

  FaultPlan& drop(size_t i) { return add({i, Kind::drop}); }
  FaultPlan& duplicate(size_t i) { return add({i, Kind::duplicate}); }
  FaultPlan& delay(size_t i, double s) { return add({i, Kind::delay, s}); }
  FaultPlan& corrupt(size_t i, size_t byte) { return add({i, Kind::corrupt, 0, byte}); }
  FaultPlan& truncate(size_t i, size_t length) { return add({i, Kind::truncate, 0, 0, length}); }
  FaultPlan& add(Rule r) {
    rules.push_back(r);
    return *this;
  }
};

// What the mouse received and did, by name ("info", "dpi", "paste", "return",
// "backspace", "url", "led", "random", "vintaro-info", "unknown").
struct Command {
  std::string name;
  std::vector<uint8_t> frame;
};

class SimulatedMouse {
 public:
  using Sender = std::function<void(std::vector<uint8_t> packet)>;

  explicit SimulatedMouse(Profile profile);
  ~SimulatedMouse();

  Profile& profile() { return profile_; }
  FaultPlan& faults() { return faults_; }

  // Transport side: the adapter delivers command frames and takes packets.
  void attach(Link link, Sender sender, std::function<void()> disconnect);
  void receiveFrame(const std::vector<uint8_t>& frame);
  Link link() const { return link_; }

  // Packets the mouse sends on its own.
  void sendKeyCode(uint8_t code);           // 0x21 voice key down, 0x22 up, ...
  void sendMouseInfo();                     // as if asked
  void sendRaw(std::vector<uint8_t> bytes);  // through the fault plan
  // Speech: 16 kHz mono samples, encoded in the profile's audio form and sent one
  // packet per frame period starting now; returns the seconds it takes.
  double speak(const std::vector<int16_t>& samples);
  // The frames as they were encoded, for comparison.
  const std::vector<std::vector<uint8_t>>& encodedFrames() const { return encoded_; }

  // A key-stroke frame (paste, Return, Backspace) as the mouse types it: the HID
  // keyboard report's modifier byte (0x01 left Control, 0x02 left Shift, 0x04 left
  // Alt, 0x08 left GUI) and key usage (0x19 V, 0x28 Return, 0x2A Backspace).
  std::function<void(uint8_t modifier, uint8_t usage)> onKeystroke;

  // Seconds between a request and the mouse's answer.
  void setAnswerDelay(double seconds) { answerDelay_ = seconds; }
  bool answersInfo = true;

  const std::vector<Command>& commands() const { return commands_; }
  std::vector<std::string> commandNames() const;
  size_t packetsSent() const { return sent_; }
  uint8_t currentDpi() const { return profile_.dpi; }

  // Packet forms.
  std::vector<uint8_t> mouseInfoReport() const;
  std::vector<uint8_t> keyCodePacket(uint8_t code) const;
  std::vector<uint8_t> vintaroSerialReport() const;

 private:
  void emit(std::vector<uint8_t> packet, double delay);
  std::vector<std::vector<uint8_t>> audioPackets(const std::vector<int16_t>& samples);

  Profile profile_;
  FaultPlan faults_;
  Link link_ = Link::usb;
  Sender sender_;
  std::function<void()> disconnect_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<Command> commands_;
  std::vector<std::vector<uint8_t>> encoded_;
  size_t sent_ = 0;
  bool disconnected_ = false;
  double answerDelay_ = 0.02;
  sbc_t encoder_{};
  bool encoderReady_ = false;
};

// The mouse behind its USB receiver: a command interface and, when the profile has
// one, a firmware interface, on the simulated HID bus.
class UsbReceiver {
 public:
  explicit UsbReceiver(SimulatedMouse& mouse);
  ~UsbReceiver();
  void plugIn();
  void unplug();
  std::shared_ptr<platform::SimHidDevice> commandInterface() const { return command_; }
  std::shared_ptr<platform::SimHidDevice> firmwareInterface() const { return firmware_; }
  // Output reports that reached the command interface.
  std::vector<std::vector<uint8_t>> commandReports() const;
  void setFailSends(bool fail) { failSends_ = fail; }

 private:
  SimulatedMouse& mouse_;
  std::shared_ptr<platform::SimHidDevice> command_;
  std::shared_ptr<platform::SimHidDevice> firmware_;
  bool failSends_ = false;
};

// The mouse as a Bluetooth LE peripheral connected to the system.
class BlePeripheralMouse {
 public:
  explicit BlePeripheralMouse(SimulatedMouse& mouse);
  ~BlePeripheralMouse();
  void addToAir();
  void removeFromAir();
  void disconnect();
  platform::SimBlePeripheralRef peripheral() const { return peripheral_; }

 private:
  SimulatedMouse& mouse_;
  platform::SimBlePeripheralRef peripheral_;
};

// Speech to send: a sine of `hz` for `seconds` at 16 kHz.
std::vector<int16_t> tone(double hz, double seconds, double amplitude = 8000);
// Signal-to-noise ratio in dB of `decoded` against `reference`, best alignment
// within `maxLag` samples (codec delay).
double snrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, size_t maxLag = 200);
std::vector<int16_t> samplesOf(const std::vector<uint8_t>& pcm);

}  // namespace simmouse
