#include "tests/support/fakedictation/fake_dictation_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <thread>

#include "platform/crypto.h"

namespace fakedictation {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ws = boost::beast::websocket;
using tcp = asio::ip::tcp;
using platform::json;

namespace {
const std::string kEndMarker = "--end--";
}  // namespace

namespace {

// The PCM one frame carries; `afterEnd` tells whether an AIUI "--end--" came before it.
std::vector<uint8_t> audioOf(Protocol protocol, const Frame& f, bool afterEnd) {
  if (protocol == Protocol::Aiui) {
    if (!f.binary || (f.raw == kEndMarker && !afterEnd)) return {};
    return std::vector<uint8_t>(f.raw.begin(), f.raw.end());
  }
  const char* holder = protocol == Protocol::Transfer ? "param" : "data";
  const json* data = f.json.is_object() && f.json.contains(holder) ? &f.json[holder] : nullptr;
  if (!data || !data->is_object() || !data->contains("audio") || !(*data)["audio"].is_string()) return {};
  return platform::crypto::base64Decode((*data)["audio"].get<std::string>()).value_or(std::vector<uint8_t>{});
}

}  // namespace

std::vector<uint8_t> Connection::audio() const {
  std::vector<uint8_t> out;
  const size_t marker = endMarker();
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto bytes = audioOf(protocol, frames[i], i > marker);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

size_t Connection::endMarker() const {
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i].binary && frames[i].raw == kEndMarker) return i;
  return frames.size();
}

std::string FakeDictationServer::aiuiResult(const std::string& text, const std::string& pgs, bool isFinish, int code) {
  json words = json::array();
  if (!text.empty()) words.push_back({{"bg", 0}, {"cw", json::array({{{"sc", 0}, {"w", text}}})}});
  json textObject = {{"sn", 1}, {"ls", isFinish}, {"ws", words}};
  if (!pgs.empty()) textObject["pgs"] = pgs;
  json message = {{"code", std::to_string(code)}, {"desc", code == 0 ? "success" : "error"}, {"sid", "ara000001"},
                  {"action", "result"},
                  {"data", {{"sub", "iat"}, {"is_finish", isFinish}, {"text", textObject}}}};
  return message.dump();
}

std::string FakeDictationServer::transferResult(const std::string& text, int status) {
  return json({{"status", status}, {"recognizeText", text}}).dump();
}

std::string FakeDictationServer::result(const std::string& text, const std::string& pgs, bool ls, int code) {
  json words = json::array();
  // One word slot per character group keeps the join rule visible to the client.
  if (!text.empty()) words.push_back({{"bg", 0}, {"cw", json::array({{{"sc", 0}, {"w", text}}})}});
  json result = {{"sn", 1}, {"ls", ls}, {"bg", 0}, {"ed", 0}, {"ws", words}};
  if (!pgs.empty()) result["pgs"] = pgs;
  json message = {{"code", code}, {"message", code == 0 ? "success" : "error"}, {"sid", "iat000001"},
                  {"data", {{"result", result}, {"status", ls ? 2 : 1}}}};
  return message.dump();
}

namespace {

std::string percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::map<std::string, std::string> queryOf(std::string_view target) {
  std::map<std::string, std::string> out;
  const auto q = target.find('?');
  if (q == std::string_view::npos) return out;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos) out[std::string(pair.substr(0, eq))] = percentDecode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return out;
}

// name="value" pairs of the authorization origin.
std::map<std::string, std::string> pairsOf(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    const auto eq = text.find("=\"", pos);
    if (eq == std::string::npos) break;
    const auto end = text.find('"', eq + 2);
    if (end == std::string::npos) break;
    std::string name = text.substr(pos, eq - pos);
    while (!name.empty() && (name.front() == ' ' || name.front() == ',')) name.erase(name.begin());
    out[name] = text.substr(eq + 2, end - eq - 2);
    pos = end + 1;
  }
  return out;
}

