// central-sim: a stand-in for the café's central controller, for the demo and end-to-end tests.
// Everything runs on one event loop; standard input is read on a helper thread that hands each
// line to that loop. End of input does not stop the program: only "quit", SIGTERM or SIGINT do.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "model.h"
#include "server.h"

namespace {

constexpr const char* kUsage =
    "usage: central-sim --scenario FILE [--ws-port 8080] [--udp-bind 127.0.0.1]\n"
    "                   [--udp-port 57001] [--ws-bind 127.0.0.1] [--control /path/to.sock]\n"
    "                   [--advertise-ip 127.0.0.1]\n";

bool parsePort(const char* text, std::uint16_t* port) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || v < 0 || v > 65535) return false;
  *port = static_cast<std::uint16_t>(v);
  return true;
}

bool parseArgs(int argc, char** argv, sim::Options* o, std::string* why) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      *why = "";
      return false;
    }
    if (i + 1 >= argc) {
      *why = arg + " needs a value";
      return false;
    }
    const char* value = argv[++i];
    if (arg == "--scenario") {
      o->scenario = value;
    } else if (arg == "--ws-bind") {
      o->wsBind = value;
    } else if (arg == "--udp-bind") {
      o->udpBind = value;
    } else if (arg == "--control") {
      o->control = value;
    } else if (arg == "--advertise-ip") {
      o->advertiseIp = value;
    } else if (arg == "--ws-port" || arg == "--udp-port") {
      if (!parsePort(value, arg == "--ws-port" ? &o->wsPort : &o->udpPort)) {
        *why = arg + " needs a port number";
        return false;
      }
    } else {
      *why = "unknown option " + arg;
      return false;
    }
  }
  if (o->scenario.empty()) {
    *why = "--scenario is required";
    return false;
  }
  return true;
}

// Reads standard input line by line until end of input or until `wake` becomes readable.
void readStdin(boost::asio::io_context& io, sim::Server& server, int wake) {
  std::string pending;
  char buf[4096];
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      boost::asio::post(io, [&server, line = std::move(line)] {
        if (line.find_first_not_of(" \t\r") == std::string::npos) return;  // blank line
        server.command(line, "stdin");
        if (server.quitRequested()) server.stop();
      });
    }
  }
  if (!pending.empty()) {
    boost::asio::post(io, [&server, line = std::move(pending)] {
      server.command(line, "stdin");
      if (server.quitRequested()) server.stop();
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  sim::Options opts;
  std::string why;
  if (!parseArgs(argc, argv, &opts, &why)) {
    if (!why.empty()) std::fprintf(stderr, "central-sim: %s\n", why.c_str());
    std::fputs(kUsage, why.empty() ? stdout : stderr);
    return why.empty() ? 0 : 2;
  }
  // The discovery reply names where clients should connect: the WebSocket address when it is a
  // specific one, else loopback.
  if (opts.advertiseIp.empty())
    opts.advertiseIp = opts.wsBind == "0.0.0.0" ? "127.0.0.1" : opts.wsBind;

  sim::Room room;
  if (Error e = sim::Room::load(opts.scenario, &room)) {
    std::fprintf(stderr, "central-sim: %s\n", e.message().c_str());
    return 1;
  }

  std::signal(SIGPIPE, SIG_IGN);  // a vanished peer shows up as a write error instead
  boost::asio::io_context io;
  sim::Server server(io, opts, std::move(room));
  if (Error e = server.start()) {
    std::fprintf(stderr, "central-sim: %s\n", e.message().c_str());
    return 1;
  }

  boost::asio::signal_set signals(io, SIGTERM, SIGINT);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (!ec) server.stop();
  });

  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    std::perror("central-sim: pipe");
    return 1;
  }
  std::thread input(readStdin, std::ref(io), std::ref(server), wake[0]);

  io.run();

  (void)::write(wake[1], "x", 1);
  input.join();
  ::close(wake[0]);
  ::close(wake[1]);
  std::fflush(stdout);
  return 0;
}
