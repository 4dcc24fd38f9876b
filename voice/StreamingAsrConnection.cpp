#include "voice/StreamingAsrConnection.h"

#include <cmath>

#include "platform/log.h"

using platform::WebSocket;

// ---- Sender ----

bool StreamingAsrConnection::Sender::send(std::span<const uint8_t> bytes) {
  if (!owner_.webSocket_ || !owner_.webSocket_->sendBinary(bytes)) return false;
  ++owner_.framesSent_;
  return true;
}

bool StreamingAsrConnection::Sender::send(std::string&& bytes) {
  if (!owner_.webSocket_ || !owner_.webSocket_->sendBinary(std::move(bytes))) return false;
  ++owner_.framesSent_;
  return true;
}

std::string StreamingAsrConnection::Sender::spareBuffer() {
  return owner_.webSocket_ ? owner_.webSocket_->spareBuffer() : std::string();
}

bool StreamingAsrConnection::Sender::firstAudio() const { return !owner_.carried_; }

// ---- the voice input ----

StreamingAsrConnection::StreamingAsrConnection(Protocol& protocol, Policy policy)
    : protocol_(protocol), policy_(policy) {}

StreamingAsrConnection::ResultSink StreamingAsrConnection::reportTo(
    std::shared_ptr<AudioAsrSuperServiceDelegate> delegate) {
  return [delegate = std::move(delegate)](const Result& result) {
    if (delegate) delegate->backAudioIdentificationText(result.text, result.type);
  };
}

bool StreamingAsrConnection::ended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return isEnd_;
}

bool StreamingAsrConnection::isStreaming() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return link_ == Link::Streaming;
}

bool StreamingAsrConnection::isOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return link_ == Link::Streaming || link_ == Link::Ending;
}

size_t StreamingAsrConnection::framesSent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return framesSent_;
}

void StreamingAsrConnection::begin(ResultSink sink) {
  std::shared_ptr<WebSocket> old;
  uint64_t session;
  auto weak = weak_from_this();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session = ++session_;
    sink_ = std::move(sink);
    isEnd_ = false;
    carried_ = false;
    endForInput_ = false;
    finalReported_ = false;
    droppedAudio_ = false;
    reconnects_ = 0;
    timeIndex_ = 0;
    clearPendingLocked();
    // A connection of the previous input (still waiting for its final) is closed;
    // its callbacks are no longer current.
    old = std::move(webSocket_);
    link_ = Link::Requesting;
    if (finalTimer_) platform::MainQueue::cancel(finalTimer_);
    finalTimer_ = {};
    if (timer_) platform::GlobalQueue::cancel(timer_);
    timer_ = {};
    if (policy_.ticksPerConnection > 0) {
      timer_ = platform::GlobalQueue::postAfter(0.1, [weak, session] {
        if (auto self = weak.lock()) self->tick(session);
      });
    }
  }
  if (old) old->close();
  if (policy_.requestOffMain) {
    platform::GlobalQueue::post([weak, session] {
      if (auto self = weak.lock()) self->request(session);
    });
  } else {
    request(session);
  }
}

void StreamingAsrConnection::tick(uint64_t session) {
  auto weak = weak_from_this();
  std::lock_guard<std::mutex> lock(mutex_);
  if (session != session_ || isEnd_) return;  // the end stops the tick; the next input makes a new one
  timer_ = platform::GlobalQueue::postAfter(1.0, [weak, session] {
    if (auto self = weak.lock()) self->tick(session);
  });
  if (++timeIndex_ < policy_.ticksPerConnection) return;
  timeIndex_ = 0;
  // Only a connection that carries audio is cut; what arrives from now on waits for the next one.
  if (link_ != Link::Streaming || !carried_) return;
  WL_LOG("识别连接已满%d秒，结束本次连接", policy_.ticksPerConnection);
  sendEndLocked(false);
}

