#include "voice/WLAIUIWebApiAsrService.h"

#include <algorithm>
#include <cstdlib>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "foundation/StringExt.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "voice/AsrSupport.h"

using platform::json;

namespace {

// "code" as a number or numeric text; absent for anything else.
std::optional<int64_t> codeOf(const json& message) {
  if (auto n = platform::jsonInt(message, "code")) return n;
  const auto text = platform::jsonString(message, "code");
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const long long value = std::strtoll(text->c_str(), &end, 10);
  if (*end != '\0') return std::nullopt;
  return value;
}

}  // namespace

WLAIUIWebApiAsrService::WLAIUIWebApiAsrService()
    : connection_(std::make_shared<StreamingAsrConnection>(
          static_cast<StreamingAsrConnection::Protocol&>(*this), StreamingAsrConnection::Policy{.openTimeout = kOpenTimeout,
                                                .ticksPerConnection = kTicksPerConnection,
                                                .finalTimeout = kFinalTimeout,
                                                .maxPendingBytes = kMaxBufferBytes,
                                                .maxReconnects = kMaxReconnects})) {}

WLAIUIWebApiAsrService& WLAIUIWebApiAsrService::sharedWLAIUIWebApiAsrService() {
  static auto* instance = new std::shared_ptr<WLAIUIWebApiAsrService>(std::make_shared<WLAIUIWebApiAsrService>());
  return **instance;
}

// ---- the address and the results ----

std::string WLAIUIWebApiAsrService::getAuthId(const std::string& serial) {
  std::string id;
  std::copy_if(serial.begin(), serial.end(), std::back_inserter(id), [](char c) { return c != '-'; });
  if (id.size() < 32) id.insert(0, 32 - id.size(), '0');
  return id;
}

json WLAIUIWebApiAsrService::requestParameters(const std::string& scene, const std::string& authId, bool ptt) {
  return {{"scene", scene},       {"auth_id", authId}, {"data_type", "audio"},
          {"result_level", "complete"}, {"dwa", "wpgs"},     {"ptt", ptt ? "1" : "0"}};
}

std::string WLAIUIWebApiAsrService::paramText(const json& parameters) {
  return platform::crypto::base64Encode(platform::crypto::bytesOf(parameters.dump(2)));
}

std::string WLAIUIWebApiAsrService::checksum(const std::string& apiKey, const std::string& curtime,
                                             const std::string& param) {
  return StringExt::sha256Value(apiKey + curtime + param);
}

std::string WLAIUIWebApiAsrService::address(const std::string& host, const std::string& appId,
                                            const std::string& apiKey, const std::string& curtime,
                                            const std::string& param) {
  return AsrSupport::queryEncode("wss://" + host + "/v1/aiui?appid=" + appId +
                                 "&checksum=" + checksum(apiKey, curtime, param) + "&curtime=" + curtime +
                                 "&param=" + param + "&signtype=sha256");
}

WLAIUIWebApiAsrService::Result WLAIUIWebApiAsrService::getCompleteResultFromDic(const std::optional<json>& message) {
  Result out;
  if (!message || !message->is_object()) return out;
  const auto code = codeOf(*message);
  if (code && *code != 0) {
    out.kind = Result::Kind::Failure;
    return out;
  }
  if (platform::jsonString(*message, "action") != "result") return out;
  out.kind = Result::Kind::Report;
  const json* data = platform::jsonObject(*message, "data");
  const json* text = data ? platform::jsonObject(*data, "text") : nullptr;
  if (text) {
    if (const json* ws = platform::jsonArray(*text, "ws")) {
      for (const auto& slot : *ws) {
        const json* cw = slot.is_object() ? platform::jsonArray(slot, "cw") : nullptr;
        if (!cw || cw->empty() || !(*cw)[0].is_object()) continue;
        if (auto w = platform::jsonString((*cw)[0], "w")) out.text += *w;
      }
    }
    const auto pgs = platform::jsonString(*text, "pgs");
    if (pgs == "rpl") out.type = AsrResultTypeReplace;
    else if (pgs == "apd") out.type = AsrResultTypeAppend;
  }
  if (data && platform::jsonBool(*data, "is_finish") == true) {
    out.finish = true;
    out.type = AsrResultTypeFinal;
  }
  return out;
}

