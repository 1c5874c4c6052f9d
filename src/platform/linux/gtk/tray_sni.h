#pragma once
// The icon as a StatusNotifierItem with a com.canonical.dbusmenu menu, served over GDBus. Touches
// no GTK: it runs on the tray's own thread, and its handlers run there.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/tray_host.h"

namespace platform::tray {

inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kMenuPath = "/MenuBar";

// The session bus's address, or empty when there is none. Never starts a bus of its own (no
// autolaunch), so a machine without a session bus gets no stray daemon from us.
std::string sessionBusAddress();

// One item on `bus`. Its method calls are served on the thread-default main context of the thread
// that calls start(), which must also be the one that destroys it.
class SniItem {
 public:
  // contextMenu: called when a panel without dbusmenu support asks the item to show its menu.
  SniItem(GDBusConnection* bus, std::shared_ptr<const Content> content,
          std::function<void()> contextMenu);
  ~SniItem();  // leaves the bus: objects unexported, name released
  SniItem(const SniItem&) = delete;
  SniItem& operator=(const SniItem&) = delete;

  // Exports the item and its menu, claims org.kde.StatusNotifierItem-<pid>-<n> and registers with
  // the watcher, again whenever a watcher (re)appears. False with `why` when exporting fails.
  bool start(std::string* why);

  const std::string& busName() const { return busName_; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::string busName_;
};

}  // namespace platform::tray
