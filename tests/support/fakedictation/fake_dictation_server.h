// A fake online dictation service: Beast WebSocket server on 127.0.0.1 with an
// ephemeral port (plain or TLS with a certificate it makes itself). It checks the
// signed address (a wrong signature or key gets 401), records every frame of every
// connection, answers from a script with partial, replacing and final results, and
// can fail in the ways the service does. In echo mode it checks nothing and sends
// every message back (a text "close:<code>" makes it close with that code): the
// peer of the WebSocket client's own tests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"

namespace fakedictation {

enum class Failure {
  None,
  NonZeroCode,        // answers the first frame with a non-zero code, then closes
  InvalidJson,        // answers the first frame with text that is not JSON, then goes on
  CloseWithoutFinal,  // closes on the last frame without a final result
  CloseAfterOpen,     // closes right after the opening handshake
  StallHandshake,     // reads the upgrade request and never answers
  LateFinal,          // holds the final result and the close until releaseHeld()
};

struct ConnectionScript {
  Failure failure = Failure::None;
  // (n, reply): the reply goes out after the n-th audio frame (1-based; status 0 and 1).
  std::vector<std::pair<size_t, std::string>> replies;
  // Text of the final result sent for the last frame (status 2), then the server closes.
  std::string finalText;
};

struct Frame {
  bool binary = false;
  std::string raw;
  platform::json json;  // null when the frame is not JSON
};

struct Connection {
  size_t index = 0;  // 0-based, in order of arrival
  std::string target;
  int rejectedStatus = 0;  // 401 when the signed address failed, 0 when accepted
  bool opened = false;
  bool closedByClient = false;
  bool closed = false;
  std::vector<Frame> frames;

  // The PCM of the frames' "audio" members, in order.
  std::vector<uint8_t> audio() const;
};

class FakeDictationServer {
 public:
  struct Options {
    bool tls = false;
    // Subject names of the TLS certificate (OpenSSL's subjectAltName form).
    std::string certificateNames = "IP:127.0.0.1,DNS:localhost";
    bool echo = false;
    std::string appId = "0a1b2c3d";
    std::string apiKey = "00112233445566778899aabbccddeeff";
    std::string apiSecret = "ffeeddccbbaa99887766554433221100";
  };

  explicit FakeDictationServer(Options options);
  FakeDictationServer() : FakeDictationServer(Options{}) {}
  ~FakeDictationServer();
  FakeDictationServer(const FakeDictationServer&) = delete;
  FakeDictationServer& operator=(const FakeDictationServer&) = delete;

  uint16_t port() const;
  std::string host() const;  // "127.0.0.1:<port>"
  const Options& options() const { return options_; }
  // PEM of the server's certificate (TLS only): point the client's CA file at it.
  std::filesystem::path certificateFile() const;

  // Scripts are taken one per accepted connection; when none is queued the default runs.
  void pushScript(ConnectionScript script);
  void setDefaultScript(ConnectionScript script);
  // Sends the held answers of LateFinal connections.
  void releaseHeld();

  std::vector<Connection> connections() const;
  size_t connectionCount() const;
  size_t openConnections() const;

  // A result message of the service.
  static std::string result(const std::string& text, const std::string& pgs, bool ls, int code = 0);

  struct Impl;

 private:
  Options options_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fakedictation
