#include "config/PPHTTPRequest.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <mutex>

#include "config/LanguageManger.h"
#include "config/PPReplyReader.h"
#include "config/WLHttpRequestManager.h"
#include "config/WLUserInfoData.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "platform/text.h"

using platform::Error;
using platform::HttpClient;
using platform::HttpFields;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::json;

namespace {

constexpr const char* kProbePath = "/api/api-product/ipBlack/getClientIpAddress";
// Baidu OCR codes for an invalid or expired access token.
constexpr int64_t kOcrTokenInvalid = 110;
constexpr int64_t kOcrTokenExpired = 111;
// A token is renewed this long before the service says it expires.
constexpr double kTokenMargin = 60;

// Query or form fields from a parameters object; texts as they are, other values as JSON text.
HttpFields fieldsOf(const json& parameters) {
  HttpFields out;
  if (!parameters.is_object()) return out;
  for (const auto& [k, v] : parameters.items()) out.emplace_back(k, v.is_string() ? v.get<std::string>() : v.dump());
  return out;
}

// The token itself is LanguageManger::accessToken; its end is known only for the
// token this layer fetched.
struct OcrTokenLife {
  std::string token;
  double expires = 0;  // Clock::now() seconds; 0 = no known end
};
OcrTokenLife& ocrTokenLife() {
  static OcrTokenLife* t = new OcrTokenLife();
  return *t;
}

void storeToken(const std::string& token, double expires) {
  ocrTokenLife() = OcrTokenLife{token, expires};
  LanguageManger::sharedLanguageManger().setAccessToken(token);
}

bool tokenUsable() {
  const std::string& held = LanguageManger::sharedLanguageManger().accessToken();
  if (held.empty()) return false;
  const OcrTokenLife& life = ocrTokenLife();
  return life.token != held || life.expires == 0 || platform::Clock::now() < life.expires;
}

// The hosts of "api.hosts", in order; empty and non-text entries are skipped.
std::vector<std::string> configuredApiHosts() {
  std::vector<std::string> hosts;
  const json configured = platform::Settings::shared().value("api.hosts");
  if (configured.is_array())
    for (const auto& h : configured)
      if (h.is_string() && !h.get<std::string>().empty()) hosts.push_back(h.get<std::string>());
  return hosts;
}

std::optional<std::string> makerAddress(const std::string& path, Error* error) {
  const std::string& base = WLHttpRequestManager::sharedWLHttpRequestManager().baseUrl();
  if (base.empty()) {
    if (configuredApiHosts().empty()) {
      *error = Error{PPHTTPRequest::kErrorDomain, PPHTTPRequest::kMissingSetting, "missing setting api.hosts"};
      WL_LOG("maker API request without an API host: setting \"api.hosts\" names none");
    } else {
      *error = Error{PPHTTPRequest::kErrorDomain, PPHTTPRequest::kMissingSetting, "no API host chosen yet"};
      WL_LOG("maker API request before the host probe has finished");
    }
    return std::nullopt;
  }
  return base + path;
}

std::optional<std::string> devApiAddress(const std::string& path, Error* error) {
  auto base = PPHTTPRequest::serviceAddress("devApi.address", error);
  if (!base) return std::nullopt;
  return *base + "/api" + path;
}

}  // namespace

// ---- shared helpers ----

std::optional<std::string> PPHTTPRequest::serviceAddress(const std::string& key, Error* error) {
  Error local;
  auto value = platform::Settings::shared().require(key, &local);
  if (!value) {
    if (error) *error = Error{kErrorDomain, kMissingSetting, local.message};
    return std::nullopt;
  }
  std::string address = *value;
  const auto scheme = address.find("://");
  if (scheme == std::string::npos) {
    address = "https://" + address;
  } else {
    const std::string s = platform::asciiLower(address.substr(0, scheme));
    if (s != "http" && s != "https") {
      WL_LOG("setting \"%s\" names an address that is neither http nor https", key.c_str());
      if (error) *error = Error{kErrorDomain, kMissingSetting, "unsupported scheme in setting " + key};
      return std::nullopt;
    }
  }
  while (address.size() > 1 && address.back() == '/') address.pop_back();
  return address;
}

double PPHTTPRequest::requestTimeout() {
  return platform::Settings::shared().numberOr("http.timeout", 60.0, kMinTimeout, kMaxTimeout);
}

double PPHTTPRequest::probeTimeout() {
  return platform::Settings::shared().numberOr("http.probeTimeout", 10.0, kMinTimeout, kMaxTimeout);
}