// Makes a self-signed certificate for the given subject names.
bool makeCertificate(const std::string& names, std::string& certPem, std::string& keyPem) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) return false;
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 365);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, names.c_str());
  X509_EXTENSION* bc = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE");
  if (san) X509_add_ext(cert, san, -1);
  if (bc) X509_add_ext(cert, bc, -1);
  X509_EXTENSION_free(san);
  X509_EXTENSION_free(bc);
  const bool signedOk = X509_sign(cert, key, EVP_sha256()) > 0;
  BIO* cb = BIO_new(BIO_s_mem());
  BIO* kb = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(cb, cert);
  PEM_write_bio_PrivateKey(kb, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* p = nullptr;
  long n = BIO_get_mem_data(cb, &p);
  certPem.assign(p, n);
  n = BIO_get_mem_data(kb, &p);
  keyPem.assign(p, n);
  BIO_free(cb);
  BIO_free(kb);
  X509_free(cert);
  EVP_PKEY_free(key);
  return signedOk;
}

}  // namespace

struct FakeDictationServer::Impl : std::enable_shared_from_this<FakeDictationServer::Impl> {
  Options options;
  asio::io_context context;
  tcp::acceptor acceptor{context};
  std::unique_ptr<asio::ssl::context> ssl;
  std::filesystem::path certFile;
  std::thread thread;

  mutable std::mutex mutex;  // guards connections, scripts, held, sessions
  std::vector<Connection> connections;
  std::vector<size_t> audioBytes;  // per connection, what Connection::audio() holds
  std::deque<ConnectionScript> scripts;
  ConnectionScript defaultScript;
  struct Session;
  std::vector<std::weak_ptr<Session>> held;
  std::vector<std::shared_ptr<Session>> sessions;  // kept until the server stops

  struct Session : std::enable_shared_from_this<Session> {
    Impl* server = nullptr;
    size_t index = 0;
    ConnectionScript script;
    std::unique_ptr<ws::stream<beast::tcp_stream>> plain;
    std::unique_ptr<ws::stream<beast::ssl_stream<beast::tcp_stream>>> tls;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    std::deque<std::pair<int, std::string>> outbox;  // (kind: 0 text, 1 binary, 2 close; bytes or code)
    bool writing = false;
    bool closing = false;
    size_t audioFrames = 0;
    bool firstAnswered = false;
    bool heldFinal = false;

    template <class F>
    void withStream(F&& f) {
      if (tls) f(*tls);
      else f(*plain);
    }
    beast::tcp_stream& lowest() { return tls ? beast::get_lowest_layer(*tls) : beast::get_lowest_layer(*plain); }

    Connection* record() { return &server->connections[index]; }  // under server->mutex

    void start() {
      auto self = shared_from_this();
      if (tls) {
        tls->next_layer().async_handshake(asio::ssl::stream_base::server, [self](beast::error_code ec) {
          if (ec) return self->end(false);
          self->readRequest();
        });
      } else {
        readRequest();
      }
    }

    void readRequest() {
      auto self = shared_from_this();
      auto onRead = [self](beast::error_code ec, size_t) {
        if (ec) return self->end(false);
        self->onRequest();
      };
      if (tls) http::async_read(tls->next_layer(), buffer, request, onRead);
      else http::async_read(plain->next_layer(), buffer, request, onRead);
    }

    int authorize() {
      if (server->options.echo) return 0;
      switch (server->options.protocol) {
        case Protocol::Aiui: return authorizeAiui();
        case Protocol::Transfer: return authorizeTransfer();
        case Protocol::Dictation: break;
      }
      const std::string target(request.target());
      if (target.substr(0, target.find('?')) != "/v2/iat") return 404;
      auto query = queryOf(target);
      const std::string hostHeader(request[http::field::host]);
      if (!query.count("authorization") || !query.count("date") || query["host"] != hostHeader) return 401;
      auto decoded = platform::crypto::base64Decode(query["authorization"]);
      if (!decoded) return 401;
      auto pairs = pairsOf(std::string(decoded->begin(), decoded->end()));
      const std::string origin = "host: " + query["host"] + "\ndate: " + query["date"] + "\nGET /v2/iat HTTP/1.1";
      const auto digest = platform::crypto::hmacSha256(platform::crypto::bytesOf(server->options.apiSecret),
                                                       platform::crypto::bytesOf(origin));
      if (pairs["api_key"] != server->options.apiKey || pairs["algorithm"] != "hmac-sha256" ||
          pairs["headers"] != "host date request-line" ||
          pairs["signature"] != platform::crypto::base64Encode(digest))
        return 401;
      return 0;
    }

