#include "tests/support/fakeservers/fake_http_server.h"

#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <stdexcept>

#include "tests/support/fakeservers/test_certificate.h"

namespace fakeservers {

Reply Reply::json(const platform::json& value, int status) {
  Reply r;
  r.status = status;
  r.body = value.dump();
  return r;
}

Reply Reply::bytes(std::string body, std::string contentType, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

std::string Recorded::param(const std::string& name) const {
  for (const auto& [k, v] : params)
    if (k == name) return v;
  return {};
}

bool Recorded::hasParam(const std::string& name) const {
  for (const auto& [k, v] : params)
    if (k == name) return true;
  return false;
}

std::string Recorded::header(const std::string& name) const {
  std::string key;
  for (char c : name) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = headers.find(key);
  return it == headers.end() ? std::string() : it->second;
}

platform::json Recorded::jsonBody() const {
  auto parsed = platform::parseJson(body);
  return parsed ? *parsed : platform::json();
}

Reply withFault(Reply reply, Fault fault, const std::string& member) {
  switch (fault) {
    case Fault::None:
    case Fault::Stall:
      break;
    case Fault::ErrorStatus:
      reply.status = 500;
      reply.body = R"({"resp_code":500,"resp_msg":"server error"})";
      break;
    case Fault::BadJson:
      reply.body = reply.body.substr(0, reply.body.size() / 2) + "{,";
      break;
    case Fault::WrongContentType:
      reply.contentType = "application/octet-stream";
      break;
    case Fault::MissingMember: {
      auto parsed = platform::parseJson(reply.body);
      if (!parsed) break;
      platform::json* cur = &*parsed;
      std::string path = member;
      for (;;) {
        auto dot = path.find('.');
        std::string part = path.substr(0, dot);
        if (!cur->is_object()) break;
        if (dot == std::string::npos) {
          cur->erase(part);
          break;
        }
        auto it = cur->find(part);
        if (it == cur->end()) break;
        cur = &*it;
        path = path.substr(dot + 1);
      }
      reply.body = parsed->dump();
      break;
    }
  }
  return reply;
}

struct FakeHttpServer::Impl {
  std::unique_ptr<httplib::Server> server;
};

FakeHttpServer::FakeHttpServer(bool tls, const TestCertificate* certificate)
    : tls_(tls), impl_(std::make_unique<Impl>()) {
  // A client that hangs up mid-reply must not end the test binary (TLS writes raise SIGPIPE).
  ::signal(SIGPIPE, SIG_IGN);
  if (tls) {
    const auto& cert = certificate ? *certificate : TestCertificate::loopback();
    impl_->server = std::make_unique<httplib::SSLServer>(cert.certFile.c_str(), cert.keyFile.c_str());
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  auto& s = *impl_->server;
  if (!s.is_valid()) throw std::runtime_error("fake server: invalid server");
  s.set_keep_alive_max_count(1);
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
    Recorded rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    rec.body = req.body;
    for (const auto& [k, v] : req.params) rec.params.emplace_back(k, v);
    for (const auto& [k, v] : req.headers) {
      std::string key;
      for (char c : k) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      rec.headers[key] = v;
    }
    for (const auto& [k, f] : req.files) rec.files.push_back({f.name, f.filename, f.content_type, f.content});
    int status = 404;
    std::string body, contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    handle(rec, status, body, contentType, headers);
    res.status = status;
    for (const auto& [k, v] : headers) res.set_header(k, v);
    res.set_content(body, contentType);
  };
  s.Get(".*", dispatch);
  s.Post(".*", dispatch);
  s.Put(".*", dispatch);
  s.Delete(".*", dispatch);
  port_ = s.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { impl_->server->listen_after_bind(); });
  // Bounded wait until the accept loop runs.
  for (int i = 0; i < 2000 && !impl_->server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  impl_->server->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeHttpServer::hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string FakeHttpServer::url(const std::string& path) const {
  return std::string(tls_ ? "https://" : "http://") + hostPort() + path;
}

void FakeHttpServer::on(const std::string& method, const std::string& path, Reply reply) {
  on(method, path, [reply](const Recorded&) { return reply; });
}

void FakeHttpServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[{method, path}] = std::move(handler);
}

void FakeHttpServer::setFault(const std::string& path, Fault fault, std::string member) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_[path] = {fault, std::move(member)};
}

void FakeHttpServer::setDelay(const std::string& path, double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  delays_[path] = seconds;
}

void FakeHttpServer::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++releases_;
  }
  cv_.notify_all();
}

bool FakeHttpServer::waitFor(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t releases = releases_;
  cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_ || releases_ != releases; });
  return !stopping_;
}

void FakeHttpServer::handle(const Recorded& rec, int& status, std::string& body, std::string& contentType,
                            std::vector<std::pair<std::string, std::string>>& headers) {
  Handler handler;
  Fault fault = Fault::None;
  std::string member;
  double delay = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(rec);
    auto it = routes_.find({rec.method, rec.path});
    if (it != routes_.end()) handler = it->second;
    if (auto f = faults_.find(rec.path); f != faults_.end()) std::tie(fault, member) = f->second;
    if (auto d = delays_.find(rec.path); d != delays_.end()) delay = d->second;
  }
  if (!handler) {
    status = 404;
    body = "no route";
    return;
  }
  Reply reply = handler(rec);
  if (delay < 0) delay = reply.delaySeconds;
  if (delay > 0 && !waitFor(delay)) return;
  if (fault == Fault::Stall) {
    waitFor(kStallLimit);
    status = 503;
    body = "stalled";
    return;
  }
  reply = withFault(std::move(reply), fault, member);
  status = reply.status;
  body = reply.body;
  contentType = reply.contentType;
  headers = reply.headers;
}

std::vector<Recorded> FakeHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

std::vector<Recorded> FakeHttpServer::requests(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Recorded> out;
  for (const auto& r : log_)
    if (r.path == path) out.push_back(r);
  return out;
}

size_t FakeHttpServer::count(const std::string& path) const { return requests(path).size(); }

Recorded FakeHttpServer::last(const std::string& path) const {
  auto all = requests(path);
  return all.empty() ? Recorded{} : all.back();
}

}  // namespace fakeservers