std::optional<json> PPHTTPRequest::decode(const HttpResponse& response, Accept accept, Error* error) {
  if (response.status < 200 || response.status > 299) {
    *error = Error{kErrorDomain, kBadStatus, "Request failed: status " + std::to_string(response.status)};
    return std::nullopt;
  }
  const std::string type = response.mediaType();
  bool accepted;
  if (type.empty()) {
    accepted = response.body.empty();
  } else if (accept == Accept::Standard) {
    accepted = type == "application/json" || type == "text/html" || type == "text/json" || type == "text/plain" ||
               type == "text/javascript" || type == "text/xml" || type.rfind("image/", 0) == 0;
  } else {
    accepted = type == "application/json" || type == "text/json" || type == "text/javascript" ||
               type == "text/html" || type == "text/plain";
  }
  if (!accepted) {
    *error = Error{kErrorDomain, kBadContentType, "Request failed: unacceptable content-type: " + type};
    return std::nullopt;
  }
  if (response.body.find_first_not_of(" \t\r\n") == std::string::npos) return json();
  std::string why;
  auto parsed = platform::parseJson(response.body, &why);
  if (!parsed) {
    *error = Error{kErrorDomain, kBadJson, "The reply could not be read as JSON (" + why + ")"};
    return std::nullopt;
  }
  return parsed;
}

PPRequestHandle PPHTTPRequest::send(HttpRequest request, PPSuccess success, PPFailure failure, Accept accept) {
  return HttpClient::shared().send(std::move(request), [success, failure, accept](const HttpResponse& response,
                                                                                  const std::optional<Error>& error) {
    if (error) {
      if (failure) failure(*error);
      return;
    }
    Error decodeError;
    auto reply = decode(response, accept, &decodeError);
    if (!reply) {
      if (failure) failure(decodeError);
      return;
    }
    if (success) success(*reply);
  });
}

PPRequestHandle PPHTTPRequest::failLater(PPFailure failure, Error error) {
  platform::MainQueue::post([failure, error] {
    if (failure) failure(error);
  });
  return 0;
}

void PPHTTPRequest::cancel(PPRequestHandle handle) { HttpClient::shared().cancel(handle); }

void PPHTTPRequest::resetForTesting() { ocrTokenLife() = OcrTokenLife{}; }

// ---- generic maker-API calls ----

PPRequestHandle PPHTTPRequest::requestWithURL(const std::string& url, const json& parameters, PPSuccess success,
                                              PPFailure failure) {
  HttpRequest rq = HttpRequest::get(url, fieldsOf(parameters));
  rq.timeoutSeconds = requestTimeout();
  return send(std::move(rq), std::move(success), std::move(failure));
}

PPRequestHandle PPHTTPRequest::requestPostWithURL(const std::string& url, const json& parameters, PPSuccess success,
                                                  PPFailure failure) {
  HttpRequest rq;
  rq.method = "POST";
  rq.url = url;
  rq.timeoutSeconds = requestTimeout();
  if (parameters.is_object() && !parameters.empty()) {
    rq.body = HttpRequest::Body::Json;
    rq.jsonBody = parameters;
  } else {
    rq.headers = {{"Content-Type", "application/json"}};
  }
  return send(std::move(rq), std::move(success), std::move(failure));
}

// ---- API host probe ----

