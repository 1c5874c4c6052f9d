// The window on GTK: frameless, kept above, shown once the page has loaded.
#include "platform/embedded_page.h"
#include "platform/linux/gtk/gtk_shell.h"
#include "platform/linux/gtk/tray_icon.h"

namespace platform::shell {

namespace {

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkShell*>(data)->requestQuit();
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

}  // namespace

Error GtkShell::openWindow() {
  const Options& o = opts;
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
  g_signal_connect(w, "delete-event", G_CALLBACK(onDelete), this);
  window = w;
  view = makeView();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  return {};
}

void GtkShell::showWindow() {
  if (!window) return;
  GtkWindow* win = GTK_WINDOW(window);
  gtk_window_deiconify(win);
  gtk_widget_show_all(window);
  gtk_window_present(win);
}

void GtkShell::resizeWindow(int width, int height) {
  if (!window) return;
  // A window the user cannot resize never gets smaller than its default size: move both.
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_resize(GTK_WINDOW(window), width, height);
}

Point GtkShell::windowPosition() {
  Point p;
  if (window) gtk_window_get_position(GTK_WINDOW(window), &p.x, &p.y);
  return p;
}

void GtkShell::moveWindow(Point p) {
  if (window) gtk_window_move(GTK_WINDOW(window), p.x, p.y);
}

}  // namespace platform::shell
