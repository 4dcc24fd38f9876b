// The web view engine on WebKitGTK 4.1: every model web view that loads gets a
// WebKitWebView. The model stays the host's interface: the messages of its script
// message handlers and the host's scripts pass through the web process's side of the
// bridge (web_extension/) as user messages, so this process never runs a script
// engine of its own; every navigation and new-window
// request is decided by the model's policy (and so by the host), loads that finish
// or fail are reported to the model's delegate, and the custom schemes of its
// configuration are served through the web context. A view inside a mirrored window
// is placed in the mirror's container. A page nobody shows (its window ordered out,
// the view hidden) gives up its WebKitWebView once the engine has no work for it;
// shown again, the view gets a new one that loads the model's address, and the host's
// after-load scripts run as for any load. A script for a page without a WebKitWebView
// gets one in an offscreen window, waits for the page's load and runs there.
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/internal.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"

namespace platform::desktop::detail {

namespace {

using ScriptDone = std::function<void(const json&, const std::optional<Error>&)>;

constexpr const char* kWebExtension = "orvane-web-extension.so";

// The folder of the web process's side of the bridge: beside the program (the build
// tree), else <prefix>/lib/orvane/web-extension (installed), else the build's own (the
// tests' programs); empty when none holds it.
std::string webExtensionFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> candidates;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    candidates.push_back(program.parent_path() / "web-extension");
    candidates.push_back(program.parent_path().parent_path() / "lib" / "orvane" / "web-extension");
  }
#ifdef ORVANE_BUILT_WEB_EXTENSION_DIR
  candidates.push_back(ORVANE_BUILT_WEB_EXTENSION_DIR);
#endif
  for (const auto& folder : candidates)
    if (fs::exists(folder / kWebExtension, ec)) return folder.string();
  return {};
}

struct Entry {
  std::weak_ptr<ui::View> model;
  ui::WebView* raw = nullptr;
  GtkWidget* web = nullptr;      // WebKitWebView, one reference held here
  GtkWidget* parking = nullptr;  // offscreen window while not in a mirror
  GtkWidget* placedIn = nullptr; // the mirror's container it is in, if any
  std::string approved;          // the address of a load the model already allowed, until its decision
  // The current top-frame load's nonce and the address it committed ("" until then).
  std::string nonce;
  std::string nonceAddress;
  guint timeout = 0;
  // Scripts waiting for the load of a page made for them, and whether that load runs.
  std::vector<std::pair<std::string, ScriptDone>> queued;
  bool loadingForScripts = false;
  // Evaluations the engine has not answered yet (shared with their callbacks).
  std::shared_ptr<int> running = std::make_shared<int>(0);
};

std::map<const ui::WebView*, std::unique_ptr<Entry>> gViews;
std::set<std::string> gSchemes;
bool gInstalled = false;
guint gReleasePass = 0;

void scheduleRelease();
void runQueued(Entry* e);

std::shared_ptr<ui::WebView> modelOf(Entry* e) { return std::static_pointer_cast<ui::WebView>(e->model.lock()); }

Entry* entryOf(WebKitWebView* web) {
  for (auto& [_, e] : gViews)
    if (e->web == GTK_WIDGET(web)) return e.get();
  return nullptr;
}

// JSON text from the web process; empty is undefined.
json jsonOfText(const char* text) {
  if (!text || !*text) return nullptr;
  auto j = platform::parseJson(text);
  return j ? std::move(*j) : json(nullptr);
}

void stopTimeout(Entry* e) {
  if (e->timeout) g_source_remove(e->timeout);
  e->timeout = 0;
}

// A page's message, from the web process's side of the bridge (web_extension/): a
// name the view registered, and the body as text or JSON text.
gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* e = static_cast<Entry*>(data);
  if (g_strcmp0(webkit_user_message_get_name(message), "message") != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sbsb)"))) return TRUE;
  const char* name = nullptr;
  const char* text = nullptr;
  gboolean isString = FALSE, mainFrame = FALSE;
  g_variant_get(parameters, "(&sb&sb)", &name, &isString, &text, &mainFrame);
  auto view = modelOf(e);
  if (!view) return TRUE;
  const auto names = view->scriptMessageHandlerNames();
  if (std::find(names.begin(), names.end(), name) == names.end()) return TRUE;
  json body = isString ? json(std::string(text)) : jsonOfText(text);
  // Only the top frame's current load knows its nonce: anything else is credited to no page.
  std::string frame;
  if (body.is_object()) {
    auto n = body.find("nonce");
    if (mainFrame && n != body.end() && n->is_string() && !e->nonceAddress.empty() && *n == e->nonce)
      frame = e->nonceAddress;
    body.erase("nonce");
  }
  view->postMessageFromPage(name, std::move(body), frame);
  return TRUE;
}

