#include "shell/SendEmailManager.h"

#include <thread>

#include "config/WLUserInfoData.h"
#include "foundation/WLToastManager.h"
#include "platform/log.h"
#include "platform/mail/smtp_mail.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "shell/BridgeText.h"
#include "shell/LogRedaction.h"

double SendEmailManager::timeoutSeconds = 30;
std::function<void(bool)> SendEmailManager::onFinishedForTesting;

namespace {
void finish(const std::optional<platform::Error>& error) {
  if (error) {
    WLToastManager::sharedWLToastManager().showText("Error sending email", 2);
    WL_LOG("Error sending email: %s", logredaction::redacted(error->message).c_str());
  } else {
    WLToastManager::sharedWLToastManager().showText("Successfully sent email", 2);
    platform::NotificationCenter::defaultCenter().post("SendEmailCloseNotification");
  }
  if (SendEmailManager::onFinishedForTesting) SendEmailManager::onFinishedForTesting(!error);
}
}  // namespace

std::string SendEmailManager::htmlBody(const std::string& contact, const std::string& phoneNum,
                                       const std::string& text) {
  using bridgetext::htmlEscaped;
  return htmlEscaped(contact) + "\n" + htmlEscaped(phoneNum) + "\n" + htmlEscaped(text);
}

void SendEmailManager::sendEmail(const std::string& phoneNum, const std::string& andText,
                                 const std::string& andContactPerson, bool isUpdateFile) {
  auto& settings = platform::Settings::shared();
  platform::Error missing;
  auto host = settings.require("mail.host", &missing);
  auto mailbox = host ? settings.require("mail.mailbox", &missing) : std::nullopt;
  auto password = mailbox ? settings.require("mail.password", &missing) : std::nullopt;
  if (!password) {
    platform::MainQueue::post([missing] { finish(missing); });
    return;
  }
  platform::mail::Account account;
  account.host = *host;
  account.port = settings.integer("mail.port").value_or(465);
  account.user = *mailbox;
  account.password = *password;
  // Further CA certificates (a private CA, a TLS-inspecting proxy), as for HTTP.
  account.caFile = settings.string("tls.caFile").value_or("");
  account.timeoutSeconds = timeoutSeconds;

  platform::mail::Message message;
  message.fromAddress = *mailbox;
  message.fromName = "orva";
  message.toAddress = *mailbox;
  message.subject = "问题反馈";
  message.htmlBody = htmlBody(andContactPerson, phoneNum, andText);
  if (isUpdateFile) {
    std::string log;
    if (!platform::AppPaths::readFile(WLUserInfoData::sharedWLUserInfoData().logFilepath(), log))
      WL_LOG("feedback mail: the log file could not be read");
    message.attachments.push_back({"macosx.log", logredaction::redacted(log), "text/plain; charset=UTF-8"});
  }
  std::thread([account = std::move(account), message = std::move(message)] {
    auto error = platform::mail::sendSync(account, message);
    platform::MainQueue::post([error] { finish(error); });
  }).detach();
}
