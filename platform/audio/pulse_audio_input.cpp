#include "platform/audio/pulse_audio_input.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/audio/audio_libraries.h"
#include "platform/child_question.h"
#include "platform/log.h"
#include "platform/ui/permissions.h"

namespace platform {

namespace {

void fail(Error* error, int code, const std::string& message) {
  if (error) *error = Error{"AudioInput", code, message};
}

// One recording stream on its own thread. The thread owns the stream; the object is
// shared between the thread and the queue or tap, so neither outlives the other's use.
class PulseRecorder : public std::enable_shared_from_this<PulseRecorder> {
 public:
  // Reader state, changed only under mutex_: idle -> running -> (stopping) -> ended.
  enum class State { idle, running, stopping, ended };
  using Deliver = std::function<void(const std::vector<uint8_t>& bytes)>;

  PulseRecorder(pa_sample_format_t format, size_t bufferBytes, std::string streamName, Deliver deliver)
      : format_(format), bufferBytes_(bufferBytes), streamName_(std::move(streamName)), deliver_(std::move(deliver)) {}

  bool start(Error* error) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (state_ == State::running) return true;
      if (state_ != State::idle || disposed_) {
        fail(error, 4, "a stopped capture does not start again");
        return false;
      }
    }
    pa_sample_spec spec{};
    spec.format = format_;
    spec.rate = static_cast<uint32_t>(kAudioSampleRate);
    spec.channels = 1;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(bufferBytes_);
    const audio_libraries::Pulse* pa = audio_libraries::pulse();
    if (!pa) {
      fail(error, 2, "cannot record from the sound server: its client library does not load");
      return false;
    }
    int code = 0;
    pa_simple* stream = pa->simple_new(nullptr, "Orvane", PA_STREAM_RECORD, nullptr, streamName_.c_str(), &spec,
                                       nullptr, &attr, &code);
    if (!stream) {
      const std::string why = pa->strerror(code);
      WL_LOG("microphone: cannot record from the sound server: %s", why.c_str());
      fail(error, 2, "cannot record from the sound server: " + why);
      return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::running;
    thread_ = std::thread([self = shared_from_this(), pa, stream] { self->run(*pa, stream); });
    return true;
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::running) state_ = State::stopping;
  }

  // No delivery is running or follows once this returns. The thread is not joined
  // (its last read may take a buffer's duration); it ends by itself and frees the stream.
  void dispose() {
    stop();
    std::unique_lock<std::mutex> lock(deliverMutex_, std::defer_lock);
    if (deliveringThread_ != std::this_thread::get_id()) lock.lock();
    std::lock_guard<std::mutex> stateLock(mutex_);
    disposed_ = true;
    if (thread_.joinable()) thread_.detach();
  }

  bool isRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == State::running;
  }

 private:
  void run(const audio_libraries::Pulse& pa, pa_simple* stream) {
    std::vector<uint8_t> bytes(bufferBytes_);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::running) break;
      }
      int code = 0;
      if (pa.simple_read(stream, bytes.data(), bytes.size(), &code) < 0) {
        WL_LOG("microphone: capture ended: %s", pa.strerror(code));
        break;
      }
      std::lock_guard<std::mutex> lock(deliverMutex_);
      {
        std::lock_guard<std::mutex> stateLock(mutex_);
        if (disposed_) break;
      }
      deliveringThread_ = std::this_thread::get_id();
      deliver_(bytes);
      deliveringThread_ = std::thread::id();
    }
    pa.simple_free(stream);
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::ended;
  }

  const pa_sample_format_t format_;
  const size_t bufferBytes_;
  const std::string streamName_;
  const Deliver deliver_;

  mutable std::mutex mutex_;  // guards state_, disposed_, thread_
  State state_ = State::idle;
  bool disposed_ = false;
  std::thread thread_;
  std::mutex deliverMutex_;  // held while the handler runs
  std::atomic<std::thread::id> deliveringThread_{};
};

class PulseQueue : public AudioInputQueue {
 public:
  PulseQueue(size_t bufferBytes, BufferHandler handler) : bufferBytes_(bufferBytes) {
    recorder_ = std::make_shared<PulseRecorder>(PA_SAMPLE_S16LE, bufferBytes, "voice input",
                                                [handler = std::move(handler)](const std::vector<uint8_t>& bytes) {
                                                  handler(AudioBuffer{bytes, bytes.size() / kAudioBytesPerFrame});
                                                });
  }
  ~PulseQueue() override { dispose(); }
  bool start(Error* error) override { return recorder_->start(error); }
  void stop() override { recorder_->stop(); }
  void dispose() override { recorder_->dispose(); }
  bool isRunning() const override { return recorder_->isRunning(); }
  size_t bufferBytes() const override { return bufferBytes_; }

