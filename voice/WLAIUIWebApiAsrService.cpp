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
#include "voice/WLAudioObjectManager.h"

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

bool WLAIUIWebApiAsrService::isConnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return link_ == Link::Streaming;
}

void WLAIUIWebApiAsrService::beginAsrRecognition() {
  std::shared_ptr<platform::WebSocket> old;
  std::unique_ptr<WLAudioQueueCapture> oldCapture;
  uint64_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session = ++session_;
    target_ = delagate;
    buffer_.clear();
    isEnd_ = false;
    endForInput_ = false;
    finalReported_ = false;
    droppedAudio_ = false;
    reconnects_ = 0;
    timeIndex_ = 0;
    link_ = Link::None;
    old = std::move(webSocket_);
    oldCapture = std::move(audioQueueCapture_);
    if (finalTimer_) platform::MainQueue::cancel(finalTimer_);
    finalTimer_ = {};
  }
  // A connection of the previous input that still waits for its final is no longer current.
  if (old) old->close();
  if (oldCapture) oldCapture->stopRecord();
  // The source starts now, so what is spoken while the connection opens is kept.
  startSource();
  requestWebSocket(session);
  createTimer(session);
}

void WLAIUIWebApiAsrService::createTimer(uint64_t session) {
  auto weak = weak_from_this();
  std::lock_guard<std::mutex> lock(mutex_);
  if (timer_) platform::GlobalQueue::cancel(timer_);
  timer_ = platform::GlobalQueue::postAfter(0.1, [weak, session] {
    if (auto self = weak.lock()) self->timeSource(session);
  });
}

void WLAIUIWebApiAsrService::timeSource(uint64_t session) {
  auto weak = weak_from_this();
  std::lock_guard<std::mutex> lock(mutex_);
  if (session != session_ || isEnd_) return;
  timer_ = platform::GlobalQueue::postAfter(1.0, [weak, session] {
    if (auto self = weak.lock()) self->timeSource(session);
  });
  if (++timeIndex_ < kTicksPerConnection) return;
  timeIndex_ = 0;
  if (link_ != Link::Streaming) return;  // a connection still opening is not cut
  WL_LOG("---55 秒主动断开连接---");
  // The remainder stays in the buffer for the next connection.
  sendEndLocked(false);
}

void WLAIUIWebApiAsrService::requestWebSocket(uint64_t session) {
  auto& settings = platform::Settings::shared();
  platform::Error error;
  const auto host = settings.require("aiui.host", &error);
  const auto appId = settings.require("aiui.appId", &error);
  const auto apiKey = settings.require("aiui.apiKey", &error);
  std::shared_ptr<platform::WebSocket> socket;
  if (host && appId && apiKey) {
    auto& languages = LanguageManger::sharedLanguageManger();
    const auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
    const std::string param =
        paramText(requestParameters(languages.audioLanguage(), getAuthId(item ? item->sn() : ""), languages.enablePtt()));
    socket = platform::WebSocket::make(
        {address(*host, *appId, *apiKey, StringExt::wl_getCurrentTimeStamp(), param), kOpenTimeout, ""});
    if (!socket) WL_LOG("无效的 URL");
  } else {
    WL_LOG("AIUI 语音识别服务未配置");
  }
  bool reportFinal = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session != session_) return;
    if (!socket) {
      link_ = Link::Failed;
      buffer_.clear();
      reportFinal = isEnd_ && takeFinalLocked();
    } else {
      webSocket_ = socket;
      link_ = Link::Connecting;
      endForInput_ = false;
    }
  }
  if (reportFinal) report("", AsrResultTypeFinal);
  if (!socket) return;
  socket->setDelegate(weak_from_this());
  socket->open();
}

void WLAIUIWebApiAsrService::reconnectLater(uint64_t session) {
  auto weak = weak_from_this();
  platform::GlobalQueue::post([weak, session] {
    if (auto self = weak.lock()) self->requestWebSocket(session);
  });
}

void WLAIUIWebApiAsrService::startSource() {
  const auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  auto weak = weak_from_this();
  if (item && (item->deviceConnectionMode() == 2 || item->devieType() == 6)) {
    WL_LOG(item->deviceConnectionMode() == 2 ? "ble start" : "rowdata start");
    AsrSupport::installDevicePcmConsumer([weak](const std::vector<uint8_t>& pcm, bool) {
      if (auto self = weak.lock()) self->pcmDataWorkWithPcm(pcm);
    });
    return;
  }
  WL_LOG("usb start");
  auto capture = std::make_unique<WLAudioQueueCapture>();
  capture->startRecordWithBlock([weak](const std::vector<uint8_t>& pcm) {
    if (auto self = weak.lock()) self->pcmDataWorkWithPcm(pcm);
  });
  std::lock_guard<std::mutex> lock(mutex_);
  audioQueueCapture_ = std::move(capture);
}

