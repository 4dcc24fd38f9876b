// The online dictation recognizer: a signed WebSocket connection to the dictation
// service, the voice input's PCM streamed as JSON frames with Base64 audio, and
// the partial, confirmed and final texts reported to the delegate. A one-second
// tick ends a connection at its 55th tick with a last frame; once the service has
// answered with its final result, the next connection opens.
//
// The connections' life-cycle is StreamingAsrConnection's: audio waits while no
// connection can take it, a failed connection is retried a few times with a growing
// pause while the key is held, and after the end a close or failure without a final
// still reports an empty final so the voice input ends.
//
// Settings: "dictation.host", "dictation.appId", "dictation.apiKey",
// "dictation.apiSecret". None of them, the signed address or dictated text is logged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/json.h"
#include "voice/AsrSupport.h"
#include "voice/AudioAsrSuperService.h"
#include "voice/StreamingAsrConnection.h"

class WLiFlyWebApiAsrService : public AudioAsrSuperService,
                               private StreamingAsrConnection::Protocol,
                               public std::enable_shared_from_this<WLiFlyWebApiAsrService> {
 public:
  using PcmConsumer = AsrSupport::PcmConsumer;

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

  static constexpr int kTicksPerConnection = StreamingAsrConnection::kTicksPerConnection;
  static constexpr int kMaxRetries = StreamingAsrConnection::kMaxReconnects;
  static constexpr double kFirstRetryDelay = 0.5;
  static constexpr size_t kMaxPendingBytes = StreamingAsrConnection::kMaxPendingBytes;
  static constexpr double kOpenTimeout = 60.0;
  static constexpr size_t kDrainSliceBytes = StreamingAsrConnection::kDrainSliceBytes;

  std::string recognizationLanguage() const;
  // The current connection is open.
  bool isConnected() const;
  // Frames handed to the current connection (tests wait for the service to have
  // received them).
  size_t framesSent() const;
  StreamingAsrConnection& connectionForTesting() { return *connection_; }
  void resetForTesting();

  WLiFlyWebApiAsrService();  // use the shared instance

 private:
  // StreamingAsrConnection::Protocol
  std::optional<platform::WebSocketRequest> request() override;
  void audio(std::span<const uint8_t> pcm, StreamingAsrConnection::Sender& out) override;
  void end(bool forTheInput, StreamingAsrConnection::Sender& out) override;
  StreamingAsrConnection::Reply parse(const std::string& text) override;
  void streaming() override;

  void startSource();
  void pcmDataWorkWithPcm(std::span<const uint8_t> pcm);

  std::shared_ptr<StreamingAsrConnection> connection_;
  AsrSupport::AudioSource source_;
  mutable std::mutex mutex_;  // guards the two below
  std::string recognizationLanguage_;
  std::string appId_;  // of the current connection's address
};
