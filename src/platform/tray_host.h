#pragma once
// The tray icon as the desktop shows it; what the icon shows and does comes in as Content.
// On Windows a notification-area icon (Shell_NotifyIconW) with a message loop of its own. On a
// Linux desktop a StatusNotifierItem on the session bus when a panel hosts such items (a
// StatusNotifierWatcher is on the bus), else a GtkStatusIcon for XEmbed trays.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform::tray {

// One square image, rows top to bottom, 4 bytes a pixel: R, G, B, A (not premultiplied).
struct IconImage {
  int size = 0;
  std::vector<std::uint8_t> rgba;
};

struct MenuItem {
  std::string title;
  std::string tooltip;
  std::function<void()> chosen;
};

struct Content {
  std::string id;                       // the application's name for the panel
  std::string title;                    // title and tooltip of the icon
  std::vector<IconImage> icon;          // empty: the program's own icon
  std::function<void()> onClick;        // left click
  std::function<void()> onDoubleClick;  // left double click
  std::vector<MenuItem> menu;           // shown on a right click, in this order
};

// Starts the icon on a thread of its own and returns at once. Handlers run on the tray's thread:
// the icon's own thread on Windows; on Linux the D-Bus thread for a StatusNotifierItem, the GTK
// main thread for a GtkStatusIcon. With no taskbar, session bus, watcher or XEmbed tray there is
// simply no icon.
class Host {
 public:
  explicit Host(Content content);
  ~Host();  // quits, and waits for the icon's thread to end
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Removes the icon and ends the tray's loop; returns at once. Later calls do nothing.
  void quit();

  struct State;

 private:
  // Each platform's own: the state that serves content, and the tray's loop on its thread.
  static std::shared_ptr<State> makeState(Content content);
  static void run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace platform::tray
