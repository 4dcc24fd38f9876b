// Entry of every Bluetooth LE value: to the firmware route while one is set, else to
// the packet demultiplexer. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class DpiPresetHandling;

class BluetoothManager {
 public:
  using EventCallBack = std::function<void(const std::string& hex, const std::vector<uint8_t>& value)>;

  static BluetoothManager& sharedBluetoothManager();

  void receivedMessage(std::span<const uint8_t> value);
  // A value of a named characteristic: while the route is limited to one
  // characteristic, values of the others go on to the demultiplexer.
  void receivedMessage(std::span<const uint8_t> value, const std::string& characteristicUuid);
  void bleEventCallBack(EventCallBack route, std::string onlyCharacteristic = {}) {
    eventCallBack = std::move(route);
    routeCharacteristic = eventCallBack ? std::move(onlyCharacteristic) : std::string();
  }
  EventCallBack eventCallBack;
  std::string routeCharacteristic;

  void resetForTesting() {
    bleEventCallBack(nullptr);
    resetLegacyParserForTesting();
  }

  // The older parser of Bluetooth LE packets (BluetoothManagerLegacyParser.cpp);
  // nothing calls it: the entry hands every packet to the demultiplexer.
  using PcmCallBack = std::function<void(const std::vector<uint8_t>& pcm, bool last)>;
  int32_t bleEventWithString(const std::string& hex, std::span<const uint8_t> packet);
  int32_t getEventWith(std::span<const uint8_t> packet);
  void processAudioData(std::span<const uint8_t> packet);
  void eventStart();
  void evenStop();
  void blePcmAudioCallBack(PcmCallBack consumer) { pcmCallBack = std::move(consumer); }
  static std::string hajkdhaosd(std::span<const uint8_t> bytes);
  static std::optional<std::vector<uint8_t>> stringToByte(const std::string& text);
  bool isTamsor() const;
  void resetLegacyParserForTesting() {
    pcmCallBack = nullptr;
    theLastPcmPack = notSend = bleEventBegin = false;
    noSendData.clear();
    legacyDpiPresets.reset();
  }

  PcmCallBack pcmCallBack;
  bool theLastPcmPack = false;
  bool notSend = false;
  std::vector<uint8_t> noSendData;
  bool bleEventBegin = false;
  // Where the sensor type of a report read here selects the DPI presets.
  std::shared_ptr<DpiPresetHandling> legacyDpiPresets;

 private:
  BluetoothManager() = default;
};
