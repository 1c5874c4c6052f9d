#include "app.h"

#include <utility>

#include "config/config.h"
#include "logger/logger.h"
#include "net/commands.h"
#include "net/identity.h"
#include "platform/show_channel.h"
#include "platform/single_instance.h"
#include "platform/thread_name.h"

namespace {
constexpr const char* kVersion = "1.0.0";
constexpr int kVersionCode = 10000;
constexpr int kWindowHeight = 600;
constexpr const char* kNotStarted = "the application has not started yet";
}  // namespace

App::App() = default;

App::~App() {
  if (runThread_.joinable()) runThread_.join();
}

void App::startup(shell::Context* context) {
  // A logoff on Windows may run shutdown on another thread before this has finished.
  std::lock_guard lock(lifecycle_);
  if (shutDown_) return;
  ctx = context;
  logger::Init();
  setupTray();
  manager_ = std::make_unique<net::Manager>(
      [this](const std::string& name, const net::Payload& payload) { emit(name, payload); });
  net = manager_.get();
  runThread_ = std::thread([m = manager_.get()] {
    platform::nameThisThread("ac-net");
    m->Run();
  });
}

// Every way of quitting ends here (the close button, the window manager, SIGTERM, SIGINT), so
// everything ends in one order: the tray (its thread uses D-Bus), then the server link, then the
// logger, and only then does the entry return.
void App::shutdown(shell::Context*) {
  std::lock_guard lock(lifecycle_);
  shutDown_ = true;
  tray_.quit();
  if (net::Manager* m = net.load()) m->Close();
  if (runThread_.joinable()) runThread_.join();
  logger::Close();
}

bool App::beforeClose(shell::Context*) { return false; }

void App::setupTray() { tray_.setupTray(); }

void App::emit(const std::string& name, const net::Payload& payload) {
  if (shell::Context* c = ctx.load()) window.emit(c, name, net::encodePayload(payload));
}

void App::listenPipe(const std::string& pipeName) {
  show_channel::Listener listener;
  // The client runs on without show requests; a second start then shows nothing. On Windows, for
  // one, another account's process may hold the pipe's name.
  if (Error e = listener.open(single_instance::channelLocation(pipeName))) {
    logger::Warnf("无法创建显示窗口的管道: %v", e);
    return;
  }
  listener.serve([this] { showIfAllowed(); });
}

void App::showIfAllowed() {
  shell::Context* c = ctx.load();
  if (!c || hideMode.load()) return;
  window.show(c);
}

net::Manager* App::manager(Error* notReady) {
  net::Manager* m = net.load();
  if (!m) *notReady = Error(kNotStarted);
  return m;
}

// ---- bound methods ----

Error App::AdjustTemp(const std::string& direction) {
  Error e;
  net::Manager* m = manager(&e);
  return m ? net::AdjustTemp(*m, direction) : e;
}

Error App::TogglePower(const std::string& power, const std::optional<std::string>& mode) {
  Error e;
  net::Manager* m = manager(&e);
  return m ? net::TogglePower(*m, power, mode) : e;
}

Error App::SetMode(const std::string& mode) {
  Error e;
  net::Manager* m = manager(&e);
  return m ? net::SetMode(*m, mode) : e;
}

Error App::SetFan(const std::string& fanSpeed) {
  Error e;
  net::Manager* m = manager(&e);
  return m ? net::SetFan(*m, fanSpeed) : e;
}

Error App::SetSwing(const std::string& swingMode) {
  Error e;
  net::Manager* m = manager(&e);
  return m ? net::SetSwing(*m, swingMode) : e;
}

Error App::ControlFreshAir(const std::string& entityId, const std::string& action,
                           const std::string& value) {
  Error e;
  net::Manager* m = manager(&e);
  return m ? net::ControlFreshAir(*m, entityId, action, value) : e;
}

Error App::ControlLight(const std::string& entityId, const std::string& action) {
  Error e;
  net::Manager* m = manager(&e);
  return m ? net::ControlLight(*m, entityId, action) : e;
}

// The tray goes with everything else in shutdown, which every quit reaches.
void App::Close() {
  if (shell::Context* c = ctx.load()) window.quit(c);
}

net::Value App::GetConfig() { return {{"machineNo", net::GetMachineNo()}}; }

bridge::Result<net::Value> App::GetConnectionStatus() {
  Error e;
  net::Manager* m = manager(&e);
  if (!m) return {{}, e};
  net::SnapshotResult s = m->Snapshot();
  return {{{"isConnected", s.Connected},
           {"roomInfo", std::move(s.RoomInfo)},
           {"acStatus", std::move(s.ACStatus)}},
          {}};
}

bool App::GetHasHandledStartup() { return config::GetHasHandledStartup(); }

net::Value App::GetVersion() { return {{"version", kVersion}, {"versionCode", kVersionCode}}; }

bool App::IsWindowHidden() { return false; }

void App::SetHasHandledStartup(bool flag) { (void)config::SetHasHandledStartup(flag); }

void App::SetHideMode(bool flag) { hideMode = flag; }

void App::SetWindowSize(int width, int height) {
  if (shell::Context* c = ctx.load()) window.setSize(c, width, height);
}

void App::SetWindowWidth(int width) { SetWindowSize(width, kWindowHeight); }

void App::ShowWindow() { showIfAllowed(); }
