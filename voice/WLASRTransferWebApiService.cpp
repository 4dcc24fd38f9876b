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

bool WLASRTransferWebApiService::isStreaming() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return link_ == Link::Streaming;
}

void WLASRTransferWebApiService::beginAsrWithRecognitionLanguage(const std::string& language,
                                                                 AudioResultBlock Callback) {
  const auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  const std::string serial = item ? item->sn() : "";
  if (serial.empty()) WL_LOG("设备记录没有序列号，转写服务使用全零序列号");
  std::shared_ptr<platform::WebSocket> old;
  std::unique_ptr<WLAudioQueueCapture> oldCapture;
  uint64_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session = ++session_;
    recognizationLanguage_ = language;
    audioResultBlock_ = std::move(Callback);
    engineType_ = AsrSupport::engineType();
    deviceSn_ = deviceSn(serial);
    ended_ = false;
    lastDelivered_ = false;
    link_ = Link::None;
    pending_.clear();
    pendingBytes_ = 0;
    droppedAudio_ = false;
    old = std::move(webSocket_);
    oldCapture = std::move(audioQueueCapture_);
    if (finalTimer_) platform::MainQueue::cancel(finalTimer_);
    finalTimer_ = {};
  }
  if (old) old->close();
  if (oldCapture) oldCapture->stopRecord();
  startSource();
  requestWebSocket(session);
}

void WLASRTransferWebApiService::requestWebSocket(uint64_t session) {
  platform::Error error;
  std::shared_ptr<platform::WebSocket> socket;
  std::string sn;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sn = deviceSn_;
  }
  if (const auto setting = platform::Settings::shared().require("transferService.address", &error)) {
    if (const auto url = address(*setting, sn, &error)) {
      socket = platform::WebSocket::make({*url, kOpenTimeout, ""});
      if (!socket) error = {"WLASRTransferWebApiService", 1, "transferService.address is no WebSocket address"};
    }
    if (!socket) WL_LOG("%s", error.message.c_str());
  }
  if (!socket) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (session != session_) return;
    }
    deliver(session, false, PLWLocalizedString::plwAppLocalizedString("识别失败") + "(-1)", true, kKindEnded);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session != session_) return;
    webSocket_ = socket;
    link_ = Link::Connecting;
  }
  socket->setDelegate(weak_from_this());
  socket->open();
}

void WLASRTransferWebApiService::startSource() {
  auto weak = weak_from_this();
  if (byBluetooth) {
    // The device link's one PCM consumer: the Bluetooth manager's own consumer is
    // fed by no road.
    AsrSupport::installDevicePcmConsumer([weak](const std::vector<uint8_t>& pcm, bool) {
      if (auto self = weak.lock()) self->pcmDataWorkWithPcm(pcm);
    });
    return;
  }
  auto capture = std::make_unique<WLAudioQueueCapture>();
  capture->startRecordWithBlock([weak](const std::vector<uint8_t>& pcm) {
    if (auto self = weak.lock()) self->pcmDataWorkWithPcm(pcm);
  });
  std::lock_guard<std::mutex> lock(mutex_);
  if (ended_) {
    capture->stopRecord();
    return;
  }
  audioQueueCapture_ = std::move(capture);
}

void WLASRTransferWebApiService::pcmDataWorkWithPcm(const std::vector<uint8_t>& pcm) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ended_) return;
  switch (link_) {
    case Link::Streaming:
      sendLocked(speechingFrame(engineType_, deviceSn_, pcm));
      return;
    case Link::Connecting:
    case Link::Configured:
      if (pendingBytes_ + pcm.size() > kMaxPendingBytes) {
        if (!droppedAudio_) WL_LOG("待发送音频已满，丢弃之后的音频");
        droppedAudio_ = true;
        return;
      }
      pending_.push_back(pcm);
      pendingBytes_ += pcm.size();
      return;
    case Link::None:
    case Link::Stopping:
      return;
  }
}

void WLASRTransferWebApiService::sendLocked(const json& frame) {
  if (!webSocket_ || !webSocket_->sendBinary(platform::crypto::bytesOf(frame.dump())))
    WL_LOG("error==%s", "the connection is not open");
}

void WLASRTransferWebApiService::sendStopLocked() {
  sendLocked(stopFrame(engineType_, deviceSn_));
  link_ = Link::Stopping;
  auto weak = weak_from_this();
  const uint64_t session = session_;
  const uint64_t identity = webSocket_ ? webSocket_->identity() : 0;
  finalTimer_ = platform::MainQueue::postAfter(kFinalTimeout, [weak, session, identity] {
    if (auto self = weak.lock()) self->finalTimedOut(session, identity);
  });
}

void WLASRTransferWebApiService::endAsr() {
  std::unique_ptr<WLAudioQueueCapture> capture;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;
    ended_ = true;
    capture = std::move(audioQueueCapture_);
    if (link_ == Link::Streaming) sendStopLocked();
    // Connecting or configured: STOP follows the chunks that wait.
  }
  if (capture) capture->stopRecord();
}

// ---- connection callbacks (main queue) ----

bool WLASRTransferWebApiService::isCurrentLocked(const platform::WebSocket& socket) const {
  return webSocket_ && webSocket_->identity() == socket.identity();
}

