// Partner page addresses: the values each partner channel expects, packed the way
// that channel reads them. Every value is percent-encoded, so a serial or address
// character can never change the structure of the query or of the address.
#include <cstdio>

#include "config/DeviceConfigManger.h"
#include "config/WLUserInfoData.h"
#include "foundation/StringExt.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace {

// The shared texts of each partner, from the settings file.
constexpr const char* kMarloCheckKey = "partner.marlo.check";
constexpr const char* kDorvelCheckKey = "partner.dorvel.check";
constexpr const char* kTamsorKeyKey = "partner.tamsor.key";
constexpr const char* kTamsorTokenKey = "partner.tamsor.token";

struct Device {
  std::string sn, model, mac, time;
};

Device currentDevice() {
  auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  return {platform::percentEncode(item->sn()), std::to_string(item->deviceNum()),
          platform::percentEncode(StringExt::wl_getMacAddress().value_or("")), StringExt::wl_getCurrentTimeStamp()};
}

}  // namespace

std::vector<uint8_t> DeviceConfigManger::xor_encrypt(std::span<const uint8_t> data) {
  auto key = platform::Settings::shared().require(kTamsorKeyKey);
  std::vector<uint8_t> out(data.begin(), data.end());
  if (!key || key->empty()) return out;
  for (size_t i = 0; i < out.size(); ++i) out[i] ^= static_cast<uint8_t>((*key)[i % key->size()]);
  return out;
}

std::string DeviceConfigManger::getUrl(const std::string& url, const std::optional<std::string>& encryptParam) const {
  if (!encryptParam) return url;
  const std::string& channel = *encryptParam;
  auto& settings = platform::Settings::shared();
  if (channel == "Marlo" || channel == "Dorvel") {
    auto check = settings.require(channel == "Marlo" ? kMarloCheckKey : kDorvelCheckKey);
    if (!check) return url;
    Device d = currentDevice();
    std::string query = "channel_id=01&device_id=" + d.sn + "&model=" + d.model + "&pcid=" + d.mac +
                        "&timestramp=" + d.time + "&action=click";
    std::string data = StringExt::wl_base64EncodeString(query);
    std::string cc = StringExt::wl_md5(data + *check);
    return url + "?data=" + platform::percentEncode(data) + "&cc=" + cc;
  }
  if (channel == "Tamsor") {
    auto key = settings.require(kTamsorKeyKey);
    auto token = settings.require(kTamsorTokenKey);
    if (!key || !token) return url;
    Device d = currentDevice();
    std::string query = "channel_id=0l&device_id=" + d.sn + "&model=" + d.model + "&pcid=" + d.mac +
                        "&timestamp=" + d.time + "&token=" + platform::percentEncode(*token) + "&action=click";
    // The query is ASCII (every value is percent-encoded), so its scrambled bytes are too.
    auto scrambled = xor_encrypt(platform::crypto::bytesOf(query));
    std::string data = platform::crypto::base64Encode(scrambled);
    std::string cc = StringExt::wl_md5(data + *key);
    return url + "&data=" + platform::percentEncode(data) + "&cc=" + cc;
  }
  if (channel == "Quillane") {
    Device d = currentDevice();
    return url + "?thirdSource=aiPelta&thirdUserId=" + d.sn + "&thirdUserName=&thirdPhone=&isRequest=F";
  }
  if (channel == "brevanko") {
    Device d = currentDevice();
    return url + "?deviceId=" + d.sn + "&modelId=" + d.model;
  }
  return url;
}
