#include "voice/WLiFlyWebApiAsrService.h"

#include <algorithm>
#include <cmath>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "device/ConnectionDataManager.h"
#include "foundation/StringExt.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "voice/AsrSupport.h"
#include "voice/WLAudioObjectManager.h"

using platform::json;

namespace {

std::mutex gInstallerMutex;
std::function<void(WLiFlyWebApiAsrService::PcmConsumer)> gInstaller;

const char* kFormat = "audio/L16;rate=16000";

std::string base64(std::span<const uint8_t> pcm) { return platform::crypto::base64Encode(pcm); }

}  // namespace

WLiFlyWebApiAsrService& WLiFlyWebApiAsrService::sharedWLiFlyWebApiAsrService() {
  static auto* instance = new std::shared_ptr<WLiFlyWebApiAsrService>(std::make_shared<WLiFlyWebApiAsrService>());
  return **instance;
}

void WLiFlyWebApiAsrService::setDevicePcmInstaller(std::function<void(PcmConsumer)> installer) {
  std::lock_guard<std::mutex> lock(gInstallerMutex);
  gInstaller = std::move(installer);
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

bool WLiFlyWebApiAsrService::isConnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return link_ == Link::Streaming || link_ == Link::Finishing;
}

size_t WLiFlyWebApiAsrService::framesSent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return framesSent_;
}

void WLiFlyWebApiAsrService::beginAsrRecognition() {
  WL_LOG("iftyy==");
  std::shared_ptr<platform::WebSocket> old;
  std::unique_ptr<WLAudioQueueCapture> oldCapture;
  uint64_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session = ++session_;
    isEnd_ = false;
    timeIndex_ = 0;
    retries_ = 0;
    gotFinal_ = false;
    lastForEnd_ = false;
    finalReported_ = false;
    droppedAudio_ = false;
    pending_.clear();
    pendingBytes_ = 0;
    // A connection of the previous voice input (still waiting for its final) is
    // closed; its callbacks are no longer current.
    old = std::move(webSocket_);
    link_ = Link::None;
    oldCapture = std::move(audioQueueCapture_);
    source_.reset();
    recognizationLanguage_ = LanguageManger::sharedLanguageManger().audioLanguage();
  }
  if (old) old->close();
  if (oldCapture) oldCapture->stopRecord();
  createTimer(session);
  startSource();
  auto weak = weak_from_this();
  platform::GlobalQueue::post([weak, session] {
    if (auto self = weak.lock()) self->requestWebSocket(session);
  });
}

void WLiFlyWebApiAsrService::createTimer(uint64_t session) {
  auto weak = weak_from_this();
  std::lock_guard<std::mutex> lock(mutex_);
  if (timer_) platform::GlobalQueue::cancel(timer_);
  timer_ = platform::GlobalQueue::postAfter(0.1, [weak, session] {
    if (auto self = weak.lock()) self->timeSource(session);
  });
}

void WLiFlyWebApiAsrService::timeSource(uint64_t session) {
  auto weak = weak_from_this();
  std::lock_guard<std::mutex> lock(mutex_);
  if (session != session_ || isEnd_) return;  // the end stops the tick; the next start makes a new one
  timer_ = platform::GlobalQueue::postAfter(1.0, [weak, session] {
    if (auto self = weak.lock()) self->timeSource(session);
  });
  if (++timeIndex_ < kTicksPerConnection) return;
  timeIndex_ = 0;
  // Cut only a connection that carries audio; what arrives from now on waits for the next one.
  if (link_ == Link::Streaming && status_ == 1) {
    WL_LOG("识别连接已满55秒，结束本次连接");
    sendLastLocked();
  }
}

