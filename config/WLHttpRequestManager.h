// The base address of the maker's API, the chat-bot relay and the instance
// requests that repeat calls of PPHTTPRequest. Every request is configured on its
// own (method, encoding, header fields, time-out); completions on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "config/PPHTTPRequest.h"
#include "platform/json.h"

class WLHttpRequestManager {
 public:
  static WLHttpRequestManager& sharedWLHttpRequestManager();

  // Reachability listener: 1 reachable, 0 not.
  const std::function<void(int64_t)>& networkStatusCallback() const { return networkStatusCallback_; }
  void setNetworkStatusCallback(std::function<void(int64_t)> callback) { networkStatusCallback_ = std::move(callback); }

  // "https://" + host + "/api" (the scheme from "api.scheme"); empty until the probe has finished.
  const std::string& baseUrl() const { return baseUrl_; }
  void setBaseUrl(const std::string& url) { baseUrl_ = url; }

  // The loopback chat-bot relay; the reply is only logged.
  void sendMessageBots(const std::string& text);

  // Secondary requests.
  void httpBaiduTranslateRequestWithQ(const std::string& text, const std::string& from, const std::string& to,
                                      std::function<void(const std::string& result)> success,
                                      std::function<void(const std::string& reason)> failure);
  void baiduTranslationStatisticsWord(int64_t count);
  void httpGoogleTranslateRequestWithQ(const std::string& text, const std::string& from, const std::string& to,
                                       std::function<void(const std::string& result)> success, PPFailure failure);
  void baiduCharacterRecognitionWithImageUrlcode(const std::string& image, PPSuccess success, PPFailure failure);
  void getBaiduOcrTokenSuccess(PPSuccess success, PPFailure failure);
  void getMainAppConfigLanguse(const std::string& languageCode, PPSuccess success, PPFailure failure);
  void getAppUILanguseWithSuccess(PPSuccess success, PPFailure failure);
  void checkUpdate(const platform::json& parameters, PPSuccess success, PPFailure failure);
  void updateDeviceMessage(const platform::json& parameters, PPSuccess success, PPFailure failure);
  void httpSendFeedbackWithParameters(const platform::json& parameters, PPSuccess success, PPFailure failure);
  std::string generateSignWithBaiduDict(const platform::json& dict) { return PPHTTPRequest::generateSignWithBaiduDict(dict); }

  // Yes when a newly made monitor finds no network.
  bool validNetworkIsNotReable();
  // Registers the listener on the process-wide monitor and starts it.
  void networkReachabilityManager();
  void networkStatusChangeCallBack(std::function<void(int64_t)> callback) { setNetworkStatusCallback(std::move(callback)); }

  void resetForTesting();

 private:
  WLHttpRequestManager() = default;
  std::function<void(int64_t)> networkStatusCallback_;
  std::string baseUrl_;
  int reachabilityListener_ = 0;
};
