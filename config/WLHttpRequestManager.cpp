#include "config/WLHttpRequestManager.h"

#include "config/PPReplyReader.h"
#include "config/WLUserInfoData.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/reachability.h"
#include "platform/settings.h"

using platform::Error;
using platform::HttpFields;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::json;

namespace {

constexpr double kBaiduTimeout = 30;

// Length as the original platform counted it: UTF-16 code units.
int64_t utf16Length(const std::string& text) {
  int64_t n = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    n += len == 4 ? 2 : 1;
    i += len;
  }
  return n;
}

// A reply as the log may carry it: its code and size, never its text (a relay may
// echo what was dictated).
std::string replySummary(const json& reply) {
  std::string out = "reply of " + std::to_string(reply.dump(-1, ' ', false, json::error_handler_t::replace).size()) +
                    " bytes";
  if (auto code = PPReplyReader::code(reply)) out += ", code " + std::to_string(*code);
  return out;
}

PPFailure loggingFailure(PPFailure failure) {
  return [failure](const Error& e) {
    WL_LOG("请求失败---%s", e.message.c_str());
    if (failure) failure(e);
  };
}

}  // namespace

WLHttpRequestManager& WLHttpRequestManager::sharedWLHttpRequestManager() {
  static WLHttpRequestManager* shared = new WLHttpRequestManager();
  return *shared;
}

void WLHttpRequestManager::resetForTesting() {
  if (reachabilityListener_) platform::Reachability::shared().removeListener(reachabilityListener_);
  networkStatusCallback_ = nullptr;
  baseUrl_.clear();
  reachabilityListener_ = 0;
}

// ---- chat-bot relay ----

void WLHttpRequestManager::sendMessageBots(const std::string& text) {
  const int64_t port = platform::Settings::shared().integerOr("chatBot.port", 10668, 1, 65535);
  const std::string sn = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->sn();
  HttpRequest rq = HttpRequest::postJson("http://127.0.0.1:" + std::to_string(port) + "/api",
                                         json{{"snr", sn}, {"cmd", "voicetext"}, {"data", text}});
  rq.timeoutSeconds = PPHTTPRequest::requestTimeout();
  PPHTTPRequest::send(
      std::move(rq), [](const json& reply) { WL_LOG("发送消息给 chatNook成功---%s", replySummary(reply).c_str()); },
      [](const Error& e) { WL_LOG("发送消息给 chatNook失败---%s", e.message.c_str()); },
      PPHTTPRequest::Accept::Relaxed);
}

// ---- direct translation APIs ----

void WLHttpRequestManager::httpBaiduTranslateRequestWithQ(const std::string& text, const std::string& from,
                                                          const std::string& to,
                                                          std::function<void(const std::string&)> success,
                                                          std::function<void(const std::string&)> failure) {
  Error error;
  auto base = PPHTTPRequest::serviceAddress("baiduTranslate.address", &error);
  auto appId = base ? platform::Settings::shared().require("baiduTranslate.appId", &error) : std::nullopt;
  auto secret = appId ? platform::Settings::shared().require("baiduTranslate.secretKey", &error) : std::nullopt;
  if (!secret) {
    PPHTTPRequest::failLater([failure](const Error& e) { if (failure) failure(e.message); }, error);
    return;
  }
  const std::string salt = PPHTTPRequest::baiduSalt();
  const std::string sign =
      generateSignWithBaiduDict(json{{"appid", *appId}, {"q", text}, {"salt", salt}, {"pwd", *secret}});
  HttpRequest rq = HttpRequest::postForm(*base + "/api/trans/vip/translate",
                                         {{"q", text}, {"from", from}, {"to", to}, {"appid", *appId},
                                          {"salt", salt}, {"sign", sign}});
  rq.timeoutSeconds = kBaiduTimeout;
  platform::HttpClient::shared().send(std::move(rq), [success, failure](const HttpResponse& response,
                                                                        const std::optional<Error>& error) {
    if (error) {
      if (failure) failure(error->message);
      return;
    }
    if (response.status < 200 || response.status > 299) {
      if (failure) failure("Request failed: status " + std::to_string(response.status));
      return;
    }
    auto reply = platform::parseJson(response.body);
    auto result = reply ? PPReplyReader::baiduTranslatedText(*reply) : std::nullopt;
    if (!result) {
      if (failure) failure(response.body);
      return;
    }
    if (success) success(*result);
  });
  baiduTranslationStatisticsWord(utf16Length(text));
}

