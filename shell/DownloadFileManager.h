// Downloads offered by the pages: which navigation addresses are downloads, what a
// page offers (a web address or a data address), the file type of a download, and
// saving the bytes where the user chooses in a save panel. Only http, https and
// data addresses are fetched, up to kMaxBytes; the name offered is a leaf name
// (no "/" and no ".."), never a path the page or server chose. Main thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

class DownloadFileManager {
 public:
  static constexpr size_t kMaxBytes = 50 * 1024 * 1024;

  static void downloadFile(const std::string& address);
  // The file type of a download: for web addresses the suggested name's ending,
  // for data addresses the type of its MIME type; "" when none.
  static std::string getFileSuffixWithFileName(const std::string& fileName, const std::string& body);
  static bool isDownload(const std::string& address);

  // A name safe to offer: percent escapes decoded, only the leaf, "/", "\\" and
  // ".." removed; "download" when nothing is left.
  static std::string leafName(const std::string& suggested);
  // The bytes of a data address ("data:<type>[;base64],<payload>"); absent when malformed.
  static std::optional<std::string> dataAddressBytes(const std::string& address);
};
