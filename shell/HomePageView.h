// What the home window needs of a hosted page view: a view to place, a page to load
// (a local file page, or a tab's address with a time-out) and a place to evaluate
// scripts. By default these are the web view host's HomeContentView pages (the
// privacy overlay is its dimmed form); tests may install another maker.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "config/ScriptHost.h"
#include "platform/ui/view.h"
#include "platform/ui/web_view.h"

class HomePageView {
 public:
  virtual ~HomePageView() = default;
  virtual std::shared_ptr<platform::ui::View> view() = 0;
  // The page's web view (inside view()).
  virtual std::shared_ptr<platform::ui::WebView> webView() = 0;
  // A local page ("file://" address).
  virtual void loadUrl(const std::string& address) = 0;
  // A tab page with the default cache policy and a time-out in seconds.
  virtual void loadRequest(const std::string& address, double timeoutSeconds) = 0;
  // Evaluates in the page; holds the page, so it stays loaded while the host lives.
  virtual std::shared_ptr<ScriptHost> scriptHost() = 0;

  // The time-out of the last loadRequest.
  double requestTimeout = 0;
};

struct HomePageViews {
  // page: the device page, the page without a device and the tab pages;
  // privacy: the dimmed privacy page laid over the content.
  enum class Kind { page, privacy };
  using Maker = std::function<std::shared_ptr<HomePageView>(Kind)>;
  // Empty gives the hosted pages (HomeContentView).
  static Maker maker;
  static std::shared_ptr<HomePageView> make(Kind kind);
};
