#include "voice/WLASRTransferWebApiService.h"

#include <algorithm>
#include <cctype>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "foundation/PLWLocalizedString.h"
#include "foundation/StringExt.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "voice/AsrSupport.h"

using platform::json;

namespace {

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

WLASRTransferWebApiService::WLASRTransferWebApiService()
    : connection_(std::make_shared<StreamingAsrConnection>(
          static_cast<StreamingAsrConnection::Protocol&>(*this), StreamingAsrConnection::Policy{.openTimeout = kOpenTimeout,
                                                .finalTimeout = kFinalTimeout,
                                                .startDelay = kSourceDelay,
                                                .maxPendingBytes = kMaxPendingBytes,
                                                .keepFirstAudio = true,
                                                .giveUpEndsInput = true})) {}

WLASRTransferWebApiService& WLASRTransferWebApiService::sharedWLASRTransferWebApiService() {
  static auto* instance =
      new std::shared_ptr<WLASRTransferWebApiService>(std::make_shared<WLASRTransferWebApiService>());
  return **instance;
}

// ---- frames and the address ----

std::string WLASRTransferWebApiService::deviceSn(const std::string& serial) {
  std::string sn = "0000000000000000" + serial;
  std::transform(sn.begin(), sn.end(), sn.begin(), [](unsigned char c) { return std::tolower(c); });
  return sn;
}

std::string WLASRTransferWebApiService::getEngines(int engineType) {
  if (engineType == 5) return "XFAIUI";
  if (engineType == 2) return "XFWEBAPI";
  return "";
}

json WLASRTransferWebApiService::initFrame(int engineType, const std::string& deviceSn) {
  json param = {{"authId", deviceSn}, {"ptt", "1"}, {"dwa", "wpgs"}};
  if (engineType == 2) {
    param["language"] = "zh_cn";
    param["rlang"] = "zh-hk";
    param["accent"] = "mandarin";
  }
  return {{"engines", getEngines(engineType)}, {"action", "INIT"}, {"deviceSn", deviceSn}, {"param", param}};
}

json WLASRTransferWebApiService::speechingFrame(int engineType, const std::string& deviceSn,
                                                std::span<const uint8_t> pcm) {
  json param = json::object();
  if (!pcm.empty()) param["audio"] = platform::crypto::base64Encode(pcm);
  return {{"action", "SPEECHING"}, {"engines", getEngines(engineType)}, {"deviceSn", deviceSn}, {"param", param}};
}

json WLASRTransferWebApiService::stopFrame(int engineType, const std::string& deviceSn) {
  return {{"action", "STOP"}, {"engines", getEngines(engineType)}, {"deviceSn", deviceSn}};
}

std::optional<WLASRTransferWebApiService::Reply> WLASRTransferWebApiService::replyOf(const std::string& text) {
  const auto message = StringExt::dictionaryWithJsonString(text);
  if (!message || !message->is_object()) return std::nullopt;
  return Reply{platform::jsonInt(*message, "status"), platform::jsonString(*message, "recognizeText").value_or("")};
}

std::optional<std::string> WLASRTransferWebApiService::address(const std::string& setting,
                                                                const std::string& deviceSn,
                                                                platform::Error* error) {
  const auto fail = [&](const char* message) -> std::optional<std::string> {
    if (error) *error = {"WLASRTransferWebApiService", 1, message};
    return std::nullopt;
  };
  std::string base = setting;
  if (base.find("://") == std::string::npos) base = "wss://" + base;
  auto url = platform::WebSocketUrl::parse(base);
  if (!url) return fail("transferService.address is no WebSocket address");
  if (!url->secure && !isLoopback(url->host)) return fail("transferService.address: ws only for a loopback host");
  if (setting.find("://") == std::string::npos) {
    base = "wss://" + url->authority + (setting.find(':') == std::string::npos ? ":29945" : "") + "/ws/orva";
  } else if (url->target == "/") {
    if (base.back() == '/') base.pop_back();
    base += "/ws/orva";
  }
  return base + "?deviceSn=" + AsrSupport::queryValueEncode(deviceSn);
}

// ---- the voice input ----

std::string WLASRTransferWebApiService::recognizationLanguage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recognizationLanguage_;
}

bool WLASRTransferWebApiService::isStreaming() const { return connection_->isStreaming(); }

