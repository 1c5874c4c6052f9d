#include "app.h"

#include <utility>

#include "logger/logger.h"
#include "platform/show_channel.h"
#include "platform/single_instance.h"
#include "platform/thread_name.h"

App::App() = default;

App::~App() {
  if (runThread_.joinable()) runThread_.join();
}

void App::startup(platform::shell::Context* context) {
  // A logoff on Windows may run shutdown on another thread before this has finished.
  std::lock_guard lock(lifecycle_);
  if (shutDown_) return;
  ctx = context;
  logger::Init();
  setupTray();
  ownedManager_ = std::make_unique<net::Manager>(
      [this](const std::string& name, const net::Payload& payload) { emit(name, payload); });
  manager = ownedManager_.get();
  runThread_ = std::thread([m = ownedManager_.get()] {
    platform::nameThisThread("ac-net");
    m->Run();
  });
}

// Every way of quitting ends here (the close button, the window manager, SIGTERM, SIGINT), so
// everything ends in one order: the tray (its thread uses D-Bus), then the server link, then the
// logger, and only then does the entry return.
void App::shutdown(platform::shell::Context*) {
  std::lock_guard lock(lifecycle_);
  shutDown_ = true;
  tray_.quit();
  if (net::Manager* m = manager.load()) m->Close();
  if (runThread_.joinable()) runThread_.join();
  logger::Close();
}

bool App::beforeClose(platform::shell::Context*) { return false; }

void App::setupTray() { tray_.setupTray(); }

void App::emit(const std::string& name, const net::Payload& payload) {
  if (platform::shell::Context* c = ctx.load())
    windowOps.emit(c, name, net::encodePayload(payload));
}

void App::listenPipe(const std::string& pipeName) {
  platform::show_channel::Listener listener;
  // The client runs on without show requests; a second start then shows nothing. On Windows, for
  // one, another account's process may hold the pipe's name.
  if (Error e = listener.open(platform::single_instance::channelLocation(pipeName))) {
    logger::Warnf("无法创建显示窗口的管道: %v", e);
    return;
  }
  listener.serve([this] { showIfAllowed(); });
}
