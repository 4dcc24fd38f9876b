// The AIUI recognizer: a WebSocket connection whose address carries a SHA-256
// checksum of the API key, the time and the Base64 request parameters; the voice
// input's raw PCM goes out in binary frames of exactly 1280 bytes, the remainder
// and "--end--" at the end; "rpl", "apd" and final ("is_finish") results are
// reported to the delegate.
//
// Audio waits in a bounded buffer while no connection can take it (before the
// opening, during a change of connection) and goes out, in order, on the next one.
// At the 55th one-second tick the connection is ended with "--end--"; its final is
// awaited (with a time-out) while audio keeps buffering, then a new connection
// opens, so nothing is lost at a cut. An input that ends before its connection
// opens still sends what was spoken. Nothing is sent on a connection after its
// "--end--"; callbacks of any connection but the current one are ignored; after
// the end a failure, a close or a time-out without a final reports one empty final.
//
// Settings: "aiui.host", "aiui.appId", "aiui.apiKey". None of them, the checksum
// or the address is logged.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/runloop.h"
#include "platform/websocket/websocket.h"
#include "voice/AudioAsrSuperService.h"
#include "voice/WLAudioQueueCapture.h"

class WLAIUIWebApiAsrService : public AudioAsrSuperService,
                               public platform::WebSocketDelegate,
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
  static constexpr int kTicksPerConnection = 55;
  static constexpr double kOpenTimeout = 10.0;
  static constexpr double kFinalTimeout = 10.0;  // for the final after an "--end--"
  static constexpr size_t kMaxBufferBytes = 60 * 32000;  // one minute of audio
  static constexpr int kMaxReconnects = 3;  // closes in a row without a result while held

  // The current connection is open and takes audio.
  bool isConnected() const;
  void resetForTesting();

  // WebSocketDelegate, main queue.
  void webSocketDidOpen(platform::WebSocket& socket) override;
  void webSocketDidFail(platform::WebSocket& socket, const platform::Error& error) override;
  void webSocketDidClose(platform::WebSocket& socket, int code, const std::string& reason, bool wasClean) override;
  void webSocketDidReceiveText(platform::WebSocket& socket, const std::string& text) override;
  void webSocketDidReceiveBinary(platform::WebSocket& socket, const std::vector<uint8_t>& data) override;

  WLAIUIWebApiAsrService() = default;  // use the shared instance

 private:
  // Ending: "--end--" went out on the current connection; its final is awaited.
  enum class Link { None, Connecting, Streaming, Ending, Failed };

  void createTimer(uint64_t session);
  void timeSource(uint64_t session);
  void requestWebSocket(uint64_t session);
  void reconnectLater(uint64_t session);
  void startSource();
  void pcmDataWorkWithPcm(const std::vector<uint8_t>& pcm);
  void finalTimedOut(uint64_t session, uint64_t socketIdentity);
  void connectionEnded(platform::WebSocket& socket, bool failed);
  // With mutex_ held.
  void sendFramesLocked();
  void sendEndLocked(bool forTheInput);
  bool takeFinalLocked();  // true when the input's empty final is still to be reported
  bool isCurrentLocked(const platform::WebSocket& socket) const;
  void report(const std::string& text, AsrResultType type);

  mutable std::mutex mutex_;  // guards everything below; chunks arrive on the audio thread
  uint64_t session_ = 0;
  bool isEnd_ = true;
  Link link_ = Link::None;
  bool endForInput_ = false;    // the current connection's "--end--" was the input's end
  bool finalReported_ = false;  // the input's final went to the delegate
  bool droppedAudio_ = false;
  int reconnects_ = 0;
  int64_t timeIndex_ = 0;
  std::vector<uint8_t> buffer_;
  std::shared_ptr<AudioAsrSuperServiceDelegate> target_;  // the delegate of this input
  std::shared_ptr<platform::WebSocket> webSocket_;
  std::unique_ptr<WLAudioQueueCapture> audioQueueCapture_;
  platform::Token timer_;
  platform::Token finalTimer_;
};
