// The older Bluetooth LE packet parser of BluetoothManager: audio to its own PCM
// consumer, button codes, and the mouse-information report into the record. Every
// read is bounds-checked: a packet too short for what it claims to be is dropped.
#include <algorithm>
#include <cctype>

#include "config/WLUserInfoData.h"
#include "device/BluetoothManager.h"
#include "device/BluetoothService.h"
#include "device/DataExt.h"
#include "device/DeviceLinkDelegates.h"
#include "device/SBCUtil.h"
#include "foundation/StringExt.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/runloop.h"

namespace {

constexpr size_t kAudioMinimum = 32;
constexpr size_t kReportMinimum = 10;  // bytes 0 to 9 are read
// PCM kept while no consumer listens: 30 s of 16 kHz mono 16-bit at most.
constexpr size_t kMaxKeptPcm = 30 * 16000 * 2;
constexpr const char* kNewAgreementService = "0783FFF1-8535-B5A0-7140-A304D2495CB8";
constexpr const char* kTamsorCharacteristic = "0783B03E-8535-B5A0-7140-A304D2495CB9";

// The number formed by the text's leading decimal digits ("21" 21, "0a" 0).
int64_t decimalReading(const std::string& text) {
  int64_t n = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string byteHex(uint8_t b) { return DataExt::hexText(std::span(&b, 1)); }

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::string BluetoothManager::hajkdhaosd(std::span<const uint8_t> bytes) { return DataExt::hexText(bytes); }

std::optional<std::vector<uint8_t>> BluetoothManager::stringToByte(const std::string& text) {
  std::string compact;
  for (char c : text)
    if (c != ' ') compact.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (compact.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> out;
  for (size_t i = 0; i < compact.size(); i += 2) {
    const int hi = nibble(compact[i]), lo = nibble(compact[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

bool BluetoothManager::isTamsor() const {
  auto c = BluetoothService::sharedManager().writeCharacteristic();
  return c && c->uuid() == kTamsorCharacteristic;
}

void BluetoothManager::eventStart() {
  theLastPcmPack = false;
  notSend = false;
}

void BluetoothManager::evenStop() {
  theLastPcmPack = true;
  noSendData.clear();
}

int32_t BluetoothManager::getEventWith(std::span<const uint8_t> packet) {
  if (packet.size() < 6) return 0;
  const std::string code = byteHex(packet[5]);
  WL_LOG("按键指令：%s", code.c_str());
  static const char* kStarts[] = {"21", "23", "25", "27", "51", "52"};
  static const char* kStops[] = {"22", "24", "26", "28"};
  static const char* kQuiet[] = {"41", "42", "43", "54"};
  auto in = [&](const auto& list) { return std::any_of(std::begin(list), std::end(list), [&](const char* c) { return code == c; }); };
  if (in(kStarts)) {
    eventStart();
  } else if (code == "31") {
    WL_LOG("录音开......");
    eventStart();
  } else if (in(kStops)) {
    evenStop();
  } else if (code == "32") {
    WL_LOG("录音关......");
    evenStop();
  } else if (in(kQuiet)) {
    if (code == "41") WL_LOG("搜索键单击·····");
  } else {
    return 0;
  }
  return static_cast<int32_t>(decimalReading(code));
}

void BluetoothManager::processAudioData(std::span<const uint8_t> packet) {
  std::vector<uint8_t> pcm;
  for (size_t offset = 0; offset < packet.size(); offset += SBCUtil::kSbcFrameSize) {
    auto slice = packet.subspan(offset, std::min(SBCUtil::kSbcFrameSize, packet.size() - offset));
    if (auto decoded = SBCUtil::shareInstance().sbc2PCM(slice)) pcm.insert(pcm.end(), decoded->begin(), decoded->end());
  }
  if (pcm.empty()) return;
  if (pcmCallBack) {
    if (!noSendData.empty()) {
      auto kept = std::move(noSendData);
      noSendData.clear();
      pcmCallBack(kept, theLastPcmPack);
    }
    pcmCallBack(pcm, theLastPcmPack);
    return;
  }
  noSendData.insert(noSendData.end(), pcm.begin(), pcm.end());
  if (noSendData.size() > kMaxKeptPcm) noSendData.erase(noSendData.begin(), noSendData.end() - kMaxKeptPcm);
}

int32_t BluetoothManager::bleEventWithString(const std::string& hexIn, std::span<const uint8_t> packet) {
  if (packet.size() < 6) return 0;
  // The text is the packet's own; one that disagrees with the bytes is not trusted.
  const std::string hex = DataExt::hexText(packet);
  if (!hexIn.empty() && hexIn != hex) WL_LOG("legacy parser: hex text does not match the packet; the packet is read");

  if ((startsWith(hex, "9c31") || startsWith(hex, "9c33") || startsWith(hex, "ad00")) &&
      packet.size() >= kAudioMinimum) {
    if (!notSend) {
      processAudioData(packet);
      if (theLastPcmPack) notSend = true;
    }
    return 0;
  }
  if (decimalReading(byteHex(packet[5])) > 0) return getEventWith(packet);
  if (!startsWith(hex, "0a")) return 0;

  auto record = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  if (!record->sn().empty()) return 0;
  if (packet.size() < kReportMinimum) {
    WL_LOG("legacy parser: mouse-information report of %zu bytes dropped", packet.size());
    return 0;
  }
  WL_LOG(">>> A K 回 复 设 备 信 息 %s", hex.c_str());
  WL_LOG(">>> byte[01]设备：%s", decimalReading(byteHex(packet[1])) != 0 ? "已连接" : "未连接");
  record->setPower(packet[3]);
  WL_LOG(">> byte[03]设备电量：%ld %%", static_cast<long>(packet[3]));
  record->setDpi(packet[4]);
  WL_LOG(">> byte[04]设备dpi：%ld", static_cast<long>(packet[4]));
  record->setLed(packet[6] != 0 ? 1 : 0);
  WL_LOG(">> byte[06]设备led：%s", packet[6] != 0 ? "开启" : "关闭");
  const std::string bits = StringExt::getBinaryByHex(byteHex(packet[7]));
  const std::string low = "0000" + (bits.size() >= 4 ? bits.substr(bits.size() - 4) : bits);
  const std::string type = StringExt::convertDecimalSystemFromBinarySystem(low);
  record->setType(decimalReading(type));
  WL_LOG(">> byte[07]设备光电ic：%s", type.c_str());
  if (legacyDpiPresets) legacyDpiPresets->setMouseDpiArrayWithType(record->type());

  auto& link = BluetoothService::sharedManager();
  bool newAgreement = link.isNewAgreement();
  if (auto p = link.discoveredPeripheral()) {
    for (const auto& s : p->services())
      if (s && s->uuid() == kNewAgreementService) newAgreement = true;
  }
  const int64_t model = newAgreement ? packet[6] + 256 * int64_t{packet[9]} : (packet[9] & 0xF0) + (packet[7] >> 4);
  record->setDeviceNum(model);
  WL_LOG(">> byte[09]设备型号：%ld", static_cast<long>(model));
  record->setSoftwareVersion(std::to_string(packet[8]));
  WL_LOG(">> byte[08]固件版本：%ld", static_cast<long>(packet[8]));
  if (packet.size() > 15) {
    record->setSn(DataExt::getSN(packet.subspan(10, 6)));
    WL_LOG(">>> SN ：%s", record->sn().c_str());
  }
  platform::MainQueue::postAfter(1.0, [] { platform::NotificationCenter::defaultCenter().post("RefreshViewNotification"); });
  return 1;
}