 private:
  size_t bufferBytes_;
  std::shared_ptr<PulseRecorder> recorder_;
};

class PulseTap : public AudioEngineTap {
 public:
  PulseTap(size_t bufferFrames, FrameHandler handler) {
    recorder_ = std::make_shared<PulseRecorder>(
        PA_SAMPLE_FLOAT32LE, bufferFrames * sizeof(float), "speech recognition",
        [handler = std::move(handler)](const std::vector<uint8_t>& bytes) {
          std::vector<float> frames(bytes.size() / sizeof(float));
          std::memcpy(frames.data(), bytes.data(), frames.size() * sizeof(float));
          handler(frames, kAudioSampleRate);
        });
  }
  ~PulseTap() override { recorder_->dispose(); }
  bool start(Error* error) override { return recorder_->start(error); }
  void stop() override { recorder_->dispose(); }
  bool isRunning() const override { return recorder_->isRunning(); }

 private:
  std::shared_ptr<PulseRecorder> recorder_;
};

}  // namespace

std::unique_ptr<AudioInputQueue> PulseAudioInputBackend::makeQueue(size_t bufferBytes,
                                                                   AudioInputQueue::BufferHandler handler,
                                                                   Error* error) {
  if (bufferBytes == 0 || bufferBytes % kAudioBytesPerFrame != 0 || !handler) {
    fail(error, 3, "bad buffer size or no handler");
    return nullptr;
  }
  return std::make_unique<PulseQueue>(bufferBytes, std::move(handler));
}

std::unique_ptr<AudioEngineTap> PulseAudioInputBackend::installTap(size_t bufferFrames,
                                                                   AudioEngineTap::FrameHandler handler,
                                                                   Error* error) {
  if (bufferFrames == 0 || !handler) {
    fail(error, 3, "bad buffer size or no handler");
    return nullptr;
  }
  return std::make_unique<PulseTap>(bufferFrames, std::move(handler));
}

AudioAuthorization PulseAudioInputBackend::authorization() const {
  const ServerInfo info = probe();
  return info.reachable && info.captureSources > 0 ? AudioAuthorization::Authorized : AudioAuthorization::Denied;
}

namespace {

using ServerInfo = PulseAudioInputBackend::ServerInfo;

ServerInfo probeHere(const audio_libraries::Pulse& pa, std::chrono::milliseconds timeout) {
  ServerInfo info;
  pa_mainloop* loop = pa.mainloop_new();
  if (!loop) {
    info.error = "no main loop";
    return info;
  }
  pa_context* context = pa.context_new(pa.mainloop_get_api(loop), "Orvane");
  struct Query {
    ServerInfo* info;
    bool done = false;
  } query{&info};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool listing = false;
  if (!context || pa.context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    info.error = context ? pa.strerror(pa.context_errno(context)) : "no context";
    query.done = true;
  }
  while (!query.done && std::chrono::steady_clock::now() < deadline) {
    if (pa.mainloop_prepare(loop, 50 * 1000) < 0 || pa.mainloop_poll(loop) < 0 || pa.mainloop_dispatch(loop) < 0) break;
    const pa_context_state_t state = pa.context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
      info.error = pa.strerror(pa.context_errno(context));
      break;
    }
    if (state == PA_CONTEXT_READY && !listing) {
      listing = true;
      info.reachable = true;
      pa_operation* op = pa.context_get_source_info_list(
          context,
          [](pa_context*, const pa_source_info* source, int eol, void* data) {
            auto* q = static_cast<Query*>(data);
            if (eol != 0) {
              q->done = true;
              return;
            }
            if (source && source->monitor_of_sink == PA_INVALID_INDEX) ++q->info->captureSources;
          },
          &query);
      if (op) {
        pa.operation_unref(op);
      } else {
        query.done = true;
      }
    }
  }
  if (!query.done && info.error.empty()) info.error = "the sound server did not answer in time";
  if (context) {
    pa.context_disconnect(context);
    pa.context_unref(context);
  }
  pa.mainloop_free(loop);
  return info;
}

// The answer as the child writes it: reachable, sources, then the error to the end.
std::string encode(const ServerInfo& info) {
  return std::to_string(info.reachable ? 1 : 0) + " " + std::to_string(info.captureSources) + " " + info.error;
}

