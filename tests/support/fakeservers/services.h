// The outside peers of the request layer, as routes on a FakeHttpServer with the
// replies the real services give: the API hosts (probe and the maker's endpoints
// in their envelopes), the update list, the OCR service, the translation relay,
// the chat-bot relay, the direct translation APIs and the server device
// configuration with its image archive.
#pragma once

#include <string>
#include <vector>

#include "tests/support/fakeservers/fake_http_server.h"

namespace fakeservers {

namespace paths {
inline constexpr const char* kProbe = "/api/api-product/ipBlack/getClientIpAddress";
inline constexpr const char* kCheckDevice = "/api/api-product/device/checkDevice";
inline constexpr const char* kUiLanguages = "/api/api-product/applicationLanguage/mainAppIdLanguages";
inline constexpr const char* kTextTable = "/api/api-product/internationalization/mainAppIdJson";
inline constexpr const char* kReleaseStatus = "/api/api-product/customerProduct/productReleaseStatus";
inline constexpr const char* kDeskTopJson = "/api/api-product/projectSetting/jsonForDeskTop";
inline constexpr const char* kCompareVersion = "/api/api-product/firmwareManagement/compareVersion";
inline constexpr const char* kTabList = "/api/api-product/tabManagement/tabList";
inline constexpr const char* kStatistics = "/api/api-product/statistics/save";
inline constexpr const char* kFeedback = "/api/addUserFeedback";
inline constexpr const char* kDriveList = "/goods_drive/getDriveList";
inline constexpr const char* kOcrToken = "/oauth/2.0/token";
inline constexpr const char* kOcrGeneral = "/rest/2.0/ocr/v1/general_basic";
inline constexpr const char* kRelay = "/translate/gTranslateV2";
inline constexpr const char* kChatBot = "/api";
inline constexpr const char* kBaiduTranslate = "/api/trans/vip/translate";
inline constexpr const char* kGoogleTranslate = "/translate_a/single";
inline constexpr const char* kDeviceImages = "/files/device-images.zip";
}  // namespace paths

inline constexpr const char* kAppId = "Orvane-H5-Bravik-Destop";

platform::json envelope(platform::json datas, platform::json code = 0, const std::string& message = "ok");

// The probe answering {"rc": rc, "msg": address} after `delay` seconds.
void installProbe(FakeHttpServer& s, const std::string& address, double delay = 0, int rc = 0);
// Every endpoint of the maker's API under "/api" with a successful envelope.
void installMakerApi(FakeHttpServer& s);
void installUpdateList(FakeHttpServer& s, platform::json entries);
void installOcr(FakeHttpServer& s, const std::string& token = "ocr-token-1");
void installRelay(FakeHttpServer& s, std::vector<std::string> translations = {"Hal", "lo"});
void installChatBot(FakeHttpServer& s);
void installBaiduTranslate(FakeHttpServer& s);
void installGoogleTranslate(FakeHttpServer& s);
// Release status 1 and a desk-top configuration whose image archive is `zip`,
// served at paths::kDeviceImages with the file name `zipName` suggested.
void installDeviceConfig(FakeHttpServer& s, const std::string& zip, const std::string& zipName = "images.zip");
platform::json sampleDeviceConfig(const std::string& imagesUrl);

struct ZipEntry {
  std::string name;
  std::string data;
  bool symlink = false;  // a Unix symbolic link to `data`
};
// A zip archive (deflated entries) built with minizip.
std::string makeZip(const std::vector<ZipEntry>& entries);
// The bytes gzip-compressed, as a server sends them with "Content-Encoding: gzip".
std::string gzipBytes(const std::string& data);
// The smallest valid PNG (1x1).
std::string tinyPng();

}  // namespace fakeservers
