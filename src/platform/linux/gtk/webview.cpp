// The web view on WebKitGTK: the page's files served from memory, the navigations it may make,
// its memory limits, and what its web process's end starts.
#include "platform/embedded_page.h"
#include "platform/linux/gtk/gtk_shell.h"
#include "platform/page_files.h"

namespace platform::shell {

namespace {

constexpr const char* kScheme = "app";
constexpr const char* kStartURI = "app://localhost/index.html";
constexpr const char* kOrigin = "app://localhost/";
// The web process's own memory watch. The engine frees what the page no longer uses (a full
// collection, its caches) only under memory pressure, and by default pressure starts at a third
// of the machine's memory: a page whose DOM changes with every push then grows for hours. The
// engine measures the process's private anonymous memory, about 25 MB for this page at rest; the
// pressure here starts a little above that, so what pushes leave behind is reclaimed within a
// poll or two while a page at rest is never disturbed. Should the memory not come back even then,
// the engine ends the web process at the limit and the view reloads the page. The poll interval
// stays the engine's (30 s): each poll reads the process's memory map, which costs more CPU than
// the page at rest.
constexpr unsigned kWebMemoryLimitMB = 80;
constexpr double kWebConservative = 0.4;  // 32 MB: caches go
constexpr double kWebStrict = 0.45;       // 36 MB: a full collection as well
constexpr double kWebKill = 1.0;

void serveFile(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const embedded_page::File* file = page_files::find(path ? path : "");
  if (!file) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file: %s", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(file->data, static_cast<gssize>(file->size), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->size));
  webkit_uri_scheme_response_set_content_type(response, page_files::contentType(*file).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", page_files::kContentPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

bool isOwnPage(const char* uri) { return uri && g_str_has_prefix(uri, kOrigin); }

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (isOwnPage(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;  // responses: the default
}

const char* endReason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "崩溃";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "超出内存上限";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "被接口结束";
  }
  return "未知原因";
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkShell*>(data)->pageLoaded();
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
  static_cast<GtkShell*>(data)->onWebProcessEnded(reason);
}

}  // namespace

WebMemory& webMemory() {
  static WebMemory m{kWebMemoryLimitMB, 0};
  return m;
}

WebKitWebView* GtkShell::makeView() {
  // Ephemeral: the page keeps nothing on disk.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, webMemory().limitMB);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, kWebConservative);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, kWebStrict);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, kWebKill);
  if (webMemory().pollSeconds > 0) {
    webkit_memory_pressure_settings_set_poll_interval(pressure, webMemory().pollSeconds);
  }
  WebKitWebContext* web =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web, kScheme, serveFile, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  listenToPage(content);
  if (const auto& script = testPageScript(); !script.empty()) {
    WebKitUserScript* s =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, s);
    webkit_user_script_unref(s);
  }

  GtkWidget* v = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                         "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web);
  auto* wv = WEBKIT_WEB_VIEW(v);
  WebKitSettings* settings = webkit_web_view_get_settings(wv);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Software rendering: a small page needs no GPU, and GL compositing stops repainting on X
  // servers without usable GL (missing drivers, virtual displays) while costing memory everywhere.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (opts.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(wv, &clear);
  }
  g_signal_connect(v, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(v, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(v, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(v, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
  return wv;
}

Error GtkShell::startWebView() {
  openPage();
  return {};
}

std::string_view GtkShell::startAddress() const { return kStartURI; }

void GtkShell::navigate(const std::string& address) {
  if (!view) return;
  pageGone = false;
  webkit_web_view_load_uri(view, address.c_str());
}

void GtkShell::onWebProcessEnded(WebKitWebProcessTerminationReason reason) {
  pageGone = true;
  pageEnded(rendererEnded(endReason(reason)));
}

void GtkShell::reloadAfter(std::chrono::seconds wait) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(wait.count() * 1000),
      [](gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->reloadNow();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

}  // namespace platform::shell
