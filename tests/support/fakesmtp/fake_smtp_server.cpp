#include "tests/support/fakesmtp/fake_smtp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/detail/base64.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/fakeservers/test_certificate.h"

namespace fakesmtp {

namespace {

constexpr int kStepTimeoutMs = 5000;  // every read waits at most this long

std::string base64Decode(const std::string& in) {
  namespace b64 = boost::beast::detail::base64;
  std::string out(b64::decoded_size(in.size()), '\0');
  auto r = b64::decode(out.data(), in.data(), in.size());
  out.resize(r.first);
  return out;
}

class Session {
 public:
  Session(SSL* ssl, int fd, const std::atomic<bool>& stop) : ssl_(ssl), fd_(fd), stop_(stop) {}

  bool send(const std::string& line) {
    std::string out = line + "\r\n";
    return SSL_write(ssl_, out.data(), static_cast<int>(out.size())) > 0;
  }

  // One line without CR LF; false on close, error, stop or time-out.
  bool readLine(std::string& line) {
    for (;;) {
      auto eol = buffer_.find("\r\n");
      if (eol != std::string::npos) {
        line = buffer_.substr(0, eol);
        buffer_.erase(0, eol + 2);
        return true;
      }
      if (SSL_pending(ssl_) <= 0 && !waitReadable()) return false;
      char chunk[4096];
      const int n = SSL_read(ssl_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
      if (buffer_.size() > (64 << 20)) return false;
    }
  }

 private:
  bool waitReadable() {
    for (int waited = 0; waited < kStepTimeoutMs && !stop_; waited += 50) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }
  SSL* ssl_;
  int fd_;
  const std::atomic<bool>& stop_;
  std::string buffer_;
};

std::string addressOf(const std::string& arg) {
  auto open = arg.find('<');
  auto close = arg.find('>', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return arg;
  return arg.substr(open + 1, close - open - 1);
}

bool startsWithNoCase(const std::string& s, const std::string& p) {
  if (s.size() < p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != std::toupper(static_cast<unsigned char>(p[i]))) return false;
  return true;
}

}  // namespace

FakeSmtpServer::FakeSmtpServer(Fault fault) : fault_(fault) {
  // A client that hangs up (a refused certificate) must not end the test binary.
  ::signal(SIGPIPE, SIG_IGN);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) throw std::runtime_error("fake smtp: socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 4) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("fake smtp: bind");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Made before the thread reads it.
  if (fault_ == Fault::certificateForAnotherName) {
    const char* home = std::getenv("ORVANE_HOME");
    const std::filesystem::path base = home ? home : std::filesystem::temp_directory_path();
    cert_ = fakeservers::TestCertificate::make(base / "test-certificates" / ("smtp-other-" + std::to_string(port_)),
                                               {"DNS:other.example"});
  } else {
    cert_ = fakeservers::TestCertificate::loopback();
  }
  thread_ = std::thread([this] { run(); });
}

FakeSmtpServer::~FakeSmtpServer() { stop(); }

void FakeSmtpServer::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
  }
}

std::string FakeSmtpServer::caFile() const { return cert_.certFile.string(); }

std::vector<Mail> FakeSmtpServer::mails() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mails_;
}

void FakeSmtpServer::run() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    ++connections_;
    serve(fd);
    ::close(fd);
  }
}