void WLiFlyWebApiAsrService::requestWebSocket(uint64_t session) {
  auto& settings = platform::Settings::shared();
  platform::Error error;
  const auto host = settings.require("dictation.host", &error);
  const auto appId = settings.require("dictation.appId", &error);
  const auto apiKey = settings.require("dictation.apiKey", &error);
  const auto apiSecret = settings.require("dictation.apiSecret", &error);
  std::shared_ptr<platform::WebSocket> socket;
  if (host && appId && apiKey && apiSecret) {
    socket = platform::WebSocket::make({signedAddress(*host, *apiKey, *apiSecret, StringExt::wl_rfc1123String()),
                                        kOpenTimeout, ""});
    if (!socket) WL_LOG("无效的 URL");
  } else {
    WL_LOG("语音识别服务未配置");
  }
  bool reportFinal = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session != session_) return;
    if (!socket) {
      link_ = Link::GaveUp;
      pending_.clear();
      pendingBytes_ = 0;
      reportFinal = isEnd_ && !finalReported_;
      finalReported_ = finalReported_ || reportFinal;
    } else {
      appId_ = *appId;
      webSocket_ = socket;
      framesSent_ = 0;
      link_ = Link::Connecting;
      status_ = 0;
      gotFinal_ = false;
      lastForEnd_ = false;
    }
  }
  if (reportFinal) {
    auto weak = weak_from_this();
    platform::MainQueue::post([weak] {
      if (auto self = weak.lock()) self->report("", AsrResultTypeFinal);
    });
  }
  if (!socket) return;
  socket->setDelegate(weak_from_this());
  socket->open();
}

void WLiFlyWebApiAsrService::startSource() {
  const auto item = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  const bool fromDevice = item && (item->deviceConnectionMode() == 2 || item->devieType() == 6);
  std::unique_ptr<WLAudioQueueCapture> stopped;
  std::string language;
  bool startCapture = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isEnd_) return;  // no capture starts after the input has ended
    language = recognizationLanguage_;
    if (fromDevice) {
      stopped = std::move(audioQueueCapture_);
      source_ = Source::Device;
    } else {
      source_ = Source::Microphone;
      if (!audioQueueCapture_) {
        audioQueueCapture_ = std::make_unique<WLAudioQueueCapture>();
        startCapture = true;
      }
    }
  }
  if (stopped) stopped->stopRecord();
  auto weak = weak_from_this();
  if (fromDevice) {
    WL_LOG(item->deviceConnectionMode() == 2 ? "开始讯飞语音识别BLE（直连）：%s" : "开始讯飞语音识别ROWDATA（直连）：%s",
           language.c_str());
    std::function<void(PcmConsumer)> installer;
    {
      std::lock_guard<std::mutex> lock(gInstallerMutex);
      installer = gInstaller;
    }
    if (!installer) {
      installer = [](PcmConsumer consumer) {
        ConnectionDataManager::sharedConnectionDataManager().pcmAudioCallBack(std::move(consumer));
      };
    }
    installer([weak](const std::vector<uint8_t>& pcm, bool) {
      if (auto self = weak.lock()) self->pcmDataWorkWithPcm(pcm);
    });
  } else if (startCapture) {
    WL_LOG("开始讯飞语音识别USB（直连）：%s", language.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    if (audioQueueCapture_) audioQueueCapture_->startRecordWithBlock([weak](const std::vector<uint8_t>& pcm) {
      if (auto self = weak.lock()) self->pcmDataWorkWithPcm(pcm);
    });
  }
}

void WLiFlyWebApiAsrService::pcmDataWorkWithPcm(std::span<const uint8_t> pcm) {
  auto& recording = WLAudioObjectManager::sharedManager();
  recording.writePcmData(pcm);
  recording.isQuite(pcm);
  std::lock_guard<std::mutex> lock(mutex_);
  if (isEnd_) return;  // after the release: recorded and measured, not sent
  switch (link_) {
    case Link::Streaming:
      // While the queue drains, new audio waits behind it.
      if (pending_.empty()) {
        sendAudioLocked(pcm);
        return;
      }
      [[fallthrough]];
    case Link::Connecting:
    case Link::Finishing:
    case Link::Waiting:
    case Link::None:
      if (pendingBytes_ + pcm.size() > kMaxPendingBytes) {
        if (!droppedAudio_) WL_LOG("待发送音频已满，丢弃最早的音频");
        droppedAudio_ = true;
        while (!pending_.empty() && pendingBytes_ + pcm.size() > kMaxPendingBytes) {
          pendingBytes_ -= pending_.front().size();
          pending_.pop_front();
        }
      }
      pending_.emplace_back(pcm.begin(), pcm.end());
      pendingBytes_ += pcm.size();
      return;
    case Link::GaveUp:
      return;
  }
}

void WLiFlyWebApiAsrService::sendFrameLocked(const json& frame) {
  if (webSocket_ && webSocket_->sendBinary(frame.dump())) ++framesSent_;
}