// A fresh nonce for the next document of the top frame, handed to it before its scripts run.
void renewNonce(Entry* e) {
  e->nonce = crypto::toHexLower(crypto::randomBytes(16));
  e->nonceAddress.clear();
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(e->web));
  webkit_user_content_manager_remove_all_scripts(content);
  const std::string source = "window.__orvaneLoadNonce = '" + e->nonce + "';";
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* e = static_cast<Entry*>(data);
  auto view = modelOf(e);
  if (!view) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Only a response tells a frame inside the page from the page itself: the host
    // decides whether the frame's document may load.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    ui::NavigationAction a;
    a.url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    a.subFrame = true;
    if (view->allowed(a)) return FALSE;
    WL_LOG("frame %s refused by the host", a.url.c_str());
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  ui::NavigationAction a;
  a.url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  a.userGesture = webkit_navigation_action_is_user_gesture(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The host never gets a second engine view: it decides what to do with the address.
    a.targetFrameIsMain = false;
    webkit_policy_decision_ignore(decision);
    view->openWindowFromPage(a);
    return TRUE;
  }
  if (!e->approved.empty() && a.url == e->approved) {
    e->approved.clear();
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (view->allowed(a)) {
    webkit_policy_decision_use(decision);
  } else {
    WL_LOG("navigation to %s refused by the host", a.url.c_str());
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* e = static_cast<Entry*>(data);
  if (auto view = modelOf(e)) {
    ui::NavigationAction a;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    a.url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    a.targetFrameIsMain = false;
    a.userGesture = webkit_navigation_action_is_user_gesture(action);
    view->openWindowFromPage(a);
  }
  return nullptr;
}

void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
  auto* e = static_cast<Entry*>(data);
  auto view = modelOf(e);
  if (!view) return;
  if (event == WEBKIT_LOAD_STARTED) {
    // Messages of the page being left no longer count.
    renewNonce(e);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    e->approved.clear();
    if (const char* uri = webkit_web_view_get_uri(web)) {
      e->nonceAddress = uri;
      view->engineCommitted(uri);
    }
  } else if (event == WEBKIT_LOAD_FINISHED && !webkit_web_view_is_loading(web)) {
    // A load replaced by a newer one also finishes: only the current one counts. The
    // time limit stays: its check sees whether a load is still going.
    runQueued(e);
    view->engineFinished();
  }
}

gboolean onLoadFailed(WebKitWebView* web, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* e = static_cast<Entry*>(data);
  // A navigation the host refused, or a load replaced by the next one, is no failure.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  if (webkit_web_view_is_loading(web)) return FALSE;
  WL_LOG("load of %s failed: %s", uri ? uri : "", error->message);
  runQueued(e);
  if (auto view = modelOf(e))
    view->failLoadFromPage(Error{g_quark_to_string(error->domain), error->code, error->message});
  return FALSE;
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  Entry* e = entryOf(webkit_uri_scheme_request_get_web_view(request));
  auto view = e ? modelOf(e) : nullptr;
  std::shared_ptr<ui::URLSchemeHandler> handler;
  if (view) {
    auto& handlers = view->configuration().urlSchemeHandlers;
    if (auto it = handlers.find(scheme ? scheme : ""); it != handlers.end()) handler = it->second;
  }
  if (!handler) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no handler for this address");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  auto task = std::make_shared<ui::URLSchemeTask>(uri ? uri : "");
  handler->startURLSchemeTask(*view, task);
  if (task->error() || !task->finished()) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED,
                                                  task->error() ? task->error()->message.c_str() : "no answer");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  const std::string& data = task->data();
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(g_memdup2(data.data(), data.size()),
                                                             static_cast<gssize>(data.size()), g_free);
  std::string mime = task->mimeType().empty() ? "text/html" : task->mimeType();
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(data.size()), mime.c_str());
}