    // appid, curtime, param (Base64 of a JSON object), signtype "sha256" and the
    // checksum: lower-case hex SHA-256 of the API key, curtime and param.
    int authorizeAiui() {
      const std::string target(request.target());
      if (target.substr(0, target.find('?')) != "/v1/aiui") return 404;
      auto query = queryOf(target);
      if (query["appid"] != server->options.appId || query["signtype"] != "sha256" || query["curtime"].empty())
        return 401;
      const std::string input = server->options.apiKey + query["curtime"] + query["param"];
      if (query["checksum"] != platform::crypto::toHexLower(platform::crypto::sha256(platform::crypto::bytesOf(input))))
        return 401;
      auto decoded = platform::crypto::base64Decode(query["param"]);
      if (!decoded) return 401;
      auto params = platform::parseJson(std::string(decoded->begin(), decoded->end()));
      if (!params || !params->is_object()) return 401;
      std::lock_guard<std::mutex> lock(server->mutex);
      record()->params = *params;
      return 0;
    }

    int authorizeTransfer() {
      const std::string target(request.target());
      if (target.substr(0, target.find('?')) != "/ws/orva") return 404;
      return queryOf(target)["deviceSn"].empty() ? 400 : 0;
    }

    void onRequest() {
      {
        std::lock_guard<std::mutex> lock(server->mutex);
        record()->target = std::string(request.target());
        record()->query = queryOf(std::string(request.target()));
      }
      if (script.failure == Failure::StallHandshake) return;  // the socket stays, unanswered
      const int status = authorize();
      if (status != 0) {
        {
          std::lock_guard<std::mutex> lock(server->mutex);
          record()->rejectedStatus = status;
        }
        auto self = shared_from_this();
        auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status),
                                                                            request.version());
        response->set(http::field::content_type, "application/json");
        response->body() = R"({"message":"HMAC signature does not match"})";
        response->prepare_payload();
        auto done = [self, response](beast::error_code, size_t) { self->end(false); };
        if (tls) http::async_write(tls->next_layer(), *response, done);
        else http::async_write(plain->next_layer(), *response, done);
        return;
      }
      auto self = shared_from_this();
      withStream([&](auto& stream) {
        stream.async_accept(request, [self](beast::error_code ec) {
          if (ec) return self->end(false);
          {
            std::lock_guard<std::mutex> lock(self->server->mutex);
            self->record()->opened = true;
          }
          if (self->script.failure == Failure::CloseAfterOpen) return self->closeNow();
          self->readLoop();
        });
      });
    }

    void readLoop() {
      auto self = shared_from_this();
      withStream([&](auto& stream) {
        stream.async_read(buffer, [self](beast::error_code ec, size_t) {
          if (ec) {
            std::lock_guard<std::mutex> lock(self->server->mutex);
            if (ec == ws::error::closed && !self->closing) self->record()->closedByClient = true;
            self->record()->closed = true;
            return;
          }
          Frame frame;
          self->withStream([&](auto& s) { frame.binary = s.got_binary(); });
          frame.raw = beast::buffers_to_string(self->buffer.data());
          self->buffer.consume(self->buffer.size());
          frame.json = platform::parseJson(frame.raw).value_or(json());
          // Answered before it is recorded: a test that sees the frame sees its answer held too.
          self->answer(frame);
          {
            std::lock_guard<std::mutex> lock(self->server->mutex);
            auto* record = self->record();
            const bool afterEnd = record->endMarker() < record->frames.size();
            self->server->audioBytes[self->index] += audioOf(record->protocol, frame, afterEnd).size();
            record->frames.push_back(frame);
          }
          self->readLoop();
        });
      });
    }

    void answer(const Frame& frame) {
      if (server->options.echo) {
        if (!frame.binary && frame.raw.rfind("close:", 0) == 0) return closeWith(std::atoi(frame.raw.c_str() + 6));
        outbox.emplace_back(frame.binary ? 1 : 0, frame.raw);
        return flush();
      }
      // What the frame is: audio (counted), the end of the audio, or neither.
      enum class Kind { Other, Audio, End } kind = Kind::Other;
      switch (server->options.protocol) {
        case Protocol::Dictation:
          if (frame.json.is_object() && frame.json.contains("data") && frame.json["data"].is_object()) {
            const auto& s = frame.json["data"]["status"];
            if (s.is_number_integer()) kind = s.get<int>() == 2 ? Kind::End : s.get<int>() <= 1 ? Kind::Audio : kind;
          }
          break;
        case Protocol::Aiui:
          if (frame.binary) kind = frame.raw == kEndMarker ? Kind::End : Kind::Audio;
          break;
        case Protocol::Transfer: {
          const auto action = frame.json.is_object() ? platform::jsonString(frame.json, "action") : std::nullopt;
          if (action == "SPEECHING") kind = Kind::Audio;
          else if (action == "STOP") kind = Kind::End;
          break;
        }
      }
      if (!firstAnswered) {
        firstAnswered = true;
        if (script.failure == Failure::NonZeroCode) {
          send(server->options.protocol == Protocol::Aiui
                   ? aiuiResult("", "", false, 10105)
                   : R"({"code":10165,"message":"invalid handle","sid":"iat000001"})");
          return closeWith(1000);
        }
        if (script.failure == Failure::InvalidJson) send("{this is not json");
      }
      if (kind == Kind::Audio) {
        ++audioFrames;
        for (const auto& [n, reply] : script.replies)
          if (n == audioFrames) send(reply);
      } else if (kind == Kind::End) {
        if (script.failure == Failure::CloseWithoutFinal) return closeWith(1000);
        if (script.failure == Failure::LateFinal || script.failure == Failure::LateClose) {
          std::lock_guard<std::mutex> lock(server->mutex);
          heldFinal = true;
          server->held.push_back(weak_from_this());
          return;
        }
        sendFinal();
      }
    }

    void sendFinal() {
      switch (server->options.protocol) {
        case Protocol::Dictation: send(result(script.finalText, "apd", true)); break;
        case Protocol::Aiui: send(aiuiResult(script.finalText, "apd", true)); break;
        case Protocol::Transfer: send(transferResult(script.finalText, 1003)); break;
      }
      closeWith(1000);
    }

    void send(std::string text) {
      outbox.emplace_back(0, std::move(text));
      flush();
    }
    void closeWith(int code) {
      outbox.emplace_back(2, std::to_string(code));
      flush();
    }
    void closeNow() { closeWith(1000); }

    void flush() {
      if (writing || outbox.empty() || closing) return;
      writing = true;
      auto self = shared_from_this();
      auto item = outbox.front();
      outbox.pop_front();
      if (item.first == 2) {
        closing = true;
        {
          std::lock_guard<std::mutex> lock(server->mutex);
          record()->closeSent = true;
        }
        withStream([&](auto& stream) {
          stream.async_close(ws::close_reason(static_cast<ws::close_code>(std::atoi(item.second.c_str()))),
                             [self](beast::error_code) { self->writing = false; });
        });
        return;
      }
      auto text = std::make_shared<std::string>(std::move(item.second));
      withStream([&](auto& stream) {
        stream.binary(item.first == 1);
        stream.async_write(asio::buffer(*text), [self, text](beast::error_code ec, size_t) {
          self->writing = false;
          if (!ec) self->flush();
        });
      });
    }

    void end(bool) {
      boost::system::error_code ec;
      lowest().socket().close(ec);
      std::lock_guard<std::mutex> lock(server->mutex);
      record()->closed = true;
    }
  };

  void accept() {
    auto self = shared_from_this();
    acceptor.async_accept([self](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto session = std::make_shared<Session>();
      session->server = self.get();
      {
        std::lock_guard<std::mutex> lock(self->mutex);
        session->index = self->connections.size();
        Connection c;
        c.index = session->index;
        c.protocol = self->options.protocol;
        self->connections.push_back(c);
        self->audioBytes.push_back(0);
        if (!self->scripts.empty()) {
          session->script = self->scripts.front();
          self->scripts.pop_front();
        } else {
          session->script = self->defaultScript;
        }
        self->sessions.push_back(session);
      }
      if (self->ssl) session->tls = std::make_unique<ws::stream<beast::ssl_stream<beast::tcp_stream>>>(
                         beast::tcp_stream(std::move(socket)), *self->ssl);
      else session->plain = std::make_unique<ws::stream<beast::tcp_stream>>(std::move(socket));
      session->start();
      self->accept();
    });
  }
};

