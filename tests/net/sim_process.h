/*
 * Starts central-sim with its output on a pipe, which a reader thread turns into a growing list of
 * JSON lines. Waits and counts search that list from its beginning under one mutex, and each added
 * line wakes the waiters. The constructor returns when a "listening" line has given both ports, or
 * after 5 s with the ports still 0, so a test checks a port before it goes on. Commands go by a
 * separate Unix socket. The destructor reaps the child before it joins the reader, which ends with
 * the pipe.
 */
#pragma once
// A real central-sim child process for network tests: started on free ports with a control
// socket, its JSON-lines log collected, and always stopped (SIGTERM, then SIGKILL) at the end.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace simtest {

using nlohmann::json;
using namespace std::chrono_literals;

inline const std::string kScenarios = SCENARIO_DIR;

// One central-sim child: its stdout log collected line by line, killed at the end in any case.
class Sim {
 public:
  explicit Sim(const std::string& scenario) {
    // The process id and the counter keep apart the socket paths of parallel test processes and of
    // several Sims in one process.
    sock_ = std::filesystem::temp_directory_path() /
            ("sim-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".sock");
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, which gets just the copy on descriptor
    // 1. Without a pipe no child or reader starts and the ports stay 0.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> args = {CENTRAL_SIM_PATH,
                                     "--scenario",
                                     kScenarios + "/" + scenario,
                                     "--ws-port",
                                     "0",
                                     "--udp-port",
                                     "0",
                                     "--control",
                                     sock_.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, CENTRAL_SIM_PATH, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // The parent's write end is closed by now; were it open, read would not see the end of the log
    // and the destructor's join would hang.
    reader_ = std::thread([this, fd = out[0]] { readLog(fd); });
    if (auto l = waitFor([](const json& j) { return j.value("event", "") == "listening"; })) {
      wsPort = (*l)["wsPort"];
      udpPort = (*l)["udpPort"];
    }
  }

  ~Sim() {
    // A pid of -1 must not reach kill, which would take it as every process it may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      if (!reaped(3s)) {
        ::kill(pid_, SIGKILL);
        reaped(3s);
      }
    }
    if (reader_.joinable()) reader_.join();
  }

  // Waits up to `timeout` for a log line (seen now or later) that `match` accepts.
  std::optional<json> waitFor(const std::function<bool(const json&)>& match,
                              std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mu_);
    std::optional<json> found;
    // The predicate runs once before any sleep, so a line logged earlier counts too. It calls
    // match under the mutex, so match must not call back into this Sim.
    cv_.wait_for(lock, timeout, [&] {
      for (const auto& l : lines_)
        if (match(l)) return found = l, true;
      return false;
    });
    return found;
  }

  // How many log lines seen so far `match` accepts.
  int count(const std::function<bool(const json&)>& match) {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& l : lines_) n += match(l);
    return n;
  }

  // Waits up to `timeout` until at least `n` log lines are accepted by `match`.
  bool waitForCount(const std::function<bool(const json&)>& match, int n,
                    std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      int seen = 0;
      for (const auto& l : lines_) seen += match(l);
      return seen >= n;
    });
  }

  std::optional<json> waitForText(const std::string& dir, const std::string& text) {
    return waitFor(
        [&](const json& j) { return j.value("dir", "") == dir && j.value("text", "") == text; });
  }

  // Sends one control line over the control socket and returns the reply line.
  std::string control(const std::string& line) {
    boost::asio::io_context io;
    boost::asio::local::stream_protocol::socket s(io);
    boost::system::error_code ec;
    s.connect(sock_.string(), ec);
    if (ec) return "connect failed: " + ec.message();
    boost::asio::write(s, boost::asio::buffer(line + "\n"), ec);
    std::string reply;
    boost::asio::read_until(s, boost::asio::dynamic_buffer(reply), '\n', ec);
    return reply.substr(0, reply.find('\n'));
  }

  int exitCode(std::chrono::milliseconds timeout) { return reaped(timeout) ? status_ : -1; }

  unsigned short wsPort = 0, udpPort = 0;

 private:
  void readLog(int fd) {
    std::string pending;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
      pending.append(buf, static_cast<size_t>(n));
      // A read may end inside a line; the unfinished rest stays in pending until a later chunk
      // brings its newline.
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        json j = json::parse(pending.substr(0, nl), nullptr, false);
        pending.erase(0, nl + 1);
        std::lock_guard lock(mu_);
        // value() throws on a discarded parse result, so an unparsable line is stored as an object
        // that matchers can query.
        lines_.push_back(j.is_discarded() ? json{{"unparsable", true}} : j);
        cv_.notify_all();
      }
    }
    ::close(fd);
  }

  bool reaped(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return true;
    for (auto end = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        // As in a shell, death by a signal gives 128 plus its number: SIGTERM, 15, becomes 143.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        // Forgetting the pid keeps later calls from waiting on or signalling a number the system
        // may have reused; status_ keeps the result.
        pid_ = -1;
        return true;
      }
    }
    return false;
  }

  static inline int counter_ = 0;
  std::filesystem::path sock_;
  pid_t pid_ = -1;
  int status_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<json> lines_;
};

}  // namespace simtest
