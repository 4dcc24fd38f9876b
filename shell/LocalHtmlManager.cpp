#include "shell/LocalHtmlManager.h"

#include <cctype>
#include <filesystem>

#include "platform/log.h"
#include "platform/paths.h"
#include "shell/BridgeText.h"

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

std::string LocalHtmlManager::noDevicePaths() {
  auto path = platform::AppPaths::resources() / "common" / "index.html";
  return fileAddress(path.lexically_normal().string(), "/noDevice");
}

std::string LocalHtmlManager::devicePaths() {
  std::string folder = hasButtonsConfigs && hasButtonsConfigs() ? "orvane_new" : "orvane_old";
  auto path = platform::AppPaths::resources() / folder / "index.html";
  return "file://" + path.lexically_normal().string() + "#/device";
}

void LocalHtmlManager::loadLocalHtml() {
  auto path = platform::AppPaths::resources() / "orvane_test" / "index.html";
  [[maybe_unused]] std::string address = path.string() + "#/device";
}

bool LocalHtmlManager::isLocalPageAddress(const std::string& address) {
  if (address.compare(0, 7, "file://") != 0) return false;
  std::string rest = address.substr(7);
  rest = rest.substr(0, rest.find_first_of("?#"));
  // A host part other than empty or "localhost" is another machine.
  if (rest.empty() || rest.front() != '/') {
    if (rest.compare(0, 10, "localhost/") != 0) return false;
    rest.erase(0, 9);
  }
  const std::string path = bridgetext::percentDecoded(rest);
  if (path.find('\0') != std::string::npos) return false;
  const std::string file = std::filesystem::path(path).lexically_normal().string();
  std::string root = platform::AppPaths::resources().lexically_normal().string();
  if (root.empty()) return false;
  if (root.back() != '/') root += '/';
  return file.compare(0, root.size(), root) == 0;
}
