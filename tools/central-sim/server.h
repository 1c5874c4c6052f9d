#pragma once
// The simulated central controller on the network: the discovery responder (UDP), the WebSocket
// endpoint at /ws, the control channel, and the JSON-lines log of everything that passes.
#include <boost/asio.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "common/error.h"
#include "model.h"

namespace sim {

struct Options {
  std::string scenario;
  std::string wsBind = "127.0.0.1";
  std::uint16_t wsPort = 8080;
  std::string udpBind = "127.0.0.1";
  std::uint16_t udpPort = 57001;
  std::string control;      // unix socket path; empty for none
  std::string advertiseIp;  // the serverIp of the discovery reply
};

struct BinaryMessage {
  std::string data;
};

class Server {
 public:
  Server(boost::asio::io_context& io, Options opts, Room room);
  ~Server();

  // Binds every socket and starts serving; logs "listening" once all are bound.
  Error start();
  // Runs one control-channel line; returns "ok" or "error: ...". `via` names the channel.
  std::string command(std::string_view line, const char* via);
  // Closes every socket and stops the event loop.
  void stop();
  // True once "quit" has been asked for on either channel.
  bool quitRequested() const { return quitRequested_; }

 private:
  struct Session;
  using SessionPtr = std::shared_ptr<Session>;

  boost::asio::awaitable<void> discoveryLoop();
  boost::asio::awaitable<void> acceptLoop();
  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket sock);
  boost::asio::awaitable<void> writer(SessionPtr s);
  boost::asio::awaitable<void> controlAcceptLoop();
  boost::asio::awaitable<void> controlConnection(boost::asio::local::stream_protocol::socket sock);

  void onMessage(const SessionPtr& s, const std::string& text);
  void sendText(const SessionPtr& s, std::string text);
  void queue(const SessionPtr& s, std::variant<std::string, BinaryMessage, std::uint16_t> item);
  void sendClose(const SessionPtr& s, std::uint16_t code);
  void broadcast(const std::string& text);
  std::string run(std::string_view verb, std::string_view rest);
  Error loadScenario(const std::string& path, Room* room) const;

  boost::asio::io_context& io_;
  Options opts_;
  Room room_;
  boost::asio::ip::udp::socket udp_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::local::stream_protocol::acceptor control_;
  std::map<int, SessionPtr> sessions_;
  int nextId_ = 1;
  bool swallowPongs_ = false;
  bool refusing_ = false;
  bool stopping_ = false;
  bool quitRequested_ = false;
};

// One JSON line on standard output, flushed at once; "t" (ms since start) comes first.
void logLine(const Json& fields);

}  // namespace sim