void FakeSmtpServer::serve(int fd) {
  const auto& cert = cert_;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_chain_file(ctx, cert.certFile.c_str());
  SSL_CTX_use_PrivateKey_file(ctx, cert.keyFile.c_str(), SSL_FILETYPE_PEM);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  // The handshake blocks; a client that never speaks is cut off by the socket time-out.
  timeval tv{kStepTimeoutMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (SSL_accept(ssl) == 1) {
    Session s(ssl, fd, stop_);
    Mail mail;
    bool authed = false;
    auto stall = [&] {
      for (int i = 0; i < 600 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    if (fault_ == Fault::stall) {
      stall();
    } else if (fault_ != Fault::dropAfterGreeting && s.send("220 fake.smtp ESMTP ready")) {
      std::string line;
      while (s.readLine(line)) {
        if (startsWithNoCase(line, "EHLO") || startsWithNoCase(line, "HELO")) {
          s.send("250-fake.smtp");
          s.send("250 AUTH PLAIN LOGIN");
        } else if (startsWithNoCase(line, "AUTH PLAIN")) {
          std::string arg = line.size() > 11 ? line.substr(11) : "";
          if (arg.empty()) {
            s.send("334 ");
            if (!s.readLine(arg)) break;
          }
          std::string plain = base64Decode(arg);
          auto a = plain.find('\0'), b = plain.find('\0', a + 1);
          if (a != std::string::npos && b != std::string::npos) {
            mail.user = plain.substr(a + 1, b - a - 1);
            mail.password = plain.substr(b + 1);
          }
          if (fault_ == Fault::refuseLogin) {
            s.send("535 5.7.8 Authentication credentials invalid");
          } else {
            authed = true;
            s.send("235 2.7.0 Authentication successful");
          }
        } else if (startsWithNoCase(line, "AUTH LOGIN")) {
          std::string u, p;
          s.send("334 VXNlcm5hbWU6");
          if (!s.readLine(u)) break;
          s.send("334 UGFzc3dvcmQ6");
          if (!s.readLine(p)) break;
          mail.user = base64Decode(u);
          mail.password = base64Decode(p);
          if (fault_ == Fault::refuseLogin) {
            s.send("535 5.7.8 Authentication credentials invalid");
          } else {
            authed = true;
            s.send("235 2.7.0 Authentication successful");
          }
        } else if (startsWithNoCase(line, "MAIL FROM:")) {
          if (!authed) {
            s.send("530 5.7.0 Authentication required");
            continue;
          }
          mail.from = addressOf(line.substr(10));
          mail.to.clear();
          s.send("250 OK");
        } else if (startsWithNoCase(line, "RCPT TO:")) {
          mail.to.push_back(addressOf(line.substr(8)));
          s.send("250 OK");
        } else if (startsWithNoCase(line, "DATA")) {
          if (fault_ == Fault::dropAtData) break;
          s.send("354 End data with <CR><LF>.<CR><LF>");
          std::string data, l;
          bool ended = false;
          while (s.readLine(l)) {
            if (l == ".") {
              ended = true;
              break;
            }
            if (!l.empty() && l[0] == '.') l.erase(0, 1);
            data += l + "\r\n";
          }
          if (!ended) break;
          mail.data = data;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            mails_.push_back(mail);
          }
          s.send("250 OK queued");
        } else if (startsWithNoCase(line, "QUIT")) {
          s.send("221 Bye");
          break;
        } else if (startsWithNoCase(line, "RSET") || startsWithNoCase(line, "NOOP")) {
          s.send("250 OK");
        } else {
          s.send("502 Command not implemented");
        }
      }
    }
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
}

std::string headerValue(const std::string& headers, const std::string& name) {
  size_t pos = 0;
  while (pos < headers.size()) {
    size_t eol = headers.find("\r\n", pos);
    if (eol == std::string::npos) eol = headers.size();
    std::string line = headers.substr(pos, eol - pos);
    pos = eol + 2;
    // Folded continuation lines.
    while (pos < headers.size() && (headers[pos] == ' ' || headers[pos] == '\t')) {
      size_t next = headers.find("\r\n", pos);
      if (next == std::string::npos) next = headers.size();
      line += headers.substr(pos, next - pos);
      pos = next + 2;
    }
    if (startsWithNoCase(line, name + ":")) {
      std::string v = line.substr(name.size() + 1);
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      return v;
    }
  }
  return "";
}

std::string decodeEncodedWords(const std::string& value) {
  std::string out;
  size_t pos = 0;
  while (pos < value.size()) {
    size_t start = value.find("=?", pos);
    if (start == std::string::npos) {
      out += value.substr(pos);
      break;
    }
    size_t q1 = value.find('?', start + 2);
    size_t q2 = q1 == std::string::npos ? q1 : value.find('?', q1 + 1);
    size_t end = q2 == std::string::npos ? q2 : value.find("?=", q2 + 1);
    if (end == std::string::npos) {
      out += value.substr(pos);
      break;
    }
    std::string between = value.substr(pos, start - pos);
    if (between.find_first_not_of(" \t") != std::string::npos) out += between;
    const char enc = static_cast<char>(std::toupper(static_cast<unsigned char>(value[q1 + 1])));
    const std::string text = value.substr(q2 + 1, end - q2 - 1);
    if (enc == 'B') {
      out += base64Decode(text);
    } else {
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') out += ' ';
        else if (text[i] == '=' && i + 2 < text.size()) {
          out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else out += text[i];
      }
    }
    pos = end + 2;
  }
  return out;
}

std::vector<MimePart> mimeParts(const std::string& message, std::string* topHeaders) {
  std::vector<MimePart> parts;
  const size_t split = message.find("\r\n\r\n");
  const std::string headers = message.substr(0, split);
  if (topHeaders) *topHeaders = headers;
  const std::string type = headerValue(headers, "Content-Type");
  auto b = type.find("boundary=");
  if (b == std::string::npos || split == std::string::npos) return parts;
  std::string boundary = type.substr(b + 9);
  boundary = boundary.substr(0, boundary.find(';'));
  if (boundary.size() >= 2 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
  const std::string delimiter = "--" + boundary;
  size_t pos = message.find(delimiter, split);
  while (pos != std::string::npos) {
    size_t start = pos + delimiter.size();
    if (message.compare(start, 2, "--") == 0) break;
    start += 2;  // CR LF
    size_t next = message.find("\r\n" + delimiter, start);
    if (next == std::string::npos) break;
    std::string part = message.substr(start, next - start);
    size_t hb = part.find("\r\n\r\n");
    MimePart p;
    p.headers = part.substr(0, hb);
    std::string body = hb == std::string::npos ? "" : part.substr(hb + 4);
    const std::string enc = headerValue(p.headers, "Content-Transfer-Encoding");
    if (startsWithNoCase(enc, "base64")) {
      std::string compact;
      for (char c : body)
        if (c != '\r' && c != '\n') compact += c;
      body = base64Decode(compact);
    }
    p.body = body;
    parts.push_back(std::move(p));
    pos = next + 2;
  }
  return parts;
}

}  // namespace fakesmtp
