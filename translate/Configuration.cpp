#include "translate/Configuration.h"

#include "foundation/UserDefaultsExt.h"
#include "platform/log.h"
#include "platform/login_items.h"
#include "platform/user_defaults.h"

using platform::json;

namespace {
constexpr const char* kAutoCopy = "configuration_auto_copy_translate_result";
constexpr const char* kIdentifier = "configuration_translate_identifier";
constexpr const char* kFrom = "configuration_from";
constexpr const char* kTo = "configuration_to";
constexpr const char* kPin = "configuration_pin";
constexpr const char* kFold = "configuration_fold";
constexpr const char* kLaunch = "configuration_launch_at_startup";

bool readFlag(const char* key) { return UserDefaultsExt::mm_read(key, false, DefaultsClass::boolean).get<bool>(); }

// A flag checked to be a number, as the system's number type holds its booleans too:
// a stored bool or any number (non-zero is yes); anything else reads as no.
bool readNumberFlag(const char* key) {
  auto v = UserDefaultsExt::mm_read(key);
  if (v && v->is_boolean()) return v->get<bool>();
  if (v && v->is_number_float()) return v->get<double>() != 0;
  if (v && v->is_number_unsigned()) return v->get<uint64_t>() != 0;
  if (v && v->is_number_integer()) return v->get<int64_t>() != 0;
  return UserDefaultsExt::mm_read(key, false, DefaultsClass::boolean).get<bool>();
}

TranslateLanguage readLanguage(const char* key, TranslateLanguage fallback) {
  json v = UserDefaultsExt::mm_read(key, fallback, DefaultsClass::number);
  // Taken as an integer: a fraction is cut, a negative number is not a language.
  if (v.is_number_unsigned()) return v.get<TranslateLanguage>();
  if (v.is_number_integer()) return v.get<int64_t>() < 0 ? fallback : static_cast<TranslateLanguage>(v.get<int64_t>());
  double d = v.get<double>();
  return d < 0 ? fallback : static_cast<TranslateLanguage>(d);
}
}  // namespace

Configuration& Configuration::shared() {
  static Configuration* instance = new Configuration();
  return *instance;
}

void Configuration::load() {
  setAutoCopyTranslateResult(readNumberFlag(kAutoCopy));
  auto identifier = UserDefaultsExt::mm_read(kIdentifier);
  setTranslateIdentifier(identifier && identifier->is_string() ? std::optional(identifier->get<std::string>())
                                                               : std::nullopt);
  setFrom(readLanguage(kFrom, 0));
  setTo(readLanguage(kTo, 5));
  setIsPin(readNumberFlag(kPin));
  setIsFold(readFlag(kFold));
}

void Configuration::setAutoCopyTranslateResult(bool on) {
  autoCopyTranslateResult_ = on;
  UserDefaultsExt::mm_write(on, kAutoCopy);
}

void Configuration::setTranslateIdentifier(const std::optional<std::string>& identifier) {
  translateIdentifier_ = identifier;
  if (identifier) {
    UserDefaultsExt::mm_write(*identifier, kIdentifier);
  } else {
    platform::UserDefaults::standard().removeObjectForKey(kIdentifier);
  }
}

void Configuration::setFrom(TranslateLanguage language) {
  from_ = language;
  UserDefaultsExt::mm_write(language, kFrom);
}

void Configuration::setTo(TranslateLanguage language) {
  to_ = language;
  UserDefaultsExt::mm_write(language, kTo);
}

void Configuration::setIsPin(bool on) {
  isPin_ = on;
  UserDefaultsExt::mm_write(on, kPin);
}

void Configuration::setIsFold(bool on) {
  isFold_ = on;
  UserDefaultsExt::mm_write(on, kFold);
}

bool Configuration::launchAtStartup() const {
  auto v = UserDefaultsExt::mm_read(kLaunch);
  return v && v->is_boolean() && v->get<bool>();
}

void Configuration::setLaunchAtStartup(bool on) {
  UserDefaultsExt::mm_write(on, kLaunch);
  updateLoginItemWithLaunchAtStartup(on);
}

bool Configuration::updateLoginItemWithLaunchAtStartup(bool on) {
  const bool ok = platform::LoginItems::shared().setEnabled(on);
  if (!ok) WL_LOG("login item could not be %s", on ? "registered" : "unregistered");
  return ok;
}
