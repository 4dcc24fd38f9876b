#include "platform/audio/espeak_speech_synthesizer.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/audio/audio_libraries.h"
#include "platform/child_question.h"
#include "platform/audio/pulse_audio_input.h"
#include "platform/log.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

void fail(Error* error, int code, const std::string& message) {
  if (error) *error = Error{"SpeechSynthesizer", code, message};
}

constexpr const char* kFallbackVoice = "en-us";

// espeak-ng keeps one global state: every call into it runs under `mutex`. It is
// initialised once per process, on the voice data of the first backend made, when the
// first utterance is synthesized (the library, and the sound server's client it links,
// are loaded then), and never terminated (a second start after an end hangs the library).
struct Engine {
  std::mutex mutex;
  const audio_libraries::Espeak* library = nullptr;  // set before `ready`
  bool defaultResolved = false;
  fs::path defaultData;
  fs::path data;  // of the first backend made
  bool ready = false;
  bool failed = false;  // the start failed (logged): nothing is spoken
  int sampleRate = 0;
};

Engine& engine() {
  static Engine* e = new Engine();
  return *e;
}

// espeak-ng ends the process when it cannot read its phoneme tables, so the folder is
// checked first. English is the fallback voice, so its dictionary must be there too.
bool holdsVoiceData(const fs::path& folder) {
  std::error_code ec;
  for (const char* name : {"phontab", "phonindex", "phondata", "intonations", "en_dict"})
    if (!fs::is_regular_file(folder / name, ec)) return false;
  return true;
}

struct SynthTarget {
  std::vector<int16_t>* samples;
  const std::atomic<bool>* cancel;
};

int onSynth(short* wav, int count, espeak_EVENT* events) {
  auto* target = events ? static_cast<SynthTarget*>(events->user_data) : nullptr;
  if (!target) return 0;
  if (target->cancel && target->cancel->load()) return 1;
  if (wav && count > 0) target->samples->insert(target->samples->end(), wav, wav + count);
  return 0;
}

// Voice names to try for a language tag, best first; empty when it is no tag.
std::vector<std::string> voiceCandidates(const std::string& language) {
  if (language.empty() || language.size() > 35) return {};
  std::string tag;
  for (char c : language) {
    const auto u = static_cast<unsigned char>(c);
    if (c != '_' && c != '-' && !std::isalnum(u)) return {};
    tag.push_back(c == '_' ? '-' : static_cast<char>(std::tolower(u)));
  }
  const std::string primary = tag.substr(0, tag.find('-'));
  const bool letters = std::all_of(primary.begin(), primary.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  if (primary.size() < 2 || primary.size() > 3 || !letters) return {};
  if (primary == "zh") return {"cmn"};
  if (tag == primary) return {primary};
  return {tag, primary};
}

// Engine lock held. Selects the voice for `language`, falling back to English.
std::string selectVoice(const audio_libraries::Espeak& es, const std::string& language) {
  bool found = false;
  for (const auto& name : voiceCandidates(language)) {
    if (es.SetVoiceByName(name.c_str()) == EE_OK) {
      found = true;
      break;
    }
  }
  if (!found) {
    const bool printable = std::all_of(language.begin(), language.end(), [](char c) {
      return std::isprint(static_cast<unsigned char>(c));
    });
    if (printable && language.size() <= 35) {
      WL_LOG("speech: no voice for the language \"%s\"; speaking English", language.c_str());
    } else {
      WL_LOG("speech: no voice for an unreadable language tag; speaking English");
    }
    es.SetVoiceByName(kFallbackVoice);
  }
  const espeak_VOICE* voice = es.GetCurrentVoice();
  // `languages` starts with a priority byte before the first language name.
  return voice && voice->languages && voice->languages[0] ? std::string(voice->languages + 1) : std::string();
}

// Engine lock held. Starts the engine on `e.data` unless it runs; a failure is logged once.
bool startEngine(Engine& e) {
  if (e.ready) return true;
  if (e.failed || e.data.empty()) return false;
  auto failed = [&](const std::string& why) {
    e.failed = true;
    WL_LOG("speech: the speech engine did not start: %s; nothing is spoken", why.c_str());
    return false;
  };
  if (!e.library) e.library = audio_libraries::espeak();
  if (!e.library) return failed("its library does not load");
  const auto& es = *e.library;
  es.ng_InitializePath(e.data.c_str());
  espeak_ng_ERROR_CONTEXT context = nullptr;
  espeak_ng_STATUS status = es.ng_Initialize(&context);
  if (status == ENS_OK) status = es.ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 100, nullptr);
  if (context) es.ng_ClearErrorContext(&context);
  if (status != ENS_OK) {
    char message[256] = "";
    es.ng_GetStatusCodeMessage(status, message, sizeof message);
    return failed(message);
  }
  es.SetSynthCallback(onSynth);
  e.sampleRate = es.ng_GetSampleRate();
  e.ready = true;
  return true;
}

