#include "shell/HomeBaseWebView.h"

#include <algorithm>
#include <cctype>

#include "config/DeviceConfigManger.h"
#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "foundation/PLWLocalizedString.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/screen.h"
#include "platform/ui/workspace.h"
#include "shell/BridgeText.h"
#include "shell/DownloadFileManager.h"
#include "shell/LocalHtmlManager.h"

using namespace platform::ui;

namespace {

bool startsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }
bool contains(const std::string& s, std::string_view p) { return s.find(p) != std::string::npos; }

int64_t integerOf(const platform::json& v) {
  if (v.is_number_integer() || v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number()) return static_cast<int64_t>(v.get<double>());
  if (v.is_string()) {
    try {
      return std::stoll(v.get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

std::string textOf(const platform::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

// The domain whose pages open in the browser ("web.systemMakerDomain"; none: nothing).
std::string systemMakerDomain() { return platform::Settings::shared().string("web.systemMakerDomain").value_or(""); }

}  // namespace

std::shared_ptr<HomeBaseWebView> HomeBaseWebView::make(Rect frame, WebViewConfiguration configuration) {
  auto view = std::make_shared<HomeBaseWebView>(frame, std::move(configuration));
  view->setDelegate(std::static_pointer_cast<WebViewDelegate>(view));
  return view;
}

HomeBaseWebView::HomeBaseWebView(Rect frame, WebViewConfiguration configuration)
    : WebView(frame, std::move(configuration)) {
  wantsLayer = true;
  layer.backgroundColor = Color::white();
  drawsBackground = false;
}

Rect HomeBaseWebView::overlayFrame(Rect b) {
  const Size screen = Screen::screens().empty() ? Size{0, 0} : Screen::mainScreen().frame.size;
  const double w = screen.width * 0.6, h = screen.height * 0.5;
  return Rect{b.origin.x + (b.size.width - w) / 2, b.origin.y + (b.size.height - h) / 2, w, h};
}

std::string HomeBaseWebView::languageScript() {
  return "setLang('" + bridgetext::scriptStringEscaped(LanguageManger::sharedLanguageManger().readWebLanguageCode()) +
         "');";
}

std::string HomeBaseWebView::originOf(const std::string& address) { return securityOrigin(address); }

bool HomeBaseWebView::mayReceiveToken(const std::string& address) {
  if (LocalHtmlManager::isLocalPageAddress(address)) return contains(address.substr(0, address.find('#')), "/orvane_old/");
  const std::string origin = originOf(address);
  if (origin.empty() || startsWith(origin, "file:")) return false;
  const auto origins = platform::Settings::shared().value("web.tokenOrigins");
  if (!origins.is_array()) return false;
  for (const auto& o : origins)
    if (o.is_string() && originOf(o.get<std::string>() + "/") == origin) return true;
  return false;
}

bool HomeBaseWebView::decidePolicyForNavigationAction(WebView&, const NavigationAction& action) {
  const std::string& u = action.url;
  if (startsWith(u, "blob:")) {
    std::string script =
        "var xhr = new XMLHttpRequest();xhr.open('GET', '" + bridgetext::scriptStringEscaped(u) +
        "', true);xhr.responseType = 'blob';xhr.onload = function(e) {if (this.status == 200) {var blob = "
        "this.response;var reader = new FileReader();reader.readAsDataURL(blob);reader.onloadend = function() "
        "{window.webkit.messageHandlers.PlaySound.postMessage(reader.result);}}};xhr.send();";
    evaluateJavaScript(script, [](const platform::json&, const std::optional<platform::Error>& error) {
      if (error) WL_LOG("代码注入失败：%s", error->message.c_str());
    });
    return false;
  }
  // Our own pages are never taken for downloads, wherever the resources are installed.
  if (!LocalHtmlManager::isLocalPageAddress(u) && (contains(u, "download") || DownloadFileManager::isDownload(u))) {
    WL_LOG("download files");
    DownloadFileManager::downloadFile(u);
    return false;
  }
  if (u == "about:blank") return false;
  const std::string manual = DeviceConfigManger::sharedDeviceConfigManger().getUserManualUrl();
  const std::string maker = systemMakerDomain();
  if ((!manual.empty() && contains(u, manual)) || (!maker.empty() && contains(u, maker))) {
    Workspace::shared().openURL(u);
    return false;
  }
  return true;
}

void HomeBaseWebView::didFinishNavigation(WebView&) {
  const std::string u = url();
  std::weak_ptr<View> weak = weak_from_this();
  if (startsWith(u, "file://")) {
    WL_LOG("设置语言成功");
    const std::string script = languageScript();
    evaluateJavaScript(script, [script, u](const platform::json&, const std::optional<platform::Error>& error) {
      if (error) WL_LOG("error setLang === %s,%s url = %s", error->message.c_str(), script.c_str(), u.c_str());
    });
  }
  if (contains(u, "orvane_old")) {
    auto record = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
    const platform::json& list = record->otaList();
    const int64_t have = integerOf(platform::json(record->softwareVersion()));
    const std::string model = std::to_string(record->deviceNum());
    if (list.is_array()) {
      for (const auto& entry : list) {
        if (!entry.is_object() || !entry.contains("VersionCode")) continue;
        if (!(have < integerOf(entry["VersionCode"]))) continue;
        if (!contains(textOf(entry.value("Desc", platform::json())), model)) continue;
        platform::MainQueue::postAfter(kFirmwareBadgeDelay, [weak, u] {
          auto self = std::static_pointer_cast<HomeBaseWebView>(weak.lock());
          if (!self) return;
          const std::string script = "showFirmwareUpgrade('1');";
          self->evaluateJavaScript(script, [script, u](const platform::json&, const std::optional<platform::Error>& e) {
            if (e) WL_LOG("error showFirmwareUpgrade === %s,%s url = %s", e->message.c_str(), script.c_str(), u.c_str());
          });
        });
      }
    }
  }
  if (mayReceiveToken(u)) {
    const std::string token = WLUserInfoData::sharedWLUserInfoData().userToken();
    evaluateJavaScript("localStorage.setItem('ORVANE_TOKEN','" + bridgetext::scriptStringEscaped(token) + "');",
                       [](const platform::json&, const std::optional<platform::Error>& error) {
                         if (error) WL_LOG("Error setItem: %s", error->message.c_str());
                       });
  }
}

void HomeBaseWebView::didFailNavigation(WebView&, const platform::Error& error) {
  WL_LOG("加载失败");
  const std::string failed = url();
  // Our own pages (the failure page among them) have nothing better to fall back on.
  if (LocalHtmlManager::isLocalPageAddress(failed)) return;
  WL_LOG("page %s did not load (%s): the failure page is shown", failed.substr(0, failed.find_first_of("?#")).c_str(),
         error.message.c_str());
  // After the engine is done with the failed load (it may still show its own page).
  std::weak_ptr<View> weak = weak_from_this();
  platform::MainQueue::post([weak, failed] {
    auto self = std::static_pointer_cast<HomeBaseWebView>(weak.lock());
    if (self && self->url() == failed) self->load(loadFailedPage(failed));
  });
}

std::string HomeBaseWebView::loadFailedPage(const std::string& address) {
  auto value = [](const std::string& text) { return platform::percentEncode(text, "-._~"); };
  const std::string fragment = "title=" + value(PLWLocalizedString::plwAppLocalizedString("页面加载失败")) +
                               "&address=" + value(address.substr(0, address.find_first_of("?#"))) +
                               "&retry=" + value(PLWLocalizedString::plwAppLocalizedString("重试")) +
                               "&target=" + value(address);
  return LocalHtmlManager::fileAddress((platform::AppPaths::resources() / "common" / "load_failed.html").string(),
                                       fragment);
}

std::shared_ptr<WebView> HomeBaseWebView::createWebViewWithConfiguration(WebView&, const NavigationAction& action) {
  WL_LOG("createWebViewWithConfiguration");
  if (!action.targetFrameIsMain && !action.url.empty()) load(action.url);
  return nullptr;
}

void HomeBaseWebView::runOpenPanelWithParameters(WebView&, const OpenPanelParameters& parameters,
                                                 std::function<void(std::optional<std::vector<std::string>>)> done) {
  auto panel = OpenPanel::make();
  panel->allowsMultipleSelection = parameters.allowsMultipleSelection;
  panel->canChooseDirectories = parameters.allowsDirectories;
  panel->canChooseFiles = true;
  if (panel->runModal() == ModalResponse::ok) {
    if (done) done(panel->URLs());
  } else if (done) {
    done(std::nullopt);
  }
}

void HomeBaseWebView::runJavaScriptAlertPanelWithMessage(WebView&, const std::string& message,
                                                         std::function<void()> done) {
  WL_LOG("messss--%s", message.c_str());
  if (done) done();
}
