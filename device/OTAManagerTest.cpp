#include "device/OTAManagerTest.h"

#include <algorithm>
#include <cinttypes>

#include "device/KESBinFileCheck.h"
#include "device/KESConvert.h"
#include "platform/log.h"

namespace {

constexpr const char* kMsgResponseFailed = "response data code failed";
constexpr const char* kThreadName = "com.tzq.ota.thread";
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

const char* currentThreadName() { return platform::MainQueue::isMainThread() ? "main" : kThreadName; }

std::string hexOf(const std::optional<std::vector<uint8_t>>& bytes) {
  return bytes ? KESConvert::prexHexStrFromData(*bytes) : std::string("(null)");
}

// Four bytes of a number, least significant first, through the texts the mouse's
// protocol was written with.
std::vector<uint8_t> littleEndianField(uint64_t value, int64_t digits) {
  const std::string text =
      KESConvert::convertHexEndianToEndian(KESConvert::addString("0", digits, KESConvert::noPrexHexStrFromDecimal(
                                                                                   static_cast<int64_t>(value))));
  return KESConvert::prexHexStrToData(text).value_or(std::vector<uint8_t>{});
}

}  // namespace

OTAManagerTest& OTAManagerTest::sharedManager() {
  static OTAManagerTest* engine = new OTAManagerTest();
  return *engine;
}

uint64_t OTAManagerTest::otaStatus() const {
  std::lock_guard lock(mutex_);
  return otaStatus_;
}

bool OTAManagerTest::isUpdating() const {
  std::lock_guard lock(mutex_);
  return active_;
}

int64_t OTAManagerTest::type() const {
  std::lock_guard lock(mutex_);
  return type_;
}

OTAManagerTest::Bytes OTAManagerTest::binData() const {
  std::lock_guard lock(mutex_);
  return binData_;
}

void OTAManagerTest::setBinData(Bytes bytes) {
  std::lock_guard lock(mutex_);
  if (active_) {
    WL_LOG("firmware image kept: an update runs");
    return;
  }
  binData_ = std::move(bytes);
}

std::weak_ptr<OTAManagerTestDelegate> OTAManagerTest::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

void OTAManagerTest::setDelegate(std::weak_ptr<OTAManagerTestDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

KESTrunk OTAManagerTest::otaTrunk() const {
  std::lock_guard lock(mutex_);
  return otaTrunk_;
}

void OTAManagerTest::setUsbTransport(std::shared_ptr<OTATransport> transport) {
  std::lock_guard lock(mutex_);
  usbTransport_ = std::move(transport);
}

void OTAManagerTest::setUpdateEndedHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  updateEnded_ = std::move(handler);
}

bool OTAManagerTest::isPlausibleImage(std::span<const uint8_t> image, std::string* why) {
  const char* reason = nullptr;
  if (image.empty()) reason = "the image is empty";
  else if (image.size() < kMinImageSize) reason = "the image is too short";
  else if (image.size() > kMaxImageSize) reason = "the image is too long";
  if (reason && why) *why = reason;
  return reason == nullptr;
}

bool OTAManagerTest::checkBinValidate(std::span<const uint8_t> image) {
  if (image.size() <= 363) return false;
  return KESConvert::prexHexStrFromData(image.subspan(0x167, 4)) == "0x51525251";
}

// ---- starting ----

bool OTAManagerTest::startUpdateOTA(std::shared_ptr<OTATransport> link) { return begin(std::move(link), 0); }

bool OTAManagerTest::startUpdateOTA(const platform::BlePeripheralRef& peripheral,
                                    const platform::BleCharacteristicRef& writeCharacteristic,
                                    const platform::BleCharacteristicRef& readCharacteristic) {
  {
    std::lock_guard lock(mutex_);
    if (!active_) {
      curPeripheral_ = peripheral;
      writeCharacteristic_ = writeCharacteristic;
      readCharacteristic_ = readCharacteristic;
    }
  }
  std::shared_ptr<OTATransport> link;
  if (peripheral && writeCharacteristic) link = std::make_shared<OTABleTransport>(peripheral, writeCharacteristic);
  return begin(std::move(link), 0);
}