void applySettings(WebKitWebView* web, const ui::WebView& view) {
  const auto& c = view.configuration();
  WebKitSettings* s = webkit_web_view_get_settings(web);
  webkit_settings_set_enable_javascript(s, c.javaScriptEnabled);
  webkit_settings_set_javascript_can_open_windows_automatically(s, c.javaScriptCanOpenWindowsAutomatically);
  webkit_settings_set_minimum_font_size(s, static_cast<guint32>(std::max(0.0, c.minimumFontSize)));
  if (!view.customUserAgent.empty())
    webkit_settings_set_user_agent(s, view.customUserAgent.c_str());
  else if (!c.applicationNameForUserAgent.empty())
    webkit_settings_set_user_agent_with_application_details(s, c.applicationNameForUserAgent.c_str(), nullptr);
  if (!view.drawsBackground) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(web, &clear);
  }
}

void sizeTo(Entry* e, const ui::WebView& view) {
  const ui::Rect f = view.frame();
  gtk_widget_set_size_request(e->web, std::max(1, static_cast<int>(std::lround(f.width()))),
                              std::max(1, static_cast<int>(std::lround(f.height()))));
}

void park(Entry* e) {
  if (!e->placedIn && gtk_widget_get_parent(e->web) == e->parking) return;
  if (GtkWidget* parent = gtk_widget_get_parent(e->web)) gtk_container_remove(GTK_CONTAINER(parent), e->web);
  gtk_container_add(GTK_CONTAINER(e->parking), e->web);
  e->placedIn = nullptr;
  gtk_widget_show_all(e->parking);
  scheduleRelease();
}

void startTimeout(Entry* e, const ui::WebView& view) {
  stopTimeout(e);
  if (view.loadTimeoutSeconds <= 0) return;
  e->timeout = g_timeout_add(static_cast<guint>(view.loadTimeoutSeconds * 1000), [](gpointer data) -> gboolean {
    auto* e = static_cast<Entry*>(data);
    e->timeout = 0;
    auto v = modelOf(e);
    if (!v || !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(e->web))) return G_SOURCE_REMOVE;
    WL_LOG("load of %s timed out", v->url().c_str());
    g_signal_handlers_block_by_func(e->web, reinterpret_cast<gpointer>(onLoadFailed), e);
    webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(e->web));
    g_signal_handlers_unblock_by_func(e->web, reinterpret_cast<gpointer>(onLoadFailed), e);
    runQueued(e);
    v->failLoadFromPage(Error{"WebKitNetworkError", WEBKIT_NETWORK_ERROR_FAILED, "the page did not load in time"});
    return G_SOURCE_REMOVE;
  }, e);
}

// Loads an address the model has already allowed.
void loadApproved(Entry* e, const ui::WebView& view, const std::string& address) {
  e->approved = address;
  startTimeout(e, view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(e->web), address.c_str());
}

// The engine's state of a model view, with no WebKitWebView yet.
Entry* entryFor(ui::WebView& view) {
  if (auto it = gViews.find(&view); it != gViews.end()) return it->second.get();
  auto e = std::make_unique<Entry>();
  e->model = view.weak_from_this();
  e->raw = &view;
  Entry* raw = e.get();
  gViews[&view] = std::move(e);
  return raw;
}

// Gives the entry a WebKitWebView, offscreen, and loads the model's address into it.
void realize(Entry* e, ui::WebView& view) {
  if (e->web) return;
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  WebKitWebContext* context = webkit_web_context_get_default();
  // The pages' side of the script bridge, loaded by every web process.
  static const bool bridged = [context] {
    const auto folder = webExtensionFolder();
    if (folder.empty()) WL_LOG("the web pages' bridge (%s) is not installed: pages cannot talk to Orvane", kWebExtension);
    else webkit_web_context_set_web_extensions_directory(context, folder.c_str());
    return !folder.empty();
  }();
  (void)bridged;
  // Our pages are local and few: keep no page cache, and let every view share a
  // live view's web process instead of starting one each.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  for (const auto& [scheme, handler] : view.configuration().urlSchemeHandlers) {
    if (!handler || !gSchemes.insert(scheme).second) continue;
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), onSchemeRequest, nullptr, nullptr);
  }
  WebKitWebView* related = nullptr;
  for (const auto& [_, other] : gViews)
    if (other->web) related = WEBKIT_WEB_VIEW(other->web);
  e->web = related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "related-view",
                                             related, nullptr))
                   : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "web-context",
                                             context, nullptr));
  g_object_ref_sink(e->web);
  WebKitWebView* web = WEBKIT_WEB_VIEW(e->web);
  applySettings(web, view);
  g_signal_connect(web, "decide-policy", G_CALLBACK(onDecidePolicy), e);
  g_signal_connect(web, "create", G_CALLBACK(onCreate), e);
  g_signal_connect(web, "load-changed", G_CALLBACK(onLoadChanged), e);
  g_signal_connect(web, "load-failed", G_CALLBACK(onLoadFailed), e);
  g_signal_connect(web, "user-message-received", G_CALLBACK(onUserMessage), e);
  renewNonce(e);
  e->parking = gtk_offscreen_window_new();
  sizeTo(e, view);
  park(e);
  if (!view.url().empty()) loadApproved(e, view, view.url());
}

