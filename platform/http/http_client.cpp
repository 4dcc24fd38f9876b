#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "platform/numbers.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace platform {

namespace {

std::once_flag gCurlInit;

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string formEncode(const HttpFields& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += httpPercentEncode(k) + "=" + httpPercentEncode(v);
  }
  return out;
}

bool hasHeader(const HttpFields& headers, const char* name) {
  for (const auto& [k, v] : headers)
    if (asciiLower(k) == asciiLower(name)) return true;
  return false;
}

}  // namespace

// ---- request and response helpers ----

HttpRequest HttpRequest::get(std::string url, HttpFields query) {
  HttpRequest r;
  r.url = std::move(url);
  r.query = std::move(query);
  return r;
}

HttpRequest HttpRequest::postJson(std::string url, json body) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = Body::Json;
  r.jsonBody = std::move(body);
  return r;
}

HttpRequest HttpRequest::postForm(std::string url, HttpFields form) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = Body::Form;
  r.form = std::move(form);
  return r;
}

std::optional<std::string> HttpResponse::header(const std::string& name) const {
  const std::string want = asciiLower(name);
  for (const auto& [k, v] : headers)
    if (asciiLower(k) == want) return v;
  return std::nullopt;
}

std::string HttpResponse::mediaType() const {
  auto ct = header("Content-Type");
  if (!ct) return {};
  return asciiLower(trim(ct->substr(0, ct->find(';'))));
}

std::string httpPercentEncode(const std::string& text) { return percentEncode(text); }

std::string httpAppendQuery(const std::string& url, const HttpFields& query) {
  if (query.empty()) return url;
  std::string base = url;
  std::string fragment;
  if (auto hash = base.find('#'); hash != std::string::npos) {
    fragment = base.substr(hash);
    base.resize(hash);
  }
  char joiner = base.find('?') == std::string::npos ? '?' : '&';
  if (!base.empty() && (base.back() == '?' || base.back() == '&')) joiner = 0;
  std::string out = base;
  if (joiner) out += joiner;
  out += formEncode(query);
  return out + fragment;
}

std::optional<double> httpDate(const std::string& text) {
  // curl's parser keeps its own English names: strptime's follow the locale.
  const time_t t = curl_getdate(text.c_str(), nullptr);
  if (t == -1) return std::nullopt;
  return static_cast<double>(t);
}

std::string httpRedacted(const std::string& url) {
  size_t cut = url.find_first_of("?#");
  return cut == std::string::npos ? url : url.substr(0, cut);
}

// ---- transfers ----

namespace {
// Where curl's body callback writes: the response body, bounded.
struct BodySink {
  std::string* body = nullptr;
  bool* tooLarge = nullptr;
  size_t limit = 0;
};
}  // namespace

struct HttpClient::Transfer {
  uint64_t id = 0;
  HttpRequest request;
  Completion completion;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_mime* mime = nullptr;
  std::string body;
  HttpResponse response;
  bool tooLarge = false;
  BodySink sink;
  char errorText[CURL_ERROR_SIZE] = {0};

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
    if (mime) curl_mime_free(mime);
  }
};

namespace {

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<BodySink*>(user);
  const size_t n = size * count;
  if (n > t->limit - std::min(t->limit, t->body->size())) {
    *t->tooLarge = true;
    return 0;  // curl ends the transfer with a write error
  }
  t->body->append(data, n);
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<HttpResponse*>(user);
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    response->headers.clear();  // a new reply begins (redirect, 100 Continue)
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    response->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

}  // namespace

HttpClient& HttpClient::shared() {
  static HttpClient* client = new HttpClient();  // never destroyed: its thread may outlive statics
  return *client;
}

HttpClient::HttpClient() {
  std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  multi_ = curl_multi_init();
  thread_ = std::thread([this] { run(); });
}

HttpClient::~HttpClient() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::Stopping;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void HttpClient::wake() { curl_multi_wakeup(static_cast<CURLM*>(multi_)); }

void HttpClient::setCaFile(std::string path) {
  std::lock_guard<std::mutex> lock(mutex_);
  caFile_ = std::move(path);
}

std::string HttpClient::caFile() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return caFile_;
}

size_t HttpClient::inFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_;
}

uint64_t HttpClient::send(HttpRequest request, Completion completion) {
  if (request.caFile.empty() && caFile().empty()) request.caFile = Settings::shared().string("tls.caFile").value_or("");
  auto t = std::make_unique<Transfer>();
  t->id = nextId_++;
  t->request = std::move(request);
  t->completion = std::move(completion);
  const uint64_t id = t->id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (t->request.caFile.empty()) t->request.caFile = caFile_;
    pending_.push_back(std::move(t));
    ++inFlight_;
  }
  wake();
  return id;
}

void HttpClient::cancel(uint64_t id) {
  if (id == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancels_.push_back(id);
  }
  wake();
}

