#include "voice/WLCmdService.h"

#include "platform/log.h"
#include "platform/ui/workspace.h"
#include "voice/SearchCmdManager.h"

WLCmdService& WLCmdService::sharedWLCmdService() {
  static WLCmdService* service = new WLCmdService();
  return *service;
}

bool WLCmdService::openFileWithCmdPath(const std::optional<std::string>& path, const std::string& cmdType) {
  if (!path) return false;
  WL_LOG("打开：%s", path->c_str());
  if (cmdType == "folder" || cmdType == "file") {
    const auto resolved = SearchCmdManager::bookmarkPath(*path);
    if (!resolved) return false;
    SearchCmdManager::sharedSearchCmdManager().openPath(*resolved);  // a stale bookmark still counts
    return true;
  }
  platform::ui::Workspace::shared().openURL(SearchCmdManager::webAddress(*path));
  return true;
}
