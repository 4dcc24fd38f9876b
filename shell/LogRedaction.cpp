#include "shell/LogRedaction.h"

#include <algorithm>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "platform/settings.h"

namespace logredaction {

namespace {
void collect(const platform::json& value, std::vector<std::string>& out) {
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_number()) {
    out.push_back(value.dump());
  } else if (value.is_structured()) {
    for (const auto& item : value) collect(item, out);
  }
}
}  // namespace

const std::vector<SettingKey>& settingKeys() {
  static const std::vector<SettingKey> keys = {
      {"mail", true},
      {"dictation", true},
      {"aiui", true},
      {"transferService", true},
      {"cloudSpeech.subscriptionKey", true},
      {"cloudSpeech.region", false},
      {"cloudSpeech.language", false},
      {"ocr", true},
      {"translateRelay", true},
      {"baiduTranslate", true},
      {"partner", true},
      {"aes", true},
      {"feedback", true},
      {"store", true},
      {"api", false},
      {"http", false},
      {"tls", false},
      {"updateList", false},
      {"devApi", false},
      {"chatBot", false},
      {"googleTranslate", false},
      {"voice", false},
      {"speech", false},
      {"usb", false},
      {"search", false},
      {"apps", false},
      {"network", false},
      {"searchEngines", false},
      {"web", false},
  };
  return keys;
}

std::vector<std::string> secrets() {
  std::vector<std::string> all;
  for (const auto& k : settingKeys())
    if (k.secret) collect(platform::Settings::shared().value(k.key), all);
  all.push_back(WLUserInfoData::sharedWLUserInfoData().userToken());
  all.push_back(LanguageManger::sharedLanguageManger().accessToken());
  std::vector<std::string> kept;
  for (auto& s : all)
    if (s.size() >= 4) kept.push_back(std::move(s));
  // Longer secrets first, so one that contains another is replaced whole.
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return kept;
}

std::string redacted(std::string text) {
  for (const auto& secret : secrets()) {
    for (size_t at = 0; (at = text.find(secret, at)) != std::string::npos;) {
      text.replace(at, secret.size(), "[redacted]");
      at += 10;
    }
  }
  return text;
}

}  // namespace logredaction