// Destroys the entry's WebKitWebView; the entry stays for the next realize.
void unrealize(Entry* e) {
  if (!e->web) return;
  stopTimeout(e);
  g_signal_handlers_disconnect_by_data(e->web, e);
  if (GtkWidget* parent = gtk_widget_get_parent(e->web)) gtk_container_remove(GTK_CONTAINER(parent), e->web);
  gtk_widget_destroy(e->web);
  g_object_unref(e->web);
  gtk_widget_destroy(e->parking);
  e->web = e->parking = e->placedIn = nullptr;
  e->approved.clear();
  e->nonce.clear();
  e->nonceAddress.clear();
  e->loadingForScripts = false;
}

void drop(Entry* e) {
  unrealize(e);
  // Scripts that never ran are answered, after the view's own teardown.
  for (auto& [script, done] : e->queued)
    if (done) MainQueue::post([done = std::move(done)] { done(nullptr, Error{"WebView", 1, "the page went away"}); });
  e->queued.clear();
}

bool idle(const Entry* e) { return !e->placedIn && *e->running == 0 && !e->loadingForScripts && e->queued.empty(); }

void scheduleRelease() {
  if (gReleasePass) return;
  gReleasePass = g_idle_add(
      [](gpointer) -> gboolean {
        gReleasePass = 0;
        for (auto& [_, e] : gViews)
          if (e->web && idle(e.get())) unrealize(e.get());
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// The script runs in the page's main frame on the web process's side of the bridge,
// which answers its value as JSON text.
void evaluateNow(Entry* e, const std::string& script, ScriptDone completion) {
  struct Pending {
    ScriptDone done;
    std::shared_ptr<int> running;
  };
  ++*e->running;
  auto* pending = new Pending{std::move(completion), e->running};
  webkit_web_view_send_message_to_page(
      WEBKIT_WEB_VIEW(e->web), webkit_user_message_new("evaluate", g_variant_new_string(script.c_str())), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(WebKitUserMessage) reply =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        json answer = nullptr;
        std::optional<Error> failure;
        GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
        if (error) {
          failure = Error{g_quark_to_string(error->domain), error->code, error->message};
        } else if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bss)"))) {
          failure = Error{"WebKitUserMessageError", 0, "the page's bridge gave no answer"};
        } else {
          gboolean ok = FALSE;
          const char* value = nullptr;
          const char* why = nullptr;
          g_variant_get(parameters, "(b&s&s)", &ok, &value, &why);
          if (ok) answer = jsonOfText(value);
          else failure = Error{"WebKitJavascriptError", WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED, why};
        }
        if (--*pending->running == 0) scheduleRelease();
        if (pending->done) pending->done(answer, failure);
      },
      pending);
}

// The page made for waiting scripts has loaded (or will not): they run now.
void runQueued(Entry* e) {
  if (!e->loadingForScripts) return;
  e->loadingForScripts = false;
  auto queued = std::move(e->queued);
  e->queued.clear();
  for (auto& [script, done] : queued) evaluateNow(e, script, std::move(done));
  scheduleRelease();
}

class WebKitEngine : public ui::WebViewEngine {
 public:
  void load(ui::WebView& view, const std::string& address) override {
    Entry* e = entryFor(view);
    if (!e->web) {
      // A hidden view loads when it is shown. Any other starts now, offscreen until
      // its window shows it; one nobody shows by then is released again.
      syncWindows();
      if (!e->web && !view.isHiddenOrHasHiddenAncestor()) realize(e, view);
      return;
    }
    loadApproved(e, view, address);
  }

