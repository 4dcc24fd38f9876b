#include "shell/DownloadFileManager.h"

#include <cctype>
#include <memory>

#include "platform/crypto.h"
#include "platform/http/http_client.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/runloop.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/window.h"
#include "shell/BridgeText.h"

namespace {

bool startsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }
bool endsWith(const std::string& s, std::string_view p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

const char* const kEndings[] = {".pptx", ".docx", ".doc", ".xls", ".xlsx", ".pdf",
                                ".zip",  ".ppt",  ".txt", ".jpg", ".png"};

bool hasDownloadEnding(const std::string& s) {
  for (const char* e : kEndings)
    if (endsWith(s, e)) return true;
  return false;
}

struct DataType {
  const char* prefix;
  const char* type;
};
const DataType kDataTypes[] = {
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
    {"application/msword", "docx"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
    {"application/octet-stream", "xlsx"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
    {"application/pdf", "pdf"},
    {"attachment/file", "jpeg"},
    {"application/zip", "xmind"},
    {"image/png", "png"},
    {"image/jpeg", "jpeg"},
    {"image/gif", "gif"},
    {"audio/mpeg", "mpeg"},
    {"video/mp4", "mp4"},
    {"text/plain", "txt"},
    {"image/svg", "svg"},
};

// The name a server suggests: the Content-Disposition file name, else the last
// path segment of the address.
std::string suggestedName(const platform::HttpResponse& response, const std::string& address) {
  if (auto disposition = response.header("Content-Disposition")) {
    auto at = disposition->find("filename=");
    if (at != std::string::npos) {
      std::string name = disposition->substr(at + 9);
      name = name.substr(0, name.find(';'));
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
      if (!name.empty()) return name;
    }
  }
  std::string path = address.substr(0, address.find_first_of("?#"));
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void offer(const std::string& offeredName, const std::string& type, std::shared_ptr<const std::string> bytes) {
  auto panel = platform::ui::SavePanel::make();
  panel->nameFieldStringValue = offeredName;
  panel->allowedFileTypes = {type};
  auto* main = platform::ui::WindowServer::shared().mainWindow();
  // The panel is held while it is shown; its completion only looks at it.
  std::weak_ptr<platform::ui::SavePanel> weak = panel;
  panel->beginSheetModalForWindow(main, [weak, bytes](int64_t response) {
    auto panel = weak.lock();
    if (!panel || response != platform::ui::ModalResponse::ok || panel->URL().empty()) return;
    std::string path = panel->URL();
    if (startsWith(path, "file://")) path = bridgetext::percentDecoded(path.substr(7));
    if (!platform::AppPaths::writeFileAtomically(path, *bytes, 0644)) WL_LOG("download: the file could not be written");
  });
}

void finishDownload(const std::string& address, const std::string& suggested, std::string body) {
  const std::string type = DownloadFileManager::getFileSuffixWithFileName(suggested, address);
  if (type.empty() || type == "html") {
    WL_LOG("download: not a file type that is saved");
    return;
  }
  offer(DownloadFileManager::leafName(suggested), type, std::make_shared<const std::string>(std::move(body)));
}

}  // namespace

bool DownloadFileManager::isDownload(const std::string& address) {
  if (startsWith(address, "data:image/png") || startsWith(address, "data:att") || hasDownloadEnding(address)) return true;
  if (startsWith(address, "http")) return hasDownloadEnding(address.substr(0, address.find('?')));
  return false;
}

std::string DownloadFileManager::getFileSuffixWithFileName(const std::string& fileName, const std::string& body) {
  if (startsWith(body, "http")) {
    auto dot = fileName.find_last_of('.');
    return dot == std::string::npos ? fileName : fileName.substr(dot + 1);
  }
  for (const auto& row : kDataTypes)
    if (startsWith(body, std::string("data:") + row.prefix)) return row.type;
  return "";
}

std::string DownloadFileManager::leafName(const std::string& suggested) {
  std::string name = bridgetext::percentDecoded(suggested);
  auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  for (size_t at; (at = name.find("..")) != std::string::npos;) name.erase(at, 2);
  std::string clean;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x20) clean += c;
  return clean.empty() ? "download" : clean;
}

std::optional<std::string> DownloadFileManager::dataAddressBytes(const std::string& address) {
  if (!startsWith(address, "data:")) return std::nullopt;
  auto comma = address.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const std::string meta = address.substr(5, comma - 5);
  const std::string payload = address.substr(comma + 1);
  if (endsWith(meta, ";base64")) {
    auto bytes = platform::crypto::base64Decode(payload);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  }
  return bridgetext::percentDecoded(payload);
}

void DownloadFileManager::downloadFile(const std::string& address) {
  if (startsWith(address, "data:")) {
    auto bytes = dataAddressBytes(address);
    if (!bytes) {
      WL_LOG("download failed: the data address is malformed");
      return;
    }
    if (bytes->size() > kMaxBytes) {
      WL_LOG("download refused: larger than %zu bytes", kMaxBytes);
      return;
    }
    auto body = std::make_shared<std::string>(std::move(*bytes));
    platform::MainQueue::post([address, body] { finishDownload(address, "download", std::move(*body)); });
    return;
  }
  if (!startsWith(address, "http://") && !startsWith(address, "https://")) {
    WL_LOG("download refused: only http, https and data addresses are fetched");
    return;
  }
  auto request = platform::HttpRequest::get(address);
  request.timeoutSeconds = 120;
  platform::HttpClient::shared().send(request, [address](const platform::HttpResponse& response,
                                                         const std::optional<platform::Error>& error) {
    if (error) {
      WL_LOG("download failed: %s (%s)", error->message.c_str(), platform::httpRedacted(address).c_str());
      return;
    }
    if (response.status < 200 || response.status >= 300) {
      WL_LOG("download failed: status %ld (%s)", response.status, platform::httpRedacted(address).c_str());
      return;
    }
    if (response.body.size() > DownloadFileManager::kMaxBytes) {
      WL_LOG("download refused: larger than %zu bytes", DownloadFileManager::kMaxBytes);
      return;
    }
    finishDownload(address, suggestedName(response, address), response.body);
  });
}
