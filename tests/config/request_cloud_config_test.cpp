// The server device configuration: release check, configuration, the image
// archive and its unpacking, against the fake development host.
#include <filesystem>

#include "config/CloudDeviceModel.h"
#include "config/CloudFileManager.h"
#include "platform/crypto.h"
#include "platform/paths.h"
#include "tests/config/request_fixture.h"

using namespace requesttest;
using fakeservers::FakeHttpServer;
using fakeservers::Fault;
using fakeservers::Reply;
using fakeservers::ZipEntry;
namespace fs = std::filesystem;
namespace paths = fakeservers::paths;

namespace {

std::string readText(const fs::path& p) {
  std::string s;
  platform::AppPaths::readFile(p, s);
  return s;
}

class CloudConfig : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    fs::remove_all(platform::AppPaths::documents() / "Download");
    item()->setDeviceNum(22);
    item()->setDeviceConnectionMode(1);
    CloudFileManager::deviceIdentity = [] { return CloudFileManager::DeviceIdentity{"ble-uuid-1", 0x248A, 0xCA10}; };
    server = std::make_unique<FakeHttpServer>(true);
    archive = fakeservers::makeZip({{"device.png", fakeservers::tinyPng()}, {"other.png", fakeservers::tinyPng()},
                                    {"icons/", ""}, {"icons/a.txt", "a"}});
    fakeservers::installDeviceConfig(*server, archive, "images.zip");
    set("devApi", "address", server->url());
  }
  std::shared_ptr<WLMouseInfoItem> item() { return WLUserInfoData::sharedWLUserInfoData().mouseInfoItem(); }
  fs::path folder() { return platform::AppPaths::documents() / "Download" / "22"; }
  int fetch() {
    int calls = 0;
    CloudFileManager::getCloudDeviceDisposition([&] { ++calls; });
    waitFor([&] { return calls > 0; });
    EXPECT_TRUE(settled());
    return calls;
  }
  std::unique_ptr<FakeHttpServer> server;
  std::string archive;
};

TEST_F(CloudConfig, FetchStoresWritesDownloadsAndUnpacks) {
  EXPECT_EQ(fetch(), 1);
  auto& state = WLUserInfoData::sharedWLUserInfoData();
  ASSERT_TRUE(state.deviceConfig().is_object());
  auto model = state.deviceModel();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->driverSetting.displayName, "Mouse One");
  EXPECT_EQ(model->driverSetting.mKeyShortClick, "7");
  EXPECT_EQ(model->uiSetting.customMenu, json::array({"a", "b"}));
  ASSERT_EQ(model->deviceTabs.size(), 1u);
  EXPECT_EQ(model->deviceTabs[0].tabName, "Home");

  auto written = platform::parseJson(readText(folder() / "device.json"));
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, state.deviceConfig());
  EXPECT_NE(readText(folder() / "device.json").find("\n  "), std::string::npos);  // pretty-printed
  EXPECT_EQ(readText(folder() / "images.zip"), archive);
  EXPECT_EQ(readText(folder() / "icons" / "a.txt"), "a");
  auto names = CloudFileManager::getAllImageNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"device.png", "other.png"}));
  auto code = CloudFileManager::getDeviceImageCode();
  ASSERT_TRUE(code);
  EXPECT_EQ(code->rfind("iVBORw0KGgo", 0), 0u);

  auto release = server->last(paths::kReleaseStatus);
  EXPECT_EQ(release.param("model"), "22");
  EXPECT_EQ(release.param("vid"), "0x248A");
  EXPECT_EQ(release.param("pid"), "0xCA10");
  EXPECT_EQ(release.param("type"), "0");
  EXPECT_FALSE(release.hasParam("uuid"));
  EXPECT_EQ(server->count(paths::kDeskTopJson), 1u);
}

TEST_F(CloudConfig, RequestParametersOverBluetooth) {
  item()->setDeviceConnectionMode(2);
  json d = CloudFileManager::getRequestDatas();
  EXPECT_EQ(d, (json{{"model", "22"}, {"uuid", "ble-uuid-1"}, {"type", "1"}}));
  EXPECT_TRUE(testenv::logContains("get blue token"));
}

