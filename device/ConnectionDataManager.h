// The packet demultiplexer: every packet the mouse sends, over either link, is
// dropped, decoded as voice audio for the one PCM consumer, read as the Vintaro
// serial report, handed to the button-event dispatcher, or read as the
// mouse-information report into the connected-device record. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device/DeviceLinkDelegates.h"
#include "platform/hid/hid_manager.h"

class ConnectionDataManager {
 public:
  using PcmCallBack = std::function<void(const std::vector<uint8_t>& pcm, bool theLastPcmPack)>;

  // PCM kept while no consumer is registered: 2 s of 16 kHz 16-bit mono.
  static constexpr size_t kMaxBufferedPcm = 2 * 16000 * 2;

  static ConnectionDataManager& sharedConnectionDataManager();

  // The only entry from the links; isBooth: yes = Bluetooth LE.
  void beginProcessingTheConnectionData(std::span<const uint8_t> packet, bool isBooth);

  int32_t getEventWith(std::span<const uint8_t> packet);
  void setMouseInfo(std::span<const uint8_t> packet);
  void setPidAndVidWithDeviceRef(const platform::HidDeviceRef& device);
  void setVintaRoMouseInfo(std::span<const uint8_t> packet);
  bool isNewProtocol() const;
  bool isVintaro() const;
  std::string getManufacturer() const;
  std::string getProduct() const;
  static bool isDataAllZeros(std::span<const uint8_t> bytes);
  static std::string hajkdhaosd(std::span<const uint8_t> bytes);

  // Audio.
  void setAudioDatas(std::span<const uint8_t> packet);
  // Registers the consumer, replacing any earlier one; an empty callback unregisters
  // it, so what follows is buffered for the next consumer.
  void pcmAudioCallBack(PcmCallBack callback);
  void eventStart();
  void evenStop();
  bool theLastPcmPack() const { return theLastPcmPack_; }
  const std::vector<uint8_t>& noSendData() const { return noSendData_; }
  bool isBooth() const { return isBooth_; }

  void setPressEventHandler(std::shared_ptr<PressEventHandling> handler) { pressEvents_ = std::move(handler); }
  const std::shared_ptr<PressEventHandling>& pressEventHandler() const { return pressEvents_; }
  void setDpiPresetHandler(std::shared_ptr<DpiPresetHandling> handler) { dpiPresets_ = std::move(handler); }

  void resetForTesting();

 private:
  ConnectionDataManager() = default;
  bool isRqLine() const;
  void deliver(const std::vector<uint8_t>& pcm);

  bool isBooth_ = false;
  bool theLastPcmPack_ = false;
  std::vector<uint8_t> noSendData_;
  bool bufferOverflowLogged_ = false;
  // Shared, so a consumer that replaces itself while it runs stays alive to the end
  // of the call without a copy per packet.
  std::shared_ptr<const PcmCallBack> pcmCallBack_;
  std::vector<uint8_t> pcm_;  // the current packet's PCM; its storage is reused
  std::shared_ptr<PressEventHandling> pressEvents_;
  std::shared_ptr<DpiPresetHandling> dpiPresets_;
};
