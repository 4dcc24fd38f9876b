// Writes a new firmware image into the mouse: asks for the base address of the
// firmware area, erases it in 4096-byte steps, writes the image in 55-byte chunks
// and reboots the mouse with the image's length and checksum. One command is in
// flight at a time and each answer drives the next: a state machine stepped by
// the mouse's answers. The first step runs on the firmware thread, every later one
// on the main thread; progress, completion and failure reach the delegate on the
// main queue.
//
// What it refuses: an image that is empty or of an implausible size; a start
// while an update runs; a short or malformed base address (nothing is erased from
// address 0 or outside 32-bit space); a short or malformed answer (a failure, not
// a success); an answer when no command is waiting for one (stray). Every step
// times out, and a command that cannot be sent ends the update.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/KESTrunk.h"
#include "device/OTATransport.h"
#include "platform/ble/ble_central.h"
#include "platform/error.h"
#include "platform/runloop.h"

class OTAManagerTest;

// Every operation is optional (the defaults do nothing).
class OTAManagerTestDelegate {
 public:
  virtual ~OTAManagerTestDelegate() = default;
  // Called at once on the thread that starts the update.
  virtual void onOTAUpdateStart(OTAManagerTest& engine) {}
  // Progress in percent, on the main queue.
  virtual void onOTAUpdateStatusDidChange(OTAManagerTest& engine, float progress) {}
  // The mouse answered the reboot command; on the main queue.
  virtual void onOTAUpdateStatusCompletion(OTAManagerTest& engine) {}
  virtual void onOTAUpdateStatusFailure(OTAManagerTest& engine, const platform::Error& error) {}
};

class OTAManagerTest {
 public:
  using Bytes = std::vector<uint8_t>;

  enum Status : uint64_t {
    kStatusStarted = 0,      // the base-address query is about to be sent
    kStatusBaseAddress = 1,  // waiting for the base address
    kStatusErasing = 2,
    kStatusWriting = 3,
    kStatusRebooting = 4,
    kStatusFailed = 5,
    kStatusDone = 6,
    kStatusCancelled = 7,
  };

  // Error codes; the message is the error's domain.
  static constexpr int64_t kCodeResponseFailed = 10011;     // "response data code failed"
  static constexpr int64_t kCodeResponseMalformed = 10012;  // short answer or unusable base address
  static constexpr int64_t kCodeTimedOut = 10013;
  static constexpr int64_t kCodeSendFailed = 10014;
  static constexpr int64_t kCodeInvalidImage = 10015;

  static constexpr uint32_t kEraseStep = 4096;
  static constexpr uint32_t kChunkSize = 55;
  // Long enough for the mouse to erase one 4096-byte sector over either link.
  static constexpr double kAnswerTimeout = 10.0;
  // The checksum covers what follows the first 256 bytes: an image must hold more.
  static constexpr size_t kMinImageSize = 257;
  static constexpr size_t kMaxImageSize = 4 * 1024 * 1024;

  static OTAManagerTest& sharedManager();

  uint64_t otaStatus() const;
  // An update has started and not yet ended.
  bool isUpdating() const;
  int64_t type() const;
  Bytes binData() const;
  void setBinData(Bytes bytes);
  std::weak_ptr<OTAManagerTestDelegate> delegate() const;
  void setDelegate(std::weak_ptr<OTAManagerTestDelegate> delegate);
  KESTrunk otaTrunk() const;

  // The USB link's firmware interface; every command of a USB update goes to it
  // (UsbManager's unless set).
  void setUsbTransport(std::shared_ptr<OTATransport> transport);
  // Runs once on the main queue when an update ends (failed, done or cancelled),
  // after the delegate has heard of it; the starter removes its answer routes here.
  void setUpdateEndedHandler(std::function<void()> handler);

