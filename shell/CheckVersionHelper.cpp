#include "shell/CheckVersionHelper.h"

#include "config/PPHTTPRequest.h"
#include "config/PPReplyReader.h"
#include "config/StatisticManager.h"
#include "foundation/PLWLocalizedString.h"
#include "foundation/WLToastManager.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/ui/workspace.h"

using namespace platform::ui;
using platform::json;

namespace {
constexpr const char* kLookupKey = "store.lookupAddress";
constexpr const char* kPageKey = "store.pageAddress";
constexpr const char* kAppIdKey = "store.appId";
}  // namespace

CheckVersionHelper& CheckVersionHelper::sharedInstance() {
  static CheckVersionHelper* helper = new CheckVersionHelper();
  return *helper;
}

void CheckVersionHelper::checkAppVersion(std::function<void()>) {
  sharedInstance();
  platform::Error error;
  auto lookup = PPHTTPRequest::serviceAddress(kLookupKey, &error);
  if (!lookup) {
    WL_LOG("没有更新来源: %s", error.message.c_str());
    WLToastManager::sharedWLToastManager().showText(PLWLocalizedString::plwAppLocalizedString("没有更新来源"), 1);
    return;
  }
  platform::HttpRequest request = platform::HttpRequest::get(*lookup + "/lookup");
  if (auto id = platform::Settings::shared().string(kAppIdKey)) request.query.push_back({"id", *id});
  request.timeoutSeconds = kTimeout;
  PPHTTPRequest::send(
      request, [](const json& reply) { handleLookupReply(reply); },
      [](const platform::Error& e) {
        if (e.code == PPHTTPRequest::kBadJson) WL_LOG("hsUpdateAppError:%s", e.message.c_str());
        else WL_LOG("没有网络");
      },
      PPHTTPRequest::Accept::Relaxed);
}

void CheckVersionHelper::handleLookupReply(const json& reply) {
  const auto listed = PPReplyReader::storeVersion(reply);
  if (!listed) {
    WL_LOG("此APPID为未上架的APP或者查询不到");
    return;
  }
  const std::string local = StatisticManager::appVersion();
  const std::string& store = *listed;
  WL_LOG("当前版本号:%s\n商店版本号:%s", local.c_str(), store.c_str());
  if (!store.empty() && PPCompareVersions(local, store) < 0) {
    showAlert();
    return;
  }
  WL_LOG("版本号好像比商店大噢!检测到不需要更新");
  WLToastManager::sharedWLToastManager().showText(PLWLocalizedString::plwAppLocalizedString("当前已是最新版本"), 1);
}

void CheckVersionHelper::setNewerVersionHandler(NewerVersionHandler handler) {
  sharedInstance().newerVersion_ = std::move(handler);
}

void CheckVersionHelper::showAlert() {
  const auto& handler = sharedInstance().newerVersion_;
  if (!handler) {
    WL_LOG("a newer version is in the store; nothing presents it");
    return;
  }
  handler([] {
    platform::Error error;
    auto page = PPHTTPRequest::serviceAddress(kPageKey, &error);
    auto id = platform::Settings::shared().string(kAppIdKey);
    if (!page || !id) {
      WL_LOG("the product page is not set: %s", page ? "missing setting store.appId" : error.message.c_str());
      return;
    }
    if (page->rfind("https://", 0) != 0) {
      WL_LOG("the product page is not https; not opened");
      return;
    }
    Workspace::shared().openURL(*page + "/app/id" + *id + "?mt=8");
  });
}
