/*
 * Turns the caller's callbacks into the content of a tray icon and owns the platform host that
 * shows it, from setupTray to quit. One mutex guards the two flags and the host, so a quit that
 * comes first leaves a later setupTray with nothing to do. Hide mode is asked at each click, not
 * when the content is built.
 */
#include "tray.h"

#include "platform/open_url.h"

#ifndef AC_ABOUT_URL
#error "AC_ABOUT_URL must be defined by the build"
#endif
const char* const kMakerSiteUrl = AC_ABOUT_URL;

Tray::Tray(std::function<bool()> hideMode, std::function<void()> showWindow, Options options)
    : hideMode_(std::move(hideMode)),
      showWindow_(std::move(showWindow)),
      options_(std::move(options)) {
  if (!options_.openUrl) options_.openUrl = platform::openBrowser;
}

Tray::~Tray() = default;

platform::tray::Content Tray::content() const {
  // The handlers hold copies, not the Tray: the icon may call them until its thread lets go.
  auto showIfAllowed = [hideMode = hideMode_, showWindow = showWindow_] {
    if (hideMode && hideMode()) return;
    if (showWindow) showWindow();
  };
  platform::tray::Content c;
  c.id = "ac-client";
  c.title = "遥控器";
  c.icon = options_.icon;
  c.onClick = showIfAllowed;
  c.onDoubleClick = showIfAllowed;
  c.menu = {
      {"显示窗口", "显示主窗口", showIfAllowed},
      {"关于", "访问官方网站", [open = options_.openUrl] { open(kMakerSiteUrl); }},
  };
  return c;
}

void Tray::setupTray() {
  std::lock_guard lock(mu_);
  if (started_ || quitAsked_) return;
  started_ = true;
  host_ = std::make_unique<platform::tray::Host>(content());
}

void Tray::quit() {
  std::unique_ptr<platform::tray::Host> host;
  {
    std::lock_guard lock(mu_);
    if (quitAsked_) return;
    quitAsked_ = true;
    // Taken out under the lock but destroyed after it, so that mu_ is not held while the tray's
    // thread is waited for.
    host = std::move(host_);
  }
  host.reset();  // removes the icon and waits for the tray's thread
}
