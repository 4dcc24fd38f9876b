#include "platform/audio/cloud_speech_recognizer.h"

#include <mutex>

#include "platform/runloop.h"

namespace platform {

namespace {

std::mutex gScriptMutex;  // guards the script and the call record
CloudSpeechRecognizer::Script gScript;
std::vector<std::string> gCalls;

void record(std::string call) {
  std::lock_guard<std::mutex> lock(gScriptMutex);
  gCalls.push_back(std::move(call));
}

CloudSpeechRecognizer::Script script() {
  std::lock_guard<std::mutex> lock(gScriptMutex);
  return gScript;
}

thread_local bool tOnSdkThread = false;

// The SDK's event thread, made on first use and kept for the process.
Thread& sdkThread() {
  static Thread* thread = [] {
    auto* t = new Thread("cloud-speech");
    t->start();
    t->runLoop().post([] { tOnSdkThread = true; });
    return t;
  }();
  return *thread;
}

}  // namespace

struct PushAudioInputStream::State {
  std::mutex mutex;  // guards everything below
  size_t bytes = 0;
  bool closed = false;
  std::function<void()> onWrite;
};

struct CloudSpeechRecognizer::State : std::enable_shared_from_this<CloudSpeechRecognizer::State> {
  std::mutex mutex;  // guards everything below; events run on the SDK thread
  std::vector<ResultHandler> recognizing, recognized;
  std::vector<CanceledHandler> canceled;
  Script script;
  size_t nextEvent = 0;
  bool running = false;
  std::shared_ptr<PushAudioInputStream::State> stream;

  // SDK thread: fires the due events in order.
  void fire(bool atStop) {
    const size_t written = [&] {
      std::lock_guard<std::mutex> lock(stream->mutex);
      return stream->bytes;
    }();
    for (;;) {
      Script::Event event;
      std::vector<ResultHandler> results;
      std::vector<CanceledHandler> cancels;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!running || nextEvent >= script.events.size()) return;
        event = script.events[nextEvent];
        const bool due = event.afterBytes == Script::kAtStop ? atStop : event.afterBytes <= written;
        if (!due) return;
        ++nextEvent;
        if (event.kind == Script::Kind::Recognizing) results = recognizing;
        else if (event.kind == Script::Kind::Recognized) results = recognized;
        else cancels = canceled;
      }
      for (auto& h : results) h({event.text, event.reason});
      for (auto& h : cancels) h(event.text);
    }
  }
};

PushAudioInputStream::PushAudioInputStream() : state_(std::make_shared<State>()) {}

void PushAudioInputStream::write(std::span<const uint8_t> pcm) {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->closed) {
      record("write after close");
      return;
    }
    state_->bytes += pcm.size();
    notify = state_->onWrite;
  }
  record("write " + std::to_string(pcm.size()));
  if (notify) notify();
}

void PushAudioInputStream::close() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->closed) return;
    state_->closed = true;
  }
  record("close");
}

bool PushAudioInputStream::isClosed() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->closed;
}

size_t PushAudioInputStream::bytesWritten() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->bytes;
}

std::optional<SpeechConfiguration> CloudSpeechRecognizer::makeConfiguration(const std::string& subscriptionKey,
                                                                            const std::string& region,
                                                                            const std::string& language,
                                                                            Error* error) {
  if (subscriptionKey.empty() || region.empty() || language.empty() ||
      script().fail == Script::Fail::Configuration) {
    if (error) *error = {"CloudSpeech", 1, "invalid speech configuration"};
    return std::nullopt;
  }
  record("configuration " + region + " " + language);
  return SpeechConfiguration{subscriptionKey, region, language};
}

std::shared_ptr<PushAudioInputStream> CloudSpeechRecognizer::makePushStream(Error* error) {
  if (script().fail == Script::Fail::Stream) {
    if (error) *error = {"CloudSpeech", 2, "no push stream"};
    return nullptr;
  }
  record("stream");
  return std::make_shared<PushAudioInputStream>();
}

std::shared_ptr<CloudSpeechRecognizer> CloudSpeechRecognizer::make(const SpeechConfiguration&,
                                                                   std::shared_ptr<PushAudioInputStream> stream,
                                                                   Error* error) {
  if (!stream || script().fail == Script::Fail::Recognizer) {
    if (error) *error = {"CloudSpeech", 3, "no recognizer"};
    return nullptr;
  }
  record("recognizer");
  std::shared_ptr<CloudSpeechRecognizer> recognizer(new CloudSpeechRecognizer());
  recognizer->state_ = std::make_shared<State>();
  recognizer->state_->script = script();
  recognizer->state_->stream = stream->state_;
  std::weak_ptr<State> weak = recognizer->state_;
  std::lock_guard<std::mutex> lock(stream->state_->mutex);
  stream->state_->onWrite = [weak] {
    sdkThread().runLoop().post([weak] {
      if (auto s = weak.lock()) s->fire(false);
    });
  };
  return recognizer;
}

CloudSpeechRecognizer::~CloudSpeechRecognizer() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->running = false;
}

void CloudSpeechRecognizer::addRecognizingEventHandler(ResultHandler handler) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->recognizing.push_back(std::move(handler));
}

void CloudSpeechRecognizer::addRecognizedEventHandler(ResultHandler handler) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->recognized.push_back(std::move(handler));
}

void CloudSpeechRecognizer::addCanceledEventHandler(CanceledHandler handler) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->canceled.push_back(std::move(handler));
}

void CloudSpeechRecognizer::startContinuousRecognition() {
  size_t handlers;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->running = true;
    handlers = state_->recognizing.size() + state_->recognized.size() + state_->canceled.size();
  }
  record("handlers " + std::to_string(handlers));
  record("start");
  std::weak_ptr<State> weak = state_;
  sdkThread().runLoop().post([weak] {
    if (auto s = weak.lock()) s->fire(false);
  });
}

void CloudSpeechRecognizer::stopContinuousRecognition(std::function<void()> stopped) {
  record("stop");
  auto state = state_;
  sdkThread().runLoop().post([state, stopped = std::move(stopped)] {
    state->fire(true);
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->running = false;
    }
    if (stopped) stopped();
  });
}

bool CloudSpeechRecognizer::isSdkThread() { return tOnSdkThread; }

void CloudSpeechRecognizer::setScriptForTesting(Script s) {
  std::lock_guard<std::mutex> lock(gScriptMutex);
  gScript = std::move(s);
}

std::vector<std::string> CloudSpeechRecognizer::callsForTesting() {
  std::lock_guard<std::mutex> lock(gScriptMutex);
  return gCalls;
}

void CloudSpeechRecognizer::resetForTesting() {
  std::lock_guard<std::mutex> lock(gScriptMutex);
  gScript = {};
  gCalls.clear();
}

}  // namespace platform