void PPHTTPRequest::getIpAddressWithSuccess(std::function<void()> success) {
  std::vector<std::string> hosts;
  const json configured = platform::Settings::shared().value("api.hosts");
  size_t skipped = 0;
  if (configured.is_array()) {
    for (const auto& h : configured) {
      if (h.is_string() && !h.get<std::string>().empty()) hosts.push_back(h.get<std::string>());
      else ++skipped;
    }
    if (skipped) WL_LOG("setting \"api.hosts\": %zu entries that are not host texts skipped", skipped);
  }
  if (configured.is_null()) {
    WL_LOG("missing setting \"api.hosts\"; no API host to probe");
  } else if (!configured.is_array()) {
    platform::Settings::shared().reportBadValue("api.hosts", "a list of host texts", "no API host to probe");
  } else if (hosts.empty()) {
    WL_LOG("setting \"api.hosts\" lists no host; no API host to probe");
  }

  const std::string probeScheme = platform::Settings::shared().stringOr("api.probeScheme", "http");
  const std::string apiScheme = platform::Settings::shared().stringOr("api.scheme", "https");

  // Shared state of one probe; the best time and host are kept under the probe lock.
  struct Probe {
    std::mutex lock;
    double bestTime = std::numeric_limits<double>::max();
    std::string bestHost;
    std::string bestAddress;
    bool bestHasAddress = false;
  };
  auto probe = std::make_shared<Probe>();
  platform::DispatchGroup group;

  for (const auto& host : hosts) {
    group.enter();
    const std::string address = probeScheme + "://" + host + kProbePath;
    HttpRequest rq = HttpRequest::get(address);
    rq.timeoutSeconds = probeTimeout();
    HttpClient::shared().send(std::move(rq), [probe, group, host, address](const HttpResponse& response,
                                                                           const std::optional<Error>& error) mutable {
      Error failure;
      std::optional<json> reply;
      if (error) failure = *error;
      else reply = decode(response, Accept::Standard, &failure);
      if (!reply) {
        WL_LOG("Error requesting %s: %s", platform::httpRedacted(address).c_str(), failure.message.c_str());
        group.leave();
        return;
      }
      const double elapsed = response.elapsedSeconds;
      std::optional<int64_t> rc;
      if (reply->is_object() && reply->contains("rc")) {
        const json& v = (*reply)["rc"];
        if (v.is_number_integer()) rc = platform::asInt64(v);
        else if (v.is_string() && v.get<std::string>() == "0") rc = 0;
      }
      if (rc && *rc == 0) {
        WL_LOG("Request time for %s: %f seconds", host.c_str(), elapsed);
        std::lock_guard<std::mutex> lock(probe->lock);
        if (elapsed < probe->bestTime) {
          probe->bestTime = elapsed;
          probe->bestHost = host;
          auto msg = platform::jsonString(*reply, "msg");
          probe->bestHasAddress = msg.has_value();
          probe->bestAddress = msg.value_or("");
        }
      }
      group.leave();
    });
  }

  const std::string defaultHost = hosts.empty() ? std::string() : hosts.back();
  group.notify([probe, success, defaultHost, apiScheme] {
    std::string best;
    {
      std::lock_guard<std::mutex> lock(probe->lock);
      best = probe->bestHost;
      // The client address comes from the winning reply only.
      if (!best.empty()) WLUserInfoData::sharedWLUserInfoData().setIpAddress(probe->bestAddress);
    }
    auto& manager = WLHttpRequestManager::sharedWLHttpRequestManager();
    if (!best.empty()) {
      WL_LOG("The fastest server is: %s", best.c_str());
      manager.setBaseUrl(apiScheme + "://" + best + "/api");
    } else if (!defaultHost.empty()) {
      WL_LOG("no API host answered; using the default host");
      manager.setBaseUrl(apiScheme + "://" + defaultHost + "/api");
    }
    if (success) success();
  });
}

// ---- maker API ----

PPRequestHandle PPHTTPRequest::getDeviceTokenWithParameters(const json& parameters, PPSuccess success,
                                                            PPFailure failure) {
  Error error;
  auto url = makerAddress("/api-product/device/checkDevice", &error);
  if (!url) return failLater(failure, error);
  return requestPostWithURL(*url, parameters, std::move(success), std::move(failure));
}

PPRequestHandle PPHTTPRequest::getAppUILanguseWithSuccess(PPSuccess success, PPFailure failure) {
  Error error;
  auto url = makerAddress("/api-product/applicationLanguage/mainAppIdLanguages", &error);
  if (!url) return failLater(failure, error);
  return requestWithURL(*url, json{{"appId", kAppId}}, std::move(success), std::move(failure));
}

PPRequestHandle PPHTTPRequest::getAppMainConfigParameters(const std::string& languageCode, PPSuccess success,
                                                          PPFailure failure) {
  Error error;
  auto url = makerAddress("/api-product/internationalization/mainAppIdJson", &error);
  if (!url) return failLater(failure, error);
  return requestWithURL(*url, json{{"languageCode", languageCode}, {"appId", kAppId}}, std::move(success),
                        std::move(failure));
}

PPRequestHandle PPHTTPRequest::getDriveListWithSuccess(PPSuccess success, PPFailure failure) {
  Error error;
  auto base = serviceAddress("updateList.address", &error);
  if (!base) return failLater(failure, error);
  return requestPostWithURL(*base + "/goods_drive/getDriveList?limit=10000", json(), std::move(success),
                            std::move(failure));
}

// ---- OCR service ----

std::string PPHTTPRequest::ocrAccessToken() {
  return tokenUsable() ? LanguageManger::sharedLanguageManger().accessToken() : std::string();
}

