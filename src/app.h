#pragma once
// App: the one application object. Its lifecycle handlers are the shell's; its bound methods are
// everything the page can reach.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bound_methods.h"
#include "common/error.h"
#include "net/manager.h"
#include "platform/bridge.h"
#include "platform/shell.h"
#include "tray.h"

class App final : public BoundMethods {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- lifecycle handlers (the shell's; not reachable from the page) ----
  void startup(shell::Context* context);
  void shutdown(shell::Context* context);
  bool beforeClose(shell::Context* context);

  // The show-request listener, for the life of the process (never returns once listening).
  void listenPipe(const std::string& pipeName);

  // The eighteen bound methods, by the names the page calls (bindMethods).
  bridge::Methods boundMethods() { return bindMethods(*this); }

  // Shows the window unless in hide mode or before start-up (listener, tray, ShowWindow).
  void showIfAllowed();

  // ---- bound methods ----
  Error AdjustTemp(const std::string& direction) override;
  void Close() override;
  Error ControlFreshAir(const std::string& entityId, const std::string& action,
                        const std::string& value) override;
  Error ControlLight(const std::string& entityId, const std::string& action) override;
  net::Value GetConfig() override;
  bridge::Result<net::Value> GetConnectionStatus() override;
  bool GetHasHandledStartup() override;
  net::Value GetVersion() override;
  bool IsWindowHidden() override;
  Error SetFan(const std::string& fanSpeed) override;
  void SetHasHandledStartup(bool flag) override;
  void SetHideMode(bool flag) override;
  Error SetMode(const std::string& mode) override;
  Error SetSwing(const std::string& swingMode) override;
  void SetWindowSize(int width, int height) override;
  void SetWindowWidth(int width) override;
  void ShowWindow() override;
  Error TogglePower(const std::string& power, const std::optional<std::string>& mode) override;

  // The shell's window operations; tests put recorders here.
  struct WindowOps {
    std::function<void(shell::Context*)> show = shell::WindowShow;
    std::function<void(shell::Context*, int, int)> setSize = shell::WindowSetSize;
    std::function<void(shell::Context*)> quit = shell::Quit;
    std::function<void(shell::Context*, const std::string&, const std::string&)> emit =
        shell::EventsEmit;
  } window;

  // Tests stand in for startup without starting the logger, the tray or the server link.
  void setContextForTest(shell::Context* context) { ctx = context; }

  // Safe to read from any thread.
  std::atomic<shell::Context*> ctx{nullptr};
  std::atomic<net::Manager*> net{nullptr};
  std::atomic<bool> hideMode{false};

 private:
  void setupTray();
  void emit(const std::string& name, const net::Payload& payload);
  // The Manager, or an error saying start-up has not run yet.
  net::Manager* manager(Error* notReady);

  std::unique_ptr<net::Manager> manager_;  // owned for the life of the process
  std::thread runThread_;
  std::mutex lifecycle_;   // startup and shutdown, one at a time
  bool shutDown_ = false;  // guarded by lifecycle_: a startup after it starts nothing
  // The tray checks hide mode itself, then asks for the window.
  Tray tray_{[this] { return hideMode.load(); },
             [this] {
               if (shell::Context* c = ctx.load()) window.show(c);
             }};
};
