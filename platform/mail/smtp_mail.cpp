#include "platform/mail/smtp_mail.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/crypto.h"

namespace platform::mail {

namespace {

bool plainHeaderText(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// Header values never carry line breaks from the caller.
std::string oneLine(std::string text) {
  for (auto& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

std::string angle(const std::string& address) { return "<" + oneLine(address) + ">"; }

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_mime* m) const { curl_mime_free(m); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string encodedWord(const std::string& text) {
  if (plainHeaderText(text)) return text;
  return "=?UTF-8?B?" + crypto::base64Encode(crypto::bytesOf(text)) + "?=";
}

std::string rfc5322Date(int64_t unixSeconds, int offsetMinutes) {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t shifted = static_cast<time_t>(unixSeconds + int64_t{offsetMinutes} * 60);
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  const int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char out[64];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return out;
}

std::string rfc5322LocalDate(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  return rfc5322Date(unixSeconds, static_cast<int>(local.tm_gmtoff / 60));
}

std::string messageId(const std::string& fromAddress) {
  std::string domain;
  if (auto at = fromAddress.rfind('@'); at != std::string::npos) domain = fromAddress.substr(at + 1);
  // Only what a message identifier may hold.
  std::string clean;
  for (unsigned char c : domain)
    if (std::isalnum(c) || c == '.' || c == '-') clean.push_back(static_cast<char>(c));
  if (clean.empty()) clean = "localhost";
  return "<" + crypto::toHexLower(crypto::randomBytes(16)) + "@" + clean + ">";
}

std::optional<Error> sendSync(const Account& account, const Message& message) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return Error{"SMTP", -1, "curl could not be initialised"};
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return Error{"SMTP", -1, "curl could not be initialised"};
  CURL* c = curl.get();

  const std::string url = "smtps://" + account.host + ":" + std::to_string(account.port);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERNAME, account.user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, account.password.c_str());
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!account.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, account.caFile.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (account.timeoutSeconds > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(account.timeoutSeconds * 1000));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(account.timeoutSeconds * 1000));
  }
  const std::string from = angle(message.fromAddress);
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  std::unique_ptr<curl_slist, CurlFree> rcpt(curl_slist_append(nullptr, angle(message.toAddress).c_str()));
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

  std::string fromHeader = "From: ";
  if (!message.fromName.empty()) fromHeader += "\"" + encodedWord(oneLine(message.fromName)) + "\" ";
  fromHeader += from;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, fromHeader.c_str());
  headers = curl_slist_append(headers, ("To: " + angle(message.toAddress)).c_str());
  headers = curl_slist_append(headers, ("Subject: " + encodedWord(oneLine(message.subject))).c_str());
  const int64_t date = message.date ? *message.date : static_cast<int64_t>(std::time(nullptr));
  headers = curl_slist_append(headers, ("Date: " + rfc5322LocalDate(date)).c_str());
  headers = curl_slist_append(headers, ("Message-ID: " + messageId(message.fromAddress)).c_str());
  std::unique_ptr<curl_slist, CurlFree> headerList(headers);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());

  std::unique_ptr<curl_mime, CurlFree> mime(curl_mime_init(c));
  curl_mimepart* body = curl_mime_addpart(mime.get());
  curl_mime_data(body, message.htmlBody.data(), message.htmlBody.size());
  curl_mime_type(body, "text/html; charset=UTF-8");
  curl_mime_encoder(body, "base64");
  for (const auto& a : message.attachments) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_data(part, a.data.data(), a.data.size());
    curl_mime_type(part, a.contentType.c_str());
    curl_mime_filename(part, oneLine(a.fileName).c_str());
    curl_mime_encoder(part, "base64");
  }
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

  char errorText[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) return std::nullopt;
  return Error{"SMTP", static_cast<int>(code), errorText[0] ? errorText : curl_easy_strerror(code)};
}

}  // namespace platform::mail
