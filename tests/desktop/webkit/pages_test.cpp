// Our pages in WebKitGTK under the private X session: each loads from the resource
// folder, asks the router through the script bridge and shows the answers; controls
// clicked by script reach the preferences; a page outside the
// resources gets no answer; navigations follow the host's rules; snapshots are not blank.
#include <gdk/gdk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>

#include "device/UsbManager.h"
#include "platform/desktop/desktop.h"
#include "shell/HomePrivacyView.h"
#include "tests/desktop/x_session.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/fakeservers/fake_http_server.h"
#include "tests/support/simmouse/receiver_rig.h"
#include "tests/support/simmouse/simulated_mouse.h"

using platform::json;
using namespace platform::ui;

namespace {

class WebKitPages : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    const auto& s = xsession::session();
    if (!s.ok) GTEST_SKIP() << "no X server could be started: " << s.why;
    ShellTest::SetUp();
    char arg0[] = "desktop_webkit_tests";
    char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(platform::desktop::installBackend(1, argv));
  }

  void TearDown() override {
    if (!xsession::session().ok) return;
    if (window_) window_->orderOut();
    window_.reset();
    ShellTest::TearDown();
    platform::desktop::uninstallForTesting();
  }

  bool pump(const std::function<bool()>& pred, double seconds = 15) { return platform::desktop::runUntil(pred, seconds); }

  // A home-like window showing a hosted page at the address.
  std::shared_ptr<WebView> show(const std::string& address) {
    view_ = HomeContentView::make(Rect{0, 0, 900, 640});
    window_ = std::make_shared<Window>(Rect{60, 60, 900, 640}, StyleMask::titled);
    window_->setContentView(view_);
    window_->makeKeyAndOrderFront();
    platform::desktop::sync();
    view_->webView()->load(address);
    return view_->webView();
  }

  json eval(const std::string& script) {
    bool done = false;
    json result;
    view_->webView()->evaluateJavaScript(script, [&](const json& r, const std::optional<platform::Error>& e) {
      result = e ? json("error: " + e->message) : r;
      done = true;
    });
    EXPECT_TRUE(pump([&] { return done; }, 10)) << script;
    return result;
  }

  // Waits until the script's value is true in the page.
  bool until(const std::string& condition, double seconds = 15) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (eval("!!(" + condition + ")") == json(true)) return true;
      pump([] { return false; }, 0.05);
    }
    return false;
  }

  // The picture of the page, saved under the build folder; how many colours it has.
  int snapshotColours(const std::string& name) {
    auto* web = static_cast<WebKitWebView*>(platform::desktop::engineWidgetOf(view_->webView().get()));
    EXPECT_NE(web, nullptr);
    if (!web) return 0;
    cairo_surface_t* surface = nullptr;
    bool done = false;
    struct Out {
      cairo_surface_t** surface;
      bool* done;
    } out{&surface, &done};
    webkit_web_view_get_snapshot(
        web, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* o = static_cast<Out*>(data);
          *o->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          *o->done = true;
        },
        &out);
    EXPECT_TRUE(pump([&] { return done; }, 10));
    if (!surface) return 0;
    std::filesystem::create_directories(xsession::screenshotFolder());
    cairo_surface_write_to_png(surface, (xsession::screenshotFolder() + "/page-" + name + ".png").c_str());
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* px = cairo_image_surface_get_data(surface);
    std::set<uint32_t> colours;
    for (int y = 0; y < h && px; y += 3)
      for (int x = 0; x < w; x += 3) colours.insert(*reinterpret_cast<const uint32_t*>(px + y * stride + x * 4) & 0xffffff);
    cairo_surface_destroy(surface);
    return static_cast<int>(colours.size());
  }

  std::shared_ptr<Window> window_;
};

