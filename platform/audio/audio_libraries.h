// The sound server's client libraries, the speech synthesizer and the offline
// recognizer, loaded on first use (they are not linked: a program that never records,
// speaks or recognizes offline never maps them).
//
// Each accessor loads its libraries by soname once per process and resolves every
// function the backends call; it answers null, with one logged error naming what is
// missing, when that fails (and again null, without a second log line, on later calls).
// The tables are never freed: the libraries stay loaded until the process ends.
#pragma once

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <pocketsphinx.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>
#include <sphinxbase/err.h>

#include <string>
#include <vector>

namespace platform::audio_libraries {

struct Pulse {
  decltype(&pa_strerror) strerror;
  decltype(&pa_mainloop_new) mainloop_new;
  decltype(&pa_mainloop_get_api) mainloop_get_api;
  decltype(&pa_mainloop_prepare) mainloop_prepare;
  decltype(&pa_mainloop_poll) mainloop_poll;
  decltype(&pa_mainloop_dispatch) mainloop_dispatch;
  decltype(&pa_mainloop_free) mainloop_free;
  decltype(&pa_context_new) context_new;
  decltype(&pa_context_connect) context_connect;
  decltype(&pa_context_get_state) context_get_state;
  decltype(&pa_context_errno) context_errno;
  decltype(&pa_context_get_source_info_list) context_get_source_info_list;
  decltype(&pa_context_disconnect) context_disconnect;
  decltype(&pa_context_unref) context_unref;
  decltype(&pa_operation_unref) operation_unref;
  // libpulse-simple
  decltype(&pa_simple_new) simple_new;
  decltype(&pa_simple_read) simple_read;
  decltype(&pa_simple_write) simple_write;
  decltype(&pa_simple_drain) simple_drain;
  decltype(&pa_simple_free) simple_free;
};
// "libpulse.so.0" and "libpulse-simple.so.0". With `whyNot` nothing is logged: a failure
// is told there.
const Pulse* pulse(std::string* whyNot = nullptr);
// Whether libpulse is in the process already: loaded by an earlier call, or mapped by
// another library (this loads nothing).
bool pulseLoaded();

struct Espeak {
  decltype(&espeak_ng_InitializePath) ng_InitializePath;
  decltype(&espeak_ng_Initialize) ng_Initialize;
  decltype(&espeak_ng_InitializeOutput) ng_InitializeOutput;
  decltype(&espeak_ng_ClearErrorContext) ng_ClearErrorContext;
  decltype(&espeak_ng_GetStatusCodeMessage) ng_GetStatusCodeMessage;
  decltype(&espeak_ng_GetSampleRate) ng_GetSampleRate;
  decltype(&espeak_Info) Info;
  decltype(&espeak_SetSynthCallback) SetSynthCallback;
  decltype(&espeak_SetVoiceByName) SetVoiceByName;
  decltype(&espeak_GetCurrentVoice) GetCurrentVoice;
  decltype(&espeak_SetParameter) SetParameter;
  decltype(&espeak_Synth) Synth;
};
// "libespeak-ng.so.1" (which maps libpulse too, through its audio output library).
// `whyNot` as for pulse().
const Espeak* espeak(std::string* whyNot = nullptr);

struct PocketSphinx {
  decltype(&ps_args) args;
  decltype(&ps_init) init;
  decltype(&ps_start_utt) start_utt;
  decltype(&ps_process_raw) process_raw;
  decltype(&ps_get_hyp) get_hyp;
  decltype(&ps_end_utt) end_utt;
  decltype(&ps_free) free;
  // libsphinxbase
  decltype(&cmd_ln_init) config_init;
  decltype(&cmd_ln_free_r) config_free;
  decltype(&err_set_logfp) set_log_file;
};
// "libpocketsphinx.so.3" and "libsphinxbase.so.3".
const PocketSphinx* pocketSphinx();

// The sonames `pulse()`, `espeak()` or `pocketSphinx()` load ("pulse", "espeak",
// "pocketsphinx"): one, or two for a family of two libraries.
std::vector<std::string> sonames(const char* which);
// The sonames tried from now on (a child answering for its parent takes the parent's;
// tests show a missing library), and the cached result forgotten. Empty `first`
// restores the real ones.
void setSonames(const char* which, const char* first, const char* second = nullptr);

}  // namespace platform::audio_libraries
