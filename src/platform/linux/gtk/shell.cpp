// The web-view shell on GTK 3 + WebKitGTK 4.1 (X11). Only the main thread touches GTK: every
// request from another thread is posted to the default main context.
#include "platform/shell.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "logger/logger.h"
#include "platform/call_pool.h"
#include "platform/embedded_page.h"
#include "platform/linux/gtk/tray_icon.h"
#include "platform/page_files.h"
#include "platform/page_reload.h"
#include "platform/thread_name.h"

namespace shell {

namespace {

constexpr const char* kScheme = "app";
constexpr const char* kStartURI = "app://localhost/index.html";
// The page loaded again after its web process ended; the mark tells it to come back quietly.
constexpr const char* kRestoredURI = "app://localhost/index.html?restored=1";
constexpr const char* kOrigin = "app://localhost/";
constexpr int kCallThreads = 4;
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

struct Instrumentation {
  std::string pageScript;
  bridge::Methods methods;
  unsigned webMemoryLimitMB = kWebMemoryLimitMB;
  double webMemoryPollSeconds = 0;  // 0: the engine's own
};
Instrumentation& instrumentation() {
  static Instrumentation i;
  return i;
}

}  // namespace

class Context {
 public:
  explicit Context(Options o) : opts(std::move(o)), pool(kCallThreads) {}

  Options opts;
  bridge::Methods runtimeMethods;  // window position; run on the window's thread
  GtkWidget* window = nullptr;     // main thread only
  WebKitWebView* view = nullptr;   // main thread only
  bool shown = false;              // main thread only: shown once the page first finished loading
  page_reload::Backoff reloads;    // main thread only
  bool pageEnded = false;          // main thread only: from the web process's end to the reload
  std::atomic<bool> running{false};
  CallPool pool;

  // Texts for the page, delivered in the order they were queued by one flush on the main thread.
  std::mutex outMu;
  std::deque<std::string> outbox;
  bool flushQueued = false;
};

namespace {

// Runs fn on the main thread, from the loop, and wakes the loop. Not g_main_context_invoke: while
// the loop is not running (before it starts, after it ends) that would run fn on the calling
// thread.
template <typename F>
void onMainThread(F fn) {
  auto* heap = new F(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<F*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<F*>(p); });
}

void deliver(Context* ctx, std::string text);

void flush(Context* ctx) {
  std::deque<std::string> batch;
  {
    std::lock_guard lock(ctx->outMu);
    batch.swap(ctx->outbox);
    ctx->flushQueued = false;
  }
  // A page that has ended reads nothing; the one that replaces it asks for the state at start-up.
  if (!ctx->view || ctx->pageEnded) return;
  for (auto& text : batch) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
      gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
      text = valid;
      g_free(valid);
    }
    // The text is an argument of the function, never part of its source. The engine does not
    // take the builder's floating reference: left floating, every text delivered stayed in memory.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "text", g_variant_new_string(text.c_str()));
    GVariant* args = g_variant_ref_sink(g_variant_builder_end(&builder));
    webkit_web_view_call_async_javascript_function(
        ctx->view, "if (window.__acBridge) window.__acBridge.receive(text);", -1, args, nullptr,
        nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (value) g_object_unref(value);
          if (error) g_error_free(error);
        },
        nullptr);
    g_variant_unref(args);
  }
}

void deliver(Context* ctx, std::string text) {
  bool schedule = false;
  {
    std::lock_guard lock(ctx->outMu);
    ctx->outbox.push_back(std::move(text));
    schedule = !ctx->flushQueued;
    ctx->flushQueued = true;
  }
  if (schedule) onMainThread([ctx] { flush(ctx); });
}

// The one way out of the loop: the close button (Quit), the window manager's close and SIGTERM or
// SIGINT all come here, so the shutdown handler ends everything in the same order whatever asked.
void requestQuit(Context* ctx) {
  if (!ctx->running) return;
  if (ctx->opts.onBeforeClose && ctx->opts.onBeforeClose(ctx)) return;
  ctx->running = false;
  gtk_main_quit();
}

// Main thread only. A signal's callback runs when the loop dispatches it: from Run's check before
// the window is built, or from the running loop.
bool g_quitSignalled = false;
Context* g_running = nullptr;  // the context whose loop a signal ends

gboolean onQuitSignal(gpointer) {
  g_quitSignalled = true;
  if (g_running) requestQuit(g_running);
  return G_SOURCE_CONTINUE;
}

// Dispatches a signal caught so far, without waiting; true when one asked to quit.
bool quitSignalledYet() {
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  return g_quitSignalled;
}

// ---- the page's files, served from memory ----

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

// ---- calls from the page ----

