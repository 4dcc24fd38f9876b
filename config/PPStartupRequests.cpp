#include "config/PPStartupRequests.h"

#include "config/LanguageManger.h"
#include "config/PPHTTPRequest.h"
#include "config/PPReplyReader.h"
#include "platform/log.h"
#include "platform/runloop.h"

using platform::json;

void PPStartupRequests::nodeServerSelection(std::function<void()> languagesEnded) {
  PPHTTPRequest::getIpAddressWithSuccess([languagesEnded] {
    PPHTTPRequest::getBaiduOcrToken();
    requestLanguages(languagesEnded);
  });
}

void PPStartupRequests::requestLanguages(std::function<void()> languagesEnded) {
  platform::DispatchGroup group;
  auto table = [group](bool chinese) mutable {
    return std::make_pair(
        PPSuccess([group, chinese](const json& reply) mutable {
          auto t = PPReplyReader::textTable(reply, PPHTTPRequest::kAppId);
          auto& languages = LanguageManger::sharedLanguageManger();
          if (!t) WL_LOG("请求语音列表失败");
          else if (chinese) languages.setChianLanguages(*t);
          else languages.setAppLanguages(*t);
          group.leave();
        }),
        PPFailure([group](const platform::Error& e) mutable {
          WL_LOG("请求语音列表失败");
          group.leave();
        }));
  };
  group.enter();
  group.enter();
  group.enter();
  auto zh = table(true);
  PPHTTPRequest::getAppMainConfigParameters("zh", zh.first, zh.second);
  auto web = table(false);
  PPHTTPRequest::getAppMainConfigParameters(LanguageManger::sharedLanguageManger().readWebLanguageCode(), web.first,
                                            web.second);
  PPHTTPRequest::getAppUILanguseWithSuccess(
      [group](const json& reply) mutable {
        if (auto list = PPReplyReader::uiLanguageList(reply)) LanguageManger::sharedLanguageManger().setUiLanguageList(*list);
        else WL_LOG("请求app UI 语言列表失败");
        group.leave();
      },
      [group](const platform::Error&) mutable {
        WL_LOG("请求app UI 语言列表失败");
        group.leave();
      });
  group.notify([languagesEnded] {
    WL_LOG("任务完成，返回主线程");
    if (languagesEnded) languagesEnded();
  });
}
