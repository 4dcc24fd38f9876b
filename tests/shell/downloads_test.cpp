// Downloads offered by pages: which addresses are downloads, the file type table,
// the name offered, and what is saved where the user chose, over data and web
// addresses (a loopback HTTP peer).
#include "shell/DownloadFileManager.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/fakeservers/fake_http_server.h"
#include "tests/support/fakeservers/http_waits.h"

using namespace platform::ui;

namespace {

class Downloads : public shelltest::ShellTest {
 protected:
  std::shared_ptr<SavePanel> waitForPanel() {
    platform::RunLoop::main().runUntil([] { return !SavePanel::shownPanels().empty(); }, 10);
    testenv::runUntilIdle();
    auto panels = SavePanel::shownPanels();
    return panels.empty() ? nullptr : panels.back();
  }
};

TEST_F(Downloads, WhichAddressesAreDownloads) {
  struct Case {
    const char* address;
    bool download;
  };
  const Case cases[] = {
      {"https://cdn.example.com/a.pdf", true},        {"https://cdn.example.com/a.pdf?sig=1&x=2", true},
      {"https://cdn.example.com/a.png?x", true},      {"https://cdn.example.com/a.html", false},
      {"https://cdn.example.com/pdf?a.pdf", true},   {"data:image/png;base64,AAAA", true},
      {"data:attachment/file;base64,AA", true},       {"data:text/plain,hi", false},
      {"file:///res/common/index.html", false},       {"file:///x/report.docx", true},
      {"https://cdn.example.com/a.PDF", false},       {"https://cdn.example.com/a.xlsx", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(DownloadFileManager::isDownload(c.address), c.download);
  }
}

TEST_F(Downloads, FileTypes) {
  struct Case {
    const char* name;
    const char* address;
    const char* type;
  };
  const Case cases[] = {
      {"", "data:application/msword;base64,AA", "docx"},
      {"", "data:application/vnd.openxmlformats-officedocument.wordprocessingml.document;base64,AA", "docx"},
      {"", "data:application/zip;base64,AA", "xmind"},
      {"", "data:application/octet-stream;base64,AA", "xlsx"},
      {"", "data:image/svg+xml;base64,AA", "svg"},
      {"", "data:attachment/file;base64,AA", "jpeg"},
      {"", "data:text/plain,hi", "txt"},
      {"", "data:application/x-unknown;base64,AA", ""},
      {"report.final.pdf", "https://e.com/x", "pdf"},
      {"README", "https://e.com/x", "README"},
      {"page.html", "https://e.com/x", "html"},
      {"", "https://e.com/x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.address);
    EXPECT_EQ(DownloadFileManager::getFileSuffixWithFileName(c.name, c.address), c.type);
  }
}

TEST_F(Downloads, TheNameOfferedIsALeaf) {
  struct Case {
    const char* suggested;
    const char* offered;
  };
  const Case cases[] = {{"report.pdf", "report.pdf"},       {"../../.bashrc", ".bashrc"},
                        {"a%2F..%2F..%2Fetc%2Fpasswd", "passwd"}, {"dir\\evil.exe", "evil.exe"},
                        {"%E6%8A%A5%E5%91%8A.pdf", "报告.pdf"},   {"..", "download"},
                        {"", "download"},                     {"x..y.txt", "xy.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suggested);
    EXPECT_EQ(DownloadFileManager::leafName(c.suggested), c.offered);
  }
}

TEST_F(Downloads, DataAddressSavedWhereChosenAndNothingOnCancel) {
  const auto target = work_ / "saved.docx";
  DownloadFileManager::downloadFile("data:application/msword;base64,aGVsbG8=");
  auto panel = waitForPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->allowedFileTypes, (std::vector<std::string>{"docx"}));
  panel->answer(std::vector<std::string>{target.string()});
  testenv::runUntilIdle();
  std::string bytes;
  ASSERT_TRUE(platform::AppPaths::readFile(target, bytes));
  EXPECT_EQ(bytes, "hello");

  DialogScript::resetForTesting();
  const auto other = work_ / "other.png";
  DownloadFileManager::downloadFile("data:image/png;base64,aGk=");
  panel = waitForPanel();
  ASSERT_NE(panel, nullptr);
  panel->answer(std::nullopt);
  testenv::runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(other));

  // Unknown type and malformed data offer nothing.
  DialogScript::resetForTesting();
  DownloadFileManager::downloadFile("data:application/x-unknown;base64,aGk=");
  DownloadFileManager::downloadFile("data:image/png;base64,***");
  testenv::runUntilIdle();
  EXPECT_TRUE(SavePanel::shownPanels().empty());
  EXPECT_TRUE(testenv::logContains("download failed: the data address is malformed"));
}

TEST_F(Downloads, WebAddressesAndWhatIsNotFetched) {
  fakeservers::FakeHttpServer server;
  auto file = fakeservers::Reply::bytes("%PDF-1", "application/pdf");
  file.headers = {{"Content-Disposition", "attachment; filename=\"../../q3 report.pdf\""}};
  server.on("GET", "/files/q3.pdf", file);
  server.on("GET", "/page.html", fakeservers::Reply::bytes("<html></html>", "text/html"));
  server.on("GET", "/missing.pdf", fakeservers::Reply::bytes("no", "text/plain", 404));

  DownloadFileManager::downloadFile(server.url("/files/q3.pdf?sig=1"));
  auto panel = waitForPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->nameFieldStringValue, "q3 report.pdf");
  EXPECT_EQ(panel->allowedFileTypes, (std::vector<std::string>{"pdf"}));
  const auto target = work_ / "q3.pdf";
  panel->answer(std::vector<std::string>{target.string()});
  testenv::runUntilIdle();
  std::string bytes;
  ASSERT_TRUE(platform::AppPaths::readFile(target, bytes));
  EXPECT_EQ(bytes, "%PDF-1");

  DialogScript::resetForTesting();
  testenv::clearLog();
  DownloadFileManager::downloadFile(server.url("/page.html"));
  DownloadFileManager::downloadFile(server.url("/missing.pdf"));
  platform::RunLoop::main().runUntil([] { return testenv::logContains("download failed: status 404"); }, 10);
  ASSERT_TRUE(httpwait::idle());
  EXPECT_TRUE(SavePanel::shownPanels().empty());
  EXPECT_TRUE(testenv::logContains("download failed: status 404"));

  for (const char* refused : {"file:///etc/passwd", "ftp://e.com/a.pdf", "javascript:alert(1)"}) {
    SCOPED_TRACE(refused);
    testenv::clearLog();
    DownloadFileManager::downloadFile(refused);
    EXPECT_TRUE(testenv::logContains("download refused: only http, https and data addresses are fetched"));
  }
  EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
