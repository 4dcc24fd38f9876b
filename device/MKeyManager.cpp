#include "device/MKeyManager.h"

#include <optional>

#include "config/DeviceConfigManger.h"
#include "platform/user_defaults.h"

using platform::UserDefaults;

namespace {

constexpr const char* kMKeyShort = "MKeyShortIndexKey";
constexpr const char* kMKeyLong = "MKeyLongIndexKey";
constexpr const char* kAiKeyShort = "AiKeyShortIndexKey";
constexpr const char* kAiKeyLong = "AiKeyLongIndexKey";
constexpr const char* kVoiceKeyShort = "VoiceKeyShortIndexKey";
constexpr const char* kVoiceKeyLong = "VoiceKeyLongIndexKey";
constexpr const char* kTrKeyShort = "TrKeyShortIndexKey";
constexpr const char* kTrKeyLong = "TrKeyLongIndexKey";
constexpr const char* kOpenUrl = "openUrlKey";
constexpr const char* kSearchEngine = "MKeysearchEngineKey";
constexpr const char* kFileUrl = "FileUrlIndexKey";
constexpr const char* kType = "MKeyIndexKey";

std::optional<int32_t> storedFunction(const char* key) {
  auto value = UserDefaults::standard().objectForKey(key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  return static_cast<int32_t>(*platform::asInt64(*value));
}

// Asks the catalogue before reading: the catalogue may drop a stored choice that
// the model does not allow, and that choice must not be answered.
int32_t defaultThenStored(const char* key, const char* name, bool isLong) {
  int32_t fallback = DeviceConfigManger::sharedDeviceConfigManger().getKeyDefaultNum(name, isLong);
  return storedFunction(key).value_or(fallback);
}

void storeFunction(const char* key, int32_t function) {
  auto& d = UserDefaults::standard();
  d.setUnsigned(key, static_cast<uint64_t>(static_cast<int64_t>(function)));
  d.synchronize();
}

std::string storedText(const char* key, const std::string& fallback) {
  auto value = UserDefaults::standard().objectForKey(key);
  return value && value->is_string() ? value->get<std::string>() : fallback;
}

void storeText(const char* key, const std::string& text) {
  auto& d = UserDefaults::standard();
  d.setString(key, text);
  d.synchronize();
}

}  // namespace

MKeyManager& MKeyManager::sharedMKeyManager() {
  static MKeyManager* instance = new MKeyManager();
  return *instance;
}

void MKeyManager::load() {
  openUrl_ = storedText(kOpenUrl, kDefaultSearchHost);
  mKey_searchEngine_ = storedText(kSearchEngine, kDefaultSearchHost);
  fileUrl_ = storedText(kFileUrl, "");
  auto type = UserDefaults::standard().objectForKey(kType);
  type_ = type && type->is_number_integer() ? *platform::asInt64(*type) : 7;
}

int32_t MKeyManager::mKeyShort() const { return defaultThenStored(kMKeyShort, "m_key", false); }
int32_t MKeyManager::mKeyLong() const { return defaultThenStored(kMKeyLong, "m_key", true); }
int32_t MKeyManager::aiKeyShort() const { return defaultThenStored(kAiKeyShort, "ai_key", false); }
int32_t MKeyManager::aiKeyLong() const {
  auto stored = storedFunction(kAiKeyLong);
  int32_t fallback = DeviceConfigManger::sharedDeviceConfigManger().getKeyDefaultNum("ai_key", true);
  return stored.value_or(fallback);
}
int32_t MKeyManager::voiceKeyShort() const { return defaultThenStored(kVoiceKeyShort, "voice_key", false); }
int32_t MKeyManager::voiceKeyLong() const { return defaultThenStored(kVoiceKeyLong, "voice_key", true); }
int32_t MKeyManager::trKeyShort() const { return defaultThenStored(kTrKeyShort, "translate_key", false); }
int32_t MKeyManager::trKeyLong() const { return defaultThenStored(kTrKeyLong, "translate_key", true); }

void MKeyManager::setMKeyShort(int32_t f) { storeFunction(kMKeyShort, f); }
void MKeyManager::setMKeyLong(int32_t f) { storeFunction(kMKeyLong, f); }
void MKeyManager::setAiKeyShort(int32_t f) { storeFunction(kAiKeyShort, f); }
void MKeyManager::setAiKeyLong(int32_t f) { storeFunction(kAiKeyLong, f); }
void MKeyManager::setVoiceKeyShort(int32_t f) { storeFunction(kVoiceKeyShort, f); }
void MKeyManager::setVoiceKeyLong(int32_t f) { storeFunction(kVoiceKeyLong, f); }
void MKeyManager::setTrKeyShort(int32_t f) { storeFunction(kTrKeyShort, f); }
void MKeyManager::setTrKeyLong(int32_t f) { storeFunction(kTrKeyLong, f); }

void MKeyManager::setOpenUrl(const std::string& address) {
  openUrl_ = address;
  storeText(kOpenUrl, address);
}
void MKeyManager::setMKey_searchEngine(const std::string& address) {
  mKey_searchEngine_ = address;
  storeText(kSearchEngine, address);
}
void MKeyManager::setFileUrl(const std::string& address) {
  fileUrl_ = address;
  storeText(kFileUrl, address);
}
void MKeyManager::setType(int64_t type) {
  if (type == type_) return;
  type_ = type;
  auto& d = UserDefaults::standard();
  d.setInteger(kType, type);
  d.synchronize();
}
