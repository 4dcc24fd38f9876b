// Files under the application's Documents folder: paths and write handles in
// "Documents/Audio" (voice recordings, firmware downloads), and measuring, listing
// and clearing. Only entries inside Documents/Audio are ever removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A write handle over a descriptor it owns; every write goes to the end of the file.
class WLFileHandle {
 public:
  explicit WLFileHandle(int fd) : fd_(fd) {}
  ~WLFileHandle();
  WLFileHandle(const WLFileHandle&) = delete;
  WLFileHandle& operator=(const WLFileHandle&) = delete;
  bool writeData(std::span<const uint8_t> data);
  int fileDescriptor() const { return fd_; }

 private:
  int fd_;
};

class WLSanboxFileManager {
 public:
  static WLSanboxFileManager& sharedManager();

  // Documents/Audio/<name>, creating the Audio folder when missing. A name that is
  // empty, absolute or contains "/" or ".." is refused (logged, absent).
  std::optional<std::string> getAFilePathBasedOnAFileName(const std::string& fileName);
  // Opens for appending with mode 0644, creating the file. Without isAppend an
  // existing file is removed first, which only happens inside Documents/Audio; an
  // existing file elsewhere is then refused. Null for no path or a failed open.
  std::unique_ptr<WLFileHandle> createFileHandleWithPath(const std::string& path, bool isAppend);
  std::string getSanboxDocumentPath();
  // Entries directly inside Documents; absent when it cannot be listed.
  std::optional<std::vector<std::string>> getAllFileNamesInDocument();
  // "%.2f M": the sizes of all files anywhere under Documents, in mebibytes.
  std::string getCacheSizeInDocument();
  // Removes every entry inside Documents/Audio (the database, the log and the
  // settings elsewhere in Documents stay); false when any removal failed.
  bool clearCacheInDocument();
  // Removes the file or folder at the path when it lies inside Documents/Audio.
  bool deleteFileWithFilePath(const std::string& path);

  // True when `path` names an entry inside Documents/Audio (symbolic links resolved).
  static bool isInsideAudioFolder(const std::filesystem::path& path);

 private:
  WLSanboxFileManager() = default;
};
