// The feedback mail end to end against the loopback SMTP server: what arrives
// (sender, recipient, subject, body order, attachment name and bytes, Date and
// Message-ID), the log forms, the failures, and that no configured secret reaches a
// log, page or toast; and once against a real SMTP server (aiosmtpd) trusting a
// private CA through "tls.caFile".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>

#include "platform/mail/smtp_mail.h"
#include "platform/settings.h"
#include "shell/AppOtherSettingWindow.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/fakeservers/test_certificate.h"
#include "tests/support/fakesmtp/fake_smtp_server.h"
#include "tests/support/test_env.h"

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
        json{{"mail", {{"host", "127.0.0.1"}, {"port", server.port()}, {"mailbox", kMailbox}, {"password", kPassword}}},
             {"tls", {{"caFile", server.caFile()}}}});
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
  EXPECT_EQ(fakesmtp::headerValue(parts[1].headers, "Content-Type"), "text/plain; charset=UTF-8");
  // The date of sending with its zone, and an identifier in the sender's domain.
  EXPECT_TRUE(std::regex_match(fakesmtp::headerValue(headers, "Date"),
                               std::regex(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d [+-]\d{4})")))
      << fakesmtp::headerValue(headers, "Date");
  EXPECT_TRUE(std::regex_match(fakesmtp::headerValue(headers, "Message-ID"), std::regex("<[0-9a-f]{32}@orvane\\.test>")))
      << fakesmtp::headerValue(headers, "Message-ID");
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
                        {"server stalls", fakesmtp::Fault::stall},
                        {"certificate for another name", fakesmtp::Fault::certificateForAnotherName}};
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

// RFC 5322 dates in English whatever the locale, with the zone in minutes.
TEST(MailHeaders, DatesAndMessageIds) {
  struct Case {
    int64_t when;
    int offsetMinutes;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
      {1735689600, -300, "Tue, 31 Dec 2024 19:00:00 -0500"},
      {1735689600, 330, "Wed, 01 Jan 2025 05:30:00 +0530"},
      {1799020800 + 3723, 60, "Mon, 04 Jan 2027 02:02:03 +0100"},
  };
  testenv::GermanLocale german;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::mail::rfc5322Date(c.when, c.offsetMinutes), c.text);
  }
  std::set<std::string> ids;
  for (const char* from : {"feedback@orvane.test", "no-domain", "x@bad domain>\r\n"})
    ids.insert(platform::mail::messageId(from));
  EXPECT_EQ(ids.size(), 3u);
  for (const auto& id : ids)
    EXPECT_TRUE(std::regex_match(id, std::regex("<[0-9a-f]{32}@(orvane\\.test|localhost|baddomain)>"))) << id;
}

// The real SMTP server (aiosmtpd) as a child process, stopped by its pid.
class RealSmtpServer {
 public:
  RealSmtpServer(const fakeservers::TestCertificate& cert, const std::filesystem::path& output) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execl("/usr/bin/python3", "python3", ORVANE_REAL_SMTP_SERVER, cert.certFile.c_str(), cert.keyFile.c_str(),
            kMailbox, kPassword, output.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // "PORT <n>" once it listens; a server that cannot start exits.
    std::string text;
    for (int waited = 0; waited < 15000 && text.find('\n') == std::string::npos; waited += 100) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (text.rfind("PORT ", 0) == 0) port_ = std::atoi(text.c_str() + 5);
  }
  ~RealSmtpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST_F(FeedbackMail, ARealServerTrustedThroughTheCaFileGetsDateIdAndAUtf8Log) {
  const auto dir = work_ / "real-smtp";
  const auto authority = fakeservers::TestCertificate::makeAuthority(dir / "ca");
  const auto serverCert = fakeservers::TestCertificate::makeSignedBy(dir / "server", {"IP:127.0.0.1"}, authority);
  const auto received = dir / "received.jsonl";
  RealSmtpServer server(serverCert, received);
  ASSERT_GT(server.port(), 0) << "aiosmtpd did not start (Debian package python3-aiosmtpd)";
  platform::Settings::shared().setForTesting(
      json{{"mail", {{"host", "127.0.0.1"}, {"port", server.port()}, {"mailbox", kMailbox}, {"password", kPassword}}},
           {"tls", {{"caFile", authority.certFile.string()}}}});
  const std::string log = "第一行 日志\nline two\n";
  platform::AppPaths::writeFileAtomically(logFile_, log);
  page(3);
  const double before = static_cast<double>(std::time(nullptr));
  ASSERT_TRUE(send("app/sendEmail?contact=Ann&phoneNum=5&content=反馈&withLog=true", 1));
  ASSERT_TRUE(results_[0]) << "the send failed; see the log";
  const double after = static_cast<double>(std::time(nullptr));

  std::string line;
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] {
        std::ifstream in(received);
        return static_cast<bool>(std::getline(in, line));
      },
      10));
  const json mail = json::parse(line);
  EXPECT_EQ(mail["from"], kMailbox);
  EXPECT_EQ(mail["to"], json::array({kMailbox}));
  EXPECT_EQ(mail["authenticated"], true);
  // Python's email package reads the date, with its zone, as the time of sending.
  ASSERT_TRUE(mail["date"].is_number()) << mail["headers"].dump();
  EXPECT_GE(mail["date"].get<double>(), before - 1);
  EXPECT_LE(mail["date"].get<double>(), after + 1);
  ASSERT_TRUE(mail["headers"].contains("Message-ID")) << mail["headers"].dump();
  EXPECT_TRUE(std::regex_match(mail["headers"]["Message-ID"].get<std::string>(), std::regex("<[0-9a-f]{32}@orvane\\.test>")));
  ASSERT_EQ(mail["parts"].size(), 2u) << mail.dump();
  EXPECT_EQ(mail["parts"][0]["type"], "text/html");
  EXPECT_EQ(mail["parts"][0]["text"], "Ann\n5\n反馈");
  EXPECT_EQ(mail["parts"][1]["type"], "text/plain");
  EXPECT_EQ(mail["parts"][1]["charset"], "utf-8");
  EXPECT_EQ(mail["parts"][1]["filename"], "macosx.log");
  EXPECT_EQ(mail["parts"][1]["text"], log);
}

}  // namespace