void WLHttpRequestManager::baiduTranslationStatisticsWord(int64_t count) {
  if (baseUrl_.empty()) {
    WL_LOG("统计失败---no API host chosen yet");
    return;
  }
  auto& state = WLUserInfoData::sharedWLUserInfoData();
  json body = {{"token", state.userToken()},
               {"sn", state.mouseInfoItem()->sn()},
               {"total", count},
               {"engines", "BaiDuTranslate"}};
  PPHTTPRequest::requestPostWithURL(
      baseUrl_ + "/api-product/statistics/save", body,
      [](const json& reply) { WL_LOG("统计成功---%s", replySummary(reply).c_str()); },
      [](const Error& e) { WL_LOG("统计失败---%s", e.message.c_str()); });
}

void WLHttpRequestManager::httpGoogleTranslateRequestWithQ(const std::string& text, const std::string& from,
                                                           const std::string& to,
                                                           std::function<void(const std::string&)> success,
                                                           PPFailure failure) {
  Error error;
  auto base = PPHTTPRequest::serviceAddress("googleTranslate.address", &error);
  if (!base) {
    PPHTTPRequest::failLater(failure, error);
    return;
  }
  // The user's text is percent-encoded into the query like every other value.
  HttpRequest rq = HttpRequest::get(*base + "/translate_a/single",
                                    {{"client", "gtx"}, {"sl", from}, {"tl", to}, {"dt", "t"}, {"q", text}});
  rq.timeoutSeconds = PPHTTPRequest::requestTimeout();
  PPHTTPRequest::send(
      std::move(rq),
      [success, failure](const json& reply) {
        auto result = PPReplyReader::googleTranslatedText(reply);
        if (!result) {
          if (failure) failure(Error{PPHTTPRequest::kErrorDomain, PPHTTPRequest::kUnsuccessful, "no translation in the reply"});
          return;
        }
        if (success) success(*result);
      },
      failure, PPHTTPRequest::Accept::Relaxed);
}

// ---- repeats of PPHTTPRequest calls ----

void WLHttpRequestManager::baiduCharacterRecognitionWithImageUrlcode(const std::string& image, PPSuccess success,
                                                                     PPFailure failure) {
  PPHTTPRequest::baiduCharacterRecognitionWithImageUrlcode(image, std::move(success), loggingFailure(failure));
}

void WLHttpRequestManager::getBaiduOcrTokenSuccess(PPSuccess success, PPFailure failure) {
  Error error;
  auto base = PPHTTPRequest::serviceAddress("ocr.address", &error);
  auto id = base ? platform::Settings::shared().require("ocr.apiKey", &error) : std::nullopt;
  auto secret = id ? platform::Settings::shared().require("ocr.secretKey", &error) : std::nullopt;
  if (!secret) {
    PPHTTPRequest::failLater(loggingFailure(failure), error);
    return;
  }
  HttpRequest rq = HttpRequest::postForm(*base + "/oauth/2.0/token", {{"grant_type", "client_credentials"},
                                                                      {"client_id", *id},
                                                                      {"client_secret", *secret}});
  rq.headers = {{"Accept", "application/json"}};
  rq.timeoutSeconds = PPHTTPRequest::requestTimeout();
  PPHTTPRequest::send(std::move(rq), std::move(success), loggingFailure(failure), PPHTTPRequest::Accept::Relaxed);
}

