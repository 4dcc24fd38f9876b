// The request layer: one class-level operation per server call, all over the
// shared HTTP client, completions on the main thread. Replies are decoded as JSON
// (statuses 200-299, the accepted content types) and handed on unchanged; the
// callers read them (PPReplyReader). Hosts, keys and secrets come from the
// settings file; a missing one fails that request with an error naming the key.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/http/http_client.h"
#include "platform/json.h"

using PPSuccess = std::function<void(const platform::json& reply)>;
using PPFailure = std::function<void(const platform::Error& error)>;
// The started request (0 when nothing was sent); PPHTTPRequest::cancel takes it.
using PPRequestHandle = uint64_t;

class PPHTTPRequest {
 public:
  static constexpr const char* kAppId = "Orvane-H5-Bravik-Destop";
  static constexpr const char* kErrorDomain = "PPHTTPRequest";
  enum ErrorCode { kMissingSetting = 1, kBadStatus = -1011, kBadContentType = -1016, kBadJson = -1017,
                   kUnsuccessful = -1100 };

  // Generic maker-API calls: GET with the parameters in the query; POST with them
  // as a JSON body (empty without parameters).
  static PPRequestHandle requestWithURL(const std::string& url, const platform::json& parameters, PPSuccess success,
                                        PPFailure failure);
  static PPRequestHandle requestPostWithURL(const std::string& url, const platform::json& parameters,
                                            PPSuccess success, PPFailure failure);
  static void cancel(PPRequestHandle handle);

  // API host probe: asks every configured host in parallel, sets
  // WLHttpRequestManager::baseUrl from the fastest successful one (else the default,
  // last host) and the client address from that reply; `success` runs exactly once.
  static void getIpAddressWithSuccess(std::function<void()> success);

  // Maker API.
  static PPRequestHandle getDeviceTokenWithParameters(const platform::json& parameters, PPSuccess success,
                                                      PPFailure failure);
  static PPRequestHandle getAppUILanguseWithSuccess(PPSuccess success, PPFailure failure);
  static PPRequestHandle getAppMainConfigParameters(const std::string& languageCode, PPSuccess success,
                                                    PPFailure failure);
  static PPRequestHandle getDriveListWithSuccess(PPSuccess success, PPFailure failure);

  // OCR service. The token is held in LanguageManger::accessToken, its lifetime
  // here; it is fetched again when missing or expired, and recognition fetches it
  // first when needed. The source language is LanguageManger::orcFromLanguage.
  static PPRequestHandle getBaiduOcrToken(std::function<void(bool ok)> done = nullptr);
  static PPRequestHandle baiduCharacterRecognitionWithImageUrlcode(const std::string& image, PPSuccess success,
                                                                   PPFailure failure);
  static std::string ocrAccessToken();  // empty when none or expired

  // Translation relay. A reply whose envelope is not successful goes to `failure`.
  static PPRequestHandle httpGoogleTranslateRequestWithQ(const std::string& text, const std::string& from,
                                                         const std::string& to, PPSuccess success,
                                                         PPFailure failure);

  // Server device configuration (development API host).
  static PPRequestHandle getProductReleaseStatusWithParameters(const platform::json& parameters, PPSuccess success,
                                                               PPFailure failure);
  static PPRequestHandle getJsonForDeskTopWithParameters(const platform::json& parameters, PPSuccess success,
                                                         PPFailure failure);

  // Secondary requests.
  static PPRequestHandle checkDeviceOtaUpdateWithParameters(const platform::json& parameters, PPSuccess success,
                                                            PPFailure failure);
  static PPRequestHandle getTabListWithParameters(const platform::json& parameters, PPSuccess success,
                                                  PPFailure failure);
  static PPRequestHandle httpBaiduTranslateRequestWithQ(const std::string& text, const std::string& from,
                                                        const std::string& to, PPSuccess success, PPFailure failure);
  // MD5 of appid + q + salt + pwd, 32 lower-case hexadecimal digits.
  static std::string generateSignWithBaiduDict(const platform::json& dict);
  // 500 to 1000 inclusive, as decimal text; from the source set for tests when one is.
  static std::string baiduSalt();
  // Replaces the random salt (empty puts the random one back), so a test can check a sign.
  static void setBaiduSaltSourceForTesting(std::function<std::string()> source);

  // ---- shared by the request-layer files ----
  // A service address from the settings: a bare host gets https; only http and
  // https are accepted. Trailing slashes are dropped.
  static std::optional<std::string> serviceAddress(const std::string& key, platform::Error* error);
  // Time-out of ordinary requests ("http.timeout", default 60 s). Either setting
  // outside [kMinTimeout, kMaxTimeout] seconds is logged and the default is used.
  static constexpr double kMinTimeout = 0.001;
  static constexpr double kMaxTimeout = 86400;
  static double requestTimeout();
  static double probeTimeout();  // "http.probeTimeout", default 10 s
  // Media types a JSON reply may come with.
  enum class Accept { Standard, Relaxed };
  // Sends and decodes; failures (transport, status, content type, JSON) go to `failure`.
  static PPRequestHandle send(platform::HttpRequest request, PPSuccess success, PPFailure failure,
                              Accept accept = Accept::Standard);
  // Runs `failure` with the error on the main queue, never in the caller's stack.
  static PPRequestHandle failLater(PPFailure failure, platform::Error error);
  // Decodes a finished transfer the way send() does.
  static std::optional<platform::json> decode(const platform::HttpResponse& response, Accept accept,
                                              platform::Error* error);

  static void resetForTesting();
};
