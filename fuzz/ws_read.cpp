// The WebSocket read path on arbitrary bytes from the peer: a real Manager connects to a loopback
// peer that completes the handshake, then sends the input as raw bytes (frames or not) and ends
// its side. The Manager's own read loop reads it through Connection and hands every message to
// handleLine; it must then notice the end, report the loss and close cleanly. Nothing may crash,
// hang, leak or trip a sanitizer.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "config/config.h"
#include "logger/logger.h"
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

struct Peer {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  int port = 0;
};

Peer* g_peer = nullptr;

// The events the Manager emits, so one run can wait for its connection to be lost.
struct Events {
  std::mutex mu;
  std::condition_variable cv;
  int established = 0;
  int lost = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enterPrivateNetwork();
  static std::FILE* devnull = std::fopen("/dev/null", "w");
  logger::setOutputForTest(devnull);

  g_peer = new Peer;
  g_peer->acceptor.open(tcp::v4());
  g_peer->acceptor.set_option(asio::socket_base::reuse_address(true));
  g_peer->acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
  g_peer->acceptor.listen();
  g_peer->port = g_peer->acceptor.local_endpoint().port();

  // The stored address sends the Manager straight to the peer: no discovery datagram at all.
  static const std::string dir = [] {
    char tmpl[] = "/tmp/ws_read.XXXXXX";
    if (!::mkdtemp(tmpl)) die("mkdtemp");
    return std::string(tmpl);
  }();
  config::initAt(dir + "/config.json");
  if (config::SetServerAddr("127.0.0.1", g_peer->port)) die("cannot store the peer's address");
  std::filesystem::remove_all(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Events ev;
  net::ManagerOptions o;
  o.watchPeriod = std::chrono::milliseconds(5);
  o.remapDelay = std::chrono::milliseconds(0);
  o.reconnectDelay = std::chrono::milliseconds(60000);  // one connection per run; Close ends the wait
  net::Manager manager([&ev](const std::string& name, const net::Payload& p) {
    (void)net::encodePayload(p);  // as the shell writes every payload out
    std::lock_guard lock(ev.mu);
    if (name == "connection-established") ++ev.established;
    if (name == "connection-lost") ++ev.lost;
    ev.cv.notify_all();
  }, o);
  std::thread runner([&manager] { manager.Run(); });

  {
    beast::websocket::stream<tcp::socket> ws(g_peer->io);
    boost::system::error_code ec;
    g_peer->acceptor.accept(ws.next_layer(), ec);
    if (ec) die("accept");
    ws.accept(ec);
    if (ec) die("handshake");
    // After the handshake the bytes go out as they are, then this side ends.
    asio::write(ws.next_layer(), asio::buffer(data, size), ec);
    ws.next_layer().shutdown(tcp::socket::shutdown_send, ec);

    std::unique_lock lock(ev.mu);
    if (!ev.cv.wait_for(lock, std::chrono::seconds(10), [&ev] { return ev.lost > 0; })) {
      die("the end of the peer's bytes was not noticed within 10 s");
    }
  }

  manager.Close();
  runner.join();
  const net::SnapshotResult snap = manager.Snapshot();
  if (snap.Connected) die("connected after Close");
  (void)net::encodePayload(snap.RoomInfo);
  return 0;
}
