// The WebSocket read path on arbitrary bytes from the peer: a real Connection opens to a loopback
// peer that completes the handshake and then sends the input as raw bytes (frames or not) and ends
// its side. Each message that Connection::read returns goes to Manager::handleLine, as the read
// loop hands it over; the read must then end with an error, never hang. Nothing may crash, leak or
// trip a sanitizer. Both ends run on one thread, so a run costs no thread switches.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "logger/logger.h"
#include "net/connection.h"
#include "net/manager.h"
#include "net/payload.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "ws_read: %s\n", what);
  std::abort();
}

// Nothing this process sends may reach a real network: a private namespace with loopback only.
void enterPrivateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) die("unshare(CLONE_NEWNET) failed (needs root or a user namespace)");
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, IFNAMSIZ, "lo");
  if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) die("no loopback");
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
  if (::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) die("cannot bring loopback up");
  ::close(fd);
}

asio::io_context* g_io = nullptr;
tcp::acceptor* g_acceptor = nullptr;
int g_port = 0;

using namespace std::chrono_literals;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// The client side: open, then the read loop's own steps until the read fails.
asio::awaitable<void> client(net::Manager& manager, bool& ended) {
  auto c = std::make_shared<net::Connection>(co_await asio::this_coro::executor, "127.0.0.1",
                                             g_port, net::Connection::Settings{5s, 10s, 1s, 1 << 20});
  if (Error e = co_await c->open()) die("open failed");
  c->startReadDeadline();
  beast::flat_buffer buffer;
  for (;;) {
    const auto result = co_await c->read(buffer);
    if (!result.ok) break;
    const std::string text = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    manager.handleLine(text);
  }
  c->readFinished();
  c->close();
  ended = true;
}

// The peer: the handshake, then the input as it is, then the end of its side.
asio::awaitable<void> peer(const std::uint8_t* data, std::size_t size) {
  auto [ec, sock] = co_await g_acceptor->async_accept(kTuple);
  if (ec) die("accept");
  beast::websocket::stream<tcp::socket> ws(std::move(sock));
  auto [hec] = co_await ws.async_accept(kTuple);
  if (hec) die("handshake");
  auto [wec, n] = co_await asio::async_write(ws.next_layer(), asio::buffer(data, size), kTuple);
  (void)wec;
  (void)n;
  boost::system::error_code ignored;
  ws.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
  // Whatever the client still writes (its close reply, pongs) is read until it closes.
  char sink[4096];
  for (;;) {
    auto [rec, got] = co_await ws.next_layer().async_read_some(asio::buffer(sink), kTuple);
    if (rec) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enterPrivateNetwork();
  static std::FILE* devnull = std::fopen("/dev/null", "w");
  logger::setOutputForTest(devnull);
  g_io = new asio::io_context;
  g_acceptor = new tcp::acceptor(*g_io);
  g_acceptor->open(tcp::v4());
  g_acceptor->set_option(asio::socket_base::reuse_address(true));
  g_acceptor->bind({asio::ip::make_address("127.0.0.1"), 0});
  g_acceptor->listen();
  g_port = g_acceptor->local_endpoint().port();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  net::ManagerOptions o;
  o.remapDelay = 0ms;
  net::Manager manager([](const std::string&, const net::Payload& p) {
    (void)net::encodePayload(p);  // as the shell writes every payload out
  }, o);
  bool ended = false;
  asio::co_spawn(*g_io, peer(data, size), asio::detached);
  asio::co_spawn(*g_io, client(manager, ended), asio::detached);
  // Bounded: the client's read deadline (10 s) ends any run that would otherwise wait.
  g_io->run_for(30s);
  g_io->restart();
  if (!ended) die("the read did not end after the peer's bytes ran out");
  (void)net::encodePayload(manager.Snapshot().RoomInfo);
  return 0;
}