// Every local page loads, its first requests are answered, and it is drawn.
TEST_F(WebKitPages, EveryLocalPageLoadsAsksAndShows) {
  struct Case {
    const char* name;
    std::string address;
    const char* shown;  // true once the router's answer is on the page
  };
  const Case cases[] = {
      {"device-old", LocalHtmlManager::deviceUrl(0), "document.getElementById('voice-short').options.length > 0"},
      {"settings", LocalHtmlManager::deviceUrl(1), "document.getElementById('output-mode').options.length > 0"},
      {"service", LocalHtmlManager::deviceUrl(2), "document.getElementById('serial').textContent.length > 0"},
      {"favorites", LocalHtmlManager::deviceUrl(4), "document.getElementById('tab-list').children.length > 0"},
      {"permission", LocalHtmlManager::deviceUrl(5), "document.getElementById('permission-list').children.length == 5"},
      {"privacy", LocalHtmlManager::deviceUrl(6), "document.getElementById('privacy-accept') != null"},
      {"privacy-terms", LocalHtmlManager::fileAddress((platform::AppPaths::resources() / "privacy" / "bravik_privacy.html").string(), ""),
       "document.body && document.body.innerText.length > 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.address);
    EXPECT_TRUE(until(c.shown)) << c.address;
    EXPECT_TRUE(pump([&] { return view_->webView()->url().rfind("file://", 0) == 0; }));
    pump([] { return false; }, 0.3);
    EXPECT_GT(snapshotColours(c.name), 3) << "blank snapshot of " << c.address;
  }
}

// The settings page shows the stored output mode and keywords; a change made on the
// page reaches the preferences.
TEST_F(WebKitPages, SettingsPageShowsAndChangesThePreferences) {
  prefs().setOutMode(1);
  router().getCustomPortContentWith("voiceSearch/addKeyWord?keyword=weather&keywordType=2&content=https://weather.example.com");
  show(LocalHtmlManager::deviceUrl(1));
  ASSERT_TRUE(until("document.getElementById('output-mode').value === '1'"));
  EXPECT_TRUE(until("Array.from(document.querySelectorAll('#keywords input')).some(function (i) { return i.value === 'weather'; })"));
  EXPECT_NE(eval("navigator.userAgent").get<std::string>().find("WOrvane"), std::string::npos);

  eval("var s = document.getElementById('output-mode'); s.value = '0'; s.dispatchEvent(new Event('change')); true");
  EXPECT_TRUE(pump([&] { return prefs().outMode() == 0; }));
}

// A UI language chosen on the settings page refills the lists the page had filled:
// their texts are the new language's, and each keeps the value it showed.
TEST_F(WebKitPages, ANewUiLanguageRefillsTheSettingsListsKeepingTheirValues) {
  prefs().setUiLanguageCode("en");
  prefs().setOutMode(1);
  show(LocalHtmlManager::deviceUrl(1));
  const std::string mode = "document.getElementById('output-mode')";
  ASSERT_TRUE(until(mode + ".value === '1' && document.getElementById('ui-language').value === 'en'"));
  ASSERT_TRUE(until("document.querySelector('#keywords select').options.length == 2"));
  const std::string english = prefs().optionText("浮窗模式");
  ASSERT_EQ(eval(mode + ".options[1].textContent"), json(english));
  // The speech language shown is one the user picked without saving it.
  ASSERT_TRUE(until("document.getElementById('asr-language').options.length > 2"));
  const json spoken = eval("var a = document.getElementById('asr-language'); a.selectedIndex = 2; a.value");
  const std::string engines = "Array.from(document.getElementById('search-engine').options).map(o => o.textContent)";
  const json englishEngines = eval(engines);

  eval("var u = document.getElementById('ui-language'); u.value = 'zh'; u.dispatchEvent(new Event('change')); true");
  ASSERT_TRUE(pump([&] { return prefs().readWebLanguageCode() == "zh"; }));
  const std::string chinese = prefs().optionText("浮窗模式");
  ASSERT_NE(chinese, english);
  EXPECT_TRUE(until(mode + ".options[1].textContent === '" + chinese + "'")) << eval(mode + ".options[1].textContent");
  EXPECT_EQ(eval(mode + ".value"), json("1"));
  EXPECT_EQ(eval("document.getElementById('asr-language').value"), spoken);
  EXPECT_EQ(eval("document.getElementById('ui-language').value"), json("zh"));
  EXPECT_TRUE(until(engines + ".join() !== " + englishEngines.dump() + ".join()")) << eval(engines).dump();
  EXPECT_EQ(eval("document.querySelector('#keywords select').options[0].textContent"),
            eval("window.ORVANE_STRINGS.zh['keywords.kind.web']"));
  EXPECT_GT(snapshotColours("settings-language-refilled"), 3);
}

// The device page's lists follow a new UI language too: the key functions and the M
// key's search engines, each keeping its choice.
TEST_F(WebKitPages, ANewUiLanguageRefillsTheDevicePageLists) {
  prefs().setUiLanguageCode("en");
  show(LocalHtmlManager::deviceUrl(0));
  const std::string engine = "document.getElementById('m-engine')";
  ASSERT_TRUE(until(engine + ".options.length > 2 && document.getElementById('voice-short').options.length > 0"));
  const json chosen =
      eval("var e = " + engine + "; e.selectedIndex = 2; e.dispatchEvent(new Event('change')); e.value");
  ASSERT_TRUE(pump([&] { return json(keys().mKey_searchEngine()) == chosen; }));
  const json englishName = eval(engine + ".options[0].textContent");

  router().getCustomPortContentWith("app/setAppSetting?lang=zh");
  ASSERT_TRUE(pump([&] { return prefs().readWebLanguageCode() == "zh"; }));
  EXPECT_TRUE(until(engine + ".options[0].textContent === '" + prefs().optionText("百度") + "'"))
      << eval(engine + ".options[0].textContent") << " was " << englishName;
  EXPECT_EQ(eval(engine + ".value"), chosen);
  EXPECT_TRUE(until("document.getElementById('voice-short').options[0].textContent === "
                    "window.ORVANE_STRINGS.zh['fn.screenRegion']"));
}

// Function -1, the translate key's short-press default, is the screen-region
// translation: the key lists name it so in every language.
TEST_F(WebKitPages, TheDevicePageNamesTheTranslateKeysDefaultByWhatItDoes) {
  show(LocalHtmlManager::deviceUrl(0));
  ASSERT_TRUE(until("document.getElementById('tr-short').options.length > 0"));
  EXPECT_EQ(eval("Array.from(document.getElementById('tr-short').options).find(o => o.value == '-1').textContent"),
            json("Screen-region translation"));
  EXPECT_EQ(eval("Object.keys(window.ORVANE_STRINGS || {}).filter(l => !window.ORVANE_STRINGS[l]['fn.screenRegion'])"
                 ".length"),
            json(0));
}

// A view over a page (the home window's settings menu) is drawn above the engine's
// view and takes its clicks.
TEST_F(WebKitPages, AViewOverAPageIsDrawnAboveItAndTakesItsClicks) {
  view_ = HomeContentView::make(Rect{0, 0, 900, 640});
  window_ = std::make_shared<Window>(Rect{60, 340, 900, 640}, StyleMask::borderless);  // root 60,100
  window_->setContentView(view_);
  window_->makeKeyAndOrderFront();
  view_->webView()->load(LocalHtmlManager::deviceUrl(1));
  ASSERT_TRUE(until("document.getElementById('output-mode').options.length > 0"));
  auto menu = std::make_shared<Button>(Rect{600, 300, 160, 120});  // root 660,320 .. 820,440
  menu->bordered = false;
  menu->wantsLayer = true;
  menu->layer.backgroundColor = Color::rgba(1, 0, 0);
  view_->addSubview(menu);
  platform::desktop::sync();
  auto red = [](const std::optional<ScreenImage>& shot, int x, int y) {
    if (!shot) return false;
    const Color c = shot->bitmap.pixel(x, y);
    return c.red > 0.9 && c.green < 0.1 && c.blue < 0.1;
  };
  std::optional<ScreenImage> shot;
  EXPECT_TRUE(pump([&] {
    shot = ScreenCapture::shared().capture({640, 300, 200, 160});
    return red(shot, 20 + 80, 20 + 60) && red(shot, 22, 22) && !red(shot, 10, 10);
  })) << "the view is not drawn above the page";
  if (shot) {
    std::filesystem::create_directories(xsession::screenshotFolder());
    std::ofstream(xsession::screenshotFolder() + "/page-lifted-view.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(encodePNG(shot->bitmap).data()),
               static_cast<std::streamsize>(encodePNG(shot->bitmap).size()));
  }
  ASSERT_EQ(system("xdotool mousemove 740 380 click 1"), 0);
  EXPECT_TRUE(pump([&] { return menu->clicks == 1; })) << "the click did not reach the view";
  // Hidden, it goes: the page shows there again.
  menu->setHidden(true);
  platform::desktop::sync();
  EXPECT_TRUE(pump([&] { return !red(ScreenCapture::shared().capture({640, 300, 200, 160}), 100, 80); }));
}

// The favourites page shows the router's AI tab list (none without a device).
TEST_F(WebKitPages, FavouritesPageShowsTheTabList) {
  show(LocalHtmlManager::deviceUrl(4));
  ASSERT_EQ(json::parse(router().getCustomPortContentWith("operation/aiPageList"))["data"], "[]");
  EXPECT_TRUE(until("document.querySelectorAll('#tab-list td.muted').length == 1"));
  EXPECT_EQ(eval("document.querySelectorAll('#tab-list input').length"), 0);
}

// A page copied outside the resource folder posts the same requests and gets no answer.
TEST_F(WebKitPages, PageOutsideTheResourcesGetsNoAnswer) {
  std::filesystem::path copy = work_ / "common";
  std::filesystem::copy(platform::AppPaths::resources() / "common", copy, std::filesystem::copy_options::recursive);
  show(LocalHtmlManager::fileAddress((copy / "index.html").string(), "/settings"));
  ASSERT_TRUE(until("typeof window.Orvane === 'object'"));
  eval("window.asked = 0; window.Orvane.ask('app/outputMode', function () { window.asked++; }); true");
  pump([] { return false; }, 1.0);
  EXPECT_EQ(eval("window.asked"), 0);
  EXPECT_EQ(eval("document.getElementById('output-mode').options.length"), 0);
}

// A copy of our settings page, inside a resource folder of its own, that adds frames
// (a remote page, another file and an inline document) whose scripts ask the bridge
// to turn start at login on: with the page's policy no frame loads; without it the
// navigation policy still keeps the frames' documents away. No request is answered.
TEST_F(WebKitPages, FramesAddedToOurPageLoadNothingAndGetNoAnswer) {
  const char* kFrameScript =
      "<script>window.webkit.messageHandlers.CefViewQuery.postMessage("
      "{request: 'app/setAppSetting?autoStart=true', onSuccess: 'x'});</script>";
  fakeservers::FakeHttpServer server;
  server.on("GET", "/frame.html", fakeservers::Reply::bytes(std::string("<html><body>") + std::regex_replace(kFrameScript, std::regex("'x'"), "'remote'") + "</body></html>", "text/html"));
  const std::string saved = std::getenv("ORVANE_RESOURCES") ? std::getenv("ORVANE_RESOURCES") : "";
  const auto resources = platform::AppPaths::resources();
  struct Case {
    const char* name;
    bool keepPolicy;
  };
  for (const Case c : {Case{"with the page's policy", true}, Case{"without it: the navigation policy", false}}) {
    SCOPED_TRACE(c.name);
    const auto root = work_ / (c.keepPolicy ? "with-policy" : "without-policy");
    std::filesystem::copy(resources, root, std::filesystem::copy_options::recursive);
    const auto page = root / "common" / "index.html";
    std::string html;
    ASSERT_TRUE(platform::AppPaths::readFile(page, html));
    const size_t policy = html.find("<meta http-equiv=\"Content-Security-Policy\"");
    ASSERT_NE(policy, std::string::npos) << "our page has a policy";
    if (!c.keepPolicy) html.erase(policy, html.find('>', policy) + 1 - policy);
    std::string frames = "<iframe id=f1 src='" + server.url("/frame.html") + "'></iframe>"
                         "<iframe id=f2 src='file://" + (work_ / "evil.html").string() + "'></iframe>";
    // An inline document has no address to refuse: only the page's policy stops its script.
    if (c.keepPolicy) frames += "<iframe id=f3 srcdoc=\"" + std::string(kFrameScript) + "\"></iframe>";
    std::ofstream(work_ / "evil.html") << "<html><body>" << std::regex_replace(kFrameScript, std::regex("'x'"), "'file'") << "</body></html>";
    html.replace(html.find("<body>"), 6, "<body>" + frames);
    ASSERT_TRUE(platform::AppPaths::writeFileAtomically(page, html));
    ::setenv("ORVANE_RESOURCES", root.c_str(), 1);
    prefs().setBootUpSwitch(false);

    show(LocalHtmlManager::fileAddress(page.string(), "/settings"));
    // The page itself is ours and is answered.
    ASSERT_TRUE(until("document.getElementById('output-mode').options.length > 0"));
    pump([] { return false; }, 1.5);
    EXPECT_FALSE(prefs().bootUpSwitch()) << "a frame's request was carried out";
    if (c.keepPolicy) {
      EXPECT_EQ(server.count("/frame.html"), 0u) << "the remote frame was fetched";
    }
    EXPECT_EQ(eval("document.getElementById('f2').contentDocument && document.getElementById('f2').contentDocument.body "
                   "? document.getElementById('f2').contentDocument.body.innerHTML.length : 0"),
              0);
    window_->orderOut();
  }
  ::setenv("ORVANE_RESOURCES", saved.c_str(), 1);
  if (saved.empty()) ::unsetenv("ORVANE_RESOURCES");
}

// The engine's origins decide the device token: a backslash ends the host, :443 folds.
TEST_F(WebKitPages, OriginsAreTheEngines) {
  EXPECT_EQ(HomeBaseWebView::originOf("https://evil.example\\@maker.example.com/"), "https://evil.example");
  EXPECT_EQ(HomeBaseWebView::originOf("https://maker.example.com:443/x"), "https://maker.example.com");
  EXPECT_EQ(HomeBaseWebView::originOf("https://maker.example.com:8443/x"), "https://maker.example.com:8443");
}

// The resource folder pointed at a copy for one test (pages of ours that the shipped
// ones are not: a frame inside, no Content-Security-Policy).
struct ResourceCopy {
  explicit ResourceCopy(const std::filesystem::path& to) : folder(to) {
    std::filesystem::create_directories(to);
    std::filesystem::copy(platform::AppPaths::resources() / "common", to / "common",
                          std::filesystem::copy_options::recursive);
    const char* old = std::getenv("ORVANE_RESOURCES");
    if (old) previous = old;
    setenv("ORVANE_RESOURCES", to.c_str(), 1);
  }
  ~ResourceCopy() {
    if (previous) setenv("ORVANE_RESOURCES", previous->c_str(), 1);
    else unsetenv("ORVANE_RESOURCES");
  }
  std::filesystem::path folder;
  std::optional<std::string> previous;
};

// A foreign frame inside a page of ours posts to the bridge with the page's reply
// function: it is not answered and changes nothing; the page itself is answered.
TEST_F(WebKitPages, AForeignFrameInsideOurPageGetsNoAnswer) {
  ResourceCopy copy(work_ / "resources");
  // The host lets no frame load but one of our own files: the frame is such a file,
  // so only the bridge's per-frame check keeps its request out.
  std::ofstream(copy.folder / "common" / "frame.html")
      << "<html><body><script>"
         "window.webkit.messageHandlers.CefViewQuery.postMessage({request: "
         "'device/setDeviceSetting?asr_typingOutputMode=0', onSuccess: 'gotIt', nonce: window.__orvaneLoadNonce || ''});"
         "parent.postMessage('posted', '*');"
         "</script></body></html>";
  const auto page = copy.folder / "common" / "framed.html";
  std::ofstream(page) << "<!doctype html><html><head><meta charset=\"utf-8\"><script src=\"bridge.js\"></script></head>"
                         "<body><script>window.answered = 0; window.gotIt = function () { window.answered++; };"
                         "window.framePosted = false; window.addEventListener('message', function (e) {"
                         " if (e.data === 'posted') window.framePosted = true; });</script>"
                         "<iframe src=\"frame.html\"></iframe></body></html>";
  prefs().setOutMode(1);
  show(LocalHtmlManager::fileAddress(page.string(), ""));
  ASSERT_TRUE(until("window.framePosted === true"));
  // The page's own request after the frame's: once it is answered, the frame's was handled.
  eval("window.own = 0; window.Orvane.ask('app/outputMode', function () { window.own++; }); true");
  ASSERT_TRUE(until("window.own === 1"));
  EXPECT_EQ(eval("window.answered"), 0);
  EXPECT_EQ(prefs().outMode(), 1);
}

// A foreign page posts with its own load's nonce just as the host loads our page: the
// message is not taken for our page's.
TEST_F(WebKitPages, AMessageInFlightWhenOurPageLoadsIsNotOurs) {
  fakeservers::FakeHttpServer server;
  server.on("GET", "/foreign.html", fakeservers::Reply::bytes("<html><body><p id=x>foreign</p></body></html>", "text/html"));
  prefs().setOutMode(1);
  show(server.url("/foreign.html"));
  ASSERT_TRUE(until("document.getElementById('x') != null"));
  view_->webView()->evaluateJavaScript(
      "window.webkit.messageHandlers.CefViewQuery.postMessage({request: "
      "'device/setDeviceSetting?asr_typingOutputMode=0', onSuccess: 'x', nonce: window.__orvaneLoadNonce || ''}); true");
  view_->webView()->load(LocalHtmlManager::deviceUrl(1));
  ASSERT_TRUE(until("document.getElementById('output-mode') && document.getElementById('output-mode').options.length > 0"));
  eval("window.own = 0; window.Orvane.ask('app/outputMode', function () { window.own++; }); true");
  ASSERT_TRUE(until("window.own === 1"));
  EXPECT_EQ(prefs().outMode(), 1);
}

// A page's navigation to a remote address is decided by the host: a page is shown,
// a download address is not.
TEST_F(WebKitPages, RemoteNavigationFollowsTheHost) {
  fakeservers::FakeHttpServer server;
  server.on("GET", "/help.html", fakeservers::Reply::bytes("<html><body><p id=x>help</p></body></html>", "text/html"));
  // Displayable, so only the host's rule (an address with "download" is a download) keeps it away.
  server.on("GET", "/download/tool.html", fakeservers::Reply::bytes("<html><body>tool</body></html>", "text/html"));
  show(LocalHtmlManager::deviceUrl(1));
  ASSERT_TRUE(until("document.getElementById('output-mode') && document.getElementById('output-mode').options.length > 0"));
  const std::string local = view_->webView()->url();

  eval("location.href = '" + server.url("/download/tool.html") + "'; true");
  pump([] { return false; }, 1.0);
  EXPECT_EQ(view_->webView()->url(), local);
  EXPECT_EQ(eval("location.href"), local);

  eval("location.href = '" + server.url("/help.html") + "'; true");
  EXPECT_TRUE(pump([&] { return view_->webView()->url() == server.url("/help.html"); }));
  EXPECT_TRUE(until("document.getElementById('x') && document.getElementById('x').textContent === 'help'"));
}

// A load the engine drops before its decision leaves nothing approved: the page's
// next navigation is still the host's to decide.
TEST_F(WebKitPages, AnApprovalIsForItsOwnAddressOnly) {
  fakeservers::FakeHttpServer server;
  server.on("GET", "/download/tool.html", fakeservers::Reply::bytes("<html><body>tool</body></html>", "text/html"));
  show(LocalHtmlManager::deviceUrl(1));
  ASSERT_TRUE(until("document.getElementById('output-mode') && document.getElementById('output-mode').options.length > 0"));
  const std::string local = view_->webView()->url();
  // A script address runs in the page: no navigation decision is asked for it.
  ASSERT_TRUE(view_->webView()->load("javascript:void(0)"));
  pump([] { return false; }, 0.5);
  eval("location.href = '" + server.url("/download/tool.html") + "'; true");
  pump([] { return false; }, 1.0);
  EXPECT_NE(eval("location.href"), server.url("/download/tool.html"));
}

// A failed load reaches the host's delegate; a load past its time limit is stopped
// and reported the same way.
TEST_F(WebKitPages, FailuresAndTimeOutsAreReported) {
  struct Recorder : WebViewDelegate {
    std::vector<std::string> failures;
    int finished = 0;
    void didFinishNavigation(WebView&) override { ++finished; }
    void didFailNavigation(WebView&, const platform::Error& e) override { failures.push_back(e.message); }
  };
  auto recorder = std::make_shared<Recorder>();
  fakeservers::FakeHttpServer server;
  fakeservers::Reply slow = fakeservers::Reply::bytes("<html>late</html>", "text/html");
  slow.delaySeconds = 4;
  server.on("GET", "/slow.html", slow);
  int closedPort = 0;
  {
    fakeservers::FakeHttpServer gone;
    closedPort = gone.port();
  }
  auto web = show(LocalHtmlManager::deviceUrl(6));
  ASSERT_TRUE(until("document.getElementById('privacy-accept') != null"));
  web->setDelegate(recorder);

  web->load("http://127.0.0.1:" + std::to_string(closedPort) + "/nothing.html");
  ASSERT_TRUE(pump([&] { return !recorder->failures.empty(); }));

  recorder->failures.clear();
  web->loadTimeoutSeconds = 1;
  web->load(server.url("/slow.html"));
  ASSERT_TRUE(pump([&] { return !recorder->failures.empty(); }, 3.5));
  EXPECT_NE(recorder->failures[0].find("in time"), std::string::npos) << recorder->failures[0];
}

// A tab page that does not load (here: past its time limit) gives way to the failure
// page, drawn with its texts and the address; its retry loads the address again.
TEST_F(WebKitPages, APageThatDoesNotLoadShowsTheFailurePageWhoseRetryLoadsItAgain) {
  fakeservers::FakeHttpServer server;
  fakeservers::Reply slow = fakeservers::Reply::bytes("<html>late</html>", "text/html");
  slow.delaySeconds = 4;
  server.on("GET", "/tab.html", slow);
  auto web = show(LocalHtmlManager::deviceUrl(6));
  ASSERT_TRUE(until("document.getElementById('privacy-accept') != null"));
  // A host that refuses the connection (the engine would show a page of its own).
  int closedPort = 0;
  {
    fakeservers::FakeHttpServer gone;
    closedPort = gone.port();
  }
  web->load("http://127.0.0.1:" + std::to_string(closedPort) + "/tab.html");
  ASSERT_TRUE(pump([&] { return web->url().find("/common/load_failed.html#") != std::string::npos; }, 5));
  ASSERT_TRUE(until("document.getElementById('retry') && document.getElementById('retry').textContent.length > 0"));
  EXPECT_EQ(eval("document.getElementById('address').textContent"),
            json("http://127.0.0.1:" + std::to_string(closedPort) + "/tab.html"));

  const std::string address = server.url("/tab.html") + "?k=v";
  web->loadTimeoutSeconds = 1;
  web->load(address);
  ASSERT_TRUE(pump([&] { return web->url().find("/common/load_failed.html#") != std::string::npos; }, 5));
  // The engine may still show the first failure page for a moment.
  ASSERT_TRUE(until("document.getElementById('address') && document.getElementById('address').textContent === '" +
                    server.url("/tab.html") + "'"));
  EXPECT_EQ(eval("document.getElementById('title').textContent"),
            json(PLWLocalizedString::plwAppLocalizedString("页面加载失败")));
  EXPECT_EQ(eval("document.getElementById('address').textContent"), json(server.url("/tab.html")));
  EXPECT_EQ(eval("document.getElementById('retry').disabled"), json(false));
  EXPECT_GT(snapshotColours("load-failed"), 3) << "blank failure page";

  web->loadTimeoutSeconds = 0;
  server.on("GET", "/tab.html", fakeservers::Reply::bytes("<html><body><p id=x>tab</p></body></html>", "text/html"));
  eval("document.getElementById('retry').click(); true");
  EXPECT_TRUE(pump([&] { return web->url() == address; }));
  EXPECT_TRUE(until("document.getElementById('x') && document.getElementById('x').textContent === 'tab'"));
}

// The fixed-page scheme is served by its handler through the web context; the
// engine's website data removal completes on the main queue.
TEST_F(WebKitPages, FixedPageSchemeAndWebsiteDataRemoval) {
  WebViewConfiguration config;
  config.urlSchemeHandlers["orvane-fixed"] = std::make_shared<CustomSchemeHandler>();
  auto web = std::make_shared<WebView>(Rect{0, 0, 400, 300}, config);
  window_ = std::make_shared<Window>(Rect{60, 60, 400, 300}, StyleMask::titled);
  window_->setContentView(web);
  window_->makeKeyAndOrderFront();
  bool finished = false;
  struct Done : WebViewDelegate {
    bool* finished;
    void didFinishNavigation(WebView&) override { *finished = true; }
  };
  auto delegate = std::make_shared<Done>();
  delegate->finished = &finished;
  web->setDelegate(delegate);
  ASSERT_TRUE(web->load("orvane-fixed://page/x"));
  ASSERT_TRUE(pump([&] { return finished; }));
  bool evaluated = false;
  json title;
  web->evaluateJavaScript("document.querySelector('h1').textContent", [&](const json& r, const std::optional<platform::Error>&) {
    title = r;
    evaluated = true;
  });
  ASSERT_TRUE(pump([&] { return evaluated; }));
  EXPECT_EQ(title, "Intercepted Request");

  // A script that throws completes with an error.
  std::optional<platform::Error> failure;
  evaluated = false;
  web->evaluateJavaScript("nosuchfunction()", [&](const json&, const std::optional<platform::Error>& e) {
    failure = e;
    evaluated = true;
  });
  ASSERT_TRUE(pump([&] { return evaluated; }));
  EXPECT_TRUE(failure.has_value());

  bool removed = false;
  WebsiteDataStore::defaultDataStore().removeAllDataModifiedSince(0, [&] { removed = true; });
  EXPECT_TRUE(pump([&] { return removed; }));
  window_->orderOut();
}

// The bridge between the page and the host: values both ways as JSON, a script's
// failure with its message, messages only to the names the view registered, and a
// bridge the page cannot replace.
TEST_F(WebKitPages, TheBridgeCarriesValuesBothWaysAndOnlyToRegisteredNames) {
  WebViewConfiguration config;
  config.urlSchemeHandlers["orvane-fixed"] = std::make_shared<CustomSchemeHandler>();
  auto web = std::make_shared<WebView>(Rect{0, 0, 400, 300}, config);
  std::vector<json> got;
  web->addScriptMessageHandler("probe", [&](const ScriptMessage& m) { got.push_back(m.body); });
  window_ = std::make_shared<Window>(Rect{60, 60, 400, 300}, StyleMask::titled);
  window_->setContentView(web);
  window_->makeKeyAndOrderFront();
  ASSERT_TRUE(web->load("orvane-fixed://page/x"));
  auto run = [&](const std::string& script) {
    bool done = false;
    std::pair<json, std::optional<platform::Error>> out;
    web->evaluateJavaScript(script, [&](const json& r, const std::optional<platform::Error>& e) {
      out = {r, e};
      done = true;
    });
    EXPECT_TRUE(pump([&] { return done; }, 10)) << script;
    return out;
  };
  ASSERT_TRUE(pump([&] { return run("document.querySelector('h1') !== null").first == json(true); }, 10));

  struct Case {
    const char* script;
    json value;
  };
  const Case cases[] = {
      {"({a: [1, 'x', null], b: true})", json{{"a", {1, "x", nullptr}}, {"b", true}}},
      {"'text'", "text"},
      {"42.5", 42.5},
      {"undefined", nullptr},
      {"var x = 2; x * 3", 6},
  };
  for (const auto& c : cases) {
    const auto [value, error] = run(c.script);
    EXPECT_FALSE(error) << c.script << ": " << error->message;
    EXPECT_EQ(value, c.value) << c.script;
  }
  const auto [_, failure] = run("throw new Error('boom')");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->domain, "WebKitJavascriptError");
  EXPECT_NE(failure->message.find("boom"), std::string::npos) << failure->message;

  run("window.webkit.messageHandlers.probe.postMessage({k: 1});"
      "window.webkit.messageHandlers.unregistered.postMessage({k: 2});"
      "window.webkit.messageHandlers.probe.postMessage('plain');"
      "try { window.webkit = null; } catch (e) {}"
      "window.webkit.messageHandlers.probe.postMessage([typeof window.webkit.messageHandlers]); true");
  ASSERT_TRUE(pump([&] { return got.size() >= 3; }, 10));
  pump([] { return false; }, 0.2);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], json({{"k", 1}}));
  EXPECT_EQ(got[1], "plain");
  EXPECT_EQ(got[2], json::array({"object"}));
  window_->orderOut();
}

