#include "config/PPReplyReader.h"

#include <cctype>
#include <cmath>
#include <vector>

#include "platform/log.h"
#include "platform/numbers.h"

using platform::json;

std::optional<int64_t> PPReplyReader::code(const json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto it = reply.find("resp_code");
  if (it == reply.end()) return std::nullopt;
  if (it->is_number_integer()) return platform::asInt64(*it);
  if (it->is_number_float()) {
    // Only a whole number is a code.
    auto n = platform::checkedInt64(*it);
    if (n && static_cast<double>(*n) == it->get<double>()) return n;
    return std::nullopt;
  }
  if (it->is_string()) {
    const std::string s = it->get<std::string>();
    if (s.empty() || s.front() == '+' || s.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    return platform::checkedInt64(s);
  }
  return std::nullopt;
}

bool PPReplyReader::isSuccess(const json& reply) {
  if (!reply.is_object()) return false;
  auto it = reply.find("resp_code");
  if (it == reply.end()) return false;
  if (it->is_string()) return it->get<std::string>() == "0";
  if (it->is_number_integer()) return platform::asInt64(*it) == 0;
  if (it->is_number_float()) return it->get<double>() == 0.0;
  return false;
}

bool PPReplyReader::isTextSuccess(const json& reply) {
  if (!reply.is_object()) return false;
  auto it = reply.find("resp_code");
  return it != reply.end() && it->is_string() && it->get<std::string>() == "0";
}

std::string PPReplyReader::message(const json& reply) {
  return platform::jsonString(reply, "resp_msg").value_or("");
}

const json& PPReplyReader::datas(const json& reply) {
  static const json kNull;
  if (!reply.is_object()) return kNull;
  auto it = reply.find("datas");
  return it == reply.end() ? kNull : *it;
}

std::optional<json> PPReplyReader::textTable(const json& reply, const std::string& appId) {
  if (!isTextSuccess(reply)) return std::nullopt;
  const json* table = platform::jsonObject(datas(reply), appId.c_str());
  if (!table) return std::nullopt;
  return *table;
}

std::optional<json> PPReplyReader::uiLanguageList(const json& reply) {
  if (!isTextSuccess(reply) || !datas(reply).is_array()) return std::nullopt;
  json out = json::array();
  for (const auto& item : datas(reply)) {
    if (!item.is_object()) continue;
    auto name = platform::jsonString(item, "languageName");
    if (!name) name = platform::jsonString(item, "languageCn");
    out.push_back(json{{"lang", platform::jsonString(item, "languageCode").value_or("")}, {"langName", name.value_or("")}});
  }
  return out;
}

std::optional<std::string> PPReplyReader::relayTranslatedText(const json& reply) {
  if (!isSuccess(reply)) return std::nullopt;
  const json* data = platform::jsonObject(datas(reply), "data");
  if (!data) return std::nullopt;
  const json* list = platform::jsonArray(*data, "translations");
  if (!list) return std::nullopt;
  std::string out;
  for (const auto& item : *list) out += platform::jsonString(item, "translatedText").value_or("");
  return out;
}

std::optional<std::string> PPReplyReader::ocrRecognizedText(const json& reply) {
  const json* list = platform::jsonArray(reply, "words_result");
  if (!list) return std::nullopt;
  std::string out;
  for (const auto& item : *list) out += platform::jsonString(item, "words").value_or("") + "\n";
  return out;
}

namespace {

std::vector<int64_t> versionParts(const std::string& v) {
  std::vector<int64_t> parts;
  size_t start = 0;
  while (start <= v.size()) {
    size_t dot = v.find('.', start);
    std::string part = v.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    int64_t n = 0;
    for (char c : part) {
      if (!std::isdigit(static_cast<unsigned char>(c))) break;
      if (n < 1000000000) n = n * 10 + (c - '0');
    }
    parts.push_back(n);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  while (!parts.empty() && parts.back() == 0) parts.pop_back();
  return parts;
}

bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

int PPCompareVersions(const std::string& a, const std::string& b) {
  auto pa = versionParts(a), pb = versionParts(b);
  size_t n = std::max(pa.size(), pb.size());
  for (size_t i = 0; i < n; ++i) {
    int64_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

PPUpdateListResult PPReadUpdateList(const json& reply, const std::string& appVersion) {
  PPUpdateListResult r;
  const json* data = platform::jsonArray(reply, "data");
  if (!data) return r;
  r.valid = true;
  for (const auto& entry : *data) {
    const std::string desc = platform::jsonString(entry, "Desc").value_or("");
    if (desc.find("Bravik_DESKMATE_Mac") != std::string::npos) r.appEntry = entry;
    if (desc.find("Bravik_DESKMATE_Tolvix_AI_Mouse") != std::string::npos) r.firmwareEntries.push_back(entry);
  }
  if (!r.appEntry.is_object()) return r;

  const json code = r.appEntry.value("VersionCode", json());
  bool newer = false;
  if (code.is_string() && code.get<std::string>().find('.') != std::string::npos) {
    newer = PPCompareVersions(appVersion, code.get<std::string>()) < 0;
  } else {
    std::optional<int64_t> remote;
    if (code.is_number_integer()) remote = platform::asInt64(code);
    else if (code.is_string() && allDigits(code.get<std::string>())) remote = platform::checkedInt64(code.get<std::string>());
    std::string local;
    for (char c : appVersion)
      if (c != '.') local += c;
    auto localNumber = allDigits(local) ? platform::checkedInt64(local) : std::nullopt;
    if (remote && localNumber) newer = *localNumber < *remote;
  }
  if (!newer) return r;
  const std::string url = platform::jsonString(r.appEntry, "DownloadURL").value_or("");
  std::string lower;
  for (char c : url) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.rfind("https://", 0) == 0 && url.size() > 8) {
    r.updateAvailable = true;
    r.downloadUrl = url;
  } else {
    WL_LOG("update entry without an https download address; not offered");
  }
  return r;
}