bool OTAManagerTest::startUpdateOTA(int64_t type) {
  if (type == 0) {
    WL_LOG("firmware update refused: Bluetooth LE needs the firmware characteristic");
    return false;
  }
  std::shared_ptr<OTATransport> usb;
  {
    std::lock_guard lock(mutex_);
    usb = usbTransport_ ? usbTransport_ : std::make_shared<OTAUsbTransport>();
  }
  return begin(std::move(usb), type);
}

bool OTAManagerTest::begin(std::shared_ptr<OTATransport> transport, int64_t type) {
  std::shared_ptr<OTAManagerTestDelegate> delegate;
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (active_) {
      WL_LOG("firmware update refused: an update runs (state %" PRIu64 ")", otaStatus_);
      return false;
    }
    std::string why;
    const bool plausible = isPlausibleImage(binData_, &why);
    const bool linked = transport && transport->isConnected();
    if (!plausible || !linked) {
      if (plausible) why = "no link to the mouse's firmware service";
      WL_LOG("firmware update refused: %s (%zu bytes)", why.c_str(), binData_.size());
      postErrorWithCode(plausible ? kCodeSendFailed : kCodeInvalidImage, why);
      return false;
    }
    type_ = type;
    transport_ = std::move(transport);
    otaStatus_ = kStatusStarted;
    active_ = true;
    awaitingAnswer_ = false;
    generation = ++generation_;
    delegate = delegate_.lock();
  }
  if (delegate) delegate->onOTAUpdateStart(*this);
  platform::Thread& thread = otaThread();
  thread.start();
  thread.runLoop().post([this, generation] { firstStep(generation); });
  return true;
}

platform::Thread& OTAManagerTest::otaThread() {
  static std::mutex creation;
  static platform::Thread* thread = nullptr;
  std::lock_guard lock(creation);
  if (!thread) thread = new platform::Thread(kThreadName);
  return *thread;
}

void OTAManagerTest::firstStep(uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_ || otaStatus_ != kStatusStarted || !active_) return;
  step(std::nullopt);
}

// ---- stepping ----

void OTAManagerTest::_handleCharacteristicResponseData(const std::optional<Bytes>& answer) {
  std::lock_guard lock(mutex_);
  if (otaStatus_ == kStatusStarted && answer) {
    // The query has not gone out: nothing can be an answer yet.
    WL_LOG("firmware answer ignored before the base-address query: %s", hexOf(answer).c_str());
    return;
  }
  if (otaStatus_ == kStatusStarted) return;  // only the start's own first step begins an update
  step(answer);
}

