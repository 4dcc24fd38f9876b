#include "platform/audio/audio_libraries.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"

namespace platform::audio_libraries {

namespace {

// What a family resolves, from which library, into which slot.
class Resolver {
 public:
  explicit Resolver(void* handle, const char* soname) : handle_(handle), soname_(soname) {}
  template <typename F>
  void operator()(F& slot, const char* name) {
    dlerror();
    void* symbol = dlsym(handle_, name);
    slot = reinterpret_cast<F>(symbol);
    if (!symbol) missing += std::string(missing.empty() ? "" : ", ") + name;
  }
  std::string missing;
  const char* soname() const { return soname_; }

 private:
  void* handle_;
  const char* soname_;
};

// One family of libraries: its sonames (overridable by tests) and its table, loaded once.
template <typename Table>
struct Family {
  using Fill = void (*)(Table&, Resolver& first, Resolver& second);
  Family(const char* what, const char* defaultFirst, const char* defaultSecond, Fill fill)
      : what(what), defaultFirst(defaultFirst), defaultSecond(defaultSecond), fill(fill) {}
  const char* what;
  const char* defaultFirst;
  const char* defaultSecond;
  Fill fill;

  std::mutex mutex;
  std::string first = defaultFirst;
  std::string second = defaultSecond ? defaultSecond : "";
  bool tried = false;
  const Table* table = nullptr;
  std::vector<const Table*> retired;  // tables of earlier sonames, still held by their callers
  std::string failure;

  // Logs a failure, or puts it in `whyNot` when given.
  const Table* get(std::string* whyNot = nullptr) {
    std::lock_guard<std::mutex> lock(mutex);
    if (tried) {
      if (!table && whyNot) *whyNot = failure;
      return table;
    }
    tried = true;
    auto failed = [&](std::string why) -> const Table* {
      failure = std::move(why);
      if (whyNot) *whyNot = failure;
      else WL_LOG("%s: %s", what, failure.c_str());
      return nullptr;
    };
    auto open = [&](const std::string& soname, std::string* why) -> void* {
      void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        const char* error = dlerror();
        *why = "cannot load " + soname + ": " + (error ? error : "unknown error");
      }
      return handle;
    };
    std::string why;
    void* one = open(first, &why);
    if (!one) return failed(why);
    void* two = second.empty() ? one : open(second, &why);
    if (!two) return failed(why);
    auto* loaded = new Table{};
    Resolver r1(one, first.c_str());
    Resolver r2(two, second.empty() ? first.c_str() : second.c_str());
    fill(*loaded, r1, r2);
    for (const Resolver* r : {&r1, &r2}) {
      if (!r->missing.empty()) {
        delete loaded;
        return failed(std::string(r->soname()) + " lacks " + r->missing);
      }
    }
    table = loaded;  // kept for the process's life, as the libraries are
    return table;
  }