std::optional<ServerInfo> decode(const std::string& text) {
  std::istringstream in(text);
  int reachable = -1;
  int sources = -1;
  if (!(in >> reachable >> sources) || (reachable != 0 && reachable != 1) || sources < 0) return std::nullopt;
  ServerInfo info;
  info.reachable = reachable == 1;
  info.captureSources = sources;
  in.get();
  std::getline(in, info.error, '\0');
  return info;
}

// The child's side: loads the library its parent would (the sonames are its first
// arguments), asks the server within the time-out in milliseconds (the last argument).
std::string probeAnswer(const child_question::Arguments& arguments) {
  ServerInfo answer;
  if (arguments.size() < 2) return encode(answer);
  const long long ms = std::atoll(arguments.back().c_str());
  audio_libraries::setSonames("pulse", arguments[0].c_str(), arguments.size() > 2 ? arguments[1].c_str() : nullptr);
  std::string why;
  if (const audio_libraries::Pulse* pa = audio_libraries::pulse(&why))
    answer = probeHere(*pa, std::chrono::milliseconds(ms));
  else
    answer.error = "its client library does not load (" + why + ")";
  return encode(answer);
}
const bool kProbeAnswered = child_question::add("sound-server", probeAnswer);

// Asks in a child process, so a program that never records or speaks never maps the
// client library and its codecs.
ServerInfo probeInChild(std::chrono::milliseconds timeout) {
  auto arguments = audio_libraries::sonames("pulse");
  arguments.push_back(std::to_string(timeout.count()));
  // The child keeps to `timeout`; its own start is given a second more.
  const auto text = child_question::ask("sound-server", arguments, timeout + std::chrono::seconds(1));
  if (!text) {
    ServerInfo info;
    info.error = "the sound server did not answer in time";
    return info;
  }
  if (auto answer = decode(*text)) return *answer;
  ServerInfo info;
  info.error = "the sound server's probe ended without an answer";
  return info;
}

}  // namespace

PulseAudioInputBackend::ServerInfo PulseAudioInputBackend::probe(std::chrono::milliseconds timeout) {
  // Once the library is in the process, asking here costs nothing more; so it does in
  // a program that does not answer questions as a child.
  if (audio_libraries::pulseLoaded() || !child_question::canAsk()) {
    if (const auto* pa = audio_libraries::pulse()) return probeHere(*pa, timeout);
  }
  return probeInChild(timeout);
}

void installSystemAudioInput(std::function<void(const PulseAudioInputBackend::ServerInfo&)> answered) {
  auto backend = std::make_shared<PulseAudioInputBackend>();
  AudioInput::setBackend(backend);
  // The server is asked on a thread of its own (the child process takes tens of
  // milliseconds to start). The first permission question waits for that answer and
  // takes it when it is under a second old; later ones ask the server again.
  struct Start {
    std::mutex mutex;
    std::condition_variable told;
    bool answered = false;
    std::optional<bool> authorized;
    std::chrono::steady_clock::time_point until;
  };
  auto start = std::make_shared<Start>();
  ui::Permissions::setMicrophoneSource([backend, start] {
    std::optional<bool> reused;
    {
      std::unique_lock<std::mutex> lock(start->mutex);
      start->told.wait_for(lock, std::chrono::seconds(3), [&] { return start->answered; });
      if (start->authorized && std::chrono::steady_clock::now() < start->until) reused = start->authorized;
      start->authorized.reset();
    }
    const bool authorized = reused ? *reused : backend->authorization() == AudioAuthorization::Authorized;
    return authorized ? ui::CaptureAuthorization::authorized : ui::CaptureAuthorization::denied;
  });
  std::thread([start, answered = std::move(answered)] {
    pthread_setname_np(pthread_self(), "sound server");
    const auto info = PulseAudioInputBackend::probe();
    if (!info.reachable) {
      WL_LOG("microphone: no sound server (%s); voice input takes the mouse's audio", info.error.c_str());
    } else if (info.captureSources == 0) {
      WL_LOG("microphone: the sound server offers no capture source");
    } else {
      WL_LOG("microphone: %d capture source(s) on the sound server", info.captureSources);
    }
    {
      std::lock_guard<std::mutex> lock(start->mutex);
      start->answered = true;
      start->authorized = info.reachable && info.captureSources > 0;
      start->until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
    start->told.notify_all();
    if (answered) answered(info);
  }).detach();
}

}  // namespace platform