FakeDictationServer::FakeDictationServer(Options options)
    : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  impl_->options = options_;
  if (options_.tls) {
    std::string cert, key;
    makeCertificate(options_.certificateNames, cert, key);
    impl_->ssl = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    impl_->ssl->use_certificate_chain(asio::buffer(cert));
    impl_->ssl->use_private_key(asio::buffer(key), asio::ssl::context::pem);
    const char* home = std::getenv("ORVANE_HOME");
    static std::atomic<int> counter{0};
    impl_->certFile = std::filesystem::path(home ? home : "/tmp") /
                      ("fakedictation-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".pem");
    std::ofstream(impl_->certFile) << cert;
  }
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Handlers take shared_from_this(); this non-owning pointer lives as long as the thread.
  auto owner = std::shared_ptr<Impl>(impl_.get(), [](Impl*) {});
  impl_->thread = std::thread([owner] {
    owner->accept();
    owner->context.run();
  });
}

FakeDictationServer::~FakeDictationServer() {
  asio::post(impl_->context, [impl = impl_.get()] {
    boost::system::error_code ec;
    impl->acceptor.close(ec);
    std::lock_guard<std::mutex> lock(impl->mutex);
    for (auto& s : impl->sessions) {
      if (s->plain || s->tls) s->lowest().socket().close(ec);
    }
  });
  impl_->context.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->sessions.clear();
  }
  if (!impl_->certFile.empty()) std::filesystem::remove(impl_->certFile);
}

