// What the home window needs of a hosted page view: a view to place, a page to load
// (a local file page, or a tab's address with a time-out) and a place to evaluate
// scripts. The web view host fills HomePageViews::maker with its own views; until
// then the home window uses a bare web view (BasicHomePageView), which loads and
// evaluates but answers no page requests.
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
  // The page's web view (inside view(), or view() itself).
  virtual std::shared_ptr<platform::ui::WebView> webView() = 0;
  // A local page ("file://" address).
  virtual void loadUrl(const std::string& address) = 0;
  // A tab page with the default cache policy and a time-out in seconds.
  virtual void loadRequest(const std::string& address, double timeoutSeconds) = 0;
  virtual std::shared_ptr<ScriptHost> scriptHost() = 0;

  // The time-out of the last loadRequest.
  double requestTimeout = 0;
};

struct HomePageViews {
  // page: the device page, the page without a device and the tab pages;
  // privacy: the dimmed privacy page laid over the content.
  enum class Kind { page, privacy };
  using Maker = std::function<std::shared_ptr<HomePageView>(Kind)>;
  // The maker the web view host installs; empty gives BasicHomePageView.
  static Maker maker;
  static std::shared_ptr<HomePageView> make(Kind kind);
};

class BasicHomePageView : public HomePageView, public std::enable_shared_from_this<BasicHomePageView> {
 public:
  explicit BasicHomePageView(HomePageViews::Kind kind);
  std::shared_ptr<platform::ui::View> view() override { return webView_; }
  std::shared_ptr<platform::ui::WebView> webView() override { return webView_; }
  void loadUrl(const std::string& address) override;
  void loadRequest(const std::string& address, double timeoutSeconds) override;
  std::shared_ptr<ScriptHost> scriptHost() override;

  const HomePageViews::Kind kind;

 private:
  std::shared_ptr<platform::ui::WebView> webView_;
};
