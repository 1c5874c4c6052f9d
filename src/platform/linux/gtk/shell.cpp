// The shell's entry points on GTK: the engine's environment, the quit signals and the loop.
#include <csignal>
#include <utility>

#include <glib-unix.h>

#include "platform/linux/gtk/gtk_shell.h"

namespace platform::shell {

namespace {

// Main thread only. A signal's callback runs when the loop dispatches it: from Run's check before
// the window is built, or from the running loop.
bool g_quitSignalled = false;
Context* g_running = nullptr;  // the context whose loop a signal ends

gboolean onQuitSignal(gpointer) {
  g_quitSignalled = true;
  if (g_running) g_running->requestQuit();
  return G_SOURCE_CONTINUE;
}

// Dispatches a signal caught so far, without waiting; true when one asked to quit.
bool quitSignalledYet() {
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  return g_quitSignalled;
}

}  // namespace

void GtkShell::runLoop() { gtk_main(); }

void GtkShell::endLoop() { gtk_main_quit(); }

Error GtkShell::close() {
  GtkWidget* w = std::exchange(window, nullptr);
  view = nullptr;
  gtk_widget_destroy(w);
  return {};
}

void GtkShell::postToWindow(std::function<void()> fn) { onMainThread(std::move(fn)); }

Error Run(Options options) {
  // The page's script is small and runs only when something changes: the interpreter serves it
  // well, and without the JIT the web process keeps neither compiled code nor what the compilers
  // touch (about 5 MB). The engine's processes inherit this; a value set outside wins.
  g_setenv("JSC_useJIT", "false", FALSE);
  // WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR=1 would end the engine's watch on the whole machine's
  // memory (a read of /proc/meminfo every 5 s), but it also turns off the web process's own limits
  // (makeView), and the page then grows without end while pushes flow: not even from outside.
  g_unsetenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR");
  // The page is drawn without the GPU (makeView), but to offer its GPU path the engine still makes
  // a GL context in this process, and Mesa's software rasterizer, where there is no GPU, then keeps
  // two threads per core here for good (30 on 15 cores, 3-5 MB). Without that path it makes none.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gdk_set_allowed_backends("x11");  // moving and keep-above need X11, also under Wayland
  if (!gtk_init_check(nullptr, nullptr)) return Error("cannot open the X display");
  // Asked to quit while starting: no window, no start-up handler, nothing to end.
  if (quitSignalledYet()) return {};

  // Lives as long as the process: other threads may still hold it after Run returns.
  auto* ctx = new GtkShell(std::move(options));
  g_running = ctx;  // a signal caught while the window is built is dispatched as the loop starts
  return ctx->run();
}

void CatchQuitSignals() {
  // A logout or a management tool ends the client with SIGTERM (a terminal with SIGINT): quit the
  // way the close button does, so the shutdown handler runs and the exit code stays 0.
  for (int sig : {SIGTERM, SIGINT}) g_unix_signal_add(sig, onQuitSignal, nullptr);
}

void setWebMemoryLimitForTest(unsigned megabytes, double pollSeconds) {
  webMemory() = {megabytes, pollSeconds};
}

}  // namespace platform::shell
