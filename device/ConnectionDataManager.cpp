#include "device/ConnectionDataManager.h"

#include <algorithm>
#include <cstdio>

#include "config/DeviceIdentificationList.h"
#include "config/WLUserInfoData.h"
#include "device/BluetoothService.h"
#include "device/DataExt.h"
#include "device/DeviceVendorIds.h"
#include "device/SBCUtil.h"
#include "device/UsbManager.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/runloop.h"

namespace {

// The number formed by the leading decimal digits of a hex text ("1a" reads 1, "a0"
// reads 0).
int decimalReading(const std::string& hex) {
  int value = 0;
  for (char c : hex) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The same reading of one byte's two hex digits, without making the text.
int decimalReading(uint8_t byte) {
  const int high = byte >> 4, low = byte & 0x0F;
  if (high > 9) return 0;
  return low > 9 ? high : high * 10 + low;
}

bool startsWith(std::span<const uint8_t> packet, std::initializer_list<uint8_t> prefix) {
  return packet.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), packet.begin());
}

// The packet begins like a speech packet of one of the lines (hex "9c31", "9c33",
// "0a9c", "0a0139", "ad00").
bool hasAudioBeginning(std::span<const uint8_t> packet) {
  return startsWith(packet, {0x9C, 0x31}) || startsWith(packet, {0x9C, 0x33}) || startsWith(packet, {0x0A, 0x9C}) ||
         startsWith(packet, {0x0A, 0x01, 0x39}) || startsWith(packet, {0xAD, 0x00});
}

constexpr const char* kNewProtocolManufacturers[] = {"jjorva.Ltd",     "Marlo.AI",     "Marlo.usbAudio",
                                                     "Halvor Inc.",    "Marlo.RQ.USB", "BRAVIK"};

void postRefreshLater() {
  platform::MainQueue::postAfter(1.0, [] {
    platform::NotificationCenter::defaultCenter().post("RefreshViewNotification");
  });
}

}  // namespace

ConnectionDataManager& ConnectionDataManager::sharedConnectionDataManager() {
  static ConnectionDataManager* shared = new ConnectionDataManager();
  return *shared;
}

std::string ConnectionDataManager::hajkdhaosd(std::span<const uint8_t> bytes) { return DataExt::hexText(bytes); }