void WLHttpRequestManager::getMainAppConfigLanguse(const std::string& languageCode, PPSuccess success,
                                                   PPFailure failure) {
  PPHTTPRequest::getAppMainConfigParameters(languageCode, std::move(success), loggingFailure(failure));
}

void WLHttpRequestManager::getAppUILanguseWithSuccess(PPSuccess success, PPFailure failure) {
  PPHTTPRequest::getAppUILanguseWithSuccess(std::move(success), loggingFailure(failure));
}

void WLHttpRequestManager::checkUpdate(const json& parameters, PPSuccess success, PPFailure failure) {
  PPHTTPRequest::checkDeviceOtaUpdateWithParameters(parameters, std::move(success), loggingFailure(failure));
}

void WLHttpRequestManager::updateDeviceMessage(const json& parameters, PPSuccess success, PPFailure failure) {
  PPHTTPRequest::getDeviceTokenWithParameters(parameters, std::move(success), loggingFailure(failure));
}

// ---- feedback upload ----

void WLHttpRequestManager::httpSendFeedbackWithParameters(const json& parameters, PPSuccess success,
                                                          PPFailure failure) {
  auto onError = [failure](const Error& e) {
    WL_LOG("Error: %s", e.message.c_str());
    if (failure) failure(e);
  };
  Error error;
  auto base = PPHTTPRequest::serviceAddress("feedback.address", &error);
  if (!base) {
    PPHTTPRequest::failLater(onError, error);
    return;
  }
  HttpRequest rq;
  rq.method = "POST";
  rq.url = *base + "/api/addUserFeedback";
  rq.body = HttpRequest::Body::Multipart;
  rq.timeoutSeconds = PPHTTPRequest::requestTimeout();
  if (parameters.is_object())
    for (const auto& [k, v] : parameters.items())
      rq.parts.push_back({k, v.is_string() ? v.get<std::string>() : v.dump(), "", ""});
  std::string log;
  const std::string logPath = WLUserInfoData::sharedWLUserInfoData().logFilepath();
  if (!logPath.empty() && platform::AppPaths::readFile(logPath, log)) {
    rq.parts.push_back({"log", std::move(log), "name.log", "log"});
  } else {
    WL_LOG("❌log文件formData错误❌");
  }
  platform::HttpClient::shared().send(std::move(rq), [success, onError](const HttpResponse& response,
                                                                        const std::optional<Error>& error) {
    if (error) return onError(*error);
    if (response.status < 200 || response.status > 299)
      return onError(Error{PPHTTPRequest::kErrorDomain, PPHTTPRequest::kBadStatus,
                           "Request failed: status " + std::to_string(response.status)});
    auto reply = platform::parseJson(response.body);
    if (!reply) return onError(Error{PPHTTPRequest::kErrorDomain, PPHTTPRequest::kBadJson, "The reply could not be read as JSON"});
    if (success) success(*reply);
  });
}

// ---- reachability ----

bool WLHttpRequestManager::validNetworkIsNotReable() {
  platform::Reachability monitor;
  return monitor.currentStatus() == platform::Reachability::NotReachable;
}

void WLHttpRequestManager::networkReachabilityManager() {
  auto& monitor = platform::Reachability::shared();
  if (reachabilityListener_) monitor.removeListener(reachabilityListener_);
  // The manager lives for the whole process, so the listener may reach it directly.
  reachabilityListener_ = monitor.addListener([this](platform::Reachability::Status status) {
    switch (status) {
      case platform::Reachability::Unknown:
        WL_LOG("当前网络:未知网络");
        break;
      case platform::Reachability::NotReachable:
        WL_LOG("当前网络:无网络连接");
        if (networkStatusCallback_) networkStatusCallback_(0);
        break;
      default:
        WL_LOG("当前网络可用");
        if (networkStatusCallback_) networkStatusCallback_(1);
        break;
    }
  });
  monitor.startMonitoring();
}
