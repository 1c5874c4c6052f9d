// The engine's floor: a bare GTK 3 + WebKitGTK window showing a small static page. The figures
// script measures the client against it on the same machine, in the same run. Everything is the
// engine's default except what makes the two comparable: the window is the client's size and is
// shown once the page has finished loading, as the client's is, so both start-up times end at the
// same event; and the page is drawn without GL compositing, as the client draws its own (with it
// the web process alone holds some 15 MB more under a software GL driver).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>floor</title></head>
<body style="margin:0;font-family:sans-serif;background:#f8faff">
<h1 style="margin:24px">26 °C</h1><p style="margin:24px">A small static page.</p>
</body></html>)HTML";

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  static bool shown = false;
  if (event != WEBKIT_LOAD_FINISHED || shown) return;
  shown = true;
  gtk_widget_show_all(GTK_WIDGET(window));
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 360, 600);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_main();
  return 0;
}