void WLASRTransferWebApiService::beginAsrWithRecognitionLanguage(const std::string& language,
                                                                 AudioResultBlock Callback) {
  const auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  const std::string serial = item ? item->sn() : "";
  if (serial.empty()) WL_LOG("设备记录没有序列号，转写服务使用全零序列号");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    recognizationLanguage_ = language;
    engineType_ = AsrSupport::engineType();
    deviceSn_ = deviceSn(serial);
  }
  source_.open();
  connection_->begin([block = std::move(Callback)](const StreamingAsrConnection::Result& result) {
    using From = StreamingAsrConnection::Result::From;
    if (!block) return;
    if (result.from == From::Failed) {
      block(false, PLWLocalizedString::plwAppLocalizedString("识别失败") + "(-1)", true, kKindEnded);
    } else if (result.from == From::Closed) {
      block(false, "", true, kKindEnded);
    } else if (result.type == AsrResultTypeAppend) {
      block(true, result.text, false, kKindAppend);
    } else if (result.type == AsrResultTypeFinal) {
      block(true, result.text.empty() ? " " : result.text, true, kKindFinal);
    }
  });
  auto weak = weak_from_this();
  // The device link's one PCM consumer when byBluetooth: the Bluetooth manager's own
  // consumer is fed by no road.
  source_.start(byBluetooth, [weak](const std::vector<uint8_t>& pcm) {
    if (auto self = weak.lock()) self->connection_->audio(pcm);
  });
}

void WLASRTransferWebApiService::endAsr() {
  connection_->end();
  source_.close();
}

// ---- the protocol ----

std::optional<platform::WebSocketRequest> WLASRTransferWebApiService::request() {
  platform::Error error;
  std::string sn;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sn = deviceSn_;
  }
  const auto setting = platform::Settings::shared().require("transferService.address", &error);
  if (!setting) return std::nullopt;
  const auto url = address(*setting, sn, &error);
  if (!url) {
    WL_LOG("%s", error.message.c_str());
    return std::nullopt;
  }
  return platform::WebSocketRequest{*url, kOpenTimeout, ""};
}

void WLASRTransferWebApiService::send(const json& frame, StreamingAsrConnection::Sender& out) {
  if (!out.send(frame.dump())) WL_LOG("error==%s", "the connection is not open");
}

void WLASRTransferWebApiService::opened(StreamingAsrConnection::Sender& out) {
  WL_LOG("sendConfig>>>INIT");
  std::lock_guard<std::mutex> lock(mutex_);
  send(initFrame(engineType_, deviceSn_), out);
}

void WLASRTransferWebApiService::audio(std::span<const uint8_t> pcm, StreamingAsrConnection::Sender& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  send(speechingFrame(engineType_, deviceSn_, pcm), out);
}

void WLASRTransferWebApiService::end(bool, StreamingAsrConnection::Sender& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  send(stopFrame(engineType_, deviceSn_), out);
}

StreamingAsrConnection::Reply WLASRTransferWebApiService::parse(const std::string& text) {
  using R = StreamingAsrConnection::Reply;
  const auto reply = replyOf(text);
  if (!reply) return {};
  if (reply->status == 1002) return {R::Kind::Report, reply->recognized, AsrResultTypeAppend, false};
  if (reply->status == 1003) return {R::Kind::Report, reply->recognized, AsrResultTypeFinal, true};
  return {};
}

void WLASRTransferWebApiService::resetForTesting() {
  connection_->resetForTesting();
  source_.close();
  byBluetooth = false;
}

// ---- the coordinator's view of it ----

WLASRTransferAsrService& WLASRTransferAsrService::sharedWLASRTransferAsrService() {
  static auto* instance = new std::shared_ptr<WLASRTransferAsrService>(std::make_shared<WLASRTransferAsrService>());
  return **instance;
}

void WLASRTransferAsrService::beginAsrRecognition() {
  const auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  auto& service = WLASRTransferWebApiService::sharedWLASRTransferWebApiService();
  service.byBluetooth = item && (item->deviceConnectionMode() == 2 || item->devieType() == 6);
  // Reports go to this input's delegate, so a late one of an earlier input stays there.
  std::shared_ptr<AudioAsrSuperServiceDelegate> target = delagate;
  service.beginAsrWithRecognitionLanguage(
      LanguageManger::sharedLanguageManger().audioLanguage(),
      [target](bool, const std::string& text, bool last, int64_t kind) {
        if (!target) return;
        if (kind == WLASRTransferWebApiService::kKindAppend) {
          target->backAudioIdentificationText(text, AsrResultTypeAppend);
        } else if (kind == WLASRTransferWebApiService::kKindFinal) {
          target->backAudioIdentificationText(text == " " ? "" : text, AsrResultTypeFinal);
        } else if (last) {
          target->backAudioIdentificationText("", AsrResultTypeFinal);
        }
      });
}

void WLASRTransferAsrService::endAsrRecognition() {
  WLASRTransferWebApiService::sharedWLASRTransferWebApiService().endAsr();
}

void WLASRTransferAsrService::resetForTesting() {
  WLASRTransferWebApiService::sharedWLASRTransferWebApiService().resetForTesting();
  delagate.reset();
}