PPRequestHandle PPHTTPRequest::getBaiduOcrToken(std::function<void(bool ok)> done) {
  Error error;
  auto base = serviceAddress("ocr.address", &error);
  auto id = base ? platform::Settings::shared().require("ocr.apiKey", &error) : std::nullopt;
  auto secret = id ? platform::Settings::shared().require("ocr.secretKey", &error) : std::nullopt;
  if (!secret) {
    WL_LOG("请求百度ocr token失败");
    platform::MainQueue::post([done] {
      if (done) done(false);
    });
    return 0;
  }
  // The client secret goes in the form body, never in the address.
  HttpRequest rq = HttpRequest::postForm(*base + "/oauth/2.0/token", {{"grant_type", "client_credentials"},
                                                                      {"client_id", *id},
                                                                      {"client_secret", *secret}});
  rq.headers = {{"Accept", "application/json"}};
  rq.timeoutSeconds = requestTimeout();
  return send(
      std::move(rq),
      [done](const json& reply) {
        auto token = platform::jsonString(reply, "access_token");
        if (!token || token->empty()) {
          WL_LOG("请求百度ocr token失败");
          storeToken("", 0);
          if (done) done(false);
          return;
        }
        double expires = 0;
        if (auto life = platform::jsonNumber(reply, "expires_in"); life && *life > 0)
          expires = platform::Clock::now() + std::max(1.0, *life - kTokenMargin);
        storeToken(*token, expires);
        if (done) done(true);
      },
      [done](const Error& e) {
        WL_LOG("请求百度ocr token失败");
        if (done) done(false);
      });
}

namespace {

void sendRecognition(const std::string& image, PPSuccess success, PPFailure failure, bool mayRenew) {
  Error error;
  auto base = PPHTTPRequest::serviceAddress("ocr.address", &error);
  if (!base) {
    WL_LOG("识别失败");
    PPHTTPRequest::failLater(failure, error);
    return;
  }
  HttpFields form = {{"image", image}};
  const std::string from = LanguageManger::sharedLanguageManger().orcFromLanguage();
  if (from == "auto") form.emplace_back("detect_language", "true");
  else form.emplace_back("language_type", from);
  HttpRequest rq = HttpRequest::postForm(*base + "/rest/2.0/ocr/v1/general_basic", std::move(form));
  rq.query = {{"access_token", PPHTTPRequest::ocrAccessToken()}};
  rq.timeoutSeconds = PPHTTPRequest::requestTimeout();
  PPHTTPRequest::send(
      std::move(rq),
      [image, success, failure, mayRenew](const json& reply) {
        auto code = platform::jsonInt(reply, "error_code");
        if (code && mayRenew && (*code == kOcrTokenInvalid || *code == kOcrTokenExpired)) {
          // The held token is no longer good: fetch a new one and try once more.
          storeToken("", 0);
          PPHTTPRequest::getBaiduOcrToken([image, success, failure](bool ok) {
            if (!ok) {
              WL_LOG("识别失败");
              if (failure) failure(Error{PPHTTPRequest::kErrorDomain, PPHTTPRequest::kUnsuccessful, "no OCR access token"});
              return;
            }
            sendRecognition(image, success, failure, false);
          });
          return;
        }
        if (code || !reply.is_object() || !reply.contains("words_result")) {
          WL_LOG("识别失败");
          std::string message = platform::jsonString(reply, "error_msg").value_or("no recognised text in the reply");
          if (failure) failure(Error{"OCR", code ? static_cast<int>(*code) : PPHTTPRequest::kUnsuccessful, message});
          return;
        }
        WL_LOG("识别成功---%zu lines", reply["words_result"].is_array() ? reply["words_result"].size() : size_t{0});
        if (success) success(reply);
      },
      [failure](const Error& e) {
        WL_LOG("识别失败");
        if (failure) failure(e);
      });
}

}  // namespace

PPRequestHandle PPHTTPRequest::baiduCharacterRecognitionWithImageUrlcode(const std::string& image, PPSuccess success,
                                                                         PPFailure failure) {
  if (tokenUsable()) {
    sendRecognition(image, std::move(success), std::move(failure), true);
    return 0;
  }
  return getBaiduOcrToken([image, success, failure](bool ok) {
    if (!ok) {
      WL_LOG("识别失败");
      if (failure) failure(Error{kErrorDomain, kUnsuccessful, "no OCR access token"});
      return;
    }
    sendRecognition(image, success, failure, false);
  });
}

// ---- translation relay ----

