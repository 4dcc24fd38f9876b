// A fake speech service: Beast WebSocket server on 127.0.0.1 with an ephemeral port
// (plain or TLS with a certificate it makes itself), speaking one of three
// protocols: the online dictation service (signed address, JSON frames with Base64
// audio, status 2 ends the audio), the AIUI service (checksum address, raw PCM
// binary frames, "--end--" ends the audio) or the transfer service (deviceSn in the
// address, INIT, SPEECHING and STOP frames). It checks the address (a wrong
// signature, checksum or key gets 401), records every frame of every connection,
// answers from a script with partial, replacing and final results, and can fail in
// the ways the services do. In echo mode it checks nothing and sends every message
// back (a text "close:<code>" makes it close with that code): the peer of the
// WebSocket client's own tests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"

namespace fakedictation {

enum class Protocol { Dictation, Aiui, Transfer };

enum class Failure {
  None,
  NonZeroCode,        // answers the first frame with a non-zero code, then closes
  InvalidJson,        // answers the first frame with text that is not JSON, then goes on
  CloseWithoutFinal,  // closes on the end of the audio without a final result
  CloseAfterOpen,     // closes right after the opening handshake
  StallHandshake,     // reads the upgrade request and never answers
  LateFinal,          // holds the final result and the close until releaseHeld()
  LateClose,          // holds at the end of the audio; releaseHeld() closes without a final
};

struct ConnectionScript {
  Failure failure = Failure::None;
  // (n, reply): the reply goes out after the n-th audio frame (1-based; dictation
  // status 0 and 1, AIUI binary PCM, transfer SPEECHING).
  std::vector<std::pair<size_t, std::string>> replies;
  // Text of the final result sent at the end of the audio (dictation status 2, AIUI
  // "--end--", transfer STOP), then the server closes.
  std::string finalText;
};

struct Frame {
  bool binary = false;
  std::string raw;
  platform::json json;  // null when the frame is not JSON
};

struct Connection {
  size_t index = 0;  // 0-based, in order of arrival
  Protocol protocol = Protocol::Dictation;
  std::string target;
  int rejectedStatus = 0;  // 401 when the signed address failed, 0 when accepted
  bool opened = false;
  bool closedByClient = false;
  bool closed = false;
  bool closeSent = false;  // the service sent its close frame
  std::vector<Frame> frames;
  // The address's query, percent-decoded; for AIUI also the decoded "param" JSON.
  std::map<std::string, std::string> query;
  platform::json params;

  // The PCM the client sent, in order: the frames' Base64 "audio" members
  // (dictation, transfer SPEECHING) or the binary frames but "--end--" (AIUI).
  std::vector<uint8_t> audio() const;
  // Index of the first AIUI "--end--" frame, or frames.size() when none came.
  size_t endMarker() const;
};

class FakeDictationServer {
 public:
  struct Options {
    bool tls = false;
    // Subject names of the TLS certificate (OpenSSL's subjectAltName form).
    std::string certificateNames = "IP:127.0.0.1,DNS:localhost";
    bool echo = false;
    Protocol protocol = Protocol::Dictation;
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
  // Sends the held answers of LateFinal connections and closes LateClose ones.
  void releaseHeld();

  std::vector<Connection> connections() const;
  size_t connectionCount() const;
  size_t openConnections() const;
  // Open connections the service has not begun to close itself: the ones whose
  // close, if any, must come from the client.
  size_t connectionsLeftToTheClient() const;
  // Frames of the last connection accepted; absent when there is none or it is closed.
  std::optional<size_t> framesOfOpenLastConnection() const;
  // PCM bytes received on the connections from index `first` on, as audio() counts
  // them, without copying the frames.
  size_t audioBytesFrom(size_t first) const;

  // A result message of the dictation service.
  static std::string result(const std::string& text, const std::string& pgs, bool ls, int code = 0);
  // A result message of the AIUI service ("action" "result").
  static std::string aiuiResult(const std::string& text, const std::string& pgs, bool isFinish, int code = 0);
  // A result message of the transfer service (1002 partial, 1003 final).
  static std::string transferResult(const std::string& text, int status);

  struct Impl;

 private:
  Options options_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fakedictation