std::string askVoiceData(const audio_libraries::Espeak& es) {
  es.ng_InitializePath(nullptr);
  const char* path = nullptr;
  es.Info(&path);
  return path ? path : "";
}

// "=" and the folder the library loaded here names, or "!" and why it does not load.
std::string voiceDataHere() {
  std::string whyNot;
  const auto* es = audio_libraries::espeak(&whyNot);
  return es ? "=" + askVoiceData(*es) : "!" + whyNot;
}

// The child's side, on the soname its parent would load (the first argument).
std::string voiceDataAnswer(const child_question::Arguments& arguments) {
  if (!arguments.empty()) audio_libraries::setSonames("espeak", arguments[0].c_str());
  return voiceDataHere();
}
const bool kVoiceDataAnswered = child_question::add("speech-voices", voiceDataAnswer);

// Where the library reads voices from by default. Asked in a child process until the
// library is loaded here, so making a backend loads nothing; empty, with `why`, when
// the library does not load.
fs::path defaultVoiceData(const Engine& e, std::string* why) {
  if (e.library) return askVoiceData(*e.library);
  const std::optional<std::string> answer =
      child_question::canAsk()
          ? child_question::ask("speech-voices", audio_libraries::sonames("espeak"), std::chrono::seconds(5))
          : voiceDataHere();
  if (!answer || answer->empty()) {
    *why = "the speech engine's library did not answer";
    return {};
  }
  if ((*answer)[0] == '!') {
    *why = "the speech engine's library does not load (" + answer->substr(1) + ")";
    return {};
  }
  return answer->substr(1);
}

EspeakSpeechSynthesizer::Speech synthesizeWith(const Utterance& utterance, const std::atomic<bool>* cancel) {
  EspeakSpeechSynthesizer::Speech speech;
  const auto parameters = EspeakSpeechSynthesizer::parametersFor(utterance);
  Engine& e = engine();
  std::lock_guard<std::mutex> lock(e.mutex);
  if (!startEngine(e)) return speech;
  const auto& es = *e.library;
  speech.sampleRate = e.sampleRate;
  speech.voice = selectVoice(es, utterance.voiceLanguage);
  es.SetParameter(espeakRATE, parameters.wordsPerMinute, 0);
  es.SetParameter(espeakPITCH, parameters.pitch, 0);
  es.SetParameter(espeakVOLUME, parameters.volume, 0);
  if (utterance.text.empty()) return speech;
  SynthTarget target{&speech.samples, cancel};
  const espeak_ERROR result = es.Synth(utterance.text.c_str(), utterance.text.size() + 1, 0, POS_CHARACTER, 0,
                                           espeakCHARS_UTF8, nullptr, &target);
  if (result != EE_OK) {
    WL_LOG("speech: the synthesizer failed (%d)", static_cast<int>(result));
    speech.samples.clear();
  }
  return speech;
}

}  // namespace

// The worker thread and its queue, shared with the thread so it may finish its
// playback after the backend let go.
struct EspeakSpeechSynthesizer::Worker {
  // Changed only under mutex: running -> stopping (the backend ends).
  enum class State { running, stopping };

  mutable std::mutex mutex;  // guards state, queue, busy
  mutable std::condition_variable changed;
  State state = State::running;
  std::deque<Utterance> queue;
  bool busy = false;  // an utterance is being synthesized or played
  std::atomic<bool> cancel{false};
  std::thread thread;

  void run() {
    pthread_setname_np(pthread_self(), "speech");
    for (;;) {
      Utterance utterance;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return state == State::stopping || !queue.empty(); });
        if (state == State::stopping) return;
        utterance = std::move(queue.front());
        queue.pop_front();
        busy = true;
      }
      const Speech speech = synthesizeWith(utterance, &cancel);
      if (!speech.samples.empty() && !cancel) play(speech);
      {
        std::lock_guard<std::mutex> lock(mutex);
        busy = false;
      }
      changed.notify_all();
    }
  }

  // Plays to the default sink and waits until it has drained; a cancel cuts it.
  void play(const Speech& speech) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = static_cast<uint32_t>(speech.sampleRate);
    spec.channels = 1;
    const uint32_t tenth = static_cast<uint32_t>(speech.sampleRate / 10) * sizeof(int16_t);
    // A short server buffer keeps a cancel quick and the drain short.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = 2 * tenth;
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    const audio_libraries::Pulse* pa = audio_libraries::pulse();
    if (!pa) {
      WL_LOG("speech: cannot play through the sound server: its client library does not load");
      return;
    }
    int code = 0;
    pa_simple* stream =
        pa->simple_new(nullptr, "Orvane", PA_STREAM_PLAYBACK, nullptr, "speech", &spec, nullptr, &attr, &code);
    if (!stream) {
      WL_LOG("speech: cannot play through the sound server: %s", pa->strerror(code));
      return;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(speech.samples.data());
    const size_t total = speech.samples.size() * sizeof(int16_t);
    bool ok = true;
    for (size_t done = 0; done < total && !cancel;) {
      const size_t chunk = std::min<size_t>(tenth, total - done);
      if (pa->simple_write(stream, bytes + done, chunk, &code) < 0) {
        ok = false;
        break;
      }
      done += chunk;
    }
    if (ok && !cancel && pa->simple_drain(stream, &code) < 0) ok = false;
    if (!ok) WL_LOG("speech: playback ended: %s", pa->strerror(code));
    pa->simple_free(stream);
  }
};

