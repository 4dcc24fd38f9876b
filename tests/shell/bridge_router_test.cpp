// The bridge router: the parser's case table, the reply form, and the path table
// row by row in its order (rows that match twice included), through the page player.
#include "shell/BridgeText.h"
#include "tests/shell/shell_fixture.h"

using platform::json;
using Params = ApplicationManager::Params;

namespace {

class BridgeRouter : public shelltest::ShellTest {};

TEST_F(BridgeRouter, ParserCases) {
  struct Case {
    const char* name;
    const char* request;
    Params want;
    const char* log;  // a log text the case must write, or null
  };
  const Case cases[] = {
      {"empty request", "", {}, "链接为空！"},
      {"no query", "app/appSetting", {}, nullptr},
      {"two items", "app/x?a=1&b=2", {{"a", "1"}, {"b", "2"}}, nullptr},
      {"empty item and empty value", "app/x?a=1&&b=", {{"a", "1"}, {"b", ""}}, nullptr},
      {"no '=', both empty, two '='", "app/x?a=1&c&=&d=e=f", {{"a", "1"}}, nullptr},
      {"later item replaces", "app/x?a=1&a=2", {{"a", "2"}}, nullptr},
      {"empty name kept", "app/x?=v", {{"", "v"}}, nullptr},
      {"lone '='", "app/x?=", {}, nullptr},
      {"empty query", "app/x?", {}, nullptr},
      {"value without name's '='", "app/x?a", {}, nullptr},
      {"two question marks", "app/x?a=1?b=2", {}, "链接不合法！链接包含多个\"?\""},
      {"search_engine alone keeps its '='", "device/setDeviceSetting?search_engine=aGVsbG8=",
       {{"search_engine", "aGVsbG8="}}, nullptr},
      {"search_engine among several is dropped", "device/setDeviceSetting?search_engine=aGVsbG8=&x=1", {{"x", "1"}},
       nullptr},
      {"list alone taken raw", "operation/setAiPageList?list=W3siYSI6MX1d==", {{"list", "W3siYSI6MX1d=="}}, nullptr},
      {"mKey_searchEngine decoded", "device/setDeviceSetting?mKey_searchEngine=d3d3Lmdvb2dsZS5jb20=",
       {{"mKey_searchEngine", "www.google.com"}}, nullptr},
      {"mKey_searchEngine not Base64: plain item", "device/setDeviceSetting?mKey_searchEngine=www.bing.com",
       {{"mKey_searchEngine", "www.bing.com"}}, "Failed to decode Base64 string."},
      {"mKey_searchEngine not Base64 with '='", "device/setDeviceSetting?mKey_searchEngine=d3d=x", {},
       "Failed to decode Base64 string."},
      {"keyword: content with its own query",
       "voiceSearch/addKeyWord?keyword=k&keywordType=2&content=https://e.com/s?q=a&b=c",
       {{"keyword", "k"}, {"keywordType", "2"}, {"content", "https://e.com/s?q=a&b=c"}}, nullptr},
      {"keyword: web kind translated", "voiceSearch/addKeyWord?keywordTypeDesc=网址&content=x",
       {{"keywordTypeDesc", "网站"}, {"content", "x"}}, nullptr},
      {"keyword: no '?' before content", "voiceSearch/addKeyWordcontent=x", {{"content", "x"}}, nullptr},
      {"keyword: third piece ignored", "voiceSearch/addKeyWord?a=1?b=2&content=x", {{"a", "1"}, {"content", "x"}},
       nullptr},
      {"keyword without content: general form", "voiceSearch/addKeyWord?keyword=k", {{"keyword", "k"}},
       "'o' character not found"},
      {"no percent-decoding", "app/x?a=%20&b=%3D", {{"a", "%20"}, {"b", "%3D"}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::clearLog();
    EXPECT_EQ(ApplicationManager::getParamsWithUrlString(c.request), c.want);
    if (c.log) {
      EXPECT_TRUE(testenv::logContains(c.log));
    }
  }
}

TEST_F(BridgeRouter, ReplyForm) {
  auto reply = platform::parseJson(router().getCustomPortContentWith("device/checkDeStatus"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (json{{"message", "获取成功"}, {"code", 0}, {"data", "{}"}, {"request", "device/checkDeStatus"}}));
  // No row, or an "=" row with a query: "data" "", still a success.
  for (const char* request : {"device/checkDeStatus?x=1", "app/nothing", "device/productInfo?x"}) {
    SCOPED_TRACE(request);
    auto r = platform::parseJson(router().getCustomPortContentWith(request));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["code"], 0);
    EXPECT_EQ((*r)["data"], "");
    EXPECT_EQ((*r)["request"], request);
  }
}

// Every row in table order: the request the page sends and what its reply carries.
TEST_F(BridgeRouter, EveryRowInOrder) {
  WLUserInfoData::sharedWLUserInfoData().setUserToken("tok'en");
  record()->setDeviceNum(5);
  record()->setSoftwareVersion("12");
  auto keysOf = [](std::vector<std::string> keys) {
    return [keys](const json& d) {
      ASSERT_TRUE(d.is_object()) << d.dump();
      for (const auto& k : keys) EXPECT_TRUE(d.contains(k)) << k << " in " << d.dump();
    };
  };
  auto arrayOf = [](size_t n) {
    return [n](const json& d) {
      ASSERT_TRUE(d.is_array()) << d.dump();
      EXPECT_EQ(d.size(), n);
    };
  };
  auto none = [](const json& d) { EXPECT_TRUE(d.is_null()) << d.dump(); };
  struct Row {
    const char* request;
    std::function<void(const json&)> check;
    const char* notification = nullptr;
  };
  const Row rows[] = {
      {"device/mouse/dpiConfig", [](const json& d) { EXPECT_EQ(d, json(DpiManger::sharedDpiManger().getMouseDpiArray())); }},
      {"device/deviceSetting", [](const json& d) { EXPECT_EQ(d.size(), 44u); }},
      {"device/setDeviceSetting?asr_typingOutputMode=1", [](const json& d) {
         EXPECT_EQ(d, (json{{"asr_typingOutputMode", "1"}}));
       }},
      {"app/langList?type=asr", [](const json& d) { EXPECT_TRUE(d.is_array() && !d.empty()) << d.dump(); }},
      {"app/baiduOcrList", [](const json& d) { EXPECT_TRUE(d.is_array() && !d.empty()) << d.dump(); }},
      {"app/searchEngineList", arrayOf(4)},
      {"device/productInfo", [](const json& d) { EXPECT_EQ(d.size(), 16u); }},
      {"voiceSearch/getKeyWords", keysOf({"array", "totalNum"})},
      {"device/mouse/hardwareSetting", [](const json& d) { EXPECT_EQ(d.size(), 7u); }},
      {"device/mouse/setHardwareSetting?enableOpenUrl=0", keysOf({"dpi", "dpiIndex", "isBlueTooth"})},
      {"app/outputMode", arrayOf(2)},
      {"app/openMouseSettings", none},
      {"device/checkDeStatus", [](const json& d) { EXPECT_EQ(d, json::object()); }},
      {"voiceSearch/addKeyWord?keyword=w&keywordType=2&content=https://e.com", none},
      {"voiceSearch/editKeyWord?id=0&keyword=x", none},
      {"operation/oneKeyDetect", keysOf({"desc", "deviceCode", "deviceError"})},
      {"app/appSetting", [](const json& d) { EXPECT_EQ(d.size(), 8u); }},
      {"app/setAppSetting?areaFlag=2", none},
      {"app/exportLogs", none},
      {"operation/checkUpdate", none},
      {"device/serialNum", [](const json& d) { EXPECT_EQ(d, (json{{"model", 5}, {"serialNum", "(null)"}, {"firmwareVer", "12"}})); }},
      {"app/qrCode", keysOf({"qrCode"})},
      {"app/mkeySearchEngineList", arrayOf(4)},
      {"operation/btnSearchDevice", none, "RefreshViewNotification"},
      {"operation/upgradeFirmware", none, "UpgradeFirmwareNotification"},
      {"operation/aiPageList", [](const json& d) { EXPECT_TRUE(d.is_array()); }},
      {"operation/setAiPageList?list=!!", none},
      {"app/systemAuthority", keysOf({"isOpenBle", "isOpenMic", "isOpenSpe", "isOpenAcc", "isOpenSen", "desc"})},
      {"app/setSystemAuthority?isOpenMic=1", none},
      {"device/getImageList", keysOf({"imageListName", "imageListPath"})},
      {"device/getImage?imageListName=x.png", [](const json& d) {
         EXPECT_EQ(d, (json{{"imageArray", {{{"imageName", "x.png"}, {"imageData", ""}}}}}));
       }},
      {"operation/openPath", none},
      {"app/sendEmail?content=hi", none},
      {"device/productInfo/v2", none},
      {"device/getIsFirstOpenedStatus", none},
      {"voiceSearch/installedAppList", [](const json& d) { EXPECT_EQ(d, json::array()); }},
      {"device/getBatteryValue", none},
      {"device/deviceToken", [](const json& d) { EXPECT_EQ(d, (json{{"deviceToken", "tok'en"}})); }},
      {"device/getPrivateEnableStatus", keysOf({"localPrivateUrl", "privateStatus", "privateUrl"})},
      {"device/setPrivateEnableStatus?privateStatus=1", none, "PrivateStatusCloseNotification"},
  };
  // Each row of the table is exercised by exactly one request above, in order.
  ASSERT_EQ(std::size(rows), ApplicationManager::routes().size());
  page();
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.request);
    EXPECT_TRUE(ApplicationManager::matches(ApplicationManager::routes()[i], row.request));
    platform::NotificationCenter::defaultCenter().resetForTesting();
    row.check(ask(row.request));
    if (row.notification) {
      EXPECT_TRUE(wasPosted(row.notification));
    }
    platform::ui::DialogScript::resetForTesting();
  }
}

TEST_F(BridgeRouter, RowsThatMatchTwiceAndValuesThatSelectNothing) {
  // "device/getImageList" with a query also matches "device/getImage?": the later row's result wins.
  auto d = ask("device/getImageList?imageListName=brand.png");
  ASSERT_TRUE(d.contains("imageArray")) << d.dump();
  EXPECT_EQ(d["imageArray"][0]["imageName"], "brand.png");

  // Parameter values never select a row: a feedback text naming another path runs only the mail.
  ask("app/sendEmail?content=app/exportLogs");
  EXPECT_TRUE(platform::ui::SavePanel::shownPanels().empty());
  EXPECT_TRUE(testenv::logContains("missing setting mail.host"));

  // A keyword whose content names the deletion goes the synchronous way and asks nothing.
  EXPECT_FALSE(ApplicationManager::isAsynchronous("voiceSearch/addKeyWord?keyword=x&content=voiceSearch/deleteKeyWord"));
  ask("voiceSearch/addKeyWord?keyword=x&keywordType=2&content=voiceSearch/deleteKeyWord");
  EXPECT_TRUE(platform::ui::Alert::shownAlerts().empty());
  EXPECT_EQ(ask("voiceSearch/getKeyWords")["totalNum"], 1);
}

TEST_F(BridgeRouter, AsynchronousRule) {
  struct Case {
    const char* request;
    bool async;
  };
  const Case cases[] = {
      {"operation/openDialog", true},
      {"operation/openDialog?type=file", true},
      {"voiceSearch/deleteKeyWord?id=1", true},
      {"voiceSearch/getKeyWords", false},
      {"device/setDeviceSetting?fileLocation=undefined", true},
      {"device/setDeviceSetting?fileLocation=undefined&x=1", true},
      {"device/setDeviceSetting?x=1&fileLocation=undefined", false},
      {"app/sendEmail?content=operation/openDialog", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(ApplicationManager::isAsynchronous(c.request), c.async);
  }
}

TEST_F(BridgeRouter, FileChoiceAnswersOnlyWhenChosen) {
  auto& p = page();
  p.willCancelPanel();
  const int cancelled = p.post("operation/openDialog");
  testenv::runUntilIdle();
  EXPECT_FALSE(p.replyTo(cancelled));

  p.willChooseFile(work_.string() + "/a b.txt");
  auto r = p.ask("device/setDeviceSetting?fileLocation=undefined");
  ASSERT_TRUE(r);
  const std::string address = "file://" + work_.string() + "/a b.txt";
  EXPECT_EQ(r->data, (json{{"path", address}}));
  EXPECT_EQ(keys().fileUrl(), address);
  EXPECT_EQ(r->request(), "device/setDeviceSetting?fileLocation=undefined");
}

TEST_F(BridgeRouter, TruthAndIntegerValues) {
  struct Case {
    const char* text;
    bool truth;
    int64_t integer;
  };
  const Case cases[] = {{"1", true, 1},     {"0", false, 0},  {"yes", true, 0}, {"no", false, 0}, {"true", true, 0},
                        {" -007x", true, -7}, {"+0Y", true, 0}, {"", false, 0},  {"  42abc", true, 42}, {"false", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ApplicationManager::truthValue(c.text), c.truth);
    EXPECT_EQ(ApplicationManager::integerValue(c.text), c.integer);
  }
}

}  // namespace

namespace {

TEST(BridgeText, WellFormedUtf8Only) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"ascii", "app/x?a=1", true},       {"two bytes", "caf\xC3\xA9", true},   {"three bytes", "\xE4\xB8\xAD", true},
      {"four bytes", "\xF0\x9F\x98\x80", true}, {"overlong two", "\xC1\xB2", false}, {"overlong three", "\xE0\x80\x80", false},
      {"surrogate", "\xED\xA0\x80", false}, {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated", "\xE4\xB8", false},   {"lone continuation", "\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bridgetext::isUtf8(c.text), c.ok);
  }
}

}  // namespace
