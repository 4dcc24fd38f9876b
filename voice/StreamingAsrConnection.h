// The life-cycle of a streaming recognizer's WebSocket connections, shared by the
// online dictation, AIUI and transfer-service recognizers. One voice input may use
// several connections: this class owns the current one, the audio waiting for it
// and the state machine, under one mutex; a recognizer supplies its Protocol (the
// address and signing, the frames, the end frame and the reading of replies) and
// its Policy (time-outs, cut, buffer cap, reconnection).
//
// Audio that no connection can take yet (before the opening, during a change of
// connection, during a retry) waits in a bounded buffer and goes out, in order, on
// the next connection, in slices of one main-queue task each. At the Policy's
// ticksPerConnection-th one-second tick a connection that has carried audio is
// ended with its end frame; its final is awaited (with the final time-out, when
// there is one) while audio keeps waiting, and the next connection takes the rest.
// Callbacks of any connection but the current one are closed and ignored. A close
// or failure while the key is held is retried within the Policy's bound; after the
// release a close, failure or time-out without a final ends the input with one
// empty final.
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

#include "platform/runloop.h"
#include "platform/websocket/websocket.h"
#include "voice/AudioAsrSuperService.h"

class StreamingAsrConnection : public platform::WebSocketDelegate,
                               public std::enable_shared_from_this<StreamingAsrConnection> {
 public:
  static constexpr int kTicksPerConnection = 55;
  static constexpr double kFinalTimeout = 10.0;
  static constexpr int kMaxReconnects = 3;
  static constexpr size_t kMaxPendingBytes = 60 * 32000;  // one minute of 16 kHz 16-bit audio
  // Queued audio goes out in slices of this many bytes, one main-queue task each, so
  // an opening never holds the main thread long.
  static constexpr size_t kDrainSliceBytes = 64 * 1024;

  struct Policy {
    double openTimeout = 60.0;
    bool requestOffMain = false;  // the address is made (and signed) on the global queue
    int ticksPerConnection = 0;   // 0: a connection is never cut
    double finalTimeout = 0;      // after an end frame; 0: the final is awaited without limit
    double startDelay = 0;        // from the opening to the first audio
    size_t maxPendingBytes = kMaxPendingBytes;
    bool keepFirstAudio = false;  // a full buffer refuses new audio rather than drop the oldest
    // Closes (and, with retryFailures, failures) in a row without a result while the
    // key is held that open a new connection, after firstRetryDelay doubling each time
    // (0: at once).
    int maxReconnects = 0;
    double firstRetryDelay = 0;
    bool retryFailures = false;
    // Giving up while the key is held ends the input's results at once.
    bool giveUpEndsInput = false;
  };

  // Hands frames to the current connection; only while the connection's mutex is held.
  class Sender {
   public:
    bool send(std::span<const uint8_t> bytes);
    bool send(std::string&& bytes);
    // An empty string with the storage of a frame already sent (see WebSocket).
    std::string spareBuffer();
    // No audio has gone out on this connection yet.
    bool firstAudio() const;

   private:
    friend class StreamingAsrConnection;
    explicit Sender(StreamingAsrConnection& owner) : owner_(owner) {}
    StreamingAsrConnection& owner_;
  };

  // One text message of the service, read.
  struct Reply {
    enum class Kind { Ignored, Failure, Report } kind = Kind::Ignored;
    std::string text;
    AsrResultType type = AsrResultTypeNone;
    bool last = false;  // the connection's final result
  };

  class Protocol {
   public:
    virtual ~Protocol() = default;
    // The next connection's request; absent (with the reason logged) when it cannot be
    // made. Called without the lock, on the main or the global queue.
    virtual std::optional<platform::WebSocketRequest> request() = 0;
    // With the mutex held: what goes out at the opening, one chunk of audio, and the
    // end frame (forTheInput: the key is up, so whatever the protocol holds goes too).
    virtual void opened(Sender&) {}
    virtual void audio(std::span<const uint8_t> pcm, Sender& out) = 0;
    virtual void end(bool forTheInput, Sender& out) = 0;
    // Audio the protocol keeps between frames (sent with the input's end frame), and
    // its dropping; with the mutex held.
    virtual bool holdsAudio() const { return false; }
    virtual void discardAudio() {}
    virtual Reply parse(const std::string& text) = 0;
    // Main queue, without the lock: the connection streams (after its first slice).
    virtual void streaming() {}
  };

  // What ends up reported for a voice input: a reply of the service, or the end of the
  // input without one.
  struct Result {
    enum class From { Service, Closed, Failed } from = From::Service;
    std::string text;
    AsrResultType type = AsrResultTypeNone;
  };
  using ResultSink = std::function<void(const Result&)>;
  // A sink that reports to a recognizer's delegate (the end of an input as an empty final).
  static ResultSink reportTo(std::shared_ptr<AudioAsrSuperServiceDelegate> delegate);

  // `protocol` outlives the connection.
  StreamingAsrConnection(Protocol& protocol, Policy policy);

  // A new voice input, whose results go to `sink` (on the main queue): the previous
  // input's connection is closed, the buffer emptied, the tick and the request start.
  void begin(ResultSink sink);
  // The key is up: the end frame goes out once everything waiting has, or the input
  // ends at once when there is no connection.
  void end();
  // Audio of the current input, from any thread; dropped after the end.
  void audio(std::span<const uint8_t> pcm);

  bool ended() const;
  // The current connection streams audio; or is open (streaming or awaiting a final).
  bool isStreaming() const;
  bool isOpen() const;
  // Frames handed to the current connection.
  size_t framesSent() const;
  const Policy& policy() const { return policy_; }
  void resetForTesting();

  // WebSocketDelegate, main queue.
  void webSocketDidOpen(platform::WebSocket& socket) override;
  void webSocketDidFail(platform::WebSocket& socket, const platform::Error& error) override;
  void webSocketDidClose(platform::WebSocket& socket, int code, const std::string& reason, bool wasClean) override;
  void webSocketDidReceiveText(platform::WebSocket& socket, const std::string& text) override;
  void webSocketDidReceiveBinary(platform::WebSocket& socket, const std::vector<uint8_t>& data) override;

 private:
  // Requesting: the request is being made. Starting: open, the audio waits for
  // startDelay. Ending: the end frame went out, the final is awaited. Waiting: a new
  // connection follows. Done: this input takes no more audio.
  enum class Link { None, Requesting, Connecting, Starting, Streaming, Ending, Waiting, Done };

  void tick(uint64_t session);
  void request(uint64_t session);
  void goLive(uint64_t session, uint64_t socket);
  void drain(uint64_t session, uint64_t socket);
  void finalTimedOut(uint64_t session, uint64_t socket);
  void connectionEnded(platform::WebSocket& socket, bool failed);
  void deliver(const ResultSink& sink, Result result);
  // With mutex_ held.
  bool isCurrentLocked(const platform::WebSocket& socket) const;
  bool somethingToSendLocked() const;
  void queueLocked(std::span<const uint8_t> pcm);
  void sendAudioLocked(std::span<const uint8_t> pcm);
  void sendEndLocked(bool forTheInput);
  void clearPendingLocked();
  // Schedules the next request of this input (after `delay`, at once when 0).
  void requestLaterLocked(double delay);
  // Marks the input's final reported; false when it already was.
  bool takeFinalLocked();
  Result endedResult(bool failed) const;

  Protocol& protocol_;
  const Policy policy_;

  mutable std::mutex mutex_;  // guards everything below; audio arrives on the audio thread
  uint64_t session_ = 0;
  bool isEnd_ = true;
  Link link_ = Link::None;
  bool carried_ = false;        // audio went out on the current connection
  bool endForInput_ = false;    // the current connection's end frame was the input's end
  bool finalReported_ = false;  // the input's final went to the sink
  bool droppedAudio_ = false;
  int reconnects_ = 0;
  int64_t timeIndex_ = 0;
  size_t framesSent_ = 0;
  std::deque<std::vector<uint8_t>> pending_;
  size_t pendingBytes_ = 0;
  ResultSink sink_;
  std::shared_ptr<platform::WebSocket> webSocket_;
  platform::Token timer_;
  platform::Token finalTimer_;
};