PPRequestHandle PPHTTPRequest::httpGoogleTranslateRequestWithQ(const std::string& text, const std::string& from,
                                                               const std::string& to, PPSuccess success,
                                                               PPFailure failure) {
  Error error;
  auto base = serviceAddress("translateRelay.address", &error);
  auto key = base ? platform::Settings::shared().require("translateRelay.key", &error) : std::nullopt;
  if (!key) return failLater(failure, error);
  json body = {{"q", text}, {"format", "text"}, {"model", "base"}, {"target", to}, {"key", *key}};
  return requestPostWithURL(
      *base + "/translate/gTranslateV2", body,
      [success, failure](const json& reply) {
        if (!PPReplyReader::isSuccess(reply)) {
          std::string message = PPReplyReader::message(reply);
          int code = static_cast<int>(PPReplyReader::code(reply).value_or(kUnsuccessful));
          if (failure) failure(Error{kErrorDomain, code, message.empty() ? "translation failed" : message});
          return;
        }
        if (success) success(reply);
      },
      failure);
}

// ---- server device configuration ----

PPRequestHandle PPHTTPRequest::getProductReleaseStatusWithParameters(const json& parameters, PPSuccess success,
                                                                     PPFailure failure) {
  Error error;
  auto url = devApiAddress("/api-product/customerProduct/productReleaseStatus", &error);
  if (!url) return failLater(failure, error);
  return requestWithURL(*url, parameters, std::move(success), std::move(failure));
}

PPRequestHandle PPHTTPRequest::getJsonForDeskTopWithParameters(const json& parameters, PPSuccess success,
                                                               PPFailure failure) {
  Error error;
  auto url = devApiAddress("/api-product/projectSetting/jsonForDeskTop", &error);
  if (!url) return failLater(failure, error);
  return requestWithURL(*url, parameters, std::move(success), std::move(failure));
}

// ---- secondary requests ----

PPRequestHandle PPHTTPRequest::checkDeviceOtaUpdateWithParameters(const json& parameters, PPSuccess success,
                                                                  PPFailure failure) {
  Error error;
  auto url = makerAddress("/api-product/firmwareManagement/compareVersion", &error);
  if (!url) return failLater(failure, error);
  return requestWithURL(*url, parameters, std::move(success), std::move(failure));
}

PPRequestHandle PPHTTPRequest::getTabListWithParameters(const json& parameters, PPSuccess success,
                                                        PPFailure failure) {
  Error error;
  auto url = devApiAddress("/api-product/tabManagement/tabList", &error);
  if (!url) return failLater(failure, error);
  return requestWithURL(*url, parameters, std::move(success), std::move(failure));
}

namespace {
std::function<std::string()>& saltSource() {
  static std::function<std::string()> source;
  return source;
}
}  // namespace

void PPHTTPRequest::setBaiduSaltSourceForTesting(std::function<std::string()> source) {
  saltSource() = std::move(source);
}

std::string PPHTTPRequest::baiduSalt() {
  if (saltSource()) return saltSource()();
  auto bytes = platform::crypto::randomBytes(4);
  uint32_t r = 0;
  for (uint8_t b : bytes) r = (r << 8) | b;
  return std::to_string(r % 501 + 500);
}

std::string PPHTTPRequest::generateSignWithBaiduDict(const json& dict) {
  auto part = [&](const char* k) { return platform::jsonString(dict, k).value_or(""); };
  const std::string text = part("appid") + part("q") + part("salt") + part("pwd");
  return platform::crypto::toHexLower(platform::crypto::md5(platform::crypto::bytesOf(text)));
}

PPRequestHandle PPHTTPRequest::httpBaiduTranslateRequestWithQ(const std::string& text, const std::string& from,
                                                              const std::string& to, PPSuccess success,
                                                              PPFailure failure) {
  Error error;
  auto base = serviceAddress("baiduTranslate.address", &error);
  auto appId = base ? platform::Settings::shared().require("baiduTranslate.appId", &error) : std::nullopt;
  auto secret = appId ? platform::Settings::shared().require("baiduTranslate.secretKey", &error) : std::nullopt;
  if (!secret) return failLater(failure, error);
  const std::string salt = baiduSalt();
  const std::string sign = generateSignWithBaiduDict(json{{"appid", *appId}, {"q", text}, {"salt", salt}, {"pwd", *secret}});
  HttpRequest rq = HttpRequest::postForm(*base + "/api/trans/vip/translate",
                                         {{"q", text}, {"from", from}, {"to", to}, {"appid", *appId},
                                          {"salt", salt}, {"sign", sign}});
  rq.timeoutSeconds = requestTimeout();
  return send(
      std::move(rq),
      [success](const json& reply) {
        WL_LOG("翻译成功---%zu 字节", reply.dump().size());  // the user's text and its translation: not logged
        if (success) success(reply);
      },
      [failure](const Error& e) {
        WL_LOG("翻译失败失败");
        if (failure) failure(e);
      });
}
