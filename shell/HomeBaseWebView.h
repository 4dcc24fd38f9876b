// The web view of every hosted page, its own navigation and UI delegate. It decides
// which navigations are shown, saved as downloads or sent to the browser, and after
// each load runs the scripts the pages expect: the page language (local pages), the
// firmware badge (the old-kind device page) and the device token into local
// storage (only the old-kind device page among our resources and the maker's hosts
// of the setting "web.tokenOrigins", compared by scheme and host). It never makes a
// new web view: a page's new-window link opens in the same view. A page from
// elsewhere that fails to load is replaced by the failure page (loadFailedPage).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/web_view.h"

class HomeBaseWebView : public platform::ui::WebView, public platform::ui::WebViewDelegate {
 public:
  // The view with itself as its delegate.
  static std::shared_ptr<HomeBaseWebView> make(platform::ui::Rect frame,
                                               platform::ui::WebViewConfiguration configuration = {});
  HomeBaseWebView(platform::ui::Rect frame, platform::ui::WebViewConfiguration configuration);

  bool decidePolicyForNavigationAction(platform::ui::WebView&, const platform::ui::NavigationAction& action) override;
  void didFinishNavigation(platform::ui::WebView&) override;
  void didFailNavigation(platform::ui::WebView&, const platform::Error& error) override;
  std::shared_ptr<platform::ui::WebView> createWebViewWithConfiguration(
      platform::ui::WebView&, const platform::ui::NavigationAction& action) override;
  bool shouldPreviewElement(platform::ui::WebView&) override { return true; }
  void runOpenPanelWithParameters(platform::ui::WebView&, const platform::ui::OpenPanelParameters& parameters,
                                  std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void runJavaScriptAlertPanelWithMessage(platform::ui::WebView&, const std::string& message,
                                          std::function<void()> done) override;

  // The language script of the pages: "setLang('<code>');".
  static std::string languageScript();
  // Whether the address may receive the device token.
  static bool mayReceiveToken(const std::string& address);
  // "scheme://host[:port]" of an address in lower case, as the browser engine reads it
  // (a default port left out); "" when it has none.
  static std::string originOf(const std::string& address);

  // The frame of an overlay's page: centred in `bounds`, 0.6 times the main screen's
  // width and 0.5 times its height (0 without a screen).
  static platform::ui::Rect overlayFrame(platform::ui::Rect bounds);

  // The page shown in place of a page at `address` that did not load: the localised
  // "页面加载失败", the address without its query, and "重试", which loads the
  // address again (only an http or https one).
  static std::string loadFailedPage(const std::string& address);

  static constexpr double kFirmwareBadgeDelay = 0.5;
};
