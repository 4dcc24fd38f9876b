#include "shell/LocalHtmlManager.h"

#include <cctype>

#include "platform/log.h"
#include "platform/paths.h"

std::function<bool()> LocalHtmlManager::hasButtonsConfigs;

namespace {
const char* const kRoutes[] = {"", "/settings", "/service", "/feedback", "/favorites", "/permission", "/privacy"};

bool allowedInPath(unsigned char c) {
  return std::isalnum(c) || std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}
}  // namespace

std::string LocalHtmlManager::fileAddress(const std::string& path, const std::string& fragment) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (allowedInPath(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

std::string LocalHtmlManager::deviceUrl(uint64_t page) {
  std::string fragment = page <= 6 ? kRoutes[page] : "";
  std::string folder = "common";
  if (page == 0) folder = hasButtonsConfigs && hasButtonsConfigs() ? "orvane_new" : "orvane_old";
  auto path = platform::AppPaths::resources() / folder / "index.html";
  std::string address = fileAddress(path.lexically_normal().string(), fragment);
  WL_LOG("device url == %s", address.c_str());
  return address;
}
