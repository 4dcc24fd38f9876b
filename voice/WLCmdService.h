// An older single-purpose opener of a spoken command's target: file and folder
// targets through their bookmark, every other kind as a web address. Nothing in
// the program starts it. Main thread.
#pragma once

#include <optional>
#include <string>

class WLCmdService {
 public:
  static WLCmdService& sharedWLCmdService();

  // True when it tried to open the target: always for a web address, and for a file
  // or folder with a bookmark, whether or not the bookmark still resolves.
  bool openFileWithCmdPath(const std::optional<std::string>& path, const std::string& cmdType);

 private:
  WLCmdService() = default;
};
