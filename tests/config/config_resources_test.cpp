// Every shipped description and the language lists are checked, so a broken
// resource fails the build rather than a user.
#include "tests/config/config_fixture.h"

#include <map>
#include <regex>
#include <set>

using platform::json;
using namespace configtest;

namespace {

const std::set<std::string> kImageMembers = {
    "productImage",   "serviceImage",   "brandImage",        "productBottomImage", "productTypeImage",
    "productMImage",  "productAiImage", "productTransImage", "titleImage",         "tabImage"};
const std::set<std::string> kTextMembers = {"customMenu", "hiddenMenu", "backgroundColor", "titleText",
                                            "titleTextColor", "productDesc1"};
const std::set<std::string> kKeys = {"m_key", "voice_key", "ai_key", "translate_key"};

bool isHex(const std::string& text) {
  static const std::regex form("^(0x)?[0-9A-Fa-f]{1,4}$");
  return std::regex_match(text, form);
}

bool isInteger(const json& v) {
  if (v.is_number_integer()) return true;
  return v.is_string() && std::regex_match(v.get<std::string>(), std::regex("^-?[0-9]+$"));
}

void checkDescription(const std::filesystem::path& folder, const json& d) {
  const std::string name = folder.filename().string();
  const int64_t model = std::stoll(name.substr(0, name.find('.')));
  ASSERT_TRUE(d.is_object());

  const json* ids = platform::jsonArray(d, "identification");
  ASSERT_TRUE(ids && !ids->empty()) << "identification";
  for (const auto& id : *ids) {
    ASSERT_TRUE(id.is_object());
    auto pid = platform::jsonString(id, "pid");
    auto vid = platform::jsonString(id, "vid");
    ASSERT_TRUE(pid && vid) << id.dump();
    EXPECT_TRUE(isHex(*pid) && isHex(*vid)) << id.dump();
    ASSERT_TRUE(id.contains("model") && isInteger(id["model"])) << id.dump();
    EXPECT_EQ(DeviceConfigManger::integerValue(id["model"]), model) << id.dump();
    EXPECT_TRUE(platform::jsonString(id, "name")) << id.dump();
    if (id.contains("rawdata")) {
      const json& raw = id["rawdata"];
      EXPECT_TRUE(raw == json(1) || raw == json("1") || raw == json(0) || raw == json("0")) << id.dump();
    }
    if (id.contains("uuid")) { EXPECT_TRUE(id["uuid"].is_string()); }
  }

  if (d.contains("setting")) {
    ASSERT_TRUE(d["setting"].is_object());
    for (const auto& [key, value] : d["setting"].items()) {
      EXPECT_TRUE(value.is_string()) << key;
      EXPECT_TRUE(DeviceConfigManger::sharedDeviceConfigManger().getDeviceSetting(key)) << "unknown setting " << key;
    }
  }
  if (d.contains("buttons")) {
    ASSERT_TRUE(d["buttons"].is_array());
    for (const auto& b : d["buttons"]) {
      EXPECT_TRUE(kKeys.count(platform::jsonString(b, "name").value_or(""))) << b.dump();
      for (const char* member : {"long_default", "short_default"})
        EXPECT_TRUE(b.contains(member) && isInteger(b[member])) << b.dump();
    }
  }
  for (const char* flag : {"mKeyShortClick", "showHiddenTab"})
    if (d.contains(flag)) { EXPECT_TRUE(d[flag].is_number_integer()) << flag; }
  for (const auto& member : kTextMembers)
    if (d.contains(member)) { EXPECT_TRUE(d[member].is_string()) << member; }
  for (const char* colour : {"backgroundColor", "titleTextColor"})
    if (d.contains(colour)) { EXPECT_TRUE(std::regex_match(d[colour].get<std::string>(), std::regex("^[0-9A-Fa-f]{6}$"))); }
  if (d.contains("userManual")) { EXPECT_TRUE(platform::jsonString(d["userManual"], "zh")); }
  if (d.contains("displayName")) {
    EXPECT_TRUE(platform::jsonString(d["displayName"], "cn"));
    EXPECT_TRUE(platform::jsonString(d["displayName"], "en"));
  }
  for (const auto& member : kImageMembers) {
    if (!d.contains(member)) continue;
    auto file = platform::jsonString(d, member.c_str());
    ASSERT_TRUE(file) << member;
    EXPECT_TRUE(DeviceConfigManger::getTheImagAccordingToThePath((folder / *file).string())) << *file << " is no PNG";
  }
  if (d.contains("devTab")) {
    ASSERT_TRUE(d["devTab"].is_array());
    for (const auto& tab : d["devTab"]) {
      EXPECT_TRUE(platform::jsonString(tab, "tabName")) << tab.dump();
      EXPECT_TRUE(platform::jsonString(tab, "url").value_or("").rfind("https://", 0) == 0) << tab.dump();
      for (const char* flag : {"hidden", "edited"}) EXPECT_TRUE(tab.value(flag, json(0)).is_number_integer());
      for (const char* text : {"remark", "encryptParam"})
        if (tab.contains(text)) { EXPECT_TRUE(tab[text].is_string()) << tab.dump(); }
    }
  }
}

TEST(ShippedResources, EveryDeviceDescriptionIsComplete) {
  testenv::resetPlatform();
  int described = 0, withButtons = 0, withoutButtons = 0, withTabs = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(shippedConfigs())) {
    if (!entry.is_directory() || !std::filesystem::exists(entry.path() / "device.json")) continue;
    SCOPED_TRACE(entry.path().string());
    std::string bytes;
    ASSERT_TRUE(platform::AppPaths::readFile(entry.path() / "device.json", bytes));
    auto parsed = platform::parseJson(bytes);
    ASSERT_TRUE(parsed);
    checkDescription(entry.path(), *parsed);
    ++described;
    (parsed->contains("buttons") ? withButtons : withoutButtons)++;
    if (parsed->value("showHiddenTab", 0) == 1 && parsed->contains("devTab")) ++withTabs;
  }
  EXPECT_GE(described, 3);
  EXPECT_GE(withButtons, 1);
  EXPECT_GE(withoutButtons, 1);
  EXPECT_GE(withTabs, 1);
}

