#include "shell/LogRedaction.h"

#include <algorithm>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "platform/settings.h"

namespace logredaction {

namespace {
// Settings groups that hold accounts, keys, tokens or private hosts.
const char* const kSecretGroups[] = {"mail", "dictation", "ocr", "translateRelay", "baiduTranslate",
                                     "partner", "aes", "feedback"};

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

std::vector<std::string> secrets() {
  std::vector<std::string> all;
  for (const char* group : kSecretGroups) collect(platform::Settings::shared().value(group), all);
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
