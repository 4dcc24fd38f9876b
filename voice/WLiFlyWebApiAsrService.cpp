#include "voice/WLiFlyWebApiAsrService.h"

#include <algorithm>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "foundation/StringExt.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "voice/AsrSupport.h"

using platform::json;

namespace {

const char* kFormat = "audio/L16;rate=16000";

std::string base64(std::span<const uint8_t> pcm) { return platform::crypto::base64Encode(pcm); }

}  // namespace

WLiFlyWebApiAsrService::WLiFlyWebApiAsrService()
    : connection_(std::make_shared<StreamingAsrConnection>(
          static_cast<StreamingAsrConnection::Protocol&>(*this), StreamingAsrConnection::Policy{.openTimeout = kOpenTimeout,
                                                .requestOffMain = true,
                                                .ticksPerConnection = kTicksPerConnection,
                                                .maxReconnects = kMaxRetries,
                                                .firstRetryDelay = kFirstRetryDelay,
                                                .retryFailures = true})) {}

WLiFlyWebApiAsrService& WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService() {
  static auto* instance = new std::shared_ptr<WLiFlyWebApiAsrService>(std::make_shared<WLiFlyWebApiAsrService>());
  return **instance;
}

void WLiFlyWebApiAsrService::setDevicePcmInstaller(std::function<void(PcmConsumer)> installer) {
  AsrSupport::setDevicePcmInstallerForTesting(std::move(installer));
}

// ---- frames ----

WLiFlyWebApiAsrService::LanguageParameters WLiFlyWebApiAsrService::languageParameters(const std::string& code) {
  if (code == "yueyu") return {"zh_cn", "cantonese", "zh-cn"};
  if (code == "zh_cn,mandarin,zh-hk") return {"zh_cn", "mandarin", "zh-hk"};
  if (code == "zh_cn,taiwanese,zh-tw") return {"zh_cn", "taiwanese", "zh-tw"};
  if (code == "zh_cn,cantonese,zh-hk") return {"zh_cn", "cantonese", "zh-hk"};
  return {"zh_cn", code, "zh-cn"};
}

json WLiFlyWebApiAsrService::firstFrame(const std::string& appId, const std::string& speechLanguage, bool ptt,
                                        std::span<const uint8_t> pcm) {
  const auto p = languageParameters(speechLanguage);
  WL_LOG("language = %s, accent = %s, rlang = %s", p.language.c_str(), p.accent.c_str(), p.rlang.c_str());
  return {{"common", {{"app_id", appId}}},
          {"business",
           {{"language", p.language},
            {"domain", "iat"},
            {"accent", p.accent},
            {"vad_eos", 60000},
            {"ptt", ptt ? 1 : 0},
            {"dwa", "wpgs"},
            {"rlang", p.rlang}}},
          {"data", {{"status", 0}, {"format", kFormat}, {"encoding", "raw"}, {"audio", base64(pcm)}}}};
}

json WLiFlyWebApiAsrService::centerFrame(std::span<const uint8_t> pcm) {
  return {{"data", {{"status", 1}, {"format", kFormat}, {"encoding", "raw"}, {"audio", base64(pcm)}}}};
}

std::string WLiFlyWebApiAsrService::centerFrameText(std::span<const uint8_t> pcm) {
  std::string text;
  centerFrameText(pcm, text);
  return text;
}

void WLiFlyWebApiAsrService::centerFrameText(std::span<const uint8_t> pcm, std::string& text) {
  // Members in the order the value's dump writes them; Base64 needs no escaping.
  static const std::string head = R"({"data":{"audio":")";
  static const std::string tail = std::string(R"(","encoding":"raw","format":")") + kFormat + R"(","status":1}})";
  const size_t audio = platform::crypto::base64Size(pcm.size());
  text.resize(head.size() + audio + tail.size());
  char* at = std::copy(head.begin(), head.end(), text.data());
  platform::crypto::base64EncodeInto(pcm, at);
  std::copy(tail.begin(), tail.end(), at + audio);
}

json WLiFlyWebApiAsrService::lastFrame() {
  return {{"data", {{"status", 2}, {"format", kFormat}, {"encoding", "raw"}, {"audio", ""}}}};
}

std::string WLiFlyWebApiAsrService::signedAddress(const std::string& host, const std::string& apiKey,
                                                  const std::string& apiSecret, const std::string& date) {
  const std::string requestLine = "GET /v2/iat HTTP/1.1";
  const std::string origin = "host: " + host + "\ndate: " + date + "\n" + requestLine;
  const std::string signature = StringExt::hmacSHA256WithSecret(apiSecret, origin);
  const std::string authorizationOrigin = "api_key=\"" + apiKey +
                                          "\", algorithm=\"hmac-sha256\", headers=\"host date request-line\", "
                                          "signature=\"" +
                                          signature + "\"";
  const std::string authorization = StringExt::wl_base64EncodeString(authorizationOrigin);
  return AsrSupport::queryEncode("wss://" + host + "/v2/iat?authorization=" + authorization + "&date=" + date +
                                 "&host=" + host);
}

