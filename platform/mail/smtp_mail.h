// One mail sent over SMTP with TLS from the start of the connection (port 465),
// on libcurl's SMTP transport and its MIME API: an HTML part and file attachments,
// the subject as an RFC 2047 encoded word. sendSync blocks its thread (callers run
// it on a worker); the peer and host name are always verified.
#pragma once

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
};

// "=?UTF-8?B?...?=" for any text that is not plain printable ASCII, else the text.
std::string encodedWord(const std::string& text);

// Nothing on success; an error {"SMTP", curl code, curl's message} otherwise. The
// error text never holds the password.
std::optional<Error> sendSync(const Account& account, const Message& message);

}  // namespace platform::mail
