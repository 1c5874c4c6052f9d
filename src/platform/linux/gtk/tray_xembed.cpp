#include "platform/linux/gtk/tray_xembed.h"

#include <algorithm>

namespace platform::tray {
namespace {

// GtkStatusIcon is deprecated in GTK 3 but is still what XEmbed trays take in.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// Signal handlers hold the content through this, so the icon never outlives what it calls.
struct Holder {
  std::shared_ptr<const Content> content;
  std::size_t index = 0;
};

void freeHolder(gpointer data, GClosure*) { delete static_cast<Holder*>(data); }

GtkWidget* buildMenu(const std::shared_ptr<const Content>& content) {
  GtkWidget* menu = gtk_menu_new();
  for (std::size_t i = 0; i < content->menu.size(); ++i) {
    const MenuItem& item = content->menu[i];
    GtkWidget* w = gtk_menu_item_new_with_label(item.title.c_str());
    gtk_widget_set_tooltip_text(w, item.tooltip.c_str());
    g_signal_connect_data(w, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                            const auto* h = static_cast<Holder*>(data);
                            const MenuItem& chosen = h->content->menu[h->index];
                            if (chosen.chosen) chosen.chosen();
                          }),
                          new Holder{content, i}, &freeHolder, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
  gtk_widget_show_all(menu);
  return GTK_WIDGET(g_object_ref_sink(menu));
}

GdkPixbuf* pixbufOf(const IconImage& image) {
  auto* copy = new std::vector<std::uint8_t>(image.rgba);
  return gdk_pixbuf_new_from_data(
      copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, image.size, image.size, image.size * 4,
      [](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, copy);
}

// The smallest image that fills the tray's slot, else the biggest there is.
const IconImage* imageFor(const Content& content, int size) {
  const IconImage* best = nullptr;
  for (const IconImage& image : content.icon) {
    if (best == nullptr || (best->size < size && image.size > best->size) ||
        (image.size >= size && image.size < best->size)) {
      best = &image;
    }
  }
  return best;
}

void setIconFor(GtkStatusIcon* icon, const Content& content, int size) {
  if (const IconImage* image = imageFor(content, size)) {
    GdkPixbuf* pixbuf = pixbufOf(*image);
    gtk_status_icon_set_from_pixbuf(icon, pixbuf);
    g_object_unref(pixbuf);
  }
}

}  // namespace

bool gtkReady() { return gdk_display_get_default() != nullptr; }

XEmbedIcon::XEmbedIcon(std::shared_ptr<const Content> content) {
  icon_ = gtk_status_icon_new();
  menu_ = buildMenu(content);
  gtk_status_icon_set_title(icon_, content->title.c_str());
  gtk_status_icon_set_tooltip_text(icon_, content->title.c_str());
  setIconFor(icon_, *content, 48);

  g_signal_connect_data(icon_, "size-changed",
                        G_CALLBACK(+[](GtkStatusIcon* icon, gint size, gpointer data) {
                          setIconFor(icon, *static_cast<Holder*>(data)->content, size);
                          return TRUE;
                        }),
                        new Holder{content, 0}, &freeHolder, GConnectFlags{});
  // A click acts when the button is released, like every tray item (GTK's "activate" and
  // "popup-menu" come on the press). The second press of a double click arrives as a
  // GDK_2BUTTON_PRESS.
  g_signal_connect_data(icon_, "button-press-event",
                        G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* event, gpointer data) {
                          const auto& c = *static_cast<Holder*>(data)->content;
                          if (event->button == GDK_BUTTON_PRIMARY &&
                              event->type == GDK_2BUTTON_PRESS && c.onDoubleClick) {
                            c.onDoubleClick();
                          }
                          return TRUE;
                        }),
                        new Holder{content, 0}, &freeHolder, GConnectFlags{});
  struct Release {
    std::shared_ptr<const Content> content;
    GtkWidget* menu;
  };
  g_signal_connect_data(
      icon_, "button-release-event",
      G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        const auto& r = *static_cast<Release*>(data);
        if (event->button == GDK_BUTTON_PRIMARY && r.content->onClick) {
          r.content->onClick();
        } else if (event->button == GDK_BUTTON_SECONDARY) {
          gtk_menu_popup_at_pointer(GTK_MENU(r.menu), reinterpret_cast<GdkEvent*>(event));
        }
        return TRUE;
      }),
      new Release{content, menu_},
      [](gpointer data, GClosure*) { delete static_cast<Release*>(data); }, GConnectFlags{});
  gtk_status_icon_set_visible(icon_, TRUE);
}

XEmbedIcon::~XEmbedIcon() {
  gtk_status_icon_set_visible(icon_, FALSE);
  g_object_unref(icon_);
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
  // On the way out the main loop has ended and would never send the removal: send it now, so the
  // tray drops the icon while the client still runs, not when the process's display connection
  // ends.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

void popupMenuAtPointer(std::shared_ptr<const Content> content) {
  GtkWidget* menu = buildMenu(content);
  // The menu frees itself once closed.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     g_idle_add(
                         [](gpointer w) {
                           gtk_widget_destroy(GTK_WIDGET(w));
                           g_object_unref(w);
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  // Asked for over D-Bus there is no triggering event, which gtk_menu_popup_at_pointer wants; the
  // older call places the menu at the pointer without one.
  gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, 0, GDK_CURRENT_TIME);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace platform::tray
