#include "config/CloudFileManager.h"

#include <minizip/unzip.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>

#include "config/CloudDeviceModel.h"
#include "config/DeviceConfigManger.h"
#include "config/PPHTTPRequest.h"
#include "config/PPReplyReader.h"
#include "config/WLUserInfoData.h"
#include "platform/crypto.h"
#include "platform/http/http_client.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using platform::Error;
using platform::json;

std::function<CloudFileManager::DeviceIdentity()> CloudFileManager::deviceIdentity;

namespace {

constexpr const char* kFallbackArchiveName = "deviceImages.zip";
// The image archive as downloaded, and all its entries unpacked.
constexpr size_t kMaxArchiveBytes = 32 * 1024 * 1024;
constexpr uint64_t kMaxUnpackedBytes = 128 * 1024 * 1024;
// Device pictures are small; this bounds the decoded buffer at 64 MiB.
constexpr png_uint_32 kMaxImageSide = 4096;

// The one pending completion of the fetch in progress.
std::function<void()>& pendingCompletion() {
  static auto* slot = new std::function<void()>();
  return *slot;
}

void callPending() {
  auto completion = std::move(pendingCompletion());
  pendingCompletion() = nullptr;
  if (completion) completion();
}

std::string hex4(uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", v);
  return buf;
}

std::string percentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool entryNameIsSafe(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // drive letter
  if (name.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// The entry's path with "/" separators and without "." or empty parts ("./a//b" is
// "a/b"); empty when nothing is left. ".." was refused before.
std::string normalizedEntryPath(const std::string& name) {
  std::string out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

bool writeBytes(const fs::path& file, const std::string& data) {
  return platform::AppPaths::writeFileAtomically(file, data, 0600);
}

std::string base64Lines(const std::string& bytes) {
  const std::string b64 = platform::crypto::base64Encode(platform::crypto::bytesOf(bytes));
  std::string out;
  for (size_t i = 0; i < b64.size(); i += 64) {
    if (i) out += "\r\n";
    out += b64.substr(i, 64);
  }
  return out;
}

std::optional<std::string> readWhole(const fs::path& path) {
  std::string data;
  if (!platform::AppPaths::readFile(path, data)) return std::nullopt;
  return data;
}

}  // namespace

void CloudFileManager::resetForTesting() {
  pendingCompletion() = nullptr;
  deviceIdentity = nullptr;
}

fs::path CloudFileManager::modelFolder() {
  const int64_t model = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->deviceNum();
  return platform::AppPaths::documents() / "Download" / std::to_string(model);
}

std::string CloudFileManager::dispositionFileName(const std::string& header) {
  auto value = [&](const std::string& key) -> std::optional<std::string> {
    size_t at = 0;
    while ((at = header.find(key, at)) != std::string::npos) {
      if (at == 0 || header[at - 1] == ';' || header[at - 1] == ' ') break;
      at += key.size();
    }
    if (at == std::string::npos) return std::nullopt;
    std::string v = header.substr(at + key.size());
    v = v.substr(0, v.find(';'));
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
    while (!v.empty() && v.back() == ' ') v.pop_back();
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
  };
  if (auto star = value("filename*=")) {
    std::string v = *star;
    if (auto q = v.find("''"); q != std::string::npos) v = v.substr(q + 2);
    return percentDecode(v);
  }
  return value("filename=").value_or("");
}

std::string CloudFileManager::sanitizedFileName(const std::string& suggested) {
  std::string name = suggested;
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c >= 0x80) out += static_cast<char>(c);
    else if (c == ' ') out += '_';
  }
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  if (out.empty() || out == "device.json" || out.size() > 200) return {};
  return out;
}

json CloudFileManager::getRequestDatas() {
  auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  DeviceIdentity id = deviceIdentity ? deviceIdentity() : DeviceIdentity{};
  json d = {{"model", std::to_string(item->deviceNum())}};
  if (item->deviceConnectionMode() == 2) {
    WL_LOG("get blue token");
    d["uuid"] = id.bluetoothUuid;
    d["type"] = "1";
  } else {
    WL_LOG("get usb token");
    d["vid"] = hex4(id.usbVendorId);
    d["pid"] = hex4(id.usbProductId);
    d["type"] = "0";
  }
  return d;
}

void CloudFileManager::getCloudDeviceDisposition(std::function<void()> completion) {
  bool local = checkLocalCloudConfig() || DeviceConfigManger::sharedDeviceConfigManger().isLocalFile();
  if (local) {
    if (completion) completion();
    checkProductReleaseStatus(true);
    return;
  }
  pendingCompletion() = std::move(completion);
  checkProductReleaseStatus(true);
}

void CloudFileManager::checkProductReleaseStatus(bool) {
  PPHTTPRequest::getProductReleaseStatusWithParameters(
      getRequestDatas(),
      [](const json& reply) {
        const json& datas = PPReplyReader::datas(reply);
        if (PPReplyReader::isSuccess(reply) && platform::asInt64(datas).value_or(0) == 1) {
          getCloudDeviceConfig();
          return;
        }
        WL_LOG("产品不在线");
        callPending();
      },
      [](const Error&) {
        WL_LOG("查询在线状态失败");
        callPending();
      });
}

void CloudFileManager::getCloudDeviceConfig() {
  PPHTTPRequest::getJsonForDeskTopWithParameters(
      getRequestDatas(),
      [](const json& reply) {
        if (!PPReplyReader::isSuccess(reply)) {
          WL_LOG("cloud config error：%s", PPReplyReader::message(reply).c_str());
          callPending();
          return;
        }
        const json* data = platform::jsonObject(PPReplyReader::datas(reply), "data");
        if (!data) {
          // Keep what was held before rather than an empty configuration.
          WL_LOG("cloud config error：reply without datas.data");
          callPending();
          return;
        }
        WLUserInfoData::sharedWLUserInfoData().setDeviceConfig(*data);
        parseConfigurationFile();
      },
      [](const Error&) {
        WL_LOG("获取配置失败");
        callPending();
      });
}

void CloudFileManager::parseConfigurationFile() {
  auto& state = WLUserInfoData::sharedWLUserInfoData();
  auto model = CloudDeviceModel::fromJson(state.deviceConfig());
  state.setDeviceModel(model);
  writeDeviceDataToFile();

  const fs::path folder = modelFolder();
  const std::string address = model->uiSetting.deviceImages;
  if (address.empty()) {
    WL_LOG("no image archive address in the configuration");
    callPending();
    return;
  }
  platform::HttpRequest rq = platform::HttpRequest::get(address);
  rq.timeoutSeconds = PPHTTPRequest::requestTimeout();
  rq.maxBodyBytes = kMaxArchiveBytes;
  platform::HttpClient::shared().send(std::move(rq), [folder, address](const platform::HttpResponse& response,
                                                                        const std::optional<Error>& error) {
    if (error || response.status < 200 || response.status > 299) {
      WL_LOG("%s", error ? error->message.c_str() : ("download failed: status " + std::to_string(response.status)).c_str());
      callPending();
      return;
    }
    std::string name = sanitizedFileName(dispositionFileName(response.header("Content-Disposition").value_or("")));
    if (name.empty()) name = sanitizedFileName(platform::httpRedacted(address));
    if (name.empty()) name = kFallbackArchiveName;
    const fs::path file = folder / name;
    if (!platform::AppPaths::ensureDirectory(folder) || !writeBytes(file, response.body)) {
      WL_LOG("cannot save the image archive in %s", folder.c_str());
      callPending();
      return;
    }
    unzipFileAtPath(file.string(), folder);
    callPending();
  });
}

void CloudFileManager::writeDeviceDataToFile() {
  const json& config = WLUserInfoData::sharedWLUserInfoData().deviceConfig();
  std::string text;
  try {
    text = config.dump(2);
  } catch (const std::exception& e) {
    WL_LOG("JSON 转换失败: %s", e.what());
    return;
  }
  const fs::path folder = modelFolder();
  const fs::path file = folder / "device.json";
  if (platform::AppPaths::ensureDirectory(folder) && platform::AppPaths::writeFileAtomically(file, text, 0600)) {
    WL_LOG("JSON 文件写入成功: %s", file.c_str());
  } else {
    WL_LOG("JSON 文件写入失败");
  }
}

bool CloudFileManager::checkLocalCloudConfig() {
  const fs::path file = modelFolder() / "device.json";
  std::error_code ec;
  if (!fs::exists(file, ec)) return false;
  auto text = readWhole(file);
  auto parsed = text ? platform::parseJson(*text) : std::nullopt;
  if (parsed && parsed->is_object()) {
    auto& state = WLUserInfoData::sharedWLUserInfoData();
    state.setDeviceConfig(*parsed);
    state.setDeviceModel(CloudDeviceModel::fromJson(*parsed));
  } else {
    WL_LOG("解析 JSON 文件失败: %s", file.c_str());
  }
  return true;
}

bool CloudFileManager::unzipFileAtPath(const std::string& archivePath) {
  return unzipFileAtPath(archivePath, modelFolder());
}

bool CloudFileManager::unzipFileAtPath(const std::string& archivePath, const fs::path& destination) {
  std::error_code ec;
  if (!fs::exists(archivePath, ec)) {
    WL_LOG("压缩文件不存在: %s", archivePath.c_str());
    return false;
  }
  if (!platform::AppPaths::ensureDirectory(destination)) {
    WL_LOG("解压失败: cannot create %s", destination.c_str());
    return false;
  }
  WL_LOG("%s", destination.c_str());

  // Everything is unpacked beside the folder's files first and moved in only
  // when the whole archive was good, so a bad archive changes nothing.
  const fs::path staging = destination / (".unzip-" + platform::crypto::toHexLower(platform::crypto::randomBytes(6)));
  auto fail = [&](const std::string& why) {
    fs::remove_all(staging, ec);
    WL_LOG("解压失败: %s", why.c_str());
    return false;
  };
  unzFile zf = unzOpen64(archivePath.c_str());
  if (!zf) return fail("not a zip archive");
  std::unique_ptr<void, int (*)(unzFile)> closer(zf, unzClose);
  if (!fs::create_directory(staging, ec)) return fail("cannot create a staging folder");

  std::vector<std::string> topLevel;
  uint64_t unpacked = 0;
  int rc = unzGoToFirstFile(zf);
  if (rc != UNZ_OK) return fail("empty or unreadable archive");
  for (; rc == UNZ_OK; rc = unzGoToNextFile(zf)) {
    unz_file_info64 info{};
    char nameBuffer[1024];
    if (unzGetCurrentFileInfo64(zf, &info, nameBuffer, sizeof nameBuffer, nullptr, 0, nullptr, 0) != UNZ_OK)
      return fail("unreadable entry");
    if (info.size_filename >= sizeof nameBuffer) return fail("entry name too long");
    const std::string name(nameBuffer, info.size_filename);
    if (!entryNameIsSafe(name)) return fail("entry with an unsafe path: " + name);
    const unsigned host = static_cast<unsigned>(info.version >> 8);
    const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
    if ((host == 3 || host == 19) && (mode & S_IFMT) == S_IFLNK) return fail("entry is a link: " + name);

    // "./" and empty parts name the archive's own top: they add nothing.
    const std::string relative = normalizedEntryPath(name);
    const bool isFolder = name.back() == '/' || name.back() == '\\';
    if (relative.empty()) continue;
    const std::string top = relative.substr(0, relative.find('/'));
    if (top.rfind(".unzip-", 0) == 0) return fail("entry with a reserved name: " + name);
    if (std::find(topLevel.begin(), topLevel.end(), top) == topLevel.end()) topLevel.push_back(top);
    const fs::path target = staging / relative;
    if (isFolder) {
      fs::create_directories(target, ec);
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (unzOpenCurrentFile(zf) != UNZ_OK) return fail("cannot open entry " + name);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    char buffer[16384];
    int n;
    bool tooLarge = false;
    while ((n = unzReadCurrentFile(zf, buffer, sizeof buffer)) > 0) {
      unpacked += static_cast<uint64_t>(n);
      if (unpacked > kMaxUnpackedBytes) {
        tooLarge = true;
        break;
      }
      out.write(buffer, n);
    }
    const int closeRc = unzCloseCurrentFile(zf);
    out.close();
    if (tooLarge) return fail("archive unpacks to more than " + std::to_string(kMaxUnpackedBytes) + " bytes");
    if (n < 0 || closeRc != UNZ_OK || !out) return fail("damaged entry " + name);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) return fail("damaged archive");

  // What the archive replaces is moved aside first and put back when a move fails,
  // so a failed unpack leaves the folder as it was.
  const fs::path old = staging / ".old";
  if (!fs::create_directory(old, ec)) return fail("cannot create a staging folder");
  std::vector<std::string> replaced, placed;
  auto rollBack = [&](const std::string& why) {
    std::error_code e;
    for (const auto& top : placed) fs::remove_all(destination / top, e);
    for (const auto& top : replaced) fs::rename(old / top, destination / top, e);
    return fail(why);
  };
  for (const auto& top : topLevel) {
    const fs::path to = destination / top;
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) {
      fs::rename(to, old / top, ec);
      if (ec) return rollBack("cannot move " + top + " aside");
      replaced.push_back(top);
    }
    fs::rename(staging / top, to, ec);
    if (ec) return rollBack("cannot move " + top + " into place");
    placed.push_back(top);
  }
  fs::remove_all(staging, ec);
  WL_LOG("解压成功至: %s", destination.c_str());
  return true;
}

std::string CloudFileManager::getTheImagAccordingToThePath(const std::string& path) {
  auto bytes = readWhole(path);
  if (!bytes) return {};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size())) {
    WL_LOG("not an image: %s", path.c_str());
    return {};
  }
  // The header's size is the file's word: a few bytes may claim a picture no memory holds.
  if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide) {
    png_image_free(&image);
    WL_LOG("image too large: %s", path.c_str());
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    WL_LOG("not an image: %s", path.c_str());
    return {};
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
  std::string encoded(size, '\0');
  if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
  encoded.resize(size);
  return base64Lines(encoded);
}

std::optional<std::string> CloudFileManager::getDeviceImageCode() {
  const fs::path file = modelFolder() / "device.png";
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    WL_LOG("文件不存在: %s", file.c_str());
    return std::nullopt;
  }
  WL_LOG("文件路径: %s", file.c_str());
  return getTheImagAccordingToThePath(file.string());
}

std::vector<std::string> CloudFileManager::getAllImageNames() {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(modelFolder(), ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".png") == 0) out.push_back(name);
  }
  return out;
}