// A page nobody shows gives up its engine view: hidden, or its window ordered out.
// Shown again it gets a fresh one at the same address; a script for it meanwhile runs in a page made for it, which
// goes again once the script has answered; a load while hidden waits for the showing.
TEST_F(WebKitPages, APageNobodyShowsGivesUpItsEngineViewAndGetsItBackWhenShown) {
  const std::string settings = LocalHtmlManager::deviceUrl(1);
  auto web = show(settings);
  auto engine = [&] { return platform::desktop::engineWidgetOf(web.get()); };
  ASSERT_TRUE(until("document.getElementById('output-mode').options.length > 0"));
  eval("window.marker = 1; true");
  const size_t loads = web->loadedURLs().size();

  struct Case {
    const char* name;
    std::function<void()> hide, reveal;
  };
  const Case cases[] = {
      {"view hidden", [&] { web->setHidden(true); }, [&] { web->setHidden(false); }},
      {"window ordered out", [&] { window_->orderOut(); }, [&] { window_->makeKeyAndOrderFront(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.hide();
    platform::desktop::sync();
    EXPECT_TRUE(pump([&] { return engine() == nullptr; }, 5)) << "the hidden page kept its engine view";
    EXPECT_EQ(web->url(), settings);

    // A script meanwhile: answered from the page at the view's address, then released.
    json hash;
    bool answered = false;
    web->evaluateJavaScript("location.hash + '|' + typeof window.Orvane",
                            [&](const json& r, const std::optional<platform::Error>&) {
                              hash = r;
                              answered = true;
                            });
    ASSERT_TRUE(pump([&] { return answered; }));
    EXPECT_EQ(hash, "#/settings|object") << "the script ran before the page had loaded";
    EXPECT_TRUE(pump([&] { return engine() == nullptr; }, 5)) << "the page made for a script stayed";

    c.reveal();
    platform::desktop::sync();
    EXPECT_NE(engine(), nullptr);
    EXPECT_TRUE(until("document.getElementById('output-mode').options.length > 0"));
    EXPECT_EQ(eval("typeof window.marker"), "undefined") << "not a fresh page";
    EXPECT_EQ(web->url(), settings);
    EXPECT_EQ(web->loadedURLs().size(), loads) << "a re-created page counted as a navigation";
  }

  // A load while hidden makes no engine view; the showing loads it.
  web->setHidden(true);
  platform::desktop::sync();
  ASSERT_TRUE(pump([&] { return engine() == nullptr; }, 5));
  const std::string service = LocalHtmlManager::deviceUrl(2);
  ASSERT_TRUE(web->load(service));
  pump([] { return false; }, 0.2);
  EXPECT_EQ(engine(), nullptr);
  web->setHidden(false);
  platform::desktop::sync();
  EXPECT_TRUE(until("location.hash === '#/service' && document.getElementById('serial').textContent.length > 0"));
}

// The device page with a mouse on the simulated USB receiver: a DPI chosen on the
// page by script goes to the mouse as its command frame.
class WebKitDevicePage : public WebKitPages {
 protected:
  void SetUp() override {
    WebKitPages::SetUp();
    if (IsSkipped()) return;
    rig.emplace();
  }
  void TearDown() override {
    WebKitPages::TearDown();
    rig.reset();
  }
  std::optional<simmouse::ReceiverRig> rig;
};

TEST_F(WebKitDevicePage, DpiChosenOnThePageReachesTheMouse) {
  simmouse::Profile profile = simmouse::Profile::newProtocolReceiver(0x1d5a);
  profile.sensorType = 2;
  simmouse::SimulatedMouse mouse(profile);
  simmouse::UsbReceiver usb(mouse);
  usb.plugIn();
  UsbManager::sharedUsbManager();
  testenv::advance(1.5);
  ASSERT_EQ(record()->deviceConnectionMode(), 1);
  show(LocalHtmlManager::deviceUrl(0));
  ASSERT_TRUE(until("document.getElementById('dpi').options.length > 0 && document.getElementById('battery').textContent !== ''"));
  const int before = mouse.currentDpi();
  ASSERT_NE(before, 62);
  eval("var d = document.getElementById('dpi'); d.value = '2400dpi'; d.dispatchEvent(new Event('change')); true");
  EXPECT_TRUE(pump([&] {
    testenv::runUntilIdle();
    return mouse.currentDpi() == 62;
  })) << "dpi before " << before;
}

}  // namespace
