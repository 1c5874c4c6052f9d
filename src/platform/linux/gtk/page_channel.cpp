// The page channel on WebKitGTK: replies and events go to the page as arguments of a function it
// defines; its calls come as script messages.
#include <functional>
#include <utility>

#include "platform/linux/gtk/gtk_shell.h"

namespace platform::shell {

namespace {

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  static_cast<GtkShell*>(data)->route(text);
  g_free(text);
}

}  // namespace

void GtkShell::listenToPage(WebKitUserContentManager* content) {
  g_signal_connect(content, "script-message-received::bridge", G_CALLBACK(onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler(content, "bridge");
}

void GtkShell::flush() {
  std::deque<std::string> batch;
  {
    std::lock_guard lock(outMu_);
    batch.swap(outbox_);
    flushQueued_ = false;
  }
  // A page that has ended reads nothing; the one that replaces it asks for the state at start-up.
  if (!view || pageGone) return;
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
        view, "if (window.__acBridge) window.__acBridge.receive(text);", -1, args, nullptr, nullptr,
        nullptr,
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

void GtkShell::deliver(std::string text) {
  bool schedule = false;
  {
    std::lock_guard lock(outMu_);
    outbox_.push_back(std::move(text));
    schedule = !flushQueued_;
    flushQueued_ = true;
  }
  if (schedule) onMainThread([this] { flush(); });
}

}  // namespace platform::shell