void handleMessage(Context* ctx, const char* text) {
  bridge::route(
      text, ctx->runtimeMethods, ctx->opts.methods,
      [ctx](std::function<void()> task) { ctx->pool.post(std::move(task)); },
      [ctx](std::string reply) { deliver(ctx, std::move(reply)); });
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  handleMessage(static_cast<Context*>(data), text);
  g_free(text);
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

void reloadPage(Context* ctx) {
  if (!ctx->running || !ctx->view) return;
  ctx->pageEnded = false;
  webkit_web_view_load_uri(ctx->view, kRestoredURI);
}

// Loading the page starts a new web process. The page then comes back from the state the native
// side keeps, as it was: it asks for that state at start-up as on the first load, and the mark in
// its address tells it not to show the window or announce the connection again.
void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
  auto* ctx = static_cast<Context*>(data);
  ctx->pageEnded = true;
  if (!ctx->running) {
    logger::Warnf("网页进程已结束（%s），程序正在退出，不再载入页面", endReason(reason));
    return;
  }
  const auto wait = ctx->reloads.next(page_reload::Clock::now());
  if (wait.count() == 0) {
    logger::Warnf("网页进程已结束（%s），重新载入页面", endReason(reason));
    reloadPage(ctx);
    return;
  }
  logger::Warnf("网页进程已结束（%s），%d 秒后重新载入页面", endReason(reason), wait.count());
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(wait.count() * 1000),
      [](gpointer c) -> gboolean {
        reloadPage(static_cast<Context*>(c));
        return G_SOURCE_REMOVE;
      },
      ctx, nullptr);
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* ctx = static_cast<Context*>(data);
  if (event != WEBKIT_LOAD_FINISHED || ctx->shown) return;
  ctx->shown = true;
  gtk_widget_show_all(ctx->window);
  gtk_window_present(GTK_WINDOW(ctx->window));
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  requestQuit(static_cast<Context*>(data));
  return TRUE;  // the window is destroyed after the loop, never by the close itself
}

// The app icon's PNGs (assets/icon), compiled in; the tray shows the same images.
void setIcon(GtkWindow* window) {
  GList* list = nullptr;
  for (std::size_t i = 0; i < embedded_icon::kFileCount; ++i) {
    const embedded_page::File& file = embedded_icon::kFiles[i];
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) break;
    if (gdk_pixbuf_loader_write(loader, file.data, file.size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
        list = g_list_append(list, g_object_ref(pixbuf));
      }
    }
    g_object_unref(loader);
  }
  if (list) gtk_window_set_icon_list(window, list);
  g_list_free_full(list, g_object_unref);
}

void makeRuntimeMethods(Context* ctx) {
  ctx->runtimeMethods["runtime.WindowGetPosition"] =
      bridge::bind("runtime.WindowGetPosition", [ctx]() -> nlohmann::json {
        int x = 0, y = 0;
        if (ctx->window) gtk_window_get_position(GTK_WINDOW(ctx->window), &x, &y);
        return {{"x", x}, {"y", y}};
      });
  ctx->runtimeMethods["runtime.WindowSetPosition"] =
      bridge::bind("runtime.WindowSetPosition", [ctx](int x, int y) {
        if (ctx->window) gtk_window_move(GTK_WINDOW(ctx->window), x, y);
      });
}

GtkWidget* makeWindow(Context* ctx) {
  const Options& o = ctx->opts;
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w);
  gtk_window_set_title(win, o.title.c_str());
  setIcon(win);
  gtk_window_set_default_size(win, o.width, o.height);
  GdkGeometry hints{};
  hints.min_width = o.minWidth;
  hints.min_height = o.minHeight;
  hints.max_width = o.maxWidth;
  hints.max_height = o.maxHeight;
  gtk_window_set_geometry_hints(win, nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_window_set_resizable(win, o.resizable);
  gtk_window_set_decorated(win, !o.frameless);
  gtk_window_set_keep_above(win, o.alwaysOnTop);
  gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  // Only a compositor can show what lies behind: without one, an RGBA window's clear parts are
  // black, so the window keeps its ordinary background there.
  GdkScreen* screen = gtk_widget_get_screen(w);
  if (o.transparent && gdk_screen_is_composited(screen)) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(w, rgba);
      gtk_widget_set_app_paintable(w, TRUE);
    }
  }
  g_signal_connect(w, "delete-event", G_CALLBACK(onDelete), ctx);
  return w;
}