void StreamingAsrConnection::request(uint64_t session) {
  std::shared_ptr<WebSocket> socket;
  if (auto request = protocol_.request()) {
    request->timeout = policy_.openTimeout;
    socket = WebSocket::make(std::move(*request));
    if (!socket) WL_LOG("无效的 URL");
  }
  ResultSink sink;
  std::optional<Result> result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session != session_) return;
    if (!socket) {
      link_ = Link::Done;
      clearPendingLocked();
      if ((isEnd_ || policy_.giveUpEndsInput) && takeFinalLocked()) {
        result = endedResult(true);
        sink = sink_;
      }
    } else {
      webSocket_ = socket;
      framesSent_ = 0;
      carried_ = false;
      endForInput_ = false;
      link_ = Link::Connecting;
    }
  }
  if (result) deliver(sink, *result);
  if (!socket) return;
  socket->setDelegate(weak_from_this());
  socket->open();
}

void StreamingAsrConnection::audio(std::span<const uint8_t> pcm) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (isEnd_) return;  // after the release: recorded and measured, not sent
  switch (link_) {
    case Link::Streaming:
      // While the buffer drains, new audio waits behind it.
      if (pending_.empty()) {
        sendAudioLocked(pcm);
        return;
      }
      [[fallthrough]];
    case Link::None:
    case Link::Requesting:
    case Link::Connecting:
    case Link::Starting:
    case Link::Ending:
    case Link::Waiting:
      queueLocked(pcm);
      return;
    case Link::Done:
      return;
  }
}

void StreamingAsrConnection::queueLocked(std::span<const uint8_t> pcm) {
  if (pendingBytes_ + pcm.size() > policy_.maxPendingBytes) {
    if (policy_.keepFirstAudio) {
      if (!droppedAudio_) WL_LOG("待发送音频已满，丢弃之后的音频");
      droppedAudio_ = true;
      return;
    }
    if (!droppedAudio_) WL_LOG("待发送音频已满，丢弃最早的音频");
    droppedAudio_ = true;
    // What the protocol holds is older still.
    protocol_.discardAudio();
    while (!pending_.empty() && pendingBytes_ + pcm.size() > policy_.maxPendingBytes) {
      pendingBytes_ -= pending_.front().size();
      pending_.pop_front();
    }
  }
  pending_.emplace_back(pcm.begin(), pcm.end());
  pendingBytes_ += pcm.size();
}

void StreamingAsrConnection::sendAudioLocked(std::span<const uint8_t> pcm) {
  Sender out(*this);
  protocol_.audio(pcm, out);
  carried_ = true;
}

void StreamingAsrConnection::sendEndLocked(bool forTheInput) {
  Sender out(*this);
  protocol_.end(forTheInput, out);
  link_ = Link::Ending;
  endForInput_ = forTheInput;
  if (policy_.finalTimeout <= 0 || !webSocket_) return;
  auto weak = weak_from_this();
  const uint64_t session = session_;
  const uint64_t identity = webSocket_->identity();
  if (finalTimer_) platform::MainQueue::cancel(finalTimer_);
  finalTimer_ = platform::MainQueue::postAfter(policy_.finalTimeout, [weak, session, identity] {
    if (auto self = weak.lock()) self->finalTimedOut(session, identity);
  });
}

bool StreamingAsrConnection::somethingToSendLocked() const {
  return carried_ || !pending_.empty() || protocol_.holdsAudio();
}

void StreamingAsrConnection::clearPendingLocked() {
  pending_.clear();
  pendingBytes_ = 0;
  protocol_.discardAudio();
}

void StreamingAsrConnection::end() {
  std::shared_ptr<WebSocket> toClose;
  ResultSink sink;
  std::optional<Result> result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isEnd_) return;
    isEnd_ = true;
    if (timer_) platform::GlobalQueue::cancel(timer_);
    timer_ = {};
    timeIndex_ = 0;
    switch (link_) {
      case Link::Streaming:
        if (!pending_.empty()) break;  // the drain sends the end frame after the queued audio
        if (somethingToSendLocked()) {
          sendEndLocked(true);
          break;
        }
        // Nothing was spoken on this connection: there is nothing to recognise.
        toClose = std::move(webSocket_);
        link_ = Link::None;
        [[fallthrough]];
      case Link::None:
      case Link::Done:
        if (takeFinalLocked()) {
          result = endedResult(false);
          sink = sink_;
        }
        break;
      case Link::Ending:      // the cut's final decides whether a last connection follows
      case Link::Requesting:  // the opening sends what is waiting, then the end frame
      case Link::Connecting:
      case Link::Starting:
      case Link::Waiting:
        break;
    }
  }
  if (toClose) toClose->close();
  if (result) deliver(sink, *result);
}

