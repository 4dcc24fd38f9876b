#include "tests/support/fakeservers/services.h"

#include <minizip/zip.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <zlib.h>

#include "platform/crypto.h"

namespace fakeservers {

using platform::json;

json envelope(json datas, json code, const std::string& message) {
  return json{{"resp_code", code}, {"resp_msg", message}, {"datas", std::move(datas)}};
}

void installProbe(FakeHttpServer& s, const std::string& address, double delay, int rc) {
  Reply r = Reply::json(json{{"rc", rc}, {"msg", address}});
  r.delaySeconds = delay;
  s.on("GET", paths::kProbe, r);
}

void installMakerApi(FakeHttpServer& s) {
  installProbe(s, "203.0.113.7");
  s.on("POST", paths::kCheckDevice, Reply::json(envelope("device-token-1")));
  s.on("GET", paths::kUiLanguages,
       Reply::json(envelope(json::array({json{{"languageCode", "en"}, {"languageName", "English"}, {"languageCn", "英语"}},
                                         json{{"languageCode", "zh"}, {"languageCn", "中文"}}}),
                            "0")));
  s.on("GET", paths::kTextTable, [](const Recorded& r) {
    const std::string code = r.param("languageCode");
    json table = code == "zh" ? json{{"k1", "自动"}} : json{{"k1", "Auto (" + code + ")"}};
    return Reply::json(envelope(json{{kAppId, table}}, "0"));
  });
  s.on("GET", paths::kCompareVersion, Reply::json(envelope(json{{"latest", true}})));
  s.on("GET", paths::kTabList, Reply::json(envelope(json::array({json{{"tabId", "1"}}}))));
  s.on("POST", paths::kStatistics, Reply::json(envelope(nullptr)));
  s.on("POST", paths::kFeedback, Reply::json(envelope("received")));
}

void installUpdateList(FakeHttpServer& s, json entries) {
  s.on("POST", paths::kDriveList, Reply::json(json{{"data", std::move(entries)}}));
}

void installOcr(FakeHttpServer& s, const std::string& token) {
  s.on("POST", paths::kOcrToken, Reply::json(json{{"access_token", token}, {"expires_in", 2592000}}));
  s.on("GET", paths::kOcrToken, Reply::json(json{{"access_token", token}, {"expires_in", 2592000}}));
  s.on("POST", paths::kOcrGeneral,
       Reply::json(json{{"words_result", json::array({json{{"words", "hello"}}, json{{"words", "world"}}})},
                        {"words_result_num", 2}}));
}

void installRelay(FakeHttpServer& s, std::vector<std::string> translations) {
  json list = json::array();
  for (auto& t : translations) list.push_back(json{{"translatedText", t}});
  s.on("POST", paths::kRelay, Reply::json(envelope(json{{"data", json{{"translations", list}}}})));
}

void installChatBot(FakeHttpServer& s) {
  Reply r = Reply::json(json{{"code", 0}});
  r.contentType = "application/json;charset=utf-8";
  s.on("POST", paths::kChatBot, r);
}

void installBaiduTranslate(FakeHttpServer& s) {
  s.on("POST", paths::kBaiduTranslate, [](const Recorded& r) {
    return Reply::json(json{{"from", r.param("from")}, {"to", r.param("to")},
                            {"trans_result", json::array({json{{"src", r.param("q")}, {"dst", "Hallo"}}})}});
  });
}

void installGoogleTranslate(FakeHttpServer& s) {
  s.on("GET", paths::kGoogleTranslate,
       Reply::json(json::array({json::array({json::array({"Hallo ", "hello ", nullptr}), json::array(),
                                             json::array({"Welt", "world", nullptr})}),
                                nullptr, "en"})));
}

json sampleDeviceConfig(const std::string& imagesUrl) {
  return json{
      {"uiSetting", {{"productDesc1", "A voice mouse"}, {"userManual", "https://example.invalid/manual"},
                     {"customMenu", json::array({"a", "b"})}, {"deviceImages", imagesUrl}, {"productName", "M1"}}},
      {"userSetting", {{"backgroundColor", "#112233"}, {"productName", "M1"}}},
      {"driverSetting", {{"displayName", "Mouse One"}, {"titleText", "Hello"}, {"titleTextColor", "#FFFFFF"},
                         {"mKeyShortClick", "7"}, {"searchEngineFilter", json::array({"g"})}}},
      {"others", json::array({json{{"action", "open"}, {"key", "k"}, {"url", "u"}, {"mark", "m"}}})},
      {"uiPages", json::array({json{{"name", "p1"}, {"short_default", "1"}}})},
      {"deviceTabs", json::array({json{{"tabId", "t1"}, {"tabName", "Home"}, {"hidden", "0"}}})}};
}

void installDeviceConfig(FakeHttpServer& s, const std::string& zip, const std::string& zipName) {
  s.on("GET", paths::kReleaseStatus, Reply::json(envelope(1)));
  const std::string imagesUrl = s.url(paths::kDeviceImages);
  s.on("GET", paths::kDeskTopJson, Reply::json(envelope(json{{"data", sampleDeviceConfig(imagesUrl)}})));
  Reply archive = Reply::bytes(zip, "application/zip");
  archive.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + zipName + "\"");
  s.on("GET", paths::kDeviceImages, archive);
}

std::string gzipBytes(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzipBytes: deflateInit2");
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string makeZip(const std::vector<ZipEntry>& entries) {
  char tmpl[] = "/tmp/orvane-zip-XXXXXX";
  int fd = ::mkstemp(tmpl);
  if (fd < 0) throw std::runtime_error("makeZip: temporary file");
  ::close(fd);
  zipFile zf = zipOpen64(tmpl, APPEND_STATUS_CREATE);
  if (!zf) throw std::runtime_error("makeZip: zipOpen");
  for (const auto& e : entries) {
    zip_fileinfo info{};
    info.external_fa = static_cast<uLong>(e.symlink ? 0120777 : 0100644) << 16;
    const uLong madeByUnix = (3u << 8) | 20u;
    int rc = zipOpenNewFileInZip4(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                  0, madeByUnix, 0);
    if (rc != ZIP_OK) throw std::runtime_error("makeZip: entry");
    zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size()));
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
  std::ifstream in(tmpl, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::filesystem::remove(tmpl);
  return ss.str();
}

std::string tinyPng() {
  auto bytes = platform::crypto::base64Decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace fakeservers
