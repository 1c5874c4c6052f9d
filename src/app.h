#pragma once
// App: the one application object. Its lifecycle handlers are the shell's (app.cpp); its bound
// methods are everything the page can reach (bound_methods.cpp, which lists them).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/error.h"
#include "net/manager.h"
#include "platform/bridge.h"
#include "platform/shell.h"
#include "tray.h"

class App final {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- lifecycle handlers (the shell's; not reachable from the page) ----
  void startup(platform::shell::Context* context);
  void shutdown(platform::shell::Context* context);
  bool beforeClose(platform::shell::Context* context);

  // The show-request listener, for the life of the process (never returns once listening).
  void listenPipe(const std::string& pipeName);

  // The bound methods by the names the page calls them; this App must outlive the table.
  platform::bridge::Methods boundMethods();

  // Shows the window unless in hide mode or before start-up (listener, tray, ShowWindow).
  void showIfAllowed();

  // ---- bound methods (bound_methods.cpp) ----
  Error AdjustTemp(const std::string& direction);
  void Close();
  Error ControlFreshAir(const std::string& entityId, const std::string& action,
                        const std::string& value);
  Error ControlLight(const std::string& entityId, const std::string& action);
  net::Value GetConfig();
  platform::bridge::Result<net::Value> GetConnectionStatus();
  bool GetHasHandledStartup();
  net::Value GetVersion();
  bool IsWindowHidden();
  Error SetFan(const std::string& fanSpeed);
  void SetHasHandledStartup(bool flag);
  void SetHideMode(bool flag);
  Error SetMode(const std::string& mode);
  Error SetSwing(const std::string& swingMode);
  void SetWindowSize(int width, int height);
  void SetWindowWidth(int width);
  void ShowWindow();
  Error TogglePower(const std::string& power, const std::optional<std::string>& mode);

  // The shell's window operations; tests put recorders here.
  struct WindowOps {
    std::function<void(platform::shell::Context*)> show = platform::shell::WindowShow;
    std::function<void(platform::shell::Context*, int, int)> setSize =
        platform::shell::WindowSetSize;
    std::function<void(platform::shell::Context*)> quit = platform::shell::Quit;
    std::function<void(platform::shell::Context*, const std::string&, const std::string&)> emit =
        platform::shell::EventsEmit;
  } windowOps;

  // Tests stand in for startup without starting the logger, the tray or the server link.
  void setContextForTest(platform::shell::Context* context) { ctx = context; }

  // Safe to read from any thread.
  std::atomic<platform::shell::Context*> ctx{nullptr};
  std::atomic<net::Manager*> manager{nullptr};  // set once start-up has made it
  std::atomic<bool> hideMode{false};

 private:
  void setupTray();
  void emit(const std::string& name, const net::Payload& payload);
  // The Manager, or null and an error saying start-up has not run yet.
  Result<net::Manager*> startedManager();

  std::unique_ptr<net::Manager> ownedManager_;  // owned for the life of the process
  std::thread runThread_;
  std::mutex lifecycle_;   // startup and shutdown, one at a time
  bool shutDown_ = false;  // guarded by lifecycle_: a startup after it starts nothing
  // The tray checks hide mode itself, then asks for the window.
  Tray tray_{[this] { return hideMode.load(); },
             [this] {
               if (platform::shell::Context* c = ctx.load()) windowOps.show(c);
             }};
};