void OTAManagerTest::step(const std::optional<Bytes>& answer) {
  WL_LOG(">>> handle rsp hexString = %s in thread: %s!!!", hexOf(answer).c_str(), currentThreadName());
  const uint64_t state = otaStatus_;
  if (state >= kStatusFailed) {
    otaTrunk_.rsp_data.reset();
    return;
  }
  if (state == kStatusStarted) {
    WL_LOG("🏆🏆 开始获取基地址操作 ！！");
    otaStatus_ = kStatusBaseAddress;
    _sendBaseAddrCmd();
    return;
  }

  if (!awaitingAnswer_) {
    WL_LOG("firmware answer ignored: no command waits for one: %s", hexOf(answer).c_str());
    return;
  }
  awaitingAnswer_ = false;
  platform::MainQueue::cancel(timeout_);
  timeout_ = {};

  if (!answer || answer->empty()) {
    otaTrunk_.rsp_data.reset();
    postErrorWithCode(kCodeResponseMalformed, "response data empty");
    return;
  }
  const Bytes& a = *answer;
  otaTrunk_.rsp_data = a.size() >= 8 ? std::optional<Bytes>(Bytes(a.begin() + 4, a.begin() + 8)) : std::nullopt;
  if (KESConvert::decimalFromData(std::span(a).first(1)) == 1) {
    WL_LOG("!!!!!!!!! %s -> %d !!!!!!", KESConvert::prexHexStrFromData(std::span(a).first(1)).c_str(), a[0]);
    postErrorWithCode(kCodeResponseFailed, kMsgResponseFailed);
    return;
  }
  if (a.size() < 8) {
    postErrorWithCode(kCodeResponseMalformed, "response data too short");
    return;
  }

  KESTrunk& t = otaTrunk_;
  const uint64_t length = binData_.size();
  switch (state) {
    case kStatusBaseAddress: {
      const std::string plain = KESConvert::addString("0", 8, KESConvert::noPrexHexStrFromData(*t.rsp_data));
      const uint64_t base = KESConvert::decimalFromHexStr(KESConvert::convertHexEndianToEndian(plain)).value_or(0);
      const uint64_t erasedEnd = base + (length + kEraseStep - 1) / kEraseStep * kEraseStep;
      // An address the erase cannot start from: nothing is erased.
      if (base == 0 || base % kEraseStep != 0 || erasedEnd >= kAddressSpace) {
        WL_LOG("firmware base address refused: 0x%08" PRIX64 " for %" PRIu64 " bytes", base, length);
        postErrorWithCode(kCodeResponseMalformed, "base address unusable");
        return;
      }
      t.base_addr = t.erase_base_addr = t.update_addr = static_cast<uint32_t>(base);
      WL_LOG("🥇 已获取基地址: %08X base_address: %u", t.base_addr, t.base_addr);
      otaStatus_ = kStatusErasing;
      WL_LOG("🏆🏆 开始擦除操作 ！！");
      _sendOTAEraseCmd();
      return;
    }
    case kStatusErasing:
      if (uint64_t{t.erase_base_addr} < imageEnd()) {
        WL_LOG("🥈 开始擦除地址: %08X, 进度 %.2f", t.erase_base_addr,
               static_cast<double>(t.erase_base_addr) / static_cast<double>(imageEnd()));
        _sendOTAEraseCmd();
      } else {
        WL_LOG("erase_base_addr == %u,base_addr ==%u", t.erase_base_addr, t.base_addr);
        otaStatus_ = kStatusWriting;
        WL_LOG("🏆🏆 开始传输文件操作 ！！");
        _sendOTAFileDataCmd();
      }
      return;
    case kStatusWriting:
      if (uint64_t{t.update_addr} < imageEnd()) {
        const uint32_t sent = t.update_addr - t.base_addr;
        WL_LOG("🥉 已传输文件传输大小 %u byte, bin文件总大小 %" PRIu64 " ", sent, length);
        postOTAUpdateProgressChanged(static_cast<float>(sent) / static_cast<float>(length) * 100.0f);
        _sendOTAFileDataCmd();
      } else {
        otaStatus_ = kStatusRebooting;
        WL_LOG("🏆🏆 开始重启操作 ！！");
        postOTAUpdateProgressChanged(100.0f);
        _sendOTARebootCmd();
      }
      return;
    case kStatusRebooting:
      otaStatus_ = kStatusDone;
      postOTAUpdateProgressChanged(100.0f);
      WL_LOG("🏆🏆 重启完成 ！！");
      postCompletion();
      return;
    default:
      return;
  }
}

uint64_t OTAManagerTest::imageEnd() const { return uint64_t{otaTrunk_.base_addr} + binData_.size(); }

// ---- control ----

void OTAManagerTest::cancelOTAUpdate() {
  std::lock_guard lock(mutex_);
  if (otaStatus_ < kStatusBaseAddress || otaStatus_ > kStatusRebooting) return;
  WL_LOG("firmware update cancelled in state %" PRIu64, otaStatus_);
  otaStatus_ = kStatusCancelled;
  endUpdate();
}

void OTAManagerTest::resetOTAStatus() {
  std::lock_guard lock(mutex_);
  if (active_) endUpdate();
  ++generation_;
  otaStatus_ = kStatusStarted;
}

// ---- commands ----

OTAManagerTest::Bytes OTAManagerTest::buildCMDHeaderDataWithOpcode(const std::string& opcode,
                                                                   const std::string& length) {
  Bytes out = KESConvert::prexHexStrToData(opcode).value_or(Bytes{});
  const Bytes field =
      KESConvert::prexHexStrToData(KESConvert::convertHexEndianToEndian(length)).value_or(Bytes{});
  out.insert(out.end(), field.begin(), field.end());
  return out;
}

OTAManagerTest::Bytes OTAManagerTest::buildCmdDataForBaseAddress() {
  Bytes out = buildCMDHeaderDataWithOpcode("0x01", "0x0400");
  out.resize(out.size() + 6, 0);
  return out;
}

