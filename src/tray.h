#pragma once
// The tray icon: what it shows and what its clicks and menu do. The desktop's own way of showing
// it belongs to the platform layer (platform/tray_host.h).
//
// App owns one Tray for the life of the process:
//   Tray tray_{[this] { return hideMode.load(); }, [this] { /* ask the shell to show */ }};
//   tray_.setupTray();  // in the start-up handler, once ctx is stored; returns at once
//   tray_.quit();       // in the shutdown handler, which every quit reaches; only the first call
//   acts
// Both functions are called on the tray's thread, which may not be the window's: showWindow must
// carry the request over to the window itself (restore, show, raise, focus).
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tray_host.h"

// The web site opened by the menu item "关于"; set when building (AC_ABOUT_URL in CMakeLists.txt).
extern const char* const kMakerSiteUrl;

class Tray {
 public:
  // What the tray reaches outside the process through; tests replace them.
  struct Options {
    std::function<void(const std::string&)> openUrl;  // empty: platform::openBrowser
    std::vector<platform::tray::IconImage> icon;      // empty: the program's own icon
  };

  Tray(std::function<bool()> hideMode, std::function<void()> showWindow, Options options = {});
  ~Tray();  // removes the icon if it is still there
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Starts the icon on a thread of its own and returns at once. Only the first call acts; after
  // quit() it does nothing.
  void setupTray();
  // Removes the icon and returns once the tray's thread has ended. Only the first call acts. Not
  // on the tray's own thread (its handlers never call it).
  void quit();

  // The icon as the platform shows it: tooltip, icon images, click handlers and the menu.
  platform::tray::Content content() const;

 private:
  std::function<bool()> hideMode_;
  std::function<void()> showWindow_;
  Options options_;
  std::mutex mu_;
  bool started_ = false;
  bool quitAsked_ = false;
  std::unique_ptr<platform::tray::Host> host_;
};