void WLiFlyWebApiAsrService::sendAudioLocked(std::span<const uint8_t> pcm) {
  if (status_ == 0) {
    auto& languages = LanguageManger::sharedLanguageManger();
    sendFrameLocked(firstFrame(appId_, languages.audioLanguage(), languages.enablePtt(), pcm));
    status_ = 1;
  } else if (webSocket_) {
    std::string text = webSocket_->spareBuffer();
    centerFrameText(pcm, text);
    if (webSocket_->sendBinary(std::move(text))) ++framesSent_;
  }
}

void WLiFlyWebApiAsrService::sendLastLocked() {
  sendFrameLocked(lastFrame());
  link_ = Link::Finishing;
  lastForEnd_ = isEnd_;
}

void WLiFlyWebApiAsrService::endAsrRecognition() {
  std::unique_ptr<WLAudioQueueCapture> capture;
  std::shared_ptr<platform::WebSocket> toClose;
  bool reportFinal = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isEnd_) return;
    isEnd_ = true;
    if (timer_) platform::GlobalQueue::cancel(timer_);
    timer_ = {};
    capture = std::move(audioQueueCapture_);
    switch (link_) {
      case Link::Streaming:
        if (!pending_.empty()) {
          break;  // the drain sends the last frame after the queued audio
        } else if (status_ == 1) {
          sendLastLocked();
        } else {
          // Nothing was spoken on this connection: there is nothing to recognise.
          toClose = std::move(webSocket_);
          link_ = Link::None;
          reportFinal = true;
        }
        break;
      case Link::Finishing:
        break;  // the cut's final is on its way; what is pending goes on a last connection
      case Link::Connecting:
      case Link::Waiting:
        break;  // the opening sends what is pending, then the last frame
      case Link::None:
      case Link::GaveUp:
        reportFinal = true;
        break;
    }
    if (reportFinal) finalReported_ = true;
  }
  if (capture) capture->stopRecord();
  if (toClose) toClose->close();
  if (reportFinal) {
    auto weak = weak_from_this();
    platform::MainQueue::post([weak] {
      if (auto self = weak.lock()) self->report("", AsrResultTypeFinal);
    });
  }
}

// ---- connection callbacks (main queue) ----

bool WLiFlyWebApiAsrService::isCurrent(const platform::WebSocket& socket) const {
  return webSocket_ && webSocket_->identity() == socket.identity();
}

void WLiFlyWebApiAsrService::webSocketDidOpen(platform::WebSocket& socket) {
  uint64_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isCurrent(socket)) {
      WL_LOG("忽略旧连接的回调：%llu", static_cast<unsigned long long>(socket.identity()));
      socket.close();
      return;
    }
    WL_LOG("【webSocket】连接成功：%llu", static_cast<unsigned long long>(socket.identity()));
    link_ = Link::Streaming;
    status_ = 0;
    session = session_;
  }
  drainPending(session, socket.identity());
  bool streaming;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    streaming = session == session_ && link_ == Link::Streaming && isCurrent(socket);
  }
  if (streaming) startSource();  // chosen anew at every opening
}

void WLiFlyWebApiAsrService::drainPending(uint64_t session, uint64_t socketId) {
  std::shared_ptr<platform::WebSocket> endNow;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session != session_ || link_ != Link::Streaming || !webSocket_ || webSocket_->identity() != socketId) return;
    size_t sent = 0;
    while (!pending_.empty() && sent < kDrainSliceBytes) {
      sendAudioLocked(pending_.front());
      sent += pending_.front().size();
      pendingBytes_ -= pending_.front().size();
      pending_.pop_front();
    }
    if (!pending_.empty()) {
      auto weak = weak_from_this();
      platform::MainQueue::post([weak, session, socketId] {
        if (auto self = weak.lock()) self->drainPending(session, socketId);
      });
      return;
    }
    if (!isEnd_) return;
    if (status_ == 1) sendLastLocked();
    else endNow = webSocket_;
  }
  if (endNow) {
    // Released before anything was spoken: the input ends with an empty final.
    endNow->close();
    connectionEnded(*endNow, false);
  }
}