  // Over Bluetooth LE: every command goes to `link` (the firmware write
  // characteristic); the transport becomes Bluetooth LE (type 0). False when the
  // start is refused (the delegate then hears of an invalid image).
  bool startUpdateOTA(std::shared_ptr<OTATransport> link);
  // The same over the kept peripheral's firmware write characteristic; the read
  // characteristic is kept, not used.
  bool startUpdateOTA(const platform::BlePeripheralRef& peripheral,
                      const platform::BleCharacteristicRef& writeCharacteristic,
                      const platform::BleCharacteristicRef& readCharacteristic);
  // Over the transport `type` names: 0 is not a valid choice here (it needs a
  // characteristic); any other value is USB.
  bool startUpdateOTA(int64_t type);

  // One step of the state machine. The start hands the firmware thread a call
  // with no answer; the routes call it with each answer of the mouse.
  void _handleCharacteristicResponseData(const std::optional<Bytes>& answer);

  // In states 1 to 4: state 7, no command, no delegate call.
  void cancelOTAUpdate();
  // State 0; a running update is dropped quietly.
  void resetOTAStatus();
  // More than 363 bytes with 51 52 52 51 at offset 359.
  static bool checkBinValidate(std::span<const uint8_t> image);
  // Writes the bytes in 20-byte slices over the current transport.
  bool sendMsgWithSubPackage(std::span<const uint8_t> bytes);
  // An image the engine will write: more than 256 bytes and at most 4 MiB.
  static bool isPlausibleImage(std::span<const uint8_t> image, std::string* why = nullptr);

  static Bytes buildCMDHeaderDataWithOpcode(const std::string& opcode, const std::string& length);
  static Bytes buildCmdDataForBaseAddress();
  static Bytes buildCmdDataForErase(uint32_t eraseAddress);
  static Bytes buildCmdUpdateData(std::span<const uint8_t> chunk, const std::string& littleEndianAddress);
  static Bytes buildRebootCmdData(std::span<const uint8_t> image);
  // An address as text in little-endian digit order ("00000100" for 65536).
  static std::string littleEndianAddressText(uint32_t address);

  static platform::Error errorWithCode(int64_t code, const std::string& message);
  platform::Thread& otaThread();

  void resetForTesting();

 private:
  OTAManagerTest() = default;
  bool begin(std::shared_ptr<OTATransport> transport, int64_t type);
  void firstStep(uint64_t generation);
  void step(const std::optional<Bytes>& answer);
  void _sendBaseAddrCmd();
  void _sendOTAEraseCmd();
  void _sendOTAFileDataCmd();
  void _sendOTARebootCmd();
  void _writeDataToPeripheral(Bytes bytes);
  void writeOnMain(uint64_t generation, const Bytes& bytes);
  void answerTimedOut(uint64_t generation, uint64_t command);
  void postOTAUpdateProgressChanged(float percent);
  void postErrorWithCode(int64_t code, const std::string& message);
  void postCompletion();
  void endUpdate();
  uint64_t imageEnd() const;  // base + image length, widened

  mutable std::recursive_mutex mutex_;  // guards every field below
  uint64_t otaStatus_ = kStatusStarted;
  int64_t type_ = 0;
  Bytes binData_;
  KESTrunk otaTrunk_;
  std::weak_ptr<OTAManagerTestDelegate> delegate_;
  std::shared_ptr<OTATransport> usbTransport_;
  platform::BlePeripheralRef curPeripheral_;
  platform::BleCharacteristicRef writeCharacteristic_;
  platform::BleCharacteristicRef readCharacteristic_;
  std::shared_ptr<OTATransport> transport_;  // of the running update
  std::function<void()> updateEnded_;
  bool active_ = false;           // an update runs (started, not yet ended)
  bool awaitingAnswer_ = false;   // a command is out and its answer not yet handled
  uint64_t generation_ = 0;       // one per start; late work of an earlier start is dropped
  uint64_t commandSeq_ = 0;       // one per command; its time-out names it
  platform::Token timeout_;
};
