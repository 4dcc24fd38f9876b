// The feedback mail: one message from the feedback mailbox to itself over SMTP
// with TLS from the start (port 465 unless "mail.port" says otherwise). The account
// is the settings "mail.host", "mail.mailbox" and "mail.password" of orvane.json;
// none of them is logged or shown. TLS trusts the system's CA store and the
// certificates of "tls.caFile"; the message carries Date and Message-ID headers. The contact, phone number and feedback text are
// HTML-escaped into the body, in this order; the current log file, with every
// configured secret redacted, is attached as "macosx.log" when asked. The mail goes
// out on a worker thread; the toast ("Successfully sent email" or "Error sending
// email", 2 s), the log line and "SendEmailCloseNotification" (on success) come on
// the main queue.
#pragma once

#include <functional>
#include <string>

class SendEmailManager {
 public:
  static void sendEmail(const std::string& phoneNum, const std::string& andText, const std::string& andContactPerson,
                        bool isUpdateFile);
  // The HTML body of a feedback mail.
  static std::string htmlBody(const std::string& contact, const std::string& phoneNum, const std::string& text);

  // Tests shorten the time-out.
  static double timeoutSeconds;
  // Runs on the main queue after each send has ended (tests wait for it).
  static std::function<void(bool sent)> onFinishedForTesting;
};
