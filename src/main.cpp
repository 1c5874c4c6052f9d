// Process entry: one client per machine; a second start asks the first to show its window.
#ifdef __linux__
#include <malloc.h>
#endif

#include <chrono>
#include <thread>

#include "app.h"
#include "config/config.h"
#include "logger/logger.h"
#include "platform/shell.h"
#include "platform/show_channel.h"
#include "platform/single_instance.h"

namespace {

constexpr auto kShowConnectTimeout = std::chrono::seconds(2);

shell::Options windowSettings(App& app) {
  shell::Options o;
  o.title = "遥控器";
  o.width = 360;
  o.height = 600;
  o.minWidth = 280;
  o.minHeight = 280;
  o.maxWidth = 480;
  o.maxHeight = 600;
  o.frameless = true;
  o.resizable = false;
  o.alwaysOnTop = true;
  o.transparent = true;
  o.onStartup = [&app](shell::Context* c) { app.startup(c); };
  o.onBeforeClose = [&app](shell::Context* c) { return app.beforeClose(c); };
  o.onShutdown = [&app](shell::Context* c) { app.shutdown(c); };
  o.methods = app.boundMethods();
  return o;
}

}  // namespace

int main() {
  // The process's threads mostly wait; each further malloc arena would keep free memory of its own.
#ifdef __linux__
  mallopt(M_ARENA_MAX, 2);
#endif
  using namespace single_instance;
  const auto lock = Lock::acquire(lockLocation(kMutexName));
  if (!lock) {
    // Another instance runs: ask it to show its window, log nothing, touch no configuration.
    show_channel::sendShow(channelLocation(kPipeName), kShowConnectTimeout);
    return 0;
  }

  // Before anything slow: a SIGTERM from here on ends the start-up cleanly (code 0, lock released).
  shell::CatchQuitSignals();

  config::Init();
  (void)config::SetHasHandledStartup(false);

  // Lives as long as the process: the listener thread reads it until the very end.
  App* app = new App();
  std::thread([app] { app->listenPipe(kPipeName); }).detach();

  if (Error e = shell::Run(windowSettings(*app))) logger::Errorf("窗口程序启动失败: %v", e);
  return 0;
}
