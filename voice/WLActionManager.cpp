#include "voice/WLActionManager.h"

#include "config/PPHTTPRequest.h"
#include "config/PPReplyReader.h"
#include "platform/json.h"
#include "platform/log.h"

void WLActionManager::requestTranslateText(const std::string& text, const std::string& fromLanguage,
                                           const std::string& toLanguage,
                                           std::function<void(const std::string&)> success,
                                           std::function<void(const platform::Error&)> failure) {
  if (text.empty()) {
    WL_LOG("文本翻译text不能为空");
    return;
  }
  WL_LOG("语言code == %s", toLanguage.c_str());
  PPHTTPRequest::httpGoogleTranslateRequestWithQ(
      text, fromLanguage, toLanguage,
      [success, failure](const platform::json& reply) {
        const auto translated = PPReplyReader::relayTranslatedText(reply);
        const bool found = translated.has_value();
        const std::string result = translated.value_or("");
        if (!found) {
          WL_LOG("文本翻译失败: 回复中没有译文");
          if (failure) failure(platform::Error{"WLActionManager", 1, "the reply holds no translation"});
          return;
        }
        WL_LOG("文本翻译结果 %zu 字", result.size());
        if (success) success(result);
      },
      [failure](const platform::Error& error) {
        WL_LOG("文本翻译失败 %s", error.message.c_str());
        if (failure) failure(error);
      });
}