void WLAIUIWebApiAsrService::pcmDataWorkWithPcm(const std::vector<uint8_t>& pcm) {
  auto& recording = WLAudioObjectManager::sharedManager();
  recording.writePcmData(pcm);
  recording.isQuite(pcm);
  std::lock_guard<std::mutex> lock(mutex_);
  if (isEnd_ || link_ == Link::Failed) return;  // recorded and measured, not sent
  buffer_.insert(buffer_.end(), pcm.begin(), pcm.end());
  if (buffer_.size() > kMaxBufferBytes) {
    if (!droppedAudio_) WL_LOG("待发送音频已满，丢弃最早的音频");
    droppedAudio_ = true;
    buffer_.erase(buffer_.begin(), buffer_.end() - kMaxBufferBytes);
  }
  if (link_ == Link::Streaming) sendFramesLocked();
}

void WLAIUIWebApiAsrService::sendFramesLocked() {
  size_t at = 0;
  for (; buffer_.size() - at >= kFrameBytes; at += kFrameBytes)
    webSocket_->sendBinary(std::span<const uint8_t>(buffer_).subspan(at, kFrameBytes));
  buffer_.erase(buffer_.begin(), buffer_.begin() + at);
}

void WLAIUIWebApiAsrService::sendEndLocked(bool forTheInput) {
  if (forTheInput) {
    sendFramesLocked();
    if (!buffer_.empty()) webSocket_->sendBinary(buffer_);
    buffer_.clear();
  }
  webSocket_->sendBinary(platform::crypto::bytesOf(kEndMarker));
  link_ = Link::Ending;
  endForInput_ = forTheInput;
  auto weak = weak_from_this();
  const uint64_t session = session_;
  const uint64_t identity = webSocket_->identity();
  if (finalTimer_) platform::MainQueue::cancel(finalTimer_);
  finalTimer_ = platform::MainQueue::postAfter(kFinalTimeout, [weak, session, identity] {
    if (auto self = weak.lock()) self->finalTimedOut(session, identity);
  });
}

bool WLAIUIWebApiAsrService::takeFinalLocked() {
  if (finalReported_) return false;
  finalReported_ = true;
  return true;
}

void WLAIUIWebApiAsrService::endAsrRecognition() {
  std::unique_ptr<WLAudioQueueCapture> capture;
  std::shared_ptr<platform::WebSocket> toClose;
  bool reportFinal = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isEnd_) return;
    isEnd_ = true;
    WL_LOG("---最后一帧音频---");
    if (timer_) platform::GlobalQueue::cancel(timer_);
    timer_ = {};
    timeIndex_ = 0;
    capture = std::move(audioQueueCapture_);
    switch (link_) {
      case Link::Streaming:
        sendEndLocked(true);
        break;
      case Link::Connecting:  // the opening sends what was spoken, then "--end--"
      case Link::Ending:      // the cut's final decides whether a last connection follows
        break;
      case Link::None:
      case Link::Failed:
        toClose = std::move(webSocket_);
        reportFinal = takeFinalLocked();
        break;
    }
  }
  if (capture) capture->stopRecord();
  if (toClose) toClose->close();
  if (reportFinal) report("", AsrResultTypeFinal);
}

// ---- connection callbacks (main queue) ----

bool WLAIUIWebApiAsrService::isCurrentLocked(const platform::WebSocket& socket) const {
  return webSocket_ && webSocket_->identity() == socket.identity();
}

void WLAIUIWebApiAsrService::webSocketDidOpen(platform::WebSocket& socket) {
  bool endNow = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isCurrentLocked(socket)) {
      socket.close();
      return;
    }
    WL_LOG("【webSocket】connect success：%llu", static_cast<unsigned long long>(socket.identity()));
    link_ = Link::Streaming;
    if (isEnd_ && buffer_.empty()) {
      WL_LOG("---还没开始就结束了---");
      endNow = true;
    } else if (isEnd_) {
      sendEndLocked(true);
    } else {
      sendFramesLocked();
    }
  }
  if (endNow) {
    socket.close();
    connectionEnded(socket, false);
  }
}

