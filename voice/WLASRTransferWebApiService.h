// The transfer-service recognizer: a WebSocket connection to the maker's transfer
// service, named by the device serial; an INIT frame, one SPEECHING frame with
// Base64 audio per PCM chunk, and STOP at the end, all compact JSON in binary
// messages. Results go to the caller's callback: 1002 as text to append (kind 2),
// 1003 as the final text (kind 3), and the end or failure of the connection
// without a final (kind 4). Exactly one result with the last flag set ends each
// voice input; a final is never followed by a kind 4.
//
// The audio source starts with the voice input and its chunks wait until the
// service has had its INIT for 0.5 s, so the first words are not lost. After STOP
// the final is awaited (with a time-out) before the connection closes. The
// connection's life-cycle is StreamingAsrConnection's, with one connection per input.
//
// Setting "transferService.address": a bare host[:port] (wss, port 29945, path
// "/ws/orva") or a whole "wss://" address; a "ws://" address is taken only for a
// loopback host. "?deviceSn=<device serial>" is appended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/json.h"
#include "voice/AsrSupport.h"
#include "voice/AudioAsrSuperService.h"
#include "voice/StreamingAsrConnection.h"

class WLASRTransferWebApiService : private StreamingAsrConnection::Protocol,
                                   public std::enable_shared_from_this<WLASRTransferWebApiService> {
 public:
  // (success, text, last, kind): kind 2 text to append, 3 final text, 4 failure or
  // connection ended without a final.
  using AudioResultBlock = std::function<void(bool success, const std::string& text, bool last, int64_t kind)>;
  static constexpr int64_t kKindAppend = 2;
  static constexpr int64_t kKindFinal = 3;
  static constexpr int64_t kKindEnded = 4;

  static WLASRTransferWebApiService& sharedWLASRTransferWebApiService();

  // The audio source: the device link's PCM when set, else the default audio input.
  bool byBluetooth = false;

  void beginAsrWithRecognitionLanguage(const std::string& language, AudioResultBlock Callback);
  void endAsr();

  // --- Frames and the address ----------------------------------------------------
  // "0000000000000000" and the serial, lower case.
  static std::string deviceSn(const std::string& serial);
  // By engine type: 5 "XFAIUI", 2 "XFWEBAPI", else "".
  static std::string getEngines(int engineType);
  static platform::json initFrame(int engineType, const std::string& deviceSn);
  static platform::json speechingFrame(int engineType, const std::string& deviceSn, std::span<const uint8_t> pcm);
  static platform::json stopFrame(int engineType, const std::string& deviceSn);
  // The connection's address from the setting's value; absent (error filled) for a
  // value that is no WebSocket address or a "ws" address of another host.
  static std::optional<std::string> address(const std::string& setting, const std::string& deviceSn,
                                            platform::Error* error);
  // A text message of the service: its status (1002 a partial text, 1003 the final)
  // and recognised text; absent for anything but a JSON object.
  struct Reply {
    std::optional<int64_t> status;
    std::string recognized;
  };
  static std::optional<Reply> replyOf(const std::string& text);

  static constexpr double kOpenTimeout = 60.0;
  static constexpr double kSourceDelay = 0.5;  // from INIT to the first SPEECHING
  static constexpr double kFinalTimeout = StreamingAsrConnection::kFinalTimeout;  // from STOP to the final
  static constexpr size_t kMaxPendingBytes = StreamingAsrConnection::kMaxPendingBytes;

  std::string recognizationLanguage() const;
  bool isStreaming() const;
  StreamingAsrConnection& connectionForTesting() { return *connection_; }
  void resetForTesting();

  WLASRTransferWebApiService();  // use the shared instance

 private:
  // StreamingAsrConnection::Protocol
  std::optional<platform::WebSocketRequest> request() override;
  void opened(StreamingAsrConnection::Sender& out) override;
  void audio(std::span<const uint8_t> pcm, StreamingAsrConnection::Sender& out) override;
  void end(bool forTheInput, StreamingAsrConnection::Sender& out) override;
  StreamingAsrConnection::Reply parse(const std::string& text) override;

  void send(const platform::json& frame, StreamingAsrConnection::Sender& out);

  std::shared_ptr<StreamingAsrConnection> connection_;
  AsrSupport::AudioSource source_;
  mutable std::mutex mutex_;  // guards the three below
  int engineType_ = 0;
  std::string deviceSn_;
  std::string recognizationLanguage_;
};

// The transfer service as a recognizer the coordinator can run: the device link's
// PCM for a mouse that sends its own audio, appended texts, and one final.
class WLASRTransferAsrService : public AudioAsrSuperService,
                                public std::enable_shared_from_this<WLASRTransferAsrService> {
 public:
  static WLASRTransferAsrService& sharedWLASRTransferAsrService();
  void beginAsrRecognition() override;
  void endAsrRecognition() override;
  void resetForTesting();
};
