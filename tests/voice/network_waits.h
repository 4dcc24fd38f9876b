// Waits on the network events voice tests need, in place of fixed wall-clock pauses.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/runloop.h"
#include "platform/websocket/websocket.h"
#include "tests/support/fakedictation/fake_dictation_server.h"
#include "voice/WLiFlyWebApiAsrService.h"

namespace networkwait {

// The path of the round trip's connection; the fake services refuse it with 404.
inline constexpr const char* kRoundTripPath = "/--round-trip--";

// A round trip through the client's one network thread to the service at `host`
// ("127.0.0.1:<port>"): a WebSocket the service refuses (or, in echo mode, opens).
// Once its end is delivered on the main queue, the network thread has handled what
// it had taken before: what had arrived on earlier connections (messages, closes)
// has been delivered on the main queue first, and every connection asked for before
// has reached the service, which records connections in order of arrival, ahead of
// this one. The service takes one of its queued scripts (or its default) for it,
// which must answer the handshake. False after 10 s.
inline bool roundTrip(const std::string& host, bool tls) {
  struct Probe : platform::WebSocketDelegate {
    bool done = false;
    void webSocketDidOpen(platform::WebSocket& socket) override {
      done = true;
      socket.close();
    }
    void webSocketDidFail(platform::WebSocket&, const platform::Error&) override { done = true; }
    void webSocketDidClose(platform::WebSocket&, int, const std::string&, bool) override { done = true; }
  };
  auto probe = std::make_shared<Probe>();
  auto socket = platform::WebSocket::make({std::string(tls ? "wss://" : "ws://") + host + kRoundTripPath, 10.0, ""});
  if (!socket) return false;
  socket->setDelegate(probe);
  socket->open();
  return platform::RunLoop::main().runUntil([&] { return probe->done; }, 10.0);
}
inline bool roundTrip(const fakedictation::FakeDictationServer& server) {
  return roundTrip(server.host(), server.options().tls);
}

// The connections the service accepted but round trips.
inline std::vector<fakedictation::Connection> served(const fakedictation::FakeDictationServer& server) {
  std::vector<fakedictation::Connection> out;
  for (auto& c : server.connections())
    if (c.target != kRoundTripPath) out.push_back(std::move(c));
  return out;
}

// The dictation service has received every frame the recognizer handed its
// current connection, or that connection is gone.
inline bool dictationCaughtUp(const fakedictation::FakeDictationServer& server,
                              const WLiFlyWebApiAsrService& recognizer) {
  const auto received = server.framesOfOpenLastConnection();
  return !received || *received >= recognizer.framesSent() || !recognizer.isConnected();
}

// The audio a recognizer took while its input was held: whole buffers of the
// scripted microphone and what the test handed it from the device link. A
// recognizer that streams sends all of it but less than one frame, so
// "the service has it" is the event a step of virtual time waits for.
class HeldAudio {
 public:
  explicit HeldAudio(size_t bufferBytes) : bufferBytes_(bufferBytes) {}
  // The input starts with the service at `connections` and the microphone at `buffers`.
  void begin(size_t connections, size_t buffers) {
    first_ = connections;
    from_ = to_ = buffers;
    device_ = 0;
    held_ = true;
  }
  void end(size_t buffers) {
    if (!held_) return;
    to_ = buffers;
    held_ = false;
  }
  void fromDevice(size_t bytes) {
    if (held_) device_ += bytes;
  }
  // Counts again from connection `index` on: audio sent on a connection that
  // failed before the service read it is lost, so the earlier count is void.
  void restartAt(size_t index, size_t buffers) {
    first_ = index;
    from_ = to_ = buffers;
    device_ = 0;
  }
  size_t bytes(size_t buffers) const { return ((held_ ? buffers : to_) - from_) * bufferBytes_ + device_; }
  size_t firstConnection() const { return first_; }

 private:
  size_t bufferBytes_;
  size_t first_ = 0;
  size_t from_ = 0, to_ = 0;
  size_t device_ = 0;
  bool held_ = false;
};

}  // namespace networkwait
