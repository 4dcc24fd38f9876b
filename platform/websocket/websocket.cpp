#include "platform/text.h"
#include "platform/websocket/websocket.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/settings.h"

namespace platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = boost::beast::websocket;
using tcp = asio::ip::tcp;

namespace {

std::atomic<uint64_t> gNextIdentity{1};
std::mutex gCaMutex;
std::string gDefaultCaFile;

// The one network thread every connection runs on; made on first use, never destroyed.
class NetworkThread {
 public:
  static NetworkThread& shared() {
    static NetworkThread* thread = new NetworkThread();
    return *thread;
  }
  asio::io_context& context() { return context_; }

 private:
  NetworkThread() : guard_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {
    thread_.detach();
  }
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
};

bool isIpAddress(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

std::optional<WebSocketUrl> WebSocketUrl::parse(std::string_view url) {
  WebSocketUrl out;
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  const std::string scheme = asciiLower(url.substr(0, schemeEnd));
  if (scheme == "wss") out.secure = true;
  else if (scheme != "ws") return std::nullopt;
  std::string_view rest = url.substr(schemeEnd + 3);
  const auto pathStart = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, pathStart);
  std::string_view target = pathStart == std::string_view::npos ? std::string_view("/") : rest.substr(pathStart);
  if (const auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  for (char c : authority)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') return std::nullopt;
  for (char c : target)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return std::nullopt;
  out.authority = std::string(authority);
  std::string_view hostPart = authority;
  std::string_view portPart;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    hostPart = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portPart = after.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    hostPart = authority.substr(0, colon);
    portPart = authority.substr(colon + 1);
  }
  if (hostPart.empty()) return std::nullopt;
  if (!portPart.empty()) {
    if (portPart.size() > 5) return std::nullopt;
    for (char c : portPart)
      if (c < '0' || c > '9') return std::nullopt;
    if (std::stoi(std::string(portPart)) > 65535) return std::nullopt;
  }
  out.host = std::string(hostPart);
  out.port = portPart.empty() ? (out.secure ? "443" : "80") : std::string(portPart);
  out.target = target.empty() ? "/" : std::string(target);
  if (out.target.front() == '?') out.target = "/" + out.target;
  return out;
}

struct WebSocket::Impl {
  using Plain = ws::stream<beast::tcp_stream>;
  using Tls = ws::stream<beast::ssl_stream<beast::tcp_stream>>;

  explicit Impl(WebSocketUrl u) : url(std::move(u)), resolver(NetworkThread::shared().context()) {}

  WebSocketUrl url;
  std::mutex delegateMutex;  // guards delegate and queue
  std::weak_ptr<WebSocketDelegate> delegate;
  Queue queue;

  // Network thread only from here on.
  tcp::resolver resolver;
  std::unique_ptr<asio::ssl::context> sslContext;
  std::unique_ptr<Plain> plain;
  std::unique_ptr<Tls> tls;
  beast::flat_buffer readBuffer;
  using Message = std::pair<bool, std::string>;  // (binary, bytes)
  std::deque<Message> outbox;
  bool writing = false;
  bool closeRequested = false;
  ws::close_reason closeReason;
  bool finished = false;  // a failure or close was reported
  Token openTimer;        // main run loop; touched under delegateMutex

  // Messages from the senders' threads, taken over by the network thread in order.
  // While `pulling` is set the network thread takes them before it goes idle, so a
  // sender posts (and wakes it) only when it is idle.
  std::mutex sendMutex;  // guards incoming, pulling and spares
  std::deque<Message> incoming;
  bool pulling = false;
  // The storage of sent messages, for spareBuffer.
  static constexpr size_t kMaxSpares = 4;
  static constexpr size_t kMaxSpareBytes = 64 * 1024;
  std::vector<std::string> spares;

  // Network thread: keeps the storage of a message that went out.
  void recycle(std::string bytes) {
    if (bytes.capacity() > kMaxSpareBytes) return;
    std::lock_guard<std::mutex> lock(sendMutex);
    if (spares.size() < kMaxSpares) spares.push_back(std::move(bytes));
  }

  // Network thread: moves what was sent into the outbox; clears `pulling` when
  // nothing was there.
  void pull() {
    std::lock_guard<std::mutex> lock(sendMutex);
    if (incoming.empty()) {
      pulling = false;
      return;
    }
    for (auto& m : incoming) outbox.push_back(std::move(m));
    incoming.clear();
  }

