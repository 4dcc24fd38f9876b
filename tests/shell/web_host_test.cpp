// The web view host on the model web view: which pages reach the bridge, the reply
// and page scripts, the navigation policy, new windows, the handlers' lifetime, the
// privacy overlays and the fixed-page scheme handler.
#include "foundation/ColorExt.h"
#include "platform/settings.h"
#include "shell/HomePrivacyView.h"
#include "tests/shell/shell_fixture.h"

using namespace platform::ui;
using platform::json;

namespace {

class WebHost : public shelltest::ShellTest {
 protected:
  std::string res() { return platform::AppPaths::resources().lexically_normal().string(); }
};

TEST_F(WebHost, OnlyOurOwnPagesReachTheBridge) {
  auto& p = page(1);
  struct Case {
    const char* name;
    std::string frame;
    bool answered;
  };
  const Case cases[] = {
      {"our settings page", LocalHtmlManager::deviceUrl(1), true},
      {"our device page", LocalHtmlManager::deviceUrl(0), true},
      {"a remote AI tab page", "https://ai.example.com/chat", false},
      {"another file: page", "file:///tmp/evil/index.html", false},
      {"a file: page that climbs out", "file://" + res() + "/../evil.html", false},
      {"a resources folder's sibling", "file://" + res() + "-x/common/index.html", false},
      {"another host's file", "file://server" + res() + "/common/index.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p.ask("device/checkDeStatus", c.frame).has_value(), c.answered);
  }
  // A remote page's download message is still taken.
  p.playSound("data:text/plain;base64,aGk=");
  testenv::runUntilIdle();
  EXPECT_EQ(SavePanel::shownPanels().size(), 1u);
}

TEST_F(WebHost, MalformedMessagesAreDropped) {
  auto& p = page(1);
  auto web = view_->webView();
  const json bodies[] = {json("device/checkDeStatus"), json{{"request", 5}, {"onSuccess", "cb"}},
                         json{{"request", "device/checkDeStatus"}, {"onSuccess", "alert(1);x"}},
                         json{{"request", "device/checkDeStatus"}}};
  for (const auto& b : bodies) web->postMessageFromPage("CefViewQuery", b);
  testenv::runUntilIdle();
  EXPECT_TRUE(p.replies().empty());
  EXPECT_TRUE(p.otherScripts().empty());
}

TEST_F(WebHost, RepliesRunTheNamedFunction) {
  WLUserInfoData::sharedWLUserInfoData().setUserToken("secret-token-1");
  auto& p = page(1);
  auto r = p.ask("device/deviceToken");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->function, "cb1");
  EXPECT_EQ(r->data["deviceToken"], "secret-token-1");
  const auto& scripts = view_->webView()->evaluatedScripts();
  EXPECT_EQ(scripts.back().rfind("cb1({", 0), 0u);

  // An evaluation error is logged with the function name, never with the reply.
  view_->webView()->setEvaluator([](const std::string&) -> std::pair<json, std::optional<platform::Error>> {
    return {nullptr, platform::Error{"WKErrorDomain", 4, "not defined"}};
  });
  testenv::clearLog();
  p.post("device/deviceToken");
  testenv::runUntilIdle();
  EXPECT_TRUE(testenv::logContains("error === not defined,cb2"));
  for (const auto& line : testenv::logMessages()) EXPECT_EQ(line.find("secret-token-1"), std::string::npos) << line;

  testenv::clearLog();
  view_->injectJsCode("", "cb9");
  EXPECT_TRUE(testenv::logContains("注入js失败"));
}

TEST_F(WebHost, LanguageGoesToLocalPagesOnly) {
  auto& p = page(1);
  EXPECT_EQ(p.languages(), (std::vector<std::string>{"en"}));
  auto remote = HomeContentView::make();
  pageplayer::PagePlayer remotePlayer(remote->webView());
  remote->webView()->load("https://ai.example.com/");
  testenv::runUntilIdle();

  prefs().setUiLanguageCode("de");
  platform::NotificationCenter::defaultCenter().post("RefreshLanguageNotification");
  testenv::runUntilIdle();
  EXPECT_EQ(p.languages(), (std::vector<std::string>{"en", "de"}));
  EXPECT_TRUE(remotePlayer.languages().empty());
  EXPECT_TRUE(remotePlayer.calls().empty());
}

TEST_F(WebHost, FirmwareBadgeOnTheOldDevicePage) {
  record()->setDeviceNum(5);
  record()->setSoftwareVersion("3");
  record()->setOtaList(json::array({
      {{"VersionCode", "4"}, {"Desc", "model 5"}},   // newer, names the model
      {{"VersionCode", 9}, {"Desc", "5,6"}},         // newer, number form
      {{"VersionCode", "3"}, {"Desc", "5"}},         // not newer
      {{"Desc", "5"}},                               // no version
      {{"VersionCode", "9"}, {"Desc", "models 7"}},  // another model
  }));
  auto& old = page(0);
  EXPECT_EQ(old.firmwareBadges(), 0);
  testenv::advance(0.49);
  EXPECT_EQ(old.firmwareBadges(), 0);
  testenv::advance(0.01);
  EXPECT_EQ(old.firmwareBadges(), 2);

  LocalHtmlManager::hasButtonsConfigs = [] { return true; };
  auto& fresh = page(0);
  testenv::advance(1);
  EXPECT_EQ(fresh.firmwareBadges(), 0);
}

// Origins as browsers read them: a backslash ends the host in http and https, default
// ports are folded, credentials are not part of the host.
TEST(Origins, AsBrowsersReadThem) {
  struct Case {
    const char* address;
    const char* origin;
  } cases[] = {
      {"https://evil.example\\@maker.example.com/", "https://evil.example"},
      {"https://maker.example.com:443/page", "https://maker.example.com"},
      {"http://maker.example.com:80", "http://maker.example.com"},
      {"http://maker.example.com:443/", "http://maker.example.com:443"},
      {"HTTPS://User:Pw@Maker.Example.COM:8443/x?y#z", "https://maker.example.com:8443"},
      {"https:\\\\maker.example.com\\x", "https://maker.example.com"},
      {"https://a@b@maker.example.com/", "https://maker.example.com"},
      {"https://maker.example.com:x/", ""},
      {"file:///tmp/orvane_old/index.html", "file://"},
      {"no address", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(HomeBaseWebView::originOf(c.address), c.origin);
  }
}

TEST_F(WebHost, TokenGoesToTheOldDevicePageAndConfiguredOriginsOnly) {
  WLUserInfoData::sharedWLUserInfoData().setUserToken("a'b\\c\nd");
  platform::Settings::shared().setForTesting(json{{"web", {{"tokenOrigins", {"https://h5.maker.test"}}}}});
  struct Case {
    std::string address;
    bool gets;
  };
  const Case cases[] = {
      {LocalHtmlManager::deviceUrl(0), true},
      {"https://h5.maker.test/page?x=1", true},
      {"HTTPS://H5.MAKER.TEST/", true},
      {"http://h5.maker.test/", false},
      {"https://h5.maker.test.evil.com/", false},
      {"https://h5.maker.test@evil.com/", false},
      {"https://evil.example\\@h5.maker.test/", false},  // browsers read the backslash as a slash
      {"https://h5.maker.test:443/", true},
      {"https://h5.maker.test:8443/", false},
      {"https://marlo.example.com/", false},
      {"https://evil.com/orvane_old/", false},
      {"file:///tmp/orvane_old/index.html", false},
      {LocalHtmlManager::deviceUrl(1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto v = HomeContentView::make();
    pageplayer::PagePlayer player(v->webView());
    v->webView()->load(c.address);
    testenv::runUntilIdle();
    EXPECT_EQ(player.localStorage("ORVANE_TOKEN").has_value(), c.gets);
    if (c.gets) {
      EXPECT_EQ(*player.localStorage("ORVANE_TOKEN"), "a'b\\c\nd");
    }
  }
}

TEST_F(WebHost, NavigationPolicy) {
  platform::Settings::shared().setForTesting(json{{"web", {{"systemMakerDomain", "maker-os.test"}}}});
  page(1);
  auto web = view_->webView();
  struct Case {
    const char* name;
    std::string url;
    bool shown;
    bool browser;
    bool download;
  };
  const Case cases[] = {
      {"an ordinary page", "https://ai.example.com/x", true, false, false},
      {"blank", "about:blank", false, false, false},
      {"download in a path segment", "https://cdn.example.com/download/file", false, false, true},
      {"a pdf with a query", "https://cdn.example.com/a.pdf?sig=1", false, false, true},
      {"a png", "https://cdn.example.com/a.png", false, false, true},
      {"the system maker's domain", "https://support.maker-os.test/kb", false, true, false},
      {"our own page", LocalHtmlManager::deviceUrl(3), true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace::shared().resetForTesting();
    testenv::clearLog();
    EXPECT_EQ(web->navigateFromPage(NavigationAction{c.url}), c.shown);
    EXPECT_EQ(!Workspace::shared().openedURLs().empty(), c.browser);
    EXPECT_EQ(testenv::logContains("download files"), c.download);
  }
  // A blob is read by the page and posted back as a data address; the quote cannot end the string.
  EXPECT_FALSE(web->navigateFromPage(NavigationAction{"blob:file:///x');evil('"}));
  const std::string& script = web->evaluatedScripts().back();
  EXPECT_NE(script.find("xhr.open('GET', 'blob:file:///x\\');evil(\\'', true)"), std::string::npos) << script;
  EXPECT_NE(script.find("messageHandlers.PlaySound.postMessage(reader.result)"), std::string::npos);

  // No user manual address: only the maker's domain leaves for the browser.
  Workspace::shared().resetForTesting();
  EXPECT_TRUE(web->navigateFromPage(NavigationAction{"https://manual.example.com/"}));
  EXPECT_TRUE(Workspace::shared().openedURLs().empty());
}

TEST_F(WebHost, OurPagesAreNeverDownloadsWhereverTheyAreInstalled) {
  const auto installed = work_ / "Downloads" / "resources";
  std::filesystem::create_directories(installed / "common");
  const char* before = std::getenv("ORVANE_RESOURCES");
  const std::string saved = before ? before : "";
  setenv("ORVANE_RESOURCES", installed.c_str(), 1);
  auto v = HomeContentView::make();
  const bool shown = v->webView()->load(LocalHtmlManager::deviceUrl(1));
  setenv("ORVANE_RESOURCES", saved.c_str(), 1);
  EXPECT_TRUE(shown);
}

TEST_F(WebHost, NewWindowsOpenInTheSameViewAndOnlyOnAUserAction) {
  page(1);
  auto web = view_->webView();
  EXPECT_EQ(web->openWindowFromPage(NavigationAction{"https://a.example.com/", false, false}), nullptr);
  EXPECT_EQ(web->url(), LocalHtmlManager::deviceUrl(1));  // no user action: nothing opened
  EXPECT_EQ(web->openWindowFromPage(NavigationAction{"https://a.example.com/", false, true}), nullptr);
  EXPECT_EQ(web->url(), "https://a.example.com/");
  EXPECT_EQ(web->openWindowFromPage(NavigationAction{"about:blank", false, true}), nullptr);
  EXPECT_EQ(web->url(), "https://a.example.com/");
  EXPECT_EQ(web->configuration().applicationNameForUserAgent, "WOrvane");
  EXPECT_NE(web->userAgent().find(" WOrvane"), std::string::npos);
}

TEST_F(WebHost, HandlersAreHeldWeaklyAndRemovedWithTheView) {
  auto v = HomeContentView::make();
  std::weak_ptr<HomeContentView> weak = v;
  std::shared_ptr<WebView> web = v->webView();
  pageplayer::PagePlayer player(web);
  web->load(LocalHtmlManager::deviceUrl(1));
  EXPECT_TRUE(web->hasScriptMessageHandler("CefViewQuery"));
  EXPECT_TRUE(web->hasScriptMessageHandler("PlaySound"));
  v.reset();
  EXPECT_TRUE(weak.expired());  // the web view did not keep its owner alive
  EXPECT_FALSE(web->hasScriptMessageHandler("CefViewQuery"));
  EXPECT_FALSE(web->hasScriptMessageHandler("PlaySound"));
  player.post("device/checkDeStatus");
  testenv::runUntilIdle();
  EXPECT_TRUE(player.replies().empty());
}

TEST_F(WebHost, PrivacyOverlays) {
  auto overlay = HomeContentView::makePrivacyOverlay(Rect{0, 0, 1000, 800}, 0);
  EXPECT_EQ(overlay->layer.backgroundColor, ColorExt::colorWithHexString("#000000", 0.4));
  const Rect f = overlay->webView()->frame();
  EXPECT_EQ(f.size, (Size{1440 * 0.6, 900 * 0.5}));
  EXPECT_DOUBLE_EQ(f.midX(), 500);
  EXPECT_DOUBLE_EQ(f.midY(), 400);
  EXPECT_EQ(overlay->webView()->url(), LocalHtmlManager::deviceUrl(6));
  pageplayer::PagePlayer overlayPlayer(overlay->webView());
  EXPECT_TRUE(overlayPlayer.ask("device/checkDeStatus"));

  auto bare = HomePrivacyView::make(Rect{0, 0, 1000, 800});
  EXPECT_EQ(bare->layer.backgroundColor, ColorExt::colorWithHexString("#000000", 0.4));
  EXPECT_EQ(bare->privacyWebView()->frame().size, (Size{1440 * 0.6, 900 * 0.5}));
  EXPECT_EQ(bare->privacyWebView()->url(), LocalHtmlManager::deviceUrl(6));
  EXPECT_FALSE(bare->privacyWebView()->hasScriptMessageHandler("CefViewQuery"));
  pageplayer::PagePlayer barePlayer(bare->privacyWebView());
  testenv::clearLog();
  EXPECT_FALSE(barePlayer.ask("device/checkDeStatus"));
  EXPECT_TRUE(testenv::logContains("unknown handler CefViewQuery"));

  Screen::setScreensForTesting({});
  auto noScreen = HomePrivacyView::make(Rect{0, 0, 1000, 800});
  EXPECT_EQ(noScreen->privacyWebView()->frame().size, (Size{0, 0}));
}

TEST_F(WebHost, FixedPageSchemeHandler) {
  struct Recorder : URLSchemeHandler {
    CustomSchemeHandler inner;
    std::vector<std::shared_ptr<URLSchemeTask>> tasks;
    void startURLSchemeTask(WebView& w, const std::shared_ptr<URLSchemeTask>& t) override {
      tasks.push_back(t);
      inner.startURLSchemeTask(w, t);
    }
    void stopURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>&) override {}
  };
  auto recorder = std::make_shared<Recorder>();
  WebViewConfiguration config;
  config.urlSchemeHandlers["orvane-fixed"] = recorder;
  auto web = HomeBaseWebView::make(Rect{}, config);
  for (const char* address : {"orvane-fixed://a/b?c=d", "ORVANE-FIXED:x"}) web->load(address);
  ASSERT_EQ(recorder->tasks.size(), 2u);
  for (const auto& t : recorder->tasks) {
    EXPECT_EQ(t->mimeType(), "text/html");
    EXPECT_EQ(t->expectedLength(), -1);
    EXPECT_EQ(t->textEncodingName(), "");
    EXPECT_EQ(t->data(), "<html><body><h1>Intercepted Request</h1></body></html>");
    EXPECT_TRUE(t->finished());
  }
  EXPECT_TRUE(testenv::logContains("Intercepted request URL: orvane-fixed://a/b?c=d"));
}

TEST_F(WebHost, ScriptHostEvaluatesInThePageWhileItLives) {
  auto& p = page(0);
  auto host = view_->scriptHost();
  std::vector<bool> failed;
  host->evaluateJavaScript("showFirmwareUpgrade('1');", [&](const auto& e) { failed.push_back(e.has_value()); });
  testenv::runUntilIdle();
  EXPECT_EQ(p.firmwareBadges(), 1);
  player_.reset();
  view_.reset();
  host->evaluateJavaScript("x();", [&](const auto& e) { failed.push_back(e.has_value()); });
  testenv::runUntilIdle();
  EXPECT_EQ(failed, (std::vector<bool>{false, true}));
}

TEST_F(WebHost, AlertsAndLoadFailuresOnlyLog) {
  page(1);
  bool done = false;
  view_->webView()->alertFromPage("hello", [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_TRUE(testenv::logContains("messss--hello"));
  view_->webView()->failLoadFromPage(platform::Error{"WebKit", 1, "x"});
  EXPECT_TRUE(testenv::logContains("加载失败"));

  DialogScript::answerNextPanel({"/tmp/a.txt"});
  std::optional<std::vector<std::string>> chosen;
  view_->webView()->chooseFilesFromPage(OpenPanelParameters{true, false}, [&](auto files) { chosen = files; });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->size(), 1u);
}

}  // namespace
