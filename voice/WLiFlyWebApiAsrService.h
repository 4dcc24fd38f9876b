// The online dictation recognizer: a signed WebSocket connection to the dictation
// service, the voice input's PCM streamed as JSON frames with Base64 audio, and
// the partial, confirmed and final texts reported to the delegate. A one-second
// tick ends a connection at its 55th tick with a last frame; once the service has
// answered with its final result and closed, the next connection opens.
//
// Audio that arrives while no connection can take it (before the opening, during
// the change of connection, during a retry) is kept and sent, in order, on the next
// connection. Callbacks of any connection but the current one are closed and
// ignored. A failed connection is retried a few times with a growing pause while
// the key is held; after the end, a close or failure without a final result still
// reports an empty final so the voice input ends.
//
// Settings: "dictation.host", "dictation.appId", "dictation.apiKey",
// "dictation.apiSecret". None of them, the signed address or dictated text is logged.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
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

class WLiFlyWebApiAsrService : public AudioAsrSuperService,
                               public platform::WebSocketDelegate,
                               public std::enable_shared_from_this<WLiFlyWebApiAsrService> {
 public:
  using PcmConsumer = std::function<void(const std::vector<uint8_t>& pcm, bool theLastPcmPack)>;

  static WLiFlyWebApiAsrService& sharedWLiFlyWebApiAsrService();

  void beginAsrRecognition() override;
  void endAsrRecognition() override;

  // How the device link's PCM consumer is installed (replacing the previous one);
  // empty restores the device link's packet demultiplexer.
  static void setDevicePcmInstaller(std::function<void(PcmConsumer)> installer);

  // --- Frames and the signed address --------------------------------------------
  struct LanguageParameters {
    std::string language, accent, rlang;
  };
  static LanguageParameters languageParameters(const std::string& speechLanguage);
  static platform::json firstFrame(const std::string& appId, const std::string& speechLanguage, bool ptt,
                                   std::span<const uint8_t> pcm);
  static platform::json centerFrame(std::span<const uint8_t> pcm);
  // The compact text of centerFrame(pcm), written without building the value (the
  // per-packet path); frames go out as compact JSON.
  static std::string centerFrameText(std::span<const uint8_t> pcm);
  // The same text in `text`, whose storage is reused.
  static void centerFrameText(std::span<const uint8_t> pcm, std::string& text);
  static platform::json lastFrame();
  // "wss://<host>/v2/iat?authorization=...&date=...&host=<host>", percent-encoded
  // with the characters a URL query allows.
  static std::string signedAddress(const std::string& host, const std::string& apiKey, const std::string& apiSecret,
                                   const std::string& date);
  // The text and kind of one result message; absent when nothing is to be reported
  // (a non-zero code). `last` is set for a result with "ls" true.
  struct Result {
    std::string text;
    AsrResultType type = AsrResultTypeNone;
    bool last = false;
  };
  static std::optional<Result> resultOf(const std::optional<platform::json>& message);

  static constexpr int kTicksPerConnection = 55;
  static constexpr int kMaxRetries = 3;
  static constexpr double kFirstRetryDelay = 0.5;
  static constexpr size_t kMaxPendingBytes = 60 * 32000;  // one minute of audio
  static constexpr double kOpenTimeout = 60.0;
  // Audio queued while no connection could take it goes out in slices of this many
  // bytes, one main-queue task each, so the opening never holds the main thread long.
  static constexpr size_t kDrainSliceBytes = 64 * 1024;

  std::string recognizationLanguage() const;
  // The current connection is open.
  bool isConnected() const;
  // Frames handed to the current connection (tests wait for the service to have
  // received them).
  size_t framesSent() const;
  void resetForTesting();

  // WebSocketDelegate, main queue.
  void webSocketDidOpen(platform::WebSocket& socket) override;
  void webSocketDidFail(platform::WebSocket& socket, const platform::Error& error) override;
  void webSocketDidClose(platform::WebSocket& socket, int code, const std::string& reason, bool wasClean) override;
  void webSocketDidReceiveText(platform::WebSocket& socket, const std::string& text) override;
  void webSocketDidReceiveBinary(platform::WebSocket& socket, const std::vector<uint8_t>& data) override;

  WLiFlyWebApiAsrService() = default;  // use the shared instance

 private:
  enum class Link { None, Connecting, Streaming, Finishing, Waiting, GaveUp };
  enum class Source { Device, Microphone };

  void createTimer(uint64_t session);
  void timeSource(uint64_t session);
  void requestWebSocket(uint64_t session);
  void pcmDataWorkWithPcm(std::span<const uint8_t> pcm);
  void startSource();
  // With mutex_ held.
  void sendFrameLocked(const platform::json& frame);
  void sendAudioLocked(std::span<const uint8_t> pcm);
  void sendLastLocked();
  // Sends the next slice of the queued audio on the current connection of `session`;
  // once nothing is queued, ends it when the key is up. Main queue.
  void drainPending(uint64_t session, uint64_t socket);
  void connectionEnded(platform::WebSocket& socket, bool failed);
  void scheduleRetryLocked();
  void report(const std::string& text, AsrResultType type);
  bool isCurrent(const platform::WebSocket& socket) const;

  mutable std::mutex mutex_;  // guards everything below; chunks arrive on the audio thread
  uint64_t session_ = 0;
  bool isEnd_ = true;
  Link link_ = Link::None;
  int64_t status_ = 0;  // 0 until the current connection's first frame went out
  int64_t timeIndex_ = 0;
  int retries_ = 0;
  bool gotFinal_ = false;       // the current connection delivered its "ls" result
  bool lastForEnd_ = false;     // the current connection's last frame was the end's
  bool finalReported_ = false;  // the voice input's final went to the delegate
  bool droppedAudio_ = false;
  size_t framesSent_ = 0;
  std::shared_ptr<platform::WebSocket> webSocket_;
  std::deque<std::vector<uint8_t>> pending_;
  size_t pendingBytes_ = 0;
  std::unique_ptr<WLAudioQueueCapture> audioQueueCapture_;
  std::optional<Source> source_;
  std::string recognizationLanguage_;
  std::string appId_;
  platform::Token timer_;
};
