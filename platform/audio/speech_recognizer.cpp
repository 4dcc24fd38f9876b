#include "platform/audio/speech_recognizer.h"

#include "platform/runloop.h"

namespace platform {

namespace {
std::mutex gScriptMutex;
SpeechRecognizer::Script gScript;
std::vector<std::string> gMade;
}  // namespace

void SpeechRecognitionRequest::appendPcm(std::span<const int16_t> samples) {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;
    frames_ += samples.size();
    notify = onChange_;
  }
  if (notify) notify();
}

void SpeechRecognitionRequest::appendFrames(std::span<const float> frames) {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;
    frames_ += frames.size();
    notify = onChange_;
  }
  if (notify) notify();
}

void SpeechRecognitionRequest::endAudio() {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;
    ended_ = true;
    notify = onChange_;
  }
  if (notify) notify();
}

bool SpeechRecognitionRequest::audioEnded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

size_t SpeechRecognitionRequest::framesAppended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

SpeechRecognizer::SpeechRecognizer(std::string localeIdentifier) : locale_(std::move(localeIdentifier)) {
  std::lock_guard<std::mutex> lock(gScriptMutex);
  gMade.push_back(locale_);
}

void SpeechRecognizer::recognitionTaskWithRequest(const std::shared_ptr<SpeechRecognitionRequest>& request,
                                                  ResultHandler handler) {
  Script script;
  {
    std::lock_guard<std::mutex> lock(gScriptMutex);
    script = gScript;
  }
  struct Task {
    std::mutex mutex;
    size_t nextPartial = 0;
    bool done = false;
  };
  auto task = std::make_shared<Task>();
  std::weak_ptr<SpeechRecognitionRequest> weak = request;
  auto onChange = [task, weak, script, handler] {
    auto r = weak.lock();
    if (!r) return;
    const size_t frames = r->framesAppended();
    const bool ended = r->audioEnded();
    std::lock_guard<std::mutex> lock(task->mutex);
    if (task->done) return;
    while (task->nextPartial < script.partials.size() && frames >= script.partials[task->nextPartial].first) {
      SpeechRecognitionResult result{script.partials[task->nextPartial++].second, false};
      if (r->shouldReportPartialResults) MainQueue::post([handler, result] { handler(result, std::nullopt); });
    }
    if (!ended) return;
    task->done = true;
    if (frames == 0) {
      MainQueue::post([handler] { handler(std::nullopt, Error{"SpeechRecognizer", 1110, "No speech detected"}); });
    } else {
      SpeechRecognitionResult result{script.finalText, true};
      MainQueue::post([handler, result] { handler(result, std::nullopt); });
    }
  };
  std::lock_guard<std::mutex> lock(request->mutex_);
  request->onChange_ = onChange;
}

void SpeechRecognizer::setScriptForTesting(Script script) {
  std::lock_guard<std::mutex> lock(gScriptMutex);
  gScript = std::move(script);
}

std::vector<std::string> SpeechRecognizer::madeForTesting() {
  std::lock_guard<std::mutex> lock(gScriptMutex);
  return gMade;
}

void SpeechRecognizer::resetForTesting() {
  std::lock_guard<std::mutex> lock(gScriptMutex);
  gScript = {};
  gMade.clear();
}

}  // namespace platform