void WLASRTransferWebApiService::webSocketDidOpen(platform::WebSocket& socket) {
  uint64_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isCurrentLocked(socket)) {
      socket.close();
      return;
    }
    WL_LOG("【webSocket】连接成功：%llu", static_cast<unsigned long long>(socket.identity()));
    WL_LOG("sendConfig>>>INIT");
    sendLocked(initFrame(engineType_, deviceSn_));
    link_ = Link::Configured;
    session = session_;
  }
  auto weak = weak_from_this();
  const uint64_t identity = socket.identity();
  platform::MainQueue::postAfter(kSourceDelay, [weak, session, identity] {
    if (auto self = weak.lock()) self->goLive(session, identity);
  });
}

void WLASRTransferWebApiService::goLive(uint64_t session, uint64_t socketIdentity) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (session != session_ || !webSocket_ || webSocket_->identity() != socketIdentity || link_ != Link::Configured)
    return;
  link_ = Link::Streaming;
  for (const auto& chunk : pending_) sendLocked(speechingFrame(engineType_, deviceSn_, chunk));
  pending_.clear();
  pendingBytes_ = 0;
  if (ended_) sendStopLocked();
}

std::optional<WLASRTransferWebApiService::Reply> WLASRTransferWebApiService::replyOf(const std::string& text) {
  const auto message = StringExt::dictionaryWithJsonString(text);
  if (!message || !message->is_object()) return std::nullopt;
  return Reply{platform::jsonInt(*message, "status"), platform::jsonString(*message, "recognizeText").value_or("")};
}

void WLASRTransferWebApiService::webSocketDidReceiveText(platform::WebSocket& socket, const std::string& text) {
  uint64_t session;
  std::shared_ptr<platform::WebSocket> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isCurrentLocked(socket)) {
      socket.close();
      return;
    }
    session = session_;
  }
  WL_LOG(" 接收消息: %zu 字节", text.size());
  const auto reply = replyOf(text);
  if (!reply) return;
  const auto status = reply->status;
  const std::string& recognized = reply->recognized;
  if (status == 1002) {
    deliver(session, true, recognized, false, kKindAppend);
  } else if (status == 1003) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (session != session_) return;
      finished = std::move(webSocket_);
      link_ = Link::None;
      if (finalTimer_) platform::MainQueue::cancel(finalTimer_);
      finalTimer_ = {};
    }
    deliver(session, true, recognized.empty() ? " " : recognized, true, kKindFinal);
    if (finished) finished->close();
  }
}

void WLASRTransferWebApiService::webSocketDidReceiveBinary(platform::WebSocket& socket,
                                                           const std::vector<uint8_t>&) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!isCurrentLocked(socket)) socket.close();
}

void WLASRTransferWebApiService::webSocketDidClose(platform::WebSocket& socket, int, const std::string&, bool) {
  connectionEnded(socket, std::nullopt);
}

void WLASRTransferWebApiService::webSocketDidFail(platform::WebSocket& socket, const platform::Error& error) {
  WL_LOG(" 断开连接: error:%s", error.message.c_str());
  connectionEnded(socket, error);
}

void WLASRTransferWebApiService::connectionEnded(platform::WebSocket& socket, std::optional<platform::Error> error) {
  uint64_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isCurrentLocked(socket)) return;
    session = session_;
    webSocket_.reset();
    link_ = Link::None;
    pending_.clear();
    pendingBytes_ = 0;
    if (finalTimer_) platform::MainQueue::cancel(finalTimer_);
    finalTimer_ = {};
  }
  if (error) deliver(session, false, PLWLocalizedString::plwAppLocalizedString("识别失败") + "(-1)", true, kKindEnded);
  else deliver(session, false, "", true, kKindEnded);
}

void WLASRTransferWebApiService::finalTimedOut(uint64_t session, uint64_t socketIdentity) {
  std::shared_ptr<platform::WebSocket> socket;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session != session_ || !webSocket_ || webSocket_->identity() != socketIdentity || link_ != Link::Stopping)
      return;
    WL_LOG("等待转写结果超时");
    finalTimer_ = {};
    socket = webSocket_;
  }
  socket->close();
  connectionEnded(*socket, std::nullopt);
}

void WLASRTransferWebApiService::deliver(uint64_t session, bool success, const std::string& text, bool last,
                                         int64_t kind) {
  AudioResultBlock block;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session != session_ || lastDelivered_) return;
    lastDelivered_ = last;
    block = audioResultBlock_;
  }
  if (block) block(success, text, last, kind);
}

void WLASRTransferWebApiService::resetForTesting() {
  std::shared_ptr<platform::WebSocket> old;
  std::unique_ptr<WLAudioQueueCapture> capture;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++session_;
    ended_ = true;
    lastDelivered_ = true;
    link_ = Link::None;
    pending_.clear();
    pendingBytes_ = 0;
    audioResultBlock_ = nullptr;
    old = std::move(webSocket_);
    capture = std::move(audioQueueCapture_);
    finalTimer_ = {};
  }
  byBluetooth = false;
  if (old) old->close();
  if (capture) capture->stopRecord();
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