std::string OTAManagerTest::littleEndianAddressText(uint32_t address) {
  return KESConvert::convertHexEndianToEndian(
      KESConvert::addString("0", 8, KESConvert::noPrexHexStrFromDecimal(address)));
}

OTAManagerTest::Bytes OTAManagerTest::buildCmdDataForErase(uint32_t eraseAddress) {
  Bytes out = buildCMDHeaderDataWithOpcode("0x03", "0x0004");
  const Bytes address = KESConvert::prexHexStrToData(littleEndianAddressText(eraseAddress)).value_or(Bytes{});
  out.insert(out.end(), address.begin(), address.end());
  return out;
}

OTAManagerTest::Bytes OTAManagerTest::buildCmdUpdateData(std::span<const uint8_t> chunk,
                                                         const std::string& littleEndianAddress) {
  Bytes out = buildCMDHeaderDataWithOpcode("0x05", "0x003d");
  const Bytes address = KESConvert::prexHexStrToData(littleEndianAddress).value_or(Bytes{});
  out.insert(out.end(), address.begin(), address.end());
  const Bytes chunkLength = littleEndianField(kChunkSize, 4);
  out.insert(out.end(), chunkLength.begin(), chunkLength.end());
  out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

OTAManagerTest::Bytes OTAManagerTest::buildRebootCmdData(std::span<const uint8_t> image) {
  const auto length = static_cast<uint32_t>(image.size());
  const auto crc = static_cast<uint32_t>(KESBinFileCheck::crc32ForBinFile(image));
  Bytes out = {0x09, 0x08, 0x00};
  for (uint32_t v : {length, crc})
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
  return out;
}

void OTAManagerTest::_sendBaseAddrCmd() {
  Bytes cmd = buildCmdDataForBaseAddress();
  WL_LOG("基地址data==%s", KESConvert::prexHexStrFromData(cmd).c_str());
  _writeDataToPeripheral(std::move(cmd));
}

void OTAManagerTest::_sendOTAEraseCmd() {
  Bytes cmd = buildCmdDataForErase(otaTrunk_.erase_base_addr);
  _writeDataToPeripheral(std::move(cmd));
  otaTrunk_.erase_base_addr += kEraseStep;
}

void OTAManagerTest::_sendOTAFileDataCmd() {
  KESTrunk& t = otaTrunk_;
  const uint64_t offset = t.update_addr - t.base_addr;
  const uint64_t n = std::min<uint64_t>(kChunkSize, binData_.size() - std::min<uint64_t>(offset, binData_.size()));
  Bytes cmd = buildCmdUpdateData(std::span(binData_).subspan(std::min<uint64_t>(offset, binData_.size()), n),
                                 littleEndianAddressText(t.update_addr));
  _writeDataToPeripheral(std::move(cmd));
  t.update_addr += kChunkSize;
}

void OTAManagerTest::_sendOTARebootCmd() { _writeDataToPeripheral(buildRebootCmdData(binData_)); }

bool OTAManagerTest::sendMsgWithSubPackage(std::span<const uint8_t> bytes) {
  std::shared_ptr<OTATransport> transport;
  {
    std::lock_guard lock(mutex_);
    transport = transport_;
  }
  if (!transport) return false;
  for (size_t offset = 0; offset < bytes.size(); offset += 20) {
    if (!transport->writeCommand(bytes.subspan(offset, std::min<size_t>(20, bytes.size() - offset)))) return false;
  }
  return true;
}

// Links are main-thread objects: the firmware thread's first command is handed
// to the main queue, and the answer's wait starts once it has gone out.
void OTAManagerTest::_writeDataToPeripheral(Bytes bytes) {
  const uint64_t generation = generation_;
  awaitingAnswer_ = true;
  if (platform::MainQueue::isMainThread()) {
    writeOnMain(generation, bytes);
  } else {
    platform::MainQueue::post([this, generation, bytes = std::move(bytes)] {
      std::lock_guard lock(mutex_);
      writeOnMain(generation, bytes);
    });
  }
}

void OTAManagerTest::writeOnMain(uint64_t generation, const Bytes& bytes) {
  if (generation != generation_ || !active_ || otaStatus_ >= kStatusFailed) return;
  std::shared_ptr<OTATransport> transport = transport_;
  if (!transport || !transport->isConnected()) {
    awaitingAnswer_ = false;
    postErrorWithCode(kCodeSendFailed, "link to the mouse lost");
    return;
  }
  if (!transport->writeCommand(bytes)) {
    awaitingAnswer_ = false;
    postErrorWithCode(kCodeSendFailed, "command could not be sent");
    return;
  }
  if (!awaitingAnswer_) return;  // answered already by a transport that delivers inline
  const uint64_t command = ++commandSeq_;
  platform::MainQueue::cancel(timeout_);
  timeout_ = platform::MainQueue::postAfter(kAnswerTimeout, [this, generation, command] {
    answerTimedOut(generation, command);
  });
}

void OTAManagerTest::answerTimedOut(uint64_t generation, uint64_t command) {
  std::lock_guard lock(mutex_);
  if (generation != generation_ || command != commandSeq_ || !awaitingAnswer_ || otaStatus_ >= kStatusFailed) return;
  timeout_ = {};
  awaitingAnswer_ = false;
  WL_LOG("firmware answer timed out in state %" PRIu64 " after %.0f s", otaStatus_, kAnswerTimeout);
  postErrorWithCode(kCodeTimedOut, "response timed out");
}

// ---- reporting ----

void OTAManagerTest::postOTAUpdateProgressChanged(float percent) {
  const uint64_t generation = generation_;
  platform::MainQueue::post([this, generation, percent] {
    std::shared_ptr<OTAManagerTestDelegate> d;
    {
      std::lock_guard lock(mutex_);
      if (generation != generation_) return;
      d = delegate_.lock();
    }
    if (d) d->onOTAUpdateStatusDidChange(*this, percent);
  });
}

void OTAManagerTest::postCompletion() {
  const uint64_t generation = generation_;
  platform::MainQueue::post([this, generation] {
    std::shared_ptr<OTAManagerTestDelegate> d;
    {
      std::lock_guard lock(mutex_);
      if (generation != generation_) return;
      d = delegate_.lock();
    }
    if (d) d->onOTAUpdateStatusCompletion(*this);
  });
  endUpdate();
}

void OTAManagerTest::postErrorWithCode(int64_t code, const std::string& message) {
  otaStatus_ = kStatusFailed;
  WL_LOG("firmware update failed: %" PRId64 " %s", code, message.c_str());
  const uint64_t generation = generation_;
  platform::MainQueue::post([this, generation, code, message] {
    std::shared_ptr<OTAManagerTestDelegate> d;
    {
      std::lock_guard lock(mutex_);
      if (generation != generation_) return;
      d = delegate_.lock();
    }
    if (d) d->onOTAUpdateStatusFailure(*this, errorWithCode(code, message));
  });
  if (active_) endUpdate();
}

// Leaves the update: no answer is awaited, no time-out is armed, and the
// starter's routes go once the delegate has been told.
void OTAManagerTest::endUpdate() {
  active_ = false;
  awaitingAnswer_ = false;
  platform::MainQueue::cancel(timeout_);
  timeout_ = {};
  transport_.reset();
  std::function<void()> ended = std::move(updateEnded_);
  updateEnded_ = nullptr;
  if (ended) platform::MainQueue::post(std::move(ended));
}

platform::Error OTAManagerTest::errorWithCode(int64_t code, const std::string& message) {
  return platform::Error{message, static_cast<int>(code), "Code: " + std::to_string(code) + ", " + message};
}

void OTAManagerTest::resetForTesting() {
  std::lock_guard lock(mutex_);
  platform::MainQueue::cancel(timeout_);
  timeout_ = {};
  ++generation_;
  otaStatus_ = kStatusStarted;
  type_ = 0;
  binData_.clear();
  otaTrunk_ = KESTrunk{};
  delegate_.reset();
  usbTransport_.reset();
  curPeripheral_.reset();
  writeCharacteristic_.reset();
  readCharacteristic_.reset();
  transport_.reset();
  updateEnded_ = nullptr;
  active_ = false;
  awaitingAnswer_ = false;
}
