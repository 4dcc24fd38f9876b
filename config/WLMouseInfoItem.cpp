#include "config/WLMouseInfoItem.h"

#include "platform/user_defaults.h"

using platform::UserDefaults;

namespace {

UserDefaults& defaults() { return UserDefaults::standard(); }

void storeInteger(const char* key, int64_t v) {
  defaults().setInteger(key, v);
  defaults().synchronize();
}

}  // namespace

uint16_t WLMouseInfoItem::vid() const {
  return static_cast<uint16_t>(defaults().integerForKey(kVidKey));
}

void WLMouseInfoItem::setVid(uint16_t v) {
  vid_ = v;
  defaults().setUnsigned(kVidKey, v);
  defaults().synchronize();
}

uint16_t WLMouseInfoItem::pid() const {
  return static_cast<uint16_t>(defaults().integerForKey(kPidKey));
}

void WLMouseInfoItem::setPid(uint16_t v) {
  pid_ = v;
  defaults().setUnsigned(kPidKey, v);
  defaults().synchronize();
}

int64_t WLMouseInfoItem::devieType() const {
  if (devieType_ > 0) return devieType_;
  return defaults().integerForKey(kDevieTypeKey);
}

void WLMouseInfoItem::setDevieType(int64_t v) {
  devieType_ = v;
  storeInteger(kDevieTypeKey, v);
}

int64_t WLMouseInfoItem::type() const {
  if (type_ > 0) return type_;
  if (defaults().objectForKey(kTypeKey)) return defaults().integerForKey(kTypeKey);
  return 2;
}

void WLMouseInfoItem::setType(int64_t v) {
  if (v == type_) return;
  type_ = v;
  storeInteger(kTypeKey, v);
}

int64_t WLMouseInfoItem::dpi() const {
  if (dpi_ > 0) return dpi_;
  return defaults().integerForKey(kDpiKey);
}

void WLMouseInfoItem::setDpi(int64_t v) {
  dpi_ = v;
  storeInteger(kDpiKey, v);
}

int64_t WLMouseInfoItem::led() const { return defaults().integerForKey(kLedKey); }

void WLMouseInfoItem::setLed(int64_t v) {
  led_ = v;
  storeInteger(kLedKey, v);
}

double WLMouseInfoItem::power() const { return defaults().doubleForKey(kPowerKey); }

void WLMouseInfoItem::setPower(double v) {
  power_ = v;
  defaults().setDouble(kPowerKey, v);
  defaults().synchronize();
}
