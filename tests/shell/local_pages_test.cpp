// The shipped local pages: every route and page file present, every request they
// send a row of the router, the functions the native side calls defined, and every
// string table complete for the nine UI languages.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/shell/shell_fixture.h"
#include "voice/AsrSupport.h"

namespace fs = std::filesystem;
using platform::json;

namespace {

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LocalPages : public shelltest::ShellTest {
 protected:
  fs::path res() { return platform::AppPaths::resources(); }
  std::vector<fs::path> pageFiles() {
    std::vector<fs::path> files;
    for (const char* folder : {"common", "orvane_new", "orvane_old"})
      for (const auto& e : fs::directory_iterator(res() / folder))
        if (e.path().extension() == ".js" || e.path().extension() == ".html") files.push_back(e.path());
    return files;
  }
  json strings() {
    std::string text = readText(res() / "common" / "strings.js");
    const std::string start = "window.ORVANE_STRINGS = ";
    auto at = text.find(start);
    EXPECT_NE(at, std::string::npos);
    text = text.substr(at + start.size());
    text = text.substr(0, text.rfind(';'));
    auto parsed = platform::parseJson(text);
    EXPECT_TRUE(parsed.has_value());
    return parsed ? *parsed : json::object();
  }
};

TEST_F(LocalPages, EveryPageAndRouteIsThere) {
  for (const char* page : {"orvane_new/index.html", "orvane_old/index.html", "common/index.html", "privacy/bravik_privacy.html"})
    EXPECT_TRUE(fs::is_regular_file(res() / page)) << page;
  const std::string common = readText(res() / "common" / "index.html");
  const std::string app = readText(res() / "common" / "app.js");
  for (const char* route : {"/settings", "/service", "/feedback", "/favorites", "/permission", "/privacy", "/noDevice"}) {
    SCOPED_TRACE(route);
    EXPECT_NE(common.find(std::string("data-route=\"") + route + "\""), std::string::npos);
    EXPECT_NE(app.find(std::string("'") + route + "': function"), std::string::npos);
  }
  // Every script and style a page names is shipped, and every page has the bridge and its texts.
  std::regex ref(R"re((?:src|href)="([^"#:]+\.(?:js|css))")re");
  for (const char* page : {"orvane_new/index.html", "orvane_old/index.html", "common/index.html"}) {
    SCOPED_TRACE(page);
    const std::string html = readText(res() / page);
    for (std::sregex_iterator it(html.begin(), html.end(), ref), end; it != end; ++it)
      EXPECT_TRUE(fs::is_regular_file((res() / page).parent_path() / (*it)[1].str())) << (*it)[1].str();
    EXPECT_NE(html.find("bridge.js"), std::string::npos);
    EXPECT_NE(html.find("strings.js"), std::string::npos);
  }
  EXPECT_NE(readText(res() / "orvane_old" / "index.html").find("id=\"firmware-badge\""), std::string::npos);
  // Both device pages take their shared body from the device script.
  for (const char* page : {"orvane_new/index.html", "orvane_old/index.html"}) {
    const std::string html = readText(res() / page);
    EXPECT_NE(html.find("id=\"device-body\""), std::string::npos) << page;
    EXPECT_NE(html.find("../common/device.js"), std::string::npos) << page;
  }
  EXPECT_NE(readText(res() / "common" / "device.js").find("id=\"dpi\""), std::string::npos);
}

TEST_F(LocalPages, TheFunctionsTheNativeSideCallsAreDefined) {
  const std::string bridge = readText(res() / "common" / "bridge.js");
  for (const char* fn : {"window.setLang = function", "window.showFirmwareUpgrade = function", "window.sendStatEvent = function",
                         "messageHandlers.CefViewQuery.postMessage({ request: request, onSuccess: name, nonce: nonce })",
                         "JSON.parse(reply.data)"})
    EXPECT_NE(bridge.find(fn), std::string::npos) << fn;
}

TEST_F(LocalPages, EveryRequestIsARowOfTheRouter) {
  std::regex literal(R"re(['"]((?:app|device|voiceSearch|operation)/[A-Za-z/]+)(\?[^'"]*)?['"])re");
  std::set<std::string> seen;
  for (const auto& file : pageFiles()) {
    const std::string text = readText(file);
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) seen.insert((*it)[1].str());
  }
  ASSERT_GE(seen.size(), 30u);
  for (const auto& path : seen) {
    SCOPED_TRACE(path);
    bool routed = ApplicationManager::isAsynchronous(path) || ApplicationManager::isAsynchronous(path + "?fileLocation=undefined");
    for (const auto& route : ApplicationManager::routes())
      routed = routed || ApplicationManager::matches(route, path) || ApplicationManager::matches(route, path + "?a=1");
    EXPECT_TRUE(routed);
  }
  // What the pages must reach is reached.
  for (const char* must : {"device/deviceSetting", "device/setDeviceSetting", "device/mouse/setHardwareSetting", "app/outputMode",
                           "app/langList", "voiceSearch/getKeyWords", "voiceSearch/addKeyWord", "voiceSearch/editKeyWord",
                           "voiceSearch/deleteKeyWord", "operation/openDialog", "operation/aiPageList", "operation/setAiPageList",
                           "app/appSetting", "app/setAppSetting", "device/productInfo", "device/getImage", "app/systemAuthority",
                           "app/setSystemAuthority", "app/sendEmail", "device/setPrivateEnableStatus"})
    EXPECT_TRUE(seen.count(must)) << must;
}

TEST_F(LocalPages, StringTablesAreCompleteForTheNineLanguages) {
  json tables = strings();
  const std::vector<std::string> codes = {"zh", "cht", "en", "de", "ja", "ko", "id", "vi", "es"};
  ASSERT_TRUE(tables.contains("en"));
  const json& en = tables["en"];
  for (const auto& code : codes) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(tables.contains(code));
    EXPECT_EQ(tables[code].size(), en.size());
    for (const auto& [key, value] : en.items()) {
      ASSERT_TRUE(tables[code].contains(key)) << key;
      EXPECT_TRUE(tables[code][key].is_string() && !tables[code][key].get<std::string>().empty()) << key;
    }
  }
  // Every text a page names has an entry.
  std::regex used(R"re((?:data-i18n(?:-placeholder)?=|'data-i18n(?:-placeholder)?': |\.t\(|\[-?\d+, )["']([a-zA-Z]+\.[a-zA-Z.]+)["'])re");
  size_t count = 0;
  for (const auto& file : pageFiles()) {
    const std::string text = readText(file);
    for (std::sregex_iterator it(text.begin(), text.end(), used), end; it != end; ++it, ++count)
      EXPECT_TRUE(en.contains((*it)[1].str())) << (*it)[1].str() << " in " << file.filename();
  }
  EXPECT_GT(count, 100u);
  // The code each UI language gives the pages has a table.
  for (const char* ui : {"zh-Hans", "zh-Hant", "en", "de", "ja", "ko", "id", "vi", "es"}) {
    SCOPED_TRACE(ui);
    prefs().setUiLanguageCode(ui);
    EXPECT_TRUE(tables.contains(prefs().readWebLanguageCode())) << prefs().readWebLanguageCode();
  }
}

TEST_F(LocalPages, NativeSheetTextsAreInEveryTable) {
  for (const char* code : {"zh-Hans", "zh-Hant", "en", "de", "ja", "ko", "id", "vi", "es"}) {
    auto table = PLWLocalizedString::parseStringsTable(readText(res() / (std::string(code) + ".lproj") / "Localizable.strings"));
    for (const char* key : {"确定要删除语音指令", "删除后该语音指令将失效！", "修改生效需要重启程序，是否重启?", "确定", "取消",
                            "页面加载失败", "重试", AsrSupport::kNotSetUpText})
      EXPECT_TRUE(table.count(key)) << code << ": " << key;
  }
}

}  // namespace