// ---- connection callbacks (main queue) ----

bool StreamingAsrConnection::isCurrentLocked(const WebSocket& socket) const {
  return webSocket_ && webSocket_->identity() == socket.identity();
}

void StreamingAsrConnection::webSocketDidOpen(WebSocket& socket) {
  uint64_t session;
  bool delayed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isCurrentLocked(socket)) {
      WL_LOG("忽略旧连接的回调：%llu", static_cast<unsigned long long>(socket.identity()));
      socket.close();
      return;
    }
    WL_LOG("【webSocket】连接成功：%llu", static_cast<unsigned long long>(socket.identity()));
    Sender out(*this);
    protocol_.opened(out);
    session = session_;
    delayed = policy_.startDelay > 0;
    link_ = delayed ? Link::Starting : Link::Streaming;
  }
  const uint64_t identity = socket.identity();
  if (delayed) {
    auto weak = weak_from_this();
    platform::MainQueue::postAfter(policy_.startDelay, [weak, session, identity] {
      if (auto self = weak.lock()) self->goLive(session, identity);
    });
    return;
  }
  goLive(session, identity);
}

void StreamingAsrConnection::goLive(uint64_t session, uint64_t socket) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session != session_ || !webSocket_ || webSocket_->identity() != socket) return;
    if (link_ == Link::Starting) link_ = Link::Streaming;
  }
  drain(session, socket);
  bool streaming;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    streaming = session == session_ && link_ == Link::Streaming && webSocket_ && webSocket_->identity() == socket;
  }
  if (streaming) protocol_.streaming();
}

void StreamingAsrConnection::drain(uint64_t session, uint64_t socket) {
  std::shared_ptr<WebSocket> endNow;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session != session_ || link_ != Link::Streaming || !webSocket_ || webSocket_->identity() != socket) return;
    size_t sent = 0;
    while (!pending_.empty() && sent < kDrainSliceBytes) {
      sendAudioLocked(pending_.front());
      sent += pending_.front().size();
      pendingBytes_ -= pending_.front().size();
      pending_.pop_front();
    }
    if (!pending_.empty()) {
      auto weak = weak_from_this();
      platform::MainQueue::post([weak, session, socket] {
        if (auto self = weak.lock()) self->drain(session, socket);
      });
      return;
    }
    if (!isEnd_) return;
    if (somethingToSendLocked()) sendEndLocked(true);
    else endNow = webSocket_;
  }
  if (endNow) {
    // Released before anything was spoken: the input ends with an empty final.
    WL_LOG("---还没开始就结束了---");
    endNow->close();
    connectionEnded(*endNow, false);
  }
}

void StreamingAsrConnection::webSocketDidReceiveText(WebSocket& socket, const std::string& text) {
  Reply reply;
  ResultSink sink;
  std::shared_ptr<WebSocket> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isCurrentLocked(socket)) {
      WL_LOG("忽略旧连接的回调：%llu", static_cast<unsigned long long>(socket.identity()));
      socket.close();
      return;
    }
    WL_LOG("收到识别结果，%zu 字节", text.size());
    reply = protocol_.parse(text);
    if (reply.kind != Reply::Kind::Report) return;
    reconnects_ = 0;  // the service answers on this connection
    sink = sink_;
    if (reply.last) {
      WL_LOG("---识别结束");
      if (finalTimer_) platform::MainQueue::cancel(finalTimer_);
      finalTimer_ = {};
      finished = std::move(webSocket_);
      // The input's final: the answer to the input's end frame, a cut's final after
      // the release with nothing left to send, or any final where nothing is cut.
      if (endForInput_ || (isEnd_ && pending_.empty() && !protocol_.holdsAudio()) ||
          policy_.ticksPerConnection == 0) {
        finalReported_ = true;
        link_ = isEnd_ ? Link::None : Link::Done;
      } else {
        // A cut's final: the input goes on, or after the release its rest follows,
        // so it is not the input's last word.
        if (isEnd_) reply.type = AsrResultTypeAppend;
        requestLaterLocked(0);
      }
    }
  }
  if (finished) finished->close();
  deliver(sink, {Result::From::Service, reply.text, reply.type});
}