  void override(const char* a, const char* b) {
    std::lock_guard<std::mutex> lock(mutex);
    first = a && *a ? a : defaultFirst;
    second = a && *a ? (b ? b : "") : (defaultSecond ? defaultSecond : "");
    tried = false;
    if (table) retired.push_back(table);  // an earlier table stays valid for whoever holds it
    table = nullptr;
    failure.clear();
  }
};

Family<Pulse>& pulseFamily() {
  static auto* f = new Family<Pulse>("sound server", "libpulse.so.0", "libpulse-simple.so.0",
                                     [](Pulse& t, Resolver& pulse, Resolver& simple) {
                                       pulse(t.strerror, "pa_strerror");
                                       pulse(t.mainloop_new, "pa_mainloop_new");
                                       pulse(t.mainloop_get_api, "pa_mainloop_get_api");
                                       pulse(t.mainloop_prepare, "pa_mainloop_prepare");
                                       pulse(t.mainloop_poll, "pa_mainloop_poll");
                                       pulse(t.mainloop_dispatch, "pa_mainloop_dispatch");
                                       pulse(t.mainloop_free, "pa_mainloop_free");
                                       pulse(t.context_new, "pa_context_new");
                                       pulse(t.context_connect, "pa_context_connect");
                                       pulse(t.context_get_state, "pa_context_get_state");
                                       pulse(t.context_errno, "pa_context_errno");
                                       pulse(t.context_get_source_info_list, "pa_context_get_source_info_list");
                                       pulse(t.context_disconnect, "pa_context_disconnect");
                                       pulse(t.context_unref, "pa_context_unref");
                                       pulse(t.operation_unref, "pa_operation_unref");
                                       simple(t.simple_new, "pa_simple_new");
                                       simple(t.simple_read, "pa_simple_read");
                                       simple(t.simple_write, "pa_simple_write");
                                       simple(t.simple_drain, "pa_simple_drain");
                                       simple(t.simple_free, "pa_simple_free");
                                     });
  return *f;
}

Family<Espeak>& espeakFamily() {
  static auto* f = new Family<Espeak>("speech", "libespeak-ng.so.1", nullptr, [](Espeak& t, Resolver& e, Resolver&) {
                                        e(t.ng_InitializePath, "espeak_ng_InitializePath");
                                        e(t.ng_Initialize, "espeak_ng_Initialize");
                                        e(t.ng_InitializeOutput, "espeak_ng_InitializeOutput");
                                        e(t.ng_ClearErrorContext, "espeak_ng_ClearErrorContext");
                                        e(t.ng_GetStatusCodeMessage, "espeak_ng_GetStatusCodeMessage");
                                        e(t.ng_GetSampleRate, "espeak_ng_GetSampleRate");
                                        e(t.Info, "espeak_Info");
                                        e(t.SetSynthCallback, "espeak_SetSynthCallback");
                                        e(t.SetVoiceByName, "espeak_SetVoiceByName");
                                        e(t.GetCurrentVoice, "espeak_GetCurrentVoice");
                                        e(t.SetParameter, "espeak_SetParameter");
                                        e(t.Synth, "espeak_Synth");
                                      });
  return *f;
}

Family<PocketSphinx>& pocketSphinxFamily() {
  static auto* f = new Family<PocketSphinx>("offline recognizer", "libpocketsphinx.so.3", "libsphinxbase.so.3",
                                            [](PocketSphinx& t, Resolver& ps, Resolver& base) {
                                              ps(t.args, "ps_args");
                                              ps(t.init, "ps_init");
                                              ps(t.start_utt, "ps_start_utt");
                                              ps(t.process_raw, "ps_process_raw");
                                              ps(t.get_hyp, "ps_get_hyp");
                                              ps(t.end_utt, "ps_end_utt");
                                              ps(t.free, "ps_free");
                                              base(t.config_init, "cmd_ln_init");
                                              base(t.config_free, "cmd_ln_free_r");
                                              base(t.set_log_file, "err_set_logfp");
                                            });
  return *f;
}

}  // namespace

const Pulse* pulse(std::string* whyNot) { return pulseFamily().get(whyNot); }
bool pulseLoaded() {
  auto& f = pulseFamily();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (f.table) return true;
  // Mapped by another library (espeak-ng's audio output links it, as may a GTK module).
  void* handle = dlopen(f.first.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}
const Espeak* espeak(std::string* whyNot) { return espeakFamily().get(whyNot); }
const PocketSphinx* pocketSphinx() { return pocketSphinxFamily().get(); }

std::vector<std::string> sonames(const char* which) {
  const std::string w = which ? which : "";
  auto of = [](auto& family) {
    std::lock_guard<std::mutex> lock(family.mutex);
    std::vector<std::string> names{family.first};
    if (!family.second.empty()) names.push_back(family.second);
    return names;
  };
  if (w == "pulse") return of(pulseFamily());
  if (w == "espeak") return of(espeakFamily());
  if (w == "pocketsphinx") return of(pocketSphinxFamily());
  return {};
}

void setSonames(const char* which, const char* first, const char* second) {
  const std::string w = which ? which : "";
  if (w == "pulse") pulseFamily().override(first, second);
  else if (w == "espeak") espeakFamily().override(first, second);
  else if (w == "pocketsphinx") pocketSphinxFamily().override(first, second);
}

}  // namespace platform::audio_libraries
