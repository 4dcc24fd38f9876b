// The AIUI recognizer: a WebSocket connection whose address carries a SHA-256
// checksum of the API key, the time and the Base64 request parameters; the voice
// input's raw PCM goes out in binary frames of exactly 1280 bytes, the remainder
// and "--end--" at the end; "rpl", "apd" and final ("is_finish") results are
// reported to the delegate.
//
// The connections' life-cycle is StreamingAsrConnection's: at the 55th one-second
// tick the connection is ended with "--end--" and its final awaited (with a
// time-out) while audio keeps waiting, so nothing is lost at a cut. A close while
// the key is held opens a new connection (a few times in a row at most); a failure
// ends the input's streaming.
//
// Settings: "aiui.host", "aiui.appId", "aiui.apiKey". None of them, the checksum
// or the address is logged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/json.h"
#include "voice/AsrSupport.h"
#include "voice/AudioAsrSuperService.h"
#include "voice/StreamingAsrConnection.h"

class WLAIUIWebApiAsrService : public AudioAsrSuperService,
                               private StreamingAsrConnection::Protocol,
                               public std::enable_shared_from_this<WLAIUIWebApiAsrService> {
 public:
  static WLAIUIWebApiAsrService& sharedWLAIUIWebApiAsrService();

  void beginAsrRecognition() override;
  void endAsrRecognition() override;

  // --- The address and the results ---------------------------------------------
  // The serial without "-", "0"-padded in front to 32 characters.
  static std::string getAuthId(const std::string& serial);
  static platform::json requestParameters(const std::string& scene, const std::string& authId, bool ptt);
  // Base64 of the parameters' pretty-printed JSON.
  static std::string paramText(const platform::json& parameters);
  // Lower-case hex SHA-256 of the API key, curtime and param, in that order.
  static std::string checksum(const std::string& apiKey, const std::string& curtime, const std::string& param);
  // "wss://<host>/v1/aiui?appid=...&checksum=...&curtime=...&param=...&signtype=sha256",
  // percent-encoded with the characters a URL query allows.
  static std::string address(const std::string& host, const std::string& appId, const std::string& apiKey,
                             const std::string& curtime, const std::string& param);

  struct Result {
    enum class Kind { Report, Failure, Ignored } kind = Kind::Ignored;
    std::string text;
    AsrResultType type = AsrResultTypeNone;
    bool finish = false;
  };
  // Failure: a non-zero "code"; Ignored: an action other than "result".
  static Result getCompleteResultFromDic(const std::optional<platform::json>& message);

  static constexpr size_t kFrameBytes = 1280;
  static constexpr const char* kEndMarker = "--end--";
  static constexpr int kTicksPerConnection = StreamingAsrConnection::kTicksPerConnection;
  static constexpr double kOpenTimeout = 10.0;
  static constexpr double kFinalTimeout = StreamingAsrConnection::kFinalTimeout;  // after an "--end--"
  static constexpr size_t kMaxBufferBytes = StreamingAsrConnection::kMaxPendingBytes;
  static constexpr int kMaxReconnects = StreamingAsrConnection::kMaxReconnects;  // closes in a row without a result

  // The current connection is open and takes audio.
  bool isConnected() const;
  StreamingAsrConnection& connectionForTesting() { return *connection_; }
  void resetForTesting();

  WLAIUIWebApiAsrService();  // use the shared instance

 private:
  // StreamingAsrConnection::Protocol
  std::optional<platform::WebSocketRequest> request() override;
  void audio(std::span<const uint8_t> pcm, StreamingAsrConnection::Sender& out) override;
  void end(bool forTheInput, StreamingAsrConnection::Sender& out) override;
  bool holdsAudio() const override { return !frame_.empty(); }
  void discardAudio() override { frame_.clear(); }
  StreamingAsrConnection::Reply parse(const std::string& text) override;

  void startSource();
  void pcmDataWorkWithPcm(const std::vector<uint8_t>& pcm);

  std::shared_ptr<StreamingAsrConnection> connection_;
  AsrSupport::AudioSource source_;
  // The start of the next frame (less than kFrameBytes), kept across a cut; guarded
  // by the connection's mutex (only its Protocol calls touch it).
  std::vector<uint8_t> frame_;
};
