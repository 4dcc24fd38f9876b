// The PocketSphinx backend of the speech recognizer: one decoder per task, on a
// worker thread of its own, fed the request's 16 kHz samples as they come.

#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

#include "platform/audio/audio_libraries.h"
#include "platform/audio/speech_recognizer.h"
#include "platform/child_question.h"
#include "platform/runloop.h"

namespace platform {

namespace {

// Samples between two looks at the partial hypothesis (0.25 s).
constexpr size_t kPartialEvery = 4000;
constexpr auto kChildCheckBound = std::chrono::seconds(20);

struct Feed {
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<int16_t> pending;
  bool ended = false;
};

// Ends the feed when the request lets go of its task without ending its audio.
struct FeedOwner {
  std::shared_ptr<Feed> feed;
  ~FeedOwner() {
    std::lock_guard<std::mutex> lock(feed->mutex);
    feed->ended = true;
    feed->wake.notify_all();
  }
};

using Library = audio_libraries::PocketSphinx;

cmd_ln_t* configure(const Library& ps, const SpeechModel& model) {
  return ps.config_init(nullptr, ps.args(), TRUE, "-hmm", model.acousticModel.c_str(), "-lm", model.languageModel.c_str(),
                     "-dict", model.dictionary.c_str(), "-logfn", "/dev/null", nullptr);
}

// The child's side: the parent's two sonames, then the model's three files; exits 0
// once the decoder is made (a damaged file ends the child instead).
std::string modelCheckAnswer(const child_question::Arguments& arguments) {
  if (arguments.size() != 5) return "";
  audio_libraries::setSonames("pocketsphinx", arguments[0].c_str(), arguments[1].c_str());
  const Library* ps = audio_libraries::pocketSphinx();
  if (!ps) return "";
  ps->set_log_file(nullptr);
  SpeechModel model;
  model.acousticModel = arguments[2];
  model.languageModel = arguments[3];
  model.dictionary = arguments[4];
  cmd_ln_t* config = configure(*ps, model);
  return config && ps->init(config) ? "loads" : "";
}
const bool kModelCheckAnswered = child_question::add("speech-model", modelCheckAnswer);

// The library ends the process on a damaged model file, so each model is loaded once
// in a child process first. A child that neither loads nor fails within the bound is
// ended and the model counts as not loading: loading it here could end the process.
bool loadsInChild(const SpeechModel& model) {
  static std::mutex mutex;
  static std::set<std::string> good;
  std::lock_guard<std::mutex> lock(mutex);
  const std::string key = model.acousticModel.string() + "\n" + model.languageModel.string() + "\n" +
                          model.dictionary.string();
  if (good.count(key)) return true;
  if (!child_question::canAsk()) return true;  // cannot check: load it as it is
  auto arguments = audio_libraries::sonames("pocketsphinx");
  if (arguments.size() != 2) return true;
  arguments.insert(arguments.end(), {model.acousticModel.string(), model.languageModel.string(), model.dictionary.string()});
  const auto answer = child_question::ask("speech-model", arguments, kChildCheckBound);
  const bool loads = answer && *answer == "loads";
  if (loads) good.insert(key);
  return loads;
}

void decode(SpeechModel model, std::shared_ptr<Feed> feed, bool partials, SpeechRecognizer::ResultHandler handler) {
  auto post = [handler](std::optional<SpeechRecognitionResult> result, std::optional<Error> error) {
    MainQueue::post([handler, result, error] { handler(result, error); });
  };
  // Loaded here, on the decoder's thread, the first time a task runs.
  const Library* library = audio_libraries::pocketSphinx();
  if (!library) {
    post(std::nullopt, Error{"SpeechRecognizer", 1101, "Speech model failed to load"});
    return;
  }
  const Library& ps = *library;
  ps.set_log_file(nullptr);
  if (!loadsInChild(model)) {
    SpeechRecognizer::markBroken(model, "the files do not load");
    post(std::nullopt, Error{"SpeechRecognizer", 1101, "Speech model failed to load"});
    return;
  }
  cmd_ln_t* config = configure(ps, model);
  ps_decoder_t* decoder = config ? ps.init(config) : nullptr;
  if (!decoder || ps.start_utt(decoder) < 0) {
    if (decoder) ps.free(decoder);
    if (config) ps.config_free(config);
    SpeechRecognizer::markBroken(model, config ? "the decoder did not start" : "bad configuration");
    post(std::nullopt, Error{"SpeechRecognizer", 1101, "Speech model failed to load"});
    return;
  }
  std::string shown;
  size_t sinceLook = 0;
  bool anyAudio = false;
  for (;;) {
    std::vector<int16_t> samples;
    bool ended;
    {
      std::unique_lock<std::mutex> lock(feed->mutex);
      feed->wake.wait(lock, [&] { return feed->ended || !feed->pending.empty(); });
      samples.swap(feed->pending);
      ended = feed->ended;
    }
    if (!samples.empty()) {
      anyAudio = true;
      ps.process_raw(decoder, samples.data(), samples.size(), FALSE, FALSE);
      sinceLook += samples.size();
    }
    if (ended) break;
    if (partials && sinceLook >= kPartialEvery) {
      sinceLook = 0;
      const char* hyp = ps.get_hyp(decoder, nullptr);
      const std::string text = hyp ? hyp : "";
      if (!text.empty() && text != shown) {
        shown = text;
        post(SpeechRecognitionResult{text, false}, std::nullopt);
      }
    }
  }
  ps.end_utt(decoder);
  const char* hyp = ps.get_hyp(decoder, nullptr);
  const std::string text = hyp ? hyp : "";
  ps.free(decoder);
  ps.config_free(config);
  if (!anyAudio) post(std::nullopt, Error{"SpeechRecognizer", 1110, "No speech detected"});
  else post(SpeechRecognitionResult{text, true}, std::nullopt);
}

class PocketSphinxBackend : public SpeechRecognizer::Backend {
 public:
  bool supportsLocale(const std::string& localeIdentifier) override {
    return SpeechRecognizer::modelForLocale(localeIdentifier).has_value();
  }
  void start(const std::string& localeIdentifier, const std::shared_ptr<SpeechRecognitionRequest>& request,
             SpeechRecognizer::ResultHandler handler) override {
    const auto model = SpeechRecognizer::modelForLocale(localeIdentifier);
    if (!model) {
      MainQueue::post([handler] {
        handler(std::nullopt, Error{"SpeechRecognizer", 1700, "No speech model for the language"});
      });
      return;
    }
    auto feed = std::make_shared<Feed>();
    auto owner = std::make_shared<FeedOwner>();
    owner->feed = feed;
    auto consume = [owner](std::span<const int16_t> samples) {
      std::lock_guard<std::mutex> lock(owner->feed->mutex);
      owner->feed->pending.insert(owner->feed->pending.end(), samples.begin(), samples.end());
      owner->feed->wake.notify_all();
    };
    std::weak_ptr<SpeechRecognitionRequest> weak = request;
    auto onChange = [owner, weak] {
      auto r = weak.lock();
      if (!r || !r->audioEnded()) return;
      std::lock_guard<std::mutex> lock(owner->feed->mutex);
      owner->feed->ended = true;
      owner->feed->wake.notify_all();
    };
    request->attach(consume, onChange);
    std::thread(decode, *model, feed, request->shouldReportPartialResults, std::move(handler)).detach();
  }
};

}  // namespace

std::shared_ptr<SpeechRecognizer::Backend> SpeechRecognizer::pocketSphinxBackend() {
  return std::make_shared<PocketSphinxBackend>();
}

}  // namespace platform
