#include "config/OlderRunTimeSettings.h"

#include <cstdio>

#include "config/WLUserInfoData.h"
#include "foundation/StringExt.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/user_defaults.h"

using platform::json;
using platform::UserDefaults;
using platform::ui::Color;

namespace {

const Color kRed = Color::rgba(1, 0, 0);
const Color kYellow = Color::rgba(1, 1, 0);

// A colour's archived form: its four components.
json archive(const Color& c) { return json::array({c.red, c.green, c.blue, c.alpha}); }

std::optional<Color> unarchive(const std::optional<json>& value) {
  if (!value || !value->is_array() || value->size() != 4) return std::nullopt;
  for (const auto& component : *value)
    if (!component.is_number()) return std::nullopt;
  return Color::rgba((*value)[0], (*value)[1], (*value)[2], (*value)[3]);
}

bool storedFlag(const char* key, bool fallback) {
  auto value = UserDefaults::standard().objectForKey(key);
  if (!value) return fallback;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  return fallback;
}

void store(const char* key, json value) {
  auto& d = UserDefaults::standard();
  d.setObject(key, std::move(value));
  d.synchronize();
}

std::string uuidText() {
  auto b = platform::crypto::randomBytes(16);
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  char text[37];
  snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2],
           b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

int64_t sensorType() { return WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->type(); }

const int64_t kType2Values[] = {32, 37, 42, 48, 54, 63};
const int64_t kType6Values[] = {13, 20, 27, 40, 54, 67};

}  // namespace

OlderRunTimeSettings& OlderRunTimeSettings::shared() {
  static OlderRunTimeSettings* instance = new OlderRunTimeSettings();
  return *instance;
}

std::string OlderRunTimeSettings::createCUID(const std::string& prefix) {
  std::string id = StringExt::wl_md5(prefix + "-" + uuidText());
  WL_LOG("uuid:%s", id.c_str());
  return id;
}

void OlderRunTimeSettings::load() {
  auto& d = UserDefaults::standard();
  clientID_ = d.stringForKey("clientIDKey");
  if (clientID_.empty()) clientID_ = createCUID("");
  bootUpSwitch_ = storedFlag("bootUpSwitchKey", false);
  wordInputSwitch_ = storedFlag("wordInputSwitchKey", false);
  sprtPuncSwitch_ = storedFlag("sprtPuncSwitchKey", true);
  MagnifyingSwitch_ = storedFlag("MagnifyingSwitchKey", false);
  captionWordColor_ = unarchive(d.objectForKey("captionWordColorKey")).value_or(kRed);
  digitalLaserColor_ = unarchive(d.objectForKey("digitalLaserColorKey")).value_or(kRed);
  auto large = d.objectForKey("largeNumKey");
  largeNum_ = large && large->is_number() ? large->get<double>() : 1.5;
  NoRemindVersion_ = d.stringForKey("NoRemindVersionKey");
  pasteboardCount = 0;
  pasteboardStr.reset();
  netIPAddress.reset();
  dpiArray_.reset();
}

void OlderRunTimeSettings::setBootUpSwitch(bool on) {
  if (on == bootUpSwitch_) return;
  bootUpSwitch_ = on;
  store("bootUpSwitchKey", on);
}
void OlderRunTimeSettings::setWordInputSwitch(bool on) {
  if (on == wordInputSwitch_) return;
  wordInputSwitch_ = on;
  store("wordInputSwitchKey", on);
}
void OlderRunTimeSettings::setSprtPuncSwitch(bool on) {
  if (on == sprtPuncSwitch_) return;
  sprtPuncSwitch_ = on;
  store("sprtPuncSwitchKey", on);
}
void OlderRunTimeSettings::setMagnifyingSwitch(bool on) {
  if (on == MagnifyingSwitch_) return;
  MagnifyingSwitch_ = on;
  store("MagnifyingSwitchKey", on);
}
void OlderRunTimeSettings::setCaptionWordColor(const Color& color) {
  if (color == captionWordColor_) return;
  captionWordColor_ = color;
  store("captionWordColorKey", archive(color));
}
void OlderRunTimeSettings::setDigitalLaserColor(const Color& color) {
  if (color == digitalLaserColor_) return;
  digitalLaserColor_ = color;
  store("digitalLaserColorKey", archive(color));
}
void OlderRunTimeSettings::setLargeNum(double value) {
  if (value == largeNum_) return;
  largeNum_ = value;
  store("largeNumKey", value);
}
void OlderRunTimeSettings::setNoRemindVersion(const std::string& version) {
  if (version == NoRemindVersion_) return;
  NoRemindVersion_ = version;
  store("NoRemindVersionKey", version);
}

Color OlderRunTimeSettings::getCaptionWordColor() const {
  return unarchive(UserDefaults::standard().objectForKey("captionWordColorKey")).value_or(kYellow);
}
Color OlderRunTimeSettings::getDigitalLaserColor() const {
  return unarchive(UserDefaults::standard().objectForKey("digitalLaserColorKey")).value_or(kRed);
}

void OlderRunTimeSettings::setMouseDpiArrayWithType(int64_t type) {
  static const std::vector<std::string> kLabels[] = {
      {"600dpi", "800dpi", "1000dpi", "1200dpi", "1600dpi"},
      {"1200dpi", "1400dpi", "1600dpi", "1800dpi", "2000dpi", "2400dpi"},
      {"600dpi", "800dpi", "1000dpi", "1300dpi", "1600dpi"},
      {"800dpi", "1000dpi", "1200dpi", "1600dpi"},
      {"800dpi", "1000dpi", "1200dpi", "1600dpi"},
      {"800dpi", "1200dpi", "1600dpi", "2400dpi", "3200dpi", "4000dpi"},
      {"400dpi", "500dpi", "600dpi", "800dpi", "1000dpi", "1200dpi", "1600dpi"},
  };
  if (type < 1 || type > 7) return;
  dpiArray_ = kLabels[type - 1];
}

std::vector<std::string> OlderRunTimeSettings::getMouseDpiArray() const {
  if (dpiArray_) return *dpiArray_;
  return {"600dpi", "800dpi", "1000dpi", "1200dpi", "1600dpi"};
}

int64_t OlderRunTimeSettings::getDpiNumWithIndex(int64_t index) const {
  switch (sensorType()) {
    case 2:
      return index >= 0 && index < 6 ? kType2Values[index] : index;
    case 5:
      return index + 3;
    case 6:
      return index >= 0 && index < 6 ? kType6Values[index] : index;
    default:
      return index;
  }
}

int64_t OlderRunTimeSettings::getIndexWithDpiNum(int64_t value) const {
  auto position = [value](const int64_t* list) -> int64_t {
    for (int64_t i = 0; i < 6; ++i)
      if (list[i] == value) return i;
    return 0;
  };
  switch (sensorType()) {
    case 2:
      return position(kType2Values);
    case 5:
      return value - 3;
    case 6:
      return position(kType6Values);
    default:
      return value;
  }
}