TEST_F(CloudConfig, EveryFailedStepEndsWithTheCompletionAndKeepsWhatWasHeld) {
  struct Case {
    const char* name;
    std::function<void(FakeHttpServer&)> arrange;
    int configRequests;
  } cases[] = {
      {"not released", [](FakeHttpServer& s) { s.on("GET", paths::kReleaseStatus, Reply::json(fakeservers::envelope(0))); }, 0},
      {"release check fails", [](FakeHttpServer& s) { s.setFault(paths::kReleaseStatus, Fault::ErrorStatus); }, 0},
      {"release reply without code", [](FakeHttpServer& s) { s.setFault(paths::kReleaseStatus, Fault::MissingMember, "resp_code"); }, 0},
      {"configuration refused", [](FakeHttpServer& s) {
         s.on("GET", paths::kDeskTopJson, Reply::json(fakeservers::envelope(nullptr, 500, "no config")));
       }, 1},
      {"configuration without data", [](FakeHttpServer& s) { s.setFault(paths::kDeskTopJson, Fault::MissingMember, "datas.data"); }, 1},
      {"configuration bad JSON", [](FakeHttpServer& s) { s.setFault(paths::kDeskTopJson, Fault::BadJson); }, 1},
  };
  const json held = {{"driverSetting", {{"displayName", "Held"}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer s(true);
    fakeservers::installDeviceConfig(s, archive);
    c.arrange(s);
    set("devApi", "address", s.url());
    WLUserInfoData::sharedWLUserInfoData().setDeviceConfig(held);
    int calls = 0;
    CloudFileManager::getCloudDeviceDisposition([&] { ++calls; });
    waitFor([&] { return calls > 0; });
    ASSERT_TRUE(settled());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.count(paths::kDeskTopJson), static_cast<size_t>(c.configRequests));
    EXPECT_EQ(WLUserInfoData::sharedWLUserInfoData().deviceConfig(), held);
    EXPECT_FALSE(fs::exists(folder() / "device.json"));
  }
}

TEST_F(CloudConfig, FailedDownloadStillEndsOnceWithTheFileWritten) {
  server->setFault(paths::kDeviceImages, Fault::ErrorStatus);
  EXPECT_EQ(fetch(), 1);
  EXPECT_TRUE(fs::exists(folder() / "device.json"));
  EXPECT_TRUE(CloudFileManager::getAllImageNames().empty());
}

TEST_F(CloudConfig, ASecondFetchReplacesThePendingCompletion) {
  server->setDelay(paths::kReleaseStatus, 0.2);
  int first = 0, second = 0;
  CloudFileManager::getCloudDeviceDisposition([&] { ++first; });
  CloudFileManager::getCloudDeviceDisposition([&] { ++second; });
  waitFor([&] { return second > 0 && server->count(paths::kDeviceImages) == 2; });
  ASSERT_TRUE(settled());
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(CloudConfig, ALocalFileAnswersAtOnceEvenWhenItDoesNotParse) {
  platform::AppPaths::ensureDirectory(folder());
  platform::AppPaths::writeFileAtomically(folder() / "device.json", "{broken");
  server->on("GET", paths::kReleaseStatus, Reply::json(fakeservers::envelope(0)));
  int calls = 0;
  CloudFileManager::getCloudDeviceDisposition([&] { ++calls; });
  EXPECT_EQ(calls, 1);  // at once, before the refresh
  EXPECT_TRUE(WLUserInfoData::sharedWLUserInfoData().deviceConfig().is_null());
  EXPECT_TRUE(testenv::logContains("解析 JSON 文件失败"));
  waitFor([&] { return server->count(paths::kReleaseStatus) == 1; });
  ASSERT_TRUE(settled());
  EXPECT_EQ(calls, 1);

  // A description folder among the resources counts as local too.
  fs::remove_all(folder());
  const fs::path descriptions = testenv::home() / "descriptions";
  fs::create_directories(descriptions / "other");
  DeviceConfigManger::sharedDeviceConfigManger().listFilesAndDirectoriesAt(descriptions.string());
  ASSERT_TRUE(DeviceConfigManger::sharedDeviceConfigManger().isLocalFile());
  CloudFileManager::getCloudDeviceDisposition([&] { ++calls; });
  EXPECT_EQ(calls, 2);
}

TEST_F(CloudConfig, ArchivesThatCouldEscapeOrAreDamagedChangeNothing) {
  std::string damaged = archive;
  damaged.resize(damaged.size() / 2);
  struct Case {
    const char* name;
    std::string zip;
  } cases[] = {
      {"parent step", fakeservers::makeZip({{"ok.png", "x"}, {"../evil.png", "x"}})},
      {"nested parent step", fakeservers::makeZip({{"icons/../../evil.png", "x"}})},
      {"backslash parent step", fakeservers::makeZip({{"..\\evil.png", "x"}})},
      {"absolute path", fakeservers::makeZip({{"/tmp/orvane-evil.png", "x"}})},
      {"link", fakeservers::makeZip({{"ok.png", "x"}, {"link.png", "/etc/passwd", true}})},
      {"damaged", damaged},
      {"not a zip", "plain text"},
  };
  platform::AppPaths::ensureDirectory(folder());
  platform::AppPaths::writeFileAtomically(folder() / "ok.png", "kept");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path zip = testenv::home() / "bad.zip";
    platform::AppPaths::writeFileAtomically(zip, c.zip);
    EXPECT_FALSE(CloudFileManager::unzipFileAtPath(zip.string()));
    EXPECT_EQ(readText(folder() / "ok.png"), "kept");
    EXPECT_FALSE(fs::exists(folder().parent_path() / "evil.png"));
    EXPECT_FALSE(fs::exists("/tmp/orvane-evil.png"));
    EXPECT_FALSE(fs::exists(folder() / "link.png"));
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(folder())) entries += e.path().filename() != "ok.png";
    EXPECT_EQ(entries, 0u);  // no staging left behind
  }
  EXPECT_FALSE(CloudFileManager::unzipFileAtPath((testenv::home() / "missing.zip").string()));
  EXPECT_TRUE(testenv::logContains("压缩文件不存在"));

  const fs::path good = testenv::home() / "good.zip";
  platform::AppPaths::writeFileAtomically(good, fakeservers::makeZip({{"ok.png", "new"}}));
  EXPECT_TRUE(CloudFileManager::unzipFileAtPath(good.string()));
  EXPECT_EQ(readText(folder() / "ok.png"), "new");  // same name replaced
}

