#pragma once
// Helpers for the tray tests that run real programs (a bus, an X server, a tray host): children
// that are always killed, bounded waits, and a placeholder icon.
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gtk/tray_icon.h"

namespace traytest {

// A child process, ended (TERM, then KILL) and reaped when this goes out of scope.
class Child {
 public:
  // Output goes to /dev/null, or its standard output to a pipe read by readLine(); the child is
  // killed by the kernel if this thread ends first, so no program outlives a crashed test.
  explicit Child(std::vector<std::string> argv, bool pipeOutput = false) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (pipeOutput && pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      const int null = open("/dev/null", O_RDWR);
      dup2(pipeOutput ? fds[1] : null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execvp(args[0], args.data());
      _exit(127);
    }
    if (pipeOutput) {
      close(fds[1]);
      out_ = fds[0];
    }
  }

  // The first line of its piped output, waiting at most `timeout`; empty on failure.
  std::string readLine(std::chrono::milliseconds timeout) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (out_ >= 0 && std::chrono::steady_clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char c = 0;
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }
  ~Child() {
    stop();
    if (out_ >= 0) close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  // True while it runs (reaps it if it has ended).
  bool running() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Runs a program to its end (bounded by `timeout` through coreutils' timeout) and returns its
// standard output, or nothing when it failed.
inline std::string output(const std::vector<std::string>& argv, int timeoutSeconds = 10) {
  std::vector<std::string> full = {"timeout", "-s", "KILL", std::to_string(timeoutSeconds)};
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (auto& a : full) args.push_back(a.data());
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, args.data(), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, &out, nullptr, &status, nullptr)) {
    return {};
  }
  std::string text = out ? out : "";
  g_free(out);
  return g_spawn_check_wait_status(status, nullptr) ? text : std::string();
}

// Iterates `context` until `done` holds or `timeout` passes; returns `done()`.
inline bool waitUntil(GMainContext* context, const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(context, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}

// A placeholder icon: a square of one colour with a white stripe, at the sizes a panel asks for.
inline constexpr std::uint8_t kPlaceholderRgba[4] = {0x1e, 0x88, 0xe5, 0xff};

inline std::vector<platform::tray::IconImage> placeholderIcon() {
  std::vector<platform::tray::IconImage> images;
  for (int size : platform::tray::kIconSizes) {
    platform::tray::IconImage image{size, {}};
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const bool stripe = y >= size * 3 / 8 && y < size * 5 / 8 && x < size / 8;
        for (int k = 0; k < 4; ++k) image.rgba.push_back(stripe ? 0xff : kPlaceholderRgba[k]);
      }
    }
    images.push_back(std::move(image));
  }
  return images;
}

// A fresh folder under /tmp, removed with this object.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tray-test-XXXXXX";
    path_ = mkdtemp(tmpl) ? tmpl : "";
  }
  ~TempDir() {
    if (!path_.empty()) output({"rm", "-rf", path_});
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace traytest
