// Audio input from the sound server: PulseAudio, or PipeWire's PulseAudio server.
//
// Each queue or tap records the default source on a reader thread of its own
// (16 kHz mono; signed 16-bit for queues, float for taps) and hands every filled
// buffer to its handler there. start() connects and fails at once, with the server's
// error, when there is no server or no source; a server that goes away mid-capture
// ends the capture with a logged error. stop() may be called from any thread, the
// handler's own included; after dispose() returns no handler call is running or follows.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/audio/audio_input.h"

namespace platform {

class PulseAudioInputBackend : public AudioInputBackend {
 public:
  std::unique_ptr<AudioInputQueue> makeQueue(size_t bufferBytes, AudioInputQueue::BufferHandler handler,
                                             Error* error = nullptr) override;
  std::unique_ptr<AudioEngineTap> installTap(size_t bufferFrames, AudioEngineTap::FrameHandler handler,
                                             Error* error = nullptr) override;
  // Authorized when the server answers and offers at least one capture source (a
  // sink's monitor does not count), Denied otherwise.
  AudioAuthorization authorization() const override;

  struct ServerInfo {
    bool reachable = false;
    int captureSources = 0;
    std::string error;  // why the server did not answer
  };
  // Asks the server for its sources, waiting at most `timeout`.
  static ServerInfo probe(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
};

// The program's choice at start: the sound server's backend, with the microphone
// permission answering whether a capture source exists. The server is asked on a
// thread of its own; what it found is logged once and given to `answered` there, so
// speech output needs no second probe.
void installSystemAudioInput(std::function<void(const PulseAudioInputBackend::ServerInfo&)> answered = {});

}  // namespace platform
