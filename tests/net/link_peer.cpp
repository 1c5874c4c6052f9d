/*
 * Runs a loopback WebSocket server for tests, reads and writes raw frames on its sockets, and
 * drives a client manager while recording what it emits. The accept loop runs on one thread and
 * hands each socket to a script on another, which can complete the handshake and then exchange
 * frames. The client side pairs an event recorder, whose sink is passed to the manager, with a
 * thread that runs the manager until it is closed. State shared between threads sits behind a
 * mutex or an atomic, or is read after a join.
 */
#include "link_peer.h"

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config.h"
#include "logger/logger.h"

namespace linktest {

Peer::Peer(Script script)
    : script_(std::move(script)),
      acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
  port_ = acceptor_.local_endpoint().port();
  // Started last, so the port is already known and the acceptor is bound before the loop runs.
  thread_ = std::thread([this] { acceptLoop(); });
}

Peer::~Peer() {
  // Set before the connect below: the accept it wakes must see the flag, or the loop would start a
  // script and block again.
  stopping_ = true;
  {  // wake the blocking accept
    tcp::socket s(ioc_);
    boost::system::error_code ec;
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
  }
  // Joined first: once the accept loop has ended, nothing appends to scripts_, so the next line
  // can walk it without the lock.
  thread_.join();
  for (auto& t : scripts_) t.join();
}

void Peer::acceptLoop() {
  for (int index = 0;; ++index) {
    tcp::socket socket(ioc_);
    boost::system::error_code ec;
    acceptor_.accept(socket, ec);
    if (stopping_ || ec) return;
    std::lock_guard lock(mu_);
    accepted_.push_back(Clock::now());
    scripts_.emplace_back([this, index, s = std::move(socket)]() mutable { script_(s, index); });
  }
}

std::vector<Clock::time_point> Peer::acceptTimes() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

http::request<http::string_body> acceptHandshake(tcp::socket& socket) {
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  boost::system::error_code ec;
  http::read(socket, buffer, request, ec);
  if (ec) return request;
  // The stream only refers to the socket, so the connection outlives it and the caller can go on
  // with raw frames.
  websocket::stream<tcp::socket&> ws(socket);
  ws.accept(request, ec);
  return request;
}

bool readFrame(tcp::socket& socket, Frame& out) {
  boost::system::error_code ec;
  unsigned char head[2];
  if (asio::read(socket, asio::buffer(head), ec) != 2) return false;
  out.fin = (head[0] & 0x80) != 0;
  out.opcode = head[0] & 0x0f;
  std::uint64_t length = head[1] & 0x7f;
  const bool masked = (head[1] & 0x80) != 0;
  if (length >= 126) {
    unsigned char ext[8];
    const std::size_t n = length == 126 ? 2 : 8;
    if (asio::read(socket, asio::buffer(ext, n), ec) != n) return false;
    length = 0;
    // Big-endian: extension bytes 0x01 0x2c give (1 << 8) | 0x2c = 300.
    for (std::size_t i = 0; i < n; ++i) length = (length << 8) | ext[i];
  }
  unsigned char mask[4] = {0, 0, 0, 0};
  if (masked && asio::read(socket, asio::buffer(mask), ec) != 4) return false;
  out.payload.assign(length, '\0');
  if (length && asio::read(socket, asio::buffer(out.payload), ec) != length) return false;
  // An unmasked frame keeps the zero mask, and XOR with zero leaves its payload unchanged.
  for (std::size_t i = 0; i < length; ++i) out.payload[i] ^= static_cast<char>(mask[i % 4]);
  out.at = Clock::now();
  return true;
}

bool writeFrame(tcp::socket& socket, int opcode, const std::string& payload) {
  std::string bytes;
  // FIN is always set, so each call sends a whole message: opcode 1 gives 0x81.
  bytes += static_cast<char>(0x80 | opcode);
  if (payload.size() < 126) {
    bytes += static_cast<char>(payload.size());
  } else if (payload.size() < 65536) {
    bytes += static_cast<char>(126);
    bytes += static_cast<char>(payload.size() >> 8);
    bytes += static_cast<char>(payload.size() & 0xff);
  } else {
    bytes += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) {
      bytes += static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xff);
    }
  }
  bytes += payload;
  boost::system::error_code ec;
  asio::write(socket, asio::buffer(bytes), ec);
  return !ec;
}

// ---- events ----

net::eventFn Events::sink() {
  return [this](const std::string& name, const net::Payload& payload) {
    Event e{name, net::encodePayload(payload), Clock::now()};
    {
      std::lock_guard lock(mu_);
      events_.push_back(e);
    }
    cv_.notify_all();
    // Runs after the lock is released, so a callback may call count() or all() without deadlocking
    // on mu_.
    if (onEvent) onEvent(e);
  };
}

std::vector<Events::Event> Events::all() const {
  std::lock_guard lock(mu_);
  return events_;
}

int Events::count(const std::string& name) const {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const auto& e : events_) n += e.name == name;
  return n;
}

// Counts from the first recorded event, so one that arrived before the call also satisfies the
// wait.
bool Events::waitFor(const std::string& name, int times, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] {
    int n = 0;
    for (const auto& e : events_) n += e.name == name;
    return n >= times;
  });
}

// ---- client ----

net::ManagerOptions fastOptions() {
  net::ManagerOptions o;
  o.reconnectDelay = 300ms;
  // Loose enough for the sanitizer builds on a loaded 2-core machine.
  o.pingPeriod = 250ms;
  // Far past any pong's delay under TSan or Wine on a loaded machine: only the tests of the
  // deadline itself wait for it, and they set their own.
  o.readDeadline = 10s;
  o.openTimeout = 1000ms;
  o.controlReplyDeadline = 300ms;
  o.registerRetryDelay = 100ms;
  o.remapDelay = 50ms;
  o.discovery.sendDeadline = 200ms;
  o.discovery.receiveDeadline = 300ms;
  return o;
}

RunningClient::RunningClient(Events& events, net::ManagerOptions options)
    : manager_(events.sink(), options) {
  thread_ = std::thread([this] {
    manager_.Run();
    returned_ = Clock::now();
  });
}

RunningClient::~RunningClient() {
  if (thread_.joinable()) closeAndJoin();
}

Clock::time_point RunningClient::closeAndJoin() {
  manager_.Close();
  thread_.join();
  // Safe to read without a lock because the join orders the thread's write before it.
  return returned_;
}

void useConfig(const std::string& name, int port) {
  // One folder per test process.
  static const auto dir =
      std::filesystem::temp_directory_path() /
      ("link-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  const auto file = dir / (name + ".json");
  // A name used again starts without the file its earlier use left.
  std::filesystem::remove(file);
  config::initAt(file.string());
  if (port > 0) config::SetServerAddr("127.0.0.1", port);
}

}  // namespace linktest
