// WebSocket client on Boost.Beast ("ws" and "wss" through OpenSSL).
//
// Every connection runs on one shared network thread. Delegate callbacks are
// posted to the queue chosen with setDelegate (the main queue by default), never
// called inside the caller's stack. Each connection has an identity, so a delegate
// that replaces connections can recognise a callback from an old one. A connection
// that has not opened within its request's time-out (measured on the run loop's
// clock) reports a failure. After the first failure or close nothing more is
// reported.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/runloop.h"

namespace platform {

struct WebSocketUrl {
  bool secure = false;
  std::string host;       // without brackets or port
  std::string port;       // "80"/"443" when not given
  std::string authority;  // host[:port] as written, for the Host header
  std::string target;     // path and query, "/" at least

  // Absent for anything but ws:// and wss:// addresses with a host.
  static std::optional<WebSocketUrl> parse(std::string_view url);
};

struct WebSocketRequest {
  std::string url;
  double timeout = 60.0;  // seconds until the connection must be open
  std::string caFile;     // empty: the client's default CA file, else "tls.caFile", else the system's
};

enum class WebSocketState { Idle, Connecting, Open, Closing, Closed };

class WebSocket;

class WebSocketDelegate {
 public:
  virtual ~WebSocketDelegate() = default;
  virtual void webSocketDidOpen(WebSocket& socket) {}
  virtual void webSocketDidFail(WebSocket& socket, const Error& error) {}
  virtual void webSocketDidClose(WebSocket& socket, int code, const std::string& reason, bool wasClean) {}
  virtual void webSocketDidReceiveText(WebSocket& socket, const std::string& text) {}
  virtual void webSocketDidReceiveBinary(WebSocket& socket, const std::vector<uint8_t>& data) {}
};

class WebSocket : public std::enable_shared_from_this<WebSocket> {
 public:
  using Queue = std::function<void(Task)>;

  // Absent when the request's address is not a WebSocket address.
  static std::shared_ptr<WebSocket> make(WebSocketRequest request);
  // The largest message read: what the recognizers' replies need with room to spare.
  // A larger one fails the connection.
  static constexpr size_t kReadMessageMax = 1 << 20;
  ~WebSocket();

  uint64_t identity() const { return identity_; }
  const WebSocketRequest& request() const { return request_; }
  WebSocketState state() const { return state_.load(); }

  // The delegate is held weakly; callbacks run through `queue` (the main queue when empty).
  void setDelegate(std::weak_ptr<WebSocketDelegate> delegate, Queue queue = {});
  void open();
  // Queue one message; false (and nothing sent) when the connection is not open.
  // Safe from any thread; messages go out in the order of the calls.
  bool sendBinary(std::span<const uint8_t> data);
  // The same, taking the bytes over without a copy.
  bool sendBinary(std::string&& bytes);
  // An empty string with the storage of a message already sent, when there is one,
  // so a sender that builds each message in a string allocates none.
  std::string spareBuffer();
  bool sendText(std::string_view text);
  // Sends the close frame after the queued messages. While connecting it abandons
  // the attempt (reported as a close that was not clean).
  void close(int code = 1000, std::string reason = {});

  // CA file for "wss" requests that name none (tests point it at their own certificate).
  static void setDefaultCaFile(std::string path);
  static std::string defaultCaFile();

  // Whether the connected socket sends without Nagle's delay, as read back from it.
  bool noDelayForTesting() const;

  struct Impl;

 private:
  WebSocket(WebSocketRequest request, WebSocketUrl url);
  bool send(bool binary, std::string&& bytes);
  void startReading();  // network thread
  void flush();         // network thread
  WebSocketRequest request_;
  uint64_t identity_;
  std::atomic<WebSocketState> state_{WebSocketState::Idle};
  std::shared_ptr<Impl> impl_;
  friend struct Impl;
};

}  // namespace platform