void HttpClient::startTransfer(std::unique_ptr<Transfer> t) {
  const HttpRequest& rq = t->request;
  CURL* e = curl_easy_init();
  t->easy = e;
  if (!e) {
    finish(t.get(), CURLE_FAILED_INIT, false);
    return;
  }
  const std::string url = httpAppendQuery(rq.url, rq.query);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects keep the scheme's protection: an https request never follows to http.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, asciiLower(url).rfind("https:", 0) == 0 ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!rq.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, rq.caFile.c_str());
  if (rq.timeoutSeconds > 0) {
    // A time-out too long for curl's milliseconds means none (never a wrapped value).
    if (auto ms = checkedInt64(rq.timeoutSeconds * 1000); ms && *ms <= std::numeric_limits<long>::max())
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(*ms)));
  }
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  // libcurl's default since 7.50.2; said here so an older or patched one does the same.
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  t->sink = BodySink{&t->response.body, &t->tooLarge, rq.maxBodyBytes};
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t->sink);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t->response);

  HttpFields headers = rq.headers;
  switch (rq.body) {
    case HttpRequest::Body::None:
      break;
    case HttpRequest::Body::Json:
      t->body = rq.jsonBody.is_null() ? std::string() : rq.jsonBody.dump();
      if (!hasHeader(headers, "Content-Type")) headers.emplace_back("Content-Type", "application/json");
      break;
    case HttpRequest::Body::Form:
      t->body = formEncode(rq.form);
      if (!hasHeader(headers, "Content-Type"))
        headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
      break;
    case HttpRequest::Body::Raw:
      t->body = rq.rawBody;
      break;
    case HttpRequest::Body::Multipart: {
      t->mime = curl_mime_init(e);
      for (const auto& p : rq.parts) {
        curl_mimepart* part = curl_mime_addpart(t->mime);
        curl_mime_name(part, p.name.c_str());
        curl_mime_data(part, p.data.data(), p.data.size());
        if (!p.fileName.empty()) curl_mime_filename(part, p.fileName.c_str());
        if (!p.contentType.empty()) curl_mime_type(part, p.contentType.c_str());
      }
      curl_easy_setopt(e, CURLOPT_MIMEPOST, t->mime);
      break;
    }
  }
  if (rq.body != HttpRequest::Body::None && rq.body != HttpRequest::Body::Multipart) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
  }
  if (rq.method == "GET" && rq.body == HttpRequest::Body::None) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (rq.method == "POST" && rq.body == HttpRequest::Body::None) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, 0L);
  } else if (rq.method != "GET" && rq.method != "POST") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, rq.method.c_str());
    if (rq.method == "HEAD") curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  }
  for (const auto& [k, v] : headers) {
    std::string line = v.empty() ? k + ";" : k + ": " + v;
    t->headerList = curl_slist_append(t->headerList, line.c_str());
  }
  t->headerList = curl_slist_append(t->headerList, "Expect:");  // no 100-continue round trip
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);

  Transfer* raw = t.get();
  running_[raw->id] = std::move(t);
  CURLMcode mc = curl_multi_add_handle(static_cast<CURLM*>(multi_), e);
  if (mc != CURLM_OK) finish(raw, CURLE_FAILED_INIT, false);
}

void HttpClient::finish(Transfer* t, int curlCode, bool cancelled) {
  std::unique_ptr<Transfer> owned;
  if (auto it = running_.find(t->id); it != running_.end()) {
    owned = std::move(it->second);
    running_.erase(it);
  }
  if (t->easy) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    t->response.status = status;
    double total = 0;
    curl_easy_getinfo(t->easy, CURLINFO_TOTAL_TIME, &total);
    t->response.elapsedSeconds = total;
  }
  std::optional<Error> error;
  if (cancelled) {
    error = Error{"HttpClient", kCancelled, "cancelled"};
  } else if (t->tooLarge) {
    error = Error{"HttpClient", kTooLarge,
                  "reply larger than " + std::to_string(t->request.maxBodyBytes) + " bytes: refused"};
    t->response.body.clear();
  } else if (curlCode != CURLE_OK) {
    std::string text = t->errorText[0] ? t->errorText : curl_easy_strerror(static_cast<CURLcode>(curlCode));
    // curl's texts can quote the address; keep its query out of the message.
    const std::string url = httpAppendQuery(t->request.url, t->request.query);
    if (auto at = text.find(url); at != std::string::npos && url != httpRedacted(url))
      text.replace(at, url.size(), httpRedacted(url));
    error = Error{"HttpClient", curlCode, text};
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inFlight_ > 0) --inFlight_;
  }
  auto completion = std::make_shared<Completion>(std::move(t->completion));
  auto response = std::make_shared<HttpResponse>(std::move(t->response));
  if (*completion) MainQueue::post([completion, response, error] { (*completion)(*response, error); });
  // `owned` (when found) frees the transfer here; a transfer that never ran is freed by its caller.
}

void HttpClient::run() {
  auto* multi = static_cast<CURLM*>(multi_);
  for (;;) {
    std::deque<std::unique_ptr<Transfer>> starting;
    std::vector<uint64_t> cancels;
    bool stopping;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      starting.swap(pending_);
      cancels.swap(cancels_);
      stopping = state_ == State::Stopping;
    }
    if (stopping) {
      for (auto& [id, t] : running_) curl_multi_remove_handle(multi, t->easy);
      running_.clear();
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.clear();
      inFlight_ = 0;
      state_ = State::Stopped;
      return;
    }
    for (auto& t : starting) {
      if (std::find(cancels.begin(), cancels.end(), t->id) != cancels.end()) {
        finish(t.get(), CURLE_OK, true);
        continue;
      }
      startTransfer(std::move(t));
    }
    for (uint64_t id : cancels) {
      if (auto it = running_.find(id); it != running_.end()) finish(it->second.get(), CURLE_OK, true);
    }

    int still = 0;
    curl_multi_perform(multi, &still);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      if (t) finish(t, msg->data.result, false);
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

}  // namespace platform
