#pragma once
// The icon for XEmbed trays (GtkStatusIcon) and the icon's menu as a GtkMenu. GTK main thread only.
#include <gtk/gtk.h>

#include <memory>

#include "platform/tray_host.h"

namespace platform::tray {

// True when GTK has a display to draw on (the shell has initialised it).
bool gtkReady();

// The icon with its menu; it appears once an XEmbed tray on the display takes it in, and goes
// with this object.
class XEmbedIcon {
 public:
  explicit XEmbedIcon(std::shared_ptr<const Content> content);
  ~XEmbedIcon();
  XEmbedIcon(const XEmbedIcon&) = delete;
  XEmbedIcon& operator=(const XEmbedIcon&) = delete;

 private:
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

// Opens the icon's menu at the mouse pointer, for panels that ask the item to show its own menu.
void popupMenuAtPointer(std::shared_ptr<const Content> content);

}  // namespace platform::tray