// The identification lists decide the model from the vendor and product pair, so a pair
// listed in two descriptions (or twice in one) would make the model depend on the
// order the folders are read in.
TEST(ShippedResources, NoVendorAndProductPairIsListedTwice) {
  testenv::resetPlatform();
  std::map<std::pair<unsigned long, unsigned long>, std::string> seen;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(shippedConfigs())) {
    if (!entry.is_directory() || !std::filesystem::exists(entry.path() / "device.json")) continue;
    std::string bytes;
    ASSERT_TRUE(platform::AppPaths::readFile(entry.path() / "device.json", bytes));
    auto parsed = platform::parseJson(bytes);
    ASSERT_TRUE(parsed);
    const json* ids = platform::jsonArray(*parsed, "identification");
    ASSERT_TRUE(ids);
    for (const auto& id : *ids) {
      auto vid = platform::jsonString(id, "vid");
      auto pid = platform::jsonString(id, "pid");
      ASSERT_TRUE(vid && pid && isHex(*vid) && isHex(*pid)) << id.dump();
      // "0x7a5c" and "7A5C" are one vendor.
      const auto key = std::make_pair(std::stoul(*vid, nullptr, 16), std::stoul(*pid, nullptr, 16));
      const std::string where = entry.path().filename().string() + " " + id.dump();
      auto [it, fresh] = seen.emplace(key, where);
      EXPECT_TRUE(fresh) << "listed in " << it->second << " and in " << where;
    }
  }
  EXPECT_GE(seen.size(), 3u);
}

TEST(ShippedResources, LanguageListsAreComplete) {
  testenv::resetPlatform();
  auto data = LanguageManger::sharedLanguageManger().getLocalLanguageData();
  ASSERT_TRUE(data);
  for (const char* key : {"uiLanguages", "asrLanguages", "transToLanguage", "transFromLanguage"}) {
    SCOPED_TRACE(key);
    const json* list = platform::jsonArray(*data, key);
    ASSERT_TRUE(list && !list->empty());
    std::set<std::string> values;
    for (const auto& item : *list) {
      ASSERT_TRUE(platform::jsonString(item, "text") && platform::jsonString(item, "value")) << item.dump();
      EXPECT_TRUE(values.insert(*platform::jsonString(item, "value")).second) << "duplicate " << item.dump();
    }
  }
  // The description defaults and the speech engine split rest on these codes.
  const json& asr = (*data)["asrLanguages"];
  EXPECT_EQ(asr[0]["value"], "main");
  EXPECT_GT(asr.size(), 26u);
  bool hasEnUs = false;
  for (const auto& item : asr) hasEnUs |= item["value"] == "en_us";
  EXPECT_TRUE(hasEnUs);
  EXPECT_EQ((*data)["transFromLanguage"][0]["text"], "自动");
}

}  // namespace