std::optional<WLiFlyWebApiAsrService::Result> WLiFlyWebApiAsrService::resultOf(
    const std::optional<json>& message) {
  Result out;
  if (!message || !message->is_object()) return out;  // not JSON: an empty report of kind 0
  const auto code = platform::jsonInt(*message, "code");
  if (code && *code != 0) return std::nullopt;
  const json* data = platform::jsonObject(*message, "data");
  const json* result = data ? platform::jsonObject(*data, "result") : nullptr;
  if (!result) return out;
  if (const json* ws = platform::jsonArray(*result, "ws")) {
    for (const auto& slot : *ws) {
      const json* cw = slot.is_object() ? platform::jsonArray(slot, "cw") : nullptr;
      if (!cw || cw->empty() || !(*cw)[0].is_object()) continue;
      if (auto w = platform::jsonString((*cw)[0], "w")) out.text += *w;
    }
  }
  const auto pgs = platform::jsonString(*result, "pgs");
  if (pgs && *pgs == "rpl") out.type = AsrResultTypeReplace;
  else if (pgs && *pgs == "apd") out.type = AsrResultTypeAppend;
  const auto ls = platform::jsonBool(*result, "ls");
  if (ls && *ls) {
    out.type = AsrResultTypeFinal;
    out.last = true;
  }
  return out;
}

// ---- the voice input ----

std::string WLiFlyWebApiAsrService::recognizationLanguage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recognizationLanguage_;
}

bool WLiFlyWebApiAsrService::isConnected() const { return connection_->isOpen(); }

size_t WLiFlyWebApiAsrService::framesSent() const { return connection_->framesSent(); }

void WLiFlyWebApiAsrService::beginAsrRecognition() {
  WL_LOG("iftyy==");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    recognizationLanguage_ = LanguageManger::sharedLanguageManger().audioLanguage();
  }
  source_.open();
  connection_->begin(StreamingAsrConnection::reportTo(delagate));
  startSource();
}

void WLiFlyWebApiAsrService::endAsrRecognition() {
  connection_->end();
  source_.close();
}

// Chosen anew at every opening.
void WLiFlyWebApiAsrService::streaming() { startSource(); }

void WLiFlyWebApiAsrService::startSource() {
  if (connection_->ended()) return;  // no capture starts after the input has ended
  const bool fromDevice = AsrSupport::audioFromDevice();
  const std::string language = recognizationLanguage();
  if (fromDevice) {
    const auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
    WL_LOG(item->deviceConnectionMode() == 2 ? "开始讯飞语音识别BLE（直连）：%s" : "开始讯飞语音识别ROWDATA（直连）：%s",
           language.c_str());
  }
  auto weak = weak_from_this();
  source_.start(fromDevice, [weak](const std::vector<uint8_t>& pcm) {
    if (auto self = weak.lock()) self->pcmDataWorkWithPcm(pcm);
  });
}

void WLiFlyWebApiAsrService::pcmDataWorkWithPcm(std::span<const uint8_t> pcm) {
  AsrSupport::recordPcm(pcm);
  connection_->audio(pcm);
}

// ---- the protocol ----

std::optional<platform::WebSocketRequest> WLiFlyWebApiAsrService::request() {
  auto& settings = platform::Settings::shared();
  platform::Error error;
  const auto host = settings.require("dictation.host", &error);
  const auto appId = settings.require("dictation.appId", &error);
  const auto apiKey = settings.require("dictation.apiKey", &error);
  const auto apiSecret = settings.require("dictation.apiSecret", &error);
  if (!host || !appId || !apiKey || !apiSecret) {
    WL_LOG("语音识别服务未配置");
    return std::nullopt;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    appId_ = *appId;
  }
  return platform::WebSocketRequest{signedAddress(*host, *apiKey, *apiSecret, StringExt::wl_rfc1123String()),
                                    kOpenTimeout, ""};
}

void WLiFlyWebApiAsrService::audio(std::span<const uint8_t> pcm, StreamingAsrConnection::Sender& out) {
  if (out.firstAudio()) {
    auto& languages = LanguageManger::sharedLanguageManger();
    std::string appId;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      appId = appId_;
    }
    out.send(firstFrame(appId, languages.audioLanguage(), languages.enablePtt(), pcm).dump());
    return;
  }
  std::string text = out.spareBuffer();
  centerFrameText(pcm, text);
  out.send(std::move(text));
}

void WLiFlyWebApiAsrService::end(bool, StreamingAsrConnection::Sender& out) { out.send(lastFrame().dump()); }

StreamingAsrConnection::Reply WLiFlyWebApiAsrService::parse(const std::string& text) {
  const auto result = resultOf(StringExt::dictionaryWithJsonString(text));
  if (!result) {
    WL_LOG("---识别异常---");
    return {StreamingAsrConnection::Reply::Kind::Failure, "", AsrResultTypeNone, false};
  }
  if (result->type == AsrResultTypeReplace) WL_LOG("---中间结果---");
  else if (result->type == AsrResultTypeAppend) WL_LOG("---确认结果---");
  return {StreamingAsrConnection::Reply::Kind::Report, result->text, result->type, result->last};
}

void WLiFlyWebApiAsrService::resetForTesting() {
  connection_->resetForTesting();
  source_.close();
  delagate.reset();
}
