// The log that leaves the machine (the feedback mail, the log export) carries no
// value of a secret setting: every key of the README's settings table is classified
// by the one list the redaction uses, and every secret one is redacted.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "platform/paths.h"
#include "platform/settings.h"
#include "shell/LogRedaction.h"
#include "tests/support/test_env.h"

using platform::json;

namespace {

// The keys of the README's settings table (its first column, in backticks).
std::vector<std::string> readmeKeys() {
  std::ifstream in(platform::AppPaths::resources().parent_path() / "README.md");
  std::vector<std::string> keys;
  const std::regex key("`([A-Za-z]+(\\.[A-Za-z]+)+)`");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::string first = line.substr(0, line.find('|', 1));
    for (std::sregex_iterator it(first.begin(), first.end(), key), end; it != end; ++it) keys.push_back((*it)[1]);
  }
  return keys;
}

// The list's entry for a key: the key itself, else its group.
const logredaction::SettingKey* entryFor(const std::string& key) {
  const logredaction::SettingKey* found = nullptr;
  for (const auto& k : logredaction::settingKeys()) {
    const std::string name = k.key;
    if (name == key) return &k;
    if (key.rfind(name + ".", 0) == 0) found = &k;
  }
  return found;
}

void setDotted(json& root, const std::string& key, const json& value) {
  json* at = &root;
  std::stringstream parts(key);
  for (std::string part; std::getline(parts, part, '.');) at = &(*at)[part];
  *at = value;
}

}  // namespace

TEST(LogRedaction, EveryReadmeKeyIsClassifiedAndEverySecretOneRedacted) {
  testenv::resetPlatform();
  const auto keys = readmeKeys();
  ASSERT_GT(keys.size(), 40u) << "the README's settings table was found";
  json settings = json::object();
  for (const auto& k : keys) setDotted(settings, k, "v<" + k + ">");
  platform::Settings::shared().setForTesting(settings);

  std::set<std::string> used;
  for (const auto& k : keys) {
    SCOPED_TRACE(k);
    const auto* entry = entryFor(k);
    ASSERT_NE(entry, nullptr) << "a key of the README that the redaction list does not classify";
    used.insert(entry->key);
    const std::string value = "v<" + k + ">";
    EXPECT_EQ(logredaction::redacted("before " + value + " after"),
              entry->secret ? "before [redacted] after" : "before " + value + " after");
  }
  for (const auto& k : logredaction::settingKeys()) EXPECT_TRUE(used.count(k.key)) << k.key << " is in no README row";

  // The groups the log once left out, and values that are not texts.
  for (const char* k : {"aiui.apiKey", "cloudSpeech.subscriptionKey", "store.appId", "transferService.address"})
    EXPECT_TRUE(entryFor(k) && entryFor(k)->secret) << k;
  platform::Settings::shared().setForTesting(json{{"mail", {{"port", 46500}}}, {"aiui", {{"hosts", {"aiui-a.test"}}}}});
  EXPECT_EQ(logredaction::redacted("port 46500 host aiui-a.test"), "port [redacted] host [redacted]");
  platform::Settings::shared().setForTesting(json::object());
}