TEST_F(CloudConfig, CurrentFolderEntriesAddNothingAndRemoveNothing) {
  // As some packers write them: the archive's own top as "./", then its members.
  platform::AppPaths::ensureDirectory(folder());
  platform::AppPaths::writeFileAtomically(folder() / "device.json", "{}");
  platform::AppPaths::writeFileAtomically(folder() / "old.png", "kept");
  const std::string zip = fakeservers::makeZip(
      {{"./", ""}, {"./icons/", ""}, {"./icons/a.png", "a"}, {"./b.png", "b"}, {".//c.png", "c"}});
  const fs::path file = folder() / "deviceImages.zip";
  platform::AppPaths::writeFileAtomically(file, zip);
  EXPECT_TRUE(CloudFileManager::unzipFileAtPath(file.string()));
  EXPECT_EQ(readText(folder() / "icons" / "a.png"), "a");
  EXPECT_EQ(readText(folder() / "b.png"), "b");
  EXPECT_EQ(readText(folder() / "c.png"), "c");
  EXPECT_EQ(readText(folder() / "old.png"), "kept");
  EXPECT_EQ(readText(folder() / "device.json"), "{}");
  EXPECT_EQ(readText(file), zip) << "the archive itself stays";
  for (auto& e : fs::directory_iterator(folder()))
    EXPECT_NE(e.path().filename().string().rfind(".unzip-", 0), 0u) << "no staging left behind";
}

TEST_F(CloudConfig, SuggestedNamesStayInsideTheFolder) {
  struct Case {
    const char* suggested;
    const char* want;
  } cases[] = {
      {"images.zip", "images.zip"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\x.zip", "x.zip"},
      {"...hidden.zip", "hidden.zip"},
      {"my images.zip", "my_images.zip"},
      {"device.json", ""},
      {"..", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suggested);
    EXPECT_EQ(CloudFileManager::sanitizedFileName(c.suggested), c.want);
  }
  server->on("GET", paths::kDeviceImages, [this](const fakeservers::Recorded&) {
    Reply r = Reply::bytes(archive, "application/zip");
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"../../outside.zip\"");
    return r;
  });
  EXPECT_EQ(fetch(), 1);
  EXPECT_TRUE(fs::exists(folder() / "outside.zip"));
  EXPECT_FALSE(fs::exists(folder().parent_path().parent_path() / "outside.zip"));
}

TEST_F(CloudConfig, ImagesAsBase64Lines) {
  EXPECT_TRUE(CloudFileManager::getAllImageNames().empty());  // no folder yet
  EXPECT_FALSE(CloudFileManager::getDeviceImageCode());
  platform::AppPaths::ensureDirectory(folder());
  platform::AppPaths::writeFileAtomically(folder() / "notes.txt", "x");
  EXPECT_TRUE(CloudFileManager::getAllImageNames().empty());
  platform::AppPaths::writeFileAtomically(folder() / "device.png", fakeservers::tinyPng());
  std::string code = CloudFileManager::getTheImagAccordingToThePath((folder() / "device.png").string());
  ASSERT_FALSE(code.empty());
  for (size_t at = 0, next; at < code.size(); at = next + 2) {
    next = code.find("\r\n", at);
    if (next == std::string::npos) {
      EXPECT_LE(code.size() - at, 64u);
      break;
    }
    EXPECT_EQ(next - at, 64u);
  }
  std::string joined;
  for (char ch : code)
    if (ch != '\r' && ch != '\n') joined += ch;
  auto png = platform::crypto::base64Decode(joined);
  ASSERT_TRUE(png);
  EXPECT_EQ(std::string(png->begin(), png->begin() + 4), "\x89PNG");
  EXPECT_EQ(CloudFileManager::getTheImagAccordingToThePath((folder() / "notes.txt").string()), "");
}

}  // namespace
