// A small SMTP server on 127.0.0.1 (ephemeral port) that speaks TLS from the start
// of the connection, with the loopback certificate made at run time (or one for
// another name). It takes
// EHLO, AUTH PLAIN and AUTH LOGIN, MAIL FROM, RCPT TO, DATA and QUIT, and records
// each mail it accepted: the login, the envelope and the message text. A fault
// plan makes it refuse the login, drop the connection at a step, or stall (for
// the client's time-out). One connection at a time, on its own thread; every wait
// is bounded and stop() ends it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fakeservers/test_certificate.h"

namespace fakesmtp {

struct Mail {
  std::string user;
  std::string password;
  std::string from;               // MAIL FROM address, without brackets
  std::vector<std::string> to;    // RCPT TO addresses
  std::string data;               // the message, dot-stuffing undone, CR LF line ends
};

// certificateForAnotherName: the server's certificate (trusted through caFile()) is
// for "other.example", not for 127.0.0.1, so only the host-name check refuses it.
enum class Fault { none, refuseLogin, dropAfterGreeting, dropAtData, stall, certificateForAnotherName };

class FakeSmtpServer {
 public:
  explicit FakeSmtpServer(Fault fault = Fault::none);
  ~FakeSmtpServer();
  FakeSmtpServer(const FakeSmtpServer&) = delete;
  FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

  unsigned short port() const { return port_; }
  // The CA file that verifies the server (its own certificate).
  std::string caFile() const;
  std::vector<Mail> mails() const;
  int connections() const { return connections_; }
  void stop();

 private:
  void run();
  void serve(int fd);

  Fault fault_;
  fakeservers::TestCertificate cert_;
  int listenFd_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;  // guards mails_
  std::vector<Mail> mails_;
  std::thread thread_;
};

// The parts of a MIME message, for checks: headers of the whole message and each part.
struct MimePart {
  std::string headers;
  std::string body;  // transfer encoding undone (base64 and quoted-printable)
};
std::string headerValue(const std::string& headers, const std::string& name);
// Decodes RFC 2047 encoded words (B and Q, UTF-8) in a header value.
std::string decodeEncodedWords(const std::string& value);
// The top-level headers and the parts of a multipart message in order.
std::vector<MimePart> mimeParts(const std::string& message, std::string* topHeaders = nullptr);

}  // namespace fakesmtp