uint16_t FakeDictationServer::port() const { return impl_->acceptor.local_endpoint().port(); }
std::string FakeDictationServer::host() const { return "127.0.0.1:" + std::to_string(port()); }
std::filesystem::path FakeDictationServer::certificateFile() const { return impl_->certFile; }

void FakeDictationServer::pushScript(ConnectionScript script) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->scripts.push_back(std::move(script));
}

void FakeDictationServer::setDefaultScript(ConnectionScript script) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->defaultScript = std::move(script);
}

void FakeDictationServer::releaseHeld() {
  asio::post(impl_->context, [impl = impl_.get()] {
    std::vector<std::weak_ptr<Impl::Session>> held;
    {
      std::lock_guard<std::mutex> lock(impl->mutex);
      held.swap(impl->held);
    }
    for (auto& w : held) {
      auto s = w.lock();
      if (!s) continue;
      if (s->script.failure == Failure::LateClose) s->closeWith(1000);
      else s->sendFinal();
    }
  });
}

std::vector<Connection> FakeDictationServer::connections() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->connections;
}

size_t FakeDictationServer::connectionCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->connections.size();
}

size_t FakeDictationServer::openConnections() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  size_t n = 0;
  for (const auto& c : impl_->connections) n += c.opened && !c.closed;
  return n;
}

size_t FakeDictationServer::connectionsLeftToTheClient() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  size_t n = 0;
  for (const auto& c : impl_->connections) n += c.opened && !c.closed && !c.closeSent;
  return n;
}

std::optional<size_t> FakeDictationServer::framesOfOpenLastConnection() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->connections.empty() || impl_->connections.back().closed) return std::nullopt;
  return impl_->connections.back().frames.size();
}

size_t FakeDictationServer::audioBytesFrom(size_t first) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  size_t n = 0;
  for (size_t i = first; i < impl_->audioBytes.size(); ++i) n += impl_->audioBytes[i];
  return n;
}

}  // namespace fakedictation
