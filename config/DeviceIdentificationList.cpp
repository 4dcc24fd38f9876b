#include "config/DeviceIdentificationList.h"

#include <cctype>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/numbers.h"

namespace fs = std::filesystem;

DeviceIdentificationList& DeviceIdentificationList::shared() {
  static DeviceIdentificationList* shared = new DeviceIdentificationList();
  return *shared;
}

void DeviceIdentificationList::getAllDeviceConfigDatas(const std::string& path) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(*it);
  }
  if (ec) {
    WL_LOG("Error: %s", ("cannot list the device descriptions in " + path + ": " + ec.message() +
                         "; no USB mouse will be recognised").c_str());
    return;
  }
  auto start = std::chrono::steady_clock::now();
  for (const auto& entry : entries) {
    fs::path file = entry.path() / "device.json";
    std::error_code e;
    if (!entry.is_directory(e) || !fs::is_regular_file(file, e)) continue;
    std::string text;
    if (!platform::AppPaths::readFile(file, text)) {
      WL_LOG("Error: %s", ("cannot read " + file.string()).c_str());
      continue;
    }
    auto parsed = platform::parseJson(text);
    if (!parsed || !parsed->is_object()) continue;
    const platform::json* identification = platform::jsonArray(*parsed, "identification");
    if (!identification) continue;
    for (const auto& element : *identification) {
      if (element.is_object() && element.contains("pid")) pidList_.push_back(element);
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  WL_LOG("读取 %lu 个 JSON 文件，总耗时: %.2f 秒", static_cast<unsigned long>(entries.size()), seconds);
}

std::vector<std::string> DeviceIdentificationList::uuidList() {
  return {"fff0",
          "fff1",
          "fff2",
          "fff3",
          "b4fa9a50-b4fe-49bd-b55b-d949ba0c8beb",
          "0783fff1-8535-b5a0-7140-a304d2495cb8",
          "0783fff2-8535-b5a0-7140-a304d2495cb8",
          "0783b03e-8535-b5a0-7140-a304d2495cb8",
          "b03f",
          "b03e"};
}

std::optional<uint16_t> DeviceIdentificationList::hexIdentifier(const platform::json& entry, const char* key) {
  auto text = platform::jsonString(entry, key);
  if (!text) return std::nullopt;
  std::string_view s = *text;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  uint32_t value = 0;
  size_t digits = 0;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) break;
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    value = value * 16 + d;
    if (value > 0xFFFF) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<uint16_t>(value);
}

bool DeviceIdentificationList::entryMatches(const platform::json& entry, uint16_t vendorId, uint16_t productId) {
  auto vid = hexIdentifier(entry, "vid");
  auto pid = hexIdentifier(entry, "pid");
  return vid && pid && *vid == vendorId && *pid == productId;
}

std::optional<int64_t> DeviceIdentificationList::entryModel(const platform::json& entry) {
  if (!entry.is_object() || !entry.contains("model")) return std::nullopt;
  const auto& model = entry["model"];
  if (model.is_number()) return platform::checkedInt64(model);
  if (model.is_string()) {
    const std::string& s = model.get_ref<const std::string&>();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (end == s.c_str() || errno) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

bool DeviceIdentificationList::entrySendsRawAudio(const platform::json& entry) {
  if (!entry.is_object() || !entry.contains("rawdata")) return false;
  const auto& raw = entry["rawdata"];
  if (raw.is_string()) return raw.get<std::string>() == "1";
  if (raw.is_number_integer()) return platform::asInt64(raw) == 1;
  return false;
}