void WLiFlyWebApiAsrService::webSocketDidReceiveText(platform::WebSocket& socket, const std::string& text) {
  std::optional<Result> result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isCurrent(socket)) {
      WL_LOG("忽略旧连接的回调：%llu", static_cast<unsigned long long>(socket.identity()));
      socket.close();
      return;
    }
    WL_LOG("收到识别结果，%zu 字节", text.size());
    const auto message = StringExt::dictionaryWithJsonString(text);
    result = resultOf(message);
    if (!result) {
      WL_LOG("---识别异常---");
      return;
    }
    retries_ = 0;  // the service answers on this connection
    if (result->type == AsrResultTypeReplace) WL_LOG("---中间结果---");
    else if (result->type == AsrResultTypeAppend) WL_LOG("---确认结果---");
    if (result->last) {
      WL_LOG("---识别结束");
      gotFinal_ = true;
      // The input's final: the answer to the end's last frame, or a cut's final
      // after the release with nothing left to send.
      if (lastForEnd_ || (isEnd_ && pending_.empty())) finalReported_ = true;
      // After the release a cut's final is not the input's last word: more follows.
      else if (isEnd_) result->type = AsrResultTypeAppend;
    }
  }
  if (result->last) socket.close();
  report(result->text, result->type);
}

void WLiFlyWebApiAsrService::webSocketDidReceiveBinary(platform::WebSocket& socket, const std::vector<uint8_t>&) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!isCurrent(socket)) socket.close();
}

void WLiFlyWebApiAsrService::webSocketDidClose(platform::WebSocket& socket, int, const std::string&, bool) {
  WL_LOG("close socket ---%s---", __func__);
  connectionEnded(socket, false);
}

void WLiFlyWebApiAsrService::webSocketDidFail(platform::WebSocket& socket, const platform::Error& error) {
  WL_LOG("【webSocket】连接失败：%s", error.message.c_str());
  connectionEnded(socket, true);
}

void WLiFlyWebApiAsrService::connectionEnded(platform::WebSocket& socket, bool failed) {
  bool reportFinal = false;
  bool reconnect = false;
  uint64_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isCurrent(socket)) return;
    session = session_;
    const bool normalCut = gotFinal_ && !failed;
    webSocket_.reset();
    link_ = Link::None;
    status_ = 0;
    if (isEnd_) {
      if (!pending_.empty() && normalCut) {
        reconnect = true;  // audio spoken after the cut still goes out
      } else {
        pending_.clear();
        pendingBytes_ = 0;
        reportFinal = !finalReported_;
        finalReported_ = true;
      }
    } else if (normalCut) {
      reconnect = true;
    } else {
      scheduleRetryLocked();
    }
    if (reconnect) link_ = Link::Waiting;
  }
  if (reconnect) {
    auto weak = weak_from_this();
    platform::GlobalQueue::post([weak, session] {
      if (auto self = weak.lock()) self->requestWebSocket(session);
    });
  }
  if (reportFinal) report("", AsrResultTypeFinal);
}

void WLiFlyWebApiAsrService::scheduleRetryLocked() {
  if (retries_ >= kMaxRetries) {
    WL_LOG("语音识别连接失败次数已达上限，本次输入不再重连");
    link_ = Link::GaveUp;
    pending_.clear();
    pendingBytes_ = 0;
    return;
  }
  const double delay = kFirstRetryDelay * std::pow(2.0, retries_);
  ++retries_;
  link_ = Link::Waiting;
  WL_LOG("%.1f 秒后重连语音识别（第 %d 次）", delay, retries_);
  auto weak = weak_from_this();
  const uint64_t session = session_;
  platform::GlobalQueue::postAfter(delay, [weak, session] {
    if (auto self = weak.lock()) self->requestWebSocket(session);
  });
}

void WLiFlyWebApiAsrService::report(const std::string& text, AsrResultType type) {
  if (auto d = delagate) d->backAudioIdentificationText(text, type);
}

void WLiFlyWebApiAsrService::resetForTesting() {
  std::shared_ptr<platform::WebSocket> old;
  std::unique_ptr<WLAudioQueueCapture> capture;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++session_;
    isEnd_ = true;
    link_ = Link::None;
    status_ = 0;
    timeIndex_ = 0;
    retries_ = 0;
    pending_.clear();
    pendingBytes_ = 0;
    framesSent_ = 0;
    old = std::move(webSocket_);
    capture = std::move(audioQueueCapture_);
    timer_ = {};
  }
  if (old) old->close();
  if (capture) capture->stopRecord();
  delagate.reset();
}
