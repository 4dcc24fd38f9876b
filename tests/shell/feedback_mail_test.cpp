// The feedback mail end to end against the loopback SMTP server: what arrives
// (sender, recipient, subject, body order, attachment name and bytes), the log
// forms, the failures, and that no configured secret reaches a log, page or toast.
#include "platform/settings.h"
#include "shell/AppOtherSettingWindow.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/fakesmtp/fake_smtp_server.h"

using platform::json;

namespace {

constexpr const char* kPassword = "QWERTYUIOPASDFGH";
constexpr const char* kMailbox = "feedback@orvane.test";
constexpr const char* kToken = "device-token-5150";

class FeedbackMail : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    platform::RunLoop::main().runUntilIdle();
    WLUserInfoData::sharedWLUserInfoData().setUserToken(kToken);
    logFile_ = work_ / "ORVANE-test.log";
    platform::AppPaths::writeFileAtomically(logFile_, std::string("line one\npassword ") + kPassword + " token " + kToken +
                                                          "\nmailbox " + kMailbox + "\nlast line\n");
    WLUserInfoData::sharedWLUserInfoData().setLogFilepath(logFile_.string());
    SendEmailManager::onFinishedForTesting = [this](bool sent) { results_.push_back(sent); };
  }
  void useServer(const fakesmtp::FakeSmtpServer& server) {
    platform::Settings::shared().setForTesting(
        json{{"mail", {{"host", "127.0.0.1"}, {"port", server.port()}, {"mailbox", kMailbox}, {"password", kPassword}}}});
    SendEmailManager::caFileForTesting = server.caFile();
  }
  // Sends from the feedback page and waits for the send to end.
  bool send(const std::string& request, size_t expectResults) {
    ask(request);
    return platform::RunLoop::main().runUntil([&] { return results_.size() >= expectResults; }, 20);
  }
  std::string toast() { return WLToastManager::sharedWLToastManager().textBtn->title; }
  void expectNoSecretAnywhere() {
    for (const auto& line : testenv::logMessages())
      for (const char* secret : {kPassword, kToken}) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    if (player_) {
      for (const auto& r : player_->replies()) EXPECT_EQ(r.object.dump().find(kPassword), std::string::npos);
    }
    EXPECT_EQ(toast().find(kPassword), std::string::npos);
  }

  std::filesystem::path logFile_;
  std::vector<bool> results_;
};

TEST_F(FeedbackMail, ArrivesAsSent) {
  fakesmtp::FakeSmtpServer server;
  useServer(server);
  page(3);
  auto window = std::make_shared<AppOtherSettingWindow>();
  window->showWindow();
  ASSERT_TRUE(send("app/sendEmail?contact=<b>Ann</b>&phoneNum=555 12&content=It <script>x</script> broke&withLog=true", 1));
  EXPECT_TRUE(results_[0]);
  ASSERT_EQ(server.mails().size(), 1u);
  const auto mail = server.mails()[0];
  EXPECT_EQ(mail.user, kMailbox);
  EXPECT_EQ(mail.password, kPassword);
  EXPECT_EQ(mail.from, kMailbox);
  EXPECT_EQ(mail.to, (std::vector<std::string>{kMailbox}));
  std::string headers;
  auto parts = fakesmtp::mimeParts(mail.data, &headers);
  EXPECT_EQ(fakesmtp::decodeEncodedWords(fakesmtp::headerValue(headers, "Subject")), "问题反馈");
  EXPECT_NE(fakesmtp::headerValue(headers, "From").find("\"orva\" <feedback@orvane.test>"), std::string::npos);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_NE(fakesmtp::headerValue(parts[0].headers, "Content-Type").find("text/html"), std::string::npos);
  // Contact, phone, text in this order, escaped: the page cannot put markup into the mail.
  EXPECT_EQ(parts[0].body, "&lt;b&gt;Ann&lt;/b&gt;\n555 12\nIt &lt;script&gt;x&lt;/script&gt; broke");
  EXPECT_NE(fakesmtp::headerValue(parts[1].headers, "Content-Disposition").find("filename=\"macosx.log\""), std::string::npos);
  EXPECT_EQ(parts[1].body, "line one\npassword [redacted] token [redacted]\nmailbox [redacted]\nlast line\n");

  testenv::runUntilIdle();
  EXPECT_EQ(toast(), "Successfully sent email");
  EXPECT_FALSE(window->window()->isVisible());  // the secondary window closed
  expectNoSecretAnywhere();
}

TEST_F(FeedbackMail, TheLogIsAttachedUnlessWithLogIsFalse) {
  fakesmtp::FakeSmtpServer server;
  useServer(server);
  page(3);
  struct Case {
    const char* withLog;
    bool attached;
  };
  const Case cases[] = {{"&withLog=true", true}, {"&withLog=1", true}, {"", true}, {"&withLog=false", false}, {"&withLog=FALSE", true}};
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.withLog);
    ASSERT_TRUE(send(std::string("app/sendEmail?contact=a&content=b") + c.withLog, ++n));
    ASSERT_EQ(server.mails().size(), n);
    EXPECT_EQ(fakesmtp::mimeParts(server.mails().back().data).size(), c.attached ? 2u : 1u);
  }
}

TEST_F(FeedbackMail, FailuresGiveTheToastAndALogLine) {
  struct Case {
    const char* name;
    fakesmtp::Fault fault;
  };
  const Case cases[] = {{"login refused", fakesmtp::Fault::refuseLogin},
                        {"dropped at the greeting", fakesmtp::Fault::dropAfterGreeting},
                        {"dropped at DATA", fakesmtp::Fault::dropAtData},
                        {"server stalls", fakesmtp::Fault::stall}};
  SendEmailManager::timeoutSeconds = 1.5;
  page(3);
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakesmtp::FakeSmtpServer server(c.fault);
    useServer(server);
    testenv::clearLog();
    ASSERT_TRUE(send("app/sendEmail?contact=a&content=b", ++n));
    EXPECT_FALSE(results_.back());
    EXPECT_TRUE(server.mails().empty());
    EXPECT_EQ(toast(), "Error sending email");
    EXPECT_TRUE(testenv::logContains("Error sending email: "));
    EXPECT_FALSE(wasPosted("SendEmailCloseNotification"));
    expectNoSecretAnywhere();
  }
}

TEST_F(FeedbackMail, MissingAccountNamesTheKey) {
  page(3);
  for (const char* missing : {"mail.host", "mail.mailbox", "mail.password"}) {
    SCOPED_TRACE(missing);
    json mail = {{"host", "127.0.0.1"}, {"mailbox", kMailbox}, {"password", kPassword}};
    mail.erase(std::string(missing).substr(5));
    platform::Settings::shared().setForTesting(json{{"mail", mail}});
    testenv::clearLog();
    const size_t before = results_.size();
    ASSERT_TRUE(send("app/sendEmail?content=b", before + 1));
    EXPECT_EQ(toast(), "Error sending email");
    EXPECT_TRUE(testenv::logContains(std::string("missing setting ") + missing));
    expectNoSecretAnywhere();
  }
}

}  // namespace
