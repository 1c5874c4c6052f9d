#pragma once
// A scripted WebSocket peer on 127.0.0.1 for the server link's tests, plus captures of the
// client's log lines and UI events.
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "net/manager.h"

namespace linktest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls until pred() holds or the limit passes; every wait in the tests is bounded.
template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Accepts connections on an ephemeral port; each runs `script(socket, index)` on its own thread.
class Peer {
 public:
  using Script = std::function<void(tcp::socket& socket, int index)>;
  explicit Peer(Script script);
  ~Peer();  // stops accepting and joins every script (they end when the client drops)
  unsigned short port() const { return port_; }
  std::vector<Clock::time_point> acceptTimes() const;

 private:
  void acceptLoop();
  Script script_;
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<Clock::time_point> accepted_;
  std::vector<std::thread> scripts_;
  std::thread thread_;
};

// Reads the client's opening request and accepts it; the request is returned for inspection.
http::request<http::string_body> acceptHandshake(tcp::socket& socket);

// One frame read from the raw socket (client frames arrive masked; the mask is removed).
struct Frame {
  bool fin = false;
  int opcode = 0;
  std::string payload;
  Clock::time_point at;
};
bool readFrame(tcp::socket& socket, Frame& out);
// A server frame (unmasked).
bool writeFrame(tcp::socket& socket, int opcode, const std::string& payload);

// UI events in the order emitted, with their payloads as the page would receive them.
class Events {
 public:
  struct Event {
    std::string name;
    std::string payload;
    Clock::time_point at;
  };
  net::eventFn sink();
  std::vector<Event> all() const;
  int count(const std::string& name) const;
  bool waitFor(const std::string& name, int times, std::chrono::milliseconds limit) const;
  // Called on the emitting thread, after the event is recorded.
  std::function<void(const Event&)> onEvent;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Event> events_;
};

// Short periods so a test runs in about a second; every ratio of the real ones is kept.
net::ManagerOptions fastOptions();

// A Manager running on its own thread; closed and joined on destruction.
class RunningClient {
 public:
  RunningClient(Events& events, net::ManagerOptions options = fastOptions());
  ~RunningClient();
  net::Manager& manager() { return manager_; }
  // Closes and waits for Run to return; the time Run returned.
  Clock::time_point closeAndJoin();

 private:
  net::Manager manager_;
  std::thread thread_;
  Clock::time_point returned_;
};

// A config file of the test's own, holding the peer's address when `port` is given.
void useConfig(const std::string& name, int port);

}  // namespace linktest
