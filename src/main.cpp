// Process entry: one client per machine; a second start asks the first to show its window.
#ifdef __linux__
#include <malloc.h>
#endif

#include <chrono>
#include <optional>
#include <string_view>
#include <thread>

#include "app.h"
#include "config/config.h"
#include "logger/logger.h"
#include "platform/shell.h"
#include "platform/show_channel.h"
#include "platform/single_instance.h"
#include "platform/thread_name.h"

namespace {

constexpr auto kShowConnectTimeout = std::chrono::seconds(2);

platform::shell::Options windowSettings(App& app) {
  platform::shell::Options o;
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
  o.onStartup = [&app](platform::shell::Context* c) { app.startup(c); };
  o.onBeforeClose = [&app](platform::shell::Context* c) { return app.beforeClose(c); };
  o.onShutdown = [&app](platform::shell::Context* c) { app.shutdown(c); };
  o.methods = app.boundMethods();
  return o;
}

// `ac-client --write-config HOST:PORT`: how the installers store the controller's address, through
// this module's own writer, in the config.json that this copy of the program reads. It takes no
// lock and opens no window, so it can run while a client runs; it exits at once: 0 when written,
// 2 for a value that is not such an address (nothing written), 1 when the file cannot be written.
int writeConfig(int argc, char** argv) {
  const char* value = argc == 3 ? argv[2] : "";
  const auto addr = argc == 3 ? config::ParseServerAddr(value) : std::nullopt;
  if (!addr) {
    logger::Errorf("中控端地址无效: %s（应为 IPv4 地址和端口，例如 192.0.2.10:8080）", value);
    return 2;
  }
  config::Init();
  if (Error e = config::SetServerAddr(addr->host, addr->port)) {
    logger::Errorf("无法写入配置文件: %v", e);
    return 1;
  }
  logger::Infof("中控端地址 %s:%d 已写入 %s", addr->host, addr->port, config::path());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The process's threads mostly wait; each further malloc arena would keep free memory of its own.
#ifdef __linux__
  mallopt(M_ARENA_MAX, 2);
#endif
  // The one option, for the installers; otherwise the arguments are ignored, as they always were.
  if (argc >= 2 && std::string_view(argv[1]) == "--write-config") return writeConfig(argc, argv);

  using namespace platform::single_instance;
  const auto lock = Lock::acquire(lockLocation(kMutexName));
  if (!lock) {
    // Another instance runs: ask it to show its window, log nothing, touch no configuration.
    platform::show_channel::sendShow(channelLocation(kPipeName), kShowConnectTimeout);
    return 0;
  }

  // Before anything slow: a SIGTERM from here on ends the start-up cleanly (code 0, lock released).
  platform::shell::CatchQuitSignals();

  config::Init();
  (void)config::SetHasHandledStartup(false);

  // Lives as long as the process: the listener thread reads it until the very end.
  App* app = new App();
  std::thread([app] {
    platform::nameThisThread("ac-pipe");
    app->listenPipe(kPipeName);
  }).detach();

  if (Error e = platform::shell::Run(windowSettings(*app)))
    logger::Errorf("窗口程序启动失败: %v", e);
  return 0;
}
