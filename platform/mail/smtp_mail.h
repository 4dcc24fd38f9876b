// One mail sent over SMTP with TLS from the start of the connection (port 465),
// on libcurl's SMTP transport and its MIME API: an HTML part and file attachments,
// the subject as an RFC 2047 encoded word. sendSync blocks its thread (callers run
// it on a worker); the peer and host name are always verified.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace platform::mail {

struct Account {
  std::string host;
  long port = 465;
  std::string user;
  std::string password;
  std::string caFile;  // empty: the system's CA store
  double timeoutSeconds = 30;
};

struct Attachment {
  std::string fileName;
  std::string data;
  std::string contentType = "application/octet-stream";
};

struct Message {
  std::string fromAddress;
  std::string fromName;
  std::string toAddress;
  std::string subject;
  std::string htmlBody;
  std::vector<Attachment> attachments;
  // Seconds since 1970 for the Date header; absent: the time of sending.
  std::optional<int64_t> date;
};

// "=?UTF-8?B?...?=" for any text that is not plain printable ASCII, else the text.
std::string encodedWord(const std::string& text);

// "Mon, 28 Dec 2026 09:05:03 +0100": RFC 5322's date with the zone offset in
// minutes east of UTC, English names whatever the locale.
std::string rfc5322Date(int64_t unixSeconds, int offsetMinutes);
// The same in the local zone.
std::string rfc5322LocalDate(int64_t unixSeconds);
// "<32 hex digits of random bytes@domain>", the domain taken from the sender's address
// ("localhost" when it has none).
std::string messageId(const std::string& fromAddress);

// Nothing on success; an error {"SMTP", curl code, curl's message} otherwise. The
// error text never holds the password.
std::optional<Error> sendSync(const Account& account, const Message& message);

}  // namespace platform::mail