std::shared_ptr<EspeakSpeechSynthesizer> EspeakSpeechSynthesizer::make(const fs::path& voiceData, Error* error) {
  Engine& e = engine();
  fs::path data;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    if (!e.defaultResolved && voiceData.empty()) {
      std::string why;
      e.defaultData = defaultVoiceData(e, &why);
      if (e.defaultData.empty()) {
        fail(error, 4, why);
        return nullptr;
      }
      e.defaultResolved = true;
    }
    data = voiceData.empty() ? e.defaultData : voiceData;
    if (!holdsVoiceData(data)) {
      fail(error, 1, "no espeak-ng voice data in " + data.string());
      return nullptr;
    }
    std::error_code ec;
    if (!e.data.empty() && fs::weakly_canonical(data, ec) != fs::weakly_canonical(e.data, ec)) {
      fail(error, 2, "the speech engine already runs on the voice data in " + e.data.string());
      return nullptr;
    }
    e.data = data;
  }
  return std::shared_ptr<EspeakSpeechSynthesizer>(new EspeakSpeechSynthesizer(data));
}

EspeakSpeechSynthesizer::EspeakSpeechSynthesizer(fs::path voiceData)
    : voiceData_(std::move(voiceData)), worker_(std::make_shared<Worker>()) {
  worker_->thread = std::thread([worker = worker_] { worker->run(); });
}

EspeakSpeechSynthesizer::~EspeakSpeechSynthesizer() {
  {
    std::lock_guard<std::mutex> lock(worker_->mutex);
    worker_->state = Worker::State::stopping;
    worker_->queue.clear();
    worker_->cancel = true;
  }
  worker_->changed.notify_all();
  if (worker_->thread.joinable()) worker_->thread.join();
}

void EspeakSpeechSynthesizer::speak(const Utterance& utterance) {
  {
    std::lock_guard<std::mutex> lock(worker_->mutex);
    if (worker_->state != Worker::State::running) return;
    worker_->queue.push_back(utterance);
  }
  worker_->changed.notify_all();
}

bool EspeakSpeechSynthesizer::isIdle() const {
  std::lock_guard<std::mutex> lock(worker_->mutex);
  return worker_->queue.empty() && !worker_->busy;
}

bool EspeakSpeechSynthesizer::waitUntilIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(worker_->mutex);
  return worker_->changed.wait_for(lock, timeout, [&] { return worker_->queue.empty() && !worker_->busy; });
}

EspeakSpeechSynthesizer::Parameters EspeakSpeechSynthesizer::parametersFor(const Utterance& utterance) {
  const auto clamp = [](double v, double lo, double hi, double otherwise) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : otherwise;
  };
  const double rate = clamp(utterance.rate, 0.0, 1.0, 0.5);
  const double wpm = rate <= 0.5 ? espeakRATE_MINIMUM + (espeakRATE_NORMAL - espeakRATE_MINIMUM) * rate / 0.5
                                 : espeakRATE_NORMAL + (espeakRATE_MAXIMUM - espeakRATE_NORMAL) * (rate - 0.5) / 0.5;
  const double pitch = 50.0 + 50.0 * std::log2(clamp(utterance.pitchMultiplier, 0.5, 2.0, 1.0));
  const double volume = 100.0 * clamp(utterance.volume, 0.0, 1.0, 1.0);
  return {static_cast<int>(std::lround(wpm)), static_cast<int>(std::lround(pitch)),
          static_cast<int>(std::lround(volume))};
}

EspeakSpeechSynthesizer::Speech EspeakSpeechSynthesizer::synthesize(const Utterance& utterance) {
  return synthesizeWith(utterance, nullptr);
}

void installSystemSpeechSynthesizer(const fs::path& voiceData) {
  installSystemSpeechSynthesizer(PulseAudioInputBackend::probe(), voiceData);
}

void installSystemSpeechSynthesizer(const PulseAudioInputBackend::ServerInfo& server, const fs::path& voiceData) {
  auto& synthesizer = SpeechSynthesizer::shared();
  if (!server.reachable) {
    synthesizer.setBackend(nullptr);
    WL_LOG("speech: no sound server (%s); nothing is spoken", server.error.c_str());
    return;
  }
  Error error;
  auto backend = EspeakSpeechSynthesizer::make(voiceData, &error);
  if (!backend) {
    synthesizer.setBackend(nullptr);
    WL_LOG("speech: %s; nothing is spoken", error.message.c_str());
    return;
  }
  WL_LOG("speech: espeak-ng voices from %s, played through the sound server", backend->voiceData().c_str());
  synthesizer.setBackend(std::move(backend));
}

}  // namespace platform