// ---- the voice input ----

bool WLAIUIWebApiAsrService::isConnected() const { return connection_->isStreaming(); }

void WLAIUIWebApiAsrService::beginAsrRecognition() {
  source_.open();
  // Reports go to this input's delegate, so a late one of an earlier input stays there.
  connection_->begin(StreamingAsrConnection::reportTo(delagate));
  startSource();
}

void WLAIUIWebApiAsrService::endAsrRecognition() {
  WL_LOG("---最后一帧音频---");
  connection_->end();
  source_.close();
}

void WLAIUIWebApiAsrService::startSource() {
  const bool fromDevice = AsrSupport::audioFromDevice();
  if (fromDevice) {
    WL_LOG(WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->deviceConnectionMode() == 2 ? "ble start"
                                                                                               : "rowdata start");
  } else {
    WL_LOG("usb start");
  }
  auto weak = weak_from_this();
  source_.start(fromDevice, [weak](const std::vector<uint8_t>& pcm) {
    if (auto self = weak.lock()) self->pcmDataWorkWithPcm(pcm);
  });
}

void WLAIUIWebApiAsrService::pcmDataWorkWithPcm(const std::vector<uint8_t>& pcm) {
  AsrSupport::recordPcm(pcm);
  connection_->audio(pcm);
}

// ---- the protocol ----

std::optional<platform::WebSocketRequest> WLAIUIWebApiAsrService::request() {
  auto& settings = platform::Settings::shared();
  platform::Error error;
  const auto host = settings.require("aiui.host", &error);
  const auto appId = settings.require("aiui.appId", &error);
  const auto apiKey = settings.require("aiui.apiKey", &error);
  if (!host || !appId || !apiKey) {
    WL_LOG("AIUI 语音识别服务未配置");
    return std::nullopt;
  }
  auto& languages = LanguageManger::sharedLanguageManger();
  const auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  const std::string param =
      paramText(requestParameters(languages.audioLanguage(), getAuthId(item ? item->sn() : ""), languages.enablePtt()));
  return platform::WebSocketRequest{address(*host, *appId, *apiKey, StringExt::wl_getCurrentTimeStamp(), param),
                                    kOpenTimeout, ""};
}

void WLAIUIWebApiAsrService::audio(std::span<const uint8_t> pcm, StreamingAsrConnection::Sender& out) {
  frame_.insert(frame_.end(), pcm.begin(), pcm.end());
  size_t at = 0;
  for (; frame_.size() - at >= kFrameBytes; at += kFrameBytes)
    out.send(std::span<const uint8_t>(frame_).subspan(at, kFrameBytes));
  frame_.erase(frame_.begin(), frame_.begin() + at);
}

void WLAIUIWebApiAsrService::end(bool forTheInput, StreamingAsrConnection::Sender& out) {
  // At a cut the start of the next frame stays for the next connection.
  if (forTheInput && !frame_.empty()) {
    out.send(frame_);
    frame_.clear();
  }
  out.send(platform::crypto::bytesOf(kEndMarker));
}

StreamingAsrConnection::Reply WLAIUIWebApiAsrService::parse(const std::string& text) {
  using Reply = StreamingAsrConnection::Reply;
  const auto result = getCompleteResultFromDic(StringExt::dictionaryWithJsonString(text));
  if (result.kind == Result::Kind::Failure) {
    WL_LOG("解析出错: code 非 0");
    return {Reply::Kind::Failure, "", AsrResultTypeNone, false};
  }
  if (result.kind != Result::Kind::Report) return {};
  if (result.type == AsrResultTypeReplace) WL_LOG(">>> rpl结果");
  else if (result.type == AsrResultTypeAppend) WL_LOG(">>> apd结果");
  return {Reply::Kind::Report, result.text, result.type, result.finish};
}

void WLAIUIWebApiAsrService::resetForTesting() {
  connection_->resetForTesting();
  source_.close();
  delagate.reset();
}