void WLAIUIWebApiAsrService::webSocketDidReceiveText(platform::WebSocket& socket, const std::string& text) {
  Result result;
  std::shared_ptr<platform::WebSocket> finished;
  bool reconnect = false;
  uint64_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isCurrentLocked(socket)) {
      socket.close();
      return;
    }
    session = session_;
    WL_LOG(" 接收消息: %zu 字节", text.size());
    result = getCompleteResultFromDic(StringExt::dictionaryWithJsonString(text));
    if (result.kind == Result::Kind::Failure) WL_LOG("解析出错: code 非 0");
    if (result.kind != Result::Kind::Report) return;
    reconnects_ = 0;
    if (result.type == AsrResultTypeReplace) WL_LOG(">>> rpl结果");
    else if (result.type == AsrResultTypeAppend) WL_LOG(">>> apd结果");
    if (result.finish) {
      WL_LOG(">>> 结束结果");
      if (finalTimer_) platform::MainQueue::cancel(finalTimer_);
      finalTimer_ = {};
      finished = std::move(webSocket_);
      link_ = Link::None;
      if (endForInput_ || (isEnd_ && buffer_.empty())) {
        finalReported_ = true;
      } else {
        // A cut's final: the input goes on, or after the release its rest follows.
        if (isEnd_) result.type = AsrResultTypeAppend;
        reconnect = true;
        link_ = Link::Connecting;
      }
    }
  }
  if (finished) finished->close();
  report(result.text, result.type);
  if (reconnect) reconnectLater(session);
}

void WLAIUIWebApiAsrService::webSocketDidReceiveBinary(platform::WebSocket& socket, const std::vector<uint8_t>&) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!isCurrentLocked(socket)) socket.close();
}

void WLAIUIWebApiAsrService::webSocketDidClose(platform::WebSocket& socket, int, const std::string&, bool) {
  WL_LOG("close socket ---%s---", __func__);
  connectionEnded(socket, false);
}

void WLAIUIWebApiAsrService::webSocketDidFail(platform::WebSocket& socket, const platform::Error& error) {
  WL_LOG(" error message: error:%s", error.message.c_str());
  connectionEnded(socket, true);
}

void WLAIUIWebApiAsrService::connectionEnded(platform::WebSocket& socket, bool failed) {
  bool reportFinal = false;
  bool reconnect = false;
  uint64_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isCurrentLocked(socket)) return;
    session = session_;
    webSocket_.reset();
    if (finalTimer_) platform::MainQueue::cancel(finalTimer_);
    finalTimer_ = {};
    if (isEnd_) {
      // Audio spoken after a cut still goes out when only the cut's connection closed.
      reconnect = !failed && !endForInput_ && !buffer_.empty();
      if (!reconnect) {
        if (!finalReported_) WL_LOG("close post message");
        reportFinal = takeFinalLocked();
      }
    } else if (failed) {
      link_ = Link::Failed;
      buffer_.clear();
    } else if (++reconnects_ > kMaxReconnects) {
      WL_LOG("AIUI 连接屡次关闭，本次输入不再重连");
      link_ = Link::Failed;
      buffer_.clear();
    } else {
      reconnect = true;
    }
    if (reconnect) link_ = Link::Connecting;
    else if (link_ != Link::Failed) link_ = Link::None;
  }
  if (reportFinal) report("", AsrResultTypeFinal);
  if (reconnect) reconnectLater(session);
}

void WLAIUIWebApiAsrService::finalTimedOut(uint64_t session, uint64_t socketIdentity) {
  std::shared_ptr<platform::WebSocket> socket;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session != session_ || !webSocket_ || webSocket_->identity() != socketIdentity || link_ != Link::Ending)
      return;
    WL_LOG("等待识别结果超时");
    finalTimer_ = {};
    socket = webSocket_;
  }
  socket->close();
  connectionEnded(*socket, false);
}

void WLAIUIWebApiAsrService::report(const std::string& text, AsrResultType type) {
  std::shared_ptr<AudioAsrSuperServiceDelegate> d;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    d = target_;
  }
  if (!d) return;
  if (platform::MainQueue::isMainThread()) {
    d->backAudioIdentificationText(text, type);
  } else {
    platform::MainQueue::post([d, text, type] { d->backAudioIdentificationText(text, type); });
  }
}

void WLAIUIWebApiAsrService::resetForTesting() {
  std::shared_ptr<platform::WebSocket> old;
  std::unique_ptr<WLAudioQueueCapture> capture;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++session_;
    isEnd_ = true;
    link_ = Link::None;
    buffer_.clear();
    target_.reset();
    timeIndex_ = 0;
    old = std::move(webSocket_);
    capture = std::move(audioQueueCapture_);
    timer_ = {};
    finalTimer_ = {};
  }
  if (old) old->close();
  if (capture) capture->stopRecord();
  delagate.reset();
}
