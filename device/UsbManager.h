// The USB HID link: finds the mouse's command interface and the receiver's firmware
// interface, passes every input report of the command interface to the packet
// demultiplexer, sends command frames as 8-byte output reports, and drops the device
// record when the mouse goes away. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/hid/hid_manager.h"
#include "platform/runloop.h"

class UsbManager {
 public:
  using Completion = std::function<void(bool sent)>;
  using BytesCallback = std::function<void(const std::vector<uint8_t>& bytes)>;

  static UsbManager& sharedUsbManager();

  // Matching and removal steps.
  void Handle_DeviceMatchingCallback(const platform::HidDeviceRef& device);
  void deviceRemovalCallback(const platform::HidDeviceRef& device);
  void nubLinkUSBConnectDevice(const platform::HidDeviceRef& device);
  void nubOTAConnectDevice(const platform::HidDeviceRef& device);
  void nubLinkUSBRomveDevice(const platform::HidDeviceRef& device);
  void nubLinkUSBDataHandleWithDeviceRef(const platform::HidDeviceRef& device, std::span<const uint8_t> report);
  void nubOtaDataHandleWithDeviceRef(const platform::HidDeviceRef& device, std::span<const uint8_t> report);
  bool isCurrentDecive(const platform::HidDeviceRef& device) const;

  // Command interface. Frames longer than the 8-byte report are refused; a failed
  // or refused send is logged and reported to the completion with no. With no
  // command interface held nothing is sent and the completion is not called.
  void sendHidData(std::vector<uint8_t> frame, Completion completion = nullptr);
  void initDeviceInfo();
  void hidRequestWriteDpiNum(int64_t value, Completion completion = nullptr);
  void hidRequestWriteCmd(int32_t modifier, Completion completion = nullptr);
  void sendEnterClick(Completion completion = nullptr);
  void sendDelClick(Completion completion = nullptr);
  void sendUrlState(int32_t state, Completion completion = nullptr);
  void hidRequestWriteLedOpen(bool on, Completion completion = nullptr);

  // Firmware interface.
  void otaStartsOpen(BytesCallback firstAnswer);
  // False when nothing went out (no interface, command longer than 64 bytes, failure).
  bool otaUpdateWith(std::span<const uint8_t> command);
  void hidOtaUpdateBlock(BytesCallback answer) { otaBackBlock = std::move(answer); }
  BytesCallback otaStartBlock;
  BytesCallback otaBackBlock;

  void waitingForConnectMouse();
  bool isNewProtocol() const;
  std::string getManufacturer() const;

  // The held interfaces; none once their device is gone.
  platform::HidDeviceRef deviceRef() const;
  platform::HidDeviceRef otaDeviceRef() const;
  bool hidDeviceConnected() const { return hidDeviceConnected_; }
  bool needRefreshInfo() const { return needRefreshInfo_; }

  // Drops the manager and every held handle; the next sharedUsbManager() call
  // creates the link again on the current HID backend.
  static void resetForTesting();

 private:
  UsbManager();
  void forgetRemoved();

  std::unique_ptr<platform::HidManager> managerRef_;
  platform::HidDeviceRef deviceRef_;
  platform::HidDeviceRef otaDeviceRef_;
  // Every command interface registered, so a removal forgets all of its handles.
  std::vector<platform::HidDeviceRef> commandInterfaces_;
  platform::Token waitForConnectTimer_;
  bool hidDeviceConnected_ = false;
  bool needRefreshInfo_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