  void reload(ui::WebView& view) override {
    Entry* e = entryFor(view);
    if (!e->web) {
      syncWindows();
      if (!e->web && !view.isHiddenOrHasHiddenAncestor()) realize(e, view);
      return;
    }
    const char* current = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(e->web));
    e->approved = current ? current : "";
    startTimeout(e, view);
    webkit_web_view_reload(WEBKIT_WEB_VIEW(e->web));
  }

  void evaluate(ui::WebView& view, const std::string& script, ScriptDone completion) override {
    Entry* e = entryFor(view);
    if (!e->web) {
      // A new engine view: the script waits for the page it loads.
      syncWindows();
      realize(e, view);
      e->loadingForScripts = !view.url().empty();
    }
    if (e->loadingForScripts) {
      e->queued.emplace_back(script, std::move(completion));
      return;
    }
    evaluateNow(e, script, std::move(completion));
  }

  void removeWebsiteData(double since, std::function<void()> completion) override {
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
    const double now = static_cast<double>(std::time(nullptr));
    // GLib's time span in microseconds back from now; 0 removes everything.
    GTimeSpan span = since <= 0 || since > now ? 0 : static_cast<GTimeSpan>((now - since) * G_USEC_PER_SEC);
    auto* done = new std::function<void()>(std::move(completion));
    webkit_website_data_manager_clear(
        data, WEBKIT_WEBSITE_DATA_ALL, span, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer d) {
          std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(d));
          g_autoptr(GError) error = nullptr;
          if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error))
            WL_LOG("website data removal failed: %s", error ? error->message : "");
          if (*done) MainQueue::post(std::move(*done));
        },
        done);
  }

  std::optional<std::string> originOf(const std::string& address) override {
    g_autoptr(WebKitSecurityOrigin) origin = webkit_security_origin_new_for_uri(address.c_str());
    if (!origin) return std::string();
    g_autofree gchar* text = webkit_security_origin_to_string(origin);
    return text ? text : "";
  }

  void forget(ui::WebView& view) override {
    auto it = gViews.find(&view);
    if (it == gViews.end()) return;
    drop(it->second.get());
    gViews.erase(it);
  }
};

WebKitEngine gEngine;

void collect(const std::shared_ptr<ui::View>& v, std::vector<ui::WebView*>& out) {
  if (!v || v->isHidden()) return;
  if (auto* w = dynamic_cast<ui::WebView*>(v.get())) out.push_back(w);
  for (const auto& s : v->subviews()) collect(s, out);
}

}  // namespace

void installWebViews(ui::BackendParts& parts) {
  // The engine is static: the part does not own it.
  parts.webViewEngine = std::shared_ptr<ui::WebViewEngine>(&gEngine, [](ui::WebViewEngine*) {});
  gInstalled = true;
}

void uninstallWebViews() {
  for (auto& [_, e] : gViews) drop(e.get());
  gViews.clear();
  if (gReleasePass) g_source_remove(gReleasePass);
  gReleasePass = 0;
  gInstalled = false;
}

void placeWebViews(const ui::Window& window, GtkWidget* container, int height) {
  if (!gInstalled) return;
  std::vector<ui::WebView*> views;
  collect(window.contentView(), views);
  for (ui::WebView* v : views) {
    auto it = gViews.find(v);
    if (it == gViews.end()) continue;  // never loaded: nothing to show
    Entry* e = it->second.get();
    realize(e, *v);
    // Window coordinates have y up from the content's bottom (the mirror's bottom);
    // GTK's go down from the mirror's top.
    const ui::Rect r = v->convertRectTo(v->bounds(), nullptr);
    const int x = static_cast<int>(std::lround(r.x()));
    const int y = static_cast<int>(std::lround(height - r.maxY()));
    sizeTo(e, *v);
    if (e->placedIn != container) {
      if (GtkWidget* parent = gtk_widget_get_parent(e->web)) gtk_container_remove(GTK_CONTAINER(parent), e->web);
      gtk_fixed_put(GTK_FIXED(container), e->web, x, y);
      e->placedIn = container;
      gtk_widget_show(e->web);
    } else {
      gtk_fixed_move(GTK_FIXED(container), e->web, x, y);
    }
  }
  // Views that left this window go back to the offscreen window.
  for (auto& [_, e] : gViews)
    if (e->web && e->placedIn == container && std::find(views.begin(), views.end(), e->raw) == views.end())
      park(e.get());
}

void releaseWebViews(GtkWidget* container) {
  for (auto& [_, e] : gViews)
    if (e->web && e->placedIn == container) park(e.get());
}

}  // namespace platform::desktop::detail

namespace platform::desktop {

void* engineWidgetOf(const void* modelWebView) {
  auto it = detail::gViews.find(static_cast<const ui::WebView*>(modelWebView));
  return it == detail::gViews.end() ? nullptr : it->second->web;
}

}  // namespace platform::desktop