void StreamingAsrConnection::webSocketDidReceiveBinary(WebSocket& socket, const std::vector<uint8_t>&) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!isCurrentLocked(socket)) socket.close();
}

void StreamingAsrConnection::webSocketDidClose(WebSocket& socket, int, const std::string&, bool) {
  WL_LOG("close socket ---%s---", __func__);
  connectionEnded(socket, false);
}

void StreamingAsrConnection::webSocketDidFail(WebSocket& socket, const platform::Error& error) {
  WL_LOG("【webSocket】连接失败：%s", error.message.c_str());
  connectionEnded(socket, true);
}

void StreamingAsrConnection::connectionEnded(WebSocket& socket, bool failed) {
  ResultSink sink;
  std::optional<Result> result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isCurrentLocked(socket)) return;
    webSocket_.reset();
    if (finalTimer_) platform::MainQueue::cancel(finalTimer_);
    finalTimer_ = {};
    link_ = Link::None;
    bool giveUp = false;
    if (isEnd_) {
      // Audio spoken after a cut still goes out when only the cut's connection closed.
      if (!failed && !endForInput_ && (!pending_.empty() || protocol_.holdsAudio())) {
        requestLaterLocked(0);
      } else {
        clearPendingLocked();
        if (!finalReported_) WL_LOG("close post message");
        if (takeFinalLocked()) result = endedResult(failed);
      }
    } else if (failed && !policy_.retryFailures) {
      WL_LOG("语音识别连接失败，本次输入不再重连");
      giveUp = true;
    } else if (reconnects_ >= policy_.maxReconnects) {
      if (policy_.maxReconnects > 0) WL_LOG("语音识别连接失败次数已达上限，本次输入不再重连");
      else WL_LOG("语音识别连接已关闭，本次输入不再重连");
      giveUp = true;
    } else {
      const double delay = policy_.firstRetryDelay * std::pow(2.0, reconnects_);
      ++reconnects_;
      WL_LOG("%.1f 秒后重连语音识别（第 %d 次）", delay, reconnects_);
      requestLaterLocked(delay);
    }
    if (giveUp) {
      link_ = Link::Done;
      clearPendingLocked();
      if (policy_.giveUpEndsInput && takeFinalLocked()) result = endedResult(failed);
    }
    if (result) sink = sink_;
  }
  if (result) deliver(sink, *result);
}

void StreamingAsrConnection::finalTimedOut(uint64_t session, uint64_t socket) {
  std::shared_ptr<WebSocket> current;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session != session_ || !webSocket_ || webSocket_->identity() != socket || link_ != Link::Ending) return;
    WL_LOG("等待识别结果超时");
    finalTimer_ = {};
    current = webSocket_;
  }
  current->close();
  connectionEnded(*current, false);
}

void StreamingAsrConnection::requestLaterLocked(double delay) {
  link_ = Link::Waiting;
  auto weak = weak_from_this();
  const uint64_t session = session_;
  auto task = [weak, session] {
    if (auto self = weak.lock()) self->request(session);
  };
  if (delay > 0) platform::GlobalQueue::postAfter(delay, task);
  else platform::GlobalQueue::post(task);
}

bool StreamingAsrConnection::takeFinalLocked() {
  if (finalReported_) return false;
  finalReported_ = true;
  return true;
}

StreamingAsrConnection::Result StreamingAsrConnection::endedResult(bool failed) const {
  return {failed ? Result::From::Failed : Result::From::Closed, "", AsrResultTypeFinal};
}

void StreamingAsrConnection::deliver(const ResultSink& sink, Result result) {
  if (!sink) return;
  if (platform::MainQueue::isMainThread()) {
    sink(result);
  } else {
    platform::MainQueue::post([sink, result = std::move(result)] { sink(result); });
  }
}

void StreamingAsrConnection::resetForTesting() {
  std::shared_ptr<WebSocket> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++session_;
    isEnd_ = true;
    link_ = Link::None;
    carried_ = false;
    timeIndex_ = 0;
    reconnects_ = 0;
    clearPendingLocked();
    framesSent_ = 0;
    sink_ = nullptr;
    old = std::move(webSocket_);
    timer_ = {};
    finalTimer_ = {};
  }
  if (old) old->close();
}