bool ConnectionDataManager::isDataAllZeros(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

void ConnectionDataManager::beginProcessingTheConnectionData(std::span<const uint8_t> packet, bool isBooth) {
  isBooth_ = isBooth;
  if (packet.size() < 6) return;
  if (startsWith(packet, {0x00, 0x00})) return;
  if (hasAudioBeginning(packet)) {
    // A packet with an audio beginning but shorter than one frame is a broken audio
    // packet, not an event or a report.
    if (packet.size() >= SBCUtil::kSbcFrameSize) setAudioDatas(packet);
    return;
  }
  if (!isBooth && isVintaro()) {
    setVintaRoMouseInfo(packet);
    return;
  }
  if (decimalReading(packet[5]) != 0) {
    int32_t event = getEventWith(packet);
    if (pressEvents_) {
      auto handler = pressEvents_;
      handler->setIsBluetooth(isBooth);
      handler->pressEventHandle(event);
    }
    return;
  }
  setMouseInfo(packet);
  if (!isBooth) setPidAndVidWithDeviceRef(UsbManager::sharedUsbManager().deviceRef());
}

int32_t ConnectionDataManager::getEventWith(std::span<const uint8_t> packet) {
  if (packet.size() <= 5) return 0;
  std::string code = hajkdhaosd(packet.subspan(5, 1));
  WL_LOG("按键指令：%s", code.c_str());
  static const std::string starts[] = {"21", "23", "25", "27", "51", "52"};
  static const std::string stops[] = {"22", "24", "26", "28"};
  static const std::string plain[] = {"41", "42", "43", "54"};
  int32_t value = decimalReading(code);
  if (std::find(std::begin(starts), std::end(starts), code) != std::end(starts)) {
    eventStart();
    return value;
  }
  if (std::find(std::begin(stops), std::end(stops), code) != std::end(stops)) {
    evenStop();
    return value;
  }
  if (code == "31") {
    eventStart();
    WL_LOG("录音开......");
    return 31;
  }
  if (code == "32") {
    evenStop();
    WL_LOG("录音关......");
    return 32;
  }
  if (code == "41") WL_LOG("搜索键单击·····");
  if (std::find(std::begin(plain), std::end(plain), code) != std::end(plain)) return value;
  return 0;
}

void ConnectionDataManager::setMouseInfo(std::span<const uint8_t> packet) {
  WL_LOG("设备信息：%s", hajkdhaosd(packet).c_str());
  if (isDataAllZeros(packet)) return;
  // Bytes beyond the report are absent: the zero test and the serial see only what
  // is there, so a report without serial bytes is ignored.
  auto serialBytes = packet.size() > 10 ? packet.subspan(10, std::min<size_t>(6, packet.size() - 10))
                                        : std::span<const uint8_t>{};
  if (isDataAllZeros(serialBytes)) return;
  auto byteAt = [&](size_t i) -> std::optional<uint8_t> {
    if (i < packet.size()) return packet[i];
    return std::nullopt;
  };

  auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  item->setDeviceConnectionMode(isBooth_ ? 2 : 1);

  uint8_t b1 = packet[1];
  WL_LOG(">>> byte[01]设备：%s", decimalReading(packet[1]) != 0 ? "已连接" : "未连接");
  item->setIsOpenDownUrl((b1 & 0x04) != 0);
  WL_LOG(">>> byte[01]长按是否下载：%s", item->isOpenDownUrl() ? "可以下载" : "不可以");

  item->setPower(packet[3]);
  WL_LOG(">> byte[03]设备电量：%ld %%", static_cast<long>(packet[3]));
  item->setDpi(packet[4]);
  WL_LOG(">> byte[04]设备dpi：%ld", static_cast<long>(packet[4]));
  if (auto b6 = byteAt(6)) {
    item->setLed(*b6 != 0 ? 1 : 0);
    WL_LOG(">> byte[06]设备led：%s", *b6 != 0 ? "开启" : "关闭");
  }
  if (auto b7 = byteAt(7)) {
    item->setType(*b7 & 0x0F);
    WL_LOG(">> byte[07]设备光电ic：%d", *b7 & 0x0F);
  }
  if (dpiPresets_) {
    auto presets = dpiPresets_;
    presets->setMouseDpiArrayWithType(item->type());
  }
  auto b6 = byteAt(6), b7 = byteAt(7), b9 = byteAt(9);
  if (b9 && (isNewProtocol() ? b6.has_value() : b7.has_value())) {
    int64_t model = isNewProtocol() ? *b6 + 256 * static_cast<int64_t>(*b9) : (*b7 >> 4) + (*b9 & 0xF0);
    WL_LOG(">> byte[09]设备型号：%ld", static_cast<long>(model));
    item->setDeviceNum(model);
  }
  if (auto b8 = byteAt(8)) {
    item->setSoftwareVersion(std::to_string(*b8));
    WL_LOG(">> byte[08]固件版本：%ld", static_cast<long>(*b8));
  }
  if (packet.size() >= 16) {
    item->setSn(DataExt::getSN(packet.subspan(10, 6)));
    WL_LOG(">>> SN ：%s", item->sn().c_str());
  }
  postRefreshLater();
}

void ConnectionDataManager::setPidAndVidWithDeviceRef(const platform::HidDeviceRef& device) {
  if (!device || device->isRemoved()) return;
  auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  uint16_t vid = device->vendorID();
  uint16_t pid = device->productID();
  item->setVid(vid);
  item->setPid(pid);
  std::string product = getProduct();
  item->setDevieType(1);
  for (const auto& entry : DeviceIdentificationList::shared().pidList()) {
    if (!DeviceIdentificationList::entryMatches(entry, vid, pid)) continue;
    auto model = DeviceIdentificationList::entryModel(entry);
    auto name = platform::jsonString(entry, "name");
    if (model && *model == item->deviceNum() && DeviceIdentificationList::entrySendsRawAudio(entry) && name &&
        *name == product) {
      item->setDevieType(6);
    }
  }
}

bool ConnectionDataManager::isVintaro() const {
  auto device = UsbManager::sharedUsbManager().deviceRef();
  auto vendor = DeviceVendorIds::vintaroVendorId();
  return device && vendor && device->vendorID() == *vendor &&
         device->productID() == DeviceVendorIds::kVintaroProductId;
}

void ConnectionDataManager::setVintaRoMouseInfo(std::span<const uint8_t> packet) {
  if (packet.size() < 8 || packet[7] != 0x40) return;
  char text[32];
  std::snprintf(text, sizeof text, "%02hhX%02hhX%02hhX%02hhX-%02hhX%02hhX", packet[5], packet[4], packet[3],
                packet[2], packet[7], packet[6]);
  auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  item->setSn(text);
  WL_LOG(">>> SN ：%s", text);
  item->setDeviceNum(205);
  platform::NotificationCenter::defaultCenter().post("KeyboardEventNotification");
  postRefreshLater();
}

bool ConnectionDataManager::isNewProtocol() const {
  if (isBooth_) {
    auto& ble = BluetoothService::sharedManager();
    if (ble.isNewAgreement()) return true;
    if (auto p = ble.discoveredPeripheral()) {
      for (const auto& s : p->services()) {
        if (s->uuid() == "0783FFF1-8535-B5A0-7140-A304D2495CB8") return true;
      }
    }
    return false;
  }
  std::string maker = getManufacturer();
  return std::any_of(std::begin(kNewProtocolManufacturers), std::end(kNewProtocolManufacturers),
                     [&](const char* m) { return maker == m; });
}

std::string ConnectionDataManager::getManufacturer() const {
  auto device = UsbManager::sharedUsbManager().deviceRef();
  return device ? device->manufacturer() : std::string();
}

std::string ConnectionDataManager::getProduct() const {
  auto device = UsbManager::sharedUsbManager().deviceRef();
  return device ? device->product() : std::string();
}

// Audio.

bool ConnectionDataManager::isRqLine() const {
  if (getManufacturer() == "Marlo.RQ.USB") return true;
  auto w = BluetoothService::sharedManager().writeCharacteristic();
  return w && w->uuid() == "B03F";
}

void ConnectionDataManager::setAudioDatas(std::span<const uint8_t> packet) {
  auto& sbc = SBCUtil::shareInstance();
  std::vector<uint8_t>& pcm = pcm_;
  pcm.clear();
  if (isRqLine()) {
    if (packet.size() >= 64) {
      pcm = sbc.rq_sbcToPcm(packet.subspan(3, SBCUtil::kMsbcFrameSize));
    } else if (packet.size() >= SBCUtil::kMsbcFrameSize) {
      pcm = sbc.rq_sbcToPcm(packet.first(SBCUtil::kMsbcFrameSize));
    }
  } else if (isBooth_) {
    for (size_t at = 0; at + SBCUtil::kSbcFrameSize <= packet.size(); at += SBCUtil::kSbcFrameSize)
      sbc.appendSbc2PCM(packet.subspan(at, SBCUtil::kSbcFrameSize), pcm);
  } else {
    sbc.appendSbc2PCM(packet.subspan(1), pcm);
  }
  if (pcm.empty()) return;
  deliver(pcm);
}

void ConnectionDataManager::deliver(const std::vector<uint8_t>& pcm) {
  if (pcmCallBack_) {
    const auto consumer = pcmCallBack_;
    if (!noSendData_.empty()) {
      std::vector<uint8_t> buffered;
      buffered.swap(noSendData_);
      (*consumer)(buffered, theLastPcmPack_);
    }
    (*consumer)(pcm, theLastPcmPack_);
    return;
  }
  size_t room = kMaxBufferedPcm - std::min(kMaxBufferedPcm, noSendData_.size());
  if (pcm.size() > room && !bufferOverflowLogged_) {
    WL_LOG("PCM buffer full: audio dropped until a consumer registers");
    bufferOverflowLogged_ = true;
  }
  noSendData_.insert(noSendData_.end(), pcm.begin(), pcm.begin() + std::min(room, pcm.size()));
}

void ConnectionDataManager::pcmAudioCallBack(PcmCallBack callback) {
  pcmCallBack_ = callback ? std::make_shared<const PcmCallBack>(std::move(callback)) : nullptr;
}

void ConnectionDataManager::eventStart() {
  theLastPcmPack_ = false;
  // A new input: audio buffered before it belongs to no input.
  noSendData_.clear();
  bufferOverflowLogged_ = false;
}

void ConnectionDataManager::evenStop() {
  theLastPcmPack_ = true;
  noSendData_.clear();
  bufferOverflowLogged_ = false;
}

void ConnectionDataManager::resetForTesting() { *this = ConnectionDataManager(); }
