// HTTP client on libcurl: one multi handle driven by one worker thread. Every
// request carries its own method, query, header fields, body and time-out; nothing
// is shared from one request to the next. Completions run on the main queue.
// TLS peer and host verification are always on; the CA file can be set (tests
// point it at a certificate they make).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/json.h"

namespace platform {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpMultipartPart {
  std::string name;
  std::string data;
  std::string fileName;     // empty: a plain field
  std::string contentType;  // empty: curl's default
};

struct HttpRequest {
  enum class Body { None, Json, Form, Multipart, Raw };

  std::string method = "GET";
  std::string url;    // may already carry a query; `query` is appended to it
  HttpFields query;   // percent-encoded into the address
  HttpFields headers;
  Body body = Body::None;
  json jsonBody;                 // Body::Json: serialised, "Content-Type: application/json"
  HttpFields form;               // Body::Form: "application/x-www-form-urlencoded"
  std::vector<HttpMultipartPart> parts;  // Body::Multipart
  std::string rawBody;           // Body::Raw, sent with the header fields given
  double timeoutSeconds = 60;    // whole transfer; <= 0 means none
  std::string caFile;            // empty: the client's CA file, else "tls.caFile", else the system's
  // Largest reply body taken, counted after decoding (a compressed reply is bounded
  // by what it unpacks to); a longer reply fails with kTooLarge.
  size_t maxBodyBytes = kDefaultMaxBodyBytes;
  static constexpr size_t kDefaultMaxBodyBytes = 8 * 1024 * 1024;

  static HttpRequest get(std::string url, HttpFields query = {});
  static HttpRequest postJson(std::string url, json body);
  static HttpRequest postForm(std::string url, HttpFields form);
};

struct HttpResponse {
  long status = 0;
  HttpFields headers;  // of the final reply, names as sent
  std::string body;
  double elapsedSeconds = 0;  // transfer time measured by the transport

  // First header field of that name, compared without case.
  std::optional<std::string> header(const std::string& name) const;
  // The media type of "Content-Type" in lower case, without parameters.
  std::string mediaType() const;
};

// The address with `query` appended, each name and value percent-encoded.
std::string httpAppendQuery(const std::string& url, const HttpFields& query);
// RFC 3986 unreserved characters kept, everything else %XX.
std::string httpPercentEncode(const std::string& text);
// The address without its query and fragment, for log lines.
std::string httpRedacted(const std::string& url);
// Seconds since 1970 of an HTTP date in any of its forms (RFC 1123, RFC 850, asctime);
// English names whatever the C library's locale. Absent when it does not parse.
std::optional<double> httpDate(const std::string& text);

class HttpClient {
 public:
  // A transport failure: domain "HttpClient", code the curl code; a cancelled
  // request: code kCancelled.
  static constexpr int kCancelled = -999;
  // A reply longer than the request's maxBodyBytes: code kTooLarge.
  static constexpr int kTooLarge = -998;
  using Completion = std::function<void(const HttpResponse& response, const std::optional<Error>& error)>;

  // The process-wide client, made on first use and never destroyed.
  static HttpClient& shared();

  HttpClient();
  ~HttpClient();  // cancels what is in flight without calling completions
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts the request; the completion runs once, on the main queue. Returns its id.
  uint64_t send(HttpRequest request, Completion completion);
  // The completion then runs with the cancelled error, unless it already ran.
  void cancel(uint64_t id);

  // The CA file of requests that name none; when empty, the setting "tls.caFile"
  // (read when each request starts), else the system's store.
  void setCaFile(std::string path);
  std::string caFile() const;
  size_t inFlight() const;

 private:
  struct Transfer;
  enum class State { Running, Stopping, Stopped };

  void run();
  void startTransfer(std::unique_ptr<Transfer> t);
  void finish(Transfer* t, int curlCode, bool cancelled);
  void wake();

  mutable std::mutex mutex_;  // guards pending_, cancels_, caFile_, inFlight_, state_
  std::deque<std::unique_ptr<Transfer>> pending_;
  std::vector<uint64_t> cancels_;
  std::string caFile_;
  size_t inFlight_ = 0;
  State state_ = State::Running;
  std::atomic<uint64_t> nextId_{1};
  void* multi_ = nullptr;
  std::map<uint64_t, std::unique_ptr<Transfer>> running_;  // worker thread only
  std::thread thread_;
};

}  // namespace platform
