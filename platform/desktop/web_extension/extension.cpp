// Runs in WebKit's web process: the pages' side of the script bridge. A page posts
// with `window.webkit.messageHandlers.<name>.postMessage(body)`; the body goes to the
// program as JSON text in a user message, and the program's scripts come back the same
// way and are run here. The program's process then never starts a script engine of its
// own to read the pages' values.
//
// To the program: "message" (s name, b bodyIsString, s body, b fromMainFrame).
// From the program: "evaluate" (s script), answered (b ok, s resultJson, s error); an
// undefined result is the empty text.
#include <webkit2/webkit-web-extension.h>

#include <string>

namespace {

constexpr const char* kMainContext = "orvane-main-frame-context";

struct Poster {
  WebKitWebPage* page;
  bool mainFrame;
};

void post(JSCValue* name, JSCValue* body, gpointer data) {
  auto* poster = static_cast<Poster*>(data);
  if (!name || !jsc_value_is_string(name)) return;
  g_autofree char* handler = jsc_value_to_string(name);
  const bool isString = body && jsc_value_is_string(body);
  g_autofree char* text = nullptr;
  if (isString) text = jsc_value_to_string(body);
  else if (body && !jsc_value_is_undefined(body)) text = jsc_value_to_json(body, 0);
  WebKitUserMessage* message = webkit_user_message_new(
      "message", g_variant_new("(sbsb)", handler, isString, text ? text : "", poster->mainFrame));
  webkit_web_page_send_message_to_view(poster->page, message, nullptr, nullptr, nullptr);
}

void freePoster(gpointer data) { delete static_cast<Poster*>(data); }

// Every new document of every frame gets the handlers before its own scripts run. Any
// name answers; the program drops what a view did not register.
constexpr const char* kShim = R"js(
(function (post) {
  const handlers = new Proxy({}, {
    get(_, name) {
      if (typeof name !== 'string') return undefined;
      return Object.freeze({ postMessage(body) { post(name, body); } });
    },
  });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: handlers }), writable: false, configurable: false,
  });
})(window.__orvanePost);
delete window.__orvanePost;
)js";

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* poster = new Poster{page, static_cast<bool>(webkit_frame_is_main_frame(frame))};
  g_autoptr(JSCValue) function =
      jsc_value_new_function(context, "__orvanePost", G_CALLBACK(post), poster, freePoster, G_TYPE_NONE, 2,
                             JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, "__orvanePost", function);
  g_autoptr(JSCValue) ignored = jsc_context_evaluate(context, kShim, -1);
  jsc_context_clear_exception(context);
  // The program's scripts run in the main frame's current document.
  if (poster->mainFrame) g_object_set_data_full(G_OBJECT(page), kMainContext, g_object_ref(context), g_object_unref);
}

gboolean onPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), "evaluate") != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return FALSE;
  const char* script = g_variant_get_string(parameters, nullptr);
  auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kMainContext));
  if (!context) {
    webkit_user_message_send_reply(
        message, webkit_user_message_new("evaluate", g_variant_new("(bss)", FALSE, "", "the page has no document yet")));
    return TRUE;
  }
  jsc_context_clear_exception(context);
  g_autoptr(JSCValue) value = jsc_context_evaluate(context, script, -1);
  bool ok = true;
  std::string json, error;
  if (JSCException* exception = jsc_context_get_exception(context)) {
    ok = false;
    const char* text = jsc_exception_get_message(exception);
    error = text ? text : "the script failed";
    jsc_context_clear_exception(context);
  } else if (value && !jsc_value_is_undefined(value)) {
    g_autofree char* text = jsc_value_to_json(value, 0);
    json = text ? text : "null";
  }
  webkit_user_message_send_reply(
      message, webkit_user_message_new("evaluate", g_variant_new("(bss)", ok, json.c_str(), error.c_str())));
  return TRUE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(onPageMessage), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
