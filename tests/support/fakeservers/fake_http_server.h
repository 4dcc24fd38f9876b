// A scripted HTTP(S) peer on 127.0.0.1 with an ephemeral port (cpp-httplib on a
// thread of its own). Each route answers a Reply (or a handler's Reply); a route
// can be given a delay or a fault: an error status, bad JSON, a wrong content
// type, a missing member or a stall. Stalls end when the server stops, at
// release(), or after kStallLimit seconds, whichever comes first.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "tests/support/fakeservers/test_certificate.h"

namespace fakeservers {

enum class Fault { None, ErrorStatus, BadJson, WrongContentType, MissingMember, Stall };

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  double delaySeconds = 0;  // the peer's own latency before it answers

  static Reply json(const platform::json& value, int status = 200);
  static Reply bytes(std::string body, std::string contentType, int status = 200);
};

struct MultipartFile {
  std::string name, fileName, contentType, content;
};

// What the peer saw of one request.
struct Recorded {
  std::string method;
  std::string path;
  std::string target;  // path and query as sent
  std::string body;
  std::vector<std::pair<std::string, std::string>> params;  // query, then form fields
  std::map<std::string, std::string> headers;               // lower-case names
  std::vector<MultipartFile> files;

  std::string param(const std::string& name) const;  // first of that name, or ""
  bool hasParam(const std::string& name) const;
  std::string header(const std::string& name) const;
  platform::json jsonBody() const;  // null when the body is not JSON
};

class FakeHttpServer {
 public:
  static constexpr double kStallLimit = 5.0;
  using Handler = std::function<Reply(const Recorded&)>;

  // TLS servers present TestCertificate::loopback() unless given another.
  explicit FakeHttpServer(bool tls = false, const TestCertificate* certificate = nullptr);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  bool tls() const { return tls_; }
  int port() const { return port_; }
  std::string hostPort() const;  // "127.0.0.1:<port>"
  std::string url(const std::string& path = "") const;  // scheme, host, port, path

  // Routes by method and exact path; a later call replaces the route.
  void on(const std::string& method, const std::string& path, Reply reply);
  void on(const std::string& method, const std::string& path, Handler handler);
  void setFault(const std::string& path, Fault fault, std::string member = {});  // member: dotted path
  void setDelay(const std::string& path, double seconds);
  void release();  // ends current stalls

  std::vector<Recorded> requests() const;
  std::vector<Recorded> requests(const std::string& path) const;
  size_t count(const std::string& path) const;
  Recorded last(const std::string& path) const;  // empty when none

 private:
  struct Impl;
  void handle(const Recorded& rec, int& status, std::string& body, std::string& contentType,
              std::vector<std::pair<std::string, std::string>>& headers);
  bool waitFor(double seconds);  // false when the server is stopping

  bool tls_;
  int port_ = 0;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  mutable std::mutex mutex_;  // guards routes_, log_, stopping_, releases_
  std::condition_variable cv_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::map<std::string, std::pair<Fault, std::string>> faults_;
  std::map<std::string, double> delays_;
  std::vector<Recorded> log_;
  bool stopping_ = false;
  uint64_t releases_ = 0;
};

// Applies a fault to a JSON reply (every fault but Stall, which the server does).
Reply withFault(Reply reply, Fault fault, const std::string& member = {});

}  // namespace fakeservers