  template <class F>
  void withStream(F&& f) {
    if (tls) f(*tls);
    else if (plain) f(*plain);
  }
  std::atomic<bool> noDelay{false};  // read back from the socket once connected
  beast::tcp_stream& lowest() { return tls ? beast::get_lowest_layer(*tls) : beast::get_lowest_layer(*plain); }
};

namespace {

void deliver(const std::shared_ptr<WebSocket>& self, WebSocket::Impl& impl,
             std::function<void(WebSocketDelegate&, WebSocket&)> call) {
  std::weak_ptr<WebSocketDelegate> delegate;
  WebSocket::Queue queue;
  {
    std::lock_guard<std::mutex> lock(impl.delegateMutex);
    delegate = impl.delegate;
    queue = impl.queue;
  }
  Task task = [self, delegate, call = std::move(call)] {
    if (auto d = delegate.lock()) call(*d, *self);
  };
  if (queue) queue(std::move(task));
  else MainQueue::post(std::move(task));
}

}  // namespace

std::shared_ptr<WebSocket> WebSocket::make(WebSocketRequest request) {
  auto url = WebSocketUrl::parse(request.url);
  if (!url) return nullptr;
  return std::shared_ptr<WebSocket>(new WebSocket(std::move(request), std::move(*url)));
}

WebSocket::WebSocket(WebSocketRequest request, WebSocketUrl url)
    : request_(std::move(request)), identity_(gNextIdentity++), impl_(std::make_shared<Impl>(std::move(url))) {}

WebSocket::~WebSocket() {
  Token timer;
  {
    std::lock_guard<std::mutex> lock(impl_->delegateMutex);
    timer = impl_->openTimer;
  }
  if (timer) RunLoop::main().cancel(timer);
}

void WebSocket::setDefaultCaFile(std::string path) {
  std::lock_guard<std::mutex> lock(gCaMutex);
  gDefaultCaFile = std::move(path);
}

std::string WebSocket::defaultCaFile() {
  std::lock_guard<std::mutex> lock(gCaMutex);
  return gDefaultCaFile;
}

void WebSocket::setDelegate(std::weak_ptr<WebSocketDelegate> delegate, Queue queue) {
  std::lock_guard<std::mutex> lock(impl_->delegateMutex);
  impl_->delegate = std::move(delegate);
  impl_->queue = std::move(queue);
}

namespace {

struct Ops {
  // Reports the end once: a failure or a close.
  static void finishWithFailure(const std::shared_ptr<WebSocket>& self, WebSocket::Impl& impl,
                                std::atomic<WebSocketState>& state, Error error) {
    if (impl.finished) return;
    impl.finished = true;
    state = WebSocketState::Closed;
    deliver(self, impl, [error](WebSocketDelegate& d, WebSocket& s) { d.webSocketDidFail(s, error); });
  }
  static void finishWithClose(const std::shared_ptr<WebSocket>& self, WebSocket::Impl& impl,
                              std::atomic<WebSocketState>& state, int code, std::string reason, bool clean) {
    if (impl.finished) return;
    impl.finished = true;
    state = WebSocketState::Closed;
    deliver(self, impl, [code, reason, clean](WebSocketDelegate& d, WebSocket& s) {
      d.webSocketDidClose(s, code, reason, clean);
    });
  }
  static void shutdown(WebSocket::Impl& impl) {
    boost::system::error_code ec;
    impl.resolver.cancel();
    if (impl.plain || impl.tls) impl.lowest().socket().close(ec);
  }
};

}  // namespace

void WebSocket::open() {
  WebSocketState expected = WebSocketState::Idle;
  if (!state_.compare_exchange_strong(expected, WebSocketState::Connecting)) return;
  auto self = shared_from_this();
  auto impl = impl_;
  std::string caFile = request_.caFile.empty() ? defaultCaFile() : request_.caFile;
  // The same private CA as the HTTP client (a TLS-inspecting proxy, a self-hosted service).
  if (caFile.empty()) caFile = Settings::shared().string("tls.caFile").value_or("");

  // The open time-out runs on the main run loop, so it moves with virtual time.
  std::weak_ptr<WebSocket> weak = self;
  const Token timer = RunLoop::main().postAfter(request_.timeout, [weak] {
    auto s = weak.lock();
    if (!s) return;
    auto im = s->impl_;
    asio::post(NetworkThread::shared().context(), [s, im] {
      if (s->state() != WebSocketState::Connecting || im->finished) return;
      Ops::shutdown(*im);
      Ops::finishWithFailure(s, *im, s->state_, Error{"WebSocket", 2, "the connection did not open in time"});
    });
  });
  {
    std::lock_guard<std::mutex> lock(impl->delegateMutex);
    impl->openTimer = timer;
  }

  asio::post(NetworkThread::shared().context(), [self, impl, caFile] {
    auto& ctx = NetworkThread::shared().context();
    if (self->state() != WebSocketState::Connecting) return;
    if (impl->url.secure) {
      impl->sslContext = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
      impl->sslContext->set_verify_mode(asio::ssl::verify_peer);
      boost::system::error_code ec;
      impl->sslContext->set_default_verify_paths(ec);
      if (!caFile.empty()) impl->sslContext->load_verify_file(caFile, ec);
      impl->tls = std::make_unique<Impl::Tls>(ctx, *impl->sslContext);
      SSL* ssl = impl->tls->next_layer().native_handle();
      X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
      if (isIpAddress(impl->url.host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, impl->url.host.c_str());
      } else {
        SSL_set_tlsext_host_name(ssl, impl->url.host.c_str());
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(param, impl->url.host.c_str(), 0);
      }
    } else {
      impl->plain = std::make_unique<Impl::Plain>(ctx);
    }
    auto fail = [self, impl](const char* what, const boost::system::error_code& ec) {
      Ops::shutdown(*impl);
      Ops::finishWithFailure(self, *impl, self->state_,
                             Error{"WebSocket", ec.value() ? ec.value() : 1, std::string(what) + ": " + ec.message()});
    };
    auto opened = [self, impl, fail](const boost::system::error_code& ec) {
      if (impl->finished || self->state() != WebSocketState::Connecting) return;
      if (ec) return fail("handshake", ec);
      self->state_ = WebSocketState::Open;
      Token t;
      {
        std::lock_guard<std::mutex> lock(impl->delegateMutex);
        t = impl->openTimer;
        impl->openTimer = {};
      }
      if (t) RunLoop::main().cancel(t);
      deliver(self, *impl, [](WebSocketDelegate& d, WebSocket& s) { d.webSocketDidOpen(s); });
      self->startReading();
      self->flush();
    };
    impl->resolver.async_resolve(
        impl->url.host, impl->url.port,
        [self, impl, fail, opened](const boost::system::error_code& ec, tcp::resolver::results_type results) {
          if (impl->finished || self->state() != WebSocketState::Connecting) return;
          if (ec) return fail("resolve", ec);
          impl->lowest().async_connect(results, [self, impl, fail, opened](const boost::system::error_code& ec,
                                                                           const tcp::endpoint&) {
            if (impl->finished || self->state() != WebSocketState::Connecting) return;
            if (ec) return fail("connect", ec);
            // Speech frames are small and each is wanted at once: no Nagle delay.
            boost::system::error_code optionError;
            auto& socket = impl->lowest().socket();
            socket.set_option(tcp::no_delay(true), optionError);
            tcp::no_delay set;
            if (!optionError) socket.get_option(set, optionError);
            impl->noDelay = !optionError && set.value();
            auto handshake = [self, impl, opened] {
              impl->withStream([&](auto& stream) {
                stream.set_option(ws::stream_base::timeout{ws::stream_base::none(), ws::stream_base::none(), false});
                // Each message is copied into a task on the delegate's queue: a larger one
                // fails the connection rather than holding memory.
                stream.read_message_max(WebSocket::kReadMessageMax);
                stream.async_handshake(impl->url.authority, impl->url.target, opened);
              });
            };
            if (impl->tls) {
              impl->tls->next_layer().async_handshake(
                  asio::ssl::stream_base::client, [self, impl, fail, handshake](const boost::system::error_code& ec) {
                    if (impl->finished || self->state() != WebSocketState::Connecting) return;
                    if (ec) return fail("TLS", ec);
                    handshake();
                  });
            } else {
              handshake();
            }
          });
        });
  });
}

void WebSocket::startReading() {
  auto self = shared_from_this();
  auto impl = impl_;
  impl->withStream([&](auto& stream) {
    stream.async_read(impl->readBuffer, [self, impl](const boost::system::error_code& ec, size_t) {
      if (impl->finished) return;
      if (ec) {
        if (ec == ws::error::closed) {
          int code = 1005;
          std::string reason;
          impl->withStream([&](auto& s) {
            code = s.reason().code;
            reason = std::string(s.reason().reason.data(), s.reason().reason.size());
          });
          Ops::shutdown(*impl);
          return Ops::finishWithClose(self, *impl, self->state_, code, reason, true);
        }
        // Our own close reports itself when its handshake ends.
        if (self->state() == WebSocketState::Closing) return;
        Ops::shutdown(*impl);
        const std::string why = ec == ws::error::message_too_big
                                    ? "a message larger than " + std::to_string(WebSocket::kReadMessageMax) + " bytes"
                                    : ec.message();
        return Ops::finishWithFailure(self, *impl, self->state_, Error{"WebSocket", ec.value(), why});
      }
      bool text = false;
      impl->withStream([&](auto& s) { text = s.got_text(); });
      const auto data = impl->readBuffer.data();
      const auto* bytes = static_cast<const uint8_t*>(data.data());
      if (text) {
        std::string message(reinterpret_cast<const char*>(bytes), data.size());
        deliver(self, *impl, [message](WebSocketDelegate& d, WebSocket& s) { d.webSocketDidReceiveText(s, message); });
      } else {
        std::vector<uint8_t> message(bytes, bytes + data.size());
        deliver(self, *impl,
                [message](WebSocketDelegate& d, WebSocket& s) { d.webSocketDidReceiveBinary(s, message); });
      }
      impl->readBuffer.consume(impl->readBuffer.size());
      self->startReading();
    });
  });
}

void WebSocket::flush() {
  auto impl = impl_;
  if (impl->writing || impl->finished) return;
  if (impl->outbox.empty()) impl->pull();
  if (impl->outbox.empty()) {
    if (impl->closeRequested && state_ != WebSocketState::Closed) {
      impl->closeRequested = false;
      impl->writing = true;
      auto self = shared_from_this();
      impl->withStream([&](auto& stream) {
        stream.async_close(impl->closeReason, [self, impl](const boost::system::error_code& ec) {
          impl->writing = false;
          if (impl->finished) return;
          Ops::shutdown(*impl);
          if (ec) return Ops::finishWithClose(self, *impl, self->state_, 1006, "", false);
          int code = impl->closeReason.code;
          std::string reason(impl->closeReason.reason.data(), impl->closeReason.reason.size());
          impl->withStream([&](auto& s) {
            if (s.reason().code != ws::close_code::none) code = s.reason().code;
          });
          Ops::finishWithClose(self, *impl, self->state_, code, reason, true);
        });
      });
    }
    return;
  }
  impl->writing = true;
  auto self = shared_from_this();
  auto& front = impl->outbox.front();
  impl->withStream([&](auto& stream) {
    stream.binary(front.first);
    stream.async_write(asio::buffer(front.second), [self, impl](const boost::system::error_code& ec, size_t) {
      impl->writing = false;
      if (!impl->outbox.empty()) {
        impl->recycle(std::move(impl->outbox.front().second));
        impl->outbox.pop_front();
      }
      if (ec) {
        if (impl->finished) return;
        Ops::shutdown(*impl);
        const std::string why = ec == ws::error::message_too_big
                                    ? "a message larger than " + std::to_string(WebSocket::kReadMessageMax) + " bytes"
                                    : ec.message();
        return Ops::finishWithFailure(self, *impl, self->state_, Error{"WebSocket", ec.value(), why});
      }
      self->flush();
    });
  });
}

bool WebSocket::sendBinary(std::span<const uint8_t> data) {
  return send(true, std::string(reinterpret_cast<const char*>(data.data()), data.size()));
}

bool WebSocket::sendBinary(std::string&& bytes) { return send(true, std::move(bytes)); }

std::string WebSocket::spareBuffer() {
  std::string spare;
  {
    std::lock_guard<std::mutex> lock(impl_->sendMutex);
    if (impl_->spares.empty()) return spare;
    spare = std::move(impl_->spares.back());
    impl_->spares.pop_back();
  }
  spare.clear();
  return spare;
}

bool WebSocket::sendText(std::string_view text) { return send(false, std::string(text)); }

bool WebSocket::noDelayForTesting() const { return impl_->noDelay.load(); }

bool WebSocket::send(bool binary, std::string&& bytes) {
  if (state_ != WebSocketState::Open) return false;
  // Accepted while open: it goes out ahead of a close requested after it.
  bool wake;
  {
    std::lock_guard<std::mutex> lock(impl_->sendMutex);
    impl_->incoming.emplace_back(binary, std::move(bytes));
    wake = !impl_->pulling;
    impl_->pulling = true;
  }
  if (wake) asio::post(NetworkThread::shared().context(), [self = shared_from_this()] { self->flush(); });
  return true;
}

void WebSocket::close(int code, std::string reason) {
  auto current = state_.load();
  if (current == WebSocketState::Idle && state_.compare_exchange_strong(current, WebSocketState::Closed)) return;
  if (current == WebSocketState::Open) {
    // Closing at once, so later sends from any thread are refused.
    if (!state_.compare_exchange_strong(current, WebSocketState::Closing)) current = state_.load();
    else current = WebSocketState::Closing;
  }
  if (current == WebSocketState::Closed) return;
  auto self = shared_from_this();
  asio::post(NetworkThread::shared().context(), [self, code, reason = std::move(reason)] {
    auto impl = self->impl_;
    if (impl->finished || impl->closeRequested) return;
    auto now = self->state();
    if (now == WebSocketState::Connecting) {
      Ops::shutdown(*impl);
      Ops::finishWithClose(self, *impl, self->state_, code, reason, false);
      return;
    }
    if (now == WebSocketState::Open) self->state_ = WebSocketState::Closing;
    else if (now != WebSocketState::Closing) return;
    impl->closeReason = ws::close_reason(static_cast<ws::close_code>(code), beast::string_view(reason));
    impl->closeRequested = true;
    self->flush();
  });
}

}  // namespace platform