WebKitWebView* makeView(Context* ctx) {
  // Ephemeral: the page keeps nothing on disk.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, instrumentation().webMemoryLimitMB);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, kWebConservative);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, kWebStrict);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, kWebKill);
  if (instrumentation().webMemoryPollSeconds > 0) {
    webkit_memory_pressure_settings_set_poll_interval(pressure,
                                                      instrumentation().webMemoryPollSeconds);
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
  g_signal_connect(content, "script-message-received::bridge", G_CALLBACK(onScriptMessage), ctx);
  webkit_user_content_manager_register_script_message_handler(content, "bridge");
  if (const auto& script = instrumentation().pageScript; !script.empty()) {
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
  auto* view = WEBKIT_WEB_VIEW(v);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Software rendering: a small page needs no GPU, and GL compositing stops repainting on X
  // servers without usable GL (missing drivers, virtual displays) while costing memory everywhere.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (ctx->opts.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(v, "decide-policy", G_CALLBACK(onDecidePolicy), ctx);
  g_signal_connect(v, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(v, "load-changed", G_CALLBACK(onLoadChanged), ctx);
  g_signal_connect(v, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), ctx);
  return view;
}

}  // namespace

Error Run(Options options) {
  // The page's script is small and runs only when something changes: the interpreter serves it
  // well, and without the JIT the web process keeps neither compiled code nor what the compilers
  // touch (about 5 MB). The engine's processes inherit this; a value set outside wins.
  g_setenv("JSC_useJIT", "false", FALSE);
  // WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR=1 would end the engine's watch on the whole machine's
  // memory (a read of /proc/meminfo every 5 s), but it also turns off the web process's own limits
  // (makeView), and the page then grows without end while pushes flow: not even from outside.
  g_unsetenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR");
  // The page is drawn without the GPU (makeView), but to offer its GPU path the engine still makes
  // a GL context in this process, and Mesa's software rasterizer, where there is no GPU, then keeps
  // two threads per core here for good (30 on 15 cores, 3-5 MB). Without that path it makes none.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gdk_set_allowed_backends("x11");  // moving and keep-above need X11, also under Wayland
  if (!gtk_init_check(nullptr, nullptr)) return Error("cannot open the X display");
  // Asked to quit while starting: no window, no start-up handler, nothing to end.
  if (quitSignalledYet()) return {};

  for (auto& [name, method] : instrumentation().methods) options.methods[name] = method;
  // Lives as long as the process: other threads may still hold it after Run returns.
  auto* ctx = new Context(std::move(options));
  makeRuntimeMethods(ctx);
  ctx->window = makeWindow(ctx);
  ctx->view = makeView(ctx);
  gtk_container_add(GTK_CONTAINER(ctx->window), GTK_WIDGET(ctx->view));
  ctx->running = true;
  g_running = ctx;  // a signal caught while the window was built is dispatched as the loop starts

  std::thread startup;
  if (ctx->opts.onStartup) {
    startup = std::thread([ctx] {
      platform::nameThisThread("ac-startup");
      ctx->opts.onStartup(ctx);
    });
  }
  webkit_web_view_load_uri(ctx->view, kStartURI);

  gtk_main();

  if (startup.joinable()) startup.join();
  if (ctx->opts.onShutdown) ctx->opts.onShutdown(ctx);
  ctx->pool.join();  // calls still running finish; their replies are never delivered
  GtkWidget* window = std::exchange(ctx->window, nullptr);
  ctx->view = nullptr;
  gtk_widget_destroy(window);
  return {};
}

void CatchQuitSignals() {
  // A logout or a management tool ends the client with SIGTERM (a terminal with SIGINT): quit the
  // way the close button does, so the shutdown handler runs and the exit code stays 0.
  for (int sig : {SIGTERM, SIGINT}) g_unix_signal_add(sig, onQuitSignal, nullptr);
}

void WindowShow(Context* ctx) {
  if (!ctx) return;
  onMainThread([ctx] {
    if (!ctx->window) return;
    GtkWindow* win = GTK_WINDOW(ctx->window);
    gtk_window_deiconify(win);
    gtk_widget_show_all(ctx->window);
    gtk_window_present(win);
  });
}

void WindowSetSize(Context* ctx, int width, int height) {
  if (!ctx) return;
  const Options& o = ctx->opts;
  width = std::clamp(width, o.minWidth, o.maxWidth);
  height = std::clamp(height, o.minHeight, o.maxHeight);
  onMainThread([ctx, width, height] {
    if (!ctx->window) return;
    // A window the user cannot resize never gets smaller than its default size: move both.
    gtk_window_set_default_size(GTK_WINDOW(ctx->window), width, height);
    gtk_window_resize(GTK_WINDOW(ctx->window), width, height);
  });
}

void Quit(Context* ctx) {
  if (!ctx) return;
  onMainThread([ctx] { requestQuit(ctx); });
}

void EventsEmit(Context* ctx, const std::string& name, const std::string& payloadJSON) {
  if (!ctx) return;
  deliver(ctx, bridge::eventText(name, payloadJSON));
}

void addTestInstrumentation(std::string pageScript, bridge::Methods methods) {
  instrumentation().pageScript = std::move(pageScript);
  instrumentation().methods = std::move(methods);
}

void setWebMemoryLimitForTest(unsigned megabytes, double pollSeconds) {
  instrumentation().webMemoryLimitMB = megabytes;
  instrumentation().webMemoryPollSeconds = pollSeconds;
}

}  // namespace shell
