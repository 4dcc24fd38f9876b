#include "foundation/WLSanboxFileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/log.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

fs::path audioFolder() { return platform::AppPaths::documents() / "Audio"; }

}  // namespace

WLFileHandle::~WLFileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

bool WLFileHandle::writeData(std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

WLSanboxFileManager& WLSanboxFileManager::sharedManager() {
  static WLSanboxFileManager* shared = new WLSanboxFileManager();
  return *shared;
}

bool WLSanboxFileManager::isInsideAudioFolder(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return false;
  absolute = absolute.lexically_normal();
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  auto name = absolute.filename();
  if (name.empty() || name == "." || name == "..") return false;
  fs::path parent = fs::weakly_canonical(absolute.parent_path(), ec);
  if (ec) return false;
  fs::path audio = fs::weakly_canonical(audioFolder(), ec);
  if (ec) return false;
  auto [a, p] = std::mismatch(audio.begin(), audio.end(), parent.begin(), parent.end());
  return a == audio.end();
}

std::optional<std::string> WLSanboxFileManager::getAFilePathBasedOnAFileName(const std::string& fileName) {
  if (fileName.empty() || fileName.find('/') != std::string::npos || fileName.find("..") != std::string::npos ||
      fileName.find('\0') != std::string::npos) {
    WL_LOG("Refused file name: %s", fileName.c_str());
    return std::nullopt;
  }
  fs::path audio = audioFolder();
  std::error_code ec;
  if (!fs::is_directory(audio, ec)) {
    // 0700 down from the home: other local users must not read the user's speech.
    if (!platform::AppPaths::ensureDirectory(audio))
      WL_LOG("Failed to create audio folder: %s", audio.c_str());
    else
      WL_LOG("Audio folder created successfully.");
  }
  return (audio / fileName).string();
}

std::unique_ptr<WLFileHandle> WLSanboxFileManager::createFileHandleWithPath(const std::string& path, bool isAppend) {
  if (path.empty()) return nullptr;
  std::error_code ec;
  bool exists = fs::exists(fs::symlink_status(path, ec));
  if (exists && !isAppend) {
    if (!isInsideAudioFolder(path)) {
      WL_LOG("Refused to replace a file outside Documents/Audio: %s", path.c_str());
      return nullptr;
    }
    fs::remove(path, ec);  // a failed removal is ignored; the open then appends
    exists = fs::exists(fs::symlink_status(path, ec));
  }
  int fd = ::open(path.c_str(), O_CREAT | O_APPEND | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  if (!exists) ::fchmod(fd, 0600);  // the stated mode, whatever the umask
  return std::make_unique<WLFileHandle>(fd);
}

std::string WLSanboxFileManager::getSanboxDocumentPath() { return platform::AppPaths::documents().string(); }

std::optional<std::vector<std::string>> WLSanboxFileManager::getAllFileNamesInDocument() {
  std::error_code ec;
  fs::directory_iterator it(platform::AppPaths::documents(), ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  return names;
}

std::string WLSanboxFileManager::getCacheSizeInDocument() {
  uintmax_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(platform::AppPaths::documents(), fs::directory_options::skip_permission_denied,
                                      ec);
  if (!ec) {
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code entryError;
      if (it->is_regular_file(entryError)) {
        auto size = it->file_size(entryError);
        if (!entryError) total += size;
      }
    }
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f M", double(total) / 1024.0 / 1024.0);
  return buf;
}

bool WLSanboxFileManager::clearCacheInDocument() {
  std::error_code ec;
  fs::directory_iterator it(audioFolder(), ec);
  if (ec) return !fs::exists(audioFolder());
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  std::optional<std::error_code> lastError;
  for (const auto& entry : entries) {
    std::error_code removeError;
    fs::remove_all(entry, removeError);
    if (removeError) lastError = removeError;
  }
  if (lastError) {
    WL_LOG("缓存清除错误：%s", lastError->message().c_str());
    return false;
  }
  return true;
}

bool WLSanboxFileManager::deleteFileWithFilePath(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !fs::exists(fs::symlink_status(path, ec))) {
    WL_LOG("文件不存在:%s", path.c_str());
    return false;
  }
  if (!isInsideAudioFolder(path)) {
    WL_LOG("Refused to delete outside Documents/Audio: %s", path.c_str());
    return false;
  }
  fs::remove_all(path, ec);
  if (ec) {
    WL_LOG("删除文件失败");
    return false;
  }
  WL_LOG("删除文件成功");
  return true;
}
