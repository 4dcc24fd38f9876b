#include "platform/audio/speech_recognizer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/settings.h"

namespace platform {

namespace {

std::mutex gMutex;  // guards everything below
SpeechRecognizer::Script gScript;
std::vector<std::string> gMade;
std::shared_ptr<SpeechRecognizer::Backend> gBackend;
std::set<std::string> gBroken;  // acoustic models whose decoder failed to load
std::set<std::string> gLogged;  // model messages already written

void logOnce(const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gLogged.insert(message).second) return;
  }
  WL_LOG("%s", message.c_str());
}

class ScriptedBackend : public SpeechRecognizer::Backend {
 public:
  // The scripted model stands for no installed model; tests say otherwise where they need one.
  bool supportsLocale(const std::string&) override { return false; }
  void start(const std::string&, const std::shared_ptr<SpeechRecognitionRequest>& request,
             SpeechRecognizer::ResultHandler handler) override {
    Script script;
    {
      std::lock_guard<std::mutex> lock(gMutex);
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
    request->attach(nullptr, onChange);
  }

 private:
  using Script = SpeechRecognizer::Script;
};

std::shared_ptr<SpeechRecognizer::Backend> backend() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gBackend) gBackend = SpeechRecognizer::pocketSphinxBackend();
  return gBackend;
}

bool nonEmptyFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec;
}

// What a model folder lacks, or empty when it is whole.
std::string missingFiles(const SpeechModel& model) {
  std::string missing;
  for (const char* name : {"mdef", "means", "variances", "transition_matrices"})
    if (!nonEmptyFile(model.acousticModel / name)) missing += " " + (model.acousticModel / name).string();
  if (!nonEmptyFile(model.languageModel)) missing += " " + model.languageModel.string();
  if (!nonEmptyFile(model.dictionary)) missing += " " + model.dictionary.string();
  return missing;
}

bool broken(const SpeechModel& model) {
  std::lock_guard<std::mutex> lock(gMutex);
  return gBroken.count(model.acousticModel.string()) > 0;
}

std::filesystem::path gPackagedModelDir = "/usr/share/pocketsphinx/model/en-us";

}  // namespace

// --- The request ---------------------------------------------------------------

void SpeechRecognitionRequest::attach(SampleConsumer consumer, std::function<void()> onChange) {
  std::lock_guard<std::mutex> lock(mutex_);
  consumer_ = std::move(consumer);
  onChange_ = std::move(onChange);
}

void SpeechRecognitionRequest::appendPcm(std::span<const int16_t> samples) {
  std::function<void()> notify;
  {
    // The consumer runs under the lock, so samples from two threads stay in order.
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;
    frames_ += samples.size();
    if (consumer_ && !samples.empty()) consumer_(samples);
    notify = onChange_;
  }
  if (notify) notify();
}

void SpeechRecognitionRequest::appendFrames(std::span<const float> frames) {
  std::vector<int16_t> samples(frames.size());
  std::transform(frames.begin(), frames.end(), samples.begin(), [](float f) {
    if (!(f == f)) return int16_t{0};  // NaN
    return static_cast<int16_t>(std::lround(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
  });
  appendPcm(samples);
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

// --- The recognizer --------------------------------------------------------------

SpeechRecognizer::SpeechRecognizer(std::string localeIdentifier)
    : locale_(std::move(localeIdentifier)), backend_(backend()) {
  std::lock_guard<std::mutex> lock(gMutex);
  gMade.push_back(locale_);
}

bool SpeechRecognizer::isAvailableForLocale(const std::string& localeIdentifier) {
  return backend()->supportsLocale(localeIdentifier);
}

void SpeechRecognizer::recognitionTaskWithRequest(const std::shared_ptr<SpeechRecognitionRequest>& request,
                                                  ResultHandler handler) {
  backend_->start(locale_, request, std::move(handler));
}

std::string SpeechRecognizer::normalisedLocale(const std::string& localeIdentifier) {
  std::string out;
  for (char c : localeIdentifier) out += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<SpeechModel> SpeechRecognizer::modelForLocale(const std::string& localeIdentifier) {
  const std::string locale = normalisedLocale(localeIdentifier);
  auto& settings = Settings::shared();
  if (const auto folder = settings.string("speech.modelPath")) {
    const std::string language = normalisedLocale(settings.stringOr("speech.modelLanguage", "en-US"));
    if (language == locale) {
      const std::filesystem::path dir = *folder;
      SpeechModel model{locale, dir / "acoustic-model", dir / "language-model.lm.bin", dir / "dictionary.dict"};
      const std::string missing = missingFiles(model);
      if (missing.empty() && !broken(model)) return model;
      if (!missing.empty())
        logOnce("speech model of speech.modelPath is incomplete, missing:" + missing +
                "; the packaged model or another recognizer is used");
    }
  }
  if (locale != "en-us") return std::nullopt;
  std::filesystem::path dir;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    dir = gPackagedModelDir;
  }
  SpeechModel model{locale, dir / "en-us", dir / "en-us.lm.bin", dir / "cmudict-en-us.dict"};
  const std::string missing = missingFiles(model);
  if (!missing.empty()) {
    logOnce("no offline English speech model (package pocketsphinx-en-us), missing:" + missing);
    return std::nullopt;
  }
  if (broken(model)) return std::nullopt;
  return model;
}

void SpeechRecognizer::setBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard<std::mutex> lock(gMutex);
  gBackend = std::move(backend);
}

void SpeechRecognizer::setScriptForTesting(Script script) {
  std::lock_guard<std::mutex> lock(gMutex);
  gScript = std::move(script);
  if (!std::dynamic_pointer_cast<ScriptedBackend>(gBackend)) gBackend = std::make_shared<ScriptedBackend>();
}

std::vector<std::string> SpeechRecognizer::madeForTesting() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gMade;
}

void SpeechRecognizer::resetForTesting() {
  std::lock_guard<std::mutex> lock(gMutex);
  gScript = {};
  gMade.clear();
  gBroken.clear();
  gLogged.clear();
  gPackagedModelDir = "/usr/share/pocketsphinx/model/en-us";
  gBackend = std::make_shared<ScriptedBackend>();
}

void SpeechRecognizer::setPackagedModelDirForTesting(const std::filesystem::path& dir) {
  std::lock_guard<std::mutex> lock(gMutex);
  gPackagedModelDir = dir.empty() ? std::filesystem::path("/usr/share/pocketsphinx/model/en-us") : dir;
}

void SpeechRecognizer::markBroken(const SpeechModel& model, const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gBroken.insert(model.acousticModel.string());
  }
  logOnce("speech model " + model.acousticModel.parent_path().string() + " could not be loaded (" + why +
          "); the recognizer is off for " + model.locale);
}

}  // namespace platform
